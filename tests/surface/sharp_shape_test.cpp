// The sharp-surface functionals against the closed forms of spheroids and
// the exact volume of the radius function.
#include <gtest/gtest.h>

#include <cmath>

#include "gauss_legendre.hpp"
#include "shape.hpp"
#include "sharp_shape.hpp"
#include "state.hpp"

namespace {

// A spheroid of equatorial semi-axis a and polar semi-axis c, X(t) =
// (a sin t, c cos t), and its closed forms (e its eccentricity): area,
// integral of the mean curvature, and Coulomb energy over the sphere's of
// equal volume (R0^3 = a^2 c), from the energy of a uniformly charged
// ellipsoid, (3 Q^2 / 10) int_0^inf du / sqrt((a^2 + u)^2 (c^2 + u)).
struct Spheroid {
  double a, c;
  CurvePoint operator()(double t) const {
    return {a * std::sin(t), c * std::cos(t), a * std::cos(t), -c * std::sin(t), -a * std::sin(t), -c * std::cos(t)};
  }
  double area() const {
    if (c == a) return 4 * M_PI * a * a;
    if (c > a) {
      const double e = std::sqrt(1 - a * a / (c * c));
      return 2 * M_PI * a * a * (1 + c / (a * e) * std::asin(e));
    }
    const double e = std::sqrt(1 - c * c / (a * a));
    return 2 * M_PI * a * a * (1 + (1 - e * e) / e * std::atanh(e));
  }
  double curvature() const {
    if (c == a) return 8 * M_PI * a;
    if (c > a) {
      const double e = std::sqrt(1 - a * a / (c * c));
      return 4 * M_PI * (c + a * a * std::atanh(e) / (c * e));
    }
    const double e = std::sqrt(1 - c * c / (a * a));
    return 4 * M_PI * (c + a * std::asin(e) / e);
  }
  double coulomb_ratio() const {
    const double R0 = std::cbrt(a * a * c);
    if (c == a) return 1.0;
    if (c > a) {
      const double e = std::sqrt(1 - a * a / (c * c));
      return R0 / (2 * c * e) * std::log((1 + e) / (1 - e));
    }
    const double e = std::sqrt(1 - c * c / (a * a));
    return R0 * std::asin(e) / (a * e);
  }
};

}  // namespace

// Prolate and oblate spheroids, up to the elongation of scission: the
// volume, area, B_s and B_c to 1e-10 relative (the shape functions are asked
// for to 1e-8), the mean-curvature integral, which the radius fits use for
// their first guess only, to 1e-8 (1e-9 measured for axis ratios of 4).
TEST(SharpShape, SpheroidsClosedForms) {
  for (const Spheroid& sp : {Spheroid{1.0, 1.0}, Spheroid{1.0, 1.5}, Spheroid{0.8, 2.5}, Spheroid{1.0, 4.0},
                             Spheroid{1.0, 0.6}, Spheroid{1.5, 0.5}}) {
    SCOPED_TRACE(testing::Message() << sp.a << " " << sp.c);
    const SharpShape s = sharp_shape(sp);
    const double R0 = std::cbrt(sp.a * sp.a * sp.c);
    EXPECT_NEAR(s.volume, 4 * M_PI / 3 * sp.a * sp.a * sp.c, 1e-12 * s.volume);
    EXPECT_NEAR(s.area, sp.area(), 1e-10 * s.area);
    EXPECT_NEAR(s.curvature, sp.curvature(), 1e-8 * s.curvature);
    EXPECT_NEAR(s.B_s, sp.area() / (4 * M_PI * R0 * R0), 1e-10);
    EXPECT_NEAR(s.B_c, sp.coulomb_ratio(), 1e-10);
  }
}

// The radius function's shape: its volume is (2 pi / 3) int S^3 dc, a
// polynomial of degree 18 in c that the 16-point Gauss rule integrates
// exactly; small deformations follow the expansions of the liquid drop
// (Bohr and Wheeler 1939), B_s = 1 + (2/5) a2^2 - (4/105) a2^3 and
// B_c = 1 - (1/5) a2^2 - (4/105) a2^3 in a2 = sqrt(5 / 4 pi) beta2, to
// fourth-order terms.
TEST(SharpShape, RadiusFunctionVolumeAndSmallDeformations) {
  ModelState m;
  SETCON(m);
  for (const micro::Deformation& d : {micro::Deformation{{0.3, 0.0, 0.05, 0.0, 0.0}},
                                      micro::Deformation{{1.0, 0.2, 0.1, 0.0, 0.05}},
                                      micro::Deformation{{2.0, 0.0, 0.25, 0.0, 0.0}}}) {
    double v = 0.0;
    for (int i = 0; i < GAUSS16.n; ++i) {
      const double S = RADFN(GAUSS16_X[i], m.PI, d.beta[0], d.beta[1], d.beta[2], d.beta[3], d.beta[4]);
      v += GAUSS16_W[i] * S * S * S;
    }
    EXPECT_NEAR(sharp_shape(d, m.PI).volume, 2 * M_PI / 3 * v, 1e-12 * v) << d.beta[0];
  }
  const double beta2 = 0.01, a2 = std::sqrt(5.0 / (4 * M_PI)) * beta2;
  const SharpShape s = sharp_shape(micro::Deformation{{beta2, 0.0, 0.0, 0.0, 0.0}}, m.PI);
  const double a3 = a2 * a2 * a2, a4 = a2 * a3;
  EXPECT_NEAR(s.B_s, 1 + 0.4 * a2 * a2 - 4.0 / 105 * a3, 2 * a4);
  EXPECT_NEAR(s.B_c, 1 - 0.2 * a2 * a2 - 4.0 / 105 * a3, 2 * a4);
}

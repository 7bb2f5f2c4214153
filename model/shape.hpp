// The deformed radius function of the Fermi shapes,
//   S(theta) = 1 + b2*Y2 + b3*Y3 + b4*Y4 + b5*Y5 + b6*Y6,
// with the axially symmetric spherical harmonics Yl = sqrt((2l+1)/(4 pi)) Pl(c)
// written out in powers of c = cos(theta), and pi the program's own value.  The
// terms are summed in the order shown, so that every density evaluation of the
// model gives the same bits for the same angle.
//
// radius_derivatives gives its first and second derivatives in theta in closed form;
// fermi_density is the Fermi shape that turns it into a density.
#pragma once

#include <cmath>

// The leading factors of Y2..Y6 as the radius function forms them: 0.25 sqrt(5/pi),
// 0.25 sqrt(7/pi), 0.0625 sqrt(9/pi), 0.0625 sqrt(11/pi), 0.03125 sqrt(13/pi).  The
// same doubles whether formed at every evaluation or once per value of pi.
struct ShapeHarmonics {
  double y2, y3, y4, y5, y6;
  explicit ShapeHarmonics(double pi)
      : y2(0.25 * std::sqrt(5.0 / pi)),
        y3(0.25 * std::sqrt(7.0 / pi)),
        y4(0.0625 * std::sqrt(9.0 / pi)),
        y5(0.0625 * std::sqrt(11.0 / pi)),
        y6(0.03125 * std::sqrt(13.0 / pi)) {}
};

// S at c = cos(theta).  With b3..b6 all zero (either sign) the terms they multiply are
// zeros, and adding a zero leaves a sum unchanged (the partial sums are never -0), so
// only 1 + b2*Y2 is formed: the same bits, without the higher powers.
inline double RADFN(double c, const ShapeHarmonics& k, double b2, double b3, double b4,
                    double b5, double b6) {
  const double c2 = c * c;
  if (b3 == 0.0 && b4 == 0.0 && b5 == 0.0 && b6 == 0.0) return 1.0 + b2 * (k.y2 * (3.0 * c2 - 1.0));
  const double c3 = c2 * c;
  const double c4 = c2 * c2;
  const double c5 = c4 * c;
  const double c6 = c4 * c2;
  const double y2 = k.y2 * (3.0 * c2 - 1.0);
  const double y3 = k.y3 * (5.0 * c3 - 3.0 * c);
  const double y4 = k.y4 * (35.0 * c4 - 30.0 * c2 + 3.0);
  const double y5 = k.y5 * (63.0 * c5 - 70.0 * c3 + 15.0 * c);
  const double y6 = k.y6 * (231.0 * c6 - 315.0 * c4 + 105.0 * c2 - 5.0);
  return 1.0 + b2 * y2 + b3 * y3 + b4 * y4 + b5 * y5 + b6 * y6;
}

inline double RADFN(double c, double pi, double b2, double b3, double b4, double b5, double b6) {
  return RADFN(c, ShapeHarmonics(pi), b2, b3, b4, b5, b6);
}

// Coefficients of the closed-form angular derivatives of S(theta): the
// single-precision values of the multiples of square roots they are named
// after, widened.
namespace radfn_coefficients {
constexpr double k64sqrt5 = 143.1083526611328;
constexpr double k175sqrt13 = 630.9714965820312;
constexpr double k32sqrt7 = 84.6640396118164;
constexpr double k10sqrt11 = 33.1662483215332;
constexpr double k21sqrt13 = 75.7165756225586;
constexpr double k128sqrt5 = 286.2167053222656;
constexpr double k35sqrt13 = 126.19429016113281;
constexpr double k16sqrt7 = 42.3320198059082;
constexpr double k5sqrt11 = 16.5831241607666;
}  // namespace radfn_coefficients

// K = 3/(256 sqrt(pi)), the factor of the closed-form derivatives.
inline double angular_factor(double pi) { return 0.01171875 / std::sqrt(pi); }

// Whether a shape is deformed by b2 alone, with b2 well away from zero: then every
// term in b3..b6 of the derivatives is a zero added to a sum that is not zero (c and
// cos 2theta of a double angle are never zero, and |b2| >= 1e-200 keeps the products
// far from underflow), so leaving them out changes no bit, and cos(k theta), k >= 3,
// are not needed.
inline bool quadrupole_only(double b2, double b3, double b4, double b5, double b6) {
  return b3 == 0.0 && b4 == 0.0 && b5 == 0.0 && b6 == 0.0 && std::fabs(b2) >= 1e-200;
}

// dS/dtheta (d1), dS/dtheta / sin(theta) (d1_over_sin) and d2S/dtheta2 (d2)
// of the radius function with deformations b2..b6 at the angle theta, given
// c = cos(theta), s = sin(theta), cosk[k] = cos(k theta) for k = 2..6 (k = 2
// only when quadrupole_only) and K = angular_factor(pi).  The expressions are
// sums over multiple angles with the single-precision coefficients above,
// times K; with exact coefficients they are the exact derivatives of RADFN.
// d1_over_sin stays finite at theta = 0 and pi, where d1 vanishes.
inline void radius_derivatives(double c, double s, const double cosk[7], double K, double b2,
                               double b3, double b4, double b5, double b6, double& d1,
                               double& d1_over_sin, double& d2, bool quadrupole) {
  using namespace radfn_coefficients;
  double br1;
  if (quadrupole) {
    br1 = 2.0 * c * (k64sqrt5 * b2);
    d2 = -K * (cosk[2] * (k128sqrt5 * b2));
  } else {
    br1 = 2.0 * c * (k64sqrt5 * b2 + 360.0 * b4 + k175sqrt13 * b6) +
          k32sqrt7 * b3 * (5.0 * cosk[2] + 3.0) + 560.0 * b4 * cosk[3] +
          k10sqrt11 * b5 * (28.0 * cosk[2] + 21.0 * cosk[4] + 15.0) +
          k21sqrt13 * b6 * (15.0 * cosk[3] + 11.0 * cosk[5]);
    d2 = -K * (cosk[2] * (k128sqrt5 * b2 + 160.0 * b4 + k35sqrt13 * b6) +
               k16sqrt7 * b3 * (15.0 * cosk[3] + c) + 1120.0 * b4 * cosk[4] +
               k5sqrt11 * b5 * (21.0 * (cosk[3] + 5.0 * cosk[5]) + 2.0 * c) +
               k21sqrt13 * b6 * (8.0 * cosk[4] + 33.0 * cosk[6]));
  }
  d1 = -s * K * br1;
  d1_over_sin = -K * br1;
}

// The same with pi, for any cosk[2..6].
inline void radius_derivatives(double c, double s, const double cosk[7], double pi, double b2,
                               double b3, double b4, double b5, double b6, double& d1,
                               double& d1_over_sin, double& d2) {
  radius_derivatives(c, s, cosk, angular_factor(pi), b2, b3, b4, b5, b6, d1, d1_over_sin, d2,
                     quadrupole_only(b2, b3, b4, b5, b6));
}

// The Fermi shape: at distance r from the centre along a direction where the
// radius function is S, with radius parameter R and diffuseness a (fm), the
// density rho0/(1 + e), e = exp((r - R S)/a), rho0 the normalisation
// constant (or, for the model's volume integrands, the volume element).
inline double fermi_exponential(double r, double R, double S, double a) {
  return std::exp((r - R * S) / a);
}
inline double fermi_density(double rho0, double e) { return rho0 / (1.0 + e); }
inline double fermi_density(double rho0, double r, double R, double S, double a) {
  return fermi_density(rho0, fermi_exponential(r, R, S, a));
}

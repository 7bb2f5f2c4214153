#include "sharp_shape.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gauss_legendre.hpp"

namespace {

// Panels of the t rule on [0, pi]; the inner rule's panels are at most
// pi / kInnerPanels wide.
constexpr int kPanels = 2;
constexpr int kInnerPanels = 3;

// K(m) and E(m) by the arithmetic-geometric mean, given m and its
// complement 1 - m (formed by the caller without cancellation).  Returns
// (1 - m) K, which stays finite as m -> 1, in k1.  A fixed number of steps,
// so that the loop does not branch: the mean converges quadratically, and
// ten steps take c below 1e-17 even from 1 - m = 1e-16 (the closest rings
// of the rules).
void elliptic(double m, double one_minus_m, double& k1, double& e) {
  double a = 1.0, b = std::sqrt(one_minus_m), c = std::sqrt(m);
  double sum = 0.5 * c * c, power = 0.5;
  for (int i = 0; i < 10; ++i) {
    c = 0.5 * (a - b);
    const double an = 0.5 * (a + b);
    b = std::sqrt(a * b);
    a = an;
    power *= 2.0;
    sum += power * c * c;
  }
  const double K = M_PI / (2.0 * a);
  e = K * (1.0 - sum);
  k1 = one_minus_m * K;
}

struct Ring {
  double rho, z, N_rho, N_z;
};

Ring ring(const CurvePoint& p) { return {p.rho, p.z, -p.d_z, p.d_rho}; }

// The azimuthal integral of (dA . dA') |x - x'| of two rings per unit of
// their t's: rho rho' (N_rho N'_rho I1 + N_z N'_z I0).
double ring_pair(const Ring& a, const Ring& b) {
  const double dr = a.rho - b.rho, dz = a.z - b.z;
  const double Q = 2.0 * a.rho * b.rho;
  const double diff = dr * dr + dz * dz;  // P - Q
  const double sum = diff + 2.0 * Q;      // P + Q
  if (!(sum > 0.0)) return 0.0;
  const double m = 2.0 * Q / sum, one_minus_m = diff / sum;
  double k1, e;
  elliptic(m, one_minus_m, k1, e);
  const double root = std::sqrt(sum);
  const double I0 = 4.0 * root * e;
  // ((m - 2) E + 2 (1 - m) K) / (3 m), by its series where m is small.
  double f;
  if (m > 1e-3) {
    f = ((m - 2.0) * e + 2.0 * k1) / (3.0 * m);
  } else {
    // Its expansion about m = 0, -(pi/16) m (1 + m/4 + 15 m^2/128 +
    // 35 m^3/512 + 735 m^4/16384 + O(m^5)), where the closed form cancels.
    f = -M_PI / 16.0 * m * (1.0 + m * (0.25 + m * (15.0 / 128.0 + m * (35.0 / 512.0 + m * (735.0 / 16384.0)))));
  }
  const double I1 = 4.0 * root * f;
  return a.rho * b.rho * (a.N_rho * b.N_rho * I1 + a.N_z * b.N_z * I0);
}

}  // namespace

SharpShape sharp_shape(const std::function<CurvePoint(double)>& curve) {
  // Nodes of the t rule.
  std::vector<double> t, w;
  for (int p = 0; p < kPanels; ++p)
    for (int i = 0; i < GAUSS16.n; ++i) {
      const double h = M_PI / kPanels;
      t.push_back(h * (p + 0.5 * (1.0 + GAUSS16_X[i])));
      w.push_back(0.5 * h * GAUSS16_W[i]);
    }
  SharpShape s;
  std::vector<Ring> rings;
  for (size_t k = 0; k < t.size(); ++k) {
    const CurvePoint p = curve(t[k]);
    const double speed = std::hypot(p.d_rho, p.d_z);
    const double kappa1 = (p.dd_rho * p.d_z - p.dd_z * p.d_rho) / (speed * speed * speed);
    s.volume += w[k] * p.rho * (p.z * p.d_rho - p.rho * p.d_z);
    s.area += w[k] * p.rho * speed;
    s.curvature += w[k] * (kappa1 * p.rho * speed - p.d_z);
    rings.push_back(ring(p));
  }
  s.volume *= 2.0 * M_PI / 3.0;
  s.area *= 2.0 * M_PI;
  s.curvature *= 2.0 * M_PI;
  // W = -1/4 (2 pi) int int ring_pair = -pi int_0^pi dt int_0^t dt' ring_pair
  // (the pair integrand is symmetric): near the diagonal, t - t' < w, with
  // t - t' = w v^3; below, plain panels no wider than w.
  const double width = M_PI / kInnerPanels;
  double pairs = 0.0;
  for (size_t k = 0; k < t.size(); ++k) {
    const double near = std::min(width, t[k]);
    double inner = 0.0;
    for (int i = 0; i < GAUSS16.n; ++i) {
      const double v = 0.5 * (1.0 + GAUSS16_X[i]), v2 = v * v;
      inner += 0.5 * GAUSS16_W[i] * 3.0 * near * v2 * ring_pair(rings[k], ring(curve(t[k] - near * v2 * v)));
    }
    const double rest = t[k] - near;
    const int panels = static_cast<int>(std::ceil(rest / width));
    for (int p = 0; p < panels; ++p) {
      const double h = rest / panels;
      for (int i = 0; i < GAUSS16.n; ++i)
        inner += 0.5 * h * GAUSS16_W[i] * ring_pair(rings[k], ring(curve(h * (p + 0.5 * (1.0 + GAUSS16_X[i])))));
    }
    pairs += w[k] * inner;
  }
  s.coulomb = -M_PI * pairs;
  const double R0 = std::cbrt(3.0 * s.volume / (4.0 * M_PI));
  s.B_s = s.area / (4.0 * M_PI * R0 * R0);
  s.B_c = s.coulomb / (16.0 * M_PI * M_PI * std::pow(R0, 5) / 15.0);
  s.B_k = s.curvature / (8.0 * M_PI * R0);
  return s;
}

SharpShape sharp_shape(const micro::Deformation& d, double pi) {
  const micro::RadiusPolynomial S(d, pi);
  return sharp_shape([&S](double t) {
    const double c = std::cos(t), s = std::sin(t);
    const micro::RadiusDerivatives r = S.at(c, s);
    CurvePoint p;
    p.rho = r.S * s;
    p.z = r.S * c;
    p.d_rho = r.dS * s + r.S * c;
    p.d_z = r.dS * c - r.S * s;
    p.dd_rho = r.d2S * s + 2.0 * r.dS * c - r.S * s;
    p.dd_z = r.d2S * c - 2.0 * r.dS * s - r.S * c;
    return p;
  });
}

// Fixed-order composite Gauss-Legendre quadrature: an oracle independent of
// the adaptive cubature.
#pragma once

#include <cmath>
#include <vector>

struct GaussRule {
  std::vector<double> x, w;  // nodes and weights on [-1, 1]
};

// n-point Gauss-Legendre rule by Newton iteration on P_n.
inline GaussRule gauss_legendre(int n) {
  GaussRule g;
  g.x.resize(static_cast<size_t>(n));
  g.w.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double z = std::cos(M_PI * (i + 0.75) / (n + 0.5));
    double dp = 0.0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = z;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (z * p1 - p0) / (z * z - 1.0);
      const double dz = p1 / dp;
      z -= dz;
      if (std::fabs(dz) < 1e-16) break;
    }
    g.x[static_cast<size_t>(i)] = z;
    g.w[static_cast<size_t>(i)] = 2.0 / ((1.0 - z * z) * dp * dp);
  }
  return g;
}

// Integral of f over [a, b] split into `panels` equal panels, each with the
// rule g.
template <class F>
double composite(const GaussRule& g, double a, double b, int panels, F f) {
  const double h = (b - a) / panels;
  double sum = 0.0;
  for (int p = 0; p < panels; ++p) {
    const double lo = a + p * h;
    for (size_t k = 0; k < g.x.size(); ++k) sum += g.w[k] * f(lo + 0.5 * h * (1.0 + g.x[k]));
  }
  return 0.5 * h * sum;
}

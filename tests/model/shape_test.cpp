// The closed-form angular derivatives of the radius function against finite
// differences of the radius function itself, for each multipole alone and
// for all of them together.
#include <gtest/gtest.h>

#include <cmath>

#include "shape.hpp"
#include "state.hpp"

// Fourth-order central differences with h = 1e-3: truncation h^4 S^(5)/30
// and h^4 S^(6)/90, below 1e-9 for l <= 6, and rounding about 1e-16/h and
// 1e-16/h^2 of S.  The closed forms carry single-precision coefficients,
// each within 2^-24 = 6e-8 of its exact value, so they may differ from the
// exact derivatives by about that much of the largest derivative over the
// angles (measured: up to 7e-8); allowed 2e-7 of it.  A coefficient wrong in
// its seventh digit exceeds that; a wrong sign or multiple angle gives an
// error of the size of the derivative itself.
TEST(RadiusFunction, ClosedFormDerivativesMatchFiniteDifferences) {
  ModelState m;
  SETCON(m);
  const double pi = m.PI;
  const double unit[6][5] = {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0},
                             {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}, {0.3, -0.2, 0.15, 0.1, -0.05}};
  for (const auto& b : unit) {
    auto S = [&](double t) { return RADFN(std::cos(t), pi, b[0], b[1], b[2], b[3], b[4]); };
    const double h = 1e-3;
    struct Point {
      double theta, d1, d1_over_sin, d2, fd1, fd2;
    };
    Point pts[31];
    double scale1 = 0.0, scale2 = 0.0;
    for (int k = 0; k <= 30; ++k) {
      Point& p = pts[k];
      p.theta = 0.01 + k * (3.13 / 30.0);
      const double t = p.theta;
      const double cosk[7] = {1.0,           std::cos(t),       std::cos(2 * t), std::cos(3 * t),
                              std::cos(4 * t), std::cos(5 * t), std::cos(6 * t)};
      radius_derivatives(cosk[1], std::sin(t), cosk, pi, b[0], b[1], b[2], b[3], b[4], p.d1,
                         p.d1_over_sin, p.d2);
      const double s2m = S(t - 2 * h), s1m = S(t - h), s0 = S(t), s1p = S(t + h), s2p = S(t + 2 * h);
      p.fd1 = (s2m - 8.0 * s1m + 8.0 * s1p - s2p) / (12.0 * h);
      p.fd2 = (-s2m + 16.0 * s1m - 30.0 * s0 + 16.0 * s1p - s2p) / (12.0 * h * h);
      scale1 = std::fmax(scale1, std::fabs(p.fd1));
      scale2 = std::fmax(scale2, std::fabs(p.fd2));
    }
    for (const Point& p : pts) {
      EXPECT_NEAR(p.d1, p.fd1, 2e-7 * scale1) << "beta " << b[0] << b[1] << b[2] << b[3] << b[4]
                                              << " theta " << p.theta;
      EXPECT_NEAR(p.d1_over_sin * std::sin(p.theta), p.d1, 1e-14 * scale1) << p.theta;
      EXPECT_NEAR(p.d2, p.fd2, 2e-7 * scale2) << "beta " << b[0] << b[1] << b[2] << b[3] << b[4]
                                              << " theta " << p.theta;
    }
  }
}

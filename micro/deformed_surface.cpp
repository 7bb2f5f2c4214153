#include "deformed_surface.hpp"

#include <cmath>
#include <limits>

#include "gauss_legendre.hpp"
#include "roots.hpp"
#include "shape.hpp"

namespace micro {

namespace {
constexpr int kTable = 256;
}

RadiusDerivatives radius_function(double c, double s, double pi, const Deformation& d) {
  const double* b = d.beta.data();
  // cos(k theta) by the Chebyshev recurrence cos(k t) = 2 c cos((k-1) t) - cos((k-2) t).
  double cosk[7];
  cosk[0] = 1.0;
  cosk[1] = c;
  for (int k = 2; k <= 6; ++k) cosk[k] = 2.0 * c * cosk[k - 1] - cosk[k - 2];
  RadiusDerivatives r;
  double d1_over_sin;
  r.S = RADFN(c, pi, b[0], b[1], b[2], b[3], b[4]);
  radius_derivatives(c, s, cosk, pi, b[0], b[1], b[2], b[3], b[4], r.dS, d1_over_sin, r.d2S);
  return r;
}

DeformedSurface::DeformedSurface(const Deformation& d, double radius, double pi)
    : d_(d), radius_(radius), pi_(pi), scale_(radius) {
  // int S^3 dOmega = 2 pi int_{-1}^{1} S(c)^3 dc; S^3 is a polynomial of degree
  // 18 in c, integrated exactly by the 16-point Gauss rule.
  double moment = 0.0;
  for (int i = 0; i < GAUSS16.n; ++i) {
    const double S = RADFN(GAUSS16.x[i], pi_, d.beta[0], d.beta[1], d.beta[2], d.beta[3], d.beta[4]);
    moment += GAUSS16.w[i] * S * S * S;
  }
  scale_ = radius * std::cbrt(2.0 / moment);
  table_.resize(kTable + 1);
  for (int k = 0; k <= kTable; ++k) {
    const double theta = M_PI * k / kTable;
    const double R = radius_at(theta);
    table_[static_cast<size_t>(k)] = {theta, R * std::sin(theta), R * std::cos(theta)};
  }
}

double DeformedSurface::radius_at(double theta) const {
  const auto& b = d_.beta;
  return scale_ * RADFN(std::cos(theta), pi_, b[0], b[1], b[2], b[3], b[4]);
}

void DeformedSurface::curve(double theta, double p[2], double t[2], double t2[2]) const {
  const double c = std::cos(theta), s = std::sin(theta);
  const RadiusDerivatives r = radius_function(c, s, pi_, d_);
  const double R = scale_ * r.S, R1 = scale_ * r.dS, R2 = scale_ * r.d2S;
  p[0] = R * s;
  p[1] = R * c;
  t[0] = R1 * s + R * c;
  t[1] = R1 * c - R * s;
  t2[0] = R2 * s + 2.0 * R1 * c - R * s;
  t2[1] = R2 * c - 2.0 * R1 * s - R * c;
}

DeformedSurface::Distance DeformedSurface::distance(double rho, double z) const {
  // Nearest table point.
  size_t best = 0;
  double dbest = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < table_.size(); ++k) {
    const double dr = rho - table_[k].rho, dz = z - table_[k].z;
    const double d2 = dr * dr + dz * dz;
    if (d2 < dbest) {
      dbest = d2;
      best = k;
    }
  }
  // slope(theta) = -(x - s) . t, half the derivative of the squared distance
  // |x - s(theta)|^2, and `curvature` its derivative |t|^2 - (x - s) . s''.
  double p[2], t[2], t2[2];
  auto slope = [&](double theta, double& curvature) {
    curve(theta, p, t, t2);
    const double dx = rho - p[0], dz = z - p[1];
    curvature = (t[0] * t[0] + t[1] * t[1]) - (dx * t2[0] + dz * t2[1]);
    return -(dx * t[0] + dz * t[1]);
  };
  double lo = table_[best == 0 ? 0 : best - 1].theta;
  double hi = table_[best + 1 == table_.size() ? best : best + 1].theta;
  double curv;
  const double glo = slope(lo, curv), ghi = slope(hi, curv);
  double theta;
  if (glo >= 0.0) {
    theta = lo;  // the squared distance rises from lo: minimum at the end
  } else if (ghi <= 0.0) {
    theta = hi;
  } else {
    // Newton on the slope, kept inside the bracket [lo, hi] of a sign change,
    // to 1e-10 in theta: where Newton converges, the step that passes that
    // test leaves an error of about its square; where it cannot (points near
    // a centre of curvature, deep inside, where |x - s| hardly changes with
    // theta) bisection stops there, the distance being stationary in theta.
    theta = bracketed_newton([&](double x, double& d) { return slope(x, d); }, lo, hi, table_[best].theta, 1e-10);
  }
  curve(theta, p, t, t2);
  const double dx = rho - p[0], dz = z - p[1];
  const double tn = std::hypot(t[0], t[1]);
  // Outward normal: the tangent turned clockwise (theta runs from the +z pole
  // towards the -z pole).
  const double n_rho = -t[1] / tn, n_z = t[0] / tn;
  const double dist = std::hypot(dx, dz);
  const double side = dx * n_rho + dz * n_z;
  return {side < 0.0 ? -dist : dist, n_rho, n_z};
}

}  // namespace micro

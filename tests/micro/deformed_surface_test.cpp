// The deformed surface of the single-particle potential: its enclosed volume,
// and the signed distance against a brute-force search.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "deformed_surface.hpp"
#include "state.hpp"

namespace {

double model_pi() {
  ModelState s;
  SETCON(s);
  return s.PI;
}

const micro::Deformation kShapes[] = {
    {{0.0, 0.0, 0.0, 0.0, 0.0}},
    {{0.3, 0.0, 0.08, 0.0, -0.02}},
    {{0.9, 0.25, 0.15, 0.05, 0.03}},  // elongated, pear-shaped, with a neck forming
};

}  // namespace

// The volume inside R(theta), (2 pi / 3) int R^3 sin(theta) dtheta by a fine
// midpoint rule, is that of the sphere of radius R0.
TEST(DeformedSurface, EnclosesTheSphericalVolume) {
  const double R0 = 7.3;
  for (const micro::Deformation& d : kShapes) {
    const micro::DeformedSurface s(d, R0, model_pi());
    const int n = 200000;
    double v = 0.0;
    for (int k = 0; k < n; ++k) {
      const double theta = M_PI * (k + 0.5) / n;
      v += std::pow(s.radius_at(theta), 3) * std::sin(theta);
    }
    v *= 2.0 * M_PI / 3.0 * M_PI / n;
    EXPECT_NEAR(v, 4.0 * M_PI / 3.0 * R0 * R0 * R0, 1e-8 * v) << d.beta[0];
  }
}

// The signed distance equals the smallest distance to 200001 points of the
// curve (up to their spacing), with the sign of the side; its gradient, the
// normal, matches central differences of the distance.
TEST(DeformedSurface, SignedDistanceAndNormal) {
  const double R0 = 7.3;
  for (const micro::Deformation& d : kShapes) {
    SCOPED_TRACE(d.beta[0]);
    const micro::DeformedSurface s(d, R0, model_pi());
    const int n = 200000;
    std::vector<double> pr(n + 1), pz(n + 1);
    for (int k = 0; k <= n; ++k) {
      const double theta = M_PI * k / n, R = s.radius_at(theta);
      pr[static_cast<size_t>(k)] = R * std::sin(theta);
      pz[static_cast<size_t>(k)] = R * std::cos(theta);
    }
    for (double rho : {0.3, 2.0, 5.5, 8.0, 11.0})
      for (double z : {-13.0, -6.0, -0.7, 0.0, 4.0, 9.5}) {
        double best = std::numeric_limits<double>::infinity();
        for (int k = 0; k <= n; ++k)
          best = std::min(best, std::hypot(rho - pr[static_cast<size_t>(k)], z - pz[static_cast<size_t>(k)]));
        const double r = std::hypot(rho, z), theta = std::atan2(rho, z);
        const double side = r < s.radius_at(theta) ? -1.0 : 1.0;
        const micro::DeformedSurface::Distance dist = s.distance(rho, z);
        EXPECT_NEAR(dist.l, side * best, 1e-6) << rho << ", " << z;
        // Away from points with two nearest surface points the distance is
        // smooth and its gradient is the normal.
        const double h = 1e-5;
        const double gr = (s.distance(rho + h, z).l - s.distance(rho - h, z).l) / (2 * h);
        const double gz = (s.distance(rho, z + h).l - s.distance(rho, z - h).l) / (2 * h);
        if (std::fabs(dist.l) < 3.0) {
          EXPECT_NEAR(gr, dist.normal_rho, 1e-6) << rho << ", " << z;
          EXPECT_NEAR(gz, dist.normal_z, 1e-6) << rho << ", " << z;
        }
      }
  }
}

// The deformed surface of the single-particle potential: its enclosed volume,
// and the signed distance against a brute-force search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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

namespace {

// Shapes of every kind the surfaces meet, as unit curves of the radius
// function: a sphere; prolate with beta4; oblate; oblate with beta4 > 0
// (concave at the poles); elongated with beta6; pear-shaped and necked;
// necked at the equator; more elongated with beta3.
const micro::Deformation kUnitShapes[] = {
    {{0.0, 0.0, 0.0, 0.0, 0.0}},   {{0.3, 0.0, 0.05, 0.0, 0.0}}, {{-0.4, 0.0, 0.1, 0.0, 0.0}},
    {{-0.3, 0.0, 0.3, 0.0, 0.0}},  {{1.0, 0.0, 0.1, 0.0, 0.1}},  {{1.0, 0.2, 0.1, 0.0, 0.05}},
    {{2.6, 0.0, 0.5, 0.0, 0.0}},   {{1.5, 0.3, 0.2, 0.0, 0.0}},
};

// The distance from (rho, z) to the curve R(theta) of a surface, by brute
// force: the curve at 4097 points, and every local minimum among them within
// 1e-4 of the least polished by golden-section search on theta (the radius
// function alone, no derivatives).
class BruteDistance {
 public:
  explicit BruteDistance(const micro::DeformedSurface& s) : s_(s) {
    for (int k = 0; k <= kN; ++k) {
      const double t = M_PI * k / kN, R = s.radius_at(t);
      rho_.push_back(R * std::sin(t));
      z_.push_back(R * std::cos(t));
    }
  }
  double operator()(double rho, double z) const {
    auto sq = [&](double t) {
      const double R = s_.radius_at(t), a = rho - R * std::sin(t), b = z - R * std::cos(t);
      return a * a + b * b;
    };
    std::vector<double> F(kN + 1);
    double least = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k <= kN; ++k) {
      const double a = rho - rho_[k], b = z - z_[k];
      least = std::min(least, F[k] = a * a + b * b);
    }
    double best = least;
    for (int k = 0; k <= kN; ++k) {
      const double f = F[static_cast<size_t>(k)];
      if (f > least + 1e-4 || (k > 0 && F[static_cast<size_t>(k - 1)] < f) || (k < kN && F[static_cast<size_t>(k + 1)] < f))
        continue;
      double a = M_PI * std::max(k - 1, 0) / kN, b = M_PI * std::min(k + 1, kN) / kN;
      const double g = 0.5 * (std::sqrt(5.0) - 1.0);
      for (int it = 0; it < 200 && b - a > 1e-15; ++it) {
        const double x1 = b - g * (b - a), x2 = a + g * (b - a);
        if (sq(x1) < sq(x2))
          b = x2;
        else
          a = x1;
      }
      best = std::min(best, sq(0.5 * (a + b)));
    }
    return (std::hypot(rho, z) < s_.radius_at(std::atan2(rho, z)) ? -1.0 : 1.0) * std::sqrt(best);
  }

 private:
  static constexpr int kN = 4096;
  const micro::DeformedSurface& s_;
  std::vector<double> rho_, z_;
};

}  // namespace

// Walks along rays from the centre find the nearest surface point that a
// brute-force search finds, at radii from the centre to far outside,
// crossing the medial axis inside and outside; a walk of many radii at once
// gives the same bits as one radius at a time.  (The global search of the
// Woods-Saxon potential, a table scan and a Newton iteration in the best
// table point's neighbourhood, is not the oracle: where two parts of the
// surface are nearly as near, the best table point may lie on the farther.)
TEST(SurfaceRay, WalksFindTheNearestPoint) {
  for (const micro::Deformation& d : kUnitShapes) {
    SCOPED_TRACE(testing::Message() << d.beta[0] << " " << d.beta[1] << " " << d.beta[2] << " " << d.beta[4]);
    const micro::DeformedSurface s = micro::DeformedSurface::unit(d, model_pi());
    const bool half = d.reflection_symmetric();
    const micro::RayTable table(s, half);
    const BruteDistance brute(s);
    micro::SurfaceRay ray, batch;
    std::vector<double> r;
    for (int j = 1; j <= 120; ++j) r.push_back(0.05 * j);
    std::vector<micro::SurfaceRay::Foot> feet(r.size());
    double worst = 0.0;
    for (int k = 1; k < 16; ++k) {
      const double theta = (half ? 0.5 : 1.0) * M_PI * k / 16.0;
      ray.reset(table, std::cos(theta), std::sin(theta), 1e-6, 10.0);
      batch.reset(table, std::cos(theta), std::sin(theta), 1e-6, 10.0);
      batch.walk(r.data(), r.size(), feet.data(), true);
      for (size_t j = 0; j < r.size(); ++j) {
        const micro::SurfaceRay::Foot f = ray.at(r[j]);
        worst = std::max(worst, std::fabs(f.l - brute(r[j] * std::sin(theta), r[j] * std::cos(theta))));
        ASSERT_EQ(f.l, feet[j].l) << theta << " " << r[j];
        ASSERT_EQ(f.normal_rho, feet[j].normal_rho);
      }
    }
    EXPECT_LT(worst, 1e-12);
  }
}

// Away from the medial axis the distance is smooth: its gradient, by central
// differences of the global search, has unit length and is the walk's
// normal; its Laplacian (rho and z second differences plus d_rho / rho, the
// axial symmetry) is kappa1 / (1 + kappa1 d) + kappa2 / (1 + kappa2 d) with
// the walk's curvature kappa1 and kappa2 = n_rho / rho at the nearest point.
// Points within a third of the surface's smallest radius of curvature of it.
TEST(SurfaceRay, GradientAndLaplacianOfTheDistance) {
  const double h = 1e-4;
  for (const micro::Deformation& d : kUnitShapes) {
    SCOPED_TRACE(testing::Message() << d.beta[0] << " " << d.beta[1] << " " << d.beta[2] << " " << d.beta[4]);
    const micro::DeformedSurface s = micro::DeformedSurface::unit(d, model_pi());
    const bool half = d.reflection_symmetric();
    const micro::RayTable table(s, half);
    double kmax = 0.0;
    for (int k = 0; k <= 2000; ++k) {
      const double t = M_PI * k / 2000;
      kmax = std::max(kmax, std::fabs(s.point(std::cos(t), std::sin(t)).kappa1));
    }
    micro::SurfaceRay ray;
    for (int k = 1; k < 12; ++k) {
      const double theta = (half ? 0.5 : 1.0) * M_PI * k / 12.0;
      const double c = std::cos(theta), sn = std::sin(theta);
      ray.reset(table, c, sn, 1e-6, 10.0);
      const double R = ray.crossing();
      for (double off : {-0.3, -0.1, 0.05, 0.2, 0.32}) {
        const double r = R + off / kmax;
        const micro::SurfaceRay::Foot f = ray.at(r);
        const double rho = r * sn, z = r * c;
        auto l = [&](double x, double y) { return s.distance(x, y).l; };
        const double l0 = l(rho, z);
        const double gr = (l(rho + h, z) - l(rho - h, z)) / (2 * h), gz = (l(rho, z + h) - l(rho, z - h)) / (2 * h);
        EXPECT_NEAR(std::hypot(gr, gz), 1.0, 1e-6);
        EXPECT_NEAR(gr, f.normal_rho, 1e-6);
        EXPECT_NEAR(gz, f.normal_z, 1e-6);
        const double lap = (l(rho + h, z) - 2 * l0 + l(rho - h, z)) / (h * h) +
                           (l(rho, z + h) - 2 * l0 + l(rho, z - h)) / (h * h) + gr / rho;
        const double foot_rho = rho - f.l * f.normal_rho;
        const double k2 = f.normal_rho / foot_rho;
        const double expected = f.kappa / (1 + f.kappa * f.l) + k2 / (1 + k2 * f.l);
        EXPECT_NEAR(lap, expected, 1e-5 * (1 + std::fabs(expected))) << theta << " " << r;
      }
    }
  }
}

// Where a ray crosses the medial axis outside a neck, the crossing found
// from a walk's jump lies between points a hundred-millionth of a radius
// apart whose nearest points are on the two sides of the neck, and the
// distance is continuous there; the edge of that part of the medial axis,
// the centre of curvature of the neck, is as far from the surface as its
// radius of curvature.
TEST(SurfaceRay, MedialCrossingAndEdge) {
  const micro::Deformation d{{1.0, 0.2, 0.1, 0.0, 0.05}};
  const micro::DeformedSurface s = micro::DeformedSurface::unit(d, model_pi());
  const micro::RayTable table(s, false);
  const std::vector<micro::RayTable::Edge> edges = table.medial_edges();
  ASSERT_FALSE(edges.empty());
  const BruteDistance brute(s);
  for (const micro::RayTable::Edge& e : edges)
    EXPECT_NEAR(std::fabs(brute(e.rho, e.z)), e.depth, 1e-6 * e.depth) << e.rho << " " << e.z;
  const double theta = 1.47, c = std::cos(theta), sn = std::sin(theta);
  micro::SurfaceRay ray;
  ray.reset(table, c, sn, 1e-6, 10.0);
  int crossings = 0;
  micro::SurfaceRay::Foot prev = ray.at(0.01);
  for (int j = 2; j <= 400; ++j) {
    const double r0 = 0.01 * (j - 1), r1 = 0.01 * j;
    const micro::SurfaceRay::Foot f = ray.at(r1);
    const double y = ray.medial_crossing(r0, prev, r1, f);
    if (std::isfinite(y)) {
      ++crossings;
      EXPECT_GT(y, r0);
      EXPECT_LT(y, r1);
      micro::SurfaceRay probe;
      probe.reset(table, c, sn, 1e-6, 10.0);
      const micro::SurfaceRay::Foot below = probe.at(y * (1 - 1e-8)), above = probe.at(y * (1 + 1e-8));
      EXPECT_GT(std::fabs(std::atan2(below.s, below.c) - std::atan2(above.s, above.c)), 0.1);
      EXPECT_NEAR(below.l, above.l, 1e-7);
      EXPECT_NEAR(below.l, brute(y * (1 - 1e-8) * sn, y * (1 - 1e-8) * c), 1e-12);
    }
    prev = f;
  }
  EXPECT_EQ(crossings, 1);
}

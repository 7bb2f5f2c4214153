// The search on analytic landscapes: a double-humped valley whose humps and
// wells are known in closed form, and two valleys separated by a ridge that
// the constrained path jumps across, whose saddle is known; the minimisers
// on closed-form minima.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "minimise.hpp"
#include "search.hpp"

namespace {

// A landscape of beta2 (x) and beta4 (y) as a ShapeFunction, beta2_Q = 2 x;
// counts its calls.
ShapeFunction landscape(std::function<double(double, double)> f, size_t* calls = nullptr) {
  return [f, calls](const Deformation& d) -> std::optional<ShapeEnergy> {
    if (calls) ++*calls;
    ShapeEnergy e;
    e.energy = f(d.beta[0], d.beta[2]);
    e.beta2_q = 2.0 * d.beta[0];
    return e;
  };
}

SearchSettings two_axes(double b2_lo, double b2_hi, double b4_lo, double b4_hi) {
  SearchSettings s;
  s.axes.free = {true, false, true, false, false};
  s.axes.lo = {b2_lo, 0.0, b4_lo, 0.0, 0.0};
  s.axes.hi = {b2_hi, 0.0, b4_hi, 0.0, 0.0};
  return s;
}

// V(x) = -k (x^5/5 - 3x^4/4 + 11x^3/12 - 3x^2/8), V' = -k x (x - 1/2)(x - 1)(x - 3/2):
// minima at 0 and 1, maxima at 1/2 and 3/2, falling beyond.
double double_hump(double x) {
  constexpr double k = 300.0;
  return -k * (std::pow(x, 5) / 5.0 - 0.75 * std::pow(x, 4) + 11.0 / 12.0 * std::pow(x, 3) - 0.375 * x * x);
}

}  // namespace

// A valley y = x/10 with the profile V: ground state at (0, 0), inner barrier
// at x = 1/2 (V = 5.9375 MeV), second well at 1 (2.5), outer barrier at 3/2
// (8.4375); the path to x = 2 finds all three at their closed-form places,
// the valley's other beta within the minimiser's tolerance.
TEST(Search, DoubleHumpedValley) {
  size_t calls = 0;
  const ShapeFunction f = landscape([](double x, double y) { return double_hump(x) + 50.0 * std::pow(y - 0.1 * x, 2); }, &calls);
  SearchSettings s = two_axes(-0.5, 2.0, -0.3, 0.5);
  s.path_to = 2.0;
  const SearchResult r = search_nucleus(f, s);
  EXPECT_NEAR(r.ground.d.beta[0], 0.0, 2e-3);
  EXPECT_NEAR(r.ground.d.beta[2], 0.0, 2e-3);
  EXPECT_NEAR(r.ground.e.energy, 0.0, 1e-3);
  EXPECT_EQ(r.jumps, 0u);
  EXPECT_EQ(r.evaluations, calls);
  ASSERT_EQ(r.features.size(), 3u);
  struct Expected {
    const char* name;
    double x, e;
  };
  const Expected want[] = {{"inner", 0.5, 5.9375}, {"well2", 1.0, 2.5}, {"outer", 1.5, 8.4375}};
  for (size_t k = 0; k < 3; ++k) {
    const FeaturePoint& p = r.features[k];
    EXPECT_EQ(p.name, want[k].name);
    // The closed-form extreme lies on a step of the path; the refined point
    // beside it is less extreme, so the step stays the feature.
    EXPECT_NEAR(p.d.beta[0], want[k].x, 1e-12) << p.name;
    EXPECT_NEAR(p.d.beta[2], 0.1 * want[k].x, 2e-3) << p.name;
    EXPECT_NEAR(p.above_ground, want[k].e, 2e-3) << p.name;
    EXPECT_DOUBLE_EQ(p.beta2_q, 2.0 * p.d.beta[0]);
  }
  // The path: the ground state, then every step of 0.05 to 2 and the refined points, in order of beta2.
  ASSERT_GE(r.path.size(), 41u);
  EXPECT_EQ(r.path.front().kind, "ground state");
  for (size_t i = 1; i < r.path.size(); ++i) EXPECT_LE(r.path[i - 1].d.beta[0], r.path[i].d.beta[0]);
  EXPECT_EQ(r.path.back().d.beta[0], 2.0);
}

// Two valleys in y, at y ~ 0 (A) and y ~ 0.4 (B), a ridge between them, the
// tilt (5 - 20 x) y favouring B as x grows:
//   E = 2000 y^2 (y - 0.4)^2 + (5 - 20 x) y + 2 x^2.
// Valley A ends at x ~ 1.48, where the constrained path jumps to B.  The
// stationary points of E lie on x = 5 y (dE/dx = 0), where dE/dy = 0 reads
// 4000 y (y - 0.4)(2y - 0.4) + 5 - 100 y = 0: the ground state between
// y = -0.05 and 0, the saddle between 0.15 and 0.2 (x = 0.817, E = 2.471).
// The path must cross there, long before valley A ends, and its inner
// barrier is that saddle within the local grid's resolution.  The ridge is
// flat along its length (its top rises by 0.02 MeV from x = 0.82 to 0.9), so
// the saddle's energy is well determined and its beta2 only to about two
// steps of the path.
TEST(Search, RidgeJumpGetsTheSaddle) {
  auto E = [](double x, double y) { return 2000.0 * y * y * (y - 0.4) * (y - 0.4) + (5.0 - 20.0 * x) * y + 2.0 * x * x; };
  // The stationary points by bisection on dE/dy along x = 5 y.
  auto g = [](double y) { return 4000.0 * y * (y - 0.4) * (2.0 * y - 0.4) + 5.0 - 100.0 * y; };
  auto root = [&](double lo, double hi) {
    const bool rising = g(lo) < 0.0;
    EXPECT_NE(rising, g(hi) < 0.0);
    for (int i = 0; i < 100; ++i) ((g(0.5 * (lo + hi)) < 0.0) == rising ? lo : hi) = 0.5 * (lo + hi);
    return 0.5 * (lo + hi);
  };
  const double yg = root(-0.05, 0.0), ys = root(0.15, 0.2), xs = 5.0 * ys, es = E(xs, ys);
  SearchSettings s = two_axes(-0.5, 2.0, -0.3, 0.7);
  s.path_to = 2.0;
  const SearchResult r = search_nucleus(landscape(E), s);
  EXPECT_NEAR(r.ground.d.beta[0], 5.0 * yg, 2e-3);
  EXPECT_NEAR(r.ground.d.beta[2], yg, 2e-3);
  EXPECT_NEAR(r.ground.e.energy, E(5.0 * yg, yg), 1e-4);
  EXPECT_GE(r.jumps, 1u);
  ASSERT_GE(r.features.size(), 1u);
  const FeaturePoint& inner = r.features[0];
  EXPECT_EQ(inner.name, "inner");
  // Within one step of the path in beta2, one interval of the local grid in
  // beta4, and in energy within what the surface changes over such a step.
  EXPECT_NEAR(inner.d.beta[0], xs, 0.1);
  EXPECT_NEAR(inner.d.beta[2], ys, 0.06);
  EXPECT_NEAR(inner.above_ground + r.ground.e.energy, es, 0.05);
  // Beyond the crossing the path follows valley B.
  EXPECT_NEAR(r.path.back().d.beta[2], 0.4, 0.1);
}

// The minimisers: a quadratic in three parameters with its minimum inside
// the box (BOBYQA), one against a bound, and a quartic in one (Brent), all
// to the tolerance asked.
TEST(Minimise, ClosedFormMinima) {
  auto bowl = [](std::span<const double> x) {
    return 3.0 * std::pow(x[0] - 0.23, 2) + 2.0 * (x[0] - 0.23) * (x[1] - 0.07) + 5.0 * std::pow(x[1] - 0.07, 2) +
           8.0 * std::pow(x[2] + 0.01, 2);
  };
  MinimiseOptions o;
  Minimum m = minimise(bowl, {0.25, 0.0, 0.0}, {-0.5, -0.3, -0.2}, {1.0, 0.5, 0.2}, o);
  EXPECT_NEAR(m.x[0], 0.23, 1e-3);
  EXPECT_NEAR(m.x[1], 0.07, 1e-3);
  EXPECT_NEAR(m.x[2], -0.01, 1e-3);
  EXPECT_FALSE(m.abandoned);
  m = minimise(bowl, {0.25, 0.0, 0.0}, {-0.5, 0.1, -0.2}, {1.0, 0.5, 0.2}, o);
  EXPECT_EQ(m.x[1], 0.1);
  EXPECT_NEAR(m.x[0], 0.23 - (0.1 - 0.07) / 3.0, 1e-3);
  auto quartic = [](std::span<const double> x) { return std::pow(x[0] - 0.31, 2) + std::pow(x[0] - 0.31, 4); };
  m = minimise(quartic, {0.0}, {-0.5}, {1.0}, o);
  EXPECT_NEAR(m.x[0], 0.31, 1e-3);
  // Far outside the first window: the window moves on.
  m = minimise(quartic, {-0.45}, {-0.5}, {1.0}, o);
  EXPECT_NEAR(m.x[0], 0.31, 1e-3);
  // Abandoned at once when asked; an exception reaches the caller.
  o.abandon = [](std::span<const double>, double) { return true; };
  EXPECT_TRUE(minimise(bowl, {0.25, 0.0, 0.0}, {-0.5, -0.3, -0.2}, {1.0, 0.5, 0.2}, o).abandoned);
  o.abandon = nullptr;
  EXPECT_THROW(minimise([](std::span<const double>) -> double { throw PointError("no"); }, {0.1, 0.1}, {0, 0}, {1, 1}, o),
               PointError);
}

// The ground state and saddle finder on analytic surfaces with a known
// saddle, with none, and with axes given in any order; the grid's ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <functional>

#include "grid.hpp"
#include "barrier.hpp"
#include "summary.hpp"

namespace {

Grid grid_of(std::vector<double> b2, std::vector<double> b4 = {0.0}) {
  Grid g;
  g.axis = {b2, {0.0}, b4, {0.0}, {0.0}};
  return g;
}

std::vector<double> energies(const Grid& g, const std::function<double(double, double)>& f) {
  std::vector<double> e(g.size());
  for (size_t i = 0; i < g.size(); ++i) {
    const Deformation d = g.point(i);
    e[i] = f(d.beta[0], d.beta[2]);
  }
  return e;
}

std::vector<double> steps(double lo, double hi, double step) {
  std::vector<double> v;
  std::string why;
  EXPECT_TRUE(parse_axis(std::to_string(lo) + ":" + std::to_string(hi) + ":" + std::to_string(step), v, why)) << why;
  return v;
}

}  // namespace

// A line along beta2: -cos(pi x) + x/2 on 0..2 has its lowest point at 0 and
// its highest inside at x = 1.1 on a 0.1 grid (the maximum is at 1.05), with
// the far end (E = 0) below it.
TEST(Landscape, SaddleOnALine) {
  const Grid g = grid_of(steps(0.0, 2.0, 0.1));
  const auto e = energies(g, [](double x, double) { return -std::cos(M_PI * x) + 0.5 * x; });
  const Landscape l = find_landscape(g, e);
  EXPECT_DOUBLE_EQ(g.point(l.ground).beta[0], 0.0);
  ASSERT_TRUE(l.saddle);
  EXPECT_NEAR(g.point(*l.saddle).beta[0], 1.1, 1e-12);
}

// A ridge x (6 - x) (1 + (y - 2)^2 / 10) + y^2/100 + x/1000 on x = 0..6,
// y = -5..5 (integers): the ground state at (0, 0), and the lowest pass over
// the ridge x = 3 at y = 2, the minimum over y of the ridge's height; the far
// edge x = 6 lies lower.  Axes given descending and shuffled: the same points.
TEST(Landscape, SaddleIsTheLowestPassToTheLargeBeta2Edge) {
  auto f = [](double x, double y) { return x * (6.0 - x) * (1.0 + (y - 2.0) * (y - 2.0) / 10.0) + y * y / 100.0 + x / 1000.0; };
  const std::vector<double> x = {0, 1, 2, 3, 4, 5, 6}, y = {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5};
  std::vector<double> xs = x, ys = y;
  std::reverse(xs.begin(), xs.end());
  std::rotate(ys.begin(), ys.begin() + 4, ys.end());
  for (const Grid& g : {grid_of(x, y), grid_of(xs, ys)}) {
    const Landscape l = find_landscape(g, energies(g, f));
    EXPECT_EQ(g.point(l.ground).beta[0], 0.0);
    EXPECT_EQ(g.point(l.ground).beta[2], 0.0);
    ASSERT_TRUE(l.saddle);
    EXPECT_EQ(g.point(*l.saddle).beta[0], 3.0);
    EXPECT_EQ(g.point(*l.saddle).beta[2], 2.0);
  }
}

// No saddle inside the grid: the energy rises all the way to the edge; the
// ground state lies on the edge; one value of beta2 only.
TEST(Landscape, NoSaddleInsideTheGrid) {
  const std::vector<double> x = {0, 0.1, 0.2, 0.3}, y = {-0.1, 0, 0.1};
  const Grid g = grid_of(x, y);
  EXPECT_FALSE(find_landscape(g, energies(g, [](double a, double b) { return a + b * b; })).saddle);
  const Landscape l = find_landscape(g, energies(g, [](double a, double b) { return -a + b * b; }));
  EXPECT_EQ(g.point(l.ground).beta[0], 0.3);
  EXPECT_FALSE(l.saddle);
  const Grid one = grid_of({0.2}, y);
  EXPECT_FALSE(find_landscape(one, energies(one, [](double, double b) { return std::cos(8 * b); })).saddle);
}

// Ranges: START + k STEP for every k up to STOP inclusive, each the double
// nearest to the exact decimal (so -0.3 + 6 x 0.05 is 0, not 5.6e-17);
// descending ranges in their own order.  Cases in units of their last digit.
TEST(Grid, RangesAreExactDecimals) {
  struct Case {
    const char* spec;
    long start, step;  // in units of 10^exponent
    int exponent;
    size_t count;
  };
  for (const Case& c : {Case{"-0.3:1.0:0.05", -30, 5, -2, 27}, Case{"-0.5:0.5:0.1", -5, 1, -1, 11},
                        Case{"0.5:-0.5:-0.1", 5, -1, -1, 11}, Case{"0:1:0.3", 0, 3, -1, 4},
                        Case{"0.2:0.2:0.1", 2, 1, -1, 1}, Case{"1e-3:4e-3:1e-3", 1, 1, -3, 4}}) {
    std::vector<double> v;
    std::string why;
    ASSERT_TRUE(parse_axis(c.spec, v, why)) << why;
    ASSERT_EQ(v.size(), c.count) << c.spec;
    for (size_t k = 0; k < v.size(); ++k) {
      const std::string exact = std::to_string(c.start + static_cast<long>(k) * c.step) + "e" + std::to_string(c.exponent);
      EXPECT_EQ(v[k], std::strtod(exact.c_str(), nullptr)) << c.spec << " value " << k;
    }
  }
}

// Humps and wells read with hysteresis: only those that stand out by the
// depth count; a rise at the end is no barrier, a fall at the end no well.
TEST(Barrier, FeaturesThatMatter) {
  struct Case {
    std::vector<double> e;
    std::vector<std::pair<size_t, bool>> want;  // index, hump
  };
  const Case cases[] = {
      // ground, inner, well, outer, falling end
      {{0, 1, 3, 1, 0.5, 2, 4, 1}, {{0, false}, {2, true}, {4, false}, {6, true}}},
      // a wiggle of 0.1 on the way up is nothing; the rise at the end no barrier
      {{0, 1, 1.5, 1.375, 2, 3}, {{0, false}}},
      // a well at the end that does not rise again by the depth is no well
      {{0, 2, 1, 1.125}, {{0, false}, {1, true}}},
      // a dip of exactly the depth counts; equal values: the first
      {{0, 1, 1, 0.75, 1.5}, {{0, false}, {1, true}, {3, false}}},
      // the profile falls first: its lowest point is the first well
      {{1, 0.5, 0, 1, 0}, {{2, false}, {3, true}}},
  };
  for (const Case& c : cases) {
    const std::vector<PathFeature> f = find_features(c.e, 0.25);
    ASSERT_EQ(f.size(), c.want.size());
    for (size_t k = 0; k < f.size(); ++k) {
      EXPECT_EQ(f[k].index, c.want[k].first);
      EXPECT_EQ(f[k].hump, c.want[k].second);
    }
  }
  EXPECT_EQ(feature_name(0), "ground");
  EXPECT_EQ(feature_name(3), "outer");
  EXPECT_EQ(feature_name(4), "well3");
  EXPECT_EQ(feature_name(5), "barrier3");
}

// A double-humped valley on a grid: V(x) = -k (x^5/5 - 3x^4/4 + 11x^3/12 -
// 3x^2/8) (V' = -k x (x - 1/2)(x - 1)(x - 3/2): ground state at 0, inner
// barrier at 1/2, second well at 1, outer barrier at 3/2) along the valley
// y = x/10.  The grid path follows the valley floor, every point of it, and
// the features lie at the closed-form places, whatever the order of the
// axes' values.  (The grid stops at x = 1.7, where V = 1.36, above the ground
// state: beyond it V falls below.)
TEST(Barrier, GridPathOfADoubleHumpedValley) {
  auto V = [](double x) { return -300.0 * (std::pow(x, 5) / 5 - 0.75 * std::pow(x, 4) + 11.0 / 12 * std::pow(x, 3) - 0.375 * x * x); };
  auto f = [&](double x, double y) { return V(x) + 50.0 * (y - 0.1 * x) * (y - 0.1 * x); };
  std::vector<double> x = steps(0.0, 1.7, 0.05), y = steps(-0.2, 0.4, 0.05);
  std::vector<double> xs = x, ys = y;
  std::reverse(xs.begin(), xs.end());
  std::rotate(ys.begin(), ys.begin() + 5, ys.end());
  for (const Grid& g : {grid_of(x, y), grid_of(xs, ys)}) {
    const std::vector<double> e = energies(g, f);
    const Landscape l = find_landscape(g, e);
    const GridBarriers b = grid_barriers(g, e, l.ground);
    EXPECT_EQ(g.point(b.path.front()).beta[0], 0.0);
    EXPECT_EQ(g.point(b.path.back()).beta[0], 1.7);
    for (size_t i = 1; i < b.path.size(); ++i) {
      const Deformation p = g.point(b.path[i - 1]), q = g.point(b.path[i]);
      EXPECT_NEAR(std::fabs(q.beta[0] - p.beta[0]) + std::fabs(q.beta[2] - p.beta[2]), 0.05, 1e-9);  // neighbours
    }
    ASSERT_EQ(b.features.size(), 4u);
    const double want[] = {0.0, 0.5, 1.0, 1.5};
    for (size_t k = 0; k < 4; ++k) {
      const Deformation d = g.point(b.path[b.features[k].index]);
      EXPECT_NEAR(d.beta[0], want[k], 1e-12);
      EXPECT_NEAR(d.beta[2], 0.1 * want[k], 1e-12);
      EXPECT_EQ(b.features[k].hump, k % 2 == 1);
    }
  }
}

// The grid path crosses a ridge at its lowest pass, not where the way is
// shortest: x (6 - x)(1 + (y - 2)^2/10) + y^2/100 + x/1000 from (0, 0) over
// x = 3 at y = 2, the inner barrier there.
TEST(Barrier, GridPathTakesTheLowestPass) {
  auto f = [](double x, double y) { return x * (6.0 - x) * (1.0 + (y - 2.0) * (y - 2.0) / 10.0) + y * y / 100.0 + x / 1000.0; };
  const Grid g = grid_of({0, 1, 2, 3, 4, 5, 6}, {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5});
  const std::vector<double> e = energies(g, f);
  const GridBarriers b = grid_barriers(g, e, find_landscape(g, e).ground);
  ASSERT_EQ(b.features.size(), 2u);
  const Deformation inner = g.point(b.path[b.features[1].index]);
  EXPECT_EQ(inner.beta[0], 3.0);
  EXPECT_EQ(inner.beta[2], 2.0);
  double highest = -1e300;
  for (size_t p : b.path) highest = std::max(highest, e[p]);
  EXPECT_EQ(highest, f(3.0, 2.0));
}

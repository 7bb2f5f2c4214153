// The ground state and saddle finder on analytic surfaces with a known
// saddle, with none, and with axes given in any order; the grid's ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <functional>

#include "grid.hpp"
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

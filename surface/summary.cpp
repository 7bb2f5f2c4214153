/*
 * Finds the ground state, the saddle and a refined minimum on a grid of energies. find_landscape
 * floods outward from the lowest point with a min-priority queue over ascending-grid indices until
 * an edge point of largest beta2 leaves it. refine_minimum fits a parabola along each axis through
 * the ground state and its two nearest axis values.
 */
#include "summary.hpp"

#include <algorithm>
#include <numeric>
#include <queue>
#include <utility>
#include <vector>

Landscape find_landscape(const Grid& grid, std::span<const double> energy) {
  // Points are handled by their index in the ascending grid.
  const AscendingGrid g(grid);
  const size_t total = grid.size();
  // Maps an ascending-grid index to its energy through the original point index.
  auto e = [&](size_t s) { return energy[g.original[s]]; };

  size_t ground = 0;
  for (size_t s = 1; s < total; ++s)
    if (e(s) < e(ground)) ground = s;
  Landscape result;
  result.ground = g.original[ground];

  // Edge means the last position on axis 0, which is the largest beta2 because the axes are
  // ascending.
  auto on_edge = [&](size_t s) { return g.position(s, 0) == g.n[0] - 1; };
  if (on_edge(ground)) return result;
  using Entry = std::pair<double, size_t>;  // energy, ascending index: ties by index
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  std::vector<char> seen(total, 0);
  queue.emplace(e(ground), ground);
  seen[ground] = 1;
  double level = e(ground);
  size_t raised_by = ground;
  while (!queue.empty()) {
    const auto [value, s] = queue.top();
    queue.pop();
    // The level only rises, so raised_by is the point that set the current pass height.
    if (value > level) {
      level = value;
      raised_by = s;
    }
    if (on_edge(s)) {
      // A level last raised by the ground state or by an edge point means no pass lies inside the
      // grid.
      if (!on_edge(raised_by) && raised_by != ground) result.saddle = g.original[raised_by];
      return result;
    }
    g.neighbours(s, [&](size_t t) {
      if (!seen[t]) {
        seen[t] = 1;
        queue.emplace(e(t), t);
      }
    });
  }
  return result;
}

RefinedMinimum refine_minimum(const Grid& grid, std::span<const double> energy, std::span<const double> q,
                              size_t ground) {
  const std::array<size_t, 5> at = grid.index(ground);
  auto point_of = [&](const std::array<size_t, 5>& idx) {
    size_t i = 0;
    // Row-major index with axis 0 slowest, matching grid.index.
    for (size_t k = 0; k < 5; ++k) i = i * grid.axis[k].size() + idx[k];
    return i;
  };
  RefinedMinimum r;
  r.d = grid.point(ground);
  r.energy = energy[ground];
  r.q = q.empty() ? 0.0 : q[ground];
  for (size_t k = 0; k < 5; ++k) {
    // The nearest values of the axis below and above the ground state's.
    const std::vector<double>& axis = grid.axis[k];
    const double x0 = axis[at[k]];
    size_t lo = at[k], hi = at[k];
    for (size_t j = 0; j < axis.size(); ++j) {
      // Scans the whole axis because its values may be in any order; lo and hi stay at at[k] when
      // no value lies on that side.
      if (axis[j] < x0 && (lo == at[k] || axis[j] > axis[lo])) lo = j;
      if (axis[j] > x0 && (hi == at[k] || axis[j] < axis[hi])) hi = j;
    }
    // The ground state is at the end of this axis, so there is no bracket and the axis keeps its
    // grid value.
    if (lo == at[k] || hi == at[k]) continue;
    std::array<size_t, 5> below = at, above = at;
    below[k] = lo;
    above[k] = hi;
    const size_t ib = point_of(below), ia = point_of(above);
    const double xm = axis[lo], xp = axis[hi];
    const double e0 = energy[ground], em = energy[ib], ep = energy[ia];
    // Vertex of the parabola through (xm, em), (x0, e0), (xp, ep).
    const double num = (x0 - xm) * (x0 - xm) * (e0 - ep) - (x0 - xp) * (x0 - xp) * (e0 - em);
    const double den = (x0 - xm) * (e0 - ep) - (x0 - xp) * (e0 - em);
    // Written as !(den != 0) so a NaN denominator also skips the axis.
    if (!(den != 0.0)) continue;  // flat along this axis: stay on the grid point
    // Example: xm=0, x0=1, xp=2 with em=3, e0=1, ep=2 gives num=1 and den=-3, so x = 1 + 1/6.
    const double x = x0 - 0.5 * num / den;
    // Lagrange interpolation through the three values at x.
    auto through = [&](double fm, double f0, double fp) {
      return fm * (x - x0) * (x - xp) / ((xm - x0) * (xm - xp)) + f0 * (x - xm) * (x - xp) / ((x0 - xm) * (x0 - xp)) +
             fp * (x - xm) * (x - x0) / ((xp - xm) * (xp - x0));
    };
    r.d.beta[k] = x;
    // Adds only this axis's drop, so the drops along separate axes sum.
    r.energy += through(em, e0, ep) - e0;
    if (!q.empty()) r.q += through(q[ib], q[ground], q[ia]) - q[ground];
  }
  return r;
}

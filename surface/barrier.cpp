/*
 * Reads the barrier structure of a fission path. find_grid_path runs lowest_pass_path in
 * AscendingGrid numbering with a large-beta2 target, then maps the path back to grid indices.
 * grid_barriers reads the energies along that path and passes them to find_features, whose
 * positions index the path.
 */
#include "barrier.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

// With depth 1 and energies 5, 3, 4, 2, 2.5, 1, the 4 confirms the minimum at index 1. The 2
// confirms the maximum at index 2. The trailing minimum 1 is never confirmed, so two features come
// out.
std::vector<PathFeature> find_features(std::span<const double> energy, double depth) {
  std::vector<PathFeature> out;
  if (energy.empty()) return out;
  // The candidate extreme of the kind sought: a minimum first (the ground
  // state's well), then alternately a maximum and a minimum.
  bool seek_hump = false;
  size_t candidate = 0;
  for (size_t i = 1; i < energy.size(); ++i) {
    const double e = energy[i], c = energy[candidate];
    // A further step in the sought direction only moves the candidate. The comparison is strict,
    // so the first of equal values is kept.
    if (seek_hump ? e > c : e < c) {
      candidate = i;
    } else if (seek_hump ? c - e >= depth : e - c >= depth) {
      out.push_back(PathFeature{candidate, seek_hump});
      seek_hump = !seek_hump;
      candidate = i;
    }
  }
  return out;
}

// Past 3, even k are wells and odd k are barriers, numbered k / 2 + 1: k = 5 gives barrier3.
std::string feature_name(size_t k) {
  switch (k) {
    case 0: return "ground";
    case 1: return "inner";
    case 2: return "well2";
    case 3: return "outer";
    default: break;
  }
  // From the third well on: well3, barrier3, well4, barrier4, ...
  return (k % 2 == 0 ? "well" : "barrier") + std::to_string(k / 2 + 1);
}

std::vector<size_t> lowest_pass_path(size_t n, const std::function<double(size_t)>& energy,
                                     const std::function<void(size_t, const std::function<void(size_t)>&)>& neighbours,
                                     size_t start, const std::function<bool(size_t)>& is_target) {
  using Entry = std::pair<double, size_t>;  // energy or cost, index: ties by index
  constexpr double inf = std::numeric_limits<double>::infinity();
  // level stays infinite for points that were enqueued but never popped, which marks them as
  // outside the flood in the second phase.
  std::vector<double> e(n, inf), level(n, inf);
  std::vector<char> seen(n, 0);
  // The flood, until a target leaves the queue.
  size_t target = n;
  {
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    e[start] = energy(start);
    queue.emplace(e[start], start);
    seen[start] = 1;
    double water = e[start];
    while (!queue.empty()) {
      const auto [value, u] = queue.top();
      queue.pop();
      // Points pop in energy order, so the running maximum is the lowest pass height to the point
      // just popped.
      water = std::max(water, value);
      level[u] = water;
      if (is_target(u)) {
        target = u;
        break;
      }
      neighbours(u, [&](size_t v) {
        if (!seen[v]) {
          seen[v] = 1;
          e[v] = energy(v);
          queue.emplace(e[v], v);
        }
      });
    }
  }
  if (target == n) return {};
  // Dijkstra over the flooded points, never stepping to a lower level.
  double lo = e[start], hi = e[start];
  for (size_t u = 0; u < n; ++u)
    if (level[u] < inf) {
      lo = std::min(lo, e[u]);
      hi = std::max(hi, e[u]);
    }
  // Subtracting lo, the least flooded energy, keeps every edge weight non-negative, as Dijkstra
  // needs. An energy range of 8 gives a step cost of 8e-6.
  const double step_cost = 1e-6 * std::max(1.0, hi - lo);
  std::vector<double> cost(n, inf);
  std::vector<size_t> from(n, n);
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  cost[start] = 0.0;
  queue.emplace(0.0, start);
  while (!queue.empty()) {
    // (Plain copies, not a structured binding: the lambda below uses them.)
    const double c = queue.top().first;
    const size_t u = queue.top().second;
    queue.pop();
    if (c > cost[u]) continue;
    if (u == target) break;
    neighbours(u, [&](size_t v) {
      // The flood's own tree passes this test, so the target stays reachable.
      if (!(level[v] < inf) || level[v] < level[u]) return;
      const double next = c + (e[v] - lo) + step_cost;
      if (next < cost[v]) {
        cost[v] = next;
        from[v] = u;
        queue.emplace(next, v);
      }
    });
  }
  std::vector<size_t> path;
  for (size_t u = target; u != n; u = from[u]) path.push_back(u);
  std::reverse(path.begin(), path.end());
  return path;
}

std::vector<size_t> find_grid_path(const Grid& grid, std::span<const double> energy, size_t ground_point) {
  const AscendingGrid g(grid);
  // Working in ascending indices makes index ties follow the ascending grid order. The target is
  // any point at the last ascending position on axis 0, the largest beta2.
  std::vector<size_t> path = lowest_pass_path(
      grid.size(), [&](size_t s) { return energy[g.original[s]]; },
      [&](size_t s, const std::function<void(size_t)>& f) { g.neighbours(s, f); }, g.ascending[ground_point],
      [&](size_t s) { return g.position(s, 0) == g.n[0] - 1; });
  for (size_t& s : path) s = g.original[s];
  return path;
}

GridBarriers grid_barriers(const Grid& grid, std::span<const double> energy, size_t ground) {
  GridBarriers b;
  b.path = find_grid_path(grid, energy, ground);
  std::vector<double> profile;
  profile.reserve(b.path.size());
  for (size_t i : b.path) profile.push_back(energy[i]);
  b.features = find_features(profile);
  return b;
}

#include "summary.hpp"

#include <algorithm>
#include <numeric>
#include <queue>
#include <utility>
#include <vector>

Landscape find_landscape(const Grid& grid, std::span<const double> energy) {
  // Ascending order of each axis: rank[k][position given] and back.
  std::array<std::vector<size_t>, 5> sorted, rank;
  std::array<size_t, 5> n{};
  for (size_t k = 0; k < 5; ++k) {
    n[k] = grid.axis[k].size();
    sorted[k].resize(n[k]);
    std::iota(sorted[k].begin(), sorted[k].end(), size_t{0});
    std::stable_sort(sorted[k].begin(), sorted[k].end(),
                     [&](size_t a, size_t b) { return grid.axis[k][a] < grid.axis[k][b]; });
    rank[k].resize(n[k]);
    for (size_t r = 0; r < n[k]; ++r) rank[k][sorted[k][r]] = r;
  }
  // Points are handled by their index in the ascending grid; `original`
  // maps such an index to the grid's own.
  const size_t total = grid.size();
  std::vector<size_t> original(total);
  for (size_t i = 0; i < total; ++i) {
    const std::array<size_t, 5> idx = grid.index(i);
    size_t s = 0;
    for (size_t k = 0; k < 5; ++k) s = s * n[k] + rank[k][idx[k]];
    original[s] = i;
  }
  auto e = [&](size_t s) { return energy[original[s]]; };
  std::array<size_t, 5> stride{};
  stride[4] = 1;
  for (int k = 3; k >= 0; --k) stride[static_cast<size_t>(k)] = stride[static_cast<size_t>(k) + 1] * n[static_cast<size_t>(k) + 1];

  size_t ground = 0;
  for (size_t s = 1; s < total; ++s)
    if (e(s) < e(ground)) ground = s;
  Landscape result;
  result.ground = original[ground];

  auto on_edge = [&](size_t s) { return s / stride[0] == n[0] - 1; };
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
    if (value > level) {
      level = value;
      raised_by = s;
    }
    if (on_edge(s)) {
      if (!on_edge(raised_by) && raised_by != ground) result.saddle = original[raised_by];
      return result;
    }
    for (size_t k = 0; k < 5; ++k) {
      const size_t pos = (s / stride[k]) % n[k];
      if (pos > 0 && !seen[s - stride[k]]) {
        seen[s - stride[k]] = 1;
        queue.emplace(e(s - stride[k]), s - stride[k]);
      }
      if (pos + 1 < n[k] && !seen[s + stride[k]]) {
        seen[s + stride[k]] = 1;
        queue.emplace(e(s + stride[k]), s + stride[k]);
      }
    }
  }
  return result;
}

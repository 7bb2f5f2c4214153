// The deformation grid of a surface: the values of beta2 .. beta6, each
// given as one value, a comma list or a range, and their Cartesian product
// in a fixed order (beta2 slowest, beta6 fastest, each axis in the order its
// values were given).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "point.hpp"

// Parses one axis: "0.3", "0.1,0.2,0.5" or "START:STOP:STEP".  A range's
// values are START + k STEP for k = 0, 1, ... up to STOP, STOP included when
// a whole number of steps away; each is computed from k (not accumulated),
// exactly in decimal as the numbers are written, and rounded once to the
// nearest double: -0.3:1.0:0.05 holds 0, 0.3 and 1 exactly as the numbers
// typed would be read.  (Numbers of more than 17 digits fall back to binary
// arithmetic, STOP then included within 1e-9 of a step.)  Numbers are
// finite decimals; -0 is taken as 0.  Fails (false, `why` set) on anything
// else, an empty list or range, a zero step, a step that leads away from
// STOP, a value given twice (also a range whose step is so fine that two of
// its values round to one double), and more than `max_values` values.
bool parse_axis(std::string_view spec, std::vector<double>& values, std::string& why,
                size_t max_values = 10000000);

struct Grid {
  std::array<std::vector<double>, 5> axis;  // beta2 .. beta6

  // The number of points: the product of the axes' sizes, which the caller
  // has checked with size_or_max().
  size_t size() const;
  // The same, or SIZE_MAX when the product does not fit a size_t.
  size_t size_or_max() const;
  // The deformation of point i (0 <= i < size()).
  Deformation point(size_t i) const;
  // The position of point i on each axis.
  std::array<size_t, 5> index(size_t i) const;
};

// A grid's points with every axis in ascending order of its values (whatever
// the order they were given in): ascending index s = ((r2 n3 + r3) n4 + r4)
// ... with r_k the rank of the point's value on axis k, so that two points are
// neighbours when their ascending indices differ by the stride of one axis
// and their positions on it by one.
struct AscendingGrid {
  explicit AscendingGrid(const Grid& grid);
  std::array<size_t, 5> n{};       // values an axis
  std::array<size_t, 5> stride{};  // of each axis in the ascending index
  std::vector<size_t> original;    // original[s]: the grid index of ascending index s
  std::vector<size_t> ascending;   // its inverse
  size_t position(size_t s, size_t k) const { return (s / stride[k]) % n[k]; }
  // Calls f(t) for each neighbour t of s, the axes in order, lower side first.
  template <class F>
  void neighbours(size_t s, F&& f) const {
    for (size_t k = 0; k < 5; ++k) {
      const size_t pos = position(s, k);
      if (pos > 0) f(s - stride[k]);
      if (pos + 1 < n[k]) f(s + stride[k]);
    }
  }
};

// The names of the axes: "beta2" .. "beta6".
extern const std::array<const char*, 5> BETA_NAMES;

// The shortest decimal form that reads back to the same double (std::to_chars).
std::string shortest(double v);

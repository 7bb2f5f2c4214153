/*
 * Parses axis specifications and maps grid indices to deformations. parse_axis accepts a comma
 * list or a START:STOP:STEP range. Ranges are computed exactly in decimal where 17 digits allow,
 * and otherwise in binary. Both forms reject repeated values. Grid numbers its points with the
 * last axis varying fastest, and AscendingGrid renumbers them by the sorted rank of each axis
 * value.
 */
#include "grid.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <set>

const std::array<const char*, 5> BETA_NAMES = {"beta2", "beta3", "beta4", "beta5", "beta6"};

namespace {

// A finite number that is the whole of `s`.
bool number(std::string_view s, double& v) {
  if (s.empty()) return false;
  const char* first = s.data();
  if (*first == '+') ++first;  // from_chars takes no plus sign
  const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
  // Trailing text, out-of-range values, infinities and NaN are all rejected, so "1.5x", "1e999"
  // and "inf" fail.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
  v += 0.0;  // -0 -> +0
  return true;
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// A number as written, m 10^e exactly, with at most 17 significant digits.
struct Decimal {
  __int128 m;
  int e;
};

bool decimal(std::string_view s, Decimal& d) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  __int128 m = 0;
  int digits = 0, scale = 0;
  bool any = false, point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      any = true;
      // Leading zeros do not count as significant digits, so "0.000123" has 3. More than 17 digits
      // makes the caller fall back to binary.
      if (m != 0 || c != '0') ++digits;
      if (digits > 17) return false;
      m = 10 * m + (c - '0');
      if (point) --scale;
    } else {
      break;
    }
  }
  if (!any) return false;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return false;
    int x = 0;
    const char* first = s.data() + i + 1;
    if (first < s.data() + s.size() && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), x);
    // The exponent must fill the rest of the string and lie within ±400, which keeps the common
    // scale bounded.
    if (ec != std::errc() || end != s.data() + s.size() || x < -400 || x > 400) return false;
    scale += x;
  }
  d = Decimal{negative ? -m : m, scale};
  return true;
}

// m 10^e as the nearest double.
double nearest(__int128 m, int e) {
  // Writes m in decimal with an e suffix and lets from_chars round it once: 25 and -2 become
  // "25e-2", which parses to the double nearest 0.25.
  char buf[64];
  char* p = buf + sizeof buf;
  const bool negative = m < 0;
  unsigned __int128 u = negative ? static_cast<unsigned __int128>(-m) : static_cast<unsigned __int128>(m);
  const std::string x = "e" + std::to_string(e);
  do {
    *--p = static_cast<char>('0' + static_cast<int>(u % 10));
    u /= 10;
  } while (u != 0);
  if (negative) *--p = '-';
  std::string text(p, buf + sizeof buf);
  text += x;
  double v = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v + 0.0;
}

// The values START + k STEP, k = 0 .. up to STOP, computed exactly in
// decimal and each rounded once to the nearest double; false when the three
// numbers do not fit 17 digits on a common scale.
bool decimal_range(std::string_view start, std::string_view stop, std::string_view step, size_t max_values,
                   std::vector<double>& values, bool& too_many) {
  Decimal a, b, c;
  if (!decimal(start, a) || !decimal(stop, b) || !decimal(step, c)) return false;
  // All three numbers are brought to the smallest exponent. For "0:1:0.25", 0 and 1 have exponent
  // 0 and 0.25 is 25 with exponent -2. The scaled values are then 0, 100 and 25, n is 4, and five
  // values from 0 to 1 follow.
  const int e = std::min({a.e, b.e, c.e});
  __int128 scaled[3];
  const Decimal* in[3] = {&a, &b, &c};
  for (int k = 0; k < 3; ++k) {
    __int128 v = in[k]->m;
    for (int j = in[k]->e; j > e; --j) {
      // The bound before each multiplication by 10 keeps the scaled values well inside the range
      // of __int128.
      if (v > static_cast<__int128>(1e30) || v < -static_cast<__int128>(1e30)) return false;
      v *= 10;
    }
    scaled[k] = v;
  }
  if (scaled[2] == 0) return false;
  const __int128 n = (scaled[1] - scaled[0]) / scaled[2];
  if (n < 0) return false;
  // When too_many is set, true is returned without values and the caller reports the limit.
  too_many = n + 1 > static_cast<__int128>(max_values);
  if (too_many) return true;
  for (__int128 k = 0; k <= n; ++k) values.push_back(nearest(scaled[0] + k * scaled[2], e));
  return true;
}

}  // namespace

bool parse_axis(std::string_view spec, std::vector<double>& values, std::string& why,
                size_t max_values) {
  values.clear();
  if (spec.find(':') != std::string_view::npos) {
    const size_t c1 = spec.find(':'), c2 = spec.find(':', c1 + 1);
    if (c2 == std::string_view::npos || spec.find(':', c2 + 1) != std::string_view::npos) {
      why = "a range is START:STOP:STEP, found " + quoted(spec);
      return false;
    }
    double start, stop, step;
    if (!number(spec.substr(0, c1), start) || !number(spec.substr(c1 + 1, c2 - c1 - 1), stop) ||
        !number(spec.substr(c2 + 1), step)) {
      why = "a range is START:STOP:STEP of three numbers, found " + quoted(spec);
      return false;
    }
    if (step == 0.0) {
      why = "the step of " + quoted(spec) + " is zero";
      return false;
    }
    // q screens the range in binary first, so infinite or negative step counts are reported before
    // any values are made.
    const double q = (stop - start) / step;
    if (!std::isfinite(q) || q < -1e-9) {
      why = "the step of " + quoted(spec) + " leads away from STOP: the range is empty";
      return false;
    }
    // Exactly in decimal where the numbers allow (they nearly always do);
    // else in binary, STOP included when within 1e-9 (relative) of a step.
    bool too_many = false;
    if (!decimal_range(spec.substr(0, c1), spec.substr(c1 + 1, c2 - c1 - 1), spec.substr(c2 + 1), max_values,
                       values, too_many)) {
      values.clear();
      // The slack accepts a STOP that lies one rounding error short of a whole step count. For
      // 0:0.3:0.1, q is just under 3, the slack lifts it past 3, and four values are made.
      const double k = std::floor(q + 1e-9 * std::max(1.0, q));
      too_many = k + 1.0 > static_cast<double>(max_values);
      if (!too_many)
        for (size_t i = 0; i <= static_cast<size_t>(k); ++i) values.push_back(start + static_cast<double>(i) * step + 0.0);
    }
    if (too_many) {
      values.clear();
      why = quoted(spec) + " has more than " + std::to_string(max_values) + " values";
      return false;
    }
    // Values closer than the doubles resolve round to the same double: a
    // range may not hold a value twice any more than a list may.
    for (size_t i = 1; i < values.size(); ++i)
      if (values[i] == values[i - 1]) {
        why = "the range " + quoted(spec) + " gives the value " + shortest(values[i]) +
              " twice: its step is finer than doubles resolve there";
        values.clear();
        return false;
      }
    return true;
  }
  size_t pos = 0;
  std::set<double> seen;
  while (true) {
    const size_t comma = spec.find(',', pos);
    const std::string_view item = spec.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    double v;
    if (!number(item, v)) {
      why = "expected a number, a comma list or START:STOP:STEP, found " + quoted(item.empty() ? spec : item) +
            (item.empty() ? " (an empty value)" : "");
      return false;
    }
    // number turns -0 into +0, so "0,-0" is rejected as a repeated value.
    if (!seen.insert(v).second) {
      why = "the value " + shortest(v) + " is given twice in " + quoted(spec);
      return false;
    }
    values.push_back(v);
    if (values.size() > max_values) {
      why = quoted(spec) + " has more than " + std::to_string(max_values) + " values";
      return false;
    }
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return true;
}

size_t Grid::size() const {
  size_t n = 1;
  for (const auto& a : axis) n *= a.size();
  return n;
}

// Gives SIZE_MAX when the product of the axis sizes overflows size_t.
size_t Grid::size_or_max() const {
  size_t n = 1;
  for (const auto& a : axis)
    if (__builtin_mul_overflow(n, a.size(), &n)) return SIZE_MAX;
  return n;
}

std::array<size_t, 5> Grid::index(size_t i) const {
  std::array<size_t, 5> idx{};
  // The last axis varies fastest: with axis sizes 3, 2, 1, 1, 1, index 5 gives positions 2, 1, 0,
  // 0, 0.
  for (int k = 4; k >= 0; --k) {
    const size_t n = axis[static_cast<size_t>(k)].size();
    idx[static_cast<size_t>(k)] = i % n;
    i /= n;
  }
  return idx;
}

Deformation Grid::point(size_t i) const {
  const std::array<size_t, 5> idx = index(i);
  Deformation d;
  for (size_t k = 0; k < 5; ++k) d.beta[k] = axis[k][idx[k]];
  return d;
}

AscendingGrid::AscendingGrid(const Grid& grid) {
  std::array<std::vector<size_t>, 5> rank;
  for (size_t k = 0; k < 5; ++k) {
    n[k] = grid.axis[k].size();
    std::vector<size_t> sorted(n[k]);
    std::iota(sorted.begin(), sorted.end(), size_t{0});
    // Stable sorting keeps equal values in their original order. rank[k][j] is the sorted position
    // of value j of axis k.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](size_t a, size_t b) { return grid.axis[k][a] < grid.axis[k][b]; });
    rank[k].resize(n[k]);
    for (size_t r = 0; r < n[k]; ++r) rank[k][sorted[r]] = r;
  }
  stride[4] = 1;
  // stride[k] is the product of the sizes of the axes after k, as in row-major order.
  for (size_t k = 4; k-- > 0;) stride[k] = stride[k + 1] * n[k + 1];
  const size_t total = grid.size();
  original.resize(total);
  ascending.resize(total);
  for (size_t i = 0; i < total; ++i) {
    const std::array<size_t, 5> idx = grid.index(i);
    size_t s = 0;
    // The ascending index combines the ranks in the same row-major way, so original and ascending
    // are inverse permutations.
    for (size_t k = 0; k < 5; ++k) s = s * n[k] + rank[k][idx[k]];
    original[s] = i;
    ascending[i] = s;
  }
}

std::string shortest(double v) {
  char buf[32];
  // to_chars without a format gives the shortest text that reads back to the same double. On
  // failure the result is empty.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, ec == std::errc() ? end : buf);
}

// The table of shifted tridiagonal pivots.
#include <algorithm>
#include <bit>
#include <cstring>

#include "crint.hpp"

namespace {

// Keys are the bit patterns of the shifts, so find matches only bit for bit; -0.0 and 0.0 are
// different shifts.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A count of zero or less compares as equal without calling memcmp.
bool same(const double* x, const double* y, int n) {
  return n <= 0 || std::memcmp(x, y, sizeof(double) * static_cast<std::size_t>(n)) == 0;
}

}  // namespace

ShiftedPivots::ShiftedPivots(int M, const double* TA, const double* TB, const double* TC,
                             std::vector<double> shifts)
    : m_(M), ta_(TA, TA + M), tb_(TB, TB + M), tc_(TC, TC + M) {
  for (double x : shifts) keys_.push_back(bits(x));
  // Sorted and deduplicated keys are what lower_bound in find needs; shifts {2, 1, 2} give two
  // keys.
  std::sort(keys_.begin(), keys_.end());
  keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  table_.resize(keys_.size() * static_cast<std::size_t>(M));
  std::vector<double> x(keys_.size());
  for (std::size_t k = 0; k < keys_.size(); ++k) x[k] = std::bit_cast<double>(keys_[k]);
  // Pivots are formed in the sorted key order, so block k of table_ belongs to keys_[k].
  shifted_pivots(M, TA, TB, TC, static_cast<int>(x.size()), x.data(), table_.data());
}

bool ShiftedPivots::is_for(int M, const double* TA, const double* TB, const double* TC) const {
  // M >= 2 also rejects a default-built table, whose m_ is 0.
  return M == m_ && M >= 2 && same(TA + 1, ta_.data() + 1, M - 1) && same(TB, tb_.data(), M) &&
         same(TC, tc_.data(), M - 1);
}

const double* ShiftedPivots::find(double x) const {
  const std::uint64_t key = bits(x);
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (it == keys_.end() || *it != key) return nullptr;
  // Block start is the key's index times M; with M = 400 the third key starts at 800.
  return table_.data() + static_cast<std::size_t>(it - keys_.begin()) * static_cast<std::size_t>(m_);
}

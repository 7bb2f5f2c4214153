// libFuzzer target of what nucdef-surface parses from its command line: a
// nucleus (A:Z, 238U, U238), an axis (a value, a comma list, START:STOP:STEP),
// a list file of nuclei (@FILE) and a shard (K/N).  Every input goes through
// all four.  A refusal is an answer; a crash, a sanitizer report, a hang
// (-timeout) or memory beyond -rss_limit_mb is a finding.  Invariants checked
// on what is accepted: a nuclide has 1 <= Z < A <= 9999 and reads back from
// its name; an axis holds finite values, none twice, no more than asked for;
// a list's nuclei each pass the same checks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "grid.hpp"
#include "nuclide.hpp"
#include "shard.hpp"

namespace {

void check_nuclide(const Nuclide& n) {
  if (!(n.Z >= 1 && n.Z < n.A && n.A <= 9999)) std::abort();
  Nuclide back;
  std::string why;
  const std::string name = nuclide_name(n);
  if (!parse_nuclide(name, back, why) || back.A != n.A || back.Z != n.Z) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;

  Nuclide n;
  if (parse_nuclide(text, n, why)) check_nuclide(n);

  std::vector<double> values;
  constexpr size_t kMaxValues = 1000;  // the command's limit is a million; a thousand keeps runs fast
  if (parse_axis(text, values, why, kMaxValues)) {
    if (values.empty() || values.size() > kMaxValues) std::abort();
    std::set<double> seen;
    for (double v : values)
      if (!std::isfinite(v) || !seen.insert(v).second) std::abort();
  }

  std::vector<Nuclide> list;
  if (parse_nuclide_list(text, list, why))
    for (const Nuclide& each : list) check_nuclide(each);

  ShardId shard;
  if (parse_shard(text, shard, why) && !(shard.index >= 1 && shard.index <= shard.count && shard.count <= kMaxShards))
    std::abort();
  return 0;
}

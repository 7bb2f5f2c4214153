/*
 * Splits a run's work units into shards of about equal modelled cost, writes each shard's
 * manifest, and reads a complete set of shard tables back to merge them into the whole run's rows.
 * ShardSplit is a pure function of the nuclei's sources, the grid size and N, so the writer,
 * read_shards and merge_shard_rows each rebuild the same split independently. read_shards parses
 * and cross-checks the manifests, rebuilds the run, compares every manifest with regenerated text,
 * scans each table, and keeps the tables open with their digests and sizes. merge_shard_rows must
 * be given that ShardSet: it rereads the same descriptors and refuses any table whose bytes
 * changed.
 */
#include "shard.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <tuple>
#include <utility>

#include "input.hpp"
#include "table.hpp"

namespace {

// Set-up costs of a nucleus, in units of a point (see the header).
constexpr std::uint64_t kPrepareCost = 1;
constexpr std::uint64_t kFitCost = 40;
// The version of the split, in every shard's manifest: a merge refuses
// shards split another way.
constexpr const char* kSplitVersion = "1";

// A nucleus whose parameters are fitted costs 41 point units to set up, one from the parameter
// file costs 1.
std::uint64_t setup_cost(const NucleusEntry& n) { return kPrepareCost + (n.source == "fit" ? kFitCost : 0); }

std::uint64_t multiply_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  // The 128-bit product keeps a * b exact before the reduction, so operands up to 2^64 - 1 never
  // overflow.
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % m);
}

// The inverse of g modulo m (g prime to m), by the extended Euclidean algorithm.
std::uint64_t inverse_mod(std::uint64_t g, std::uint64_t m) {
  // Invariant: t_i * g is congruent to r_i modulo m. When r1 reaches 0, r0 is the gcd (1 here) and
  // t0 the inverse, possibly negative. Example g = 3, m = 7: (r, t) go (7,0),(3,1) -> (3,1),(1,-2)
  // -> (1,-2),(0,7), so t0 = -2, lifted to 5, and 3 * 5 = 15 = 1 mod 7.
  __int128 r0 = m, r1 = g, t0 = 0, t1 = 1;
  while (r1 != 0) {
    const __int128 q = r0 / r1;
    std::tie(r0, r1) = std::make_pair(r1, r0 - q * r1);
    std::tie(t0, t1) = std::make_pair(t1, t0 - q * t1);
  }
  if (t0 < 0) t0 += m;
  return static_cast<std::uint64_t>(t0);
}

bool whole_number(std::string_view s, size_t& out) {
  // At most nine digits keeps the value below 10^9; from_chars takes no sign or space, and the end
  // check rejects trailing text such as the "/1" of "8/1".
  if (s.empty() || s.size() > 9) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each line feed; a final line without one is still kept, and a text ending in a
  // line feed yields no empty last line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A shard's manifest, parsed.
struct ShardManifest {
  // path is the shard table's path; text holds the bytes of its ".manifest" beside it.
  std::string path, text;
  ShardId shard;
  std::vector<std::string> lines;
};

// "shard K/N split V" as the last line, or nothing.
std::optional<ShardId> shard_line(const std::vector<std::string>& lines) {
  if (lines.empty()) return std::nullopt;
  const std::string& last = lines.back();
  const std::string tail = std::string(" split ") + kSplitVersion;
  if (!last.starts_with("shard ") || !last.ends_with(tail)) return std::nullopt;
  ShardId s;
  std::string why;
  // Position 6 skips "shard " and the length drops the tail, leaving only "K/N" for parse_shard.
  if (!parse_shard(std::string_view(last).substr(6, last.size() - 6 - tail.size()), s, why)) return std::nullopt;
  return s;
}

// The line number (from 1) of the first line where a and b differ.
size_t first_difference(const std::string& a, const std::string& b) {
  size_t line = 1;
  // Counts line feeds within the common prefix: for "x\ny" against "x\nz" the result is 2.
  for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) line += a[i] == '\n';
  return line;
}

// The run that the shards' manifests describe: the first one's, with the
// parameters of fitted nuclei taken from whichever manifest holds them.
SurfaceRun rebuild_run(const std::vector<ShardManifest>& parts, size_t max_axis_values) {
  ManifestRun first = run_from_manifest(parts.front().text, parts.front().path + ".manifest", max_axis_values);
  SurfaceRun& run = first.run;
  // Each fitted nucleus whose parameters the first manifest leaves out takes them from the first
  // other manifest that has them; every other manifest is parsed again for each such nucleus.
  for (size_t k : first.fitted_without_parameters) {
    for (const ShardManifest& part : parts) {
      if (&part == &parts.front()) continue;
      const ManifestRun other = run_from_manifest(part.text, part.path + ".manifest", max_axis_values);
      // Requiring the same A, Z and source at index k keeps parameters from being taken from a
      // nucleus that does not match; the byte comparison in read_shards then checks the copied
      // values against the manifest that held them.
      if (k < other.run.nuclei.size() && other.run.nuclei[k].nuclide.A == run.nuclei[k].nuclide.A &&
          other.run.nuclei[k].nuclide.Z == run.nuclei[k].nuclide.Z && other.run.nuclei[k].source == "fit" &&
          std::find(other.fitted_without_parameters.begin(), other.fitted_without_parameters.end(), k) ==
              other.fitted_without_parameters.end()) {
        run.nuclei[k].params = other.run.nuclei[k].params;
        break;
      }
    }
  }
  return run;
}

}  // namespace

// "2/8" gives {2, 8}; "0/3", "3/2" and "2/8/1" are refused with a reason in why.
bool parse_shard(std::string_view text, ShardId& out, std::string& why) {
  const size_t slash = text.find('/');
  size_t k = 0, n = 0;
  if (slash == std::string_view::npos || !whole_number(text.substr(0, slash), k) ||
      !whole_number(text.substr(slash + 1), n)) {
    why = "expected K/N, shard K of N, as 2/8, found '" + std::string(text) + "'";
    return false;
  }
  if (n < 1 || n > kMaxShards) {
    why = "N of '" + std::string(text) + "' is not from 1 to " + std::to_string(kMaxShards);
    return false;
  }
  if (k < 1 || k > n) {
    why = "K of '" + std::string(text) + "' is not from 1 to N";
    return false;
  }
  out = ShardId{k, n};
  return true;
}

ShardSplit::ShardSplit(const SurfaceRun& run, size_t shards)
    : shards_(shards), points_(run.grid.size()), pieces_(run.nuclei.size()), load_(shards, 0) {
  const std::uint64_t p = points_;
  // The stride: the whole number nearest P / phi that is prime to P.
  if (p > 2) {
    // near = floor(P * 0.6180339887498949), P / phi. Example P = 10: near = 6 shares 2 with 10, so
    // d = 1 gives stride 7, places 0..9 hold points 0,7,4,1,8,5,2,9,6,3, and the inverse is 3.
    const auto near = static_cast<std::uint64_t>(static_cast<unsigned __int128>(p) * 6180339887498949u / 10000000000000000u);
    for (std::uint64_t d = 0;; ++d) {
      // near + d is tried before near - d; both stay in [1, P), and the loop ends at the latest at
      // 1, which is prime to every P. With P <= 2 the stride stays 1, the identity.
      if (near + d < p && std::gcd(near + d, p) == 1) {
        stride_ = near + d;
        break;
      }
      if (d <= near && near - d >= 1 && std::gcd(near - d, p) == 1) {
        stride_ = near - d;
        break;
      }
    }
    inverse_ = inverse_mod(stride_, p);
  }
  std::vector<size_t> order(run.nuclei.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Sorting by (k mod N, k div N) with N = 3 and seven nuclei gives the order 0,3,6,1,4,2,5.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return std::make_pair(a % shards, a / shards) < std::make_pair(b % shards, b / shards); });

  // Fills the shards one after the other up to cost t; false when they do
  // not hold everything.
  auto fill = [&](std::uint64_t t, bool record) {
    // Greedy fill: each piece pays the nucleus's set-up s again plus one unit per point. Example:
    // one file nucleus, P = 10, N = 2: t = 6 gives pieces of 5 and 5 points; t = 5 gives 4 and 4
    // with two points left over, so it fails.
    size_t shard = 0;
    std::uint64_t load = 0;
    for (size_t k : order) {
      const std::uint64_t s = setup_cost(run.nuclei[k]);
      for (std::uint64_t done = 0; done < p;) {
        // Points remain but every shard is full.
        if (shard == shards) return false;
        if (load + s + 1 > t) {  // not even one point fits
          // An empty shard that cannot take set-up plus one point means t is too small for any
          // split.
          if (load == 0) return false;
          ++shard;
          load = 0;
          continue;
        }
        const std::uint64_t take = std::min(p - done, t - load - s);
        if (record) {
          pieces_[k].push_back(Piece{done, take, shard + 1});
          load_[shard] = load + s + take;
        }
        load += s + take;
        done += take;
      }
    }
    return true;
  };
  // hi is the cost of everything in one shard, so fill(hi) succeeds for N >= 1; an empty run gives
  // hi = 1.
  std::uint64_t lo = 1, hi = 0;
  for (const NucleusEntry& n : run.nuclei) hi += p + setup_cost(n);
  hi = std::max<std::uint64_t>(hi, 1);
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (fill(mid, false))
      hi = mid;
    else
      lo = mid + 1;
  }
  // The second pass with the smallest t records the pieces, 1-based shards and each shard's load.
  fill(lo, true);
}

std::uint64_t ShardSplit::point_at(std::uint64_t place) const { return points_ > 2 ? multiply_mod(place, stride_, points_) : place; }

std::uint64_t ShardSplit::place_of(std::uint64_t point) const {
  return points_ > 2 ? multiply_mod(point, inverse_, points_) : point;
}

size_t ShardSplit::owner(size_t unit) const {
  // Pieces are stored with ascending first places starting at 0, so the piece before the first one
  // starting past the place holds it. Example above: point 3 is at place 3 * 3 mod 10 = 9, in the
  // piece starting at 5, shard 2.
  const std::vector<Piece>& pieces = pieces_[unit / points_];
  const std::uint64_t place = place_of(unit % points_);
  auto it = std::upper_bound(pieces.begin(), pieces.end(), place,
                             [](std::uint64_t v, const Piece& piece) { return v < piece.first; });
  return std::prev(it)->shard;
}

UnitList ShardSplit::units(size_t k) const {
  std::vector<size_t> list;
  for (size_t n = 0; n < pieces_.size(); ++n)
    for (const Piece& piece : pieces_[n])
      if (piece.shard == k)
        for (std::uint64_t i = piece.first; i < piece.first + piece.count; ++i)
          list.push_back(static_cast<size_t>(n * points_ + point_at(i)));
  // The stride order scatters points, so sorting restores the ascending unit order a shard table
  // keeps.
  std::sort(list.begin(), list.end());
  return UnitList::of(std::move(list));
}

bool ShardSplit::holds_nucleus(size_t k, size_t n) const {
  for (const Piece& piece : pieces_[n])
    if (piece.shard == k) return true;
  return false;
}

std::string shard_manifest_text(const SurfaceRun& run, const ShardSplit& split, const ShardId& shard) {
  std::string out;
  size_t k = 0;
  // k counts the "nucleus " lines of the full manifest, one per nucleus in run order, to find the
  // entry each line describes.
  for (const std::string& line : lines_of(manifest_text(run))) {
    if (line.starts_with("nucleus ")) {
      const NucleusEntry& n = run.nuclei[k];
      // A fitted nucleus the shard holds none of loses its parameters: the line keeps only A, Z
      // and "fit".
      if (n.source == "fit" && !split.holds_nucleus(shard.index, k)) {
        out += "nucleus " + std::to_string(n.nuclide.A) + ' ' + std::to_string(n.nuclide.Z) + " fit\n";
        ++k;
        continue;
      }
      ++k;
    }
    out += line + '\n';
  }
  out += "shard " + std::to_string(shard.index) + '/' + std::to_string(shard.count) + " split " + kSplitVersion + '\n';
  return out;
}

ShardSet read_shards(const std::vector<std::string>& paths, const RunCheck& check, size_t max_axis_values) {
  if (paths.empty()) throw ShardError("no shard tables given");
  std::vector<ShardManifest> parts;
  for (const std::string& path : paths) {
    ShardManifest m;
    m.path = path;
    const std::string manifest = path + ".manifest";
    try {
      const UniqueFd fd = open_regular_input(manifest, manifest);
      m.text = read_whole(fd.get(), kMaxManifest, manifest);
    } catch (const InputError& e) {
      throw ShardError(path + " has no readable manifest (" + e.what() + "): not a table of nucdef-surface");
    }
    m.lines = lines_of(m.text);
    const std::optional<ShardId> s = shard_line(m.lines);
    if (!s) throw ShardError(path + " is not a shard: " + manifest + " ends without a line 'shard K/N split " + kSplitVersion + "'");
    m.shard = *s;
    parts.push_back(std::move(m));
  }
  const size_t n = parts.front().shard.count;
  for (const ShardManifest& m : parts)
    if (m.shard.count != n)
      throw ShardError(m.path + " is shard " + std::to_string(m.shard.index) + '/' + std::to_string(m.shard.count) + ", " +
                       parts.front().path + " shard " + std::to_string(parts.front().shard.index) + '/' +
                       std::to_string(n) + ": not shards of one split");
  // Indexed 1..N; slot 0 stays empty.
  std::vector<const ShardManifest*> by_index(n + 1, nullptr);
  for (const ShardManifest& m : parts) {
    const ShardManifest*& slot = by_index[m.shard.index];
    if (slot)
      throw ShardError("shard " + std::to_string(m.shard.index) + '/' + std::to_string(n) + " is given twice: " + slot->path +
                       " and " + m.path);
    slot = &m;
  }
  std::string missing;
  size_t count_missing = 0;
  for (size_t k = 1; k <= n; ++k)
    if (!by_index[k]) {
      // Only the first five missing shards are named; the count reports all.
      if (++count_missing <= 5) missing += std::string(missing.empty() ? "" : ", ") + std::to_string(k) + '/' + std::to_string(n);
    }
  if (count_missing)
    throw ShardError((count_missing == 1 ? "shard " : "shards ") + missing + (count_missing > 5 ? ", ..." : "") +
                     (count_missing == 1 ? " is" : " are") + " missing (" + std::to_string(count_missing) + " of " +
                     std::to_string(n) + ")");

  std::vector<ShardManifest> ordered;
  // Shards are put in index order, so shard 1's manifest is the base of the rebuilt run.
  for (size_t k = 1; k <= n; ++k) ordered.push_back(*by_index[k]);
  ShardSet set;
  try {
    set.run = rebuild_run(ordered, max_axis_values);
  } catch (const TableError& e) {
    throw ShardError(std::string(e.what()) + ": not a manifest that nucdef-surface writes");
  }
  // The run must be one the command would compute (sizes, parameters,
  // shapes), before anything is computed from it.
  if (check) check(set.run, ordered.front().path + ".manifest");
  // The split is recomputed from the rebuilt run, and every manifest must equal the text
  // regenerated from it byte for byte; a difference in shard 1 means another format, elsewhere
  // other arguments.
  const ShardSplit split(set.run, n);
  for (const ShardManifest& m : ordered) {
    const std::string expected = shard_manifest_text(set.run, split, m.shard);
    if (m.text == expected) continue;
    const std::string line = std::to_string(first_difference(m.text, expected));
    if (&m == &ordered.front())
      throw ShardError(m.path + ".manifest line " + line + " is not what this nucdef-surface writes for the run it "
                       "describes: a shard of another version, or not a shard's manifest");
    throw ShardError(m.path + " was made with other arguments or parameters than " + ordered.front().path +
                     " (manifest line " + line + " differs)");
  }
  set.energy.assign(set.run.units(), 0.0);
  if (set.run.shell) set.beta2_q.assign(set.run.units(), 0.0);
  // Every shard's table stays open until the merge: raise the limit of open
  // files towards what that needs.
  rlimit files;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY && files.rlim_cur < n + 64) {
    // The soft limit rises to N + 64 but not above the hard limit; a failing setrlimit is ignored
    // and a later open reports it.
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, n + 64);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  for (const ShardManifest& m : ordered) {
    const UnitList units = split.units(m.shard.index);
    TableState st;
    // Shared with set.tables so the descriptor stays open after this loop, for merge_shard_rows to
    // reread the checked file.
    auto fd = std::make_shared<UniqueFd>();
    try {
      *fd = open_regular_input(m.path, m.path);
      st = scan_table(fd->get(), m.path, set.run, units);
    } catch (const InputError& e) {
      throw ShardError(e.what());
    } catch (const TableError& e) {
      throw ShardError(e.what());
    }
    // A torn last row or fewer rows than the shard's units means the shard run has not finished.
    if (st.torn || st.rows != units.size())
      throw ShardError(m.path + " (shard " + std::to_string(m.shard.index) + '/' + std::to_string(n) + ") is incomplete: " +
                       std::to_string(st.rows) + " of its " + std::to_string(units.size()) +
                       " rows; complete it with its command and --resume");
    // Row i of a shard is unit units[i], so each value lands at its place in the whole run's
    // arrays.
    for (size_t i = 0; i < st.rows; ++i) set.energy[units[i]] = st.energy[i];
    if (set.run.shell)
      for (size_t i = 0; i < st.rows; ++i) set.beta2_q[units[i]] = st.beta2_q[i];
    set.paths.push_back(m.path);
    set.tables.push_back(fd);
    set.digests.push_back(st.digest);
    set.sizes.push_back(st.keep);
  }
  return set;
}

void merge_shard_rows(const ShardSet& set, const std::function<void(std::string_view)>& out) {
  const size_t n = set.paths.size();
  const ShardSplit split(set.run, n);
  // The shards are read again from the descriptors they were checked on (a
  // shard replaced meanwhile is not read); one changed in place meanwhile
  // (a run resuming it) shows in its bytes.
  auto changed = [&](size_t k) {
    return ShardError(set.paths[k] + " changed while it was merged (is a run writing it?); nothing merged");
  };
  std::vector<LineReader> in;
  std::vector<std::uint64_t> digest(n, kTableDigestStart);
  std::string line;
  bool terminated = false;
  try {
    for (size_t k = 0; k < n; ++k) {
      // scan_table left the offset past the table, so each is rewound before rereading.
      if (::lseek(set.tables[k]->get(), 0, SEEK_SET) != 0) throw ShardError("cannot read " + set.paths[k] + ": " + std::strerror(errno));
      in.emplace_back(set.tables[k]->get(), set.paths[k], kTableMaxLine);
      // Each table's first line enters its digest but is not handed to out.
      if (!in[k].next(line, terminated) || !terminated) throw changed(k);
      digest[k] = table_digest(table_digest(digest[k], line), "\n");
    }
    // Each shard's rows are in ascending unit order, so taking the next row from the owner of each
    // unit in turn yields the whole run in unit order.
    for (size_t u = 0; u < set.run.units(); ++u) {
      const size_t k = split.owner(u) - 1;
      if (!in[k].next(line, terminated) || !terminated) throw changed(k);
      digest[k] = table_digest(table_digest(digest[k], line), "\n");
      line += '\n';
      out(line);
    }
    for (size_t k = 0; k < n; ++k)
      if (in[k].next(line, terminated) || digest[k] != set.digests[k] || in[k].offset() != set.sizes[k]) throw changed(k);
  } catch (const InputError& e) {
    throw ShardError(e.what());
  }
}

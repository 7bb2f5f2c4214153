// Shards of a run, for job arrays and for hosts that share nothing: a fixed
// split of the run's work units into N parts of about equal cost, each part
// computed into a table of its own (`--shard K/N`), and the merge of the N
// tables into the bytes of the whole run's table.
//
// Cost model, in the cost of one point: a point costs 1; setting a nucleus
// up in a process costs 1 (its spherical reference, one point) and 40 more
// when the parameter file lacks it (nucdef-fit's minimisation, measured at
// 30 to 40 points).  A shard that holds any point of a nucleus pays its
// set-up, so cutting a nucleus into more pieces repeats it.
//
// The split:
//  1. The nuclei are taken in an interleaved order (nucleus k at place
//     (k mod N, k div N)), so that the nuclei of a shard come from all over
//     the list: light and heavy, cheap and costly ones mix.
//  2. The points of a nucleus are taken in a golden-ratio stride order
//     (place i holds point i g mod P, g the whole number nearest P / phi
//     that is prime to P): any run of places samples the whole grid, whose
//     points cost more or less with the shape.
//  3. The shards are filled one after the other up to a cost T; a nucleus
//     that does not fit continues in the next shard, which pays its set-up
//     again.  T is the smallest cost for which N shards hold every point
//     (bisection), so that each cut repeats at most one set-up: at most
//     N - 1 fits in all are repeated.
// A shard's table is a table of the run holding its units in ascending
// order; its manifest is the run's manifest with the parameters of the
// fitted nuclei it does not hold left out (it never fits them), followed by
// the line "shard K/N split 1".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "output.hpp"
#include "run.hpp"

struct ShardId {
  size_t index = 1;  // K, 1 .. count
  size_t count = 1;  // N
};

// The largest N a split accepts.
inline constexpr size_t kMaxShards = 1000000;

// Parses "K/N" (whole numbers, 1 <= K <= N <= kMaxShards).  On failure
// returns false with `why` set.
bool parse_shard(std::string_view text, ShardId& out, std::string& why);

class ShardSplit {
 public:
  // The split of `run` into `shards` parts; a nucleus's set-up cost follows
  // its source ("fit" or "file").
  ShardSplit(const SurfaceRun& run, size_t shards);

  size_t shards() const { return shards_; }
  // The shard (1 .. shards()) that holds unit u.
  size_t owner(size_t unit) const;
  // The units of shard k, ascending.
  UnitList units(size_t k) const;
  // Whether shard k holds any unit of nucleus n.
  bool holds_nucleus(size_t k, size_t n) const;
  // The cost of shard k in the model above.
  std::uint64_t cost(size_t k) const { return load_[k - 1]; }

 private:
  // Places [first, first + count) of a nucleus's stride order, in shard
  // `shard`.
  struct Piece {
    std::uint64_t first, count;
    size_t shard;
  };
  std::uint64_t point_at(std::uint64_t place) const;  // the point at a place of the stride order
  std::uint64_t place_of(std::uint64_t point) const;  // its inverse

  size_t shards_;
  std::uint64_t points_, stride_ = 1, inverse_ = 1;
  std::vector<std::vector<Piece>> pieces_;  // of each nucleus, in order of place
  std::vector<std::uint64_t> load_;
};

// The manifest of shard `shard` of `run` (see the top).
std::string shard_manifest_text(const SurfaceRun& run, const ShardSplit& split, const ShardId& shard);

// Shards that cannot be merged: the message names the file and the problem.
struct ShardError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A complete set of shards, checked.
struct ShardSet {
  SurfaceRun run;                  // rebuilt from the manifests, every nucleus with its parameters
  std::vector<std::string> paths;  // the shard tables, shard 1 first
  std::vector<double> energy;      // E of every unit of the run (E_tot with the shell correction)
  std::vector<double> beta2_q;     // beta2_Q of every unit (with the shell correction)
  // The shard tables as they were checked: open, with their bytes' digest
  // and length, so that the merge reads what was checked.
  std::vector<std::shared_ptr<UniqueFd>> tables;
  std::vector<std::uint64_t> digests;
  std::vector<std::uintmax_t> sizes;
};

// Checks that a run rebuilt from a manifest (named `name`) can be computed
// as given; throws to refuse it.  (The command's checks of a command line:
// sizes, parameter ranges, shapes; driver/surface_setup.hpp.)
using RunCheck = std::function<void(const SurfaceRun& run, const std::string& name)>;

// Reads and checks the shard tables `paths` (in any order): each has its
// manifest beside it, they are shards 1/N .. N/N of one run, each exactly
// once, made with the same arguments and parameters by this program (the
// manifests read with run_from_manifest's rules, then `check`, then compared
// byte for byte with what this program writes for that run), and each table
// is complete, every row as scan_table checks it.  Files are opened as
// regular files only; a manifest beyond kMaxManifest bytes is refused.
// Throws ShardError (or what `check` throws).
ShardSet read_shards(const std::vector<std::string>& paths, const RunCheck& check = {},
                     size_t max_axis_values = 10000000);

// Hands the rows of the whole run's table to `out` in unit order (each with
// its line feed), read again from the shard tables.  Throws ShardError when a
// table cannot be read or is no longer what read_shards checked (a shard
// changed in place meanwhile), which may be after some rows were handed out.
void merge_shard_rows(const ShardSet& set, const std::function<void(std::string_view row)>& out);

// Shards: the split (every unit in one shard, its cost near the best one
// found by trying every assignment), and end to end: shards merged in any
// order give the bytes of a single run; missing, repeated, foreign or
// incomplete shards are refused with nothing written; a shard resumes on
// its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "command.hpp"
#include "shard.hpp"

namespace {

using command::lines;
using command::Result;
using command::with;
using command::Scratch;
using command::slurp;
using command::spit;
namespace fs = std::filesystem;

// A run of nuclei whose parameters come from the file (false) or a fit
// (true), on a line of `points` beta2 values.
SurfaceRun run_of(const std::vector<bool>& fitted, size_t points) {
  SurfaceRun run;
  for (size_t i = 0; i < points; ++i) run.grid.axis[0].push_back(0.01 * static_cast<double>(i));
  for (size_t k = 1; k < 5; ++k) run.grid.axis[k] = {0.0};
  for (size_t k = 0; k < fitted.size(); ++k)
    run.nuclei.push_back(NucleusEntry{Nuclide{100 + static_cast<int>(k), 40}, {}, fitted[k] ? "fit" : "file"});
  return run;
}

// The cost of the busiest shard when unit u goes to shard owner[u] (1..n):
// a point costs 1, a nucleus 1 in every shard that holds it, 40 more when
// it is fitted.
std::uint64_t busiest(const SurfaceRun& run, const std::vector<size_t>& owner, size_t n) {
  std::vector<std::uint64_t> cost(n, 0);
  std::vector<std::set<size_t>> held(n);
  for (size_t u = 0; u < owner.size(); ++u) {
    ++cost[owner[u] - 1];
    held[owner[u] - 1].insert(run.nucleus_of(u));
  }
  for (size_t k = 0; k < n; ++k)
    for (size_t nucleus : held[k]) cost[k] += run.nuclei[nucleus].source == "fit" ? 41 : 1;
  return *std::max_element(cost.begin(), cost.end());
}

std::vector<size_t> owners(const SurfaceRun& run, const ShardSplit& split) {
  std::vector<size_t> owner(run.units());
  for (size_t u = 0; u < owner.size(); ++u) owner[u] = split.owner(u);
  return owner;
}

struct SplitCase {
  std::vector<bool> fitted;
  size_t points, shards;
};

}  // namespace

TEST(ShardSplit, EveryUnitInExactlyOneShardTheSameEachTime) {
  const std::vector<SplitCase> cases = {
      {{false}, 297, 3}, {{false}, 297, 100}, {{true}, 2, 5}, {{false, true, false, true, true}, 31, 7},
      {std::vector<bool>(56, false), 11, 3}, {std::vector<bool>(40, true), 1, 64},
  };
  for (const SplitCase& c : cases) {
    const SurfaceRun run = run_of(c.fitted, c.points);
    const ShardSplit split(run, c.shards);
    std::vector<size_t> seen(run.units(), 0);
    for (size_t k = 1; k <= c.shards; ++k) {
      const UnitList units = split.units(k);
      for (size_t i = 0; i < units.size(); ++i) {
        ASSERT_LT(units[i], run.units());
        EXPECT_EQ(split.owner(units[i]), k);
        if (i) {
          EXPECT_LT(units[i - 1], units[i]);
        }
        ++seen[units[i]];
      }
      for (size_t n = 0; n < run.nuclei.size(); ++n) {
        bool holds = false;
        for (size_t i = 0; i < units.size(); ++i) holds = holds || run.nucleus_of(units[i]) == n;
        EXPECT_EQ(split.holds_nucleus(k, n), holds);
      }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(run.units()))
        << c.fitted.size() << " nuclei x " << c.points << " over " << c.shards;
    EXPECT_EQ(owners(run, ShardSplit(run, c.shards)), owners(run, split));
  }
}

// Against the best of all N^units assignments: within the set-up cost of
// one nucleus (1 point, or 41 with a fit), which the split pays again where
// it cuts a nucleus.
TEST(ShardSplit, CostNearTheBestAssignment) {
  const std::vector<SplitCase> cases = {
      {{false, false}, 4, 3},       {{false, true, false, false}, 4, 2}, {{false, true, false, true}, 3, 2},
      {{false, true, false}, 3, 3}, {{true, true}, 5, 2},                {{false}, 9, 3},
      {{true, false, false, false, false}, 2, 3},
  };
  for (const SplitCase& c : cases) {
    const SurfaceRun run = run_of(c.fitted, c.points);
    std::vector<size_t> owner(run.units(), 1);
    std::uint64_t best = ~std::uint64_t{0};
    while (true) {
      best = std::min(best, busiest(run, owner, c.shards));
      size_t i = 0;
      while (i < owner.size() && owner[i] == c.shards) owner[i++] = 1;
      if (i == owner.size()) break;
      ++owner[i];
    }
    const bool any_fit = std::find(c.fitted.begin(), c.fitted.end(), true) != c.fitted.end();
    EXPECT_LE(busiest(run, owners(run, ShardSplit(run, c.shards)), c.shards), best + (any_fit ? 41 : 1))
        << c.fitted.size() << " nuclei x " << c.points << " over " << c.shards << " (best " << best << ")";
  }
}

// The balance of the cost, not of the number of points: a fitted nucleus
// is not cut where whole ones balance, and a lone one is cut as far as the
// balance needs; a nucleus cut into shards spreads over its whole grid.
TEST(ShardSplit, BalancesTheCostOfFits) {
  {
    // Six fitted nuclei of 11 points and six from the file, over 3 shards:
    // two of each kind a shard, 2 (11 + 41) + 2 (11 + 1) = 128 each.
    std::vector<bool> fitted(12, false);
    for (size_t k = 0; k < 12; k += 2) fitted[k] = true;
    const SurfaceRun run = run_of(fitted, 11);
    const ShardSplit split(run, 3);
    for (size_t n = 0; n < 12; ++n) {
      int holders = 0;
      for (size_t k = 1; k <= 3; ++k) holders += split.holds_nucleus(k, n);
      EXPECT_EQ(holders, 1) << "nucleus " << n;
    }
    EXPECT_EQ(busiest(run, owners(run, split), 3), 128u);
  }
  {
    // Ten fitted nuclei of 297 points over 100 shards: cut into about ten
    // pieces each (71 a shard), not a hundred (43 a point-shard, every fit
    // repeated a hundred times) nor one (338).
    const SurfaceRun run = run_of(std::vector<bool>(10, true), 297);
    const std::uint64_t cost = busiest(run, owners(run, ShardSplit(run, 100)), 100);
    EXPECT_GE(cost, 70u);
    EXPECT_LE(cost, 75u);
  }
  {
    // One nucleus of 297 points over 3 shards: 99 points each, from every
    // part of the grid.
    const SurfaceRun run = run_of({false}, 297);
    const ShardSplit split(run, 3);
    for (size_t k = 1; k <= 3; ++k) {
      const UnitList units = split.units(k);
      EXPECT_EQ(units.size(), 99u);
      for (size_t third = 0; third < 3; ++third) {
        size_t in = 0;
        for (size_t i = 0; i < units.size(); ++i) in += units[i] / 99 == third;
        EXPECT_GE(in, 30u) << "shard " << k << ", third " << third;
      }
    }
  }
}

TEST(ShardSplit, ParsesKOfN) {
  ShardId s;
  std::string why;
  EXPECT_TRUE(parse_shard("2/8", s, why));
  EXPECT_EQ(s.index, 2u);
  EXPECT_EQ(s.count, 8u);
  for (const char* bad : {"0/3", "4/3", "1/0", "3", "a/b", "1/", "/2", "1/2/3", "-1/2", "1/2000000"})
    EXPECT_FALSE(parse_shard(bad, s, why)) << bad;
}

namespace {

// A fitted nucleus and one from the file, 55 points each: over three shards
// each nucleus is cut once, so two shards fit palladium-110.
const std::vector<std::string> kShardRun = {"110:46", "238U", "--beta2", "0:1:0.1", "--beta4=-0.1:0.1:0.05"};

// The single run's files, and the three shards made in one scratch directory.
struct Shards {
  Scratch dir;
  std::string table, summary, manifest;
};
const Shards& shards() {
  static const Shards s = [] {
    Shards s;
    Result r = command::run(with(kShardRun, {"-o", "whole.csv", "--summary", "whole-summary.csv"}), s.dir.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    s.table = slurp(s.dir / "whole.csv");
    s.summary = slurp(s.dir / "whole-summary.csv");
    s.manifest = slurp(s.dir / "whole.csv.manifest");
    for (const char* k : {"1", "2", "3"}) {
      r = command::run(with(kShardRun, {"--shard", std::string(k) + "/3", "-o", std::string("part") + k + ".csv", "-j", "1"}),
                       s.dir.dir);
      EXPECT_EQ(r.status, 0) << r.err;
    }
    return s;
  }();
  return s;
}

}  // namespace

TEST(Shards, MergedInAnyOrderGiveTheBytesOfOneRun) {
  NUCDEF_PLAIN_BUILD_ONLY();
  const Shards& s = shards();
  EXPECT_EQ(lines(s.table), 111u);
  size_t rows = 0;
  for (const char* part : {"part1.csv", "part2.csv", "part3.csv"}) {
    const std::string text = slurp(s.dir / part);
    EXPECT_TRUE(text.starts_with(s.table.substr(0, s.table.find('\n') + 1))) << part;
    rows += lines(text) - 1;
  }
  EXPECT_EQ(rows, 110u);
  // Palladium-110 is cut between two shards, each fitting it.
  int fitted = 0;
  for (const char* part : {"part1.csv", "part2.csv", "part3.csv"})
    fitted += slurp(s.dir / (std::string(part) + ".manifest")).find("nucleus 110 46 fit 0.") != std::string::npos;
  EXPECT_EQ(fitted, 2);

  for (const std::vector<std::string>& order : {std::vector<std::string>{"part1.csv", "part2.csv", "part3.csv"},
                                                std::vector<std::string>{"part3.csv", "part1.csv", "part2.csv"},
                                                std::vector<std::string>{"part2.csv", "part3.csv", "part1.csv"}}) {
    fs::remove(s.dir / "merged.csv");
    const Result r = command::run(with(with({"merge"}, {"-o", "merged.csv", "--summary", "merged-summary.csv"}),
                                       {order[0], order[1], order[2]}),
                                  s.dir.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(s.dir / "merged.csv"), s.table) << order[0] << " first";
    EXPECT_EQ(slurp(s.dir / "merged.csv.manifest"), s.manifest);
    EXPECT_EQ(slurp(s.dir / "merged-summary.csv"), s.summary);
  }
  const Result r = command::run({"merge", "part3.csv", "part2.csv", "part1.csv"}, s.dir.dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, s.table);
}

// Shards that are not the complete set of one run: one line that says
// which and why, exit status 2, and no output created or changed.
TEST(Shards, IncompleteOrForeignSetsAreRefusedWithNothingWritten) {
  const Shards& s = shards();
  Scratch d;
  for (const char* part : {"part1.csv", "part2.csv", "part3.csv"}) {
    fs::copy_file(s.dir / part, d / part);
    fs::copy_file(s.dir / (std::string(part) + ".manifest"), d / (std::string(part) + ".manifest"));
  }
  // Shards of other runs: another grid, another parameter file, another
  // number of shards; the whole table; a shard cut short; one without its
  // manifest.
  std::string params = slurp(fs::path(NUCDEF_SOURCE_DIR) / "data/DENSPARA.SKM");
  params.replace(params.find("0.3660"), 6, "0.3670");
  spit(d / "other.SKM", params);
  const std::vector<std::vector<std::string>> others = {
      with({"110:46", "238U", "--beta2", "0:1:0.1", "--beta4=-0.1:0.1:0.1"}, {"--shard", "2/3", "-o", "grid2.csv"}),
      with(kShardRun, {"--params", "other.SKM", "--shard", "2/3", "-o", "params2.csv"}),
      with(kShardRun, {"--shard", "1/2", "-o", "half1.csv"}),
  };
  for (const std::vector<std::string>& args : others) ASSERT_EQ(command::run(args, d.dir).status, 0);
  fs::copy_file(s.dir / "whole.csv", d / "whole.csv");
  fs::copy_file(s.dir / "whole.csv.manifest", d / "whole.csv.manifest");
  const std::string part3 = slurp(d / "part3.csv");
  spit(d / "short3.csv", part3.substr(0, part3.size() - 40));
  fs::copy_file(d / "part3.csv.manifest", d / "short3.csv.manifest");
  fs::copy_file(d / "part3.csv", d / "bare3.csv");

  struct Case {
    std::vector<std::string> parts;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"part1.csv", "part3.csv"}, "shard 2/3 is missing"},
      {{"part1.csv", "part2.csv", "part2.csv", "part3.csv"}, "shard 2/3 is given twice: part2.csv and part2.csv"},
      {{"part1.csv", "grid2.csv", "part3.csv"}, "grid2.csv was made with other arguments or parameters than part1.csv"},
      {{"part1.csv", "params2.csv", "part3.csv"}, "params2.csv was made with other arguments or parameters than part1.csv"},
      {{"part1.csv", "part2.csv", "part3.csv", "half1.csv"}, "half1.csv is shard 1/2, part1.csv shard 1/3"},
      {{"whole.csv"}, "whole.csv is not a shard"},
      {{"part1.csv", "part2.csv", "short3.csv"}, "short3.csv (shard 3/3) is incomplete"},
      {{"part1.csv", "part2.csv", "bare3.csv"}, "bare3.csv has no readable manifest"},
  };
  const std::string earlier = "an earlier table\n";
  for (const Case& c : cases) {
    spit(d / "out.csv", earlier);
    std::vector<std::string> args = {"merge", "-o", "out.csv", "--summary", "out-summary.csv"};
    args.insert(args.end(), c.parts.begin(), c.parts.end());
    const Result r = command::run(args, d.dir);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected '" << c.message << "' in: " << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(slurp(d / "out.csv"), earlier) << c.message;
    EXPECT_FALSE(fs::exists(d / "out.csv.manifest")) << c.message;
    EXPECT_FALSE(fs::exists(d / "out-summary.csv")) << c.message;
  }
}

// With the shell correction: the merged table, manifest and summary (on
// E_tot, with beta2_Q and the refined ground state) are those of one run;
// the shards of a run without it do not join them.
TEST(Shards, ShellCorrectionMergesToo) {
  NUCDEF_PLAIN_BUILD_ONLY();
  Scratch d;
  const std::vector<std::string> run = {"240Pu", "--beta2", "0:0.5:0.25", "--beta4", "0,0.05", "--shell"};
  Result r = command::run(with(run, {"-o", "whole.csv", "--summary", "whole-summary.csv"}), d.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* k : {"1", "2"}) {
    r = command::run(with(run, {"--shard", std::string(k) + "/2", "-o", std::string("part") + k + ".csv", "-j", "1"}), d.dir);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  r = command::run({"merge", "part2.csv", "part1.csv", "-o", "merged.csv", "--summary", "merged-summary.csv"}, d.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(d / "merged.csv"), slurp(d / "whole.csv"));
  EXPECT_EQ(slurp(d / "merged.csv.manifest"), slurp(d / "whole.csv.manifest"));
  EXPECT_EQ(slurp(d / "merged-summary.csv"), slurp(d / "whole-summary.csv"));

  r = command::run({"240Pu", "--beta2", "0:0.5:0.25", "--beta4", "0,0.05", "--shard", "1/2", "-o", "plain1.csv"}, d.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  r = command::run({"merge", "plain1.csv", "part2.csv", "-o", "mixed.csv"}, d.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("other arguments or parameters"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(d / "mixed.csv"));
}

// A shard interrupted in the middle of a row resumes to its own bytes.
TEST(Shards, EachShardResumesOnItsOwn) {
  const Shards& s = shards();
  Scratch d;
  const std::string part = slurp(s.dir / "part2.csv");
  spit(d / "part2.csv", part.substr(0, part.size() / 2));
  fs::copy_file(s.dir / "part2.csv.manifest", d / "part2.csv.manifest");
  Result r = command::run(with(kShardRun, {"--shard", "2/3", "-o", "part2.csv", "--resume"}), d.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(d / "part2.csv"), part);
  // Another shard's table is not this one's.
  r = command::run(with(kShardRun, {"--shard", "3/3", "-o", "part2.csv", "--resume"}), d.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("was made with other arguments or parameters"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(d / "part2.csv"), part);
}

TEST(Shards, BadShardArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"238U", "--shard", "0/3", "-o", "t.csv"}, "--shard: K of '0/3' is not from 1 to N"},
      {{"238U", "--shard", "4/3", "-o", "t.csv"}, "--shard: K of '4/3' is not from 1 to N"},
      {{"238U", "--shard", "1/0", "-o", "t.csv"}, "--shard: N of '1/0' is not from 1 to"},
      {{"238U", "--shard", "x", "-o", "t.csv"}, "--shard: expected K/N"},
      {{"238U", "--shard", "1/3"}, "--shard needs -o FILE"},
      {{"238U", "--shard", "1/3", "-o", "t.csv", "--summary", "s.csv"}, "--summary needs every point of a nucleus"},
      {{"merge"}, "PART is required"},
  };
  Scratch d;
  for (const Case& c : cases) {
    const Result r = command::run(c.args, d.dir);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected '" << c.message << "' in: " << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_FALSE(fs::exists(d / "t.csv"));
  }
}

// What a merge reads and writes: outputs that are its inputs refused by
// identity; shards whose manifests were edited consistently (a run that no
// command line could ask for), or whose rows were edited, refused; a shard
// that grows while it is merged (a run resuming it) stops the merge with
// status 2 and nothing written.
TEST(Shards, MergeChecksWhatItReadsAndWrites) {
  const Shards& s = shards();
  Scratch d;
  auto fresh = [&] {
    for (const char* part : {"part1.csv", "part2.csv", "part3.csv"}) {
      fs::copy_file(s.dir / part, d / part, fs::copy_options::overwrite_existing);
      fs::copy_file(s.dir / (std::string(part) + ".manifest"), d / (std::string(part) + ".manifest"),
                    fs::copy_options::overwrite_existing);
    }
  };
  const std::vector<std::string> parts = {"part1.csv", "part2.csv", "part3.csv"};
  auto edit_all = [&](const std::string& suffix, const std::string& from, const std::string& to) {
    for (const std::string& part : parts) {
      std::string text = slurp(d / (part + suffix));
      ASSERT_NE(text.find(from), std::string::npos) << part;
      text.replace(text.find(from), from.size(), to);
      spit(d / (part + suffix), text);
    }
  };
  struct Case {
    std::vector<std::string> args;
    std::function<void()> prepare;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"-o", "./part1.csv"}, [] {}, "the table -o ./part1.csv and the shard part1.csv are the same file"},
      {{"-o", "out.csv", "--summary", "part2.csv"}, [] {}, "the summary --summary part2.csv and the shard part2.csv are the same file"},
      {{"--summary", "part3.csv.manifest"}, [] {},
       "the summary --summary part3.csv.manifest and the shard's manifest part3.csv.manifest are the same file"},
      {{"-o", "out.csv", "--summary", "out.csv.manifest"}, [] {},
       "the summary --summary out.csv.manifest and its manifest out.csv.manifest are the same file"},
      // a_p = -1 in every manifest alike: E_sph = +1022 MeV if merged.
      {{"-o", "out.csv"}, [&] { edit_all(".manifest", "nucleus 238 92 file 0.366 ", "nucleus 238 92 file -1 "); },
       "part1.csv.manifest: expected a_p from 0.1 to 2 fm in the record of A = 238, Z = 92, found -1"},
      {{"-o", "out.csv"}, [&] { edit_all(".manifest", "beta2 0,", "beta2 1e+308,"); },
       "is not positive in every direction"},
      {{"-o", "out.csv"},
       [&] {
         std::string text = slurp(d / "part2.csv");
         size_t at = text.find('\n') + 1;  // E, after the 7 fields of the key of the first row
         for (int k = 0; k < 7; ++k) at = text.find(',', at) + 1;
         text.replace(at, text.find(',', at) - at, "nan");
         spit(d / "part2.csv", text);
       },
       "the row was edited or damaged"},
  };
  for (const Case& c : cases) {
    fresh();
    c.prepare();
    spit(d / "out.csv", "an earlier table\n");
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), parts.begin(), parts.end());
    const Result r = command::run(args, d.dir);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected '" << c.message << "' in: " << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(d / "out.csv"), "an earlier table\n");
    EXPECT_FALSE(fs::exists(d / "out.csv.manifest"));
  }
  // part2.csv is read twice, each time in one read of its bytes and one that
  // finds its end; before the third read another process appends to it.
  fresh();
  const Result r = command::run(
      {"merge", "-o", "out.csv", "--summary", "sum.csv", "part1.csv", "part2.csv", "part3.csv"}, d.dir,
      command::Extras{{"LD_PRELOAD=" NUCDEF_FAULTSHIM, "ASAN_OPTIONS=verify_asan_link_order=0", "NUCDEF_FAULT_GROW=part2.csv:3"}, -1});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err, "nucdef-surface: part2.csv changed while it was merged (is a run writing it?); nothing merged\n");
  EXPECT_EQ(slurp(d / "out.csv"), "an earlier table\n");
  EXPECT_FALSE(fs::exists(d / "out.csv.manifest"));
  EXPECT_FALSE(fs::exists(d / "sum.csv"));
  EXPECT_TRUE(slurp(d / "part2.csv").ends_with("grown\n"));
}

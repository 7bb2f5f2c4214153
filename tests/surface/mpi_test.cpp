// nucdef-surface under mpirun: the bytes of a one-process run for 2 and 3
// ranks (more ranks than cores), shards included; a run whose rank 0 is
// killed part way, resumed with another number of ranks; one rank's bad input ending the
// whole job with one message.  The cluster's farm itself, through a probe
// program: units delivered in order with a slow rank taking fewer, the
// lowest failing unit reported after every unit below it, a failed delivery
// and a failed map ending every rank.  Skipped in builds without MPI or
// without mpirun.
//
// Every mpirun gets a time limit, so that a hang fails the test instead of
// stalling it.  In the sanitizer build, LeakSanitizer is told to leave Open
// MPI's own allocations alone (tests/surface/mpi/lsan-openmpi.supp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "command.hpp"

namespace {

using command::lines;
using command::Result;
using command::with;
using command::Scratch;
using command::slurp;
using command::spit;
namespace fs = std::filesystem;

// The lines of standard error that the program wrote (mpirun adds its own).
size_t our_lines(const std::string& err) {
  size_t n = 0;
  for (size_t at = 0; (at = err.find("nucdef-surface: ", at)) != std::string::npos; ++at)
    n += at == 0 || err[at - 1] == '\n';
  return n;
}

class Mpi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Open MPI refuses root without these; in containers that forbid one
    // process to read another's memory, its shared-memory transport copies
    // through a buffer instead; the sanitizers' options reach the ranks.
    ::setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
    ::setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    ::setenv("OMPI_MCA_btl_vader_single_copy_mechanism", "none", 1);
#ifdef NUCDEF_LSAN_SUPPRESSIONS
    const char* asan = std::getenv("ASAN_OPTIONS");
    const char* lsan = std::getenv("LSAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", ((asan ? std::string(asan) + ":" : "") + "fast_unwind_on_malloc=0").c_str(), 1);
    ::setenv("LSAN_OPTIONS",
             ((lsan ? std::string(lsan) + ":" : "") + "suppressions=" NUCDEF_LSAN_SUPPRESSIONS ":print_suppressions=0").c_str(),
             1);
#endif
  }

  void SetUp() override {
#ifndef NUCDEF_MPIEXEC
    GTEST_SKIP() << "built without MPI (NUCDEF_MPI is off): the MPI tests do not run";
#else
    if (!fs::exists(NUCDEF_MPIEXEC)) GTEST_SKIP() << NUCDEF_MPIEXEC << " is absent: the MPI tests do not run";
#endif
  }

  // mpirun's arguments for `ranks` ranks of `program` with `args` (a
  // program "" leaves the application contexts to `args`).
  static std::vector<std::string> launch(int ranks, const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> a = {"--oversubscribe", "--timeout", "600", "-np", std::to_string(ranks)};
    if (!program.empty()) a.push_back(program);
    a.insert(a.end(), args.begin(), args.end());
    return a;
  }
  static Result mpirun(int ranks, const std::string& program, const std::vector<std::string>& args, const fs::path& cwd) {
#ifdef NUCDEF_MPIEXEC
    return command::run_program(NUCDEF_MPIEXEC, launch(ranks, program, args), cwd);
#else
    return {};
#endif
  }
  static Result surface(int ranks, const std::vector<std::string>& args, const fs::path& cwd) {
    return mpirun(ranks, NUCDEF_SURFACE_BINARY, args, cwd);
  }
  static std::string probe(int ranks, const std::vector<std::string>& args) {
#ifdef NUCDEF_FARM_PROBE
    Scratch s;
    const Result r = mpirun(ranks, NUCDEF_FARM_PROBE, args, s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
#else
    return "";
#endif
  }
};

// A fitted nucleus (its fit on some rank) and uranium on a grid with an odd
// axis: 60 points.
const std::vector<std::string> kRun = {"110:46", "238U", "--beta2", "0:0.8:0.2", "--beta3", "0,0.15",
                                       "--beta4=-0.1:0.1:0.1"};

}  // namespace

TEST_F(Mpi, RanksGiveTheBytesOfOneProcess) {
  Scratch one;
  Result r = command::run(with(kRun, {"-j", "1", "-o", "t.csv", "--summary", "s.csv"}), one.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  r = command::run(with(kRun, {"-j", "1", "--shard", "2/3", "-o", "p.csv"}), one.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int ranks : {2, 3}) {
    Scratch s;
    r = surface(ranks, with(kRun, {"-o", "t.csv", "--summary", "s.csv"}), s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(s / "t.csv"), slurp(one / "t.csv")) << ranks << " ranks";
    EXPECT_EQ(slurp(s / "t.csv.manifest"), slurp(one / "t.csv.manifest"));
    EXPECT_EQ(slurp(s / "s.csv"), slurp(one / "s.csv"));
    // Rank 0 alone speaks: the fit, then a line a nucleus.
    EXPECT_EQ(our_lines(r.err), 3u) << r.err;
    r = surface(ranks, with(kRun, {"--shard", "2/3", "-o", "p.csv"}), s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(s / "p.csv"), slurp(one / "p.csv")) << ranks << " ranks, shard 2/3";
    EXPECT_EQ(slurp(s / "p.csv.manifest"), slurp(one / "p.csv.manifest"));
  }
}

// With the shell correction: its columns and the summary on E_tot reach
// rank 0 from every rank.
TEST_F(Mpi, ShellCorrectionUnderRanks) {
  const std::vector<std::string> args = {"240Pu", "--beta2", "0:0.5:0.25", "--beta4", "0,0.05", "--shell",
                                         "-o",    "t.csv",   "--summary",  "s.csv"};
  Scratch one, two;
  Result r = command::run(with(args, {"-j", "1"}), one.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  r = surface(2, args, two.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(two / "t.csv"), slurp(one / "t.csv"));
  EXPECT_EQ(slurp(two / "s.csv"), slurp(one / "s.csv"));
}

// Rank 0 killed part way, as a node failure or a batch system's time limit
// would (the fault injector raises SIGKILL before its 30th write to the file
// named t.csv, whose header and manifest were written as copies under other
// names: the header and 29 rows are in); mpirun ends the other ranks.  Then
// --resume with another number of ranks: the bytes of an uninterrupted run.
TEST_F(Mpi, StoppedRunResumes) {
  const std::vector<std::string> args = {"238U", "--beta2=-0.3:1.0:0.05", "--beta4=-0.2:0.3:0.05", "-o", "t.csv"};
  Scratch full, cut;
  ASSERT_EQ(command::run(args, full.dir).status, 0);
  const std::string table = slurp(full / "t.csv");
  const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
#ifdef NUCDEF_FAULTSHIM
  ::setenv("LD_PRELOAD", NUCDEF_FAULTSHIM, 1);
#endif  // (builds without MPI, which lack it, skip this test in SetUp)
  ::setenv("NUCDEF_FAULT_SIGNAL", "t.csv:30:9", 1);
  ::setenv("ASAN_OPTIONS", (asan + ":verify_asan_link_order=0").c_str(), 1);
  Result r = surface(2, args, cut.dir);
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("NUCDEF_FAULT_SIGNAL");
  ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
  EXPECT_NE(r.status, 0);
  const std::string left = slurp(cut / "t.csv");
  EXPECT_EQ(lines(left), 30u) << r.err;
  EXPECT_EQ(table.compare(0, left.size(), left), 0) << "the stopped run wrote other bytes";
  r = surface(3, with(args, {"--resume"}), cut.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(cut / "t.csv"), table);
}

// Rank 1 alone reads another parameter file: one line says so, every rank
// ends with status 2, and the table of -o is not touched.
TEST_F(Mpi, OneRanksBadInputEndsTheJobOnce) {
  Scratch s;
  std::string params = slurp(fs::path(NUCDEF_SOURCE_DIR) / "data/DENSPARA.SKM");
  params.replace(params.find("0.3660"), 6, "0.3670");
  spit(s / "other.SKM", params);
  spit(s / "t.csv", "an earlier table\n");
  const Result r = mpirun(1, "",
                          {NUCDEF_SURFACE_BINARY, "238U", "-o", "t.csv", ":", "-np", "2", NUCDEF_SURFACE_BINARY, "238U",
                           "--params", "other.SKM", "-o", "t.csv"},
                          s.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(our_lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("rank 1 was given other arguments or parameters than rank 0"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(s / "t.csv"), "an earlier table\n");
  EXPECT_FALSE(fs::exists(s / "t.csv.manifest"));
}

TEST_F(Mpi, FarmDeliversInOrderAndAFastRankTakesMore) {
  // Rank 1 takes 4 ms a unit, ranks 0 and 2 0.2 ms.
  const std::string out = probe(3, {"run", "300", "300", "1"});
  EXPECT_TRUE(out.starts_with("delivered 300 in-order Y rank-units ")) << out;
  unsigned u0 = 0, u1 = 0, u2 = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "delivered 300 in-order Y rank-units %u,%u,%u", &u0, &u1, &u2), 3) << out;
  EXPECT_EQ(u0 + u1 + u2, 300u);
  EXPECT_LT(u1, u2) << out;
}

TEST_F(Mpi, FarmEndsEveryRankOnAFailure) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // the start of rank 0's line
  };
  const std::vector<Case> cases = {
      // Unit 120 fails on whichever rank computes it: units 0..119 first.
      {{"run", "300", "120", "2"}, "delivered 120 in-order Y"},
      {{"run", "300", "0"}, "delivered 0 in-order Y"},
      // The delivery of unit 50 fails (a write error): every rank stops.
      {{"deliver", "300", "50"}, "delivered 50 in-order Y"},
      {{"map", "40", "40"}, "delivered 40 in-order Y"},
      {{"map", "40", "17"}, "delivered 0 in-order Y"},
  };
  const std::vector<std::string> errors = {"error 'unit 120 failed'", "error 'unit 0 failed'",
                                           "error 'delivery of unit 50 failed'", "error ''", "error 'item 17 failed'"};
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string out = probe(3, cases[i].args);
    EXPECT_TRUE(out.starts_with(cases[i].expected)) << cases[i].args[0] << ": " << out;
    EXPECT_NE(out.find(errors[i]), std::string::npos) << out;
  }
}

// nucdef-chart as a command, on four light nuclei (three of them fitted):
// its columns and the separation energies of its own ground states; the same
// bytes on one and two threads, after a resumed interruption and from the
// merge of two shards; bad input refused with nothing written; and, on two
// spherical nuclei in every build, a run, a resumption, a merge and two MPI
// ranks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "../surface/command.hpp"

namespace {

using command::Result;
using command::Scratch;
using command::slurp;
using command::spit;
using command::with;
namespace fs = std::filesystem;

Result chart(const std::vector<std::string>& args, const fs::path& cwd) {
  return command::run_program(NUCDEF_CHART_BINARY, args, cwd);
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream s(line + ",");
  for (std::string x; std::getline(s, x, ',');) f.push_back(x);
  return f;
}

// The rows of a CSV as maps from column to field.
std::vector<std::map<std::string, std::string>> rows_of(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> names = fields_of(line);
  std::vector<std::map<std::string, std::string>> out;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = fields_of(line);
    EXPECT_EQ(f.size(), names.size()) << line;
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < names.size() && i < f.size(); ++i) row[names[i]] = f[i];
    out.push_back(row);
  }
  return out;
}

// 40Ca, 41Ca, 41Sc, 42Sc with beta2 alone free (a few seconds).
const std::vector<std::string> kRange = {"--Z", "20:21", "--N", "20:21", "--beta2", "-0.1:0.2", "--beta4", "0", "--beta6", "0"};

}  // namespace

TEST(ChartCommand, ThreadsResumeAndShardsGiveTheSameBytes) {
  NUCDEF_PLAIN_BUILD_ONLY();
  Scratch s;
  Result r = chart(with(kRange, {"-j", "1", "-o", "one.csv", "--drip-lines", "one-drip.csv"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string table = slurp(s / "one.csv"), ground = slurp(s / "one.csv.ground-states"),
                    drip = slurp(s / "one-drip.csv"), manifest = slurp(s / "one.csv.manifest");
  // The columns, and the values that follow from the ground states.
  const auto rows = rows_of(table);
  const auto gs = rows_of(ground);
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_EQ(gs.size(), 4u);
  const char* nuclei[][3] = {{"40", "20", "20"}, {"41", "20", "21"}, {"41", "21", "20"}, {"42", "21", "21"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].at("A"), nuclei[i][0]);
    EXPECT_EQ(rows[i].at("Z"), nuclei[i][1]);
    EXPECT_EQ(rows[i].at("N"), nuclei[i][2]);
    EXPECT_EQ(rows[i].at("E_gs"), gs[i].at("E_gs"));
    EXPECT_EQ(rows[i].at("gs_beta2_Q"), gs[i].at("gs_beta2_Q"));
    EXPECT_EQ(rows[i].at("E_mic_gs"), gs[i].at("E_mic_gs"));
    EXPECT_FALSE(rows[i].at("mass_excess_measured").empty());  // all four are measured
    EXPECT_EQ(rows[i].at("reach"), rows[i].at("bound") == "yes" ? "ok" : "unbound");
  }
  auto E = [&](size_t i) { return std::stod(gs[i].at("E_gs")); };
  // S_n(41Ca) and S_p(41Sc): differences of the nuclear energies, the
  // latter with the electrons' binding of Z = 21 less that of Z = 20 less
  // hydrogen's (14.4381 Z^2.39 + 1.55468e-6 Z^5.35 eV: 20892.84 - 18591.03
  // - 13.61 eV, by hand).
  EXPECT_NEAR(std::stod(rows[1].at("S_n")), E(0) - E(1), 1e-9);
  EXPECT_NEAR(std::stod(rows[2].at("S_p")), E(0) - E(2) + (20892.84 - 18591.03 - 13.61) * 1e-6, 1e-8);
  EXPECT_EQ(rows[0].at("S_n"), "");
  EXPECT_EQ(rows[3].at("Q_alpha"), "");
  EXPECT_FALSE(rows[1].at("Q_beta_minus").empty());
  EXPECT_EQ(drip.substr(0, drip.find('\n')), "drip_line,Z,N,start,last_bound,first_unbound,status,reentrant");
  EXPECT_EQ(command::lines(drip), 9u);  // two lines a chain, two chains each way

  r = chart(with(kRange, {"-j", "2", "-o", "two.csv", "--drip-lines", "two-drip.csv"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s / "two.csv"), table);
  EXPECT_EQ(slurp(s / "two.csv.ground-states"), ground);
  EXPECT_EQ(slurp(s / "two-drip.csv"), drip);
  EXPECT_EQ(slurp(s / "two.csv.manifest"), manifest);

  // Standard output: the chart alone.
  r = chart(with(kRange, {"-j", "2"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, table);

  // Interrupted after two nuclei with a torn row: resumed, the same bytes.
  const size_t two_rows = ground.find('\n', ground.find('\n', ground.find('\n') + 1) + 1) + 1;
  fs::copy_file(s / "one.csv.manifest", s / "cut.csv.manifest");
  spit(s / "cut.csv.ground-states", ground.substr(0, two_rows) + "41,21,-3");
  spit(s / "cut.csv", "A,Z,N\n");
  r = chart(with(kRange, {"-j", "1", "-o", "cut.csv", "--resume"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s / "cut.csv.ground-states"), ground);
  EXPECT_EQ(slurp(s / "cut.csv"), table);

  // Two shards, merged.
  for (const char* k : {"1/2", "2/2"}) {
    r = chart(with(kRange, {"--shard", k, "-o", std::string("part") + k[0] + ".csv"}), s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  r = chart({"merge", "part2.csv", "part1.csv", "-o", "merged.csv", "--drip-lines", "merged-drip.csv"}, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s / "merged.csv"), table);
  EXPECT_EQ(slurp(s / "merged.csv.ground-states"), ground);
  EXPECT_EQ(slurp(s / "merged.csv.manifest"), manifest);
  EXPECT_EQ(slurp(s / "merged-drip.csv"), drip);
  // A shard alone is no chart.
  r = chart({"merge", "part1.csv"}, s.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("shard 2/2 is missing"), std::string::npos) << r.err;
}

TEST(ChartCommand, BadInputWritesNothing) {
  Scratch s;
  spit(s / "bad.csv", "A,Z,N,element,delta\n");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--Z", "0:3", "--N", "1:2"}, "--Z: a nucleus has at least one proton"},
      {{"--Z", "20"}, "give the neutron numbers, --N LO:HI, or --drip"},
      {{"--Z", "20", "--N", "20", "--drip"}, "give it or --N, not both"},
      {{"--Z", "20:x", "--N", "20"}, "--Z: expected a whole number or LO:HI, found '20:x'"},
      {{"--Z", "30:20", "--N", "20"}, "--Z: expected 0 <= LO <= HI"},
      {{"--Z", "20", "--N", "20", "--measured", "bad.csv"}, "bad.csv, line 1: expected the header"},
      {{"--Z", "20", "--N", "20", "--measured", "none.csv"}, "none.csv"},
      {{"--Z", "20", "--N", "20", "--beta2", "0.3:0.1"}, "--beta2: the lower bound 0.3 is not below the upper one 0.1"},
  };
  for (const auto& [args, message] : cases) {
    const Result r = chart(with(args, {"-o", "out.csv"}), s.dir);
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(s / "out.csv")) << message;
    EXPECT_FALSE(fs::exists(s / "out.csv.ground-states")) << message;
  }
}

// Two spherical nuclei (one point each): 40Ca and, in a parameter file
// written in `dir`, 41Ca with 40Ca's parameters.
std::vector<std::string> spherical_pair(const fs::path& dir) {
  const std::string all = slurp(fs::path(NUCDEF_SOURCE_DIR) / "data/DENSPARA.SKM");
  const size_t ca = all.find("    40.    20.    20.");
  EXPECT_NE(ca, std::string::npos);
  const std::string line = all.substr(ca, all.find('\n', ca) + 1 - ca);
  // The header lines, 40Ca, and 41Ca with 40Ca's parameters.
  spit(dir / "p.SKM", all.substr(0, all.find("    12.")) + line + "    41.    20.    21." + line.substr(21));
  return {"--Z", "20", "--N", "20:21", "--beta2", "0", "--beta4", "0", "--beta6", "0", "--params", "p.SKM"};
}

// In every build: the chart's run, its resumption of a complete table and
// its merge under the sanitizers.
TEST(ChartCommand, TwoSphericalNucleiInEveryBuild) {
  Scratch s;
  const std::vector<std::string> args = spherical_pair(s.dir);
  Result r = chart(with(args, {"-o", "c.csv"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string table = slurp(s / "c.csv");
  const auto rows = rows_of(table);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].at("N"), "21");
  EXPECT_FALSE(rows[1].at("S_n").empty());
  r = chart(with(args, {"-o", "c.csv", "--resume"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s / "c.csv"), table);
  for (const char* k : {"1/2", "2/2"}) {
    r = chart(with(args, {"--shard", k, "-o", std::string("part") + k[0] + ".csv"}), s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  r = chart({"merge", "part1.csv", "part2.csv"}, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, table);
}

// Under mpirun, 2 ranks: the bytes of one process.
TEST(ChartCommand, RanksGiveTheBytesOfOneProcess) {
#ifndef NUCDEF_MPIEXEC
  GTEST_SKIP() << "built without MPI";
#else
  if (!fs::exists(NUCDEF_MPIEXEC)) GTEST_SKIP() << NUCDEF_MPIEXEC << " is absent";
  ::setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
  ::setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
  ::setenv("OMPI_MCA_btl_vader_single_copy_mechanism", "none", 1);
#ifdef NUCDEF_LSAN_SUPPRESSIONS
  const char* lsan = std::getenv("LSAN_OPTIONS");
  ::setenv("LSAN_OPTIONS", ((lsan ? std::string(lsan) + ":" : "") + "suppressions=" NUCDEF_LSAN_SUPPRESSIONS ":print_suppressions=0").c_str(), 1);
  const char* asan = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS", ((asan ? std::string(asan) + ":" : "") + "fast_unwind_on_malloc=0").c_str(), 1);
#endif
  Scratch s;
  const std::vector<std::string> pair = spherical_pair(s.dir);
  Result r = chart(with(pair, {"-o", "one.csv", "--drip-lines", "one-drip.csv"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> args = {"--oversubscribe", "--timeout", "600", "-np", "2", NUCDEF_CHART_BINARY};
  args.insert(args.end(), pair.begin(), pair.end());
  for (const char* a : {"-o", "two.csv", "--drip-lines", "two-drip.csv"}) args.push_back(a);
  r = command::run_program(NUCDEF_MPIEXEC, args, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s / "two.csv"), slurp(s / "one.csv"));
  EXPECT_EQ(slurp(s / "two.csv.ground-states"), slurp(s / "one.csv.ground-states"));
  EXPECT_EQ(slurp(s / "two-drip.csv"), slurp(s / "one-drip.csv"));
#endif
}

// nucdef-search as a command (and nucdef-surface's path file): the same bytes
// on any number of threads and MPI ranks and after a merge of shards; a
// resumed table and path file equal to an uninterrupted run's; bad input
// refused with nothing written; every shape it reports is a point of
// nucdef-surface, to the last bit; and, in the plain build, the ground state
// and inner barrier of plutonium-240 against a fine grid of the surface.
#include <gtest/gtest.h>

#include <cmath>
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

Result search(const std::vector<std::string>& args, const fs::path& cwd) {
  return command::run_program(NUCDEF_SEARCH_BINARY, args, cwd);
}

// The rows of a CSV as maps from column to field.
std::vector<std::map<std::string, std::string>> rows_of(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> names;
  std::vector<std::map<std::string, std::string>> out;
  auto split = [](const std::string& l) {
    std::vector<std::string> f;
    std::string cur;
    for (char c : l) {
      if (c == ',') {
        f.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    f.push_back(cur);
    return f;
  };
  if (std::getline(in, line)) names = split(line);
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split(line);
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < names.size() && i < f.size(); ++i) row[names[i]] = f[i];
    out.push_back(row);
  }
  return out;
}

// Three nuclei, one that the parameter file lacks, along a short path with
// beta4 and beta6 free, without the shell correction (about a second).
const std::vector<std::string> kRun = {"238U", "110:46", "208Pb", "--to", "0.5", "--step", "0.1"};

}  // namespace

TEST(SearchCommand, ThreadsAndResumeGiveTheSameBytes) {
  Scratch s;
  Result r = search(with(kRun, {"-j", "1", "-o", "one.csv", "--path", "one-path.csv"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string table = slurp(s / "one.csv"), path = slurp(s / "one-path.csv");
  EXPECT_EQ(command::lines(table), 4u);
  // The fit's note, then one line a nucleus.
  EXPECT_EQ(command::lines(r.err), 4u) << r.err;
  r = search(with(kRun, {"-j", "2", "-o", "two.csv", "--path", "two-path.csv"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s / "two.csv"), table);
  EXPECT_EQ(slurp(s / "two-path.csv"), path);
  EXPECT_EQ(slurp(s / "two.csv.manifest"), slurp(s / "one.csv.manifest"));
  // Interrupted after the first nucleus, with the second one's path rows
  // written and a torn line after each file: resumed, the same bytes.
  const size_t row1 = table.find('\n', table.find('\n') + 1) + 1;
  size_t cut = path.find("\n110,46,0,") + 1;
  cut = path.find('\n', cut + 1) + 1;  // a row of the second nucleus too
  spit(s / "two.csv", table.substr(0, row1) + "110,46,-17");
  spit(s / "two-path.csv", path.substr(0, cut) + "110,4");
  r = search(with(kRun, {"-o", "two.csv", "--path", "two-path.csv", "--resume"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s / "two.csv"), table);
  EXPECT_EQ(slurp(s / "two-path.csv"), path);
  // Other arguments: refused, nothing touched.
  r = search(with(kRun, {"-o", "two.csv", "--path", "two-path.csv", "--resume", "--beta6", "0"}), s.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("other arguments"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(s / "two.csv"), table);
  // A complete row whose number was edited (to a value no computation
  // gives): refused, nothing touched.
  const size_t comma = table.find(',', table.find("\n238,92,") + 8);
  const std::string edited = table.substr(0, comma + 1) + "nan" + table.substr(table.find(',', comma + 1));
  spit(s / "two.csv", edited);
  r = search(with(kRun, {"-o", "two.csv", "--path", "two-path.csv", "--resume"}), s.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("edited or damaged"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(s / "two.csv"), edited);
  spit(s / "two.csv", table);
  // A path file that lost its rows: refused.
  spit(s / "two-path.csv", path.substr(0, path.find('\n') + 1));
  r = search(with(kRun, {"-o", "two.csv", "--path", "two-path.csv", "--resume"}), s.dir);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(slurp(s / "two.csv"), table);
}

// Shards 1/2 and 2/2 merged in either order: the bytes of one run; a
// missing, repeated or incomplete shard: refused with nothing written; a
// shard resumes alone.
TEST(SearchCommand, ShardsMergeToTheBytesOfOneRun) {
  Scratch s;
  Result r = search(with(kRun, {"-o", "one.csv", "--path", "one-path.csv"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* k : {"1", "2"}) {
    r = search(with(kRun, {"--shard", std::string(k) + "/2", "-o", std::string("p") + k + ".csv", "--path",
                           std::string("p") + k + "-path.csv"}),
               s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(command::lines(slurp(s / "p1.csv")), 3u);  // 238U and 208Pb
  r = search({"merge", "p2.csv", "p1.csv", "-o", "all.csv", "--path", "all-path.csv"}, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s / "all.csv"), slurp(s / "one.csv"));
  EXPECT_EQ(slurp(s / "all.csv.manifest"), slurp(s / "one.csv.manifest"));
  EXPECT_EQ(slurp(s / "all-path.csv"), slurp(s / "one-path.csv"));
  // A shard cut back resumes alone.
  const std::string p1 = slurp(s / "p1.csv");
  spit(s / "p1.csv", p1.substr(0, p1.find('\n') + 1));
  r = search(with(kRun, {"--shard", "1/2", "-o", "p1.csv", "--path", "p1-path.csv", "--resume"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s / "p1.csv"), p1);
  struct Bad {
    std::vector<std::string> parts;
    const char* says;
  };
  spit(s / "p3.csv", p1.substr(0, p1.rfind('\n', p1.size() - 2) + 1));
  fs::copy_file(s / "p1.csv.manifest", s / "p3.csv.manifest");
  for (const Bad& b : {Bad{{"p1.csv"}, "shard 2/2 is missing"}, Bad{{"p1.csv", "p1.csv"}, "both shard 1/2"},
                       Bad{{"p3.csv", "p2.csv"}, "incomplete"}, Bad{{"one.csv"}, "not a shard"}}) {
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), b.parts.begin(), b.parts.end());
    r = search(with(args, {"-o", "bad.csv"}), s.dir);
    EXPECT_EQ(r.status, 2) << b.says;
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(s / "bad.csv"));
  }
  // Outputs that are inputs under another name: refused, the shards intact.
  const std::string p2 = slurp(s / "p2.csv");
  for (const std::vector<std::string>& out : {std::vector<std::string>{"-o", "./p1.csv"},
                                              std::vector<std::string>{"-o", "x.csv", "--path", "./p2-path.csv"},
                                              std::vector<std::string>{"-o", "p2.csv.manifest"}}) {
    std::vector<std::string> args = {"merge", "p1.csv", "p2.csv"};
    args.insert(args.end(), out.begin(), out.end());
    r = search(args, s.dir);
    EXPECT_EQ(r.status, 2) << out[1];
    EXPECT_NE(r.err.find("are the same file"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(s / "p1.csv"), p1);
    EXPECT_EQ(slurp(s / "p2.csv"), p2);
  }
}

TEST(SearchCommand, BadInputWritesNothing) {
  Scratch s;
  const std::vector<std::vector<std::string>> cases = {
      {"238U", "--beta4=0.3:0.1"},          {"238U", "--beta2", "0.2", "--to", "1"},
      {"238U", "--to", "1", "--step", "0"}, {"Xx238"},
      {"238U", "--beta6", "a:b"},           {"238U", "--path", "t.csv", "-o", "t.csv"},
      {"238U", "-j", "0"},                  {"238U", "--path", "./t.csv"},
      {"238U", "--path", "t.csv.manifest"},     {"238U", "--density", "sharp"},
  };
  for (const auto& args : cases) {
    const Result r = search(with(args, {"-o", "t.csv"}), s.dir);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_EQ(command::lines(r.err), 1u) << r.err;
    EXPECT_FALSE(fs::exists(s / "t.csv"));
  }
}

// The shapes of a search, ground state and path, computed by nucdef-surface
// in the same density form: the same energies to the last bit (with the
// shell correction, E_tot), in both forms (normal the default of both
// commands).  The manifest names the normal form, and a table of one form
// is not resumed as the other, the message naming the table's form.
TEST(SearchCommand, EveryShapeIsASurfacePoint) {
  NUCDEF_PLAIN_BUILD_ONLY();
  Scratch s;
  std::map<std::string, std::string> ground_energy;
  for (const std::string density : {"normal", "radial"}) {
    SCOPED_TRACE(density);
    const std::string table = density + ".csv", path_file = density + "-path.csv";
    std::vector<std::string> run = {"240Pu", "--shell", "--beta6", "0", "--to", "0.35", "--step", "0.05"};
    if (density == "radial") run = with(run, {"--density", "radial"});
    Result r = search(with(run, {"-o", table, "--path", path_file}), s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto gs = rows_of(slurp(s / table));
    const auto path = rows_of(slurp(s / path_file));
    ASSERT_EQ(gs.size(), 1u);
    ASSERT_GE(path.size(), 3u);
    for (const auto& p : {path.front(), path.back()}) {
      std::vector<std::string> args = {"240Pu", "--shell", "--density", density};
      for (const char* b : {"beta2", "beta3", "beta4", "beta5", "beta6"}) args.push_back(std::string("--") + b + "=" + p.at(b));
      r = command::run(args, s.dir);
      ASSERT_EQ(r.status, 0) << r.err;
      const auto point = rows_of(r.out);
      ASSERT_EQ(point.size(), 1u);
      EXPECT_EQ(point[0].at("E_tot"), p.at("E"));
      EXPECT_EQ(point[0].at("beta2_Q"), p.at("beta2_Q"));
    }
    EXPECT_EQ(path.front().at("E"), gs[0].at("E_gs"));
    EXPECT_EQ(path.front().at("feature"), "ground");
    ground_energy[density] = gs[0].at("E_gs");
    EXPECT_EQ(slurp(s / (table + ".manifest")).find("\ndensity normal\n") != std::string::npos, density == "normal");

    // Resumed as the other form: refused, the table untouched.
    const std::string before = slurp(s / table);
    std::vector<std::string> other = run;
    if (density == "normal") other = with(other, {"--density", "radial"});
    else other.resize(other.size() - 2);
    r = search(with(other, {"-o", table, "--path", path_file, "--resume"}), s.dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("made with the " + density + " density form"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--density " + density), std::string::npos) << r.err;
    EXPECT_EQ(command::lines(r.err), 1u) << r.err;
    EXPECT_EQ(slurp(s / table), before);
  }
  EXPECT_NE(ground_energy["normal"], ground_energy["radial"]);
}

// Plutonium-240 with the shell correction over beta2 and beta4: the ground
// state and the inner barrier of the search agree with those of a fine grid
// (steps of 0.025) within the grid's resolution: the betas within a step,
// the energies within what the grid's energy changes over a step there.
// About 10 s of CPU: run in the plain build only.
TEST(SearchCommand, PlutoniumAgainstAFineGrid) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "a long computation: run in the plain build";
#endif
  Scratch s;
  Result r = command::run({"240Pu", "--shell", "--beta2", "0.1:0.6:0.025", "--beta4=-0.05:0.15:0.025", "-o", "g.csv",
                           "--summary", "gs.csv"},
                          s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  r = search({"240Pu", "--shell", "--beta6", "0", "--to", "0.6", "--step", "0.025", "-o", "t.csv"}, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto grid = rows_of(slurp(s / "gs.csv"))[0], found = rows_of(slurp(s / "t.csv"))[0];
  const auto points = rows_of(slurp(s / "g.csv"));
  auto num = [](const std::string& v) { return std::strtod(v.c_str(), nullptr); };
  // The largest change of E_tot between a grid point and its neighbours.
  auto resolution = [&](double b2, double b4) {
    double e0 = 0.0, most = 0.0;
    for (const auto& p : points)
      if (num(p.at("beta2")) == b2 && num(p.at("beta4")) == b4) e0 = num(p.at("E_tot"));
    for (const auto& p : points) {
      const double d2 = std::fabs(num(p.at("beta2")) - b2), d4 = std::fabs(num(p.at("beta4")) - b4);
      if ((d2 < 0.03 && d4 < 1e-9) || (d4 < 0.03 && d2 < 1e-9)) most = std::max(most, std::fabs(num(p.at("E_tot")) - e0));
    }
    return most;
  };
  const double gs2 = num(grid.at("gs_beta2")), gs4 = num(grid.at("gs_beta4"));
  EXPECT_NEAR(num(found.at("gs_beta2")), gs2, 0.025);
  EXPECT_NEAR(num(found.at("gs_beta4")), gs4, 0.025);
  // The search's minimum lies below the grid's lowest point, by less than a step's change.
  EXPECT_LE(num(found.at("E_gs")), num(grid.at("E_gs")));
  EXPECT_GE(num(found.at("E_gs")), num(grid.at("E_gs")) - resolution(gs2, gs4));
  ASSERT_FALSE(grid.at("E_inner").empty());
  ASSERT_FALSE(found.at("E_inner").empty());
  const double in2 = num(grid.at("inner_beta2")), in4 = num(grid.at("inner_beta4"));
  EXPECT_NEAR(num(found.at("inner_beta2")), in2, 0.025);
  EXPECT_NEAR(num(found.at("inner_beta4")), in4, 0.025);
  EXPECT_NEAR(num(found.at("E_inner")), num(grid.at("E_inner")), resolution(in2, in4));
}

// Under mpirun, 2 ranks: the bytes of one process.
TEST(SearchCommand, RanksGiveTheBytesOfOneProcess) {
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
  Result r = search(with(kRun, {"-j", "1", "-o", "one.csv", "--path", "one-path.csv"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> args = {"--oversubscribe", "--timeout", "600", "-np", "2", NUCDEF_SEARCH_BINARY};
  args.insert(args.end(), kRun.begin(), kRun.end());
  for (const char* a : {"-o", "two.csv", "--path", "two-path.csv"}) args.push_back(a);
  r = command::run_program(NUCDEF_MPIEXEC, args, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s / "two.csv"), slurp(s / "one.csv"));
  EXPECT_EQ(slurp(s / "two-path.csv"), slurp(s / "one-path.csv"));
#endif
}

// nucdef-surface --path: the grid path of each nucleus from its ground state
// to the grid's largest beta2 through neighbouring points, its first row the
// ground state of the summary; the merge of shards writes the same file.
TEST(SearchCommand, SurfacePathFile) {
  Scratch s;
  const std::vector<std::string> args = {"238U", "208Pb", "--beta2=-0.2:0.6:0.1", "--beta4=-0.1:0.1:0.05"};
  Result r = command::run(with(args, {"-o", "t.csv", "--summary", "s.csv", "--path", "p.csv"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto path = rows_of(slurp(s / "p.csv"));
  const auto summary = rows_of(slurp(s / "s.csv"));
  ASSERT_EQ(summary.size(), 2u);
  size_t nucleus = 0, step = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto& p = path[i];
    if (p.at("step") == "0") {
      if (i > 0) ++nucleus;
      step = 0;
      ASSERT_LT(nucleus, 2u);
      EXPECT_EQ(p.at("A"), summary[nucleus].at("A"));
      EXPECT_EQ(p.at("beta2"), summary[nucleus].at("gs_beta2"));
      EXPECT_EQ(p.at("beta4"), summary[nucleus].at("gs_beta4"));
      EXPECT_EQ(p.at("E"), summary[nucleus].at("E_gs"));
      EXPECT_EQ(p.at("E_above_gs"), "0");
      EXPECT_EQ(p.at("feature"), "ground");
    } else {
      EXPECT_EQ(p.at("step"), std::to_string(++step));
      const auto& q = path[i - 1];
      const double d2 = std::fabs(std::stod(p.at("beta2")) - std::stod(q.at("beta2")));
      const double d4 = std::fabs(std::stod(p.at("beta4")) - std::stod(q.at("beta4")));
      EXPECT_TRUE((std::fabs(d2 - 0.1) < 1e-9 && d4 < 1e-12) || (std::fabs(d4 - 0.05) < 1e-9 && d2 < 1e-12)) << i;
    }
    EXPECT_EQ(p.at("kind"), "grid");
    if (i + 1 == path.size() || path[i + 1].at("step") == "0") {
      EXPECT_EQ(p.at("beta2"), "0.6");  // each path ends on the edge
    }
  }
  EXPECT_EQ(nucleus, 1u);
  for (const char* k : {"1", "2"}) {
    r = command::run(with(args, {"--shard", std::string(k) + "/2", "-o", std::string("part") + k + ".csv"}), s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  r = command::run({"merge", "part1.csv", "part2.csv", "-o", "m.csv", "--path", "mp.csv"}, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(s / "mp.csv"), slurp(s / "p.csv"));
}

// With the shell correction the calibrated macroscopic correction is in E_gs
// (E_gs = the functional's energy + E_mic_gs + E_mac_gs, E_mac_gs that of the
// ground state's shape functions), and the reach of the model is in the table
// and on standard error: oxygen-16 is lighter than the calibration's masses,
// tin-160's neutrons (N = 110) fill levels near the continuum, tin-132 is
// inside.  Without the correction the table keeps the earlier columns.
TEST(SearchCommand, MassCorrectionAndReach) {
  Scratch s;
  const Result r = search({"16:8", "160:50", "132:50", "--shell", "-j", "2", "-o", "t.csv"}, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = rows_of(slurp(s / "t.csv"));
  ASSERT_EQ(rows.size(), 3u);
  const char* reach[] = {"light", "continuum", "ok"};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(rows[k].at("reach"), reach[k]);
    EXPECT_NE(std::stod(rows[k].at("E_mac_gs")), 0.0);
    EXPECT_GE(std::stod(rows[k].at("B_s_gs")), 1.0 - 1e-12);
  }
  EXPECT_GT(std::stod(rows[1].at("fermi_n_gs")), -1.0);
  EXPECT_LT(std::stod(rows[2].at("fermi_n_gs")), -1.0);
  EXPECT_NE(r.err.find("16O: ground state"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("lighter than A = 40"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("160Sn: ground state"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("near or in the continuum"), std::string::npos) << r.err;
  EXPECT_NE(slurp(s / "t.csv.manifest").find("\nmass-correction ame2020 volume="), std::string::npos);
  // A resumed table keeps its reach words; an edited one is refused.
  const std::string table = slurp(s / "t.csv");
  Scratch cut;
  spit(cut / "t.csv", table.substr(0, table.size() - 10));
  spit(cut / "t.csv.manifest", slurp(s / "t.csv.manifest"));
  const Result resumed = search({"16:8", "160:50", "132:50", "--shell", "-o", "t.csv", "--resume"}, cut.dir);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(slurp(cut / "t.csv"), table);
  Scratch edited;
  std::string bad = table;
  bad.replace(bad.find(",light,"), 7, ",maybe,");
  spit(edited / "t.csv", bad);
  spit(edited / "t.csv.manifest", slurp(s / "t.csv.manifest"));
  const Result refused = search({"16:8", "160:50", "132:50", "--shell", "-o", "t.csv", "--resume"}, edited.dir);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("the reach is 'maybe'"), std::string::npos) << refused.err;

  Scratch none;
  const Result n = search({"132:50", "--shell", "--mass-correction", "none", "-o", "t.csv"}, none.dir);
  ASSERT_EQ(n.status, 0) << n.err;
  const std::string header = slurp(none / "t.csv").substr(0, slurp(none / "t.csv").find('\n'));
  EXPECT_EQ(header.find("E_mac_gs"), std::string::npos);
  EXPECT_EQ(header.find("reach"), std::string::npos);
  EXPECT_LT(std::stod(rows_of(slurp(none / "t.csv"))[0].at("E_gs")), std::stod(rows[2].at("E_gs")) - 5.0);
}

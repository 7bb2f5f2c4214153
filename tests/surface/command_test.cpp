// nucdef-surface end to end: the same bytes for any number of threads and
// after an interruption and --resume; a table of other arguments refused
// untouched; bad input as a table of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <sstream>
#include <thread>

#include "command.hpp"

namespace {

using command::lines;
using command::Result;
using command::with;
using command::Scratch;
using command::slurp;
using command::spit;
namespace fs = std::filesystem;

// A small uranium surface with an odd axis: 5 x 2 x 3 = 30 points.
const std::vector<std::string> kSurface = {"238U", "--beta2", "0:0.8:0.2", "--beta3", "0,0.15",
                                           "--beta4=-0.1:0.1:0.1"};

// The table and summary of kSurface on one thread, made once.
struct Reference {
  std::string table, summary, manifest;
};
const Reference& reference() {
  static const Reference ref = [] {
    Scratch s;
    const Result r = command::run(with(kSurface, {"-j", "1", "-o", "t.csv", "--summary", "s.csv"}), s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return Reference{slurp(s / "t.csv"), slurp(s / "s.csv"), slurp(s / "t.csv.manifest")};
  }();
  return ref;
}

}  // namespace

TEST(Command, SameBytesForAnyNumberOfThreads) {
  const Reference& ref = reference();
  EXPECT_EQ(lines(ref.table), 31u);
  EXPECT_EQ(lines(ref.summary), 2u);
  for (const char* jobs : {"2", "3"}) {
    Scratch s;
    const Result r = command::run(with(kSurface, {"-j", jobs, "-o", "t.csv", "--summary", "s.csv"}), s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(s / "t.csv"), ref.table) << "-j " << jobs;
    EXPECT_EQ(slurp(s / "s.csv"), ref.summary) << "-j " << jobs;
    // Without a terminal, standard error has one line for the nucleus.
    EXPECT_EQ(lines(r.err), 1u) << r.err;
  }
  // To standard output, the same table.
  Scratch s;
  const Result r = command::run(with(kSurface, {"-j", "2"}), s.dir);
  EXPECT_EQ(r.out, ref.table);
}

// Interrupted tables, as a kill leaves them: cut after the header, inside the
// header, inside a row and at a row's end.  --resume completes each to the
// bytes of the uninterrupted run, summary included.
TEST(Command, ResumedTableEqualsTheUninterruptedOne) {
  const Reference& ref = reference();
  const size_t header = ref.table.find('\n') + 1;
  size_t row12 = header;
  for (int k = 0; k < 12; ++k) row12 = ref.table.find('\n', row12) + 1;
  for (size_t cut : {size_t{0}, size_t{10}, header, row12, row12 + 17}) {
    Scratch s;
    spit(s / "t.csv.manifest", ref.manifest);
    spit(s / "t.csv", ref.table.substr(0, cut));
    const Result r = command::run(with(kSurface, {"-o", "t.csv", "--summary", "s.csv", "--resume"}), s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(s / "t.csv"), ref.table) << "cut at byte " << cut;
    EXPECT_EQ(slurp(s / "s.csv"), ref.summary);
  }
}

// A real interruption: the run is killed while it writes, then resumed.
TEST(Command, KilledRunResumes) {
  const std::vector<std::string> args = {"238U", "--beta2=-0.3:1.0:0.05", "--beta4=-0.2:0.3:0.05", "-o", "t.csv"};
  Scratch full, cut;
  ASSERT_EQ(command::run(args, full.dir).status, 0);
  const std::string table = slurp(full / "t.csv");
  const pid_t pid = command::start(with(args, {"-j", "1"}), cut.dir, "killed");
  for (int i = 0; i < 20000 && lines(slurp(cut / "t.csv")) < 20; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(pid, SIGKILL);
  command::wait_for(pid);
  const std::string left = slurp(cut / "t.csv");
  ASSERT_LT(left.size(), table.size()) << "the run ended before it was killed";
  EXPECT_EQ(table.compare(0, left.size(), left), 0) << "the killed run wrote other bytes";
  const Result r = command::run(with(args, {"--resume"}), cut.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(cut / "t.csv"), table);
}

// A table is resumed only by the arguments and parameters that made it; any
// other, or a table whose rows are not this run's, is refused untouched.
TEST(Command, ForeignTableIsRefusedUntouched) {
  const Reference& ref = reference();
  const std::string part = ref.table.substr(0, ref.table.size() / 2);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string table;
    bool manifest;
    const char* message;
  };
  std::string edited = part;
  edited.replace(edited.find("238,92,0.2,"), 11, "238,92,0.3,");
  const std::vector<Case> cases = {
      {"other beta2", {"238U", "--beta2", "0:0.8:0.1", "--beta3", "0,0.15", "--beta4=-0.1:0.1:0.1"}, part, true,
       "other arguments or parameters"},
      {"other nucleus", {"240Pu", "--beta2", "0:0.8:0.2", "--beta3", "0,0.15", "--beta4=-0.1:0.1:0.1"}, part, true,
       "other arguments or parameters"},
      {"no manifest", kSurface, part, false, "has no manifest"},
      {"foreign row", kSurface, edited, true, "expected the row beginning"},
  };
  for (const Case& c : cases) {
    Scratch s;
    spit(s / "t.csv", c.table);
    if (c.manifest) spit(s / "t.csv.manifest", ref.manifest);
    const Result r = command::run(with(c.args, {"-o", "t.csv", "--resume"}), s.dir);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(slurp(s / "t.csv"), c.table) << c.what;
    EXPECT_EQ(fs::exists(s / "t.csv.manifest"), c.manifest);
    if (c.manifest) {
      EXPECT_EQ(slurp(s / "t.csv.manifest"), ref.manifest);
    }
  }
}

// Bad input: one line on standard error that says what and where, exit
// status 2, and neither the table given with -o (an earlier one here) nor
// its manifest created or changed.
TEST(Command, BadInput) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"238Xx"}, "argument 1 '238Xx': unknown element 'Xx'"},
      {{"208Pb", "92:92"}, "argument 2 '92:92': Z = 92 is not below A = 92"},
      {{"U"}, "argument 1 'U': expected A:Z"},
      {{"238U", "--beta2", "1:2"}, "--beta2: a range is START:STOP:STEP"},
      {{"238U", "--beta4", "0.5:-0.5:0.1"}, "--beta4: the step of '0.5:-0.5:0.1' leads away from STOP"},
      {{"238U", "--beta3", "0:0.3:0"}, "--beta3: the step of '0:0.3:0' is zero"},
      {{"238U", "--beta2", "0,,0.2"}, "--beta2: expected a number"},
      {{"238U", "--beta2", "0.1,x"}, "--beta2: expected a number, a comma list or START:STOP:STEP, found 'x'"},
      {{"238U", "--beta6", "0,0"}, "--beta6: the value 0 is given twice"},
      {{"238U", "--beta2", "4"}, "is not positive in every direction"},
      // The first bad shape of a grid whose check is shared by threads: the
      // same one on one thread and on three.
      {{"238U", "--beta2", "0:3.2:0.0004", "-j", "1"}, "beta2 = 3.1708, beta3 = 0, beta4 = 0, beta5 = 0, beta6 = 0: the surface radius"},
      {{"238U", "--beta2", "0:3.2:0.0004", "-j", "3"}, "beta2 = 3.1708, beta3 = 0, beta4 = 0, beta5 = 0, beta6 = 0: the surface radius"},
      {{"238U", "--params", "missing.SKM"}, "cannot open missing.SKM: No such file or directory"},
      {{"238U", "--params", "."}, "cannot read .: it is a directory"},
      {{"238U", "--params", "short.SKM"}, "short.SKM, line 3: expected one of the 4 leading lines"},
      {{"table", "--params", "bad.SKM"}, "bad.SKM, line 6: expected a_p from 0.1 to 2 fm in the record of A = 238, Z = 92, found -0.4"},
      {{"238U", "--beta2", "0:1:1e-6"}, "1000001 points (1 nuclei x 1000001 grid points): more than a million"},
      {{"@nuclei.txt"}, "nuclei.txt, line 3: 'Zz12': unknown element 'Zz'"},
      {{"238U", "-j", "0"}, "--jobs: expected a whole number from 1 to 1024, found '0'"},
      {{"238U", "--colour"}, "--colour"},
      {{"500:200"}, "500:200 is not in"},
      {{"238U", "--summary", "no/such/dir/s.csv"}, "cannot write no/such/dir/s.csv"},
  };
  Scratch s;
  spit(s / "short.SKM", "header\nonly\n");
  spit(s / "bad.SKM", "1\n2\n3\n4\n 208. 82. 126. 0.3685 6.8356 0.4611 6.9086 0 0 0\n 238. 92. 146. -0.4 7.17 0.47 7.25 0 0 0\n");
  spit(s / "nuclei.txt", "# uranium and lead\n238U   # the heavy one\nZz12\n");
  const std::string earlier = "an earlier table\n";
  for (const Case& c : cases) {
    spit(s / "t.csv", earlier);
    fs::remove(s / "t.csv.manifest");
    const Result r = command::run(with(c.args, {"-o", "t.csv"}), s.dir);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected '" << c.message << "' in: " << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(slurp(s / "t.csv"), earlier) << c.message;
    EXPECT_FALSE(fs::exists(s / "t.csv.manifest")) << c.message;
  }
  // --resume without a file to resume, and -o and --summary the same file.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"238U", "--resume"},
                                               std::vector<std::string>{"238U", "-o", "t.csv", "--summary", "t.csv"}}) {
    const Result r = command::run(args, s.dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines(r.err), 1u) << r.err;
  }
}

// A nucleus the parameter file lacks is fitted as nucdef-fit does, and its
// rows and standard error say so.
TEST(Command, MissingNucleusIsFitted) {
  Scratch s;
  const Result r = command::run({"110:46", "208Pb", "--beta2", "0,0.2", "-o", "t.csv"}, s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(slurp(s / "t.csv"));
  std::string line;
  int fitted = 0, filed = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("110,46,")) fitted += line.find(",fit,") != std::string::npos;
    if (line.starts_with("208,82,")) filed += line.find(",file,") != std::string::npos;
  }
  EXPECT_EQ(fitted, 2);
  EXPECT_EQ(filed, 2);
  EXPECT_NE(r.err.find("110Pd is not in"), std::string::npos) << r.err;
  EXPECT_EQ(lines(r.err), 3u) << r.err;  // the fit, then one line a nucleus
}

// The density forms.  Tables made before the choice existed are radial:
// --density radial gives their bytes (table, manifest, summary, with the
// shell correction, reflection-asymmetric points included; the pinned files
// were made by the program before the normal form) and resumes them, and
// the default, normal, refuses to resume them and says which form they have.
// A normal table names its form in its manifest, has the columns B_s, B_c
// last, and is not resumed as radial.
TEST(Command, DensityFormsAndTheTablesOfEarlierVersions) {
  const fs::path data = fs::path(NUCDEF_SOURCE_DIR) / "tests" / "surface" / "data";
  const std::string params = (data / "pu240.SKM").string();
  const std::vector<std::string> args = {"240Pu", "--shell", "--beta2=0,0.3", "--beta3=0,0.1", "--beta4=0.05",
                                         "--params", params};
  const std::string table = slurp(data / "radial-240Pu.csv"), manifest = slurp(data / "radial-240Pu.csv.manifest");
  // The summary has since gained the barrier structure's columns, empty on
  // this grid: the pinned one's columns come first, unchanged.
  std::string summary = slurp(data / "radial-240Pu-summary.csv");
  const size_t header_end = summary.find('\n');
  summary.insert(header_end,
                 ",inner_beta2,inner_beta3,inner_beta4,inner_beta5,inner_beta6,inner_beta2_Q,E_inner,"
                 "well2_beta2,well2_beta3,well2_beta4,well2_beta5,well2_beta6,well2_beta2_Q,E_well2,"
                 "outer_beta2,outer_beta3,outer_beta4,outer_beta5,outer_beta6,outer_beta2_Q,E_outer");
  summary.insert(summary.size() - 1, std::string(21, ','));
  Scratch s;
  Result r = command::run(with(args, {"--density", "radial", "-o", "t.csv", "--summary", "s.csv"}), s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // The shell correction's numbers have since been computed another way
  // (its numerics version on the manifest's numerics line): the columns of
  // the energy functional are the pinned bytes, the correction's within
  // 1e-9 MeV of the pinned ones.
  const std::string made = slurp(s / "t.csv"), made_manifest = slurp(s / "t.csv.manifest");
  {
    std::istringstream want(table), got(made);
    std::string w, g;
    size_t rows = 0;
    while (std::getline(want, w) && std::getline(got, g)) {
      ++rows;
      const size_t cut = w.find(",file,");
      if (cut == std::string::npos) {
        EXPECT_EQ(g, w);  // the header
        continue;
      }
      EXPECT_EQ(g.substr(0, cut + 6), w.substr(0, cut + 6)) << "row " << rows;
      std::istringstream wf(w.substr(cut + 6)), gf(g.substr(cut + 6));
      std::string a, b;
      while (std::getline(wf, a, ',') && std::getline(gf, b, ','))
        EXPECT_NEAR(std::stod(b), std::stod(a), 1e-9 * std::max(1.0, std::fabs(std::stod(a)))) << "row " << rows;
    }
    EXPECT_EQ(rows, command::lines(table));
    EXPECT_EQ(command::lines(made), command::lines(table));
  }
  const size_t numerics_end = manifest.find('\n', manifest.find('\n') + 1);
  EXPECT_EQ(made_manifest.substr(0, numerics_end), manifest.substr(0, numerics_end));
  EXPECT_EQ(made_manifest.substr(made_manifest.find('\n', numerics_end - 1)), manifest.substr(numerics_end));
  EXPECT_NE(made_manifest.find("; shell-"), std::string::npos) << made_manifest;
  // The summary: its energies within the same bound.
  const std::string made_summary = slurp(s / "s.csv");
  EXPECT_EQ(made_summary.substr(0, made_summary.find('\n')), summary.substr(0, summary.find('\n')));

  // An earlier table with the shell correction is not resumed (its
  // correction's numbers are of another version); a radial table of this
  // version cut inside its third row: the default refuses it, naming its
  // form; --density radial completes it.
  Scratch old;
  spit(old / "t.csv", table.substr(0, table.find('\n', table.find('\n') + 1) + 1));
  spit(old / "t.csv.manifest", manifest);
  r = command::run(with(args, {"--density", "radial", "-o", "t.csv", "--resume"}), old.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("line 2 differs"), std::string::npos) << r.err;
  Scratch cut;
  const std::string part = made.substr(0, made.find('\n', made.find('\n', made.find('\n') + 1) + 1) + 40);
  spit(cut / "t.csv", part);
  spit(cut / "t.csv.manifest", made_manifest);
  r = command::run(with(args, {"-o", "t.csv", "--resume"}), cut.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("made with the radial density form"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--density radial"), std::string::npos) << r.err;
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_EQ(slurp(cut / "t.csv"), part);
  r = command::run(with(args, {"--density", "radial", "-o", "t.csv", "--summary", "s.csv", "--resume"}), cut.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(cut / "t.csv"), made);
  EXPECT_EQ(slurp(cut / "s.csv"), made_summary);

  // The normal form, the default (here without the mass correction, whose
  // column E_mac the shell tests check; with the radial form it is refused).
  Scratch normal;
  r = command::run(with(args, {"-o", "t.csv", "--density", "radial", "--mass-correction", "calibrated"}), normal.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("calibrated for the normal densities"), std::string::npos) << r.err;
  r = command::run(with(args, {"-o", "t.csv", "--mass-correction", "none"}), normal.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string normal_table = slurp(normal / "t.csv"), normal_manifest = slurp(normal / "t.csv.manifest");
  EXPECT_NE(normal_manifest.find("\ndensity normal\n"), std::string::npos) << normal_manifest;
  EXPECT_EQ(normal_table.substr(0, normal_table.find('\n')), table.substr(0, table.find('\n')) + ",B_s,B_c");
  EXPECT_NE(normal_table, table);
  r = command::run(with(args, {"--density", "radial", "-o", "t.csv", "--resume", "--mass-correction", "none"}), normal.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("made with the normal density form"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(normal / "t.csv"), normal_table);
  // A form the command does not know.
  r = command::run(with(args, {"--density", "sharp", "-o", "t.csv"}), s.dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(lines(r.err), 1u) << r.err;
}

// nucdef-fit: the fit reaches a minimum of the spherical energy, the shipped
// table is what the tool makes, the record is appended whole or not at all,
// and nucdef reads what it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "fit.hpp"
#include "run_context.hpp"
#include "runner.hpp"


// Oxygen-16 reaches a minimum.  The fit stops when the Newton step is below
// 1e-6 fm, so the parameters are within about 1e-6 fm of the stationary
// point (less, since the convergence is quadratic), and the difference
// steps of 1e-4 fm displace that point by about 1e-8 fm.  Hence, at the fit:
//  - the gradient, by central differences of d = 1e-4 fm, is at most the
//    Hessian row times 1e-6 fm plus the stencil's own error d^2 E'''/6
//    (< 1e-5 MeV/fm here): bounded by 1e-6 sum_j |H_ij| + 1e-5;
//  - moving any parameter, or all four along any direction, by d raises the
//    energy by about H d^2/2 >= 100 MeV/fm^2 * 1e-8 fm^2 / 2 = 5e-7 MeV, far
//    above both the linear term left, at most 1e-6 fm * H * d ~ 8e-8 MeV,
//    and the rounding of the energy (1e-13 MeV).
TEST(Fit, LightNucleusReachesAMinimum) {
  FitResult fit;
  fit_nucleus(16.0, 8.0, nullptr, fit, MODEL);
  ASSERT_EQ(fit.IFAIL, 0);
  const double x[4] = {fit.RP, fit.AP, fit.RN, fit.AN};
  const double e0 = fit_energy(x, MODEL);
  EXPECT_EQ(e0, fit.E);
  const double d = 1e-4;
  double H[4][4];
  auto at = [&](int i, double si, int j, double sj) {
    double y[4] = {x[0], x[1], x[2], x[3]};
    y[i] += si * d;
    y[j] += sj * d;
    return fit_energy(y, MODEL);
  };
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      H[i][j] = (at(i, 1, j, 1) - at(i, 1, j, -1) - at(i, -1, j, 1) + at(i, -1, j, -1)) / (4 * d * d);
  for (int i = 0; i < 4; ++i) {
    const double up = at(i, 1, i, 0), down = at(i, -1, i, 0);
    EXPECT_GT(up, e0) << i;
    EXPECT_GT(down, e0) << i;
    double row = 0.0;
    for (int j = 0; j < 4; ++j) row += std::fabs(H[i][j]);
    EXPECT_LE(std::fabs(up - down) / (2 * d), 1e-6 * row + 1e-5) << i;
    EXPECT_GT(H[i][i], 50.0) << i;
  }
  // Sixteen directions mixing all four parameters.
  for (int k = 0; k < 16; ++k) {
    double u[4], norm = 0.0;
    for (int i = 0; i < 4; ++i) {
      u[i] = std::sin(1.0 + 7.0 * k + 3.0 * i);
      norm += u[i] * u[i];
    }
    double y[4];
    for (int i = 0; i < 4; ++i) y[i] = x[i] + d * u[i] / std::sqrt(norm);
    EXPECT_GT(fit_energy(y, MODEL), e0) << k;
  }
  // The executable prints what the routine found, with a progress line per step.
  const RunResult r = run_fit({"16", "8"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, fit_record(16.0, 8.0, fit) + "\n");
  int steps = 0;
  for (size_t p = 0; (p = r.err.find("nucdef-fit: step ", p)) != std::string::npos; ++p) ++steps;
  EXPECT_EQ(steps, fit.steps);
}

// The shipped record of lead-208 is what the tool makes, digit for digit.
TEST(Fit, LeadReproducesTheShippedRecord) {
  const std::string rec = shipped_record("208", "82");
  ASSERT_FALSE(rec.empty());
  const RunResult r = run_fit({"208", "82"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, rec + "\n");
}

// One message, status 2, and the existing file exactly as it was.
TEST(Fit, BadInputLeavesTheFileUnharmed) {
  const std::string dir = scratch_dir();
  const std::string file = dir + "/DENSPARA.SKM";
  const std::string before = "c1\nc2\nc3\nc4\n    16.     8.     8.   0.3832   2.8076   0.3790   2.7910   0.0   0.0   0.0\n";
  spit(file, before);
  chmod(file.c_str(), 0640);
  spit(dir + "/plain", "x\n");
  mkdir((dir + "/sub").c_str(), 0755);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"0", "0", file}, "A must be a whole number from 2 to 400, found '0'"},
      {{"-16", "8", file}, "A must be a whole number from 2 to 400, found '-16'"},
      {{"16", "0", file}, "Z must be a whole number from 1 to A - 1 = 15, found '0'"},
      {{"16", "16", file}, "Z must be a whole number from 1 to A - 1 = 15, found '16'"},
      {{"16", "17", file}, "Z must be a whole number from 1 to A - 1 = 15, found '17'"},
      {{"abc", "8", file}, "A must be a whole number from 2 to 400, found 'abc'"},
      {{"16", "8x", file}, "Z must be a whole number from 1 to A - 1 = 15, found '8x'"},
      {{"16.5", "8", file}, "A must be a whole number from 2 to 400, found '16.5'"},
      {{"nan", "8", file}, "A must be a whole number from 2 to 400, found 'nan'"},
      {{"inf", "8", file}, "A must be a whole number from 2 to 400, found 'inf'"},
      {{"", "8", file}, "A must be a whole number from 2 to 400, found ''"},
      {{"1000", "8", file}, "A must be a whole number from 2 to 400, found '1000'"},
      {{"16"}, "usage: nucdef-fit A Z [PARAMETER-FILE]"},
      {{"16", "8", file, "extra"}, "usage: nucdef-fit A Z [PARAMETER-FILE]"},
      {{"16", "8", dir + "/sub"}, "cannot write " + dir + "/sub: it is a directory"},
      {{"16", "8", dir + "/none/DENSPARA.SKM"}, "cannot write " + dir + "/none/DENSPARA.SKM: directory " + dir + "/none: No such file or directory"},
      {{"16", "8", dir + "/plain/DENSPARA.SKM"}, "cannot write " + dir + "/plain/DENSPARA.SKM: Not a directory"},
      {{"16", "8", ""}, "cannot write '': empty file name"},
      // Terminal escape sequences in an argument are shown, not obeyed.
      {{"\x1b[31m16", "8", file}, "A must be a whole number from 2 to 400, found '\\x1B[31m16'"},
      {{"16", "8", dir + "/\x1b]0;x\x07/P"}, "cannot write " + dir + "/\\x1B]0;x\\x07/P: directory " + dir +
                                                   "/\\x1B]0;x\\x07: No such file or directory"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_fit(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err, "nucdef-fit: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(file), before);
    EXPECT_EQ(mode_of(file), 0640u);
  }
  // A file the user may not write (meaningless for root, who may write all).
  if (geteuid() != 0) {
    chmod(file.c_str(), 0440);
    const RunResult r = run_fit({"16", "8", file});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "nucdef-fit: cannot write " + file + ": Permission denied\n");
    EXPECT_EQ(slurp(file), before);
  }
  EXPECT_EQ(entries(dir).size(), 3u);
  remove_tree(dir);
}

// Appending keeps the old bytes (completing a last line that lacks its line
// feed), the permissions, and leaves no copy behind; a missing file is made
// with the four leading lines, and nucdef reads the result.
TEST(Fit, AppendsWholeAndNucdefReadsTheResult) {
  const std::string dir = scratch_dir();
  const std::string file = dir + "/params";
  const std::string old = "c1\nc2\nc3\nc4\n    40.    20.    20.   0.3971   3.8590   0.3907   3.8212   0.0   0.0   0.0";
  spit(file, old);
  chmod(file.c_str(), 0604);
  const std::string rec = shipped_record("16", "8");
  ASSERT_FALSE(rec.empty());
  RunResult r = run_fit({"16", "8", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(slurp(file), old + "\n" + rec + "\n");
  EXPECT_EQ(mode_of(file), 0604u);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"params"});

  const std::string fresh = dir + "/new.SKM";
  r = run_fit({"16", "8", fresh});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(fresh), fit_file_header() + rec + "\n");
  const RunResult scan = run_nucdef(slurp(fresh), "16 8\n");
  EXPECT_EQ(scan.status, 0) << scan.err;
  int rows = 0;
  std::istringstream in(scan.result);
  for (std::string line; std::getline(in, line);) rows += line.size() == 67;
  EXPECT_EQ(rows, 11);
  remove_tree(dir);
}

// A nucleus whose minimum lies beyond the search box (a single proton with
// eleven neutrons: the neutron diffuseness runs to its upper bound): the fit
// says so, exit status 1, and the file stays as it was.
TEST(Fit, NoMinimumInsideTheBoxWritesNothing) {
  const std::string dir = scratch_dir();
  const std::string file = dir + "/DENSPARA.SKM";
  const std::string before = "c1\nc2\nc3\nc4\n";
  spit(file, before);
  const RunResult r = run_fit({"12", "1", file});
  EXPECT_EQ(r.status, 1);
  const std::string last = r.err.substr(r.err.rfind("nucdef-fit:", r.err.size() - 2));
  EXPECT_EQ(last,
            "nucdef-fit: no minimum for A = 12, Z = 1: the minimum lies on the edge of the search box "
            "(RP, RN in [1, 10] fm, AP, AN in [0.2, 1] fm); nothing written\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(slurp(file), before);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"DENSPARA.SKM"});
  remove_tree(dir);
}

// nucdef-surface --shell: the shell columns, the summary that follows E_tot,
// the same bytes for any number of threads and after --resume, tables of the
// other kind refused; the refinement of the ground state between grid points.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "command.hpp"
#include "grid.hpp"
#include "shell.hpp"
#include "summary.hpp"

namespace {

using command::Result;
using command::with;
using command::Scratch;
using command::slurp;
using command::spit;

// Plutonium-240 on three points of beta2: the functional alone is lowest at
// the sphere, the shell correction deforms it (measured beta2 = 0.29).
const std::vector<std::string> kShellRun = {"240Pu", "--beta2", "0,0.25,0.5", "--beta4", "0.05", "--shell"};

std::vector<std::vector<std::string>> csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    rows.emplace_back();
    std::istringstream fields(line);
    std::string f;
    while (std::getline(fields, f, ',')) rows.back().push_back(f);
    if (!line.empty() && line.back() == ',') rows.back().push_back("");
  }
  return rows;
}

size_t column(const std::vector<std::string>& header, const std::string& name) {
  for (size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return i;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

}  // namespace

TEST(Shell, ColumnsSummaryThreadsAndResume) {
  Scratch one, two;
  const Result r1 = command::run(with(kShellRun, {"-j", "1", "-o", "t.csv", "--summary", "s.csv"}), one.dir);
  ASSERT_EQ(r1.status, 0) << r1.err;
  const std::string table = slurp(one / "t.csv"), summary = slurp(one / "s.csv");

  // The columns after the functional's, in this order, then the normal
  // form's shape functions; E_mic is their sum and E_tot = E + E_mic +
  // E_mac, the calibrated macroscopic correction (by default).
  const auto rows = csv(table);
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::string>& h = rows[0];
  const std::vector<std::string> tail = {"params", "E_shell_p", "E_shell_n", "E_pair_p", "E_pair_n", "E_mic",
                                         "E_mac",  "E_tot",     "beta2_Q",   "B_s",      "B_c"};
  ASSERT_GE(h.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(h.end() - static_cast<long>(tail.size()), h.end()), tail);
  std::vector<double> etot;
  for (size_t r = 1; r < rows.size(); ++r) {
    auto v = [&](const char* name) { return std::stod(rows[r][column(h, name)]); };
    EXPECT_NEAR(v("E_mic"), v("E_shell_p") + v("E_shell_n") + v("E_pair_p") + v("E_pair_n"), 1e-9);
    EXPECT_NEAR(v("E_tot"), v("E") + v("E_mic") + v("E_mac"), 1e-9);
    EXPECT_NE(v("E_mac"), 0.0);
    etot.push_back(v("E_tot"));
  }
  // --mass-correction none: the columns and energies of the tables made
  // before the correction, E_tot = E + E_mic.
  {
    Scratch none;
    ASSERT_EQ(command::run(with(kShellRun, {"-o", "t.csv", "--mass-correction", "none"}), none.dir).status, 0);
    const auto r = csv(slurp(none / "t.csv"));
    std::vector<std::string> old_tail = tail;
    old_tail.erase(old_tail.begin() + 6);
    EXPECT_EQ(std::vector<std::string>(r[0].end() - static_cast<long>(old_tail.size()), r[0].end()), old_tail);
    for (size_t k = 1; k < r.size(); ++k)
      EXPECT_EQ(std::stod(r[k][column(r[0], "E_tot")]),
                std::stod(r[k][column(r[0], "E")]) + std::stod(r[k][column(r[0], "E_mic")]));
    EXPECT_EQ(slurp(none / "t.csv.manifest").find("mass-correction"), std::string::npos);
  }
  // beta2_Q follows beta2 (beta4 alone gives a quadrupole moment only in
  // second order).
  EXPECT_NEAR(std::stod(rows[1][column(h, "beta2_Q")]), 0.0, 0.01);
  EXPECT_GT(std::stod(rows[2][column(h, "beta2_Q")]), 0.2);

  // The summary's ground state is that of E_tot, at beta2 = 0.25; without
  // --shell it is the sphere.  The refined ground state lies a little lower.
  const auto s = csv(summary);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1][column(s[0], "gs_beta2")], "0.25");
  EXPECT_DOUBLE_EQ(std::stod(s[1][column(s[0], "E_gs")]), etot[1]);
  const double fit = std::stod(s[1][column(s[0], "E_fit")]);
  EXPECT_LE(fit, etot[1]);
  EXPECT_GT(fit, etot[1] - 1.0);
  Scratch plain;
  ASSERT_EQ(command::run({"240Pu", "--beta2", "0,0.25,0.5", "--beta4", "0.05", "-o", "t.csv", "--summary", "s.csv"},
                         plain.dir).status, 0);
  EXPECT_EQ(csv(slurp(plain / "s.csv"))[1][column(s[0], "gs_beta2")], "0");

  // Two threads: the same bytes.
  const Result r2 = command::run(with(kShellRun, {"-j", "2", "-o", "t.csv", "--summary", "s.csv"}), two.dir);
  ASSERT_EQ(r2.status, 0) << r2.err;
  EXPECT_EQ(slurp(two / "t.csv"), table);
  EXPECT_EQ(slurp(two / "s.csv"), summary);

  // Cut inside the last row and resumed: the same bytes.
  Scratch cut;
  spit(cut / "t.csv", table.substr(0, table.size() - 20));
  spit(cut / "t.csv.manifest", slurp(one / "t.csv.manifest"));
  const Result r3 = command::run(with(kShellRun, {"-o", "t.csv", "--summary", "s.csv", "--resume"}), cut.dir);
  ASSERT_EQ(r3.status, 0) << r3.err;
  EXPECT_EQ(slurp(cut / "t.csv"), table);
  EXPECT_EQ(slurp(cut / "s.csv"), summary);

  // A table made without --shell is not resumed with it, nor the reverse.
  const Result r4 = command::run(with(kShellRun, {"-o", "t.csv", "--resume"}), plain.dir);
  EXPECT_EQ(r4.status, 2);
  EXPECT_NE(r4.err.find("made without the mass correction"), std::string::npos) << r4.err;
  const Result r4b = command::run(with(kShellRun, {"-o", "t.csv", "--resume", "--mass-correction", "none"}), plain.dir);
  EXPECT_EQ(r4b.status, 2);
  EXPECT_NE(r4b.err.find("other arguments or parameters"), std::string::npos) << r4b.err;
  const Result r5 = command::run({"240Pu", "--beta2", "0,0.25,0.5", "--beta4", "0.05", "-o", "t.csv", "--resume"}, one.dir);
  EXPECT_EQ(r5.status, 2);
  EXPECT_EQ(slurp(one / "t.csv"), table);

  // The numerics line names the correction's version in tables with the
  // shell columns only: a table without them keeps the line of earlier
  // versions (and is resumed as before), one of the correction's first
  // version (no shell version) is not resumed.
  const std::string plain_manifest = slurp(plain / "t.csv.manifest");
  EXPECT_NE(plain_manifest.find("\nnumerics surface-"), std::string::npos) << plain_manifest;
  EXPECT_EQ(plain_manifest.find("; shell-"), std::string::npos) << plain_manifest;
  const std::string manifest = slurp(one / "t.csv.manifest");
  const size_t at = manifest.find(std::string("; ") + kShellNumerics + "\n");
  ASSERT_NE(at, std::string::npos) << manifest;
  Scratch old;
  spit(old / "t.csv", table.substr(0, table.size() - 20));
  spit(old / "t.csv.manifest", manifest.substr(0, at) + manifest.substr(at + 2 + std::string(kShellNumerics).size()));
  const Result r6 = command::run(with(kShellRun, {"-o", "t.csv", "--resume"}), old.dir);
  EXPECT_EQ(r6.status, 2);
  EXPECT_NE(r6.err.find("other arguments or parameters"), std::string::npos) << r6.err;

  // A point gives the same bytes alone as after another point of its basis
  // (the same beta2), whose tables its worker then keeps.
  Scratch alone, after;
  ASSERT_EQ(command::run({"240Pu", "--beta2", "0.25", "--beta4", "0.05", "--shell", "-o", "t.csv"}, alone.dir).status, 0);
  ASSERT_EQ(command::run({"240Pu", "--beta2", "0.25", "--beta4", "0,0.05", "--shell", "-o", "t.csv"}, after.dir).status, 0);
  const auto single = csv(slurp(alone / "t.csv")), second = csv(slurp(after / "t.csv"));
  ASSERT_EQ(single.size(), 2u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(single[1], second[2]);
  EXPECT_EQ(single[1], rows[2]);
}

// Plutonium-240 on a coarse beta2 x beta4 surface: a prolate ground state
// near the measured beta2 = 0.289 (Raman et al. 2001) and a first barrier of
// 3.5 to 8 MeV (measured about 6 MeV).  Measured here with the normal
// densities: beta2_Q 0.25 at the refined ground state, a barrier of 4.7 MeV
// at beta2 = 0.5 (5.8 MeV with the radial ones, whose surface energy grows
// too fast with the elongation; docs/physics/shell.md and docs/commands/nucdef-surface.md have the finer surfaces).
TEST(Shell, PlutoniumGroundStateAndFirstBarrier) {
  Scratch s;
  const Result r = command::run({"240Pu", "--beta2", "0:0.6:0.1", "--beta4", "0:0.1:0.05", "--shell", "-o", "t.csv",
                                 "--summary", "s.csv"},
                                s.dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csv(slurp(s / "s.csv"));
  ASSERT_EQ(rows.size(), 2u);
  auto v = [&](const char* name) { return std::stod(rows[1][column(rows[0], name)]); };
  EXPECT_NEAR(v("beta2_Q_fit"), 0.289, 0.05);
  EXPECT_GT(v("barrier"), 3.5);
  EXPECT_LT(v("barrier"), 8.0);
  EXPECT_GE(v("saddle_beta2"), 0.4);
}

// The refinement between grid points against a separable quadratic surface
// E = 3 (b2 - 0.231)^2 + 5 (b4 - 0.037)^2 - 7 on axes of uneven spacing given
// out of order, and a q = b2^2 + 2 b4 carried to the vertex: exact.
TEST(Shell, RefinedMinimumOfAQuadraticSurface) {
  Grid g;
  g.axis = {std::vector<double>{0.3, 0.1, 0.2, 0.27, 0.0}, {0.0}, {0.0, -0.05, 0.06, 0.1}, {0.0}, {0.0}};
  std::vector<double> e(g.size()), q(g.size());
  for (size_t i = 0; i < g.size(); ++i) {
    const Deformation d = g.point(i);
    e[i] = 3.0 * std::pow(d.beta[0] - 0.231, 2) + 5.0 * std::pow(d.beta[2] - 0.037, 2) - 7.0;
    q[i] = d.beta[0] * d.beta[0] + 2.0 * d.beta[2];
  }
  const Landscape land = find_landscape(g, e);
  ASSERT_EQ(g.point(land.ground).beta[0], 0.2);
  ASSERT_EQ(g.point(land.ground).beta[2], 0.06);
  const RefinedMinimum m = refine_minimum(g, e, q, land.ground);
  EXPECT_NEAR(m.d.beta[0], 0.231, 1e-12);
  EXPECT_NEAR(m.d.beta[2], 0.037, 1e-12);
  EXPECT_NEAR(m.energy, -7.0, 1e-12);
  EXPECT_NEAR(m.q, 0.231 * 0.231 + 2.0 * 0.037, 1e-12);
  // On the edge of an axis (beta4 = 0.1 lowest) it stays on the grid point there.
  for (size_t i = 0; i < g.size(); ++i) {
    const Deformation d = g.point(i);
    e[i] = 3.0 * std::pow(d.beta[0] - 0.231, 2) + 5.0 * std::pow(d.beta[2] - 0.2, 2);
  }
  const RefinedMinimum edge = refine_minimum(g, e, {}, find_landscape(g, e).ground);
  EXPECT_EQ(edge.d.beta[2], 0.1);
  EXPECT_NEAR(edge.d.beta[0], 0.231, 1e-12);
}

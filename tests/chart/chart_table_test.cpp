// The chart's arithmetic: the atomic mass excess against the measured
// table's own conversion on every row, separation energies and Q values
// against the evaluation's mass differences, the drip-line scan (with a
// re-entrant nucleus) on synthetic chains, the liquid-drop band against the
// measured chart, and the readers' refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <tuple>
#include <sstream>
#include <string>

#include "chart_select.hpp"
#include "chart_table.hpp"
#include "mass.hpp"

namespace {

const std::string kMeasured = std::string(NUCDEF_SOURCE_DIR) + "/data/ame2020_masses.csv";

// The rows of the shipped table as text fields: (Z, N) -> delta as printed.
struct MeasuredRow {
  int Z, N;
  std::string delta;
  double binding;
};
std::vector<MeasuredRow> measured_rows() {
  std::ifstream in(kMeasured);
  std::string line;
  std::vector<MeasuredRow> rows;
  bool header = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (!header) {
      header = true;
      continue;
    }
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string x; std::getline(s, x, ',');) f.push_back(x);
    rows.push_back({std::stoi(f[1]), std::stoi(f[2]), f[4], std::stod(f[6])});
  }
  return rows;
}

// A chart input of nuclei (Z, N, E_gs), nothing copied.
ChartInput input_of(const std::vector<std::tuple<int, int, double>>& nuclei) {
  ChartInput in;
  for (const auto& [Z, N, E] : nuclei) in.nuclei.push_back(ChartNucleus{Z, N, E, {}});
  return in;
}

}  // namespace

// tools/import-ame.py writes B_nuc from the evaluation's delta by the same
// formula: from B_nuc the atomic mass excess must come back to delta, to
// the printed precision of both (delta's last decimal in keV, B_nuc's 1 eV).
TEST(MassExcess, ReproducesTheMeasuredTableFromItsNuclearBinding) {
  const std::vector<MeasuredRow> rows = measured_rows();
  ASSERT_GT(rows.size(), 2500u);
  for (const MeasuredRow& r : rows) {
    const size_t point = r.delta.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(r.delta.size() - point - 1);
    const double tolerance = 0.5e-3 * std::pow(10.0, -decimals) + 0.5e-6 + 1e-9;
    EXPECT_NEAR(atomic_mass_excess(r.Z, r.N, -r.binding), std::stod(r.delta) * 1e-3, tolerance)
        << "Z = " << r.Z << ", N = " << r.N;
  }
  // The table reader gives the same numbers, in MeV.
  const MeasuredMasses m = read_measured_masses(kMeasured);
  EXPECT_EQ(m.size(), rows.size());
  // In MeV as printed: the evaluation's digits, the decimal point moved.
  EXPECT_EQ(m.at({82, 126}).excess, -21.748519);
  EXPECT_EQ(m.at({82, 126}).uncertainty, 0.001148);
  EXPECT_EQ(m.at({82, 111}).excess, -22.229255);
  EXPECT_DOUBLE_EQ(m.at({82, 126}).binding, 1635.862980);
}

// With the measured nuclear energies as ground states, the chart's
// separation energies and Q values are the evaluation's: the differences of
// its printed mass excesses (and, by hand, S_n(208Pb) = 7367.87 keV and
// Q_alpha(210Po) = 5407.53 keV).  The electrons' binding cancels in the
// neutron differences and not in the others, so this holds the formula's
// every term.
TEST(ChartTable, SeparationEnergiesAndQValuesAreTheEvaluationsDifferences) {
  std::map<std::pair<int, int>, double> delta;  // MeV
  std::vector<std::tuple<int, int, double>> nuclei;
  for (const MeasuredRow& r : measured_rows()) {
    delta[{r.Z, r.N}] = std::stod(r.delta) * 1e-3;
    if (r.Z >= 80 && r.Z <= 84 && r.N >= 124 && r.N <= 128) nuclei.emplace_back(r.Z, r.N, -r.binding);
  }
  ASSERT_EQ(nuclei.size(), 25u);
  const ChartInput in = input_of(nuclei);
  const Chart chart = make_chart(in, read_measured_masses(kMeasured));
  auto d = [&](int Z, int N) { return delta.at({Z, N}); };
  const double tol = 2e-5;  // the printed decimals of two or three mass excesses
  size_t checked = 0;
  for (size_t i = 0; i < in.nuclei.size(); ++i) {
    const int Z = in.nuclei[i].Z, N = in.nuclei[i].N;
    const ChartRow& r = chart.rows[i];
    SCOPED_TRACE("Z = " + std::to_string(Z) + ", N = " + std::to_string(N));
    EXPECT_NEAR(r.mass_excess, d(Z, N), tol);
    ASSERT_TRUE(r.measured);
    EXPECT_DOUBLE_EQ(*r.measured, d(Z, N));
    EXPECT_EQ(r.S_n.has_value(), N > 124);
    EXPECT_EQ(r.S_2n.has_value(), N > 125);
    EXPECT_EQ(r.S_p.has_value(), Z > 80);
    EXPECT_EQ(r.S_2p.has_value(), Z > 81);
    EXPECT_EQ(r.Q_alpha.has_value(), Z > 81 && N > 125);
    EXPECT_EQ(r.Q_beta_minus.has_value(), Z < 84 && N > 124);
    if (r.S_n) {
      EXPECT_NEAR(*r.S_n, d(Z, N - 1) + 8.07131806 - d(Z, N), tol);
    }
    if (r.S_2n) {
      EXPECT_NEAR(*r.S_2n, d(Z, N - 2) + 2 * 8.07131806 - d(Z, N), tol);
    }
    if (r.S_p) {
      EXPECT_NEAR(*r.S_p, d(Z - 1, N) + 7.288971064 - d(Z, N), tol);
    }
    if (r.S_2p) {
      EXPECT_NEAR(*r.S_2p, d(Z - 2, N) + 2 * 7.288971064 - d(Z, N), tol);
    }
    if (r.Q_alpha) {
      EXPECT_NEAR(*r.Q_alpha, d(Z, N) - d(Z - 2, N - 2) - 2.42491587, tol);
    }
    if (r.Q_beta_minus) {
      EXPECT_NEAR(*r.Q_beta_minus, d(Z, N) - d(Z + 1, N - 1), tol);
    }
    if (Z == 82 && N == 126) {
      EXPECT_NEAR(*r.S_n, 7.36787, 1e-5);
      ++checked;
    }
    if (Z == 84 && N == 126) {
      EXPECT_NEAR(*r.Q_alpha, 5.40753, 1e-5);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 2u);
}

// Along a chain the separation energy is given; the energies follow from it
// (S = E(n-1) - E(n) for the neutron chain, exactly in binary fractions).
// Chain values from the start (the most bound, at the first member):
// S = 5, 3, -0.5, 1, -0.9, 0.2, -0.3, 0.4: the one-nucleon line is crossed
// at the third member after the start, with members 4, 6 and 8 bound again;
// the pair values (the sums of two) are 8, 2.5, 0.5, 0.1, -0.7, -0.1, 0.1:
// crossed at member 6, member 8 re-entrant.  The same numbers along an
// isotonic chain give the proton lines, the energies corrected for the
// electrons' binding so that S_p is S as well.
TEST(ChartTable, DripLinesStopAtTheFirstNegativeSeparationAndListReentrantNuclei) {
  const double S[] = {5, 3, -0.5, 1, -0.9, 0.2, -0.3, 0.4};
  for (bool neutron : {true, false}) {
    SCOPED_TRACE(neutron ? "isotopes" : "isotones");
    std::vector<std::tuple<int, int, double>> chain;
    const int first = 70, fixed = 50;
    double E = -1000.0;
    // The proton chain's electrons: correct the energies so that S_p is S
    // exactly, as the neutron chain's is.
    auto electrons = [&](int Z) { return neutron ? 0.0 : electron_binding(Z) - Z * kHydrogenElectronBinding; };
    for (int k = 0; k <= 8; ++k) {
      if (k > 0) E -= S[k - 1];
      const int n = first + k;
      chain.emplace_back(neutron ? fixed : n, neutron ? n : fixed, E + electrons(n) - electrons(first));
    }
    const ChartInput in = input_of(chain);
    const Chart chart = make_chart(in, {});
    const DripKind one = neutron ? DripKind::neutron : DripKind::proton;
    const DripKind two = neutron ? DripKind::two_neutron : DripKind::two_proton;
    const DripLine* l1 = nullptr;
    const DripLine* l2 = nullptr;
    for (const DripLine& l : chart.drip_lines) {
      if (l.kind == one && l.chain == fixed) l1 = &l;
      if (l.kind == two && l.chain == fixed) l2 = &l;
    }
    ASSERT_TRUE(l1 && l2);
    EXPECT_EQ(l1->start, 70);
    EXPECT_EQ(l1->last_bound, 72);
    EXPECT_EQ(l1->first_unbound, 73);
    EXPECT_EQ(l1->reentrant, (std::vector<int>{74, 76, 78}));
    EXPECT_EQ(l2->last_bound, 75);
    EXPECT_EQ(l2->first_unbound, 76);
    EXPECT_EQ(l2->reentrant, (std::vector<int>{78}));
    // Bound inside both lines; 74 and 78 bound against every emission
    // beyond them, the others not.
    const char* bound[] = {"yes", "yes", "yes", "no", "reentrant", "no", "no", "no", "reentrant"};
    for (size_t i = 0; i < chart.rows.size(); ++i) {
      EXPECT_EQ(chart.rows[i].bound, bound[i]) << "member " << first + static_cast<int>(i);
      EXPECT_EQ(chart.rows[i].reach, i < 3 ? "ok" : "unbound");
    }
    // The chains across have one member each: their lines lie beyond the
    // range, and the note says so in runs of numbers.
    const std::string beyond = drip_lines_beyond(chart);
    EXPECT_NE(beyond.find(neutron ? "proton drip line of N = 70-78" : "neutron drip line of Z = 70-78"),
              std::string::npos)
        << beyond;
    EXPECT_EQ(beyond.find(neutron ? "neutron drip line of Z = 50" : "proton drip line of N = 50"), std::string::npos)
        << beyond;
  }
}

TEST(ChartTable, CsvCopiesTheGroundStateColumnsAndLeavesMissingValuesEmpty) {
  const std::string ground =
      "A,Z,E_sph,gs_beta2,gs_beta3,gs_beta4,gs_beta5,gs_beta6,gs_beta2_Q,E_gs,E_def_gs,params\n"
      "20,10,-150,0.1,0,0.02,0,0,0.11,-151.5,-1.5,file\n"
      "21,10,-160,0.2,0,0.03,0,0,0.21,-158.25,1.75,fit\n";
  const ChartInput in = parse_ground_states(ground, "gs.csv");
  ASSERT_EQ(in.copied_names.size(), 7u);
  const Chart chart = make_chart(in, {{{10, 10}, MeasuredMass{-7.0419, 0, 0}}});
  std::istringstream lines(chart_csv(in, chart));
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(lines, line);) {
    rows.emplace_back();
    std::stringstream fields(line + ",");
    for (std::string f; std::getline(fields, f, ',');) rows.back().push_back(f);
  }
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::string> header = {
      "A", "Z", "N", "gs_beta2", "gs_beta3", "gs_beta4", "gs_beta5", "gs_beta6", "gs_beta2_Q", "E_gs",
      "mass_excess", "mass_excess_measured", "mass_excess_difference", "S_n", "S_2n", "S_p", "S_2p",
      "Q_alpha", "Q_beta_minus", "bound", "reach"};
  EXPECT_EQ(rows[0], header);
  const std::vector<std::string> copied = {"20", "10", "10", "0.1", "0", "0.02", "0", "0", "0.11", "-151.5"};
  EXPECT_EQ(std::vector<std::string>(rows[1].begin(), rows[1].begin() + 10), copied);
  // 20Ne has its measured mass and the difference; 21Ne only S_n =
  // E(20Ne) - E(21Ne) (the electrons cancel); every other value is empty.
  EXPECT_EQ(rows[1][11], "-7.0419");
  EXPECT_NEAR(std::stod(rows[1][12]), std::stod(rows[1][10]) + 7.0419, 1e-12);
  EXPECT_EQ(rows[2][11], "");
  EXPECT_EQ(rows[2][12], "");
  EXPECT_NEAR(std::stod(rows[2][13]), 6.75, 1e-12);
  for (size_t c = 14; c <= 18; ++c) EXPECT_EQ(rows[2][c], "") << header[c];
  for (size_t c = 13; c <= 18; ++c) EXPECT_EQ(rows[1][c], "") << header[c];
  EXPECT_EQ(rows[1][19], "yes");
  EXPECT_EQ(rows[2][20], "light");
}

TEST(ChartTable, ReadersRefuseWhatTheyCannotUse) {
  const std::pair<std::string, std::string> ground[] = {
      {"A,Z,gs_beta2\n", "no column E_gs"},
      {"A,Z,E_gs\n20,10\n", "line 2: expected 3 fields, found 2"},
      {"A,Z,E_gs\n20,10,x\n", "line 2: E_gs is 'x', not a number"},
      {"A,Z,E_gs\n20,20,-1\n", "not whole numbers with 1 <= Z < A"},
      {"A,Z,E_gs\n20,10,-1\n20,10,-2\n", "line 3: a second row of A = 20, Z = 10"},
  };
  for (const auto& [text, message] : ground) {
    try {
      parse_ground_states(text, "gs.csv");
      ADD_FAILURE() << text;
    } catch (const ChartError& e) {
      EXPECT_NE(std::string(e.what()).find("gs.csv"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  const std::string header = "A,Z,N,element,delta,delta_err,B_nuc\n";
  const std::pair<std::string, std::string> measured[] = {
      {"A,Z,N,delta\n", "line 1: expected the header"},
      {"# only a comment\n", "no header"},
      {header + "4,2,2,He,2424.9,0.1\n", "line 2: expected 7 fields, found 6"},
      {header + "4,2,2,He,nan,0.1,28.3\n", "line 2: field 5 is not a number"},
      {header + "5,2,2,He,2424.9,0.1,28.3\n", "A = Z + N"},
      {header + "4,2,2,He,2424.9,0.1,28.3\n4,2,2,He,2424.9,0.1,28.3\n", "line 3: a second row"},
  };
  for (const auto& [text, message] : measured) {
    try {
      parse_measured_masses(text, "m.csv");
      ADD_FAILURE() << text;
    } catch (const MeasuredMassError& e) {
      EXPECT_NE(std::string(e.what()).find("m.csv"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

// The band of each Z from 8 on holds every measured nucleus at the default
// margin (the evaluation's chart reaches the drip lines for the light
// elements and the proton drip line up to bismuth), and its edges move
// outward with the margin.
TEST(ChartSelection, TheDefaultBandHoldsEveryMeasuredNucleus) {
  size_t held = 0;
  for (const MeasuredRow& r : measured_rows()) {
    if (r.Z < 8) continue;
    const NumberRange band = liquid_drop_band(r.Z, kDefaultDripMargin);
    EXPECT_TRUE(band.lo <= r.N && r.N <= band.hi) << "Z = " << r.Z << ", N = " << r.N;
    ++held;
  }
  EXPECT_GT(held, 2400u);
  const NumberRange narrow = liquid_drop_band(50, 0), wide = liquid_drop_band(50, 6);
  EXPECT_EQ(wide.lo, narrow.lo - 6);
  EXPECT_EQ(wide.hi, narrow.hi + 6);
  ChartSelection s;
  s.Z = {50, 51};
  s.N = NumberRange{60, 62};
  const std::vector<Nuclide> nuclei = chart_nuclei(s);
  ASSERT_EQ(nuclei.size(), 6u);
  EXPECT_EQ(nuclei[0].A, 110);
  EXPECT_EQ(nuclei[3].Z, 51);
  EXPECT_EQ(describe_selection(s), "Z 50:51 N 60:62");
}

// The chart of nuclides as a table: from the ground states of a range of
// nuclei (the rows of a nucdef-search table, E_gs = E_tot at the ground
// state with the shell correction), each nucleus's atomic mass excess
// (mass.hpp), the measured one beside it, separation energies and Q values
// from the model's own masses, and the drip lines the model finds.
//
// Separation energies and Q values (MeV), differences of atomic mass
// excesses Delta as the evaluation defines them, Delta_n, Delta_H and
// Delta(4He) the evaluation's (mass.hpp):
//   S_n  = Delta(Z, N-1) + Delta_n - Delta(Z, N)
//   S_2n = Delta(Z, N-2) + 2 Delta_n - Delta(Z, N)
//   S_p  = Delta(Z-1, N) + Delta_H - Delta(Z, N)
//   S_2p = Delta(Z-2, N) + 2 Delta_H - Delta(Z, N)
//   Q_alpha = Delta(Z, N) - Delta(Z-2, N-2) - Delta(4He)
//   Q_beta_minus = Delta(Z, N) - Delta(Z+1, N-1)
// each empty where a nucleus it needs is not in the chart.
//
// Drip lines.  Along each isotopic chain (one Z, in order of N) the scan
// starts at its most bound isotope (the largest binding per nucleon
// -E_gs/A; the lowest N of equals) and goes to more neutrons: the neutron
// drip line is crossed at the first isotope whose S_n is negative, and the
// two-neutron drip line at the first whose S_2n is negative (isotopes whose
// value is empty, for want of a neighbour, are passed over).  The drip line
// lies after the last isotope before that one (`last_bound`).  Along each
// isotonic chain (one N, in order of Z) the same with S_p and S_2p gives the
// proton and two-proton drip lines.  When no value along the scan is
// negative the drip line lies beyond the computed range: `last_bound` is the
// chain's last nucleus and `first_unbound` is absent.  A nucleus beyond the
// first unbound one whose value of that kind is again >= 0 is re-entrant:
// listed with its drip line.
//
// Per nucleus: `bound` is "yes" inside every drip line of its isotopic and
// isotonic chains; else "reentrant" when its own S_n, S_2n, S_p and S_2p
// (those there are) are all >= 0; else "no".  `reach` says whether the
// model's numbers are meant for it: "light" below A = 40, "continuum" where
// the ground states' table says that the neutrons' Fermi level lies near
// the continuum (surface/reach.hpp), "unbound" when it is not bound (its
// bound is not "yes"), else "ok".
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mass.hpp"

// A nucleus of the chart: its Z, N, ground-state energy E_gs (MeV) and the
// ground-state columns the chart copies, as the search table wrote them.
struct ChartNucleus {
  int Z = 0, N = 0;
  double energy = 0.0;
  std::vector<std::string> copied;
  bool continuum = false;  // the ground-state table's reach says "continuum" (surface/reach.hpp)
};

// The ground-state columns copied into the chart, in order, when the
// ground-state table has them (E_mic_gs with the shell correction, E_mac_gs
// with a calibrated macroscopic correction).
inline constexpr const char* kChartCopiedColumns[] = {"gs_beta2",   "gs_beta3", "gs_beta4", "gs_beta5", "gs_beta6",
                                                      "gs_beta2_Q", "E_gs",     "E_mic_gs", "E_mac_gs"};

struct ChartInput {
  std::vector<std::string> copied_names;  // the copied columns this table has
  std::vector<ChartNucleus> nuclei;       // in the table's order
};

struct ChartError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The nuclei of a ground-state table's text (a nucdef-search table: a header
// naming A, Z, E_gs and the columns to copy, one row a nucleus), `name`
// naming it in messages.  Throws ChartError: a header without A, Z or E_gs,
// a row with another number of fields, a field of A, Z or E_gs that is not a
// number, a nucleus given twice.
ChartInput parse_ground_states(const std::string& text, const std::string& name);

enum class DripKind { neutron, two_neutron, proton, two_proton };

// A drip line of one chain: Z for the neutron lines, N for the proton lines;
// the other numbers are N (neutron lines) or Z (proton lines).
struct DripLine {
  DripKind kind = DripKind::neutron;
  int chain = 0;
  int start = 0;                      // the most bound nucleus, where the scan starts
  int last_bound = 0;                 // the last nucleus before the first unbound one
  std::optional<int> first_unbound;   // absent: beyond the computed range
  std::vector<int> reentrant;         // bound again beyond the first unbound one
};

// What the chart says of one nucleus (the nuclei in the input's order).
struct ChartRow {
  double mass_excess = 0.0;
  std::optional<double> measured;  // the measured mass excess, where there is one
  std::optional<double> S_n, S_2n, S_p, S_2p, Q_alpha, Q_beta_minus;
  std::string bound;  // "yes", "reentrant", "no"
  std::string reach;  // "ok", "light", "continuum", "unbound"
};

struct Chart {
  std::vector<ChartRow> rows;
  std::vector<DripLine> drip_lines;  // neutron lines by Z, then proton lines by N, each kind in turn
};

// The chart of `input` (see the top).
Chart make_chart(const ChartInput& input, const MeasuredMasses& measured);

// The chart as CSV: the header A,Z,N, the copied columns, mass_excess,
// mass_excess_measured, mass_excess_difference (model - measured), S_n,
// S_2n, S_p, S_2p, Q_alpha, Q_beta_minus, bound, reach; one row a nucleus.
std::string chart_csv(const ChartInput& input, const Chart& chart);

// The drip lines as CSV: drip_line (neutron, two_neutron, proton,
// two_proton), Z, N (the chain's number, the other empty), start,
// last_bound, first_unbound (empty beyond the computed range), status
// ("found" or "beyond range"), reentrant (the re-entrant nuclei's numbers
// separated by blanks).
std::string drip_lines_csv(const Chart& chart);

// The drip lines that lie beyond the computed range, in words for a note
// ("neutron drip line of Z = 50, 52; two-proton drip line of N = 60"), or
// empty when every one was found.
std::string drip_lines_beyond(const Chart& chart);

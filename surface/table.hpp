// The files of a surface run: the table (CSV), its manifest, and the
// summary.
//
// Table: a header line naming the columns, then one row per unit in unit
// order.  Columns (energies MeV, lengths fm):
//   A, Z, beta2 .. beta6, E, E_def (E minus the nucleus's spherical E),
//   E_skyrme, E_coul_exch, E_coul_dir (the parts of E), R_p, R_n (the fitted
//   radius parameters), Q0_p (proton quadrupole moment, fm^2), rms_p, rms_n,
//   params ("file" or "fit"),
// and for a run with the shell correction (surface/shell.hpp) after them:
//   E_shell_p, E_shell_n, E_pair_p, E_pair_n, E_mic (their sum), E_tot
//   (E + E_mic), beta2_Q.
// Numbers are the shortest decimal forms that read back to the same double.
//
// Manifest: a small text file beside the table (the table's name plus
// ".manifest") that records everything the table's bytes depend on: the
// format and the numerics of this program, the columns, every value of
// every axis and every nucleus with its parameters.  A table is resumed only
// when the manifest of the new arguments is the same, byte for byte.
//
// Summary: one row per nucleus: A, Z, E_sph, gs_beta2 .. gs_beta6, E_gs,
// saddle_beta2 .. saddle_beta6, E_saddle, barrier (E_saddle - E_gs; the
// saddle fields empty when the grid holds no saddle), then E_def_gs
// (E_gs - E_sph), the spherical parameters a_p, R_p_sph, a_n, R_n_sph and
// params.  With the shell correction every energy of the summary is E_tot
// (E_sph that of the spherical shape, which the grid need not hold), and
// after params come beta2_Q_gs (at the ground state), the ground state
// refined between grid points (refine_minimum: fit_beta2 .. fit_beta6,
// E_fit) and beta2_Q_fit, beta2_Q carried to the refined point.  Last come
// the barrier structure along the grid path (surface/barrier.hpp): for each
// of the inner barrier, the second well and the outer barrier, its point
// <name>_beta2 .. <name>_beta6, with the shell correction <name>_beta2_Q,
// and E_<name>, its energy above E_gs; empty fields where there is none.
//
// Path: the points of a fission path, one row each, in order from the ground
// state: A, Z, step (0, 1, ... along the path), kind (how the point was
// found: "grid" for a grid's path), beta2 .. beta6, beta2_Q (empty when not
// known), E (E_tot with the shell correction), E_above_gs and feature (the
// name of a hump or well that matters, feature_name, else empty).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <stdexcept>
#include <string>
#include <vector>

#include "run.hpp"
#include "barrier.hpp"
#include "summary.hpp"

// The version of the numbers a point yields (the manifest's "numerics").
const char* surface_numerics();

std::string table_header(const SurfaceRun& run);
// The row of `unit` (with its line feed); e_sph: its nucleus's spherical E.
std::string table_row(const SurfaceRun& run, size_t unit, const PointEnergy& e, double e_sph);
std::string manifest_text(const SurfaceRun& run);
// The manifest's lines of the nuclei: "nucleus A Z source a_p R_p a_n R_n".
std::string manifest_nuclei(const std::vector<NucleusEntry>& nuclei);

// A table that cannot be resumed: the message names the file, the line and
// the problem.
struct TableError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What an interrupted table holds.
struct TableState {
  size_t rows = 0;             // complete rows, units 0 .. rows-1
  std::uintmax_t keep = 0;     // bytes up to the end of the last complete line
  bool torn = false;           // a last line without its line feed follows
  std::vector<double> energy;  // E of each complete row (E_tot with the shell correction)
  std::vector<double> beta2_q; // beta2_Q of each complete row (with the shell correction)
};

// Reads table `path` written for `run`: the header must be this run's, every
// complete row must begin with the A, Z and betas of its unit and have every
// column; a last line without its line feed is reported as torn.  Throws
// TableError.
TableState scan_table(const std::string& path, const SurfaceRun& run);
// The same for a table whose rows hold `units` (row i: unit units[i]).
TableState scan_table(const std::string& path, const SurfaceRun& run, const UnitList& units);

std::string summary_header(const SurfaceRun& run);
// `energy`: the nucleus's energies in grid order (E_tot with the shell
// correction); `beta2_q`: its beta2_Q values (with the shell correction).
std::string summary_row(const SurfaceRun& run, size_t nucleus, double e_sph, const std::vector<double>& energy,
                        const std::vector<double>& beta2_q, const Landscape& land);

// A hump or well of a path as the summaries report it.
struct FeaturePoint {
  std::string name;        // feature_name
  Deformation d;
  double beta2_q = 0.0;
  double above_ground = 0.0;  // MeV above the ground state
};
// The columns of the reported features (kReportedFeatures), each preceded by
// its comma, with or without their beta2_Q.
std::string feature_columns(bool beta2_q);
// Their fields, each preceded by its comma, empty for a feature not in
// `features`.
std::string feature_fields(const std::vector<FeaturePoint>& features, bool beta2_q);

// The header of a path file, and one row (with its line feed).
std::string path_header();
std::string path_row(const Nuclide& n, size_t step, std::string_view kind, const Deformation& d,
                     std::optional<double> beta2_q, double e, double e_gs, std::string_view feature);
// The rows of nucleus `nucleus`'s grid path `b` (energies and beta2_Q as for
// summary_row).
std::string grid_path_rows(const SurfaceRun& run, size_t nucleus, const std::vector<double>& energy,
                           const std::vector<double>& beta2_q, const GridBarriers& b);

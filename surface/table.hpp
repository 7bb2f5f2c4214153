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
//   (E + E_mic), beta2_Q,
// and for a run of the normal density form last: B_s, B_c (the sharp-
// surface shape functions of the point, surface/sharp_shape.hpp).
// Numbers are the shortest decimal forms that read back to the same double.
//
// Manifest: a small text file beside the table (the table's name plus
// ".manifest") that records everything the table's bytes depend on: the
// format and the numerics of this program, the density form (a line
// "density normal"; a radial table has none, as the tables made before the
// choice), the columns, every value of every axis and every nucleus with its
// parameters.  A table is resumed only when the manifest of the new
// arguments is the same, byte for byte.
//
// Summary: one row per nucleus: A, Z, E_sph, gs_beta2 .. gs_beta6, E_gs,
// saddle_beta2 .. saddle_beta6, E_saddle, barrier (E_saddle - E_gs; the
// saddle fields empty when the grid holds no saddle), then E_def_gs
// (E_gs - E_sph), the spherical parameters a_p, R_p_sph, a_n, R_n_sph and
// params.  With the shell correction every energy of the summary is E_tot
// (E_sph that of the spherical shape, which the grid need not hold), and
// after params come beta2_Q_gs (at the ground state), the ground state
// refined between grid points (refine_minimum: fit_beta2 .. fit_beta6,
// E_fit) and beta2_Q_fit, beta2_Q carried to the refined point.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "run.hpp"
#include "summary.hpp"

std::string table_header(const SurfaceRun& run);
// The row of `unit` (with its line feed); e_sph: its nucleus's spherical E.
std::string table_row(const SurfaceRun& run, size_t unit, const PointEnergy& e, double e_sph);
std::string manifest_text(const SurfaceRun& run);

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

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
#include <string_view>
#include <vector>

#include "run.hpp"
#include "barrier.hpp"
#include "summary.hpp"

// The version of the numbers a point of the density form yields (the
// manifest's "numerics").
const char* surface_numerics(DensityForm density);
// The manifest's line of a table of the normal density form, after the
// numerics (of nucdef-surface and nucdef-search alike; a radial table has
// none, as the tables made before the density forms).
constexpr const char* kNormalDensityLine = "density normal";
// When the manifest `old` of table `table` (at `manifest_path`) is of the
// other density form than `now`: the message that refuses to resume it,
// naming its form (the default changed, so a table made before may need
// --density radial).
std::optional<std::string> density_form_mismatch(std::string_view old, DensityForm now, const std::string& table,
                                                 const std::string& manifest_path);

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
  std::uint64_t digest = 0;    // of the bytes kept (table_digest)
};

// Reads a table written for `run` whose rows hold `units` (row i: unit
// units[i]) from descriptor `fd`, at its start, naming it `name` in messages.
// The header must be this run's.  Every complete row must be one that this
// program writes for its unit:
//  - it begins with the A, Z and betas of its unit and has every column;
//  - every number is finite and written in the shortest form that reads back
//    to it; params is the nucleus's source;
//  - the identities of the computation hold exactly as it evaluates them:
//    E = E_skyrme + E_coul_exch + E_coul_dir, and with the shell correction
//    E_mic = E_shell_p + E_shell_n + E_pair_p + E_pair_n, E_tot = E + E_mic,
//    beta2_Q from Q0_p (quadrupole_beta2); E - E_def, the spherical energy,
//    is the same in every row of a nucleus to within rounding (4 units in
//    the last place of the largest of E, E_def and the first row's E_sph);
//  - the values lie in the ranges a point can have: R_p, R_n, rms_p, rms_n
//    in (0, RMAX], RMAX the model's 40 fm region; |Q0_p| at most
//    2 Z RMAX^2; every energy within +-kTableEnergyBound; in a table of the
//    normal form B_s >= 1 and 0 < B_c <= 1 (the sphere's area is the least
//    and its Coulomb energy the largest of equal volume; 1e-9 of rounding);
//  - a column that table_header adds beyond these (a later option's) is a
//    finite number in its shortest form within +-kTableEnergyBound, until
//    the reader gives it a check of its own.
// A last line without its line feed is reported as torn; a line longer than
// any row is refused.  Throws TableError "NAME line L: ..."; a read error of
// the system is named as such.
TableState scan_table(int fd, const std::string& name, const SurfaceRun& run, const UnitList& units);
// The same, opening `path` (a regular file only; a FIFO never waits).
TableState scan_table(const std::string& path, const SurfaceRun& run, const UnitList& units);
TableState scan_table(const std::string& path, const SurfaceRun& run);

// The bound on every energy of a row (MeV): beyond what any record that the
// parameter checks admit gives (real nuclei stay below 10^4 MeV; a record at
// the checks' edge, A = 400 with R = 1 fm and a = 0.1 fm, reaches a few
// 10^9 MeV), and far below where the summary's differences could overflow.
constexpr double kTableEnergyBound = 1e12;
// The longest line a table may hold (a row is at most about 600 bytes).
constexpr size_t kTableMaxLine = 4096;
// The largest manifest read back (merge).
constexpr size_t kMaxManifest = size_t{1} << 28;

// FNV-1a of a table's bytes, updated line by line (each with its line feed).
std::uint64_t table_digest(std::uint64_t digest, std::string_view line_with_feed);
constexpr std::uint64_t kTableDigestStart = 14695981039346656037ull;

// The run a manifest describes (the inverse of manifest_text, without the
// parameters of fitted nuclei that a shard's manifest leaves out: those stay
// zero and `fitted_without_parameters` lists them).  Every line must be one
// that manifest_text writes: the format line, the numerics, the density line
// of a normal table before the columns, columns of that form's run with or
// without the shell correction, the five axes as comma lists of
// finite values (parse_axis: none twice, at most max_axis_values), nuclei
// with whole A and Z (1 <= Z < A <= 9999), source file or fit and four
// finite parameters (absent for a fitted nucleus of another shard); a last
// line "shard ..." is left to the caller.  Whether the run can be computed
// (parameter ranges, shapes) is the caller's check.  Throws TableError
// "NAME line L: ...".
struct ManifestRun {
  SurfaceRun run;
  std::vector<size_t> fitted_without_parameters;
};
ManifestRun run_from_manifest(std::string_view text, const std::string& name, size_t max_axis_values);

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

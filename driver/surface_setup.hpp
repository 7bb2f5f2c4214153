// The setup of a surface run before any point is computed, as nucdef-surface
// and the Python module's surface() both do it: the grid of the five axes,
// the nuclei, the limit on the number of points, the check that every shape
// of the grid is a body around the centre, each nucleus's density parameters
// (its record in the parameter file, or a fit by nucdef-fit's minimisation),
// the note on a fit, and the check that every shape stays inside the model's
// region.  The callers read the parameter file, run the fits (spread over
// their workers or ranks) and word what differs between a command line and
// keyword arguments: the names of the axes, of a nucleus argument, of the
// option that forces a large run.
//
// Bad input throws SurfaceSetupError (a std::invalid_argument) whose message
// names the input and the problem; nothing here writes to any stream.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fit.hpp"
#include "macroscopic.hpp"
#include "grid.hpp"
#include "nuclide.hpp"
#include "params.hpp"
#include "run.hpp"

// The number of points (nuclei x grid points) computed without being forced,
// and with --force (force=True): the summary keeps 8 bytes of every point on
// one process (16 with the shell correction) and searches a nucleus's grid
// with about 30 bytes a point, and 10^8 points are some 40 processor-hours
// without the shell correction.
constexpr size_t kSurfaceMaxPoints = 1000000;
constexpr size_t kSurfaceMaxForcedPoints = 100000000;
// Every shape must stay inside the model's 40 fm region with 20
// diffusenesses of its surface to spare (exp(-20) of the central density).
constexpr double kSurfaceMargin = 20.0;

struct SurfaceSetupError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The form of the deformed densities by its name, "normal" or "radial"
// (surface/point.hpp); anything else: "<option>: expected 'normal' or
// 'radial', found '<name>'".
DensityForm parse_density_form(const std::string& name, const std::string& option);
// What the commands' --density option does (its help, the same in each).
extern const char kDensityHelp[];

// The macroscopic correction of a run from --mass-correction: 'calibrated'
// (the shipped calibration), 'none', or a coefficients file
// (surface/macroscopic.hpp); empty: calibrated with the shell correction and
// the normal densities, else none.  Throws SurfaceSetupError when it is asked
// for without the shell correction or with the radial densities, or when the
// file cannot be read.
std::optional<MacroscopicCorrection> parse_mass_correction(const std::string& spec, bool shell, DensityForm density,
                                                           const std::string& option);
extern const char kMassCorrectionHelp[];

// The grid of the axes beta2 .. beta6 (parse_axis's forms, at most
// kSurfaceMaxPoints + 1 values an axis).  A bad axis: "<prefix>beta3: <why>".
Grid parse_surface_grid(std::span<const std::string, 5> axes, const std::string& prefix);

// The parameter file of a run: `given` when not empty, else DENSPARA.SKM in
// the working directory if there is one, else `shipped`.
std::string parameter_file_path(const std::string& given, const std::string& shipped);

// Checks the manifest beside `table` (a table to resume) against this run's
// `manifest`, reading no further than that needs.  Throws SurfaceSetupError
// ending in "; not resumed": no manifest, one that cannot be read, one of
// the other density form (naming it), or the first line that differs.
void check_resume_manifest(const std::string& table, const std::string& manifest, DensityForm density);

// A shipped data file (a file name of data/): PREFIX/share/nucdef/NAME beside
// an installed command (PREFIX/bin/...), else the source tree's data/NAME
// that the build was configured with.
std::string shipped_data_file(const std::string& name);
// The shipped parameter table, shipped_data_file("DENSPARA.SKM").
std::string shipped_parameter_file();

// Every record of parameter file `path`, in file order (the reader and its
// checks are nucdef's own, driver/params.hpp).
std::vector<DensityRecord> read_parameter_file(const std::string& path);

// The nuclei of the arguments: A:Z, element forms, "table" (every record of
// the parameter file `params_path`, `records`), @FILE (a regular file of at
// most kMaxNuclideList bytes, parse_nuclide_list's rules).  Throws
// SurfaceSetupError.
std::vector<Nuclide> expand_nuclei(const std::vector<std::string>& args, const std::string& params_path,
                                   const std::vector<DensityRecord>& records);

// Nucleus `text` (parse_nuclide's forms).  A bad one: "<where>'<text>': <why>".
Nuclide parse_surface_nucleus(const std::string& text, const std::string& where);

// The nuclei of a list file's text (the argument @FILE; parse_nuclide_list's
// rules), `name` naming it in messages.  A bad line: "<name>, line <L>: ...".
std::vector<Nuclide> parse_nuclide_list(std::string_view text, const std::string& name);
// The largest list file read (a line of a nucleus is about 8 bytes).
constexpr size_t kMaxNuclideList = size_t{1} << 24;

// Appends the nucleus of every record of parameter file `path` (`records`,
// in file order) to `out`: the argument "table".  Every record is checked
// (check_density_record) and must hold whole numbers A and Z.
void append_table_nuclei(std::vector<Nuclide>& out, const std::string& path, const std::vector<DensityRecord>& records);

// Refuses more than kSurfaceMaxPoints points (nuclei times the grid's
// points, counted without overflow) unless `force`, the message ending "give
// <force_option> to compute them", and more than kSurfaceMaxForcedPoints
// points in any case.
void check_point_count(size_t nuclei, const Grid& grid, bool force, const std::string& force_option);

// The checks of a whole run rebuilt from a manifest (a merge), which no
// command line went through: the number of points (forced), every nucleus's
// parameters as nucdef checks a record (check_density_record; a fitted one
// too), the shapes of the grid (check_grid_shapes) and their reach
// (check_reach).  `name` names the manifest in messages.
void check_surface_run(const SurfaceRun& run, const std::string& name);

// Checks that every shape of `grid` has a positive radius in every direction
// and returns the largest value of the radius function over the grid
// (shape_range's max: R0 times it is the farthest reach of a shape).
// `poll`, when given, is called on the calling thread before every 1024th
// point it checks, the first included; it may throw to abandon the check.
// `threads` threads share the points (a large grid's check is tens of
// seconds on one); the answer and the message of a bad shape (the first of
// the grid's order) are the same for any count.
double check_grid_shapes(const Grid& grid, const std::function<void()>& poll = {}, int threads = 1);

// The entries of `nuclei`, in order: the parameters of each one's first
// record in `records` (checked; source "file"), or source "fit" and zero
// parameters when the file lacks it and nucdef-fit's minimisation takes its
// mass number.
std::vector<NucleusEntry> resolve_parameters(const std::vector<Nuclide>& nuclei, const std::string& path,
                                             const std::vector<DensityRecord>& records);

// The parameters of a fit (fit.IFAIL == 0), and the note that says where
// they come from: "300:120 is not in PATH: its parameters come from
// nucdef-fit's minimisation (a_p = ..., E = ... MeV)".
DensityParameters fitted_parameters(const FitResult& fit);
std::string fit_note(const Nuclide& nuclide, const std::string& path, const FitResult& fit);
// The message for a nucleus whose fit found no minimum (fit.IFAIL != 0): a
// failed computation, which each caller reports as its own kind of error.
std::string fit_failure_message(const Nuclide& nuclide, const std::string& path);

// Checks that the most elongated shape of the grid (`smax`, from
// check_grid_shapes) of every nucleus of `run` that `held` marks (every
// nucleus when `held` is empty), with kSurfaceMargin diffusenesses of
// surface, stays inside the model's region (RMAX).
void check_reach(const SurfaceRun& run, double smax, const std::vector<bool>& held = {});

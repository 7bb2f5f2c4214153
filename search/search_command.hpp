// What every command built on the search shares (nucdef-search, and
// nucdef-chart, which searches the ground state of each nucleus of a range):
// the options that choose the shapes and the energy (the parameter file, the
// bounds of each multipole, the form of the densities), their reading into a
// SearchRun, the fits of the nuclei the parameter file lacks, and the work
// unit of one nucleus (its search, as the rows of the table and path file).
//
// A command adds the options to its CLI11 command line with
// add_search_shape_options, reads them with apply_search_shape_options, and
// calls search_unit for each nucleus on its workers.  An option added here
// (a physics option of the search) reaches every such command at once, with
// its line in the manifest (search_manifest).
//
// Bad input throws SearchOptionError (a std::invalid_argument) whose message
// names the option and the problem; nothing here writes to any stream.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cluster.hpp"
#include "point.hpp"
#include "search_table.hpp"

namespace CLI {
class App;
}

struct SearchOptionError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The options as given on the command line (text, read by
// apply_search_shape_options).
struct SearchShapeOptions {
  std::string params;  // empty: DENSPARA.SKM here, else the shipped one
  std::string beta[5] = {"-0.5:1", "0", "-0.3:0.5", "0", "-0.2:0.2"};
  std::string density = "normal";
  std::string mass_correction;  // empty: calibrated with --shell and the normal densities
};

// Adds --params, --beta2 .. --beta6, --density and --mass-correction to
// `app`, bound to `o`.
// `beta2_note` is appended to --beta2's help (the path's words in
// nucdef-search; may be empty).
void add_search_shape_options(CLI::App& app, SearchShapeOptions& o, const std::string& beta2_note);

// Reads the bounds, the density form and the mass correction into `run`
// (settings.axes, density, mass), with the mirror rule: the first free odd multipole is kept >= 0
// (its lower bound raised to 0).  The caller sets run.shell first: an
// option of the energy may depend on it.  Throws SearchOptionError.
void apply_search_shape_options(const SearchShapeOptions& o, SearchRun& run);

// One number as the axes read it (parse_axis), nothing else: false for
// "0.1:0.2", "1,2", "x".
bool parse_search_number(const std::string& text, double& value);

// The parameters of the nuclei `missing` (indices into run.nuclei whose
// source is "fit"), found by nucdef-fit's minimisation spread over the
// cluster's processes and `jobs` threads, each distinct nucleus once, and
// stored in run.nuclei.  `note` receives the note of each fit on rank 0
// (fit_note: where its parameters come from).  A fit that finds no minimum
// throws SearchOptionError (fit_failure_message).  Collective.
void fit_missing_parameters(SearchRun& run, const std::vector<size_t>& missing, const std::string& params_path,
                            Cluster& cluster, int jobs, const std::function<void(const std::string&)>& note);

// The search of nucleus k of `run` on a worker's workspace: its table row
// (search_row), followed by its path rows (none without a path).  Throws
// PointError naming the nucleus and the shape that failed.
std::string search_unit(const SearchRun& run, size_t k, const EnergyRule& rule, PointWorkspace& work);

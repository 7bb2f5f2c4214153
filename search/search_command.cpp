/*
 * Turns the search options' text into a SearchRun, fits the parameters that the parameter file
 * lacks, and runs the search of one nucleus into its output rows. add_search_shape_options binds
 * the raw text, and apply_search_shape_options then reads each beta spec with parse_bounds
 * (through parse_search_number), applies the mirror rule and reads the density before the mass
 * correction that depends on it. fit_missing_parameters runs each distinct (A,Z) fit once over the
 * cluster and passes each FitResult back as raw bytes. search_unit prepares the spherical
 * reference, wraps the point energy in a ShapeFunction that refuses shapes reaching past the
 * model's radius, and hands that function to search_nucleus.
 */
#include "search_command.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>

#include "fit.hpp"
#include "grid.hpp"
#include "nuclide.hpp"
#include "shell.hpp"
#include "state.hpp"
#include "surface_setup.hpp"

namespace {

// "VALUE" (fixed) or "LO:HI" (free between the bounds).
void parse_bounds(const std::string& spec, size_t k, SearchAxes& axes) {
  // Used only in messages, e.g. "--beta4".
  const std::string name = std::string("--") + BETA_NAMES[k];
  const size_t colon = spec.find(':');
  // No colon means a fixed multipole, and lo and hi are set to the value as well: "0.1" gives
  // value = lo = hi = 0.1 with free false.
  if (colon == std::string::npos) {
    if (!parse_search_number(spec, axes.value[k]))
      throw SearchOptionError(name + ": expected a value or LO:HI, found '" + spec + "'");
    axes.free[k] = false;
    axes.lo[k] = axes.hi[k] = axes.value[k];
    return;
  }
  double lo = 0.0, hi = 0.0;
  if (!parse_search_number(spec.substr(0, colon), lo) || !parse_search_number(spec.substr(colon + 1), hi))
    throw SearchOptionError(name + ": expected a value or LO:HI, found '" + spec + "'");
  // Equal bounds such as "0.2:0.2" are refused; a fixed value is given without a colon.
  if (!(lo < hi))
    throw SearchOptionError(name + ": the lower bound " + shortest(lo) + " is not below the upper one " + shortest(hi));
  axes.free[k] = true;
  axes.lo[k] = lo;
  axes.hi[k] = hi;
}

}  // namespace

bool parse_search_number(const std::string& text, double& value) {
  std::vector<double> values;
  std::string why;
  // ':' and ',' are refused before parse_axis runs, and parse_axis must then yield exactly one
  // value, so any text that reads as several values fails.
  if (text.find_first_of(":,") != std::string::npos || !parse_axis(text, values, why) || values.size() != 1) return false;
  value = values[0];
  return true;
}

void add_search_shape_options(CLI::App& app, SearchShapeOptions& o, const std::string& beta2_note) {
  app.add_option("--params", o.params,
                 "density parameter file in the DENSPARA.SKM format (default: DENSPARA.SKM here if there is one, "
                 "else the shipped one); a nucleus it lacks is fitted as nucdef-fit does");
  // The help shows the string's current value as the default, e.g. "-0.5:1" for beta2; only
  // --beta2 gets beta2_note.
  for (size_t k = 0; k < 5; ++k)
    app.add_option(std::string("--") + BETA_NAMES[k], o.beta[k],
                   std::string(BETA_NAMES[k]) + ": VALUE or LO:HI (default " + o.beta[k] + ")" +
                       (k == 0 ? beta2_note : std::string()));
  app.add_option("--density", o.density, kDensityHelp)->check(CLI::IsMember({"normal", "radial"}));
  app.add_option("--mass-correction", o.mass_correction, kMassCorrectionHelp);
}

void apply_search_shape_options(const SearchShapeOptions& o, SearchRun& run) {
  SearchAxes& axes = run.settings.axes;
  for (size_t k = 0; k < 5; ++k) parse_bounds(o.beta[k], k, axes);
  // The mirror image: the first free odd multipole stays >= 0.
  for (size_t k : {size_t{1}, size_t{3}}) {
    // A fixed odd multipole at a nonzero value already picks one of the two mirror images, so the
    // loop stops. One fixed at 0 does not, and beta5 is examined next: with beta3 "0" and beta5
    // "-0.1:0.2", beta5's lower bound becomes 0; with beta3 "0.1", beta5 is left alone.
    if (!axes.free[k]) {
      if (axes.value[k] != 0.0) break;
      continue;
    }
    if (axes.lo[k] < 0.0) {
      // A range with no positive part, such as "-0.2:0", would leave nothing once its lower bound
      // were raised to 0, so it is refused.
      if (!(axes.hi[k] > 0.0))
        throw SearchOptionError(std::string("--") + BETA_NAMES[k] + ": give the mirror image's bounds, >= 0");
      axes.lo[k] = 0.0;
    }
    break;
  }
  try {
    // The density is read first, because parse_mass_correction takes run.density and run.shell.
    run.density = parse_density_form(o.density, "--density");
    run.mass = parse_mass_correction(o.mass_correction, run.shell, run.density, "--mass-correction");
  } catch (const SurfaceSetupError& e) {
    throw SearchOptionError(e.what());
  }
}

void fit_missing_parameters(SearchRun& run, const std::vector<size_t>& missing, const std::string& params_path,
                            Cluster& cluster, int jobs, const std::function<void(const std::string&)>& note) {
  std::vector<std::pair<int, int>> distinct;
  for (size_t k : missing) distinct.emplace_back(run.nuclei[k].nuclide.A, run.nuclei[k].nuclide.Z);
  // Sorting and removing duplicates leaves one fit per (A,Z), however many entries of `missing`
  // share it.
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // Each fit crosses the cluster as the raw bytes of its FitResult, which the assertion makes
  // valid; the memcpy below turns the bytes back into a FitResult.
  static_assert(std::is_trivially_copyable_v<FitResult>);
  const std::vector<std::string> results = cluster.map(distinct.size(), jobs, [&](size_t i) {
    ModelState state;
    FitResult fit;
    fit_nucleus(distinct[i].first, distinct[i].second, nullptr, fit, state);
    return std::string(reinterpret_cast<const char*>(&fit), sizeof fit);
  });
  std::map<std::pair<int, int>, FitResult> fits;
  for (size_t i = 0; i < distinct.size(); ++i) {
    FitResult& fit = fits[distinct[i]];
    std::memcpy(&fit, results[i].data(), sizeof fit);
    const Nuclide nuclide{distinct[i].first, distinct[i].second};
    if (fit.IFAIL != 0) throw SearchOptionError(fit_failure_message(nuclide, params_path));
    // A failed fit stops the whole command, and the note is sent only on the root process.
    if (cluster.root() && note) note(fit_note(nuclide, params_path, fit));
  }
  // Every index is served from the map, so entries of the same nucleus share one fit.
  for (size_t k : missing)
    run.nuclei[k].params = fitted_parameters(fits[{run.nuclei[k].nuclide.A, run.nuclei[k].nuclide.Z}]);
}

std::string search_unit(const SearchRun& run, size_t k, const EnergyRule& rule, PointWorkspace& work) {
  const NucleusEntry& n = run.nuclei[k];
  const int A = n.nuclide.A, Z = n.nuclide.Z;
  NucleusReference nucleus;
  try {
    nucleus = prepare_nucleus(A, Z, n.params, rule, work);
    // The spherical reference gets the shell correction at Deformation{} too, so E_sph below is
    // the same kind of energy as the searched shapes.
    if (run.shell) add_shell_correction(A, Z, Deformation{}, nucleus.spherical, work, run.mass_correction());
  } catch (const PointError& e) {
    throw PointError(nuclide_name(n.nuclide) + " at the spherical shape: " + e.what());
  }
  // reach_base is the larger of the proton and neutron radii, and margin is kSurfaceMargin times
  // the larger diffuseness.
  const double reach_base = std::max(n.params.RP, n.params.RN), margin = kSurfaceMargin * std::max(n.params.AP, n.params.AN);
  // The lambda captures the nucleus, the workspace and the entry by reference, and it is used only
  // inside search_nucleus below.
  const ShapeFunction energy = [&](const Deformation& d) -> std::optional<ShapeEnergy> {
    const ShapeRange range = shape_range(d, nucleus.state.PI);
    // A shape is refused when its smallest radius is not positive, or when its outer reach is
    // beyond RMAX. For example, with reach_base 6.2, range.max 1.4 and margin 2, the reach is 6.2
    // * 1.4 + 2 = 10.68, which is refused when RMAX is 10.
    if (!(range.min > 0.0) || reach_base * range.max + margin > nucleus.state.RMAX) return std::nullopt;
    ShapeEnergy e;
    try {
      e.point = point_energy(nucleus, d, rule, work);
      if (run.shell) add_shell_correction(A, Z, d, e.point, work, run.mass_correction());
    } catch (const PointError& x) {
      std::string where = nuclide_name(n.nuclide) + " at";
      for (size_t i = 0; i < 5; ++i) where += std::string(i ? ", " : " ") + BETA_NAMES[i] + " = " + shortest(d.beta[i]);
      throw PointError(where + ": " + x.what());
    }
    // The rule is E_tot with the shell correction and E without it; e_sph below uses the same
    // rule, so E_def_gs compares like with like.
    e.energy = run.shell ? e.point.shell.E_tot : e.point.E;
    e.beta2_q = quadrupole_beta2(A, Z, e.point.Q0_p);
    return e;
  };
  const SearchResult r = search_nucleus(energy, run.settings);
  const double e_sph = run.shell ? nucleus.spherical.shell.E_tot : nucleus.spherical.E;
  return search_row(run, k, e_sph, r) + search_path_rows(run, k, r);
}

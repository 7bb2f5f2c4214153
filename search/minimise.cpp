/*
 * Minimises a bounded objective without derivatives: BRENT over sliding windows for one parameter,
 * NLopt's BOBYQA for several. Every evaluation passes through Run::evaluate, which keeps the
 * lowest point seen and checks the abandon callback. The result is always run.best, not the point
 * the minimiser reports. Objective exceptions are caught in the C callback, stop NLopt, and are
 * rethrown once the optimiser is destroyed.
 */
#include "minimise.hpp"

#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "brent.hpp"

namespace {

// The state of one minimisation: the objective, the best point, what stopped it.
struct Run {
  const std::function<double(std::span<const double>)>& f;
  const MinimiseOptions& options;
  Minimum best;
  bool have = false;
  std::exception_ptr error;
  nlopt_opt opt = nullptr;

  // Strict < keeps the earlier of equal points. Abandon is asked after every evaluation, even one
  // that does not improve, and once set the flag is never cleared.
  double evaluate(std::span<const double> x) {
    const double e = f(x);
    if (!have || e < best.f) {
      best.x.assign(x.begin(), x.end());
      best.f = e;
      have = true;
    }
    if (options.abandon && options.abandon(best.x, best.f)) best.abandoned = true;
    return e;
  }
};

double nlopt_objective(unsigned n, const double* x, double*, void* data) {
  Run& run = *static_cast<Run*>(data);
  // Nothing may unwind through the C library: an exception stops it and is
  // rethrown afterwards.
  try {
    const double e = run.evaluate(std::span<const double>(x, n));
    if (run.best.abandoned) nlopt_force_stop(run.opt);
    return e;
  } catch (...) {
    run.error = std::current_exception();
    nlopt_force_stop(run.opt);
    return 0.0;
  }
}

struct BrentData {
  Run* run;
  double shift;
};

// Brent's abscissa is the parameter plus 1: its fractional tolerance then
// acts as an absolute one near 0.
constexpr double kBrentShift = 1.0;

double brent_objective(const double& u, void* user) {
  BrentData& d = *static_cast<BrentData*>(user);
  const double x = u - d.shift;
  // Returning the best energy lets BRENT run to its end without further calls to f.
  if (d.run->best.abandoned) return d.run->best.f;  // winding down: no more evaluations
  return d.run->evaluate(std::span<const double>(&x, 1));
}

void ignore_limit(const char*, void*) {}

}  // namespace

Minimum minimise(const std::function<double(std::span<const double>)>& f, std::vector<double> x0,
                 const std::vector<double>& lo, const std::vector<double>& hi, const MinimiseOptions& options) {
  const size_t n = x0.size();
  if (n == 0 || lo.size() != n || hi.size() != n) throw std::invalid_argument("minimise: no parameters, or bounds of another size");
  for (size_t i = 0; i < n; ++i) x0[i] = std::clamp(x0[i], lo[i], hi[i]);
  // opt stays null on the one-parameter path, which never reaches nlopt_objective.
  Run run{f, options, {}, false, nullptr, nullptr};
  if (n == 1) {
    BrentData data{&run, kBrentShift};
    double centre = x0[0];
    const double width = 4.0 * options.step;
    // Windows of 4 steps either way, moved on while the minimum lies on an
    // edge that is not the box's.
    for (int window = 0; window < 64; ++window) {
      // Clipped to the box: lo -1, centre 0.1, step 0.05 gives width 0.2, a = -0.1, c = 0.3.
      const double a = std::max(lo[0], centre - width), c = std::min(hi[0], centre + width);
      double u = 0.0;
      BRENT(a + kBrentShift, centre + kBrentShift, c + kBrentShift, brent_objective, &data, options.xtol, u, ignore_limit);
      if (run.best.abandoned) break;
      // With xtol 1e-3 and x 0.3, edge is 0.0026; a best point that close to an inner edge
      // recentres there, for at most 64 windows.
      const double x = run.best.x[0], edge = 2.0 * options.xtol * (1.0 + std::fabs(x));
      if (x - a <= edge && a > lo[0]) {
        centre = a;
      } else if (c - x <= edge && c < hi[0]) {
        centre = c;
      } else {
        break;
      }
    }
    return run.best;
  }
  run.opt = nlopt_create(NLOPT_LN_BOBYQA, static_cast<unsigned>(n));
  if (!run.opt) throw std::runtime_error("minimise: NLopt cannot create a BOBYQA minimiser");
  std::vector<double> step(n);
  // A box [0, 0.06] with step 0.05 gives a first step of 0.03.
  for (size_t i = 0; i < n; ++i) step[i] = std::min(options.step, 0.5 * (hi[i] - lo[i]));
  nlopt_set_lower_bounds(run.opt, lo.data());
  nlopt_set_upper_bounds(run.opt, hi.data());
  nlopt_set_min_objective(run.opt, nlopt_objective, &run);
  nlopt_set_xtol_abs1(run.opt, options.xtol);
  nlopt_set_initial_step(run.opt, step.data());
  double fmin = 0.0;
  const nlopt_result r = nlopt_optimize(run.opt, x0.data(), &fmin);
  // Destroyed before any rethrow so an objective exception does not leak the optimiser.
  nlopt_destroy(run.opt);
  if (run.error) std::rethrow_exception(run.error);
  if (!run.have) throw std::runtime_error("minimise: BOBYQA failed (NLopt status " + std::to_string(static_cast<int>(r)) + ")");
  return run.best;
}

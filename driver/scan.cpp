// The deformation scan, on every processor the process may run on.
//
// The rows form one chain through their radius fits: each fit starts from the
// normalisation targets RHOP and RHON that the previous row left, and the cubature of
// each fit integrates both shapes together, so the proton fit of a row also depends on
// the neutron radius of the row before.  Once a row's radii are fitted, its energies
// (EPOT, and ECINT with the potential grid and its solve: most of a row's work) depend
// on that row's record alone.  So the calling thread runs the fit chain in the
// caller's context (the run driver's, for nucdef) and hands each fitted row, as a copy
// of the record, to the energy workers, each of which has a context of its own
// (sharing the pivot table of the potential's solve); when the chain is done the
// calling thread takes energy rows too.  A caller may stop the scan between rows.
//
// The output is that of the one-thread program byte for byte: a row's console
// diagnostics are kept with the row, and rows are written, file first and then console,
// strictly in order as soon as all before them are written.  A fit that reaches Brent's
// iteration limit waits until every earlier row is written before its message and its
// pause, and nothing of a later row can exist before the fit is done.  Every row's
// numbers are computed by the same operations whatever thread computes them.
#include "scan.hpp"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include "brent.hpp"
#include "constants.hpp"
#include "coulomb.hpp"
#include "densities.hpp"
#include "epot.hpp"
#include "report.hpp"
#include "row_pipeline.hpp"
#include "run_context.hpp"

namespace {

// Widened single-precision constants of the closed-form Coulomb energy.
constexpr double kThird = 0.3333333432674408;
constexpr double kSix10 = 0.6000000238418579;
constexpr double kSqrt3 = 1.7320507764816284;
constexpr double kStep = 0.10000000149011612;
constexpr double kFitTol = 9.99999993922529e-09;
constexpr int kRows = 11;

// Diffuseness correction of the uniform-sphere Coulomb energy.
double coul_f(double y) {
  const double y2 = y * y, y3 = y2 * y, y4 = y2 * y2, y5 = y4 * y, y6 = y4 * y2;
  return 1.0 - 2.5 * y2 + 3.005000114440918 * y3 + y4 - 4.822000026702881 * y5 +
         2.934000015258789 * y6;
}

// Deformation correction; reduces to 1 - b^2/(4 pi) for a sharp surface.
double coul_g(double b, double y, double pi) {
  const double b2 = b * b, b3 = b2 * b, b4 = b2 * b2;
  return 1.0 - b2 / (4.0 * pi) + y * b2 / (4.0 * pi) + 0.18799999356269836 * (y * y) * b2 -
         0.007000000216066837 * b3 + 0.017999999225139618 * b4;
}

// Thrown by a row that finds the scan stopped: the pipeline then writes no row
// from that one on.
struct ScanStopped {};

// EPOT and ECINT of one fitted row in `ctx`, and the row's numbers.
void row_energies(RowPipeline::Row& r, ModelContext& ctx, double rsph, double ecsph) {
  ctx.state = r.fitted;
  ctx.diagnostics = &r.console;
  ModelState& m = ctx.state;
  RowStats* st = r.stats;
  double e1, e2;
  int ne = 0;
  EPOT(e1, e2, ctx, &ne);
  const double esky = e1 + e2;
  m.GRIDOK = 0;
  if (st) {
    // Build and solve the grid ahead of the integral to time it; the
    // integral then finds it ready, with the same values.
    const auto t0 = std::chrono::steady_clock::now();
    VCOUL(0.0, 0.0, ctx);
    st->poisson_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st->epot_points = ne;
  }
  double ec;
  ECINT(ec, ctx, st ? &st->ecint_points : nullptr);
  ctx.diagnostics = nullptr;

  const double omega = (m.PI / kSqrt3) * m.AP / rsph;
  const double ecoul = ecsph * coul_f(omega) * coul_g(r.beta2, omega, m.PI);
  const double out[6] = {r.beta2, omega, ec, ecoul, esky + ec, ecoul - ec};
  std::copy(out, out + 6, r.out);
}

// What the fit of one kind of nucleon in one row works with: its context, the
// pipeline (for the iteration-limit message), the row and its counters.
struct Fit {
  ModelContext* ctx;
  RowPipeline* pipe;
  const ScanHooks* hooks;
  int row;
  RowStats* stats;
  bool proton;
};

double fit_objective(const double& x, void* user) {
  Fit& f = *static_cast<Fit*>(user);
  if (!f.stats) return radius_objective(f.proton, x, *f.ctx, nullptr);
  int n = 0;
  const double v = radius_objective(f.proton, x, *f.ctx, &n);
  ++(f.proton ? f.stats->fitp_evals : f.stats->fitn_evals);
  (f.proton ? f.stats->fitp_points : f.stats->fitn_points) += n;
  return v;
}

// Brent's message and pause (or the caller's handler), once every earlier row is
// written.
void fit_limit(const char* message, void* user) {
  Fit& f = *static_cast<Fit*>(user);
  f.pipe->wait_written(f.row);
  if (f.hooks->on_limit)
    f.hooks->on_limit(f.row, message);
  else
    PAUSE(message);
}

}  // namespace

int scan_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = 1;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  return std::clamp(n, 1, kRows);
}

void SCAN(OutputFile& result, RowStats* stats) {
  ScanHooks hooks;
  hooks.deliver = [&result](const ScanRow& r) {
    if (!r.diagnostics.empty()) write_text(standard_output(), r.diagnostics);
    WRROW(result, r.values);
    WRROW(standard_output(), r.values);
  };
  scan_rows(run_context(), scan_threads(), hooks, stats);
}

bool scan_rows(ModelContext& fit, int threads, const ScanHooks& hooks, RowStats* stats) {
  ModelState& m = fit.state;
  double ip, in;

  // Spherical normalisation, and the uniform sphere of the same central
  // proton density.
  DENINT(ip, in, fit);
  m.RHOP = m.Z / ip;
  m.RHON = (m.A - m.Z) / in;
  const double rsph = std::pow((3.0 * m.Z) * 0.25 / m.RHOP / m.PI, kThird);
  const double ecsph = m.Z * m.Z * kSix10 * COULOMB_E2 / rsph;

  const double rmax = m.RMAX, zmax = m.ZMAX;
  const std::function<bool()>& stop = hooks.stop;
  std::shared_ptr<PotentialPlans> plans = fit.plans();
  int delivered = 0;  // rows are written in order, one at a time
  try {
    RowPipeline pipe(
        kRows, std::clamp(threads, 1, kRows), plans,
        [rsph, ecsph, &stop](RowPipeline::Row& r, ModelContext& ctx) {
          if (stop && stop()) throw ScanStopped{};
          row_energies(r, ctx, rsph, ecsph);
        },
        [&hooks, &delivered](const RowPipeline::Row& r) {
          ScanRow s;
          s.row = delivered;
          std::copy(r.out, r.out + 6, s.values);
          s.RP = r.fitted.RP;
          s.RN = r.fitted.RN;
          s.diagnostics = r.console;
          hooks.deliver(s);
          ++delivered;
        },
        [plans, rmax, zmax] { plans->pivots(rmax, zmax); });
    double beta2 = -0.5;
    for (int row = 0; row < kRows; ++row) {
      if (stop && stop()) throw ScanStopped{};
      m.B2P = beta2;
      m.B2N = beta2;
      m.B3P = m.B4P = m.B5P = m.B6P = 0.0;
      m.B3N = m.B4N = m.B5N = m.B6N = 0.0;

      // Refit the radii so that the deformed shapes keep their normalisation.
      RowStats* st = stats ? &stats[row] : nullptr;
      Fit proton{&fit, &pipe, &hooks, row, st, true};
      Fit neutron{&fit, &pipe, &hooks, row, st, false};
      double xmin;
      BRENT(kRadiusFitLow, 7.0, kRadiusFitHigh, fit_objective, &proton, kFitTol, xmin, fit_limit);
      m.RP = xmin;
      DENINT(ip, in, fit);
      m.RHOP = m.Z / ip;
      BRENT(kRadiusFitLow, 7.0, kRadiusFitHigh, fit_objective, &neutron, kFitTol, xmin, fit_limit);
      m.RN = xmin;
      int n = 0;
      DENINT(ip, in, fit, &n);
      m.RHON = (m.A - m.Z) / in;
      if (st) st->denint_points = n;

      RowPipeline::Row r;
      r.fitted = m;
      r.beta2 = beta2;
      r.stats = st;
      pipe.submit(row, std::move(r));
      beta2 = beta2 + kStep;
    }
    pipe.finish();
  } catch (const ScanStopped&) {
    return false;
  }
  return true;
}

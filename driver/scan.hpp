// The deformation scan: normalises the spherical densities, then for
// Beta2 = -0.5, -0.4, ..., 0.5 re-fits both radius parameters, computes
// Esky, Ec and the closed-form Ecoul, and writes one row per deformation to
// `result` (flushed after each row) and then to the console.
//
// Needs the shared model state set by the start-up: constants, A, Z, AP, AN,
// RP, RN.  Writes RHOP, RHON, B2P..B6N, RP and RN (after the scan they hold
// the last row's fit).  Runs the rows' energies on as many threads as the
// process has processors to run on (its affinity mask: `taskset -c 0` gives
// one), with the output of the one-thread run byte for byte.  A row that
// cannot be written throws WriteError (checkedio.hpp) and ends the scan; the
// rows before it are written.
#pragma once

#include <functional>
#include <string>

#include "checkedio.hpp"

class ModelContext;  // model/context.hpp

// The bracket of the radius fits (fm): a radius parameter outside it cannot
// be fitted, so the scan is only meaningful for nuclei whose radii lie in it.
constexpr double kRadiusFitLow = 1.0;
constexpr double kRadiusFitHigh = 10.0;

// Work counters of one row, for benchmarks.
struct RowStats {
  int fitp_evals = 0, fitn_evals = 0;   // objective evaluations of the two radius fits
  long fitp_points = 0, fitn_points = 0;  // integrand evaluations of those fits' cubatures
  int denint_points = 0, epot_points = 0, ecint_points = 0;  // the row's other cubatures
  double poisson_seconds = 0.0;           // grid fill and cyclic reduction solve
};

// When `stats` is given it receives the counters of the eleven rows; the
// printed results are the same either way.
void SCAN(OutputFile& result, RowStats* stats = nullptr);

// The same scan for a caller that takes the rows as numbers instead of a
// report (the Python module): the nucleus of `ctx` (its record set as the
// start-up sets MODEL: constants, A, Z, AP, AN, RP, RN), computed on `threads`
// threads (the calling one included) with the numbers of SCAN bit for bit.
// `ctx.state` is left as SCAN leaves MODEL.
struct ScanRow {
  int row = 0;                  // 0 .. 10
  double values[6] = {};        // Beta2, Omega, Ec, Ecoul, Esky+Ec, Ecoul-Ec (MeV)
  double RP = 0.0, RN = 0.0;    // the radius parameters the row's fits found (fm)
  std::string diagnostics;      // the cubature diagnostics that nucdef prints before the row
};

struct ScanHooks {
  // Receives the rows in order, one call at a time, on any of the threads.
  std::function<void(const ScanRow&)> deliver;
  // Brent's iteration-limit message of row `row`, called on the calling thread
  // once rows 0 .. row-1 are delivered; the fit then goes on with the best
  // radius found.  Unset: the message and pause of the classic program (PAUSE).
  std::function<void(int row, const char* message)> on_limit;
  // Asked before each row's fits and before each row's energies, from any of
  // the threads (so it must be thread-safe, e.g. an atomic flag); true ends the
  // scan: no row from the first one that saw it is delivered.
  std::function<bool()> stop;
};

// Returns false when `hooks.stop` ended the scan, true when all eleven rows
// were delivered.  An exception of `deliver` ends the scan and reaches the
// caller, after the rows before its row.
bool scan_rows(ModelContext& ctx, int threads, const ScanHooks& hooks, RowStats* stats = nullptr);

// The processors this process may run on (its affinity mask), at most one per
// row: the threads of SCAN.
int scan_threads();

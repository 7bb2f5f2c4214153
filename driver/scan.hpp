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

#include "checkedio.hpp"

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

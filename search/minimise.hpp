// Local minimisation of an energy over a few deformation parameters inside
// a box, without derivatives.
//
// Several parameters: BOBYQA (M. J. D. Powell, "The BOBYQA algorithm for
// bound constrained optimization without derivatives", Cambridge report
// DAMTP 2009/NA06), from Debian's NLopt.  It interpolates the energy by a
// quadratic model through 2n + 1 points (the start and a step `step` either
// way along each parameter), moves to the minimum of the model inside a trust
// region, and replaces one interpolation point by each new evaluation, so a
// smooth minimum costs a few evaluations beyond the first 2n + 1.  Steps are
// accepted or refused on the energies alone, so kinks and small steps of the
// surface (level crossings, the pairing window) slow it without misleading
// it; the bounds keep every shape inside the box.  It stops when the trust
// region's radius has shrunk to `xtol` (in the parameters' own units).
// One parameter: the project's own Brent minimiser (driver/brent.hpp) on a
// window of 4 steps either way of the start inside the box, moved on while
// the minimum lies on a window's inner edge; tolerance `xtol` (Brent's
// fractional tolerance on the parameter shifted by 1, so that it acts as an
// absolute one).
//
// `abandon`, when given, is asked after every evaluation with the best point
// so far; true ends the minimisation at once (Minimum::abandoned).  An
// exception of the objective ends it and reaches the caller.  Deterministic:
// the same objective gives the same sequence of points, bit for bit.
#pragma once

#include <functional>
#include <span>
#include <vector>

struct MinimiseOptions {
  double step = 0.05;   // first step along each parameter (at most half the box's width)
  double xtol = 1e-3;   // final trust-region radius or Brent tolerance
  std::function<bool(std::span<const double> best, double energy)> abandon;
};

struct Minimum {
  std::vector<double> x;  // the best point found
  double f = 0.0;         // its energy
  bool abandoned = false;
};

// Minimises f over lo <= x <= hi (componentwise; lo < hi) from x0 (moved
// into the box).  At least one parameter.
Minimum minimise(const std::function<double(std::span<const double>)>& f, std::vector<double> x0,
                 const std::vector<double>& lo, const std::vector<double>& hi, const MinimiseOptions& options);

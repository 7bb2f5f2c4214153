// The radial panels of the surface's energy rules: along one direction,
// 16-point Gauss-Legendre panels placed at the nuclear surface of that
// direction (surface/point.hpp, surface/normal_density.hpp).
#pragma once

#include <algorithm>
#include <cmath>

namespace radial_panels {

// Radial layout along a direction, in diffusenesses: half-width of the
// surface zone and largest panel inside it; the rule reaches 8 half-widths,
// 40 diffusenesses, beyond the surface (exp(-40) of the central density).
constexpr double kSurfaceZone = 5.0;
constexpr double kSurfacePanel = 3.0;
constexpr double kTail = 8.0 * kSurfaceZone;
// Room for the breakpoints of a direction.
constexpr int kMaxBreaks = 72;

// Breakpoints of the radial panels along one direction, ascending from 0:
// the surface zone [inner - w, outer + w] (w = 5 a_hi) in equal panels of at
// most 3 a_lo; inside it panels between inner - w 2^k, each as long as its
// distance from the surface (so that every panel sees the Fermi poles at the
// same relative distance); outside it panels ending at outer + 2w, 4w, 8w;
// nothing beyond rmax.  Returns the number of breakpoints (at most 53).
inline int radial_breaks(double inner, double outer, double a_lo, double a_hi, double rmax, double* b) {
  const double w = kSurfaceZone * a_hi;
  const double lo = std::max(inner - w, 0.0), hi = outer + w;
  int n = 0;
  b[n++] = 0.0;
  int k = 1;
  while (k < 16 && inner - w * std::ldexp(1.0, k) > 0.0) ++k;
  while (--k >= 1) b[n++] = inner - w * std::ldexp(1.0, k);
  if (lo > 0.0) b[n++] = lo;
  const int m = std::clamp(static_cast<int>(std::ceil((hi - lo) / (kSurfacePanel * a_lo))), 1, 32);
  for (int j = 1; j <= m; ++j) b[n++] = lo + (hi - lo) * j / m;
  for (int j = 1; j <= 3; ++j) b[n++] = outer + w * std::ldexp(1.0, j);  // to outer + 40 a_hi
  // Nothing beyond rmax.
  int e = 1;
  while (e < n && b[e] < rmax) ++e;
  if (e < n) {
    b[e] = rmax;
    n = e + 1;
  }
  return n;
}

// The same, with the outer panels continued (each twice as far from the
// surface zone as the one before) until they reach `end`, at most rmax: for
// a density that falls off more slowly than its crossing of the direction
// says.  Returns the number of breakpoints (at most 58).
inline int radial_breaks_to(double inner, double outer, double a_lo, double a_hi, double end, double rmax,
                            double* b) {
  int n = radial_breaks(inner, outer, a_lo, a_hi, rmax, b);
  const double w = kSurfaceZone * a_hi;
  for (int j = 4; b[n - 1] < std::min(end, rmax) && j < 9; ++j) b[n++] = std::min(outer + w * std::ldexp(1.0, j), rmax);
  return n;
}

}  // namespace radial_panels

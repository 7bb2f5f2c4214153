// Newton's method safeguarded by bisection, for a function that crosses
// zero once upwards inside a bracket.
#pragma once

#include <cmath>

namespace micro {

// Root of f in [lo, hi] where f(lo) < 0 < f(hi), starting from x in the
// bracket.  `f(x, slope)` returns f(x) and sets slope = f'(x).  Each step
// narrows the bracket by the sign of f; a Newton step that leaves the bracket
// or has a non-positive slope is replaced by bisection.  Stops when a step
// or the bracket falls below tol (1 + |x|), or after max_iter steps.
template <class F>
double bracketed_newton(F&& f, double lo, double hi, double x, double tol, int max_iter = 200) {
  for (int it = 0; it < max_iter; ++it) {
    double slope = 0.0;
    const double value = f(x, slope);
    if (value == 0.0) break;
    if (value < 0.0)
      lo = x;
    else
      hi = x;
    double next = slope > 0.0 ? x - value / slope : 0.5 * (lo + hi);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    const double step = std::fabs(next - x);
    x = next;
    const double scale = tol * (1.0 + std::fabs(x));
    if (step <= scale || hi - lo <= scale) break;
  }
  return x;
}

}  // namespace micro

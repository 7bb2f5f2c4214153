#include "pairing.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "roots.hpp"

namespace micro {

namespace {

// Fermi level for a given gap: sum_k (1 - (e_k - lambda)/E_k) = N, which rises
// strictly with lambda for Delta > 0.
double fermi_level(const std::vector<double>& e, int particles, double gap) {
  const double spread = e.back() - e.front() + 10.0 * gap + 1.0;
  const double lo = e.front() - spread, hi = e.back() + spread;
  const double start = 0.5 * (e[static_cast<size_t>(particles / 2) - 1] + e[static_cast<size_t>(particles / 2)]);
  const double lambda = bracketed_newton(
      [&](double x, double& slope) {
        double n = 0.0;
        slope = 0.0;
        for (double ek : e) {
          const double eps = ek - x, E = std::hypot(eps, gap);
          n += 1.0 - eps / E;
          slope += gap * gap / (E * E * E);
        }
        return n - particles;
      },
      lo, hi, start, 1e-15);
  return lambda;
}

// G/2 sum 1/E_k - 1 at the gap Delta (with its own Fermi level).
double gap_residual(const std::vector<double>& e, int particles, double G, double gap, double& lambda) {
  lambda = fermi_level(e, particles, gap);
  double s = 0.0;
  for (double ek : e) s += 1.0 / std::hypot(ek - lambda, gap);
  return 0.5 * G * s - 1.0;
}

}  // namespace

BcsSolution solve_bcs(const std::vector<double>& e, int particles, double G) {
  if (particles < 0 || particles % 2 != 0 || static_cast<size_t>(particles) > 2 * e.size() || !(G > 0.0))
    throw std::invalid_argument("solve_bcs: odd or out-of-range particle number, or G <= 0");
  BcsSolution s;
  const size_t pairs = static_cast<size_t>(particles / 2);
  s.v2.assign(e.size(), 0.0);
  for (size_t k = 0; k < pairs; ++k) s.v2[k] = 1.0;
  if (pairs == 0 || pairs == e.size()) {
    s.fermi = pairs == 0 ? e.front() : e.back();
    return s;  // an empty or a full window cannot pair
  }
  s.fermi = 0.5 * (e[pairs - 1] + e[pairs]);

  // Below the smallest gap worth resolving the solution counts as collapsed.
  const double tiny = 1e-9;
  double lambda;
  double rlo = gap_residual(e, particles, G, tiny, lambda);
  if (rlo <= 0.0) return s;
  double lo = tiny, hi = 1.0, rhi;
  while ((rhi = gap_residual(e, particles, G, hi, lambda)) > 0.0) {
    lo = hi;
    rlo = rhi;
    hi *= 2.0;
    if (hi > 1e6) throw std::runtime_error("solve_bcs: no bound on the gap");
  }
  // Illinois regula falsi on the residual, which falls with Delta.
  double gap = hi;
  int side = 0;
  for (int it = 0; it < 200 && hi - lo > 1e-15 * hi; ++it) {
    gap = (lo * rhi - hi * rlo) / (rhi - rlo);
    if (!(gap > lo && gap < hi)) gap = 0.5 * (lo + hi);
    const double r = gap_residual(e, particles, G, gap, lambda);
    if (r == 0.0) break;
    if (r > 0.0) {
      lo = gap;
      rlo = r;
      if (side == 1) rhi *= 0.5;
      side = 1;
    } else {
      hi = gap;
      rhi = r;
      if (side == -1) rlo *= 0.5;
      side = -1;
    }
  }
  s.gap = gap;
  s.fermi = lambda;  // the Fermi level of the last residual, which was at this gap
  s.collapsed = false;
  double energy = 0.0;
  for (size_t k = 0; k < e.size(); ++k) {
    const double eps = e[k] - s.fermi, E = std::hypot(eps, gap);
    s.v2[k] = 0.5 * (1.0 - eps / E);
    energy += 2.0 * eps * (s.v2[k] - (k < pairs ? 1.0 : 0.0));
  }
  s.energy = energy - gap * gap / G;
  return s;
}

PairingCorrection pairing_correction(const std::vector<double>& levels, int particles, double level_density,
                                     double average_gap, double window) {
  PairingCorrection p;
  const double pair_density = 0.5 * level_density;
  if (!(pair_density > 0.0)) return p;
  p.window = std::max(1, static_cast<int>(std::lround(pair_density * window)));
  const double half_width = p.window / pair_density;
  p.strength = 1.0 / (pair_density * std::asinh(half_width / average_gap));
  p.smooth_energy =
      pair_density * half_width * half_width * (1.0 - std::sqrt(1.0 + std::pow(average_gap / half_width, 2)));

  // The window: n_w pair levels below the Fermi level and n_w above, the
  // level of an odd particle left out.
  const int filled = particles / 2;
  const bool odd = particles % 2 == 1;
  const int top = static_cast<int>(levels.size());
  const int first = std::max(0, filled - p.window);
  const int last = std::min(top, filled + (odd ? 1 : 0) + p.window);
  std::vector<double> e;
  for (int k = first; k < last; ++k)
    if (!(odd && k == filled)) e.push_back(levels[static_cast<size_t>(k)]);
  p.bcs = solve_bcs(e, 2 * (filled - first), p.strength);
  p.correction = p.bcs.energy - p.smooth_energy;
  return p;
}

}  // namespace micro

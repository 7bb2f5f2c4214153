#include "strutinsky.hpp"

#include <cmath>
#include <stdexcept>

#include "roots.hpp"

namespace micro {

namespace {

// Hermite polynomials H_0..H_kmax at x (physicists').
void hermite(double x, int kmax, double* H) {
  H[0] = 1.0;
  if (kmax >= 1) H[1] = 2.0 * x;
  for (int k = 1; k < kmax; ++k) H[k + 1] = 2.0 * x * H[k] - 2.0 * k * H[k - 1];
}

// c_2m = (-1)^m / (2^(2m) m!).
double coefficient(int m) {
  double c = 1.0;
  for (int k = 1; k <= m; ++k) c *= -1.0 / (4.0 * k);
  return c;
}

constexpr int kMaxHalfOrder = 10;

struct Smoothing {
  int M;
  double c[kMaxHalfOrder + 1];
  explicit Smoothing(int half_order) : M(half_order) {
    if (M < 0 || M > kMaxHalfOrder) throw std::invalid_argument("shell_correction: order out of range");
    for (int m = 0; m <= M; ++m) c[m] = coefficient(m);
  }
};

// Levels farther than this many gamma from the point of evaluation add less
// than exp(-64) times a polynomial of degree 6 (about 1e-24) to the sums: a
// level below counts as fully occupied (n = 1 exactly in double precision,
// its energy term e exactly), one above as absent.  The sums run in
// ascending order of the levels, as without the cut.
constexpr double kFar = 8.0;

// N~, g~ and E~ of a spectrum at lambda (E~ only when asked for).
struct Sums {
  double count = 0.0, density = 0.0, energy = 0.0;
};
Sums sums(const Smoothing& s, const std::vector<double>& levels, double lambda, double gamma, bool with_energy) {
  Sums r;
  double H[2 * kMaxHalfOrder + 1];
  const double root_pi = std::sqrt(M_PI);
  for (double e : levels) {
    const double u = (lambda - e) / gamma;
    if (u > kFar) {
      r.count += 2.0;
      if (with_energy) r.energy += 2.0 * e;
      continue;
    }
    if (u < -kFar) continue;
    hermite(u, 2 * s.M, H);
    const double x2 = std::exp(-u * u);
    const double g = x2 / root_pi;
    double sn = 0.0, se = 0.0, p = 0.0;
    for (int m = 0; m <= s.M; ++m) {
      if (m >= 1) sn += s.c[m] * H[2 * m - 1];
      se += s.c[m] * (0.5 * H[2 * m] + (m >= 1 ? 2.0 * m * H[2 * m - 2] : 0.0));
      p += s.c[m] * H[2 * m];
    }
    const double n = 0.5 * (1.0 + std::erf(u)) - g * sn;
    r.count += 2.0 * n;
    r.density += 2.0 * (x2 * p / root_pi) / gamma;
    if (with_energy) r.energy += 2.0 * (e * n + gamma * (-g * se));
  }
  return r;
}

// Those of the levels minus those of the reference spectrum.
Sums net_sums(const Smoothing& s, const std::vector<double>& levels, const std::vector<double>& reference,
              double lambda, double gamma, bool with_energy) {
  const Sums a = sums(s, levels, lambda, gamma, with_energy), b = sums(s, reference, lambda, gamma, with_energy);
  return {a.count - b.count, a.density - b.density, a.energy - b.energy};
}

}  // namespace

double smoothed_level_density(const std::vector<double>& levels, double e, double gamma, int half_order) {
  return sums(Smoothing(half_order), levels, e, gamma, false).density;
}

ShellCorrection shell_correction(const std::vector<double>& levels, int particles, double gamma,
                                 int half_order, const std::vector<double>& reference) {
  if (particles <= 0 || static_cast<size_t>(particles) > 2 * levels.size() || !(gamma > 0.0))
    throw std::invalid_argument("shell_correction: particles out of range or gamma <= 0");
  const Smoothing s(half_order);
  const double target = particles;

  // Bracket: far below the lowest level N~ ~ 0; move up from the last
  // occupied level until N~ exceeds the particle number.
  double lo = levels.front() - 8.0 * gamma;
  double hi = levels[static_cast<size_t>((particles - 1) / 2)] + gamma;
  const double nlo = net_sums(s, levels, reference, lo, gamma, false).count - target;
  double nhi = net_sums(s, levels, reference, hi, gamma, false).count - target;
  while (nhi <= 0.0) {
    if (hi > levels.back() + 8.0 * gamma)
      throw std::runtime_error("shell_correction: the spectrum does not hold the particles");
    hi += gamma;
    nhi = net_sums(s, levels, reference, hi, gamma, false).count - target;
  }
  if (nlo >= 0.0) throw std::runtime_error("shell_correction: no bracket for the Fermi level");

  // Newton on N~(lambda) - N, whose slope is the smoothed density, from the
  // last occupied level (far below it N~ is flat and Newton's steps leave
  // the bracket).
  const double lambda = bracketed_newton(
      [&](double x, double& slope) {
        const Sums n = net_sums(s, levels, reference, x, gamma, false);
        slope = n.density;
        return n.count - target;
      },
      lo, hi, levels[static_cast<size_t>((particles - 1) / 2)], 1e-14);

  ShellCorrection r{};
  r.fermi = lambda;
  const Sums at = net_sums(s, levels, reference, lambda, gamma, true);
  r.smooth_energy = at.energy;
  double sum = 0.0;
  for (int k = 0; k < particles / 2; ++k) sum += 2.0 * levels[static_cast<size_t>(k)];
  if (particles % 2 == 1) sum += levels[static_cast<size_t>(particles / 2)];
  r.sum_occupied = sum;
  r.correction = sum - at.energy;
  r.level_density = at.density;
  return r;
}

}  // namespace micro

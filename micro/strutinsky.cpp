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
  // f(x), the smoothing function.
  double density(double x) const {
    double H[2 * kMaxHalfOrder + 1];
    hermite(x, 2 * M, H);
    double p = 0.0;
    for (int m = 0; m <= M; ++m) p += c[m] * H[2 * m];
    return std::exp(-x * x) * p / std::sqrt(M_PI);
  }
  // n(u) and the energy term t(u) = -pi^(-1/2) e^(-u^2) sum c (H_2m/2 + 2m H_2m-2).
  void occupation(double u, double& n, double& t) const {
    double H[2 * kMaxHalfOrder + 1];
    hermite(u, 2 * M, H);
    const double g = std::exp(-u * u) / std::sqrt(M_PI);
    double sn = 0.0, se = 0.0;
    for (int m = 0; m <= M; ++m) {
      if (m >= 1) sn += c[m] * H[2 * m - 1];
      se += c[m] * (0.5 * H[2 * m] + (m >= 1 ? 2.0 * m * H[2 * m - 2] : 0.0));
    }
    n = 0.5 * (1.0 + std::erf(u)) - g * sn;
    t = -g * se;
  }
};

double count(const Smoothing& s, const std::vector<double>& levels, double lambda, double gamma) {
  double N = 0.0, n, t;
  for (double e : levels) {
    s.occupation((lambda - e) / gamma, n, t);
    N += 2.0 * n;
  }
  return N;
}

double density(const Smoothing& s, const std::vector<double>& levels, double e, double gamma) {
  double g = 0.0;
  for (double ei : levels) g += 2.0 * s.density((e - ei) / gamma) / gamma;
  return g;
}

double energy(const Smoothing& s, const std::vector<double>& levels, double lambda, double gamma) {
  double E = 0.0, n, t;
  for (double e : levels) {
    s.occupation((lambda - e) / gamma, n, t);
    E += 2.0 * (e * n + gamma * t);
  }
  return E;
}

}  // namespace

double smoothed_level_density(const std::vector<double>& levels, double e, double gamma, int half_order) {
  return density(Smoothing(half_order), levels, e, gamma);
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
  double nlo = (count(s, levels, lo, gamma) - count(s, reference, lo, gamma)) - target, nhi = (count(s, levels, hi, gamma) - count(s, reference, hi, gamma)) - target;
  while (nhi <= 0.0) {
    if (hi > levels.back() + 8.0 * gamma)
      throw std::runtime_error("shell_correction: the spectrum does not hold the particles");
    hi += gamma;
    nhi = (count(s, levels, hi, gamma) - count(s, reference, hi, gamma)) - target;
  }
  if (nlo >= 0.0) throw std::runtime_error("shell_correction: no bracket for the Fermi level");

  // Newton on N~(lambda) - N, whose slope is the smoothed density.
  const double lambda = bracketed_newton(
      [&](double x, double& slope) {
        slope = density(s, levels, x, gamma) - density(s, reference, x, gamma);
        return count(s, levels, x, gamma) - count(s, reference, x, gamma) - target;
      },
      lo, hi, 0.5 * (lo + hi), 1e-14);

  ShellCorrection r{};
  r.fermi = lambda;
  const double E = energy(s, levels, lambda, gamma) - energy(s, reference, lambda, gamma);
  r.smooth_energy = E;
  double sum = 0.0;
  for (int k = 0; k < particles / 2; ++k) sum += 2.0 * levels[static_cast<size_t>(k)];
  if (particles % 2 == 1) sum += levels[static_cast<size_t>(particles / 2)];
  r.sum_occupied = sum;
  r.correction = sum - E;
  r.level_density = (density(s, levels, lambda, gamma) - density(s, reference, lambda, gamma));
  return r;
}

}  // namespace micro

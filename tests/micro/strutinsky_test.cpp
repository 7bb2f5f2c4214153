// The Strutinsky smoothing against the closed form of the isotropic
// oscillator, and its exact invariances.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "strutinsky.hpp"

namespace {

// Shells N = 0..top of the isotropic oscillator with hbar omega = 1: energy
// N + 3/2, (N + 1)(N + 2)/2 Kramers pairs.
std::vector<double> oscillator(int top) {
  std::vector<double> e;
  for (int N = 0; N <= top; ++N)
    for (int k = 0; k < (N + 1) * (N + 2) / 2; ++k) e.push_back(N + 1.5);
  return e;
}

}  // namespace

// The smooth part of the oscillator spectrum.  By Poisson summation the level
// density sum_N (N+1)(N+2) delta(x - N - 3/2) is x^2 - 1/4 plus terms
// oscillating as cos(2 pi k x), which the Gaussian of width gamma damps by
// exp(-(pi k gamma)^2) times a polynomial in (pi k gamma)^2 (the curvature
// correction); the quadratic itself passes the sixth-order smoothing
// unchanged.  Where the spectrum starts, the Euler-Maclaurin sum of the
// staircase fixes the constants, so that, for lambda far above the lowest shell,
//   N~(x) = x^3/3 - x/4,   g~(x) = x^2 - 1/4,   E~(x) = x^4/4 - x^2/8 - 17/960.
// At gamma = 2 the oscillating remainder is below 1e-13, and the Gaussian
// reaches the bottom of the spectrum with exp(-(x/gamma)^2): 1e-10 for
// x = 9 (240 particles; 112 particles, x = 7, are off by 3e-8).  At
// gamma = 1.2, the width used for nuclei, the remainder is 4e-4 of the
// density's oscillation (the plateau's size).
TEST(Strutinsky, IsotropicOscillatorClosedForm) {
  const std::vector<double> levels = oscillator(40);
  for (int particles : {112, 168, 240, 300}) {
    SCOPED_TRACE(particles);
    double x = std::cbrt(3.0 * particles);
    for (int it = 0; it < 50; ++it) x -= (x * x * x / 3.0 - x / 4.0 - particles) / (x * x - 0.25);
    const double smooth = x * x * x * x / 4.0 - x * x / 8.0 - 17.0 / 960.0;
    if (particles >= 240) {
      const micro::ShellCorrection wide = micro::shell_correction(levels, particles, 2.0);
      EXPECT_NEAR(wide.fermi, x, 1e-12 * x);
      EXPECT_NEAR(wide.smooth_energy, smooth, 1e-12 * smooth);
      EXPECT_NEAR(wide.level_density, x * x - 0.25, 1e-10 * x * x);
    }
    const micro::ShellCorrection narrow = micro::shell_correction(levels, particles, 1.2);
    EXPECT_NEAR(narrow.smooth_energy, smooth, 2e-3 * x * x) << "the plateau";
  }
  // A closed shell is bound more than the smooth spectrum, an open one less.
  EXPECT_LT(micro::shell_correction(levels, 168, 1.2).correction, -2.0);
  EXPECT_GT(micro::shell_correction(levels, 300, 1.2).correction, 5.0);
}

// Exact properties of the smoothing of any spectrum:
//  - shifting every level by c shifts lambda~ by c and E~ by N c and leaves the
//    shell correction alone;
//  - a reference spectrum is subtracted level by level: smoothing the levels
//    L with the reference R, where R is part of L, equals smoothing L without R;
//  - an odd particle number fills the last level once.
TEST(Strutinsky, ShiftSubtractionAndOddFilling) {
  std::vector<double> levels;
  for (int k = 0; k < 120; ++k) levels.push_back(-40.0 + 0.7 * k + 0.9 * std::sin(1.3 * k));
  std::sort(levels.begin(), levels.end());
  const int N = 82;
  const double gamma = 6.0;
  const micro::ShellCorrection base = micro::shell_correction(levels, N, gamma);

  std::vector<double> shifted = levels;
  for (double& e : shifted) e += 13.25;
  const micro::ShellCorrection moved = micro::shell_correction(shifted, N, gamma);
  EXPECT_NEAR(moved.fermi, base.fermi + 13.25, 1e-11);
  EXPECT_NEAR(moved.smooth_energy, base.smooth_energy + N * 13.25, 1e-9);
  EXPECT_NEAR(moved.correction, base.correction, 1e-9);

  std::vector<double> extra = levels, reference;
  for (int k = 0; k < 30; ++k) {
    extra.push_back(10.0 + 1.1 * k);
    reference.push_back(10.0 + 1.1 * k);
  }
  std::sort(extra.begin(), extra.end());
  const micro::ShellCorrection subtracted = micro::shell_correction(extra, N, gamma, 3, reference);
  EXPECT_NEAR(subtracted.fermi, base.fermi, 1e-11);
  EXPECT_NEAR(subtracted.smooth_energy, base.smooth_energy, 1e-9);
  EXPECT_NEAR(subtracted.level_density, base.level_density, 1e-12);

  const micro::ShellCorrection odd = micro::shell_correction(levels, N + 1, gamma);
  EXPECT_DOUBLE_EQ(odd.sum_occupied, base.sum_occupied + levels[N / 2]);
}

// BCS against its own equations, its continuum limit, and the collapse of
// the gap.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pairing.hpp"

namespace {

// Pair levels spaced 1/density, centred on 0.
std::vector<double> equidistant(int n, double density) {
  std::vector<double> e;
  for (int k = 0; k < n; ++k) e.push_back((k - 0.5 * (n - 1)) / density);
  return e;
}

}  // namespace

// The solution satisfies the particle number and the gap equation to
// rounding, on an irregular spectrum for several fillings.
TEST(Bcs, ParticleNumberAndGapEquation) {
  std::vector<double> e;
  for (int k = 0; k < 40; ++k) e.push_back(-9.0 + 0.45 * k + 0.2 * std::cos(2.1 * k));
  std::sort(e.begin(), e.end());
  for (int particles : {2, 20, 40, 58, 78}) {
    SCOPED_TRACE(particles);
    const double G = 0.35;
    const micro::BcsSolution s = micro::solve_bcs(e, particles, G);
    ASSERT_FALSE(s.collapsed);
    double n = 0.0, inverse = 0.0;
    for (size_t k = 0; k < e.size(); ++k) {
      n += 2.0 * s.v2[k];
      inverse += 1.0 / std::hypot(e[k] - s.fermi, s.gap);
    }
    EXPECT_NEAR(n, particles, 1e-11);
    EXPECT_NEAR(inverse, 2.0 / G, 1e-10 * inverse);
    EXPECT_LT(s.energy, 0.0);
  }
}

// An equidistant window with the strength of the continuum formula has the
// average gap and the continuum pairing energy up to the discreteness, which
// falls as the square of the level spacing (measured: the energies differ by
// 0.165 / rho^2 relative, the gaps by 3e-3 / rho^2, for rho pair levels per
// MeV); the Fermi level of the half-filled symmetric spectrum is its centre.
TEST(Bcs, ContinuumLimit) {
  const double gap = 1.0, window = 6.0;
  for (double density : {10.0, 20.0, 40.0}) {
    SCOPED_TRACE(density);
    const int n = static_cast<int>(2 * density * window);
    const std::vector<double> levels = equidistant(n, density);
    // pairing_correction takes the density of states, two per pair level.
    const micro::PairingCorrection p = micro::pairing_correction(levels, n, 2.0 * density, gap, window);
    EXPECT_EQ(p.window, n / 2);
    EXPECT_NEAR(p.bcs.fermi, 0.0, 1e-12);
    EXPECT_NEAR(p.bcs.gap, gap, 0.005 / (density * density));
    EXPECT_NEAR(p.bcs.energy, p.smooth_energy, 0.2 / (density * density) * std::fabs(p.smooth_energy));
    EXPECT_NEAR(p.smooth_energy, -0.5 * density * gap * gap, 0.01 * 0.5 * density * gap * gap);
  }
}

// A strength too weak for the gap at the Fermi level: no pairing, no energy;
// a closed shell of a realistic spectrum keeps only the smooth part.
TEST(Bcs, CollapseIsAnAnswer) {
  const std::vector<double> e = {-10.0, -9.0, -8.0, -2.0, -1.0, 0.0};
  const micro::BcsSolution weak = micro::solve_bcs(e, 6, 0.2);
  EXPECT_TRUE(weak.collapsed);
  EXPECT_EQ(weak.gap, 0.0);
  EXPECT_EQ(weak.energy, 0.0);
  const micro::BcsSolution strong = micro::solve_bcs(e, 6, 3.0);
  EXPECT_FALSE(strong.collapsed);
  EXPECT_GT(strong.gap, 0.5);
  // With the window taken from a density of one pair per MeV the gap closes.
  const micro::PairingCorrection p = micro::pairing_correction(e, 6, 2.0, 0.8, 3.0);
  EXPECT_TRUE(p.bcs.collapsed);
  EXPECT_DOUBLE_EQ(p.correction, -p.smooth_energy);
  EXPECT_GT(p.correction, 0.0);
}

// An odd particle blocks the lowest level that is not fully occupied: the
// others hold the even rest.
TEST(Bcs, OddParticleBlocksItsLevel) {
  std::vector<double> e;
  for (int k = 0; k < 30; ++k) e.push_back(-15.0 + 0.5 * k);
  const micro::PairingCorrection odd = micro::pairing_correction(e, 31, 4.0, 1.0, 4.0);
  const int w = odd.window;  // pair levels on each side of the blocked one
  ASSERT_EQ(odd.bcs.v2.size(), static_cast<size_t>(2 * w));
  double n = 0.0;
  for (double v2 : odd.bcs.v2) n += 2.0 * v2;
  EXPECT_NEAR(n, 2.0 * w, 1e-11);
  EXPECT_NEAR(odd.bcs.fermi, e[15], 1e-9) << "symmetric about the blocked level";
}

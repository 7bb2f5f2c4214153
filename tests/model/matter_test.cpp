// Deep inside a large nucleus with a sharp surface the densities are flat,
// every gradient and Laplacian vanishes (to exp(-(R - r)/a) ~ 1e-26 here),
// and the energy densities must reduce to those of uniform nuclear matter at
// the local proton and neutron densities.  The oracle is the textbook Skyrme
// functional of infinite matter written from the force parameters alone
// (Vautherin and Brink, Phys. Rev. C 5 (1972) 626; Chabanat et al., Nucl.
// Phys. A 627 (1997) 710, eq. 2.12 at zero gradients and spin densities):
//
//   H = hbar^2/2m tau
//       + t0/2 [(1 + x0/2) rho^2 - (x0 + 1/2)(rho_p^2 + rho_n^2)]
//       + t3/12 rho^alpha [(1 + x3/2) rho^2 - (x3 + 1/2)(rho_p^2 + rho_n^2)]
//       + 1/4 [t1 (1 + x1/2) + t2 (1 + x2/2)] rho tau
//       - 1/4 [t1 (x1 + 1/2) - t2 (x2 + 1/2)] (rho_p tau_p + rho_n tau_n),
//   tau_q = 3/5 (3 pi^2)^(2/3) rho_q^(5/3),
//
// and the Slater exchange energy density -3/4 (3/pi)^(1/3) e^2 rho_p^(4/3).
// A wrong coefficient, a lost factor or a wrong power in the model's
// functional shows here, whatever the cubature does.
#include <gtest/gtest.h>

#include <cmath>

#include "epot.hpp"
#include "state.hpp"

namespace {

// SkM* (Bartel et al., Nucl. Phys. A 386 (1982) 79), MeV and fm; the density
// exponent is the decimal the force was fitted with.
constexpr double t0 = -2645.0, t1 = 410.0, t2 = -135.0, t3 = 15595.0;
constexpr double x0 = 0.09, x1 = 0.0, x2 = 0.0, x3 = 0.0;
constexpr double alpha = 0.166667;
// The model's kinetic coefficient hbar^2/2m (MeV fm^2), an input here.
constexpr double hbar2_2m = 20.750156166711086;
constexpr double e2 = 1.44;  // MeV fm

struct MatterTerms {
  double sum = 0.0;   // the energy density (MeV fm^-3)
  double size = 0.0;  // sum of the magnitudes of its terms
  void add(double t) {
    sum += t;
    size += std::fabs(t);
  }
};

MatterTerms skyrme_matter(double rp, double rn) {
  const double rho = rp + rn, sq = rp * rp + rn * rn;
  const double tf = 0.6 * std::pow(3.0 * M_PI * M_PI, 2.0 / 3.0);
  const double tp = tf * std::pow(rp, 5.0 / 3.0), tn = tf * std::pow(rn, 5.0 / 3.0);
  MatterTerms h;
  h.add(hbar2_2m * (tp + tn));
  h.add(t0 / 2.0 * ((1.0 + x0 / 2.0) * rho * rho - (x0 + 0.5) * sq));
  h.add(t3 / 12.0 * std::pow(rho, alpha) * ((1.0 + x3 / 2.0) * rho * rho - (x3 + 0.5) * sq));
  h.add(0.25 * (t1 * (1.0 + x1 / 2.0) + t2 * (1.0 + x2 / 2.0)) * rho * (tp + tn));
  h.add(-0.25 * (t1 * (x1 + 0.5) - t2 * (x2 + 0.5)) * (rp * tp + rn * tn));
  return h;
}

double slater_exchange(double rp) {
  return -0.75 * std::cbrt(3.0 / M_PI) * e2 * std::pow(rp, 4.0 / 3.0);
}

}  // namespace

// Symmetric, neutron-rich and proton-rich matter around saturation density,
// at points of a deformed nucleus of radius 9 fm and diffuseness 0.1 fm that
// lie at least 4 fm inside its surface.
//  - Skyrme: the model takes pi, 2/3 and 5/3 as single-precision numbers,
//    which moves tau by about 2e-7 of itself and H by 2e-8 of the sum of
//    its terms' magnitudes (that sum is about 70 MeV fm^-3 against a total
//    of -2.6); allowed 1e-7 of the sum.  A coefficient wrong in its seventh
//    digit exceeds that.
//  - Slater: the model's exponents are the decimals 0.3333 and 1.3333, not
//    1/3 and 4/3: rho_p^1.3333 differs from rho_p^(4/3) by 3.3e-5 |ln rho_p|
//    of itself, 1.1e-4 at rho_p = 0.04; allowed 2e-4.  A wrong e^2 (1.08 is
//    3/4 of 1.44) or a wrong power is far outside.
TEST(NuclearMatter, FlatInteriorHasTheMatterEnergyDensity) {
  ModelState m;
  SETCON(m);
  m.RP = m.RN = 9.0;
  m.AP = m.AN = 0.1;
  m.B2P = m.B2N = 0.3;
  m.B4P = m.B4N = 0.1;
  const double rho_pairs[][2] = {{0.08, 0.08}, {0.065, 0.095}, {0.09, 0.07}, {0.04, 0.05}};
  for (const auto& pair : rho_pairs) {
    m.RHOP = pair[0];
    m.RHON = pair[1];
    const MatterTerms h = skyrme_matter(pair[0], pair[1]);
    const double x = slater_exchange(pair[0]);
    for (double r : {0.5, 2.0, 4.0})
      for (double theta : {0.2, 1.1, 1.9, 2.9}) {
        const double volume = 2.0 * m.PI * std::sin(theta) * r * r;
        EXPECT_NEAR(HSKY(r, theta, m) / volume, h.sum, 1e-7 * h.size)
            << pair[0] << " " << pair[1] << " r " << r << " theta " << theta;
        EXPECT_NEAR(HCEX(r, theta, m) / volume, x, 2e-4 * std::fabs(x))
            << pair[0] << " r " << r << " theta " << theta;
      }
  }
}

// The quadrature rules and the deformed-oscillator Hamiltonian against closed
// forms: moments of the weight functions, and the spectrum of a spherical
// oscillator with an l.s force diagonalised in a basis of other frequencies
// and another shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gauss_rules.hpp"
#include "oscillator_basis.hpp"
#include "single_particle.hpp"

namespace {

using micro::QuadratureRule;

}  // namespace

// n-point rules integrate x^k e^(-x^2) (Hermite) and e^k e^(-e) (Laguerre)
// exactly for k <= 2n - 1: Gamma((k+1)/2) for even k, 0 for odd k, and k!.
TEST(Quadrature, MomentsOfTheWeightFunctions) {
  for (int n : {1, 2, 7, 30, 61}) {
    SCOPED_TRACE(n);
    const QuadratureRule h = micro::gauss_hermite_rule(n), l = micro::gauss_laguerre_rule(n);
    for (int k = 0; k <= 2 * n - 1; ++k) {
      double sh = 0.0, sl = 0.0, scale = 0.0;
      for (int i = 0; i < n; ++i) {
        const double x = h.x[static_cast<size_t>(i)], e = l.x[static_cast<size_t>(i)];
        const double th = h.w[static_cast<size_t>(i)] * std::pow(x, k) * std::exp(-x * x);
        sh += th;
        scale += std::fabs(th);
        sl += l.w[static_cast<size_t>(i)] * std::pow(e, k) * std::exp(-e);
      }
      const double exact_h = k % 2 == 1 ? 0.0 : std::tgamma(0.5 * (k + 1));
      EXPECT_NEAR(sh, exact_h, 1e-13 * scale) << "Hermite k = " << k;
      EXPECT_NEAR(sl, std::tgamma(k + 1.0), 1e-12 * std::tgamma(k + 1.0)) << "Laguerre k = " << k;
    }
  }
}

// H = T + M w'^2 r^2 / 2 + sigma . (grad W x p)/hbar with W = k r^2 / 2, i.e.
// the l.s force 2 k l.s: levels hbar w' (N + 3/2) + k l (j = l + 1/2) and
// hbar w' (N + 3/2) - k (l + 1) (j = l - 1/2), 2j + 1 states each.
//  - In the spherical basis of the same frequency both terms keep N, so every
//    level of the basis is exact.
//  - In a prolate basis (beta_b = 0.3) of another frequency the low levels
//    converge exponentially with the basis size; the spin-orbit operator then
//    couples (n_z, n_r, Lambda) states across Lambda +- 1 in every way the
//    cylindrical matrix elements provide.  Both with the parity blocks and
//    without them.
TEST(OscillatorHamiltonian, SphericalOscillatorWithSpinOrbitForce) {
  const double hw0 = 7.0, k = 0.35;
  struct Case {
    const char* name;
    int shells;
    double basis_beta, frequency;  // potential hbar w' / basis hbar w0
    int exact_shells;              // spherical shells whose levels are compared
    double tolerance;              // MeV (measured: 2e-13 and 4e-12)
  };
  const Case cases[] = {
      {"same basis", 8, 0.0, 1.0, 8, 1e-12},
      {"prolate basis of another frequency", 18, 0.3, 1.15, 3, 1e-10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    micro::BasisSpec spec;
    spec.shells = c.shells;
    spec.hbar_omega0 = hw0;
    spec.beta = c.basis_beta;
    const micro::OscillatorBasis basis(spec);
    const double hw = c.frequency * hw0;
    const double mw2 = hw * hw / (micro::kHbarC * micro::kHbarC) * spec.mass;  // M w'^2 (MeV fm^-2)
    const micro::PotentialGrid grid =
        micro::tabulate(basis, [&](double rho, double z, double& V, double& wr, double& wz) {
          V = 0.5 * mw2 * (rho * rho + z * z);
          wr = k * rho;
          wz = k * z;
        });
    std::vector<double> exact;  // Kramers pairs
    for (int N = 0; N <= c.exact_shells; ++N)
      for (int l = N % 2; l <= N; l += 2) {
        for (int m = 0; m < l + 1; ++m) exact.push_back(hw * (N + 1.5) + k * l);  // j = l + 1/2
        for (int m = 0; m < l; ++m) exact.push_back(hw * (N + 1.5) - k * (l + 1));  // j = l - 1/2
      }
    std::sort(exact.begin(), exact.end());
    for (bool parity : {true, false}) {
      const std::vector<micro::Level> levels = micro::diagonalise(basis, grid, parity);
      // Compare below the first level of the next shell (exact for N <= exact_shells).
      const double top = hw * (c.exact_shells + 1.5) + k * c.exact_shells + 1e-6;
      const double next = hw * (c.exact_shells + 2.5) - k * (c.exact_shells + 2);
      ASSERT_LT(top, next);
      size_t n = 0;
      while (n < levels.size() && levels[n].energy < 0.5 * (top + next)) ++n;
      ASSERT_EQ(n, exact.size()) << "parity blocks: " << parity;
      for (size_t i = 0; i < n; ++i) EXPECT_NEAR(levels[i].energy, exact[i], c.tolerance) << i;
    }
  }
}

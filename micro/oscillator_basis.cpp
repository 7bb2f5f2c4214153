/*
 * Builds the deformed oscillator basis from a BasisSpec. It derives the axial and perpendicular
 * frequencies and lengths, enumerates every state below the energy cut and groups the states into
 * Omega blocks. The largest n_z and 2 n_r + Lambda reached then size the Gauss-Hermite and
 * Gauss-Laguerre rules. Finally it tabulates the z and rho functions and their derivatives at
 * those nodes. The enumeration must come first, because both the rule sizes and the table shapes
 * depend on max_nz_ and max_nperp_.
 */
#include "oscillator_basis.hpp"

#include <cmath>
#include <stdexcept>

namespace micro {

OscillatorBasis::OscillatorBasis(const BasisSpec& spec) : spec_(spec) {
  if (spec.shells < 0 || !(spec.hbar_omega0 > 0.0) || !(spec.mass > 0.0))
    throw std::invalid_argument("OscillatorBasis: shells < 0 or a non-positive frequency or mass");
  // hw_z * hw_perp^2 equals hbar_omega0^3 for any beta; beta = 0 gives both frequencies equal to
  // hbar_omega0.
  const double k = std::sqrt(5.0 / (4.0 * M_PI)) * spec.beta;
  hw_z_ = spec.hbar_omega0 * std::exp(-k);
  hw_perp_ = spec.hbar_omega0 * std::exp(0.5 * k);
  // b comes out in fm, since kHbarC is in MeV fm and sqrt(mass * hw) is in MeV.
  b_z_ = kHbarC / std::sqrt(spec.mass * hw_z_);
  b_perp_ = kHbarC / std::sqrt(spec.mass * hw_perp_);

  // Every (n_z, n_r, Lambda) below the energy cut, into the blocks of
  // Omega = Lambda + 1/2 (Sigma up) and Omega = Lambda - 1/2 (Sigma down).
  const double cut = spec.hbar_omega0 * (spec.shells + 1.5) * (1.0 + 1e-12);
  std::vector<std::vector<BasisState>> up, down;
  // Energy rises with each index, so each loop stops at the first state above the cut.
  for (int lambda = 0; energy(0, 0, lambda) <= cut; ++lambda) {
    up.emplace_back();
    down.emplace_back();
    for (int nz = 0; energy(nz, 0, lambda) <= cut; ++nz)
      for (int nr = 0; energy(nz, nr, lambda) <= cut; ++nr) {
        up.back().push_back({nz, nr, lambda, +1});
        // Lambda = 0 with Sigma down would give Omega = -1/2, the time-reversed partner, so it is
        // skipped.
        if (lambda > 0) down.back().push_back({nz, nr, lambda, -1});
        if (nz > max_nz_) max_nz_ = nz;
        if (2 * nr + lambda > max_nperp_) max_nperp_ = 2 * nr + lambda;
      }
  }
  // Block of 2 Omega = 2 m + 1: Sigma up with Lambda = m, Sigma down with
  // Lambda = m + 1.
  blocks_.resize(up.size());
  for (size_t m = 0; m < up.size(); ++m) {
    blocks_[m] = up[m];
    // Sigma-down states with Lambda = m + 1 join block m; down[0] always stays empty.
    if (m + 1 < down.size()) blocks_[m].insert(blocks_[m].end(), down[m + 1].begin(), down[m + 1].end());
  }

  // The +2 lets products of two basis functions times a low-degree field integrate exactly, and
  // extra_z and extra_perp add further margin.
  rule_z_ = gauss_hermite_rule(max_nz_ + 2 + spec.extra_z);
  rule_perp_ = gauss_laguerre_rule(max_nperp_ / 2 + 2 + spec.extra_perp);
  const int nzn = nodes_z(), npn = nodes_perp();

  // Hermite functions and their z derivatives, h_n' = sqrt(n/2) h_{n-1} -
  // sqrt((n+1)/2) h_{n+1}, divided by b_z.
  h_.assign(static_cast<size_t>(max_nz_ + 1) * static_cast<size_t>(nzn), 0.0);
  hd_.assign(h_.size(), 0.0);
  // hv runs one order above the basis because the derivative of h_n needs h_{n+1}.
  std::vector<double> hv(static_cast<size_t>(max_nz_) + 2);
  for (int j = 0; j < nzn; ++j) {
    hermite_functions(rule_z_.x[static_cast<size_t>(j)], max_nz_ + 1, hv.data());
    for (int n = 0; n <= max_nz_; ++n) {
      const double lower = n > 0 ? std::sqrt(0.5 * n) * hv[static_cast<size_t>(n) - 1] : 0.0;
      h_[idx_z(n, j)] = hv[static_cast<size_t>(n)];
      hd_[idx_z(n, j)] = (lower - std::sqrt(0.5 * (n + 1.0)) * hv[static_cast<size_t>(n) + 1]) / b_z_;
    }
  }

  // Laguerre functions g_n^L and dg/drho for L = 0..max_nperp.
  rho_.resize(static_cast<size_t>(npn));
  for (int i = 0; i < npn; ++i) rho_[static_cast<size_t>(i)] = b_perp_ * std::sqrt(rule_perp_.x[static_cast<size_t>(i)]);
  perp_offset_.resize(static_cast<size_t>(max_nperp_) + 1);
  size_t total = 0;
  for (int L = 0; L <= max_nperp_; ++L) {
    perp_offset_[static_cast<size_t>(L)] = total;
    // For each L, n runs from 0 to (max_nperp - L)/2. For max_nperp = 4 that gives 3, 2, 2, 1 and
    // 1 rows for L = 0..4, each row holding npn nodes.
    total += static_cast<size_t>((max_nperp_ - L) / 2 + 1) * static_cast<size_t>(npn);
  }
  g_.assign(total, 0.0);
  gd_.assign(total, 0.0);
  for (int L = 0; L <= max_nperp_; ++L) {
    const int nmax = (max_nperp_ - L) / 2;
    for (int i = 0; i < npn; ++i) {
      const double eta = rule_perp_.x[static_cast<size_t>(i)];
      double prev = 0.0;
      // g_0^L = eta^{L/2} e^{-eta/2} / sqrt(L!) is evaluated in logs so that large L neither
      // overflows nor underflows.
      double cur = std::exp(0.5 * (L * std::log(eta) - eta - std::lgamma(L + 1.0)));
      for (int n = 0; n <= nmax; ++n) {
        const double coupling = std::sqrt(static_cast<double>(n) * (n + L));
        g_[idx_perp(L, n, i)] = cur;
        // eta dg/deta = (n + L/2 - eta/2) g_n - sqrt(n (n + L)) g_{n-1};
        // d/drho = (2 rho / b^2) d/deta = 2 / (b sqrt(eta)) * eta d/deta.
        const double eta_slope = (n + 0.5 * L - 0.5 * eta) * cur - coupling * prev;
        gd_[idx_perp(L, n, i)] = 2.0 * eta_slope / (b_perp_ * std::sqrt(eta));
        // This is the normalised three-term recurrence in n, sharing the coupling sqrt(n(n+L))
        // with the slope.
        const double next = ((2.0 * n + 1.0 + L - eta) * cur - coupling * prev) /
                            std::sqrt((n + 1.0) * (n + 1.0 + L));
        prev = cur;
        cur = next;
      }
    }
  }
}

double OscillatorBasis::energy(int nz, int nr, int lambda) const {
  return hw_z_ * (nz + 0.5) + hw_perp_ * (2.0 * nr + lambda + 1.0);
}

const std::vector<BasisState>& OscillatorBasis::block(int two_omega) const {
  static const std::vector<BasisState> kEmpty;
  // two_omega = 2m + 1, so two_omega = 3 selects m = 1; even or non-positive values return the
  // shared empty vector.
  const int m = (two_omega - 1) / 2;
  if (two_omega < 1 || two_omega % 2 == 0 || m >= static_cast<int>(blocks_.size())) return kEmpty;
  return blocks_[static_cast<size_t>(m)];
}

int OscillatorBasis::size() const {
  size_t n = 0;
  for (const auto& b : blocks_) n += b.size();
  // The factor 2 counts the -Omega partner of every state.
  return static_cast<int>(2 * n);
}

}  // namespace micro

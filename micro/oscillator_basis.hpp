// The axially deformed harmonic-oscillator basis of the single-particle
// problem, its blocks in Omega (and parity), and the quadrature grid on
// which its functions are tabulated.
//
// Basis functions (cylindrical coordinates rho, z, phi; spin projection Sigma):
//   phi(n_z, n_r, Lambda, Sigma) = R_{n_r}^{|Lambda|}(rho) Z_{n_z}(z) e^{i Lambda phi}/sqrt(2 pi) chi_Sigma,
//   Z_n(z)       = b_z^{-1/2} h_n(xi),             xi  = z / b_z,
//   R_n^L(rho)   = sqrt(2) / b_perp g_n^L(eta),     eta = rho^2 / b_perp^2,
//   g_n^L(eta)   = sqrt(n! / (n + L)!) eta^{L/2} L_n^L(eta) e^{-eta/2},
// with h_n the orthonormal Hermite functions and L_n^L the generalised
// Laguerre polynomials; b = hbar / sqrt(M hbar omega) for each direction.
// The oscillator energy of a state is
//   e_HO = hbar omega_z (n_z + 1/2) + hbar omega_perp (2 n_r + |Lambda| + 1).
//
// Frequencies: hbar omega_0 = 41 A^(-1/3) MeV (times a factor that the caller
// may change), deformed by a basis deformation beta_b as
//   omega_z = omega_0 exp(-sqrt(5/(4 pi)) beta_b),
//   omega_perp = omega_0 exp(+sqrt(5/(4 pi)) beta_b / 2),
// which keeps omega_perp^2 omega_z = omega_0^3 (a constant volume).
// Truncation: every state with e_HO <= (N + 3/2) hbar omega_0, which for
// beta_b = 0 is every state of the N + 1 lowest spherical shells.
//
// Blocks: the axial Hamiltonian conserves Omega = Lambda + Sigma, and for a
// shape symmetric under z -> -z also the parity (-1)^(n_z + Lambda).  Time
// reversal pairs Omega with -Omega, so only Omega = 1/2, 3/2, ... are built
// and every level is doubly degenerate.
//
// Grid: Gauss-Hermite nodes in xi and Gauss-Laguerre nodes in eta (weights
// with the weight function folded in, see gauss_rules.hpp).  With that grid
//   int F phi_a phi_b dV = sum_ij W_i W_j F(rho_i, z_j) P_a(ij) P_b(ij),
//   P = g(eta_i) h(xi_j),
// so matrix elements are sums over the grid of tabulated, dimensionless
// products; dV = rho drho dz dphi.
#pragma once

#include <cstddef>
#include <vector>

#include "nucleon.hpp"
#include "gauss_rules.hpp"

namespace micro {

struct BasisSpec {
  int shells = 12;             // N: oscillator shells of the spherical equivalent
  double hbar_omega0 = 0.0;    // MeV
  double beta = 0.0;           // basis deformation beta_b
  double mass = kNeutronMass;  // nucleon rest energy (MeV)
  // Quadrature points beyond the highest oscillator quantum numbers.
  int extra_z = 16, extra_perp = 12;
};

struct BasisState {
  int nz, nr, lambda;  // lambda >= 0 in the Omega > 0 blocks
  int two_sigma;       // +1 or -1
  int parity() const { return (nz + lambda) % 2 == 0 ? 1 : -1; }
};

class OscillatorBasis {
 public:
  explicit OscillatorBasis(const BasisSpec& spec);

  const BasisSpec& spec() const { return spec_; }
  double hbar_omega_z() const { return hw_z_; }
  double hbar_omega_perp() const { return hw_perp_; }
  double b_z() const { return b_z_; }
  double b_perp() const { return b_perp_; }
  int max_nz() const { return max_nz_; }
  int max_nperp() const { return max_nperp_; }  // largest 2 n_r + Lambda

  // The oscillator energy of a state (MeV).
  double energy(int nz, int nr, int lambda) const;

  // States of the block 2 Omega = two_omega, first those with Sigma = +1/2
  // (Lambda = Omega - 1/2), then those with Sigma = -1/2 (Lambda = Omega +
  // 1/2), each in order of (n_z, n_r).  Empty beyond the largest Omega.
  const std::vector<BasisState>& block(int two_omega) const;
  int max_two_omega() const { return static_cast<int>(blocks_.size()) * 2 - 1; }
  // Number of states (both signs of Omega).
  int size() const;

  // The grid: nodes, weights and coordinates (fm).
  const QuadratureRule& rule_z() const { return rule_z_; }
  const QuadratureRule& rule_perp() const { return rule_perp_; }
  double z(int j) const { return b_z_ * rule_z_.x[static_cast<std::size_t>(j)]; }
  double rho(int i) const { return rho_[static_cast<std::size_t>(i)]; }
  int nodes_z() const { return static_cast<int>(rule_z_.x.size()); }
  int nodes_perp() const { return static_cast<int>(rule_perp_.x.size()); }

  // Tabulated functions at the nodes: h(n, j) = h_n(xi_j) and hd(n, j) =
  // d h_n(z / b_z) / dz = h_n'(xi_j) / b_z (fm^-1); g(L, n, i) = g_n^L(eta_i)
  // and gd(L, n, i) = d g_n^L(rho^2 / b_perp^2) / drho at eta_i (fm^-1).
  double h(int n, int j) const { return h_[idx_z(n, j)]; }
  double hd(int n, int j) const { return hd_[idx_z(n, j)]; }
  double g(int L, int n, int i) const { return g_[idx_perp(L, n, i)]; }
  double gd(int L, int n, int i) const { return gd_[idx_perp(L, n, i)]; }

 private:
  std::size_t idx_z(int n, int j) const { return static_cast<std::size_t>(n) * rule_z_.x.size() + static_cast<std::size_t>(j); }
  std::size_t idx_perp(int L, int n, int i) const {
    return perp_offset_[static_cast<std::size_t>(L)] + static_cast<std::size_t>(n) * rule_perp_.x.size() +
           static_cast<std::size_t>(i);
  }

  BasisSpec spec_;
  double hw_z_, hw_perp_, b_z_, b_perp_;
  int max_nz_ = 0, max_nperp_ = 0;
  std::vector<std::vector<BasisState>> blocks_;
  QuadratureRule rule_z_, rule_perp_;
  std::vector<double> rho_;
  std::vector<double> h_, hd_, g_, gd_;
  std::vector<std::size_t> perp_offset_;
};

}  // namespace micro

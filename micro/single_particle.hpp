// Single-particle Hamiltonian of an axially symmetric potential in the
// deformed oscillator basis, block by block, and its levels.
//
//   H = -hbar^2 laplacian / 2M + V(rho, z) + sigma . (grad W x p) / hbar,
//
// V the central potential (MeV) and W the spin-orbit field (MeV fm^2: the
// spin-orbit strength times its form factor, see woods_saxon.hpp), both
// functions of (rho, z) only.
//
// Matrix elements.  The kinetic energy is the oscillator Hamiltonian minus the
// oscillator potential V_HO = (hbar omega_perp eta + hbar omega_z xi^2) / 2, so
//   H = diag(e_HO) + <a| V - V_HO + H_so |b>,
// where the quadrature grid of the basis integrates the polynomial V_HO part
// exactly.  For phi = R Z e^{i Lambda phi} chi_Sigma the spin-orbit operator
// reduces to derivatives in rho and z:
//   same (Lambda, Sigma):   2 Sigma Lambda int (dW/drho)/rho phi_a phi_b,
//   a = (Lambda - 1, up), b = (Lambda, down):
//     -Lambda int (dW/dz)/rho phi_a phi_b - int phi_a (dW/dz d/drho - dW/drho d/dz) phi_b,
// and the transpose.  Analytically the off-diagonal block is the transpose of
// the same formula taken from the other side (the difference integrates to
// zero by parts); numerically the two are averaged, which makes the matrix
// symmetric by construction.
//
// The grid sums separate: first over z for every pair (n_z, n_z') at each
// rho node, then over rho for every pair of states of a block, so a block of
// n states costs n^2 times the number of rho nodes, not times the whole grid.
//
// Every level is a Kramers pair (Omega and -Omega).  The eigenvalues come
// from Eigen's SelfAdjointEigenSolver on each (Omega, parity) block.  Sums are
// taken in a fixed order: the same input gives the same bits.
#pragma once

#include <cstddef>
#include <vector>

#include "oscillator_basis.hpp"

namespace micro {

// The fields on the basis grid, indexed [i * nodes_z + j] for the rho node i
// and the z node j.
struct PotentialGrid {
  std::vector<double> central;  // V (MeV)
  std::vector<double> so_drho;  // dW/drho (MeV fm)
  std::vector<double> so_dz;    // dW/dz (MeV fm)
};

// Tabulates f(rho, z, V, dW/drho, dW/dz) on the grid of `basis`.
template <class Field>
PotentialGrid tabulate(const OscillatorBasis& basis, Field&& f) {
  PotentialGrid grid;
  const std::size_t n = static_cast<std::size_t>(basis.nodes_perp()) * static_cast<std::size_t>(basis.nodes_z());
  grid.central.resize(n);
  grid.so_drho.resize(n);
  grid.so_dz.resize(n);
  std::size_t k = 0;
  for (int i = 0; i < basis.nodes_perp(); ++i)
    for (int j = 0; j < basis.nodes_z(); ++j, ++k)
      f(basis.rho(i), basis.z(j), grid.central[k], grid.so_drho[k], grid.so_dz[k]);
  return grid;
}

struct Level {
  double energy;  // MeV
  int two_omega;  // 2 Omega > 0; the level is doubly degenerate
  int parity;     // +1 or -1, or 0 when the Hamiltonian does not conserve it
};

// All levels of the basis, ascending (ties in order of Omega, then parity).
// With `parity_conserved` the blocks are split by parity (the fields must then
// be even in z).
std::vector<Level> diagonalise(const OscillatorBasis& basis, const PotentialGrid& fields,
                               bool parity_conserved);

}  // namespace micro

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
// symmetric by construction.  With Lambda_u = Omega - 1/2 (up) and
// Lambda_d = Omega + 1/2 (down) the average is
//   int { g_u g_d [ -(Lambda_u + Lambda_d) Z / (2 rho) + (D_ud - D_du) / 2 ]
//         + (g_d g_u' - g_u g_d') Z / 2 },
// Z = dW/dz h_u h_d, D_ab = dW/drho h_a h_b' (z sums), g the radial functions.
//
// The grid sums separate.  First, at every rho node i, the z sums of the
// weighted fields times products of Hermite functions, for every pair
// (n_z, n_z'): C (the central field minus V_HO), R (dW/drho), Z (dW/dz),
// D (dW/drho with a z derivative).  For a reflection-symmetric Hamiltonian
// (V, dW/drho even in z, dW/dz odd) only the pairs of the right parity are
// nonzero and each is a sum over the upper half of the nodes with the
// mirrored node's weight folded in: a quarter of the work.  Then each matrix
// element is a sum over the rho nodes of a product of radial functions
// (tabulated once per basis) times a z sum, both contiguous in i.
//
// What depends on the basis alone (the products of basis functions, the
// states of the blocks, the V_HO part) is a HamiltonianTables, built once and
// shared by every Hamiltonian in that basis.
//
// Every level is a Kramers pair (Omega and -Omega).  The eigenvalues come
// from the Householder and root-free QL stage of eigenvalues.hpp on each
// (Omega, parity) block.  Sums are taken in a fixed order: the same input
// gives the same bits.
#pragma once

#include <cstddef>
#include <vector>

#include "eigenvalues.hpp"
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

// The fields of one Hamiltonian on the nodes it needs.  All nodes, indexed
// [i * nodes_z + j]; or, for a reflection-symmetric Hamiltonian (V and dW/drho
// even in z, dW/dz odd), the nodes j >= nodes_z / 2 only (z >= 0), indexed
// [i * (nodes_z - nodes_z / 2) + j - nodes_z / 2], and the levels are split
// by parity.
struct NodeFields {
  bool symmetric = false;
  const double* central = nullptr;  // V (MeV); nullptr: V = 0
  const double* so_drho = nullptr;  // dW/drho (MeV fm); nullptr (both): no spin-orbit field
  const double* so_dz = nullptr;    // dW/dz (MeV fm)
};

// Everything the Hamiltonian's matrix elements need from the basis alone.
// Immutable after construction; may be shared between threads.
class HamiltonianTables {
 public:
  explicit HamiltonianTables(OscillatorBasis basis);

  const OscillatorBasis& basis() const { return basis_; }
  // The first z node of the upper half, and the number of upper nodes.
  int first_upper() const { return j0_; }
  int upper_nodes() const { return nzn_ - j0_; }

 private:
  friend class Hamiltonian;
  struct Pair {
    int a, b;
  };
  struct Block {  // 2 Omega = 2 m + 1
    std::vector<BasisState> up, down;  // Lambda = m (Sigma +1/2), Lambda = m + 1 (Sigma -1/2)
  };
  OscillatorBasis basis_;
  int nz_, np_, nzn_, j0_;
  std::vector<double> weight_z_, weight_perp_, inv_rho_;
  // Pairs a <= b of z quanta: all, those with a + b even and odd; ordered
  // pairs (a, b) with a + b odd.
  std::vector<Pair> all_, even_, odd_, ordered_odd_;
  // Hermite products at the z nodes, [j][pair]: h_a h_b over all nodes, and
  // h_a h'_b for every ordered pair; over the upper half with the mirror
  // weight (2, or 1 at z = 0): h_a h_b of the even and of the odd pairs and
  // h_a h'_b of the ordered odd pairs.
  std::vector<double> hh_all_, hd_all_, hh_even_, hh_odd_, hd_odd_;
  // The z-and-rho table of -V_HO at every rho node, [(a nz + b) np + i].
  std::vector<double> minus_vho_;
  // Radial products [offset + (na * count + nb) * np + i].
  std::vector<double> gg_, pp_, qq_;
  std::vector<std::size_t> gg_offset_, pq_offset_;
  std::vector<int> nr_count_;  // radial quanta per Lambda
  std::vector<Block> blocks_;
};

// Caller-owned work space of the Hamiltonians of one thread: the z sums,
// the block matrix and the eigenvalue stage's scratch.  Reused from call to
// call; nothing in it outlives a call.
class Hamiltonian {
 public:
  // The levels of the Hamiltonian with `fields` in the basis of `tables`,
  // ascending (ties in order of Omega, then parity).
  std::vector<Level> levels(const HamiltonianTables& tables, const NodeFields& fields);

 private:
  void z_sums(const HamiltonianTables& t, const NodeFields& f, bool spin_orbit);
  std::vector<double> c_, r_, z_, d_, comb_, x_, acc_, matrix_, values_;
  std::vector<std::size_t> rows_;
  EigenScratch eigen_;
};

// All levels of the basis, ascending (ties in order of Omega, then parity),
// for fields on the whole grid.  With `parity_conserved` the blocks are split
// by parity (the fields must then be even in z, dW/dz odd).  Builds the
// basis's tables on every call.
std::vector<Level> diagonalise(const OscillatorBasis& basis, const PotentialGrid& fields,
                               bool parity_conserved);

}  // namespace micro

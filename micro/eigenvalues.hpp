// Eigenvalues (no eigenvectors) of a dense real symmetric matrix.
//
// Steps:
//  1. Householder reduction to tridiagonal form by Eigen's Tridiagonalization
//     (Debian's libeigen3-dev: a well-tested dense reduction; its assertions
//     are off outside the sanitizer and debug builds, see micro/CMakeLists.txt).
//  2. The eigenvalues of the tridiagonal matrix by the square-root-free
//     implicit QL/QR iteration of Pal, Walker and Kahan, working on the
//     squared off-diagonal: each unreduced block is iterated from the end
//     with the smaller diagonal element (QL when that is the top), with the
//     shift from the leading 2x2 block, and deflates where
//     e_m^2 <= eps^2 |d_m d_m+1|.  A step of a sweep is written so that one
//     division lies on the chain from step to step (the divider's latency
//     sets the speed): with r = p + e^2 and N = gamma r = p (alpha - sigma)
//     - e^2 gamma_previous, the next p = gamma^2 / c is N^2 / (r p).  2.7
//     times fewer instructions than Eigen's tridiagonal QR with Givens
//     rotations (the form that can also give the eigenvectors) on the blocks
//     of the single-particle Hamiltonians, and about 3 times less time; the
//     same eigenvalues to a few eps times the norm.
//  3. The eigenvalues sorted ascending.
// The results agree with any backward-stable symmetric eigensolver to a
// few units of eps times the matrix's norm.  The arithmetic runs in a fixed
// order: the same matrix gives the same bits.
//
// References: G. H. Golub and C. F. Van Loan, Matrix Computations, 4th ed.,
// 8.3.1 (Householder tridiagonalisation) and 8.3.3 (implicit symmetric QR);
// B. N. Parlett, The Symmetric Eigenvalue Problem (1998), 8.15 (the
// root-free QL algorithm).
#pragma once

#include <memory>

namespace micro {

// Caller-owned scratch of symmetric_eigenvalues (the reduction's work
// space), grown as needed.
class EigenScratch {
 public:
  EigenScratch();
  ~EigenScratch();
  EigenScratch(EigenScratch&&) noexcept;
  EigenScratch& operator=(EigenScratch&&) noexcept;

 private:
  friend void symmetric_eigenvalues(int, const double*, double*, EigenScratch&);
  struct Reduction;
  std::unique_ptr<Reduction> reduction_;
};

// The n eigenvalues of the symmetric n x n matrix `a` (row-major, the upper
// triangle read, the lower one never) into values[0 .. n-1], ascending.
// Throws std::runtime_error when the iteration does not converge (30 n
// sweeps).
void symmetric_eigenvalues(int n, const double* a, double* values, EigenScratch& scratch);

// The n eigenvalues of the symmetric tridiagonal matrix with diagonal d[0 ..
// n-1] and off-diagonal e[0 .. n-2], in place into d, ascending; e is
// destroyed.  Throws std::runtime_error when the iteration does not converge.
void tridiagonal_eigenvalues(int n, double* d, double* e);

}  // namespace micro

// Eigenvalues (no eigenvectors) of a dense real symmetric matrix.
//
// Steps:
//  1. Householder reduction to tridiagonal form: for k = 0 .. n-3 the
//     reflection H = I - tau v v^T (v_0 = 1) that maps column k below the
//     diagonal onto a multiple of the first unit vector is applied from both
//     sides to the trailing block B: with p = tau B v and
//     w = p - (tau/2)(p.v) v,  B <- B - v w^T - w v^T.  Only the upper
//     triangle is kept and updated, row by row, so that every inner loop
//     runs over contiguous memory, two columns at a time; row r of it
//     gives B(r, r..) . v to p_r and B(r, c) v_r to p_c (B symmetric).
//  2. The eigenvalues of the tridiagonal matrix by the square-root-free
//     implicit QL/QR iteration of Pal, Walker and Kahan, working on the
//     squared off-diagonal; each unreduced block is iterated from the end
//     with the smaller diagonal element (QL when that is the top), with
//     the shift from the leading 2x2 block, and deflates where
//     e_m^2 <= eps^2 |d_m d_m+1|.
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

#include <vector>

namespace micro {

// Caller-owned scratch of symmetric_eigenvalues, grown as needed.
struct EigenScratch {
  std::vector<double> v, p, off;
};

// The n eigenvalues of the symmetric n x n matrix `a` (row-major, both
// triangles filled; destroyed) into values[0 .. n-1], ascending.  Throws
// std::runtime_error when the iteration does not converge (30 n sweeps).
void symmetric_eigenvalues(int n, double* a, double* values, EigenScratch& scratch);

// The n eigenvalues of the symmetric tridiagonal matrix with diagonal d[0 ..
// n-1] and off-diagonal e[0 .. n-2], in place into d, ascending; e is
// destroyed.  Throws std::runtime_error when the iteration does not converge.
void tridiagonal_eigenvalues(int n, double* d, double* e);

}  // namespace micro

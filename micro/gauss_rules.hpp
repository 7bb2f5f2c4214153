// Gauss-Hermite and Gauss-Laguerre rules for integrands that carry their own
// weight function.
//
// The oscillator basis functions already contain exp(-x^2/2) (exp(-eta/2)),
// so a product of two of them times a smooth field is integrated as
//   int f(x) dx  ~  sum_i W_i f(x_i),   W_i = w_i exp(x_i^2)   (Hermite, x on R)
//   int f(e) de  ~  sum_i W_i f(e_i),   W_i = w_i exp(e_i)     (Laguerre, e >= 0)
// with w_i the classical weights.  The rules are exact when f is a polynomial
// of degree <= 2n - 1 times exp(-x^2) (exp(-e)).
//
// Nodes: eigenvalues of the Jacobi matrix (Golub-Welsch) as starting values,
// polished by Newton's method on the orthonormal recurrences.  Weights from
// the closed forms in the orthonormal functions, which neither overflow nor
// underflow for the rule sizes used here (n up to a few hundred):
//   Hermite   W_i = 1 / (n h_{n-1}(x_i)^2),      h_k orthonormal Hermite functions,
//   Laguerre  W_i = e_i / (n^2 l_{n-1}(e_i)^2),  l_k = L_k exp(-e/2).
#pragma once

#include <vector>

namespace micro {

struct QuadratureRule {
  std::vector<double> x;  // nodes, ascending
  std::vector<double> w;  // weights W_i (weight function folded in)
};

// n >= 1 nodes on the real line; symmetric about 0.
QuadratureRule gauss_hermite_rule(int n);

// n >= 1 nodes on [0, infinity).
QuadratureRule gauss_laguerre_rule(int n);

// Orthonormal Hermite functions h_0..h_kmax at x:
//   h_k(x) = H_k(x) exp(-x^2/2) / sqrt(2^k k! sqrt(pi)),  int h_j h_k = delta_jk.
// `out` receives kmax + 1 values.
void hermite_functions(double x, int kmax, double* out);

}  // namespace micro

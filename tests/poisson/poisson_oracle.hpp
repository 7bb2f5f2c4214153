// Test oracles of the Poisson solver: dense Kronecker-sum systems, a dense
// LU solve with partial pivoting, deterministic data, error norms, and the
// context that runs a reduction with the exact pi.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "crint.hpp"

namespace poisson_oracle {

constexpr double EPS = std::numeric_limits<double>::epsilon();

// A reduction context with the exact pi: the same reduction, separating its
// algebra from the effect of the program's single-precision pi.
inline ReductionContext exact_pi() {
  ReductionContext c;
  c.pi = 3.141592653589793;
  return c;
}

// Dense n x n matrix, row-major.
struct Dense {
  int n = 0;
  std::vector<double> v;
  explicit Dense(int n_) : n(n_), v(static_cast<size_t>(n_) * n_, 0.0) {}
  double& operator()(int r, int c) { return v[static_cast<size_t>(r) * n + c]; }
  double operator()(int r, int c) const { return v[static_cast<size_t>(r) * n + c]; }
};

// Kronecker sum I_N (x) R + J (x) I_M for unknowns ordered column-major:
// (i, j) -> i + j*M (0-based).  R is M x M (i direction), J is N x N (j).
inline Dense kron_sum(const Dense& R, const Dense& J) {
  const int M = R.n, N = J.n;
  Dense A(M * N);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < M; ++i) {
      const int row = i + j * M;
      for (int k = 0; k < M; ++k) A(row, k + j * M) += R(i, k);
      for (int l = 0; l < N; ++l) A(row, i + l * M) += J(j, l);
    }
  return A;
}

// Solves A x = rhs by Gaussian elimination with partial pivoting.
inline std::vector<double> lu_solve(Dense A, std::vector<double> x) {
  const int n = A.n;
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int r = k + 1; r < n; ++r)
      if (std::fabs(A(r, k)) > std::fabs(A(p, k))) p = r;
    if (p != k) {
      for (int c = 0; c < n; ++c) std::swap(A(k, c), A(p, c));
      std::swap(x[k], x[p]);
    }
    for (int r = k + 1; r < n; ++r) {
      const double m = A(r, k) / A(k, k);
      if (m == 0.0) continue;
      for (int c = k; c < n; ++c) A(r, c) -= m * A(k, c);
      x[r] -= m * x[k];
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    double s = x[k];
    for (int c = k + 1; c < n; ++c) s -= A(k, c) * x[c];
    x[k] = s / A(k, k);
  }
  return x;
}

inline std::vector<double> matvec(const Dense& A, const std::vector<double>& x) {
  std::vector<double> y(A.n, 0.0);
  for (int r = 0; r < A.n; ++r) {
    double s = 0.0;
    for (int c = 0; c < A.n; ++c) s += A(r, c) * x[c];
    y[r] = s;
  }
  return y;
}

// Deterministic pseudo-random values in [-1, 1).
struct Lcg {
  uint64_t s;
  explicit Lcg(uint64_t seed) : s(seed * 2862933555777941757ULL + 3037000493ULL) {}
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }
};

inline double maxabs(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// max |x - y| / max |y|
inline double relerr(const std::vector<double>& x, const std::vector<double>& y) {
  double d = 0.0;
  for (size_t k = 0; k < x.size(); ++k) d = std::max(d, std::fabs(x[k] - y[k]));
  return d / maxabs(y);
}

// Second difference in j with the end rules of CRSOLV's JCOND.
inline Dense jmatrix(int JCOND, int N) {
  Dense J(N);
  for (int j = 0; j < N; ++j) {
    J(j, j) = -2.0;
    if (j > 0) J(j, j - 1) += 1.0;
    if (j < N - 1) J(j, j + 1) += 1.0;
  }
  if (JCOND == 0) {
    J(0, N - 1) += 1.0;
    J(N - 1, 0) += 1.0;
  }
  if (JCOND == 2 || JCOND == 3) J(N - 1, N - 2) += 1.0;  // x(N+1) = x(N-1)
  if (JCOND == 3 || JCOND == 4) J(0, 1) += 1.0;          // x(0) = x(2)
  return J;
}

// Tridiagonal i operator; periodic (with the constant c(1) closing the
// cycle) for ICOND = 0.
inline Dense imatrix(int ICOND, const std::vector<double>& a, const std::vector<double>& b,
                     const std::vector<double>& c) {
  const int M = static_cast<int>(b.size());
  Dense R(M);
  for (int i = 0; i < M; ++i) {
    R(i, i) = b[i];
    if (i > 0) R(i, i - 1) += a[i];
    if (i < M - 1) R(i, i + 1) += c[i];
  }
  if (ICOND == 0) {
    R(0, M - 1) += c[0];
    R(M - 1, 0) += c[0];
  }
  return R;
}

// Copies the M x N block of a column-major array with leading dimension ld.
inline std::vector<double> block(const std::vector<double>& Y, int M, int N, int ld) {
  std::vector<double> x(static_cast<size_t>(M) * N);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < M; ++i) x[i + static_cast<size_t>(j) * M] = Y[i + static_cast<size_t>(j) * ld];
  return x;
}

inline bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

inline int ilog2(int n) {
  int k = 0;
  while ((2 << k) <= n) ++k;
  return k;
}

// Work length that always suffices for CRSOLV.
inline int crsolv_work(int M, int N) { return 10 * M + 4 * N + M * ilog2(N); }

}  // namespace poisson_oracle

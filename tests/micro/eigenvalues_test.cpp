// The symmetric eigenvalue stage against closed forms (a tridiagonal
// Toeplitz matrix, a matrix of known spectrum turned by a random rotation,
// with clustered and repeated eigenvalues) and against Eigen's solver.
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "eigenvalues.hpp"

namespace {

// A random orthogonal matrix (QR of a Gaussian matrix), row-major.
std::vector<double> random_rotation(int n, std::mt19937_64& rng) {
  std::normal_distribution<double> g;
  Eigen::MatrixXd x(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) x(i, j) = g(rng);
  const Eigen::MatrixXd q = Eigen::HouseholderQR<Eigen::MatrixXd>(x).householderQ();
  std::vector<double> out(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) out[static_cast<size_t>(i) * n + j] = q(i, j);
  return out;
}

// Q diag(lambda) Q^T, row-major.
std::vector<double> with_spectrum(const std::vector<double>& lambda, std::mt19937_64& rng) {
  const int n = static_cast<int>(lambda.size());
  const std::vector<double> q = random_rotation(n, rng);
  std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += q[static_cast<size_t>(i) * n + k] * lambda[static_cast<size_t>(k)] * q[static_cast<size_t>(j) * n + k];
      a[static_cast<size_t>(i) * n + j] = s;
    }
  for (int i = 0; i < n; ++i)  // exactly symmetric
    for (int j = 0; j < i; ++j) a[static_cast<size_t>(j) * n + i] = a[static_cast<size_t>(i) * n + j];
  return a;
}

}  // namespace

// tridiag(-1, 2, -1) of order n: 2 - 2 cos(k pi / (n + 1)), within n eps
// times the norm; also as a dense matrix (already tridiagonal: the
// reflections are the identity).
TEST(SymmetricEigenvalues, TridiagonalToeplitzClosedForm) {
  for (int n : {1, 2, 3, 17, 97}) {
    SCOPED_TRACE(n);
    std::vector<double> d(static_cast<size_t>(n), 2.0), e(static_cast<size_t>(n), -1.0);
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0), dense(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      a[static_cast<size_t>(i) * n + i] = 2.0;
      if (i + 1 < n) a[static_cast<size_t>(i) * n + i + 1] = a[static_cast<size_t>(i + 1) * n + i] = -1.0;
    }
    micro::tridiagonal_eigenvalues(n, d.data(), e.data());
    micro::EigenScratch scratch;
    micro::symmetric_eigenvalues(n, a.data(), dense.data(), scratch);
    const double tol = 4.0 * std::max(n, 2) * DBL_EPSILON;  // n eps times the norm (4)
    for (int k = 1; k <= n; ++k) {
      const double exact = 2.0 - 2.0 * std::cos(k * M_PI / (n + 1));
      EXPECT_NEAR(d[static_cast<size_t>(k) - 1], exact, tol) << k;
      EXPECT_NEAR(dense[static_cast<size_t>(k) - 1], exact, tol) << k;
    }
  }
}

// Known spectra turned by random rotations: spread over [-600, 900] like the
// single-particle blocks (MeV), with a cluster of near-equal values and a
// fourfold repeated one, and a diagonal matrix of both signs.  Within a few
// eps times the largest magnitude of the exact values, and of Eigen's.
TEST(SymmetricEigenvalues, KnownSpectraAndEigen) {
  std::mt19937_64 rng(20240917);
  std::uniform_real_distribution<double> u(-600.0, 900.0);
  micro::EigenScratch scratch;  // reused across sizes
  for (int n : {2, 3, 5, 40, 97}) {
    SCOPED_TRACE(n);
    std::vector<double> lambda(static_cast<size_t>(n));
    for (double& x : lambda) x = u(rng);
    if (n >= 10) {
      for (int k = 0; k < 4; ++k) lambda[static_cast<size_t>(k)] = -31.25;
      for (int k = 4; k < 8; ++k) lambda[static_cast<size_t>(k)] = 12.5 + 1e-9 * k;
    }
    std::vector<double> a = with_spectrum(lambda, rng);
    Eigen::MatrixXd m(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) m(i, j) = a[static_cast<size_t>(i) * n + j];
    const Eigen::VectorXd reference = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(m, Eigen::EigenvaluesOnly).eigenvalues();
    std::vector<double> values(static_cast<size_t>(n));
    micro::symmetric_eigenvalues(n, a.data(), values.data(), scratch);
    std::sort(lambda.begin(), lambda.end());
    const double tol = 8 * n * DBL_EPSILON * 900.0;
    ASSERT_TRUE(std::is_sorted(values.begin(), values.end()));
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(values[static_cast<size_t>(k)], lambda[static_cast<size_t>(k)], tol) << k;
      EXPECT_NEAR(values[static_cast<size_t>(k)], reference(k), tol) << k;
    }
  }
  std::vector<double> diag = {3.0, -7.0, 0.0, 1e-300, -2.5};
  std::vector<double> a(25, 0.0), values(5);
  for (int i = 0; i < 5; ++i) a[static_cast<size_t>(i) * 6] = diag[static_cast<size_t>(i)];
  micro::symmetric_eigenvalues(5, a.data(), values.data(), scratch);
  std::sort(diag.begin(), diag.end());
  EXPECT_EQ(values, diag);
}

#include "gauss_rules.hpp"

#include <Eigen/Eigenvalues>
#include <cmath>
#include <stdexcept>

namespace micro {

namespace {

// Eigenvalues of the symmetric tridiagonal matrix (diag, sub), ascending.
std::vector<double> tridiagonal_eigenvalues(const Eigen::VectorXd& diag, const Eigen::VectorXd& sub) {
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver;
  solver.computeFromTridiagonal(diag, sub, Eigen::EigenvaluesOnly);
  const Eigen::VectorXd& ev = solver.eigenvalues();
  return std::vector<double>(ev.data(), ev.data() + ev.size());
}

// Orthonormal Laguerre functions l_{n-1}, l_n at e (l_k = L_k exp(-e/2)).
void laguerre_pair(double e, int n, double& lnm1, double& ln) {
  double prev = 0.0, cur = std::exp(-0.5 * e);
  for (int k = 0; k < n; ++k) {
    const double next = ((2.0 * k + 1.0 - e) * cur - k * prev) / (k + 1.0);
    prev = cur;
    cur = next;
  }
  lnm1 = prev;
  ln = cur;
}

}  // namespace

void hermite_functions(double x, int kmax, double* out) {
  out[0] = std::exp(-0.5 * x * x) / std::sqrt(std::sqrt(M_PI));
  if (kmax >= 1) out[1] = std::sqrt(2.0) * x * out[0];
  for (int k = 1; k < kmax; ++k)
    out[k + 1] = std::sqrt(2.0 / (k + 1.0)) * x * out[k] - std::sqrt(k / (k + 1.0)) * out[k - 1];
}

QuadratureRule gauss_hermite_rule(int n) {
  if (n < 1) throw std::invalid_argument("gauss_hermite_rule: n < 1");
  Eigen::VectorXd diag = Eigen::VectorXd::Zero(n), sub(n > 1 ? n - 1 : 0);
  for (int k = 1; k < n; ++k) sub(k - 1) = std::sqrt(0.5 * k);
  QuadratureRule rule;
  rule.x = tridiagonal_eigenvalues(diag, sub);
  rule.w.resize(static_cast<size_t>(n));
  std::vector<double> h(static_cast<size_t>(n) + 1);
  for (int i = 0; i < n; ++i) {
    double x = rule.x[static_cast<size_t>(i)];
    // Newton on h_n, h_n' = sqrt(2n) h_{n-1} - x h_n; two steps past the
    // point where the correction stops shrinking.
    for (int it = 0; it < 8; ++it) {
      hermite_functions(x, n, h.data());
      const double d = std::sqrt(2.0 * n) * h[static_cast<size_t>(n) - 1] - x * h[static_cast<size_t>(n)];
      x -= h[static_cast<size_t>(n)] / d;
    }
    hermite_functions(x, n, h.data());
    const double hm = h[static_cast<size_t>(n) - 1];
    rule.x[static_cast<size_t>(i)] = x;
    rule.w[static_cast<size_t>(i)] = 1.0 / (n * hm * hm);
  }
  // Exact symmetry of the nodes and weights about 0.
  for (int i = 0; i < n / 2; ++i) {
    const size_t lo = static_cast<size_t>(i), hi = static_cast<size_t>(n - 1 - i);
    const double x = 0.5 * (rule.x[hi] - rule.x[lo]);
    const double w = 0.5 * (rule.w[hi] + rule.w[lo]);
    rule.x[lo] = -x;
    rule.x[hi] = x;
    rule.w[lo] = rule.w[hi] = w;
  }
  if (n % 2 == 1) rule.x[static_cast<size_t>(n / 2)] = 0.0;
  return rule;
}

QuadratureRule gauss_laguerre_rule(int n) {
  if (n < 1) throw std::invalid_argument("gauss_laguerre_rule: n < 1");
  Eigen::VectorXd diag(n), sub(n > 1 ? n - 1 : 0);
  for (int k = 0; k < n; ++k) diag(k) = 2.0 * k + 1.0;
  for (int k = 1; k < n; ++k) sub(k - 1) = k;
  QuadratureRule rule;
  rule.x = tridiagonal_eigenvalues(diag, sub);
  rule.w.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double e = rule.x[static_cast<size_t>(i)];
    double lnm1, ln;
    // Newton on L_n, with e L_n' = n (L_n - L_{n-1}); the common factor
    // exp(-e/2) cancels in the ratio.
    for (int it = 0; it < 8; ++it) {
      laguerre_pair(e, n, lnm1, ln);
      e -= ln * e / (n * (ln - lnm1));
    }
    laguerre_pair(e, n, lnm1, ln);
    rule.x[static_cast<size_t>(i)] = e;
    rule.w[static_cast<size_t>(i)] = e / (static_cast<double>(n) * n * lnm1 * lnm1);
  }
  return rule;
}

}  // namespace micro

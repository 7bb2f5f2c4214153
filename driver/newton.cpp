#include "newton.hpp"

#include <cmath>

namespace {

constexpr double kArmijo = 1e-4;  // fraction of the predicted decrease required
constexpr int kHalvings = 30;     // line-search halvings before giving up
constexpr double kMu0 = 1e-4;     // first Levenberg damping
constexpr int kDampings = 40;     // damping increases before giving up

// 0-based column-major n x n access.
inline double& at(double* a, int n, int i, int j) { return a[i + n * j]; }

// Solves A x = b for a symmetric positive definite A (m x m, column-major)
// by Cholesky factorisation into the work array L; false when a pivot is not
// positive (A not positive definite) or not finite.
bool chosol(int m, const double* A, const double* b, double* L, double* x) {
  for (int j = 0; j < m; ++j) {
    double d = A[j + m * j];
    for (int k = 0; k < j; ++k) d -= at(L, m, j, k) * at(L, m, j, k);
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    const double ljj = std::sqrt(d);
    at(L, m, j, j) = ljj;
    for (int i = j + 1; i < m; ++i) {
      double s = A[i + m * j];
      for (int k = 0; k < j; ++k) s -= at(L, m, i, k) * at(L, m, j, k);
      at(L, m, i, j) = s / ljj;
    }
  }
  for (int i = 0; i < m; ++i) {  // L y = b
    double s = b[i];
    for (int k = 0; k < i; ++k) s -= at(L, m, i, k) * x[k];
    x[i] = s / at(L, m, i, i);
  }
  for (int i = m - 1; i >= 0; --i) {  // L^T x = y
    double s = x[i];
    for (int k = i + 1; k < m; ++k) s -= at(L, m, k, i) * x[k];
    x[i] = s / at(L, m, i, i);
  }
  return true;
}

}  // namespace

void newton_minimise(int N, VecObjective F, void* USER, double* X, const double* XLO,
                     const double* XHI, const double* H, double XTOL, int MAXIT,
                     NewtonReport REPORT, double& FMIN, int& NITER, int& NFEV, int& IFAIL,
                     double* GRAD, double* HESS) {
  NITER = 0;
  NFEV = 0;
  IFAIL = 4;
  if (N < 1 || N > kNewtonMaxVariables || !F || !(XTOL > 0.0) || MAXIT < 1) return;
  for (int i = 0; i < N; ++i)
    if (!(H[i] > 0.0) || !(XHI[i] - XLO[i] > 4.0 * H[i])) return;

  // The inner box that keeps every stencil point within the bounds.
  double lo[kNewtonMaxVariables], hi[kNewtonMaxVariables];
  for (int i = 0; i < N; ++i) {
    lo[i] = XLO[i] + H[i];
    hi[i] = XHI[i] - H[i];
    X[i] = std::fmin(std::fmax(X[i], lo[i]), hi[i]);
  }
  auto call = [&](const double* x) {
    ++NFEV;
    return F(x, USER);
  };

  double f0 = call(X);
  double g[kNewtonMaxVariables], hs[kNewtonMaxVariables * kNewtonMaxVariables];
  double fp[kNewtonMaxVariables], fm[kNewtonMaxVariables], xt[kNewtonMaxVariables];
  IFAIL = 1;
  for (int it = 1; it <= MAXIT; ++it) {
    NITER = it;
    // Gradient and Hessian by central differences.
    for (int i = 0; i < N; ++i) {
      for (int k = 0; k < N; ++k) xt[k] = X[k];
      xt[i] = X[i] + H[i];
      fp[i] = call(xt);
      xt[i] = X[i] - H[i];
      fm[i] = call(xt);
      g[i] = (fp[i] - fm[i]) / (2.0 * H[i]);
      at(hs, N, i, i) = (fp[i] - 2.0 * f0 + fm[i]) / (H[i] * H[i]);
    }
    for (int j = 0; j < N; ++j) {
      for (int i = j + 1; i < N; ++i) {
        for (int k = 0; k < N; ++k) xt[k] = X[k];
        xt[i] = X[i] + H[i];
        xt[j] = X[j] + H[j];
        const double fpp = call(xt);
        xt[i] = X[i] - H[i];
        xt[j] = X[j] - H[j];
        const double fmm = call(xt);
        const double hij =
            (fpp + fmm - fp[i] - fm[i] - fp[j] - fm[j] + 2.0 * f0) / (2.0 * H[i] * H[j]);
        at(hs, N, i, j) = hij;
        at(hs, N, j, i) = hij;
      }
    }
    if (GRAD)
      for (int i = 0; i < N; ++i) GRAD[i] = g[i];
    if (HESS)
      for (int k = 0; k < N * N; ++k) HESS[k] = hs[k];

    // Variables held on a bound: on the inner box with the gradient pushing out.
    int free[kNewtonMaxVariables], m = 0;
    bool held = false;
    for (int i = 0; i < N; ++i) {
      if ((X[i] <= lo[i] && g[i] > 0.0) || (X[i] >= hi[i] && g[i] < 0.0))
        held = true;
      else
        free[m++] = i;
    }

    // Newton step in the free variables, damped until the matrix is positive
    // definite.
    constexpr int NX = kNewtonMaxVariables;
    double p[NX] = {0.0};
    double a[NX * NX], l[NX * NX], b[NX], y[NX];
    double mu = 0.0;
    bool solved = m == 0;
    for (int k = 0; k < m; ++k) b[k] = -g[free[k]];
    for (int tries = 0; !solved && tries <= kDampings; ++tries) {
      for (int c = 0; c < m; ++c) {
        for (int r = 0; r < m; ++r) a[r + m * c] = at(hs, N, free[r], free[c]);
        const double d = std::fabs(a[c + m * c]);
        a[c + m * c] += mu * (d > 0.0 ? d : 1.0);
      }
      solved = chosol(m, a, b, l, y);
      if (!solved) mu = mu > 0.0 ? 10.0 * mu : kMu0;
    }
    if (!solved) {
      IFAIL = 3;
      break;
    }
    double pmax = 0.0;
    for (int k = 0; k < m; ++k) {
      p[free[k]] = y[k];
      pmax = std::fmax(pmax, std::fabs(y[k]));
    }
    const bool converged = mu == 0.0 && pmax <= XTOL;

    // Backtracking line search within the inner box; a converged step is
    // tried once, in full.
    double t = 1.0, ft = f0, step = 0.0;
    bool accepted = false;
    for (int k = 0; k <= (converged ? 0 : kHalvings) && !accepted; ++k, t *= 0.5) {
      double dec = 0.0;
      for (int i = 0; i < N; ++i) {
        xt[i] = std::fmin(std::fmax(X[i] + t * p[i], lo[i]), hi[i]);
        dec += g[i] * (xt[i] - X[i]);
      }
      if (dec >= 0.0) break;  // no descent left within the box
      ft = call(xt);
      accepted = ft <= f0 + kArmijo * dec;
    }
    if (accepted) {
      for (int i = 0; i < N; ++i) {
        step = std::fmax(step, std::fabs(xt[i] - X[i]));
        X[i] = xt[i];
      }
      f0 = ft;
    }
    if (REPORT) REPORT(it, N, X, f0, step, NFEV);
    if (converged) {
      IFAIL = held ? 2 : 0;
      break;
    }
    if (!accepted) {
      IFAIL = 3;
      break;
    }
  }
  FMIN = f0;
}

// Bounded Newton minimiser for smooth functions of a few variables, with the
// gradient and the Hessian from central differences.
//
// Each iteration evaluates F at the 2N points x +- h_i e_i and at the
// N(N-1)/2 pairs x + h_i e_i + h_j e_j, x - h_i e_i - h_j e_j (20 points for
// N = 4), which give the gradient and the Hessian to O(h^2):
//   g_i  = (F(x+h_i) - F(x-h_i)) / 2h_i
//   H_ii = (F(x+h_i) - 2F(x) + F(x-h_i)) / h_i^2
//   H_ij = (F(x+h_i+h_j) + F(x-h_i-h_j) - F(x+h_i) - F(x-h_i) - F(x+h_j)
//           - F(x-h_j) + 2F(x)) / 2h_ih_j.
// The step solves (H + mu D) p = -g, D the diagonal of |H|: mu = 0 (the
// Newton step) when H is positive definite, else raised by factors of 10
// from 1e-4 until the Cholesky factorisation succeeds (Levenberg damping:
// the step turns towards steepest descent).  A backtracking line search
// halves the step until F decreases by at least 1e-4 of the decrease the
// gradient predicts (at most 30 halvings).  Iterates are kept in
// [XLO + H, XHI - H] so that every evaluation point lies within the bounds;
// a variable that sits on that inner bound with the gradient pushing outward
// is held there and the step is taken in the others.
//
// Converged when the undamped Newton step of a positive definite Hessian is
// at most XTOL in every variable; that step is then taken if it lowers F.
// Near the minimum Newton's method converges quadratically, so the distance
// left is of the order of the square of the last step, well below XTOL;
// the central differences displace the stationary point by about
// h^2 F'''/(6 F''), which the caller bounds by choosing H.
//
// newton_minimise(N, F, USER, X, XLO, XHI, H, XTOL, MAXIT, REPORT, FMIN, NITER, NFEV, IFAIL)
//   N      in      number of variables, 1..kNewtonMaxVariables
//   F      in      the function; called with x[0..N-1] and USER; may have side
//                  effects on what USER points to
//   USER   in      passed to F unchanged (the computation F belongs to)
//   X      in/out  the start on entry (moved into [XLO+H, XHI-H] first); on
//                  return the best point found
//   XLO, XHI in    bounds, XHI - XLO > 4 H in every variable
//   H      in      difference steps, > 0
//   XTOL   in      step tolerance per variable, > 0
//   MAXIT  in      iteration limit, >= 1
//   REPORT in      called after every iteration with the iteration number,
//                  N, the new point, F there, the largest step component
//                  taken and the calls of F so far; may be null
//   FMIN   out     F(X)
//   NITER  out     iterations made
//   NFEV   out     number of calls of F
//   IFAIL  out     0 converged inside the bounds;
//                  1 MAXIT iterations without convergence;
//                  2 converged with a variable held at a bound: the minimum
//                    lies on or beyond the bounds;
//                  3 the line search found no lower point although the step
//                    was larger than XTOL (F not smooth enough at the scale
//                    of H, or rounding dominates);
//                  4 bad arguments (nothing is evaluated, X is untouched).
//   GRAD, HESS out when not null: the gradient (N) and the Hessian (N x N,
//                  column-major) of the last iteration's stencil.
// No allocation; no state survives a call; calls with different USER may run
// at once on different threads.
#pragma once

constexpr int kNewtonMaxVariables = 8;

using VecObjective = double (*)(const double* x, void* user);
using NewtonReport = void (*)(int iter, int n, const double* x, double f, double step,
                              int nfev);

void newton_minimise(int N, VecObjective F, void* USER, double* X, const double* XLO,
                     const double* XHI, const double* H, double XTOL, int MAXIT,
                     NewtonReport REPORT, double& FMIN, int& NITER, int& NFEV, int& IFAIL,
                     double* GRAD = nullptr, double* HESS = nullptr);

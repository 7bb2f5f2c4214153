// The bounded Newton minimiser on functions whose minima are known in closed
// form: a quadratic (central differences are exact for it, so one Newton
// step lands on the minimum), Rosenbrock's valley, a start at a maximum, a
// minimum beyond a bound.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "newton.hpp"

namespace {

// Every point the minimiser asks for.
std::vector<std::vector<double>> g_points;
int g_n = 0;

void record(const double* x) { g_points.emplace_back(x, x + g_n); }

// 4-variable quadratic with a coupled positive definite Hessian and the
// minimum at (1, -2, 0.5, 3).
double quadratic(const double* x, void*) {
  record(x);
  const double c[4] = {1.0, -2.0, 0.5, 3.0};
  const double H[4][4] = {{4, 1, 0.5, 0}, {1, 3, 0, 0.2}, {0.5, 0, 2, 0.3}, {0, 0.2, 0.3, 1}};
  double f = 7.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) f += 0.5 * (x[i] - c[i]) * H[i][j] * (x[j] - c[j]);
  return f;
}

double rosenbrock(const double* x, void*) {
  record(x);
  return 100.0 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]) + (1.0 - x[0]) * (1.0 - x[0]);
}

// Maximum at the origin, minimum at (pi, pi) in [-1, 4]^2.
double cosines(const double* x, void*) {
  record(x);
  return std::cos(x[0]) + std::cos(x[1]);
}

// Unconstrained minimum at (3, 1); x[0] is bounded by 2.
double shifted(const double* x, void*) {
  record(x);
  return (x[0] - 3.0) * (x[0] - 3.0) + (x[1] - 1.0) * (x[1] - 1.0) + 0.5 * x[0] * x[1];
}

struct Outcome {
  double fmin = 0.0;
  int niter = 0, nfev = 0, ifail = -1;
};

Outcome run(int n, VecObjective f, double* x, const double* lo, const double* hi, double h,
        double xtol, int maxit = 50, NewtonReport report = nullptr) {
  g_points.clear();
  g_n = n;
  std::vector<double> hs(static_cast<size_t>(n), h);
  Outcome r;
  newton_minimise(n, f, nullptr, x, lo, hi, hs.data(), xtol, maxit, report, r.fmin, r.niter, r.nfev, r.ifail);
  return r;
}

void expect_inside(int n, const double* lo, const double* hi) {
  for (const auto& p : g_points)
    for (int i = 0; i < n; ++i) {
      EXPECT_GE(p[static_cast<size_t>(i)], lo[i]);
      EXPECT_LE(p[static_cast<size_t>(i)], hi[i]);
    }
}

}  // namespace

// Central differences are exact for a quadratic up to rounding, so the first
// step lands on the minimum up to the Hessian's rounding (about 10 eps f/h^2
// = 1e-8 relative, a step error near 3e-8, below XTOL) and the second
// iteration converges.  Each iteration costs 2N + N(N-1) = 20 stencil points
// and one line-search point; one more for the start.  The second step
// corrects the rest, leaving the rounding of the gradient, eps f/h over the
// Hessian, about 1e-12.
TEST(Newton, QuadraticInTwoIterations) {
  double x[4] = {0.0, 0.0, 0.0, 0.0};
  const double lo[4] = {-10, -10, -10, -10}, hi[4] = {10, 10, 10, 10};
  const Outcome r = run(4, quadratic, x, lo, hi, 1e-3, 1e-6);
  EXPECT_EQ(r.ifail, 0);
  EXPECT_EQ(r.niter, 2);
  EXPECT_EQ(r.nfev, 1 + 2 * (20 + 1));
  const double c[4] = {1.0, -2.0, 0.5, 3.0};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], c[i], 1e-10) << i;
  EXPECT_NEAR(r.fmin, 7.0, 1e-14);
  expect_inside(4, lo, hi);
}

// Rosenbrock's curved valley from the classic start: the Hessian is
// indefinite on the way (damping) and full steps overshoot (line search).
// At the end the step is below XTOL and convergence is quadratic, so x is
// within about XTOL of (1, 1) (the condition number 2500 amplifies the
// difference error h^2 f'''/6 ~ 1e-6 of the gradient into about 1e-8).
TEST(Newton, RosenbrockValley) {
  double x[2] = {-1.2, 1.0};
  const double lo[2] = {-5, -5}, hi[2] = {5, 5};
  const Outcome r = run(2, rosenbrock, x, lo, hi, 1e-5, 1e-7);
  EXPECT_EQ(r.ifail, 0);
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_NEAR(x[1], 1.0, 2e-6);
  EXPECT_LT(r.fmin, 1e-12);
  EXPECT_LT(r.niter, 50);
  expect_inside(2, lo, hi);
}

// The iteration limit stops the same iteration early: after 3 of the
// iterations that reach Rosenbrock's minimum, the result says so (IFAIL 1,
// nucdef-fit's "no convergence") and holds the third iterate, the best point
// so far, with F there.
std::vector<std::vector<double>> g_iterates;
void keep_iterate(int, int n, const double* x, double, double, int) { g_iterates.emplace_back(x, x + n); }

TEST(Newton, IterationLimitReturnsTheBestPointSoFar) {
  const double lo[2] = {-5, -5}, hi[2] = {5, 5};
  double full[2] = {-1.2, 1.0};
  g_iterates.clear();
  ASSERT_EQ(run(2, rosenbrock, full, lo, hi, 1e-5, 1e-7, 50, keep_iterate).ifail, 0);
  ASSERT_GT(g_iterates.size(), 3u);
  const std::vector<double> third = g_iterates[2];

  double x[2] = {-1.2, 1.0};
  const double start = rosenbrock(x, nullptr);
  const Outcome r = run(2, rosenbrock, x, lo, hi, 1e-5, 1e-7, 3);
  EXPECT_EQ(r.ifail, 1);
  EXPECT_EQ(r.niter, 3);
  EXPECT_EQ(x[0], third[0]);
  EXPECT_EQ(x[1], third[1]);
  EXPECT_EQ(r.fmin, rosenbrock(x, nullptr));
  EXPECT_LT(r.fmin, start);
  EXPECT_GT(std::fabs(x[0] - 1.0), 1e-3) << "not at the minimum yet";
}

// Started at a maximum's neighbourhood, where the Hessian is negative
// definite: the damped steps go downhill to the minimum at (pi, pi).
TEST(Newton, LeavesAMaximum) {
  double x[2] = {0.1, 0.2};
  const double lo[2] = {-1, -1}, hi[2] = {4, 4};
  const Outcome r = run(2, cosines, x, lo, hi, 1e-4, 1e-8);
  EXPECT_EQ(r.ifail, 0);
  EXPECT_NEAR(x[0], M_PI, 1e-7);
  EXPECT_NEAR(x[1], M_PI, 1e-7);
  EXPECT_NEAR(r.fmin, -2.0, 1e-14);
  expect_inside(2, lo, hi);
}

// A minimum beyond the upper bound of x[0]: the variable is held at the inner
// bound hi - h, the other one minimised there (d/dy = 2(y - 1) + 0.5 x = 0),
// and the result says so.
TEST(Newton, MinimumBeyondABound) {
  double x[2] = {0.5, 0.0};
  const double lo[2] = {0, -5}, hi[2] = {2, 5};
  const double h = 1e-4;
  const Outcome r = run(2, shifted, x, lo, hi, h, 1e-9);
  EXPECT_EQ(r.ifail, 2);
  EXPECT_EQ(x[0], 2.0 - h);
  EXPECT_NEAR(x[1], 1.0 - 0.25 * (2.0 - h), 1e-9);
  expect_inside(2, lo, hi);
}

// Bad arguments: nothing is evaluated and X is untouched.
TEST(Newton, BadArguments) {
  struct Case {
    int n;
    double h, xtol, lo, hi;
  } cases[] = {
      {0, 1e-3, 1e-6, -1, 1},           // no variables
      {kNewtonMaxVariables + 1, 1e-3, 1e-6, -1, 1},  // too many
      {2, 0.0, 1e-6, -1, 1},            // no difference step
      {2, 1e-3, 0.0, -1, 1},            // no tolerance
      {2, 0.5, 1e-6, -1, 1},            // box not wider than 4 h
  };
  for (const Case& c : cases) {
    double x[kNewtonMaxVariables + 1] = {0.25, 0.5};
    double lo[kNewtonMaxVariables + 1], hi[kNewtonMaxVariables + 1], h[kNewtonMaxVariables + 1];
    for (int i = 0; i <= kNewtonMaxVariables; ++i) {
      lo[i] = c.lo;
      hi[i] = c.hi;
      h[i] = c.h;
    }
    g_points.clear();
    double fmin = -1.0;
    int niter = -1, nfev = -1, ifail = -1;
    newton_minimise(c.n, cosines, nullptr, x, lo, hi, h, c.xtol, 50, nullptr, fmin, niter, nfev, ifail);
    EXPECT_EQ(ifail, 4) << c.n;
    EXPECT_EQ(nfev, 0);
    EXPECT_TRUE(g_points.empty());
    EXPECT_EQ(x[0], 0.25);
    EXPECT_EQ(x[1], 0.5);
  }
}

// CRSOLV against a dense solve of the same five-point system, for every
// boundary selector and for sizes that take every path of the reduction.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "crint.hpp"
#include "crsolv.hpp"
#include "poisson_oracle.hpp"

using namespace poisson_oracle;

namespace {

// Coefficients of a variable-coefficient (ICOND 1) or constant periodic
// (ICOND 0) i operator, diagonally dominant by delta.
struct Coeffs {
  std::vector<double> a, b, c;
};

Coeffs make_coeffs(int ICOND, int M, double delta) {
  Coeffs k{std::vector<double>(M), std::vector<double>(M), std::vector<double>(M)};
  for (int i = 0; i < M; ++i) {
    if (ICOND == 1) {
      k.a[i] = (i == 0) ? 0.0 : 1.0 + 0.3 * std::sin(1.0 + i);
      k.c[i] = (i == M - 1) ? 0.0 : 1.0 + 0.2 * std::cos(2.0 + i);
      k.b[i] = -(k.a[i] + k.c[i]) - delta * (1.0 + 0.5 * std::sin(0.7 * i));
    } else {
      k.a[i] = 0.8;
      k.c[i] = 0.8;
      k.b[i] = -1.6 - delta;
    }
  }
  return k;
}

struct Solved {
  std::vector<double> x, ref;
  double work1;
  int ierr;
};

// Solves one case with LDY = M + 2 (two sentinel rows) and a work array of
// sentinels; checks the untouched rows and locations on the way.
Solved solve_case(int JCOND, int ICOND, int M, int N, double delta, uint64_t seed,
                  const ReductionContext& ctx = ReductionContext{}) {
  const Coeffs k = make_coeffs(ICOND, M, delta);
  const int LDY = M + 2;
  const double SENT = -7.25e300;
  std::vector<double> Y(static_cast<size_t>(LDY) * N, SENT);
  Lcg rng(seed);
  std::vector<double> rhs(static_cast<size_t>(M) * N);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < M; ++i) Y[i + j * LDY] = rhs[i + j * M] = rng.next();
  std::vector<double> W(crsolv_work(M, N) + 64, SENT);
  int IERR = -1;
  CRSOLV(JCOND, N, ICOND, M, k.a.data(), k.b.data(), k.c.data(), LDY, Y.data(), IERR, W.data(),
         ctx);
  Solved s;
  s.ierr = IERR;
  s.work1 = W[0];
  for (int j = 0; j < N; ++j)
    for (int i = M; i < LDY; ++i) EXPECT_TRUE(same_bits(Y[i + j * LDY], SENT)) << "row " << i + 1;
  for (size_t p = static_cast<size_t>(W[0]); p < W.size(); ++p)
    EXPECT_TRUE(same_bits(W[p], SENT)) << "work location " << p + 1 << " beyond WORK(1)";
  s.x = block(Y, M, N, LDY);
  s.ref = lu_solve(kron_sum(imatrix(ICOND, k.a, k.b, k.c), jmatrix(JCOND, N)), rhs);
  return s;
}

}  // namespace

// Every JCOND x ICOND over N = 3..17 and the 2^k - 1, 2^k, 2^k + 1 sizes up
// to 33, odd and even M.  With the exact pi the reduction is an exact
// factorisation, so it must agree with the dense LU to rounding; with the
// program's single-precision pi the error is bounded by N * 3e-8 times the
// conditioning of the blocks.
TEST(CRSOLV, MatchesDenseSolveForEverySelectorAndSize) {
  const int Ms[] = {3, 4, 7, 8};
  std::vector<int> Ns;
  for (int n = 3; n <= 17; ++n) Ns.push_back(n);
  for (int n : {30, 31, 32, 33}) Ns.push_back(n);
  double worst_exact = 0.0, worst_single = 0.0;
  for (int JCOND = 0; JCOND <= 4; ++JCOND)
    for (int ICOND = 0; ICOND <= 1; ++ICOND)
      for (int M : Ms)
        for (int N : Ns) {
          SCOPED_TRACE(testing::Message() << "JCOND=" << JCOND << " ICOND=" << ICOND
                                          << " M=" << M << " N=" << N);
          const uint64_t seed = 1000 * JCOND + 100 * ICOND + 10 * M + N;
          Solved s = solve_case(JCOND, ICOND, M, N, 0.05, seed);
          ASSERT_EQ(s.ierr, 0);
          const double e1 = relerr(s.x, s.ref);
          worst_single = std::max(worst_single, e1 / N);
          EXPECT_LE(e1, N * 2e-7);
          Solved t = solve_case(JCOND, ICOND, M, N, 0.05, seed, exact_pi());
          const double e2 = relerr(t.x, t.ref);
          worst_exact = std::max(worst_exact, e2);
          EXPECT_LE(e2, 1e-12);
          EXPECT_EQ(t.work1, s.work1);
        }
  std::printf("worst rel. error: exact pi %.3g, single pi %.3g per column\n", worst_exact,
              worst_single);
}

// Argument checks: each failing test overwrites the code of an earlier one,
// 6 and 7 return at once; on every error Y and WORK are untouched.
TEST(CRSOLV, ArgumentChecksWithTheirPrecedence) {
  // Coefficient sets: 0 ends zero, varying (ICOND 1); 1 constant with
  // a(1) = c(M) = 1; 2 constant but a(1) = 5; 3 constant but b(3) differs.
  auto coeffs = [](int kind, int M) {
    Coeffs k{std::vector<double>(M, 1.0), std::vector<double>(M, -3.0), std::vector<double>(M, 1.0)};
    if (kind == 0) {
      k = make_coeffs(1, M, 0.05);
    } else if (kind == 2) {
      k.a[0] = 5.0;
    } else if (kind == 3) {
      k.b[2] = -3.5;
    }
    return k;
  };
  struct Case {
    int JCOND, N, ICOND, M, LDY, kind, code;
  };
  const Case cases[] = {
      {1, 4, 1, 4, 4, 0, 0},  {1, 3, 1, 3, 3, 0, 0},  {0, 4, 0, 4, 4, 1, 0},
      {3, 5, 0, 5, 6, 2, 0},  // a(1) is not compared
      {1, 4, 1, 2, 4, 0, 1},  {1, 2, 1, 4, 4, 0, 2},  {1, 2, 1, 2, 4, 0, 2},
      {1, 4, 1, 4, 3, 0, 3},  {1, 2, 1, 4, 3, 0, 3},  {5, 4, 1, 4, 4, 0, 4},
      {-1, 2, 1, 4, 4, 0, 4}, {1, 4, 2, 4, 4, 1, 5},  {-3, 2, 7, 2, 1, 1, 5},
      {1, 4, 7, 4, 4, 0, 6},  {1, 2, 0, 4, 4, 3, 6},  {9, 4, 0, 4, 2, 3, 6},
      {1, 4, 1, 4, 4, 1, 7},  {9, 2, 1, 2, 1, 2, 7},  {1, 4, 1, 2, 4, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "JCOND=" << c.JCOND << " N=" << c.N << " ICOND=" << c.ICOND
                                    << " M=" << c.M << " LDY=" << c.LDY << " kind=" << c.kind);
    const Coeffs k = coeffs(c.kind, c.M);
    const double SENT = 2.5e300;
    std::vector<double> Y(static_cast<size_t>(std::max(c.LDY, c.M)) * c.N, SENT);
    std::vector<double> W(crsolv_work(std::max(c.M, 3), std::max(c.N, 3)), SENT);
    if (c.code == 0)
      for (double& y : Y) y = 1.0;
    int IERR = -1;
    CRSOLV(c.JCOND, c.N, c.ICOND, c.M, k.a.data(), k.b.data(), k.c.data(), c.LDY, Y.data(), IERR,
           W.data());
    EXPECT_EQ(IERR, c.code);
    if (c.code != 0) {
      for (double y : Y) EXPECT_TRUE(same_bits(y, SENT));
      for (double w : W) EXPECT_TRUE(same_bits(w, SENT));
    } else {
      EXPECT_EQ(W[0], 10 * c.M + 4 * c.N);  // no stored vector for N <= 5
    }
  }
}

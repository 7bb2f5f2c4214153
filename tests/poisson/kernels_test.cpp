// Root generation, root merge and the rational tridiagonal kernels against
// closed forms and dense products of the same factors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "crint.hpp"
#include "poisson_oracle.hpp"

using namespace poisson_oracle;

// The classic forms take the single-precision pi; the context's pi reaches
// every root.
TEST(PIVAL, IsSinglePrecisionPiAndTheContextsPiReachesTheRoots) {
  EXPECT_TRUE(same_bits(PIVAL(), 3.1415927410125732));
  double single[3], exact[3];
  CRROOT(3, 1, 0.5, 0.0, single);
  CRROOT(3, 1, 0.5, 0.0, exact, exact_pi().pi);
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(same_bits(exact[k], 2.0 * std::cos((3 - k - 0.5) * (M_PI / 3.0)))) << k;
  EXPECT_FALSE(same_bits(single[0], exact[0]));
}

TEST(CRROOT, ClosedFormsOfBothBranches) {
  const double S = -5.5e300;
  std::vector<double> A(12, S);
  CRROOT(0, 1, 0.5, 0.0, A.data());
  EXPECT_TRUE(same_bits(A[0], S));  // N = 0 writes nothing

  // 2 cos(pi/2) with the single-precision pi: -(PISNGL - pi), not 0.
  CRROOT(1, 1, 0.5, 0.0, A.data());
  EXPECT_NEAR(A[0], -8.742278e-8, 1e-14);
  EXPECT_TRUE(same_bits(A[1], S));

  struct Case {
    int n, ngrp;
    double shift, extra;
  };
  const Case cases[] = {{4, 2, 0.0, 0.0}, {9, 3, 0.0, 0.0}, {6, 1, 0.5, 0.0},
                        {5, 1, 0.0, 1.0}, {3, 1, 0.5, 0.5}, {8, 1, 0.0, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "N=" << c.n << " NGRP=" << c.ngrp);
    std::fill(A.begin(), A.end(), S);
    CRROOT(c.n, c.ngrp, c.shift, c.extra, A.data());
    std::vector<double> want;
    if (c.ngrp == 1) {
      for (int k = 1; k <= c.n; ++k)
        want.push_back(2.0 * std::cos((c.n + 1 - k - c.shift) * PISNGL / (c.n + c.extra)));
    } else {  // -2 cos(x pi/(N+NGRP)), x = 1.. skipping multiples of G+1
      const int G = c.n / c.ngrp;
      for (int x = 1; x < c.ngrp * (G + 1); ++x)
        if (x % (G + 1) != 0) want.push_back(-2.0 * std::cos(x * PISNGL / (c.n + c.ngrp)));
    }
    ASSERT_EQ(static_cast<int>(want.size()), c.n);
    for (int k = 0; k < c.n; ++k) {
      EXPECT_NEAR(A[k], want[k], 8 * EPS);
      if (k > 0) {
        EXPECT_LT(A[k - 1], A[k]);
      }
    }
    EXPECT_TRUE(same_bits(A[c.n], S));
  }
  // N = 4, NGRP = 2: x = 1, 2, 4, 5 of -2 cos(x pi/6).
  CRROOT(4, 2, 0.0, 0.0, A.data());
  EXPECT_NEAR(A[2], -2.0 * std::cos(4 * PISNGL / 6), 8 * EPS);
}

TEST(CRJOIN, MergesForwardIncludingOverlappingLayouts) {
  struct Case {
    std::vector<double> r;
    int i1, m1, i2, m2, i3;
  };
  // The layouts of the reduction: output after both runs, output ending
  // right before the runs, output starting before run 1 and overlapping it;
  // and the plain copies.
  const Case cases[] = {
      {{1, 4, 6, 2, 3, 7, 9, 0, 0, 0, 0, 0, 0, 0}, 0, 3, 3, 4, 7},
      {{0, 0, 0, 0, 0, 0, 0, 1, 4, 6, 9, 2, 3, 7}, 7, 4, 11, 3, 0},
      {{0, 0, 1, 4, 6, 9, 2, 3}, 2, 4, 6, 2, 0},
      {{0, 0, 0, 5, 6, 7, 8, 1}, 3, 4, 7, 1, 0},
      {{5, 6, 7, 0, 0, 0}, 0, 3, 3, 0, 3},
      {{0, 0, 5, 6, 7}, 9, 0, 2, 3, 0},
  };
  for (const Case& c : cases) {
    std::vector<double> r = c.r;
    std::vector<double> want;
    std::merge(c.r.begin() + c.i1, c.r.begin() + c.i1 + c.m1, c.r.begin() + c.i2,
               c.r.begin() + c.i2 + c.m2, std::back_inserter(want));
    CRJOIN(r.data(), c.i1, c.m1, c.i2, c.m2, c.i3);
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(r[c.i3 + k], want[k]) << k;
  }
  // Ties go to the first run: +0 (first) before -0 (second).
  std::vector<double> r = {0.0, -0.0, 0.0, 0.0};
  CRJOIN(r.data(), 0, 1, 1, 1, 2);
  EXPECT_FALSE(std::signbit(r[2]));
  EXPECT_TRUE(std::signbit(r[3]));
}

namespace {

struct RandomTri {
  std::vector<double> a, b, c;
};

RandomTri random_tri(int M, uint64_t seed, double dom) {
  Lcg g(seed);
  RandomTri t{std::vector<double>(M), std::vector<double>(M), std::vector<double>(M)};
  for (int i = 0; i < M; ++i) {
    t.a[i] = (i == 0) ? 1e300 : -1.0 + 0.3 * g.next();  // a(1) is never read
    t.c[i] = (i == M - 1) ? 1e300 : -1.0 + 0.3 * g.next();  // c(M) is never read
    t.b[i] = dom + 0.2 * g.next();
  }
  return t;
}

Dense dense_of(const RandomTri& t, double shift) {
  const int M = static_cast<int>(t.b.size());
  Dense T(M);
  for (int i = 0; i < M; ++i) {
    T(i, i) = t.b[i] - shift;
    if (i > 0) T(i, i - 1) = t.a[i];
    if (i < M - 1) T(i, i + 1) = t.c[i];
  }
  return T;
}

// prod_l (T - r(NB+l)) prod_k (T - r(k))^-1 y, one dense factor at a time.
std::vector<double> rational(const RandomTri& t, const std::vector<double>& r, int nb, int nc,
                             std::vector<double> y) {
  for (int k = 0; k < nb; ++k) y = lu_solve(dense_of(t, r[k]), y);
  for (int l = 0; l < nc; ++l) y = matvec(dense_of(t, r[nb + l]), y);
  return y;
}

}  // namespace

TEST(CRTRID, AppliesTheRationalFunctionOfT) {
  const int M = 7;
  std::vector<double> d(M), w(M);
  for (int nb = 1; nb <= 5; ++nb)
    for (int nc = 0; nc <= nb; ++nc) {
      SCOPED_TRACE(testing::Message() << "NB=" << nb << " NC=" << nc);
      const RandomTri t = random_tri(M, 10 * nb + nc, 4.0);
      Lcg g(nb * 31 + nc);
      std::vector<double> r(nb + nc), y(M);
      for (double& x : r) x = 1.5 * g.next();
      for (double& x : y) x = g.next();
      const std::vector<double> want = rational(t, r, nb, nc, y);
      CRTRID(nb, nc, M, t.a.data(), t.b.data(), t.c.data(), y.data(), r.data(), d.data(),
             w.data());
      EXPECT_LE(relerr(y, want), 64 * EPS);
    }
  // Equal numerator and denominator roots leave y exactly as it was.
  const RandomTri t = random_tri(M, 5, 4.0);
  std::vector<double> y = {1, 2, 3, 4, 5, 6, 7}, r = {0.25, 0.25};
  CRTRID(1, 1, M, t.a.data(), t.b.data(), t.c.data(), y.data(), r.data(), d.data(), w.data());
  EXPECT_EQ(y, (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
}

// A singular factor (T - X) with the null vector (1, ..., 1): the last pivot
// is zero in exact arithmetic.  Exactly zero (dyadic coefficients) or zero
// to rounding (general coefficients), the kernel returns the solution of the
// consistent system with y(M) = 0 instead of dividing by the residue.
TEST(CRTRID, SingularLastPivotGivesTheSolutionWithLastComponentZero) {
  for (const bool dyadic : {true, false}) {
    SCOPED_TRACE(dyadic ? "exact zero pivot" : "pivot zero to rounding");
    const int M = 9;
    RandomTri t{std::vector<double>(M), std::vector<double>(M), std::vector<double>(M)};
    for (int i = 0; i < M; ++i) {
      t.a[i] = (i == 0) ? 0.0 : (dyadic ? -1.0 : -(0.3 + 0.1 * std::sin(1.0 + i)));
      t.c[i] = (i == M - 1) ? 0.0 : (dyadic ? -1.0 : -(0.4 + 0.1 * std::cos(2.0 + i)));
      t.b[i] = -(t.a[i] + t.c[i]);
    }
    // The last pivot as the recurrence forms it.
    double dprev = t.c[0] / t.b[0];
    for (int i = 1; i < M - 1; ++i) dprev = t.c[i] / (t.b[i] - t.a[i] * dprev);
    const double pivot = t.b[M - 1] - t.a[M - 1] * dprev;
    if (dyadic) {
      EXPECT_EQ(pivot, 0.0);
    } else {
      EXPECT_NE(pivot, 0.0);
      EXPECT_LT(std::fabs(pivot), 1e-14);
    }
    Lcg g(77);
    std::vector<double> v(M), d(M), w(M), r = {0.0};
    for (double& x : v) x = g.next();
    const std::vector<double> y0 = matvec(dense_of(t, 0.0), v);  // consistent
    std::vector<double> y = y0;
    CRTRID(1, 0, M, t.a.data(), t.b.data(), t.c.data(), y.data(), r.data(), d.data(), w.data());
    EXPECT_EQ(y[M - 1], 0.0);
    EXPECT_LE(relerr(matvec(dense_of(t, 0.0), y), y0), 64 * EPS);
    // It is v minus its last component times the null vector.
    for (int i = 0; i < M; ++i) EXPECT_NEAR(y[i], v[i] - v[M - 1], 64 * EPS);
  }
}

TEST(CRTRIP, AgreesWithThreeSingleVectorSolves) {
  const int M = 6;
  const int Ks[][4] = {{5, 2, 3, 0}, {4, 4, 1, 2}, {3, 0, 0, 0}, {6, 0, 6, 5}};
  for (const auto& K : Ks) {
    SCOPED_TRACE(testing::Message() << K[0] << "," << K[1] << "," << K[2] << "," << K[3]);
    const RandomTri t = random_tri(M, K[0] * 7 + K[1], 4.0);
    Lcg g(K[0] + 10 * K[2] + 100 * K[3]);
    std::vector<double> r(K[0] + K[1] + K[2] + K[3]);
    for (double& x : r) x = 1.5 * g.next();
    std::vector<double> y[3], want[3];
    for (int v = 0; v < 3; ++v) {
      y[v].resize(M);
      for (double& x : y[v]) x = g.next();
      // Denominator roots followed by this vector's own numerator roots.
      int off = K[0];
      for (int u = 0; u < v; ++u) off += K[1 + u];
      std::vector<double> rv(r.begin(), r.begin() + K[0]);
      rv.insert(rv.end(), r.begin() + off, r.begin() + off + K[1 + v]);
      want[v] = rational(t, rv, K[0], K[1 + v], y[v]);
    }
    std::vector<double> d(M), w1(M), w2(M), w3(M);
    CRTRIP(M, t.a.data(), t.b.data(), t.c.data(), K, y[0].data(), y[1].data(), y[2].data(),
           r.data(), d.data(), w1.data(), w2.data(), w3.data());
    for (int v = 0; v < 3; ++v) EXPECT_LE(relerr(y[v], want[v]), 64 * EPS) << "vector " << v;
  }
}

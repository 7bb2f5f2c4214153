// The reduction with a context: a table of pivots and columns run side by side give
// the classic solve's bits exactly, whatever the batch size, for every column count and
// variant; the table holds every shift the reduction applies, with the pivots the
// elimination forms; a table for another matrix is not used.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "crint.hpp"
#include "crsolv.hpp"
#include "hlmcyl.hpp"
#include "poisson_oracle.hpp"

using namespace poisson_oracle;

namespace {

// T = 2 I + (a diagonally dominant operator) with varying coefficients, as the
// cylindrical problems give it.
struct Tri {
  std::vector<double> a, b, c;
};
Tri make_tri(int M, double phase) {
  Tri t{std::vector<double>(M), std::vector<double>(M), std::vector<double>(M)};
  for (int i = 0; i < M; ++i) {
    t.a[i] = (i == 0) ? 0.0 : -(1.0 + 0.2 * std::sin(phase + i));
    t.c[i] = (i == M - 1) ? 0.0 : -(1.0 + 0.2 * std::cos(phase + 2 * i));
    t.b[i] = 2.0 + 0.1 * (1 + i % 3) - t.a[i] - t.c[i];
  }
  return t;
}

bool same_array(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), sizeof(double) * x.size()) == 0;
}

struct Solution {
  std::vector<double> Q;
  double npstor;
};

Solution dirichlet(const Tri& t, int N, int STAGGER, const std::vector<double>& rhs,
                   const ReductionContext& ctx) {
  const int M = static_cast<int>(t.b.size());
  Solution s{rhs, 0.0};
  std::vector<double> WT(M), S1(M), D(M), R(4 * N), P(M * (ilog2(N) + 2));
  CRDIRI(M, N, STAGGER, t.a.data(), t.b.data(), t.c.data(), s.Q.data(), M, WT.data(), S1.data(),
         D.data(), R.data(), P.data(), ctx);
  s.npstor = S1[0];
  return s;
}

std::vector<double> random_rhs(int M, int N, uint64_t seed) {
  Lcg g(seed);
  std::vector<double> q(static_cast<size_t>(M) * N);
  for (double& x : q) x = g.next();
  return q;
}

}  // namespace

TEST(ShiftedPivots, TableHoldsEveryShiftWithTheEliminationsPivots) {
  const int M = 6;
  const Tri t = make_tri(M, 0.3);
  for (int STAGGER : {1, 2})
    for (int N : {1, 2, 3, 6, 14, 31, 32, 33, 100, 799}) {
      SCOPED_TRACE(testing::Message() << "STAGGER=" << STAGGER << " N=" << N);
      const std::vector<double> shifts = dirichlet_shifts(N, STAGGER, PISNGL);
      ASSERT_FALSE(shifts.empty());
      const ShiftedPivots table(M, t.a.data(), t.b.data(), t.c.data(), shifts);
      std::vector<double> fresh(M);
      for (double x : shifts) {
        const double* p = table.find(x);
        ASSERT_NE(p, nullptr) << x;
        shifted_pivots(M, t.a.data(), t.b.data(), t.c.data(), x, fresh.data());
        EXPECT_EQ(std::memcmp(p, fresh.data(), sizeof(double) * M), 0) << x;
      }
      EXPECT_EQ(table.find(7.5), nullptr);
    }
  // The program's solve: 8065 factors over 1598 distinct shifts.
  const std::vector<double> shifts = dirichlet_shifts(799, 1, PISNGL);
  EXPECT_EQ(shifts.size(), 8065u);
  EXPECT_EQ(ShiftedPivots(M, t.a.data(), t.b.data(), t.c.data(), shifts).shifts(), 1598);
}

TEST(ShiftedPivots, BelongToTheirMatrixOnly) {
  const int M = 5;
  Tri t = make_tri(M, 0.1);
  const ShiftedPivots table(M, t.a.data(), t.b.data(), t.c.data(), {0.5, -1.0});
  EXPECT_TRUE(table.is_for(M, t.a.data(), t.b.data(), t.c.data()));
  Tri u = t;
  u.a[0] = 9.0;  // TA(1) and TC(M) are never read
  u.c[M - 1] = 9.0;
  EXPECT_TRUE(table.is_for(M, u.a.data(), u.b.data(), u.c.data()));
  u = t;
  u.b[3] = std::nextafter(u.b[3], 10.0);
  EXPECT_FALSE(table.is_for(M, u.a.data(), u.b.data(), u.c.data()));
  u = t;
  u.c[1] = -u.c[1];
  EXPECT_FALSE(table.is_for(M, u.a.data(), u.b.data(), u.c.data()));
  EXPECT_FALSE(table.is_for(M - 1, t.a.data(), t.b.data(), t.c.data()));
}

// The strongest oracle of the fast solve is the classic one: the same bits.
TEST(ReductionContext, TableAndBatchesGiveTheClassicBits) {
  const int M = 7;
  const Tri t = make_tri(M, 0.7);
  std::vector<int> Ns;
  for (int n = 1; n <= 70; ++n) Ns.push_back(n);
  for (int n : {127, 128, 129, 255, 256, 257, 799}) Ns.push_back(n);
  for (int STAGGER : {1, 2})
    for (int N : Ns) {
      SCOPED_TRACE(testing::Message() << "STAGGER=" << STAGGER << " N=" << N);
      const std::vector<double> rhs = random_rhs(M, N, 17 * N + STAGGER);
      const Solution classic = dirichlet(t, N, STAGGER, rhs, ReductionContext{});
      const ShiftedPivots table(M, t.a.data(), t.b.data(), t.c.data(),
                                dirichlet_shifts(N, STAGGER, PISNGL));
      for (int columns : {0, 2, 3, 8, 64}) {
        std::vector<double> batch(static_cast<size_t>(M) * std::max(columns, 1));
        for (const ShiftedPivots* pivots : {static_cast<const ShiftedPivots*>(nullptr), &table}) {
          ReductionContext ctx;
          ctx.pivots = pivots;
          ctx.batch = columns ? batch.data() : nullptr;
          ctx.batch_columns = columns;
          const Solution fast = dirichlet(t, N, STAGGER, rhs, ctx);
          EXPECT_TRUE(same_array(fast.Q, classic.Q)) << columns << " columns, table " << !!pivots;
          EXPECT_EQ(fast.npstor, classic.npstor);
        }
      }
    }
}

// A table made for another T, or lacking shifts, is not trusted: the pivots
// are formed as needed, with the same bits.
TEST(ReductionContext, ForeignOrIncompleteTableChangesNoBit) {
  const int M = 6, N = 45;
  const Tri t = make_tri(M, 0.2), other = make_tri(M, 1.9);
  const std::vector<double> rhs = random_rhs(M, N, 5);
  const Solution classic = dirichlet(t, N, 1, rhs, ReductionContext{});
  std::vector<double> shifts = dirichlet_shifts(N, 1, PISNGL);
  const ShiftedPivots foreign(M, other.a.data(), other.b.data(), other.c.data(), shifts);
  shifts.resize(shifts.size() / 2);
  const ShiftedPivots partial(M, t.a.data(), t.b.data(), t.c.data(), shifts);
  for (const ShiftedPivots* table : {&foreign, &partial}) {
    ReductionContext ctx;
    ctx.pivots = table;
    EXPECT_TRUE(same_array(dirichlet(t, N, 1, rhs, ctx).Q, classic.Q));
  }
}

// Through CRSOLV, for every selector (the table serves the Dirichlet variant,
// also as the half of the periodic one; the others ignore it) and through
// HLMCYL for the program's own problem.
TEST(ReductionContext, SolversGiveTheClassicBits) {
  const int M = 9;
  for (int JCOND = 0; JCOND <= 4; ++JCOND)
    for (int ICOND = 0; ICOND <= 1; ++ICOND)
      for (int N : {3, 20, 63, 100}) {
        SCOPED_TRACE(testing::Message() << "JCOND=" << JCOND << " ICOND=" << ICOND << " N=" << N);
        std::vector<double> a(M), b(M), c(M);
        for (int i = 0; i < M; ++i) {
          a[i] = ICOND == 1 && i == 0 ? 0.0 : 0.8 + (ICOND == 1 ? 0.1 * std::sin(i + 1.0) : 0.0);
          c[i] = ICOND == 1 && i == M - 1 ? 0.0 : (ICOND == 1 ? 0.9 : a[i]);
          b[i] = -2.0 - (ICOND == 1 ? 0.05 * i : 0.05);
        }
        const std::vector<double> y0 = random_rhs(M, N, 100 * JCOND + 10 * ICOND + N);
        std::vector<double> y1 = y0, y2 = y0, w1(crsolv_work(M, N)), w2(w1.size());
        const ShiftedPivots table = crsolv_pivots(JCOND, N, ICOND, M, a.data(), b.data(), c.data());
        EXPECT_EQ(table.shifts() > 0, JCOND == 1);
        std::vector<double> batch(M * 4);
        ReductionContext ctx;
        ctx.pivots = &table;
        ctx.batch = batch.data();
        ctx.batch_columns = 4;
        int e1 = -1, e2 = -1;
        CRSOLV(JCOND, N, ICOND, M, a.data(), b.data(), c.data(), M, y1.data(), e1, w1.data());
        CRSOLV(JCOND, N, ICOND, M, a.data(), b.data(), c.data(), M, y2.data(), e2, w2.data(), ctx);
        EXPECT_EQ(e1, 0);
        EXPECT_EQ(e2, 0);
        EXPECT_TRUE(same_array(y1, y2));
        EXPECT_EQ(w1[0], w2[0]);
      }

  // HLMCYL for the Coulomb potential (MR = 400, NZ = 800, axis, Dirichlet ends).
  const int MR = 400, NZ = 800, LDF = MR + 1;
  std::vector<double> F(static_cast<size_t>(LDF) * (NZ + 1)), bd(NZ + 1, 0.0);
  for (int j = 1; j <= NZ + 1; ++j)
    for (int i = 1; i <= LDF; ++i) {
      const double r = (i - 1) * 0.1, z = -40.0 + (j - 1) * 0.1, d = std::sqrt(r * r + z * z);
      const bool given = (i == LDF || j == 1 || j == NZ + 1);
      F[(i - 1) + static_cast<size_t>(j - 1) * LDF] =
          given ? 82.0 / d : -4 * PISNGL * 0.07 / (1 + std::exp((d - 6.8) / 0.45));
    }
  std::vector<double> F1 = F, F2 = F, W1(10000), W2(10000), batch(MR * 32);
  const ShiftedPivots table = hlmcyl_pivots(0.0, 40.0, MR, 5, -40.0, 40.0, NZ, 1, 0.0);
  ReductionContext ctx;
  ctx.pivots = &table;
  ctx.batch = batch.data();
  ctx.batch_columns = 32;
  double p1 = 0, p2 = 0;
  int e1 = -1, e2 = -1;
  HLMCYL(0.0, 40.0, MR, 5, bd.data(), bd.data(), -40.0, 40.0, NZ, 1, bd.data(), bd.data(), 0.0,
         F1.data(), LDF, p1, e1, W1.data());
  HLMCYL(0.0, 40.0, MR, 5, bd.data(), bd.data(), -40.0, 40.0, NZ, 1, bd.data(), bd.data(), 0.0,
         F2.data(), LDF, p2, e2, W2.data(), ctx);
  EXPECT_EQ(table.shifts(), 1598);
  EXPECT_TRUE(same_array(F1, F2));
  EXPECT_EQ(W1[0], W2[0]);
  EXPECT_EQ(e2, 0);
}

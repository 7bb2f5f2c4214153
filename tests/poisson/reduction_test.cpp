// The three reduction variants on their own block systems
//   -X(j-1) + T X(j) - X(j+1) = Q(j),
// with every end rule and every column count up to 40, so that each path of
// the reductions (regular, irregular, stored vectors, the small final
// systems) is taken; compared with a dense solve of the same system with the
// exact pi.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "crint.hpp"
#include "poisson_oracle.hpp"

using namespace poisson_oracle;

namespace {

enum class Variant { Diri1, Diri2, Neum11, Neum21, Neum12, Peri };

struct VariantCase {
  Variant v;
  const char* name;
  int nmin;
};

// Block coupling in j: -1 off the diagonal plus the end rules.
Dense jblock(Variant v, int N) {
  Dense J(N);
  for (int j = 0; j + 1 < N; ++j) J(j, j + 1) = J(j + 1, j) = -1.0;
  switch (v) {
    case Variant::Diri1:
      break;
    case Variant::Diri2:
      J(N - 1, N - 1) += 1.0;  // last block T + I
      break;
    case Variant::Neum11:  // X(0) = X(2), X(N+1) = X(N-1)
      J(0, 1) -= 1.0;
      J(N - 1, N - 2) -= 1.0;
      break;
    case Variant::Neum21:  // X(0) = 0, X(N+1) = X(N-1)
      J(N - 1, N - 2) -= 1.0;
      break;
    case Variant::Neum12:  // X(0) = X(2), last block T - I
      J(0, 1) -= 1.0;
      J(N - 1, N - 1) -= 1.0;
      break;
    case Variant::Peri:
      J(0, N - 1) -= 1.0;
      J(N - 1, 0) -= 1.0;
      break;
  }
  return J;
}

}  // namespace

TEST(Reduction, EveryVariantSolvesItsBlockSystemForEveryColumnCount) {
  const VariantCase variants[] = {
      {Variant::Diri1, "CRDIRI stagger 1", 1}, {Variant::Diri2, "CRDIRI stagger 2", 1},
      {Variant::Neum11, "CRNEUM ends 1", 2},   {Variant::Neum21, "CRNEUM ends 2", 3},
      {Variant::Neum12, "CRNEUM stagger 2", 2}, {Variant::Peri, "CRPERI", 3}};
  const int M = 5;
  const double SENT = 3.5e300;
  const ReductionContext exact = exact_pi();
  for (const VariantCase& vc : variants)
    for (int N = vc.nmin; N <= 40; ++N) {
      SCOPED_TRACE(testing::Message() << vc.name << " N=" << N);
      // T = 2 I + (a diagonally dominant operator), as the five-point
      // problems give it; TA(1) and TC(M) must not be read.
      std::vector<double> TA(M), TB(M), TC(M);
      Dense T(M);
      for (int i = 0; i < M; ++i) {
        TA[i] = (i == 0) ? SENT : -(1.0 + 0.2 * std::sin(3.0 + i));
        TC[i] = (i == M - 1) ? SENT : -(1.0 + 0.2 * std::cos(1.0 + i));
        TB[i] = 2.0 + 0.05 * (1 + i % 3);
        if (i > 0) TB[i] -= TA[i];
        if (i < M - 1) TB[i] -= TC[i];
        T(i, i) = TB[i];
        if (i > 0) T(i, i - 1) = TA[i];
        if (i < M - 1) T(i, i + 1) = TC[i];
      }
      Lcg g(N * 13 + static_cast<int>(vc.v));
      std::vector<double> Q(static_cast<size_t>(M) * N);
      for (double& x : Q) x = g.next();
      const std::vector<double> want = lu_solve(kron_sum(T, jblock(vc.v, N)), Q);

      // Scratch vectors and the stored-vector stack, with sentinels.
      std::vector<double> WT(M), V2(M), V3(M), S1(M), S2(M), S3(M), D(M), R(4 * N);
      std::vector<double> P(M * (ilog2(std::max(N, 1)) + 1), SENT);
      const int LDY = M;
      switch (vc.v) {
        case Variant::Diri1:
        case Variant::Diri2:
          CRDIRI(M, N, vc.v == Variant::Diri1 ? 1 : 2, TA.data(), TB.data(), TC.data(), Q.data(),
                 LDY, WT.data(), S1.data(), D.data(), R.data(), P.data(), exact);
          break;
        case Variant::Neum11:
        case Variant::Neum21:
        case Variant::Neum12:
          CRNEUM(M, N, vc.v == Variant::Neum12 ? 2 : 1, vc.v == Variant::Neum21 ? 2 : 1,
                 TA.data(), TB.data(), TC.data(), Q.data(), LDY, WT.data(), V2.data(), V3.data(),
                 S1.data(), S2.data(), S3.data(), D.data(), R.data(), P.data(), exact);
          break;
        case Variant::Peri:
          CRPERI(M, N, TA.data(), TB.data(), TC.data(), Q.data(), LDY, WT.data(), V2.data(),
                 V3.data(), S1.data(), S2.data(), S3.data(), D.data(), R.data(), P.data(),
                 exact);
          break;
      }
      EXPECT_LE(relerr(Q, want), 1e-13);
      // S1(1): the stack locations used, a multiple of M, and nothing beyond.
      const int npstor = static_cast<int>(S1[0]);
      EXPECT_EQ(npstor % M, 0);
      EXPECT_LE(npstor, M * ilog2(N)) << "more than floor(log2 N) stored vectors";
      for (size_t k = npstor; k < P.size(); ++k) EXPECT_TRUE(same_bits(P[k], SENT)) << k;
    }
}

// Stored vectors of the Dirichlet reduction: none up to N = 5, and the
// smallest N needing k of them is 2^(k+2) - 2; one for the program's N.
TEST(Reduction, DirichletStoresTheStatedNumberOfVectors) {
  const int M = 3;
  const int table[][2] = {{3, 0}, {4, 0}, {5, 0}, {6, 1}, {13, 1}, {14, 2}, {29, 2},
                          {30, 3}, {61, 3}, {62, 4}, {799, 1}, {1022, 8}};
  for (const auto& row : table) {
    const int N = row[0];
    std::vector<double> TA = {0, -1, -1}, TB = {3, 3, 3}, TC = {-1, -1, 0};
    std::vector<double> Q(M * N, 1.0), WT(M), S1(M), D(M), R(4 * N), P(M * ilog2(N) + M);
    CRDIRI(M, N, 1, TA.data(), TB.data(), TC.data(), Q.data(), M, WT.data(), S1.data(), D.data(),
           R.data(), P.data());
    EXPECT_EQ(S1[0], row[1] * M) << "N=" << N;
  }
}

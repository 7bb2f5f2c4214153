// Checks, work-array layout, coefficient transformation and the reduction of
// the periodic-in-i and reversed-Neumann cases to the three variants.
#include "crsolv.hpp"

#include <utility>

#include "crint.hpp"

using onebased::at;

namespace {

// The argument checks; 0 or the error code.  A later failing test overwrites an earlier
// code; the coefficient tests (6, 7) end the checks at once.
int check(const int& JCOND, const int& N, const int& ICOND, const int& M, const double* A,
          const double* B, const double* C, const int& LDY) {
  auto a = [A](int i) { return at(A, i); };
  auto b = [B](int i) { return at(B, i); };
  auto c = [C](int i) { return at(C, i); };
  int code = 0;
  if (M <= 2) code = 1;
  if (N <= 2) code = 2;
  if (LDY < M) code = 3;
  if (JCOND < 0 || JCOND > 4) code = 4;
  if (ICOND < 0 || ICOND > 1) code = 5;
  if (ICOND == 1) {
    // (no coefficient exists to compare when M < 1)
    if (M >= 1 && (a(1) != 0.0 || c(M) != 0.0)) return 7;
  } else {
    for (int i = 2; i <= M; ++i) {
      if (a(i) != c(1) || c(i) != c(1) || b(i) != b(1)) return 6;
    }
  }
  return code;
}

// The tridiagonal T of the block form -X(j-1) + T X(j) - X(j+1) = -y(j): TA = -a,
// TB = 2 - b, TC = -c; for periodic i, with the patches that split the recombined rows
// (antisymmetric 1..MC-1, symmetric MC..M) into two tridiagonal blocks.
void block_coefficients(int ICOND, int M, const double* A, const double* B, const double* C,
                        double* TA, double* TB, double* TC) {
  for (int i = 0; i < M; ++i) {
    TA[i] = -A[i];
    TC[i] = -C[i];
    TB[i] = 2.0 - B[i];
  }
  if (ICOND == 0) {
    const int MC = (M + 1) / 2;
    auto ta = [TA](int i) -> double& { return at(TA, i); };
    auto tb = [TB](int i) -> double& { return at(TB, i); };
    auto tc = [TC](int i) -> double& { return at(TC, i); };
    tc(MC - 1) = 0.0;
    ta(MC) = 0.0;
    tc(MC) = 2.0 * tc(MC);
    if (M != 2 * MC) {
      tb(MC - 1) = tb(MC - 1) - ta(MC - 1);
      tb(M) = tb(M) + ta(M);
    } else {
      ta(M) = tc(MC);
    }
  }
}

}  // namespace

void CRSOLV(const int& JCOND, const int& N, const int& ICOND, const int& M,
            const double* A, const double* B, const double* C, const int& LDY,
            double* Y, int& IERR, double* WORK) {
  CRSOLV(JCOND, N, ICOND, M, A, B, C, LDY, Y, IERR, WORK, ReductionContext{});
}

ShiftedPivots crsolv_pivots(int JCOND, int N, int ICOND, int M, const double* A,
                            const double* B, const double* C, double pi) {
  if (JCOND != 1 || check(JCOND, N, ICOND, M, A, B, C, M) != 0) return ShiftedPivots{};
  std::vector<double> TA(M), TB(M), TC(M);
  block_coefficients(ICOND, M, A, B, C, TA.data(), TB.data(), TC.data());
  return ShiftedPivots(M, TA.data(), TB.data(), TC.data(), dirichlet_shifts(N, 1, pi));
}

void CRSOLV(const int& JCOND, const int& N, const int& ICOND, const int& M,
            const double* A, const double* B, const double* C, const int& LDY,
            double* Y, int& IERR, double* WORK, const ReductionContext& CTX) {
  IERR = check(JCOND, N, ICOND, M, A, B, C, LDY);
  if (IERR != 0) return;

  // Work array segments.
  double* WTEMP = WORK;
  double* TA = WORK + M;
  double* TB = WORK + 2 * M;
  double* TC = WORK + 3 * M;
  double* V2 = WORK + 4 * M;
  double* V3 = WORK + 5 * M;
  double* S1 = WORK + 6 * M;
  double* S2 = WORK + 7 * M;
  double* S3 = WORK + 8 * M;
  double* DMULT = WORK + 9 * M;
  double* ROOTS = WORK + 10 * M;
  double* PSTORE = WORK + 10 * M + 4 * N;
  auto wt = [WTEMP](int i) -> double& { return at(WTEMP, i); };
  auto y = [Y, LDY](int i, int j) -> double& { return at(Y, LDY, i, j); };

  // The block form -X(j-1) + T X(j) - X(j+1) = -y(j).
  block_coefficients(ICOND, M, A, B, C, TA, TB, TC);
  for (int j = 1; j <= N; ++j) {
    for (int i = 1; i <= M; ++i) y(i, j) = -y(i, j);
  }

  // Periodic i: antisymmetric combinations about row MC in rows 1..MC-1, symmetric ones
  // in rows MC..M, to which the patched T applies.
  const int MC = (M + 1) / 2;
  const bool meven = (M == 2 * MC);
  if (ICOND == 0) {
    for (int j = 1; j <= N; ++j) {
      for (int k = 1; k <= MC - 1; ++k) {
        wt(k) = y(MC - k, j) - y(MC + k, j);
        wt(MC + k) = y(MC - k, j) + y(MC + k, j);
      }
      wt(MC) = 2.0 * y(MC, j);
      if (meven) wt(M) = 2.0 * y(M, j);
      for (int i = 1; i <= M; ++i) y(i, j) = wt(i);
    }
  }

  // Zero end at the top, reflective at the bottom: reverse the columns.
  auto reverse = [&]() {
    for (int j = 1; j <= N / 2; ++j) {
      for (int i = 1; i <= M; ++i) std::swap(y(i, j), y(i, N + 1 - j));
    }
  };
  if (JCOND == 4) reverse();

  // The reduction.
  switch (JCOND) {
    case 0:
      CRPERI(M, N, TA, TB, TC, Y, LDY, WTEMP, V2, V3, S1, S2, S3, DMULT, ROOTS, PSTORE, CTX);
      break;
    case 1:
      CRDIRI(M, N, 1, TA, TB, TC, Y, LDY, WTEMP, S1, DMULT, ROOTS, PSTORE, CTX);
      break;
    case 2:
    case 4:
      CRNEUM(M, N, 1, 2, TA, TB, TC, Y, LDY, WTEMP, V2, V3, S1, S2, S3, DMULT, ROOTS, PSTORE,
             CTX);
      break;
    default:  // JCOND 3
      CRNEUM(M, N, 1, 1, TA, TB, TC, Y, LDY, WTEMP, V2, V3, S1, S2, S3, DMULT, ROOTS, PSTORE,
             CTX);
      break;
  }
  const int NPSTOR = static_cast<int>(S1[0]);

  if (JCOND == 4) reverse();

  // Periodic i: back from the combinations.
  if (ICOND == 0) {
    for (int j = 1; j <= N; ++j) {
      for (int k = 1; k <= MC - 1; ++k) {
        wt(MC - k) = 0.5 * (y(MC + k, j) + y(k, j));
        wt(MC + k) = 0.5 * (y(MC + k, j) - y(k, j));
      }
      wt(MC) = 0.5 * y(MC, j);
      if (meven) wt(M) = 0.5 * y(M, j);
      for (int i = 1; i <= M; ++i) y(i, j) = wt(i);
    }
  }

  WORK[0] = static_cast<double>(10 * M + 4 * N + NPSTOR);
}

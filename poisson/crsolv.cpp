// Checks, work-array layout, coefficient transformation and the reduction of
// the periodic-in-i and reversed-Neumann cases to the three variants.
#include "crsolv.hpp"

#include <utility>

#include "crint.hpp"

void CRSOLV(const int& JCOND, const int& N, const int& ICOND, const int& M,
            const double* A, const double* B, const double* C, const int& LDY,
            double* Y, int& IERR, double* WORK) {
  auto a = [A](int i) { return A[i - 1]; };
  auto b = [B](int i) { return B[i - 1]; };
  auto c = [C](int i) { return C[i - 1]; };

  // 1. Checks; a later failing test overwrites an earlier code.
  int code = 0;
  if (M <= 2) code = 1;
  if (N <= 2) code = 2;
  if (LDY < M) code = 3;
  if (JCOND < 0 || JCOND > 4) code = 4;
  if (ICOND < 0 || ICOND > 1) code = 5;
  if (ICOND == 1) {
    // (no coefficient exists to compare when M < 1)
    if (M >= 1 && (a(1) != 0.0 || c(M) != 0.0)) {
      IERR = 7;
      return;
    }
  } else {
    for (int i = 2; i <= M; ++i) {
      if (a(i) != c(1) || c(i) != c(1) || b(i) != b(1)) {
        IERR = 6;
        return;
      }
    }
  }
  IERR = code;
  if (code != 0) return;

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
  auto ta = [TA](int i) -> double& { return TA[i - 1]; };
  auto tb = [TB](int i) -> double& { return TB[i - 1]; };
  auto tc = [TC](int i) -> double& { return TC[i - 1]; };
  auto wt = [WTEMP](int i) -> double& { return WTEMP[i - 1]; };
  auto y = [Y, LDY](int i, int j) -> double& { return CRCOL(Y, LDY, j)[i - 1]; };

  // 2. Block form -X(j-1) + T X(j) - X(j+1) = -y(j).
  for (int i = 1; i <= M; ++i) {
    ta(i) = -a(i);
    tc(i) = -c(i);
    tb(i) = 2.0 - b(i);
    for (int j = 1; j <= N; ++j) y(i, j) = -y(i, j);
  }

  // 3. Periodic i: antisymmetric combinations about row MC in rows
  // 1..MC-1, symmetric ones in rows MC..M; T splits into two tridiagonal
  // blocks.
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
    tc(MC - 1) = 0.0;
    ta(MC) = 0.0;
    tc(MC) = 2.0 * tc(MC);
    if (!meven) {
      tb(MC - 1) = tb(MC - 1) - ta(MC - 1);
      tb(M) = tb(M) + ta(M);
    } else {
      ta(M) = tc(MC);
    }
  }

  // 4. Zero end at the top, reflective at the bottom: reverse the columns.
  auto reverse = [&]() {
    for (int j = 1; j <= N / 2; ++j) {
      for (int i = 1; i <= M; ++i) std::swap(y(i, j), y(i, N + 1 - j));
    }
  };
  if (JCOND == 4) reverse();

  // 5. The reduction.
  switch (JCOND) {
    case 0:
      CRPERI(M, N, TA, TB, TC, Y, LDY, WTEMP, V2, V3, S1, S2, S3, DMULT, ROOTS, PSTORE);
      break;
    case 1:
      CRDIRI(M, N, 1, TA, TB, TC, Y, LDY, WTEMP, S1, DMULT, ROOTS, PSTORE);
      break;
    case 2:
    case 4:
      CRNEUM(M, N, 1, 2, TA, TB, TC, Y, LDY, WTEMP, V2, V3, S1, S2, S3, DMULT, ROOTS, PSTORE);
      break;
    default:  // 3
      CRNEUM(M, N, 1, 1, TA, TB, TC, Y, LDY, WTEMP, V2, V3, S1, S2, S3, DMULT, ROOTS, PSTORE);
      break;
  }
  // 6.
  const int NPSTOR = static_cast<int>(S1[0]);

  // 7.
  if (JCOND == 4) reverse();

  // 8. Periodic i: back from the combinations.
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

  // 9.
  WORK[0] = static_cast<double>(10 * M + 4 * N + NPSTOR);
}

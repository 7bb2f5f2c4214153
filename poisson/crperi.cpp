// Periodic columns: the system is split by symmetric and antisymmetric
// combinations of columns into a Dirichlet half and a Neumann half.
#include <algorithm>

#include "crint.hpp"

void CRPERI(const int& M, const int& N, const double* TA, const double* TB,
            const double* TC, double* Q, const int& LDY, double* WTEMP, double* V2,
            double* V3, double* S1, double* S2, double* S3, double* DMULT, double* ROOTS,
            double* PSTORE) {
  CRPERI(M, N, TA, TB, TC, Q, LDY, WTEMP, V2, V3, S1, S2, S3, DMULT, ROOTS, PSTORE,
         ReductionContext{});
}

void CRPERI(const int& M, const int& N, const double* TA, const double* TB,
            const double* TC, double* Q, const int& LDY, double* WTEMP, double* V2,
            double* V3, double* S1, double* S2, double* S3, double* DMULT, double* ROOTS,
            double* PSTORE, const ReductionContext& CTX) {
  auto q = [Q, LDY](int j) { return onebased::column(Q, LDY, j); };
  auto scale = [M](double* v, double f) {
    for (int i = 0; i < M; ++i) v[i] = f * v[i];
  };
  auto swapcols = [M](double* u, double* v) {
    for (int i = 0; i < M; ++i) std::swap(u[i], v[i]);
  };
  // (u, v) <- (u - v, u + v): antisymmetric and symmetric parts, doubled.
  auto split = [M](double* u, double* v) {
    for (int i = 0; i < M; ++i) {
      const double s = u[i] - v[i];
      const double t = u[i] + v[i];
      u[i] = s;
      v[i] = t;
    }
  };
  // (d, s) <- ((s + d)/2, (s - d)/2): back from the two parts.
  auto join = [M](double* d, double* s) {
    for (int i = 0; i < M; ++i) {
      const double a = 0.5 * (s[i] + d[i]);
      const double b = 0.5 * (s[i] - d[i]);
      s[i] = b;
      d[i] = a;
    }
  };
  const int NH = (N + 1) / 2;
  int NPSTOR = 0;
  if (N == 2 * NH) {
    // Antisymmetric part about column NH in columns 1..NH-1 (zero at both
    // ends), symmetric part in columns NH..N (reflective at both ends).
    for (int j = 1; j <= NH - 1; ++j) split(q(NH - j), q(NH + j));
    scale(q(NH), 2.0);
    scale(q(N), 2.0);
    CRDIRI(M, NH - 1, 1, TA, TB, TC, Q, LDY, WTEMP, S1, DMULT, ROOTS, PSTORE, CTX);
    const int NP1 = static_cast<int>(S1[0]);
    CRNEUM(M, NH + 1, 1, 1, TA, TB, TC, q(NH), LDY, WTEMP, V2, V3, S1, S2, S3, DMULT, ROOTS,
           PSTORE, CTX);
    NPSTOR = std::max(NP1, static_cast<int>(S1[0]));
    for (int j = 1; j <= NH - 1; ++j) join(q(NH - j), q(NH + j));
    scale(q(NH), 0.5);
    scale(q(N), 0.5);
  } else {
    // Odd N: pairs (j, N+1-j); the halves end in a staggered block.
    const int NQ = (NH - 1) / 2;
    for (int j = 1; j <= NH - 1; ++j) split(q(j), q(N + 1 - j));
    scale(q(NH), 2.0);
    for (int j = 1; j <= NQ; ++j) swapcols(q(j), q(NH - j));
    CRDIRI(M, NH - 1, 2, TA, TB, TC, Q, LDY, WTEMP, S1, DMULT, ROOTS, PSTORE, CTX);
    const int NP1 = static_cast<int>(S1[0]);
    CRNEUM(M, NH, 2, 1, TA, TB, TC, q(NH), LDY, WTEMP, V2, V3, S1, S2, S3, DMULT, ROOTS,
           PSTORE, CTX);
    NPSTOR = std::max(NP1, static_cast<int>(S1[0]));
    for (int j = 1; j <= NH - 1; ++j) join(q(j), q(NH + j));
    scale(q(NH), 0.5);
    for (int j = 1; j <= NQ; ++j) swapcols(q(j), q(NH - j));
  }
  S1[0] = static_cast<double>(NPSTOR);
}

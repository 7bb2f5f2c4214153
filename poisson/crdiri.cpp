// Block cyclic reduction with Buneman's stabilisation for any number of
// columns, zero values beyond both ends in j.
#include <algorithm>

#include "crint.hpp"

void CRDIRI(const int& M, const int& N, const int& STAGGER, const double* TA,
            const double* TB, const double* TC, double* Q, const int& LDY, double* WTEMP,
            double* S1, double* DMULT, double* ROOTS, double* PSTORE) {
  auto q = [Q, LDY](int j) { return CRCOL(Q, LDY, j); };
  // WTEMP <- [prod (T - ROOTS(nb+l))] [prod (T - ROOTS(k))]^-1 WTEMP
  auto solve = [&](int nb, int nc) { CRTRID(nb, nc, M, TA, TB, TC, WTEMP, ROOTS, DMULT, S1); };
  auto regular = [&](int s) { CRROOT(s, 1, 0.5, 0.0, ROOTS); };

  // 1. Start.
  const double FINV = 1.0 / static_cast<double>(STAGGER);
  int IPTR = -M;
  int NPSTOR = 0;
  int JHALF = 0;
  int KROOT = 0, IRRFLG = 1;
  // Stride at the first irregular level.  A purely regular reduction reads
  // it in the back substitution without ever setting it, so it starts at 1.
  int JSAVE = 1;
  if (STAGGER == 2) {
    KROOT = 1;
    JSAVE = 1;
    IRRFLG = 2;
  }
  auto carried = [&](int n, int o) { CRROOT(n, JSAVE, 0.0, FINV, ROOTS + o); };
  auto top = [&]() { return PSTORE + IPTR; };  // P(top), rows 1..M

  // 2. A single column: one shifted tridiagonal solve.
  if (N <= 1) {
    ROOTS[0] = (STAGGER == 1) ? 0.0 : -1.0;
    double* q1 = q(1);
    for (int i = 0; i < M; ++i) WTEMP[i] = q1[i];
    solve(1, 0);
    for (int i = 0; i < M; ++i) q1[i] = WTEMP[i];
    S1[0] = 0.0;
    return;
  }

  // 3.
  // The stack of stored vectors starts empty.  Every read of it follows the
  // push that wrote it, so its first slot is not cleared beforehand: that
  // would touch M locations beyond the count reported when nothing is ever
  // stored (N <= 5).
  int LROOT = 0;
  int NREM = N, JSTEP = 1, JTOP = N;
  int L = 0, ODDNOW = 0, ODDPRE = 0, NDEG = 0, MDEG = 0;

  // 4. Reduction, one level per pass.
  do {
    L = 2 * JSTEP;
    ODDNOW = 2 - 2 * ((NREM + 1) / 2) + NREM;
    if (ODDNOW == 2) {
      JTOP = JTOP - L;
    } else {
      JTOP = JTOP - JSTEP;
      if (IRRFLG != 1) JTOP = JTOP - L;
    }
    regular(JSTEP);
    for (int j = L; j <= JTOP; j += L) {
      double* qj = q(j);
      if (JSTEP == 1) {
        const double* qm = q(j - 1);
        const double* qp = q(j + 1);
        for (int i = 0; i < M; ++i) {
          WTEMP[i] = 2.0 * qj[i];
          qj[i] = qm[i] + qp[i];
        }
      } else {
        const double* qmh = q(j - JHALF);
        const double* qph = q(j + JHALF);
        const double* qms = q(j - JSTEP);
        const double* qps = q(j + JSTEP);
        const double* qmm = q(j - JSTEP - JHALF);
        const double* qpp = q(j + JSTEP + JHALF);
        for (int i = 0; i < M; ++i) {
          const double t = qj[i] - qmh[i] - qph[i] + qms[i] + qps[i];
          WTEMP[i] = t + qj[i] - qmm[i] - qpp[i];
          qj[i] = t;
        }
      }
      solve(JSTEP, 0);
      for (int i = 0; i < M; ++i) qj[i] = qj[i] + WTEMP[i];
    }

    // 4.5 Last column of the level.
    if (ODDNOW == 1 && IRRFLG == 2) {
      JTOP = JTOP + L;
      const int j = JTOP;
      double* qj = q(j);
      if (STAGGER == 2 && JSTEP == 1) {
        for (int i = 0; i < M; ++i) {
          WTEMP[i] = qj[i];
          qj[i] = 0.0;
        }
      } else {
        const double* qms = q(j - JSTEP);
        const double* qmh = q(j - JHALF);
        const double* qmm = q(j - JSTEP - JHALF);
        const double* qph = q(j + JHALF);
        if (ODDPRE == 2) {
          const double* qps = q(j + JSTEP);
          for (int i = 0; i < M; ++i)
            WTEMP[i] = 0.5 * (qms[i] - qmh[i] - qmm[i]) + qj[i] + qps[i] - qph[i];
        } else {
          const double* p = top();
          for (int i = 0; i < M; ++i) WTEMP[i] = 0.5 * (qms[i] - qmh[i] - qmm[i]) + qj[i] + p[i];
        }
        for (int i = 0; i < M; ++i) qj[i] = 0.5 * (qj[i] - qmh[i] - qph[i]);
      }
      solve(JSTEP, 0);
      // Push.
      IPTR = IPTR + M;
      NPSTOR = std::max(NPSTOR, IPTR + M);
      double* p = top();
      const double* qps = q(j + JSTEP);
      for (int i = 0; i < M; ++i) {
        p[i] = qj[i] + WTEMP[i];
        WTEMP[i] = qps[i] + p[i];
      }
      if (LROOT == 0) {
        for (int k = 1; k <= JSTEP; ++k) ROOTS[KROOT + k - 1] = ROOTS[k - 1];
      } else {
        carried(LROOT, JSTEP);
        CRJOIN(ROOTS, 0, JSTEP, JSTEP, LROOT, KROOT);
      }
      carried(KROOT, 0);
      solve(KROOT, KROOT);
      const double* qms = q(j - JSTEP);
      for (int i = 0; i < M; ++i) qj[i] = qms[i] + WTEMP[i] + p[i];  // stays on the stack
      LROOT = KROOT;
      KROOT = KROOT + L;
    } else if (ODDNOW == 2) {
      JTOP = JTOP + L;
      const int j = JTOP;
      double* qj = q(j);
      if (IRRFLG == 1) {
        JSAVE = JSTEP;
        NDEG = JSTEP;
        KROOT = L;
      } else {
        carried(KROOT, 0);
        carried(LROOT, KROOT);
        NDEG = KROOT;
        KROOT = KROOT + JSTEP;
      }
      if (JSTEP == 1) {
        IRRFLG = 2;
        const double* qm = q(j - 1);
        for (int i = 0; i < M; ++i) {
          WTEMP[i] = qj[i];
          qj[i] = qm[i];
        }
      } else {
        const double* qms = q(j - JSTEP);
        const double* qmh = q(j - JHALF);
        const double* qmm = q(j - JSTEP - JHALF);
        for (int i = 0; i < M; ++i) WTEMP[i] = qj[i] + 0.5 * (qms[i] - qmh[i] - qmm[i]);
        if (IRRFLG == 1) {
          const double* qph = q(j + JHALF);
          for (int i = 0; i < M; ++i) qj[i] = qms[i] + 0.5 * (qj[i] - qmh[i] - qph[i]);
          IRRFLG = 2;
        } else if (ODDPRE == 2) {
          for (int i = 0; i < M; ++i) qj[i] = qms[i] + qj[i] - qmh[i];
        } else {
          const double* p = top();
          for (int i = 0; i < M; ++i) qj[i] = qms[i] + p[i];
          IPTR = IPTR - M;  // pop
        }
      }
      solve(NDEG, LROOT);
      for (int i = 0; i < M; ++i) qj[i] = qj[i] + WTEMP[i];
    }

    // 4.6
    NREM = NREM / 2;
    ODDPRE = ODDNOW;
    JHALF = JSTEP;
    JSTEP = 2 * JSTEP;
  } while (NREM >= 2);

  // 5. Last reduced equation.
  {
    const int j = JTOP;
    double* qj = q(j);
    for (int i = 0; i < M; ++i) WTEMP[i] = qj[i];
    if (IRRFLG == 1) {
      regular(JSTEP);
      NDEG = JSTEP;
    } else {
      KROOT = LROOT + JSTEP;
      carried(KROOT, 0);
      carried(LROOT, KROOT);
      NDEG = KROOT;
    }
    solve(NDEG, LROOT);
    if (IRRFLG == 1) {
      const double* qmh = q(j - JHALF);
      const double* qph = q(j + JHALF);
      for (int i = 0; i < M; ++i) qj[i] = 0.5 * (qj[i] - qmh[i] - qph[i]) + WTEMP[i];
    } else if (ODDPRE == 2) {
      const double* qmh = q(j - JHALF);
      for (int i = 0; i < M; ++i) qj[i] = qj[i] - qmh[i] + WTEMP[i];
    } else {
      const double* p = top();
      for (int i = 0; i < M; ++i) qj[i] = p[i] + WTEMP[i];
      IPTR = IPTR - M;  // pop
    }
  }

  // 6. Back substitution, one level per pass.
  for (;;) {
    JSTEP = JSTEP / 2;
    JHALF = JSTEP / 2;
    NREM = 2 * NREM;
    if (NREM > N) break;
    for (int j = JSTEP; j <= N; j += L) {
      double* qj = q(j);
      bool lastcol = false;
      if (j == JSTEP) {
        const double* qps = q(j + JSTEP);
        for (int i = 0; i < M; ++i) WTEMP[i] = qj[i] + qps[i];
      } else if (j + JSTEP <= N) {
        const double* qms = q(j - JSTEP);
        const double* qps = q(j + JSTEP);
        for (int i = 0; i < M; ++i) WTEMP[i] = qj[i] + qms[i] + qps[i];
      } else {
        const double* qms = q(j - JSTEP);
        for (int i = 0; i < M; ++i) WTEMP[i] = qj[i] + qms[i];
        lastcol = true;
        if (JSTEP < JSAVE) IRRFLG = 1;
      }
      if (lastcol && IRRFLG == 2) {
        if (j + L > N) LROOT = LROOT - JSTEP;
        KROOT = JSTEP + LROOT;
        carried(KROOT, 0);
        carried(LROOT, KROOT);
        NDEG = KROOT;
        MDEG = LROOT;
      } else {
        regular(JSTEP);
        NDEG = JSTEP;
        MDEG = 0;
      }
      solve(NDEG, MDEG);
      if (JSTEP <= 1) {
        for (int i = 0; i < M; ++i) qj[i] = WTEMP[i];
      } else if (j + JSTEP > N && IRRFLG == 2) {
        if (j + JHALF > N) {
          const double* qmh = q(j - JHALF);
          for (int i = 0; i < M; ++i) qj[i] = WTEMP[i] + qj[i] - qmh[i];
        } else {
          const double* p = top();
          for (int i = 0; i < M; ++i) qj[i] = WTEMP[i] + p[i];
          IPTR = IPTR - M;  // pop
        }
      } else {
        const double* qmh = q(j - JHALF);
        const double* qph = q(j + JHALF);
        for (int i = 0; i < M; ++i) qj[i] = 0.5 * (qj[i] - qmh[i] - qph[i]) + WTEMP[i];
      }
    }
    L = L / 2;
  }

  // 7.
  S1[0] = static_cast<double>(NPSTOR);
}

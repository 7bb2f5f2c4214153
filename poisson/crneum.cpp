// Block cyclic reduction with reflective (Neumann) end in j at the top and
// a reflective or zero end at the bottom.
#include <algorithm>

#include "crint.hpp"

void CRNEUM(const int& M, const int& N, const int& STAGGER, const int& ENDS,
            const double* TA, const double* TB, const double* TC, double* Q, const int& LDY,
            double* WTEMP, double* V2, double* V3, double* S1, double* S2, double* S3,
            double* DMULT, double* ROOTS, double* PSTORE) {
  CRNEUM(M, N, STAGGER, ENDS, TA, TB, TC, Q, LDY, WTEMP, V2, V3, S1, S2, S3, DMULT, ROOTS,
         PSTORE, ReductionContext{});
}

void CRNEUM(const int& M, const int& N, const int& STAGGER, const int& ENDS,
            const double* TA, const double* TB, const double* TC, double* Q, const int& LDY,
            double* WTEMP, double* V2, double* V3, double* S1, double* S2, double* S3,
            double* DMULT, double* ROOTS, double* PSTORE, const ReductionContext& CTX) {
  auto q = [Q, LDY](int j) { return CRCOL(Q, LDY, j); };
  auto solve = [&](int nb, int nc) { CRTRID(nb, nc, M, TA, TB, TC, WTEMP, ROOTS, DMULT, S1); };
  // roots(n, fnum, fden at o)
  const double pi = CTX.pi;
  auto roots = [ROOTS, pi](int n, double fnum, double fden, int o) {
    CRROOT(n, 1, fnum, fden, ROOTS + o, pi);
  };
  auto R = [ROOTS](int k) -> double& { return ROOTS[k - 1]; };

  int IHALF = 1, JSTRD = 2, NRED = N, JEND = N, KROOT = 1, LROOT = 0;
  int ODDFLG = 0, ODDPRV = 0, IPTR = -M, NPSTOR = 0;
  const double FSTAG = 3 - STAGGER;
  const double RSTAG = 1.0 / static_cast<double>(STAGGER);
  const double HSTAG = 0.5 * (STAGGER - 1);
  int KCOUNT[4];
  auto top = [&]() { return PSTORE + IPTR; };
  auto push = [&]() {
    IPTR = IPTR + M;
    NPSTOR = std::max(NPSTOR, IPTR + M);
  };
  auto pop = [&]() { IPTR = IPTR - M; };

  // 1. Start.
  bool small = false;  // go straight to the small reduced system
  if (STAGGER == 1) {
    double* qn = q(N);
    for (int i = 0; i < M; ++i) qn[i] = 0.5 * qn[i];
    if (ENDS != 2 && N <= 3) small = true;
  } else if (N <= 3) {
    small = true;
  }

  bool enter42 = false;  // back substitution entered at its step 2
  int j = 0, jm1 = 0, jm2 = 0, jm3 = 0, jp1 = 0, jp2 = 0, jp3 = 0, h = 0;

  // 2. Reduction levels.
  while (!small) {
    JSTRD = 2 * IHALF;
    ODDFLG = (NRED % 2 != 0) ? 1 : 0;
    int JF = 1;
    if (ENDS != 1) {
      JF = JSTRD;
      ODDFLG = 1 - ODDFLG;
    }
    int JS = JEND - JSTRD;
    if (ODDFLG == 0) JS = JS - IHALF;
    roots(IHALF, 0.5, 0.0, 0);
    h = IHALF / 2;
    for (j = JF; j <= JS; j += JSTRD) {
      jp1 = j + h;
      jp2 = j + IHALF;
      jp3 = jp2 + h;
      jm1 = j - h;
      jm2 = j - IHALF;
      jm3 = jm2 - h;
      if (j == 1) {  // reflected about the first column
        jm1 = jp1;
        jm2 = jp2;
        jm3 = jp3;
      }
      double* qj = q(j);
      if (IHALF == 1) {
        const double* qa = q(jm2);
        const double* qb = q(jp2);
        for (int i = 0; i < M; ++i) {
          WTEMP[i] = 2.0 * qj[i];
          qj[i] = qa[i] + qb[i];
        }
      } else {
        const double *q1 = q(jm1), *q2 = q(jp1), *q3 = q(jm2), *q4 = q(jp2), *q5 = q(jm3),
                     *q6 = q(jp3);
        for (int i = 0; i < M; ++i) {
          const double f = qj[i];
          qj[i] = qj[i] - q1[i] - q2[i] + q3[i] + q4[i];
          WTEMP[i] = f + qj[i] - q5[i] - q6[i];
        }
      }
      solve(IHALF, 0);
      for (int i = 0; i < M; ++i) qj[i] = qj[i] + WTEMP[i];
    }
    j = (JS < JF) ? JSTRD : JS + JSTRD;
    JEND = j;
    jm1 = j - h;
    jm2 = j - IHALF;
    jm3 = jm2 - h;
    double* qj = q(j);

    if (ODDFLG == 1) {
      // 2.4 Last column of an odd level.
      if (IHALF == 1) {
        const double* qa = q(jm2);
        for (int i = 0; i < M; ++i) {
          WTEMP[i] = FSTAG * qj[i];
          qj[i] = qa[i];
        }
      } else {
        const double *qa = q(jm1), *qb = q(jm2), *qc = q(jm3);
        for (int i = 0; i < M; ++i) WTEMP[i] = qj[i] + 0.5 * (qb[i] - qa[i] - qc[i]);
        if (ODDPRV == 0) {
          const double* p = top();
          for (int i = 0; i < M; ++i) qj[i] = qb[i] + p[i];
          pop();
        } else {
          for (int i = 0; i < M; ++i) qj[i] = qj[i] - qa[i] + qb[i];
        }
        if (LROOT != 0) {
          roots(LROOT, 0.5, HSTAG, KROOT);
        } else {
          for (int i = 0; i < M; ++i) WTEMP[i] = FSTAG * WTEMP[i];
        }
      }
      roots(KROOT, 0.5, HSTAG, 0);
      solve(KROOT, LROOT);
      for (int i = 0; i < M; ++i) qj[i] = qj[i] + WTEMP[i];
      KROOT = KROOT + IHALF;
    } else {
      // 2.5 Last column of an even level: store a vector for the back
      // substitution.
      jp1 = j + h;
      jp2 = j + IHALF;
      if (IHALF == 1) {
        for (int i = 0; i < M; ++i) WTEMP[i] = qj[i];
        solve(1, 0);
        IPTR = 0;
        NPSTOR = M;
        const double* qa = q(jm2);
        const double* qb = q(jp2);
        if (STAGGER == 1) {
          for (int i = 0; i < M; ++i) {
            PSTORE[i] = WTEMP[i];
            qj[i] = qa[i] + 2.0 * qb[i] + 3.0 * WTEMP[i];
          }
        } else {
          const double* qn = q(N);
          for (int i = 0; i < M; ++i) {
            PSTORE[i] = WTEMP[i];
            WTEMP[i] = WTEMP[i] + qn[i];
          }
          R(1) = 1.0;
          R(2) = 0.0;
          solve(1, 1);
          for (int i = 0; i < M; ++i) qj[i] = qa[i] + PSTORE[i] + WTEMP[i];
        }
      } else {
        const double *qa = q(jm1), *qb = q(jm2), *qc = q(jm3), *qd = q(jp1), *qe = q(jp2);
        if (ODDPRV == 0) {
          const double* p = top();
          for (int i = 0; i < M; ++i) WTEMP[i] = qj[i] + 0.5 * (qb[i] - qa[i] - qc[i]) + p[i];
        } else {
          for (int i = 0; i < M; ++i)
            WTEMP[i] = qj[i] + 0.5 * (qb[i] - qa[i] - qc[i]) + qe[i] - qd[i];
        }
        solve(IHALF, 0);
        push();
        double* p = top();
        for (int i = 0; i < M; ++i) {
          p[i] = WTEMP[i] + 0.5 * (qj[i] - qa[i] - qd[i]);
          WTEMP[i] = p[i] + qe[i];
        }
        if (LROOT != 0) {
          roots(LROOT, 0.5, HSTAG, IHALF);
          CRJOIN(ROOTS, 0, IHALF, IHALF, LROOT, KROOT);
        } else {
          for (int k = 1; k <= IHALF; ++k) R(KROOT + k) = R(k);
        }
        roots(KROOT, 0.5, HSTAG, 0);
        if (LROOT == 0 && STAGGER == 1) {
          for (int i = 0; i < M; ++i) WTEMP[i] = FSTAG * WTEMP[i];
        } else {
          solve(KROOT, KROOT);
        }
        for (int i = 0; i < M; ++i) qj[i] = qb[i] + p[i] + WTEMP[i];
      }
      LROOT = KROOT;
      KROOT = KROOT + JSTRD;
    }

    // 2.6 Next level.
    if (ENDS == 1) {
      NRED = (JEND - 1) / JSTRD + 1;
      if (NRED <= 3) {
        small = true;
        break;
      }
    } else {
      NRED = JEND / JSTRD;
      if (NRED <= 1) {
        const double* qe = q(JEND);
        for (int i = 0; i < M; ++i) WTEMP[i] = qe[i];
        enter42 = true;
        break;
      }
    }
    IHALF = JSTRD;
    ODDPRV = ODDFLG;
  }

  // 3. Small reduced system of two or three columns (1, 1+JSTRD, JEND).
  if (small) {
    j = 1 + JSTRD;
    jm1 = j - IHALF;
    jp1 = j + IHALF;
    jm2 = JEND - IHALF;
    double* q1 = q(1);
    if (NRED == 2 && N == 2) {
      for (int i = 0; i < M; ++i) WTEMP[i] = q1[i];
      R(1) = 0.0;
      solve(1, 0);
      const double* q2 = q(2);
      for (int i = 0; i < M; ++i) {
        q1[i] = WTEMP[i];
        WTEMP[i] = 2.0 * (q2[i] + WTEMP[i]) * FSTAG;
      }
      R(1) = -FSTAG;
      R(2) = 2.0;
      solve(2, 0);
      for (int i = 0; i < M; ++i) q1[i] = q1[i] + WTEMP[i];
      JSTRD = 1;
      IHALF = 0;
    } else if (NRED == 2) {
      const double* p = top();
      const double* qa = q(jm1);
      const double* qe = q(JEND);
      for (int i = 0; i < M; ++i) {
        V3[i] = 0.0;
        WTEMP[i] = q1[i] + 2.0 * p[i];
        q1[i] = 0.5 * q1[i] - qa[i];
        V2[i] = 2.0 * (q1[i] + qe[i]);
      }
      const int k1 = KROOT + JSTRD - 1;
      R(k1 + 1) = -2.0;
      roots(KROOT + STAGGER - 2, 0.0, RSTAG, k1 + 2 - STAGGER);
      roots(JSTRD - 1, 0.0, 1.0, k1 + KROOT);
      CRJOIN(ROOTS, k1, KROOT, k1 + KROOT, JSTRD - 1, 0);
      roots(KROOT, 0.5, HSTAG, k1);
      roots(LROOT, 0.5, HSTAG, k1 + KROOT);
      KCOUNT[0] = k1;
      KCOUNT[1] = KROOT;
      KCOUNT[2] = LROOT;
      KCOUNT[3] = 0;
      CRTRIP(M, TA, TB, TC, KCOUNT, WTEMP, V2, V3, ROOTS, DMULT, S1, S2, S3);
      for (int i = 0; i < M; ++i) WTEMP[i] = WTEMP[i] + V2[i];
      R(1) = 2.0;
      solve(1, 0);
      for (int i = 0; i < M; ++i) q1[i] = q1[i] + WTEMP[i];
    } else if (NRED == 3 && LROOT == 0 && N == 3 && STAGGER == 1) {
      double* q2 = q(2);
      const double* q3 = q(3);
      for (int i = 0; i < M; ++i) WTEMP[i] = q2[i];
      R(1) = 0.0;
      solve(1, 0);
      for (int i = 0; i < M; ++i) {
        q2[i] = WTEMP[i];
        WTEMP[i] = 4.0 * WTEMP[i] + q1[i] + 2.0 * q3[i];
      }
      R(1) = -2.0;
      R(2) = 2.0;
      solve(2, 0);
      for (int i = 0; i < M; ++i) {
        q2[i] = q2[i] + WTEMP[i];
        WTEMP[i] = q1[i] + 2.0 * q2[i];
      }
      R(1) = 0.0;
      solve(1, 0);
      for (int i = 0; i < M; ++i) q1[i] = WTEMP[i];
      JSTRD = 1;
      IHALF = 0;
    } else if (NRED == 3 && LROOT == 0 && STAGGER == 1) {
      // N = 2^p + 1
      double* qj = q(j);
      const double *qa = q(jm1), *qb = q(jp1), *qe = q(JEND), *qf = q(jm2);
      for (int i = 0; i < M; ++i) WTEMP[i] = qj[i] + 0.5 * q1[i] - qa[i] + qe[i] - qf[i];
      roots(JSTRD, 0.5, 0.0, 0);
      solve(JSTRD, 0);
      for (int i = 0; i < M; ++i) {
        qj[i] = 0.5 * (qj[i] - qa[i] - qb[i]) + WTEMP[i];
        WTEMP[i] = q1[i] + 2.0 * qe[i] + 4.0 * qj[i];
      }
      roots(JSTRD, 0.0, 0.0, 0);
      for (int k = 1; k <= JSTRD; ++k) R(JSTRD + k) = -R(JSTRD + 1 - k);
      solve(2 * JSTRD, 0);
      for (int i = 0; i < M; ++i) {
        qj[i] = qj[i] + WTEMP[i];
        WTEMP[i] = q1[i] + 2.0 * qj[i];
      }
      roots(JSTRD, 0.5, 0.0, 0);
      solve(JSTRD, 0);
      for (int i = 0; i < M; ++i) q1[i] = 0.5 * q1[i] - qa[i] + WTEMP[i];
    } else if (NRED == 3) {
      if (LROOT == 0 && N == 3) {  // STAGGER = 2
        double* q2 = q(2);
        const double* q3 = q(3);
        for (int i = 0; i < M; ++i) {
          WTEMP[i] = q2[i];
          q2[i] = 0.0;
          V2[i] = q3[i];
          V3[i] = q1[i];
        }
        JSTRD = 1;
        IHALF = 0;
        j = 2;
      } else {
        double* qj = q(j);
        const double *qa = q(jm1), *qb = q(jp1), *qe = q(JEND), *qf = q(jm2);
        if (ODDFLG == 0) {
          const double* p = top();
          for (int i = 0; i < M; ++i) WTEMP[i] = 0.5 * q1[i] - qa[i] + qj[i] + p[i];
        } else {
          for (int i = 0; i < M; ++i) WTEMP[i] = 0.5 * q1[i] - qa[i] + qj[i] + qe[i] - qf[i];
        }
        for (int i = 0; i < M; ++i) {
          const double t = 0.5 * (qj[i] - qa[i] - qb[i]);
          qj[i] = t;
          V2[i] = qe[i] + t;
          V3[i] = q1[i] + 2.0 * t;
        }
      }
      const int k1 = KROOT + 2 * JSTRD - 1;
      const int k2 = KROOT + JSTRD;
      R(k1 + 1) = -2.0;
      roots(k2 + STAGGER - 2, 0.0, RSTAG, k1 + 2 - STAGGER);
      roots(JSTRD - 1, 0.0, 1.0, k1 + k2);
      CRJOIN(ROOTS, k1, k2, k1 + k2, JSTRD - 1, 0);
      const int k3 = k1 + k2 + LROOT;
      roots(JSTRD, 0.5, 0.0, k3);
      roots(KROOT, 0.5, HSTAG, k3 + JSTRD);
      CRJOIN(ROOTS, k3, JSTRD, k3 + JSTRD, KROOT, k1);
      if (LROOT != 0) {
        roots(LROOT, 0.5, HSTAG, k3 + JSTRD);
        CRJOIN(ROOTS, k3, JSTRD, k3 + JSTRD, LROOT, k3 - LROOT);
        roots(KROOT, 0.5, HSTAG, k3 + JSTRD);
      }
      KCOUNT[0] = k1;
      KCOUNT[1] = k2;
      KCOUNT[2] = KROOT;
      KCOUNT[3] = KROOT;
      CRTRIP(M, TA, TB, TC, KCOUNT, WTEMP, V2, V3, ROOTS, DMULT, S1, S2, S3);
      for (int i = 0; i < M; ++i) WTEMP[i] = WTEMP[i] + V2[i] + V3[i];
      R(1) = 2.0;
      solve(1, 0);
      double* qj = q(j);
      for (int i = 0; i < M; ++i) {
        qj[i] = qj[i] + WTEMP[i];
        WTEMP[i] = q1[i] + 2.0 * qj[i];
      }
      roots(JSTRD, 0.5, 0.0, 0);
      solve(JSTRD, 0);
      if (JSTRD == 1) {
        for (int i = 0; i < M; ++i) q1[i] = WTEMP[i];
      } else {
        const double* qa = q(jm1);
        for (int i = 0; i < M; ++i) q1[i] = 0.5 * q1[i] - qa[i] + WTEMP[i];
      }
    }
  }

  // 4. Back substitution.
  for (;;) {
    double* qe = q(JEND);
    // 4.1
    if (!enter42) {
      const double* qa = q(JEND - JSTRD);
      for (int i = 0; i < M; ++i) WTEMP[i] = qe[i] + qa[i];
    }
    enter42 = false;
    // 4.2
    if (JSTRD == 1) {
      for (int i = 0; i < M; ++i) qe[i] = 0.0;
    } else if (ODDFLG == 0) {
      const double* p = top();
      for (int i = 0; i < M; ++i) qe[i] = p[i];
      pop();
    } else {
      const double* qa = q(JEND - IHALF);
      for (int i = 0; i < M; ++i) qe[i] = qe[i] - qa[i];
    }
    // 4.3
    roots(KROOT, 0.5, HSTAG, 0);
    roots(LROOT, 0.5, HSTAG, KROOT);
    if (LROOT == 0) {
      for (int i = 0; i < M; ++i) WTEMP[i] = FSTAG * WTEMP[i];
    }
    solve(KROOT, LROOT);
    for (int i = 0; i < M; ++i) qe[i] = qe[i] + WTEMP[i];
    const int J0 = JEND;
    // 4.4 Level loop.
    bool done = false;
    for (;;) {
      const int step = JSTRD;
      JSTRD = IHALF;
      IHALF = IHALF / 2;
      if (JSTRD == 0) {
        done = true;
        break;
      }
      const int JF = (ENDS == 1) ? 1 + JSTRD : JSTRD;
      KROOT = KROOT - JSTRD;
      int JS;
      if (JEND + JSTRD <= N) {
        KROOT = KROOT - JSTRD;
        JEND = JEND + JSTRD;
        JS = JEND - step;
      } else {
        JS = JEND - JSTRD;
      }
      LROOT = KROOT - JSTRD;
      roots(JSTRD, 0.5, 0.0, 0);
      for (int jj = JF; jj <= JS; jj += step) {
        double* qj = q(jj);
        const double* qp = q(jj + JSTRD);
        if (jj == JSTRD) {
          for (int i = 0; i < M; ++i) WTEMP[i] = qj[i] + qp[i];
        } else {
          const double* qm = q(jj - JSTRD);
          for (int i = 0; i < M; ++i) WTEMP[i] = qj[i] + qm[i] + qp[i];
        }
        if (JSTRD == 1) {
          for (int i = 0; i < M; ++i) qj[i] = 0.0;
        } else {
          const double* qa = q(jj - IHALF);
          const double* qb = q(jj + IHALF);
          for (int i = 0; i < M; ++i) qj[i] = 0.5 * (qj[i] - qa[i] - qb[i]);
        }
        solve(JSTRD, 0);
        for (int i = 0; i < M; ++i) qj[i] = qj[i] + WTEMP[i];
      }
      ODDFLG = (JEND + IHALF <= N) ? 0 : 1;
      if (JEND != J0) break;
    }
    if (done) break;
  }

  // 5.
  S1[0] = static_cast<double>(NPSTOR);
}

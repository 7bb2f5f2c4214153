// Block cyclic reduction with a reflective (Neumann) end in j at the top and a
// reflective or zero end at the bottom (CRNEUM).
//
// The system is  -X(j-1) + T X(j) - X(j+1) = Q(j),  j = 1..N,  with
//   ENDS = 1, STAGGER = 1:  X(0) = X(2),  X(N+1) = X(N-1);
//   ENDS = 2, STAGGER = 1:  X(0) = 0,     X(N+1) = X(N-1);
//   ENDS = 1, STAGGER = 2:  X(0) = X(2),  and the last diagonal block T - I.
// The same reduction as the Dirichlet variant (crdiri.cpp: Buneman's stable form,
// levels of stride 1, 2, 4, ..., the end column of an irregular level reduced with
// carried roots, vectors it needs later on a stack), with the reflection folded in:
//  1. Start: halve the last column (a reflective end counts it twice); small systems go
//     straight to step 3.
//  2. Reduction, level by level, from the reflective end; each level ends with its last
//     column (an odd count: reduced with the carried roots; an even count: a vector is
//     stored for the back substitution).  The reduction stops at a small system of two
//     or three columns (reflective bottom) or at one column (zero bottom).
//  3. The small system, solved outright; three right-hand sides share one elimination
//     (CRTRIP) where they can.
//  4. Back substitution, level by level; whenever the end column moves on, its own
//     solve with the carried roots first.
// Invariants: JEND is the last column of the current reduced system; KROOT and LROOT
// count the carried denominator and numerator roots of the end column; the stack holds
// one vector per even level not yet undone.
//
// References: O. Buneman (1969); B. L. Buzbee, G. H. Golub, C. W. Nielson, SIAM J. Numer.
// Anal. 7 (1970) 627; R. A. Sweet, SIAM J. Numer. Anal. 11 (1974) 506 and 14 (1977) 706.
#include <algorithm>

#include "crint.hpp"

namespace {

class NeumannReduction {
 public:
  NeumannReduction(int M, int N, int STAGGER, int ENDS, const double* TA, const double* TB,
                   const double* TC, double* Q, int LDY, double* WTEMP, double* V2, double* V3,
                   double* S1, double* S2, double* S3, double* DMULT, double* ROOTS,
                   double* PSTORE, double pi)
      : M_(M), N_(N), STAGGER_(STAGGER), ENDS_(ENDS), TA_(TA), TB_(TB), TC_(TC), Q_(Q),
        LDY_(LDY), WTEMP_(WTEMP), V2_(V2), V3_(V3), S1_(S1), S2_(S2), S3_(S3), DMULT_(DMULT),
        ROOTS_(ROOTS), stack_{PSTORE, M}, pi_(pi), FSTAG(3 - STAGGER),
        RSTAG(1.0 / static_cast<double>(STAGGER)), HSTAG(0.5 * (STAGGER - 1)) {}

  // Solves the system in place; returns the number of stack locations used.
  int run();

 private:
  const int M_, N_, STAGGER_, ENDS_;
  const double *TA_, *TB_, *TC_;
  double* Q_;
  const int LDY_;
  double *WTEMP_, *V2_, *V3_, *S1_, *S2_, *S3_, *DMULT_, *ROOTS_;
  VectorStack stack_;  // in PSTORE
  const double pi_;
  const double FSTAG, RSTAG, HSTAG;

  // The reduction's integer state (see the overview).
  int IHALF = 1, JSTRD = 2, NRED = 0, JEND = 0, KROOT = 1, LROOT = 0;
  int ODDFLG = 0, ODDPRV = 0;

  double* q(int j) const { return onebased::column(Q_, LDY_, j); }
  double& R(int k) const { return onebased::at(ROOTS_, k); }
  double* top() const { return stack_.top(); }
  double* push() { return stack_.push(); }
  void pop() { stack_.pop(); }

  // ROOTS(o+1..o+n) = CRROOT(n, 1, fnum, fden).
  void roots(int n, double fnum, double fden, int o) { CRROOT(n, 1, fnum, fden, ROOTS_ + o, pi_); }
  // WTEMP <- [prod (T - ROOTS(nb+l))] [prod (T - ROOTS(k))]^-1 WTEMP.
  void solve(int nb, int nc) { CRTRID(nb, nc, M_, TA_, TB_, TC_, WTEMP_, ROOTS_, DMULT_, S1_); }
  // Q(j) <- Q(j) + WTEMP: a column's solution from its p vector and its solve.
  void add_solve(double* qj) const {
    for (int i = 0; i < M_; ++i) qj[i] = qj[i] + WTEMP_[i];
  }
  // WTEMP <- FSTAG WTEMP: the doubled end of a reflective reduction.
  void stagger_scale() const {
    for (int i = 0; i < M_; ++i) WTEMP_[i] = FSTAG * WTEMP_[i];
  }

  bool reduce();
  void reduce_level(int& j);
  void reduce_odd_end(int j, int h);
  void reduce_even_end(int j, int h);
  void solve_small_system();
  void solve_two_columns();
  void solve_three_columns();
  void back_substitute(bool rhs_ready);
  void solve_end_column(bool rhs_ready);
  bool back_substitute_levels();
};

int NeumannReduction::run() {
  NRED = N_;
  JEND = N_;
  // Start: a reflective top end counts the last column twice, so it enters halved.
  bool small = false;  // the system is small from the start
  if (STAGGER_ == 1) {
    double* qn = q(N_);
    for (int i = 0; i < M_; ++i) qn[i] = 0.5 * qn[i];
    if (ENDS_ != 2 && N_ <= 3) small = true;
  } else if (N_ <= 3) {
    small = true;
  }
  bool rhs_ready = false;  // the end column's right-hand side already in WTEMP
  if (!small) small = reduce();
  if (small) {
    solve_small_system();
  } else {
    rhs_ready = true;
  }
  back_substitute(rhs_ready);
  return stack_.extent;
}

// The reduction levels.  True when a small system of two or three columns is left,
// false when a single column is (its right-hand side then in WTEMP).
bool NeumannReduction::reduce() {
  for (;;) {
    int j;
    reduce_level(j);
    if (ENDS_ == 1) {
      NRED = (JEND - 1) / JSTRD + 1;
      if (NRED <= 3) return true;
    } else {
      NRED = JEND / JSTRD;
      if (NRED <= 1) {
        const double* qe = q(JEND);
        for (int i = 0; i < M_; ++i) WTEMP_[i] = qe[i];
        return false;
      }
    }
    IHALF = JSTRD;
    ODDPRV = ODDFLG;
  }
}

// One level: its regular columns, then its last column j.
void NeumannReduction::reduce_level(int& j) {
  JSTRD = 2 * IHALF;
  ODDFLG = (NRED % 2 != 0) ? 1 : 0;
  int JF = 1;
  if (ENDS_ != 1) {
    JF = JSTRD;
    ODDFLG = 1 - ODDFLG;
  }
  int JS = JEND - JSTRD;
  if (ODDFLG == 0) JS = JS - IHALF;
  roots(IHALF, 0.5, 0.0, 0);
  const int h = IHALF / 2;
  for (j = JF; j <= JS; j += JSTRD) {
    int jp1 = j + h, jp2 = j + IHALF, jp3 = jp2 + h;
    int jm1 = j - h, jm2 = j - IHALF, jm3 = jm2 - h;
    if (j == 1) {  // reflected about the first column
      jm1 = jp1;
      jm2 = jp2;
      jm3 = jp3;
    }
    double* qj = q(j);
    if (IHALF == 1) {
      const double* qa = q(jm2);
      const double* qb = q(jp2);
      for (int i = 0; i < M_; ++i) {
        WTEMP_[i] = 2.0 * qj[i];
        qj[i] = qa[i] + qb[i];
      }
    } else {
      const double *q1 = q(jm1), *q2 = q(jp1), *q3 = q(jm2), *q4 = q(jp2), *q5 = q(jm3),
                   *q6 = q(jp3);
      for (int i = 0; i < M_; ++i) {
        const double f = qj[i];
        qj[i] = qj[i] - q1[i] - q2[i] + q3[i] + q4[i];
        WTEMP_[i] = f + qj[i] - q5[i] - q6[i];
      }
    }
    solve(IHALF, 0);
    add_solve(qj);
  }
  j = (JS < JF) ? JSTRD : JS + JSTRD;
  JEND = j;
  if (ODDFLG == 1) {
    reduce_odd_end(j, h);
  } else {
    reduce_even_end(j, h);
  }
}

// The last column of an odd level: reduced with the carried roots.
void NeumannReduction::reduce_odd_end(int j, int h) {
  const int jm1 = j - h, jm2 = j - IHALF, jm3 = jm2 - h;
  double* qj = q(j);
  if (IHALF == 1) {
    const double* qa = q(jm2);
    for (int i = 0; i < M_; ++i) {
      WTEMP_[i] = FSTAG * qj[i];
      qj[i] = qa[i];
    }
  } else {
    const double *qa = q(jm1), *qb = q(jm2), *qc = q(jm3);
    for (int i = 0; i < M_; ++i) WTEMP_[i] = qj[i] + 0.5 * (qb[i] - qa[i] - qc[i]);
    if (ODDPRV == 0) {
      const double* p = top();
      for (int i = 0; i < M_; ++i) qj[i] = qb[i] + p[i];
      pop();
    } else {
      for (int i = 0; i < M_; ++i) qj[i] = qj[i] - qa[i] + qb[i];
    }
    if (LROOT != 0) {
      roots(LROOT, 0.5, HSTAG, KROOT);
    } else {
      stagger_scale();
    }
  }
  roots(KROOT, 0.5, HSTAG, 0);
  solve(KROOT, LROOT);
  add_solve(qj);
  KROOT = KROOT + IHALF;
}

// The last column of an even level: a vector is stored for the back substitution.
void NeumannReduction::reduce_even_end(int j, int h) {
  const int jm1 = j - h, jm2 = j - IHALF, jm3 = jm2 - h, jp1 = j + h, jp2 = j + IHALF;
  double* qj = q(j);
  if (IHALF == 1) {
    for (int i = 0; i < M_; ++i) WTEMP_[i] = qj[i];
    solve(1, 0);
    double* p = push();  // the first level: the stack is empty
    const double* qa = q(jm2);
    const double* qb = q(jp2);
    if (STAGGER_ == 1) {
      for (int i = 0; i < M_; ++i) {
        p[i] = WTEMP_[i];
        qj[i] = qa[i] + 2.0 * qb[i] + 3.0 * WTEMP_[i];
      }
    } else {
      const double* qn = q(N_);
      for (int i = 0; i < M_; ++i) {
        p[i] = WTEMP_[i];
        WTEMP_[i] = WTEMP_[i] + qn[i];
      }
      R(1) = 1.0;
      R(2) = 0.0;
      solve(1, 1);
      for (int i = 0; i < M_; ++i) qj[i] = qa[i] + p[i] + WTEMP_[i];
    }
  } else {
    const double *qa = q(jm1), *qb = q(jm2), *qc = q(jm3), *qd = q(jp1), *qe = q(jp2);
    if (ODDPRV == 0) {
      const double* p = top();
      for (int i = 0; i < M_; ++i) WTEMP_[i] = qj[i] + 0.5 * (qb[i] - qa[i] - qc[i]) + p[i];
    } else {
      for (int i = 0; i < M_; ++i)
        WTEMP_[i] = qj[i] + 0.5 * (qb[i] - qa[i] - qc[i]) + qe[i] - qd[i];
    }
    solve(IHALF, 0);
    double* p = push();
    for (int i = 0; i < M_; ++i) {
      p[i] = WTEMP_[i] + 0.5 * (qj[i] - qa[i] - qd[i]);
      WTEMP_[i] = p[i] + qe[i];
    }
    if (LROOT != 0) {
      roots(LROOT, 0.5, HSTAG, IHALF);
      CRJOIN(ROOTS_, 0, IHALF, IHALF, LROOT, KROOT);
    } else {
      for (int k = 1; k <= IHALF; ++k) R(KROOT + k) = R(k);
    }
    roots(KROOT, 0.5, HSTAG, 0);
    if (LROOT == 0 && STAGGER_ == 1) {
      stagger_scale();
    } else {
      solve(KROOT, KROOT);
    }
    for (int i = 0; i < M_; ++i) qj[i] = qb[i] + p[i] + WTEMP_[i];
  }
  LROOT = KROOT;
  KROOT = KROOT + JSTRD;
}

// The small reduced system of two or three columns (1, 1 + JSTRD, JEND).
void NeumannReduction::solve_small_system() {
  if (NRED == 2) {
    solve_two_columns();
  } else if (NRED == 3) {
    solve_three_columns();
  }
}

void NeumannReduction::solve_two_columns() {
  double* q1 = q(1);
  if (N_ == 2) {
    for (int i = 0; i < M_; ++i) WTEMP_[i] = q1[i];
    R(1) = 0.0;
    solve(1, 0);
    const double* q2 = q(2);
    for (int i = 0; i < M_; ++i) {
      q1[i] = WTEMP_[i];
      WTEMP_[i] = 2.0 * (q2[i] + WTEMP_[i]) * FSTAG;
    }
    R(1) = -FSTAG;
    R(2) = 2.0;
    solve(2, 0);
    add_solve(q1);
    JSTRD = 1;
    IHALF = 0;
    return;
  }
  const int jm1 = 1 + JSTRD - IHALF;
  const double* p = top();
  const double* qa = q(jm1);
  const double* qe = q(JEND);
  for (int i = 0; i < M_; ++i) {
    V3_[i] = 0.0;
    WTEMP_[i] = q1[i] + 2.0 * p[i];
    q1[i] = 0.5 * q1[i] - qa[i];
    V2_[i] = 2.0 * (q1[i] + qe[i]);
  }
  const int k1 = KROOT + JSTRD - 1;
  R(k1 + 1) = -2.0;
  roots(KROOT + STAGGER_ - 2, 0.0, RSTAG, k1 + 2 - STAGGER_);
  roots(JSTRD - 1, 0.0, 1.0, k1 + KROOT);
  CRJOIN(ROOTS_, k1, KROOT, k1 + KROOT, JSTRD - 1, 0);
  roots(KROOT, 0.5, HSTAG, k1);
  roots(LROOT, 0.5, HSTAG, k1 + KROOT);
  const int KCOUNT[4] = {k1, KROOT, LROOT, 0};
  CRTRIP(M_, TA_, TB_, TC_, KCOUNT, WTEMP_, V2_, V3_, ROOTS_, DMULT_, S1_, S2_, S3_);
  for (int i = 0; i < M_; ++i) WTEMP_[i] = WTEMP_[i] + V2_[i];
  R(1) = 2.0;
  solve(1, 0);
  add_solve(q1);
}

void NeumannReduction::solve_three_columns() {
  int j = 1 + JSTRD;
  const int jm1 = j - IHALF, jp1 = j + IHALF, jm2 = JEND - IHALF;
  double* q1 = q(1);
  if (LROOT == 0 && N_ == 3 && STAGGER_ == 1) {
    // Three columns from the start.
    double* q2 = q(2);
    const double* q3 = q(3);
    for (int i = 0; i < M_; ++i) WTEMP_[i] = q2[i];
    R(1) = 0.0;
    solve(1, 0);
    for (int i = 0; i < M_; ++i) {
      q2[i] = WTEMP_[i];
      WTEMP_[i] = 4.0 * WTEMP_[i] + q1[i] + 2.0 * q3[i];
    }
    R(1) = -2.0;
    R(2) = 2.0;
    solve(2, 0);
    for (int i = 0; i < M_; ++i) {
      q2[i] = q2[i] + WTEMP_[i];
      WTEMP_[i] = q1[i] + 2.0 * q2[i];
    }
    R(1) = 0.0;
    solve(1, 0);
    for (int i = 0; i < M_; ++i) q1[i] = WTEMP_[i];
    JSTRD = 1;
    IHALF = 0;
    return;
  }
  if (LROOT == 0 && STAGGER_ == 1) {
    // N = 2^p + 1: every level regular.
    double* qj = q(j);
    const double *qa = q(jm1), *qb = q(jp1), *qe = q(JEND), *qf = q(jm2);
    for (int i = 0; i < M_; ++i) WTEMP_[i] = qj[i] + 0.5 * q1[i] - qa[i] + qe[i] - qf[i];
    roots(JSTRD, 0.5, 0.0, 0);
    solve(JSTRD, 0);
    for (int i = 0; i < M_; ++i) {
      qj[i] = 0.5 * (qj[i] - qa[i] - qb[i]) + WTEMP_[i];
      WTEMP_[i] = q1[i] + 2.0 * qe[i] + 4.0 * qj[i];
    }
    roots(JSTRD, 0.0, 0.0, 0);
    for (int k = 1; k <= JSTRD; ++k) R(JSTRD + k) = -R(JSTRD + 1 - k);
    solve(2 * JSTRD, 0);
    for (int i = 0; i < M_; ++i) {
      qj[i] = qj[i] + WTEMP_[i];
      WTEMP_[i] = q1[i] + 2.0 * qj[i];
    }
    roots(JSTRD, 0.5, 0.0, 0);
    solve(JSTRD, 0);
    for (int i = 0; i < M_; ++i) q1[i] = 0.5 * q1[i] - qa[i] + WTEMP_[i];
    return;
  }
  // The general case: the three right-hand sides with one elimination.
  if (LROOT == 0 && N_ == 3) {  // STAGGER = 2
    double* q2 = q(2);
    const double* q3 = q(3);
    for (int i = 0; i < M_; ++i) {
      WTEMP_[i] = q2[i];
      q2[i] = 0.0;
      V2_[i] = q3[i];
      V3_[i] = q1[i];
    }
    JSTRD = 1;
    IHALF = 0;
    j = 2;
  } else {
    double* qj = q(j);
    const double *qa = q(jm1), *qb = q(jp1), *qe = q(JEND), *qf = q(jm2);
    if (ODDFLG == 0) {
      const double* p = top();
      for (int i = 0; i < M_; ++i) WTEMP_[i] = 0.5 * q1[i] - qa[i] + qj[i] + p[i];
    } else {
      for (int i = 0; i < M_; ++i) WTEMP_[i] = 0.5 * q1[i] - qa[i] + qj[i] + qe[i] - qf[i];
    }
    for (int i = 0; i < M_; ++i) {
      const double t = 0.5 * (qj[i] - qa[i] - qb[i]);
      qj[i] = t;
      V2_[i] = qe[i] + t;
      V3_[i] = q1[i] + 2.0 * t;
    }
  }
  const int k1 = KROOT + 2 * JSTRD - 1;
  const int k2 = KROOT + JSTRD;
  R(k1 + 1) = -2.0;
  roots(k2 + STAGGER_ - 2, 0.0, RSTAG, k1 + 2 - STAGGER_);
  roots(JSTRD - 1, 0.0, 1.0, k1 + k2);
  CRJOIN(ROOTS_, k1, k2, k1 + k2, JSTRD - 1, 0);
  const int k3 = k1 + k2 + LROOT;
  roots(JSTRD, 0.5, 0.0, k3);
  roots(KROOT, 0.5, HSTAG, k3 + JSTRD);
  CRJOIN(ROOTS_, k3, JSTRD, k3 + JSTRD, KROOT, k1);
  if (LROOT != 0) {
    roots(LROOT, 0.5, HSTAG, k3 + JSTRD);
    CRJOIN(ROOTS_, k3, JSTRD, k3 + JSTRD, LROOT, k3 - LROOT);
    roots(KROOT, 0.5, HSTAG, k3 + JSTRD);
  }
  const int KCOUNT[4] = {k1, k2, KROOT, KROOT};
  CRTRIP(M_, TA_, TB_, TC_, KCOUNT, WTEMP_, V2_, V3_, ROOTS_, DMULT_, S1_, S2_, S3_);
  for (int i = 0; i < M_; ++i) WTEMP_[i] = WTEMP_[i] + V2_[i] + V3_[i];
  R(1) = 2.0;
  solve(1, 0);
  double* qj = q(j);
  for (int i = 0; i < M_; ++i) {
    qj[i] = qj[i] + WTEMP_[i];
    WTEMP_[i] = q1[i] + 2.0 * qj[i];
  }
  roots(JSTRD, 0.5, 0.0, 0);
  solve(JSTRD, 0);
  if (JSTRD == 1) {
    for (int i = 0; i < M_; ++i) q1[i] = WTEMP_[i];
  } else {
    const double* qa = q(jm1);
    for (int i = 0; i < M_; ++i) q1[i] = 0.5 * q1[i] - qa[i] + WTEMP_[i];
  }
}

// Back substitution: the end column, then the levels down to stride 1, again whenever
// the end column moves on.
void NeumannReduction::back_substitute(bool rhs_ready) {
  do {
    solve_end_column(rhs_ready);
    rhs_ready = false;
  } while (back_substitute_levels());
}

// The end column JEND with the carried roots (its right-hand side formed here unless
// the reduction left it in WTEMP).
void NeumannReduction::solve_end_column(bool rhs_ready) {
  double* qe = q(JEND);
  if (!rhs_ready) {
    const double* qa = q(JEND - JSTRD);
    for (int i = 0; i < M_; ++i) WTEMP_[i] = qe[i] + qa[i];
  }
  if (JSTRD == 1) {
    for (int i = 0; i < M_; ++i) qe[i] = 0.0;
  } else if (ODDFLG == 0) {
    const double* p = top();
    for (int i = 0; i < M_; ++i) qe[i] = p[i];
    pop();
  } else {
    const double* qa = q(JEND - IHALF);
    for (int i = 0; i < M_; ++i) qe[i] = qe[i] - qa[i];
  }
  roots(KROOT, 0.5, HSTAG, 0);
  roots(LROOT, 0.5, HSTAG, KROOT);
  if (LROOT == 0) stagger_scale();
  solve(KROOT, LROOT);
  add_solve(qe);
}

// The levels of the back substitution from the current one down; false when stride 1
// is done, true when the end column has moved on (its solve comes next).
bool NeumannReduction::back_substitute_levels() {
  const int J0 = JEND;
  for (;;) {
    const int step = JSTRD;
    JSTRD = IHALF;
    IHALF = IHALF / 2;
    if (JSTRD == 0) return false;
    const int JF = (ENDS_ == 1) ? 1 + JSTRD : JSTRD;
    KROOT = KROOT - JSTRD;
    int JS;
    if (JEND + JSTRD <= N_) {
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
        for (int i = 0; i < M_; ++i) WTEMP_[i] = qj[i] + qp[i];
      } else {
        const double* qm = q(jj - JSTRD);
        for (int i = 0; i < M_; ++i) WTEMP_[i] = qj[i] + qm[i] + qp[i];
      }
      if (JSTRD == 1) {
        for (int i = 0; i < M_; ++i) qj[i] = 0.0;
      } else {
        const double* qa = q(jj - IHALF);
        const double* qb = q(jj + IHALF);
        for (int i = 0; i < M_; ++i) qj[i] = 0.5 * (qj[i] - qa[i] - qb[i]);
      }
      solve(JSTRD, 0);
      add_solve(qj);
    }
    ODDFLG = (JEND + IHALF <= N_) ? 0 : 1;
    if (JEND != J0) return true;
  }
}

}  // namespace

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
  NeumannReduction r(M, N, STAGGER, ENDS, TA, TB, TC, Q, LDY, WTEMP, V2, V3, S1, S2, S3, DMULT,
                     ROOTS, PSTORE, CTX.pi);
  S1[0] = static_cast<double>(r.run());
}

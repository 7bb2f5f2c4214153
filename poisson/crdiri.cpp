// Block cyclic reduction with Buneman's stabilisation for any number of columns, zero
// values beyond both ends in j (CRDIRI).
//
// The system is  -X(j-1) + T X(j) - X(j+1) = Q(j),  j = 1..N,  X(0) = X(N+1) = 0,  with
// the last diagonal block T + I instead of T for STAGGER = 2.
//
// The algorithm (Buzbee, Golub and Nielson 1970; Buneman 1969; for any N, Sweet 1977):
//  1. Reduction.  Level by level, with strides s = 1, 2, 4, ...: every column j that is a
//     multiple of 2s eliminates its neighbours j - s and j + s, leaving a block
//     tridiagonal system in the columns 2s, 4s, ... whose diagonal block is the
//     polynomial T_s(T) (a Chebyshev polynomial in T of degree s).  Buneman's form keeps
//     each reduced right-hand side as two vectors, p in Q(j) and the next one's
//     increment, which the solve with T_s(T) turns into p + T_s(T)^-1 (...): the solve
//     is the product of the s tridiagonal factors T - x_k I over the roots
//     x_k = 2 cos((s + 1/2 - k) pi/s) of T_s.  Stable where the plain reduction is not.
//  2. Irregular ends.  When a level has an even number of columns, its last column
//     cannot be paired; it is reduced with a rational function of T instead (numerator
//     and denominator roots "carried" from level to level, KROOT and LROOT of them,
//     generated from the stride JSAVE of the first irregular level), and a vector it
//     still needs in the back substitution goes onto a stack (PSTORE).
//  3. The last reduced equation, one column, is solved outright.
//  4. Back substitution retraces the levels from the top: each column that was
//     eliminated at stride s is recovered from its neighbours j - s and j + s, with the
//     same regular (or, at the end, carried) roots.
// Invariants: at the start of the level with stride s the unknowns of the reduced
// system are the columns s, 2s, ... up to JTOP (plus the irregular last column); the
// columns between hold their Buneman p vectors for the back substitution.  Every
// column's work at a level reads only columns that the level does not write, so the
// regular columns of a level are independent: they are run side by side in batches
// (each taking exactly the operations it would take alone, so the bits do not depend on
// the batch size).  The shifts and the order of the factors depend on N and STAGGER
// alone, which is what lets a table of pivots (ReductionContext) serve every solve.
//
// References: O. Buneman, "A compact non-iterative Poisson solver", Stanford SUIPR
// report 294 (1969); B. L. Buzbee, G. H. Golub, C. W. Nielson, SIAM J. Numer. Anal. 7
// (1970) 627; R. A. Sweet, SIAM J. Numer. Anal. 14 (1977) 706 (any number of columns).
#include <algorithm>
#include <cassert>

#include "crint.hpp"

namespace {

class DirichletReduction {
 public:
  DirichletReduction(int M, int N, int STAGGER, const double* TA, const double* TB,
                     const double* TC, double* Q, int LDY, double* WTEMP, double* S1,
                     double* DMULT, double* ROOTS, double* PSTORE, const ReductionContext& CTX,
                     std::vector<double>* SHIFTLOG)
      : M_(M), N_(N), STAGGER_(STAGGER), TA_(TA), TB_(TB), TC_(TC), Q_(Q), LDY_(LDY),
        WTEMP_(WTEMP), S1_(S1), DMULT_(DMULT), ROOTS_(ROOTS), stack_{PSTORE, M}, pi_(CTX.pi),
        shiftlog_(SHIFTLOG) {
    if (CTX.pivots && !SHIFTLOG && CTX.pivots->is_for(M, TA, TB, TC)) pivots_ = CTX.pivots;
    if (CTX.batch && CTX.batch_columns >= 2) {
      batch_ = CTX.batch;
      capacity_ = CTX.batch_columns;
    }
  }

  // Solves the system in place; returns the number of stack locations used.
  int run();

 private:
  const int M_, N_, STAGGER_;
  const double *TA_, *TB_, *TC_;
  double* Q_;
  const int LDY_;
  double *WTEMP_, *S1_, *DMULT_, *ROOTS_;
  VectorStack stack_;  // in PSTORE
  const double pi_;
  std::vector<double>* shiftlog_;  // planning: record the shifts instead of solving
  const ShiftedPivots* pivots_ = nullptr;
  double* batch_ = nullptr;
  int capacity_ = 1;

  // The reduction's integer state (see the overview).
  double FINV = 0;  // 1/STAGGER
  int JSTEP = 1, JHALF = 0, L = 0, NREM = 0, JTOP = 0;
  int ODDNOW = 0, ODDPRE = 0, IRRFLG = 1;
  int KROOT = 0, LROOT = 0, JSAVE = 1, NDEG = 0, MDEG = 0;

  double* q(int j) const { return onebased::column(Q_, LDY_, j); }
  double* top() const { return stack_.top(); }
  double* push() { return stack_.push(); }
  void pop() { stack_.pop(); }

  // Q(j) <- Q(j) + w: a column's new p vector from its Buneman pair and its solve (w
  // holds the solve's column, element i at w[i*B]).
  void add_solve(int j, const double* w, int B) const {
    double* qj = q(j);
    for (int i = 0; i < M_; ++i) qj[i] = qj[i] + w[i * B];
  }

  // ROOTS(1..s): the roots of the level polynomial of stride s.
  void regular_roots(int s) { CRROOT(s, 1, 0.5, 0.0, ROOTS_, pi_); }
  // ROOTS(o+1..o+n): n roots carried for the irregular last column.
  void carried_roots(int n, int o) { CRROOT(n, JSAVE, 0.0, FINV, ROOTS_ + o, pi_); }

  // W <- [prod (T - ROOTS(nb+l))] [prod (T - ROOTS(k))]^-1 W for B interleaved columns;
  // with `extra`, WTEMP too takes the nb factors of its own roots in the same sweeps.
  void solve(int nb, int nc, double* W, int B, const double* extra = nullptr) {
    if (shiftlog_) {
      shiftlog_->insert(shiftlog_->end(), ROOTS_, ROOTS_ + (B > 0 ? nb : 0));
      if (extra) shiftlog_->insert(shiftlog_->end(), extra, extra + nb);
      return;
    }
    assert(nc == 0 || (B == 1 && !extra));  // numerators only on single columns: S1 holds one
    if (extra) {
      assert(W != WTEMP_);
      const ExtraColumn e{WTEMP_, extra, S1_};
      rational_solve(nb, nc, M_, TA_, TB_, TC_, ROOTS_, W, B, pivots_, DMULT_, S1_, &e);
    } else {
      rational_solve(nb, nc, M_, TA_, TB_, TC_, ROOTS_, W, B, pivots_, DMULT_, S1_);
    }
  }

  // The columns first, first + step, ... <= last, all taking the same nb regular roots
  // (already in ROOTS): prepare(j, w, B) forms column j's right-hand side in w (element
  // i at w[i*B]) and updates Q(j); then the solve; then finish(j, w, B).  With `extra`,
  // the column prepared in WTEMP takes its own nb factors (roots `extra`, no numerator)
  // alongside the first batch (only when batches have their own scratch).
  template <class Prepare, class Finish>
  void columns(int first, int step, int last, int nb, Prepare prepare, Finish finish,
               const double* extra = nullptr) {
    const int count = first > last ? 0 : (last - first) / step + 1;
    double* W = capacity_ > 1 ? batch_ : WTEMP_;
    if (count == 0 && extra) solve(nb, 0, W, 0, extra);
    for (int done = 0; done < count; done += capacity_) {
      const int B = std::min(capacity_, count - done);
      for (int k = 0; k < B; ++k) prepare(first + (done + k) * step, W + k, B);
      solve(nb, 0, W, B, done == 0 ? extra : nullptr);
      for (int k = 0; k < B; ++k) finish(first + (done + k) * step, W + k, B);
    }
  }

  // Whether a single column's solve can run alongside the batches: only when they have
  // scratch of their own (WTEMP then holds the single column).
  bool can_fuse() const { return capacity_ > 1; }

  void reduce_level();
  void reduce_regular_columns(int last, const double* extra);
  void prepare_odd_last_column();
  void finish_odd_last_column();
  const double* prepare_even_last_column(bool fused);
  void finish_even_last_column();
  void solve_last_equation();
  void back_substitute_level();
  void recover_end_column(int j, const double* w, int B);
};

int DirichletReduction::run() {
  FINV = 1.0 / static_cast<double>(STAGGER_);
  if (STAGGER_ == 2) {
    KROOT = 1;
    JSAVE = 1;
    IRRFLG = 2;
  }

  // A single column (only through CRPERI): one shifted tridiagonal solve.
  if (N_ <= 1) {
    ROOTS_[0] = (STAGGER_ == 1) ? 0.0 : -1.0;
    double* q1 = q(1);
    for (int i = 0; i < M_; ++i) WTEMP_[i] = q1[i];
    solve(1, 0, WTEMP_, 1);
    for (int i = 0; i < M_; ++i) q1[i] = WTEMP_[i];
    return 0;
  }

  // The stack of stored vectors starts empty.  Every read of it follows the push that
  // wrote it, so its first slot is not cleared beforehand: that would touch M locations
  // beyond the count reported when nothing is ever stored (N <= 5).
  NREM = N_;
  JTOP = N_;
  do {
    reduce_level();
    NREM = NREM / 2;
    ODDPRE = ODDNOW;
    JHALF = JSTEP;
    JSTEP = 2 * JSTEP;
  } while (NREM >= 2);
  solve_last_equation();
  for (;;) {
    JSTEP = JSTEP / 2;
    JHALF = JSTEP / 2;
    NREM = 2 * NREM;
    if (NREM > N_) break;
    back_substitute_level();
    L = L / 2;
  }
  return stack_.extent;
}

// One level of the reduction: the regular columns, then the last one.  When the last
// column's first solve is independent of the regular columns and applies as many
// factors without numerators (always its own, or the level's, roots), it runs alongside
// them.
void DirichletReduction::reduce_level() {
  L = 2 * JSTEP;
  ODDNOW = 2 - 2 * ((NREM + 1) / 2) + NREM;  // 1 odd, 2 even
  if (ODDNOW == 2) {
    JTOP = JTOP - L;
  } else {
    JTOP = JTOP - JSTEP;
    if (IRRFLG != 1) JTOP = JTOP - L;
  }
  regular_roots(JSTEP);
  const int last = JTOP;
  if (ODDNOW == 1 && IRRFLG == 2) {
    if (can_fuse()) {
      prepare_odd_last_column();
      reduce_regular_columns(last, ROOTS_);
    } else {
      reduce_regular_columns(last, nullptr);
      prepare_odd_last_column();
      solve(JSTEP, 0, WTEMP_, 1);
    }
    finish_odd_last_column();
  } else if (ODDNOW == 2) {
    // The last column applies NDEG = JSTEP (first irregular level) or KROOT factors,
    // with LROOT numerators.
    const bool fused = can_fuse() && (IRRFLG == 1 || (KROOT == JSTEP && LROOT == 0));
    if (fused) {
      reduce_regular_columns(last, prepare_even_last_column(true));
    } else {
      reduce_regular_columns(last, nullptr);
      prepare_even_last_column(false);
      solve(NDEG, LROOT, WTEMP_, 1);
    }
    finish_even_last_column();
  } else {
    reduce_regular_columns(last, nullptr);
  }
}

// The regular columns of the level: j = L, 2L, ... <= last.
void DirichletReduction::reduce_regular_columns(int last, const double* extra) {
  const int M = M_;
  if (JSTEP == 1) {
    // Eliminate the neighbours j -+ 1: p = Q(j-1) + Q(j+1), and 2 Q(j) to be solved.
    columns(L, L, last, JSTEP,
            [&](int j, double* w, int B) {
              double* qj = q(j);
              const double* qm = q(j - 1);
              const double* qp = q(j + 1);
              for (int i = 0; i < M; ++i) {
                w[i * B] = 2.0 * qj[i];
                qj[i] = qm[i] + qp[i];
              }
            },
            [&](int j, const double* w, int B) { add_solve(j, w, B); },
            extra);
  } else {
    // Eliminate the neighbours j -+ s from their Buneman pairs.
    columns(L, L, last, JSTEP,
            [&](int j, double* w, int B) {
              double* qj = q(j);
              const double* qmh = q(j - JHALF);
              const double* qph = q(j + JHALF);
              const double* qms = q(j - JSTEP);
              const double* qps = q(j + JSTEP);
              const double* qmm = q(j - JSTEP - JHALF);
              const double* qpp = q(j + JSTEP + JHALF);
              for (int i = 0; i < M; ++i) {
                const double t = qj[i] - qmh[i] - qph[i] + qms[i] + qps[i];
                w[i * B] = t + qj[i] - qmm[i] - qpp[i];
                qj[i] = t;
              }
            },
            [&](int j, const double* w, int B) { add_solve(j, w, B); },
            extra);
  }
}

// An odd count after an irregular level: the last column is reduced with the carried
// roots, and the vector the back substitution will need is pushed.  First its
// right-hand side for the level's regular roots (in WTEMP).
void DirichletReduction::prepare_odd_last_column() {
  JTOP = JTOP + L;
  const int j = JTOP;
  double* qj = q(j);
  double* W = WTEMP_;
  const int M = M_;
  if (STAGGER_ == 2 && JSTEP == 1) {
    for (int i = 0; i < M; ++i) {
      W[i] = qj[i];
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
        W[i] = 0.5 * (qms[i] - qmh[i] - qmm[i]) + qj[i] + qps[i] - qph[i];
    } else {
      const double* p = top();
      for (int i = 0; i < M; ++i) W[i] = 0.5 * (qms[i] - qmh[i] - qmm[i]) + qj[i] + p[i];
    }
    for (int i = 0; i < M; ++i) qj[i] = 0.5 * (qj[i] - qmh[i] - qph[i]);
  }
}

// Then, after that solve, the push and the solve with the carried roots.
void DirichletReduction::finish_odd_last_column() {
  const int j = JTOP;
  double* qj = q(j);
  double* W = WTEMP_;
  const int M = M_;
  double* p = push();
  const double* qps = q(j + JSTEP);
  for (int i = 0; i < M; ++i) {
    p[i] = qj[i] + W[i];
    W[i] = qps[i] + p[i];
  }
  // Numerator roots: this level's regular roots merged with the carried ones.
  if (LROOT == 0) {
    for (int k = 1; k <= JSTEP; ++k) ROOTS_[KROOT + k - 1] = ROOTS_[k - 1];
  } else {
    carried_roots(LROOT, JSTEP);
    CRJOIN(ROOTS_, 0, JSTEP, JSTEP, LROOT, KROOT);
  }
  carried_roots(KROOT, 0);
  solve(KROOT, KROOT, W, 1);
  const double* qms = q(j - JSTEP);
  for (int i = 0; i < M; ++i) qj[i] = qms[i] + W[i] + p[i];  // p stays on the stack
  LROOT = KROOT;
  KROOT = KROOT + L;
}

// An even count: the last column has no partner; the first such level fixes JSAVE.
// Its roots (returned) go to ROOTS, or, when its solve runs alongside the regular
// columns (which need ROOTS), to ROOTS(2N+1..); its right-hand side to WTEMP.
const double* DirichletReduction::prepare_even_last_column(bool fused) {
  JTOP = JTOP + L;
  const int j = JTOP;
  double* qj = q(j);
  double* W = WTEMP_;
  const int M = M_;
  double* roots = ROOTS_;
  if (IRRFLG == 1) {
    JSAVE = JSTEP;
    NDEG = JSTEP;
    KROOT = L;
  } else {
    const int at = fused ? 2 * N_ : 0;
    carried_roots(KROOT, at);
    carried_roots(LROOT, at + KROOT);
    roots = ROOTS_ + at;
    NDEG = KROOT;
    KROOT = KROOT + JSTEP;
  }
  if (JSTEP == 1) {
    IRRFLG = 2;
    const double* qm = q(j - 1);
    for (int i = 0; i < M; ++i) {
      W[i] = qj[i];
      qj[i] = qm[i];
    }
  } else {
    const double* qms = q(j - JSTEP);
    const double* qmh = q(j - JHALF);
    const double* qmm = q(j - JSTEP - JHALF);
    for (int i = 0; i < M; ++i) W[i] = qj[i] + 0.5 * (qms[i] - qmh[i] - qmm[i]);
    if (IRRFLG == 1) {
      const double* qph = q(j + JHALF);
      for (int i = 0; i < M; ++i) qj[i] = qms[i] + 0.5 * (qj[i] - qmh[i] - qph[i]);
      IRRFLG = 2;
    } else if (ODDPRE == 2) {
      for (int i = 0; i < M; ++i) qj[i] = qms[i] + qj[i] - qmh[i];
    } else {
      const double* p = top();
      for (int i = 0; i < M; ++i) qj[i] = qms[i] + p[i];
      pop();
    }
  }
  return roots;
}

void DirichletReduction::finish_even_last_column() { add_solve(JTOP, WTEMP_, 1); }

// The one equation left after the last level.
void DirichletReduction::solve_last_equation() {
  const int j = JTOP;
  double* qj = q(j);
  double* W = WTEMP_;
  const int M = M_;
  for (int i = 0; i < M; ++i) W[i] = qj[i];
  if (IRRFLG == 1) {
    regular_roots(JSTEP);
    NDEG = JSTEP;
  } else {
    KROOT = LROOT + JSTEP;
    carried_roots(KROOT, 0);
    carried_roots(LROOT, KROOT);
    NDEG = KROOT;
  }
  solve(NDEG, LROOT, W, 1);
  if (IRRFLG == 1) {
    const double* qmh = q(j - JHALF);
    const double* qph = q(j + JHALF);
    for (int i = 0; i < M; ++i) qj[i] = 0.5 * (qj[i] - qmh[i] - qph[i]) + W[i];
  } else if (ODDPRE == 2) {
    const double* qmh = q(j - JHALF);
    for (int i = 0; i < M; ++i) qj[i] = qj[i] - qmh[i] + W[i];
  } else {
    const double* p = top();
    for (int i = 0; i < M; ++i) qj[i] = p[i] + W[i];
    pop();
  }
}

// Finishes column j, the end column of a back-substitution level after an irregular
// reduction, from the solved w: with its neighbour's p vector or with the stored one.
void DirichletReduction::recover_end_column(int j, const double* w, int B) {
  double* qj = q(j);
  const int M = M_;
  if (j + JHALF > N_) {
    const double* qmh = q(j - JHALF);
    for (int i = 0; i < M; ++i) qj[i] = w[i * B] + qj[i] - qmh[i];
  } else {
    const double* p = top();
    for (int i = 0; i < M; ++i) qj[i] = w[i * B] + p[i];
    pop();
  }
}

// One level of the back substitution: the columns JSTEP, JSTEP + L, ... <= N.  All take
// the regular roots except an end column after an irregular reduction, which takes the
// carried ones and comes last.
void DirichletReduction::back_substitute_level() {
  if (JSTEP > N_) return;
  const int count = (N_ - JSTEP) / L + 1;
  const int jlast = JSTEP + (count - 1) * L;
  const bool endcol = jlast != JSTEP && jlast + JSTEP > N_;
  if (endcol && JSTEP < JSAVE) IRRFLG = 1;
  const bool irregular = endcol && IRRFLG == 2;
  const int M = M_;

  regular_roots(JSTEP);
  auto prepare = [&](int j, double* w, int B) {
    const double* qj = q(j);
    if (j == JSTEP) {
      const double* qps = q(j + JSTEP);
      for (int i = 0; i < M; ++i) w[i * B] = qj[i] + qps[i];
    } else if (j + JSTEP <= N_) {
      const double* qms = q(j - JSTEP);
      const double* qps = q(j + JSTEP);
      for (int i = 0; i < M; ++i) w[i * B] = qj[i] + qms[i] + qps[i];
    } else {
      const double* qms = q(j - JSTEP);
      for (int i = 0; i < M; ++i) w[i * B] = qj[i] + qms[i];
    }
  };
  auto finish = [&](int j, const double* w, int B) {
    double* qj = q(j);
    if (JSTEP <= 1) {
      for (int i = 0; i < M; ++i) qj[i] = w[i * B];
    } else if (j + JSTEP > N_ && IRRFLG == 2) {
      recover_end_column(j, w, B);
    } else {
      const double* qmh = q(j - JHALF);
      const double* qph = q(j + JHALF);
      for (int i = 0; i < M; ++i) qj[i] = 0.5 * (qj[i] - qmh[i] - qph[i]) + w[i * B];
    }
  };
  if (!irregular) {
    columns(JSTEP, L, jlast, JSTEP, prepare, finish);
    return;
  }

  // The end column after an irregular reduction takes the carried roots: KROOT of
  // them, with LROOT numerators; without numerators it runs alongside the others.
  const int j = jlast;
  if (j + L > N_) LROOT = LROOT - JSTEP;
  KROOT = JSTEP + LROOT;
  NDEG = KROOT;
  MDEG = LROOT;
  const bool fused = can_fuse() && LROOT == 0;
  const int at = fused ? 2 * N_ : 0;
  double* qj = q(j);
  const double* qms = q(j - JSTEP);
  double* W = WTEMP_;
  if (fused) {
    for (int i = 0; i < M; ++i) W[i] = qj[i] + qms[i];
    carried_roots(KROOT, at);
    carried_roots(LROOT, at + KROOT);
    columns(JSTEP, L, jlast - L, JSTEP, prepare, finish, ROOTS_ + at);
  } else {
    columns(JSTEP, L, jlast - L, JSTEP, prepare, finish);
    for (int i = 0; i < M; ++i) W[i] = qj[i] + qms[i];
    carried_roots(KROOT, 0);
    carried_roots(LROOT, KROOT);
    solve(NDEG, MDEG, W, 1);
  }
  if (JSTEP <= 1) {
    for (int i = 0; i < M; ++i) qj[i] = W[i];
  } else {
    recover_end_column(j, W, 1);
  }
}

}  // namespace

void CRDIRI(const int& M, const int& N, const int& STAGGER, const double* TA,
            const double* TB, const double* TC, double* Q, const int& LDY, double* WTEMP,
            double* S1, double* DMULT, double* ROOTS, double* PSTORE) {
  CRDIRI(M, N, STAGGER, TA, TB, TC, Q, LDY, WTEMP, S1, DMULT, ROOTS, PSTORE,
         ReductionContext{});
}

void CRDIRI(const int& M, const int& N, const int& STAGGER, const double* TA,
            const double* TB, const double* TC, double* Q, const int& LDY, double* WTEMP,
            double* S1, double* DMULT, double* ROOTS, double* PSTORE,
            const ReductionContext& CTX) {
  DirichletReduction r(M, N, STAGGER, TA, TB, TC, Q, LDY, WTEMP, S1, DMULT, ROOTS, PSTORE,
                       CTX, nullptr);
  S1[0] = static_cast<double>(r.run());
}

std::vector<double> dirichlet_shifts(int N, int STAGGER, double pi) {
  // Over no rows every vector operation is empty and every pointer stays where it
  // starts; only the control flow, the roots and their merges run.
  std::vector<double> shifts;
  std::vector<double> roots(4 * static_cast<std::size_t>(std::max(N, 1)));
  double none = 0.0;
  ReductionContext ctx;
  ctx.pi = pi;
  DirichletReduction r(0, N, STAGGER, nullptr, nullptr, nullptr, &none, 0, &none, &none, &none,
                       roots.data(), &none, ctx, &shifts);
  r.run();
  return shifts;
}

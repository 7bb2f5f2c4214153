// Internal routines of the block cyclic reduction solver: the value of pi
// of the root sets, the root generator, the rational tridiagonal kernels,
// the root merge and the three reduction variants.  CRSOLV (crsolv.hpp) is
// the public entry; these are declared here for it and for the tests.
//
// Conventions shared by every routine below:
// - all scalars by reference, arrays as pointers to their first element;
// - M is the number of rows (length of every vector), N the number of
//   columns of the block system;
// - the tridiagonal matrix T has sub-diagonal TA, diagonal TB and
//   super-diagonal TC; TA(1) and TC(M) are never read;
// - Q is a column-major array with leading dimension LDY whose columns 1..N,
//   rows 1..M, hold the right-hand side on entry and the solution on return;
//   rows beyond M are never touched;
// - nothing is allocated: every scratch vector is a slice of the caller's
//   work array.
#pragma once

#include <cstddef>
#include <vector>

#include "onebased.hpp"
#include "reduction_context.hpp"

// The value of pi of the classic forms: PISNGL.
double PIVAL();

// The stack of vectors that a reduction stores for its back substitution, in PSTORE:
// vectors of M values, one after the other; `extent` is the number of locations the
// deepest stack reached (a multiple of M), the NPSTOR the variants report.
struct VectorStack {
  double* base;
  int M;
  int offset = -M;  // of the top vector
  int extent = 0;
  double* top() const { return base + offset; }
  double* push() {
    offset = offset + M;
    if (offset + M > extent) extent = offset + M;
    return top();
  }
  void pop() { offset = offset - M; }
};

// Root set of a block polynomial, written to A(1..N) in ascending order.
// NGRP = 1: A(I) = 2 cos(((N+1-I) - SHIFT) * pi/(N + EXTRA)).
// NGRP >= 2: A((K-1)G + I) = -2 cos(((K-1)(G+1) + I) * pi/(N + NGRP)),
//   G = N/NGRP, K = 1..NGRP, I = 1..G (SHIFT and EXTRA unused).
// N = 0 writes nothing.  The classic form takes pi from PIVAL, the other from PI.
void CRROOT(const int& N, const int& NGRP, const double& SHIFT, const double& EXTRA,
            double* A);
void CRROOT(const int& N, const int& NGRP, const double& SHIFT, const double& EXTRA,
            double* A, const double& PI);

// Pivots of the Thomas elimination of (T - X I) z = y, M >= 2:
//   P(1..M-1) = 1/p(i), p(1) = b(1) - X, p(i) = b(i) - X - a(i) c(i-1)/p(i-1),
//   P(M) = p(M) itself, or 0 when p(M) is zero to within rounding (see CRTRID); the
// elimination multipliers are c(i) P(i).
void shifted_pivots(int M, const double* a, const double* b, const double* c, double X,
                    double* P);
// The same for the n shifts X(1..n), the pivots of shift k at P + (k-1) M; two shifts at
// a time, by the same operations.
void shifted_pivots(int M, const double* a, const double* b, const double* c, int n,
                    const double* X, double* P);

// Solves (T - X I) z = y in place for B vectors stored interleaved (element i of vector
// k at Y[(i-1)*B + k], k = 0..B-1), with the pivots P of X; and, when ye is given, the
// vector ye (contiguous) with the pivots Pe of its own shift in the same sweeps (B may
// then be 0).  Each vector takes exactly the operations of a solve of its own, so the
// result does not depend on B or on the extra vector.
void shifted_solve(int M, const double* a, const double* c, const double* P, double* Y,
                   int B, const double* Pe = nullptr, double* ye = nullptr);

// A column that takes a factor sequence of its own alongside a batch: its vector y (M,
// contiguous), the roots of its NB denominator factors (no numerator), and scratch of M
// for the pivots of shifts missing from the table.
struct ExtraColumn {
  double* y;
  const double* roots;
  double* scratch;
};

// CRTRID for B interleaved vectors (as shifted_solve), the pivots of each shift taken
// from PIVOTS when found there (PIVOTS may be null) and otherwise formed in D (M).  SAVE
// holds M * B values when NC > 0.  With `extra` (and NC = 0), one more column takes its
// own NB factors in the same sweeps.
void rational_solve(int NB, int NC, int M, const double* a, const double* b, const double* c,
                    const double* r, double* Y, int B, const ShiftedPivots* PIVOTS, double* D,
                    double* SAVE, const ExtraColumn* extra = nullptr);

// y <- [prod_{l=1..NC} (T - r(NB+l) I)] [prod_{k=1..NB} (T - r(k) I)]^-1 y,
// factor by factor with shifted Thomas solves; the NC <= NB numerator
// factors are spread evenly among the denominator factors.  d and w are
// scratch of length M.  A last pivot that is zero to within rounding gives
// y(M) = 0 for that factor (the singular Neumann blocks).
void CRTRID(const int& NB, const int& NC, const int& M, const double* a, const double* b,
            const double* c, double* y, const double* r, double* d, double* w);

// The same transformation for three vectors with a common denominator
// r(1..K(1)) and numerators r(K(1)+1..K(1)+K(2)) for y1, the next K(3) roots
// for y2 and the next K(4) roots for y3.  d, w1, w2, w3 are scratch.
void CRTRIP(const int& M, const double* a, const double* b, const double* c, const int* K,
            double* y1, double* y2, double* y3, const double* r, double* d, double* w1,
            double* w2, double* w3);

// Merges the ascending runs R(I1+1..I1+M1) and R(I2+1..I2+M2) into
// R(I3+1..I3+M1+M2), walking forward (ties to the first run); the output may
// overlap the inputs as the reduction variants lay them out.
void CRJOIN(double* R, const int& I1, const int& M1, const int& I2, const int& M2,
            const int& I3);

// Dirichlet variant: solves -X(j-1) + T X(j) - X(j+1) = Q(j), j = 1..N,
// X(0) = X(N+1) = 0, in place; for STAGGER = 2 the last diagonal block is
// T + I.  WTEMP, S1, DMULT have length M, ROOTS length 4N, PSTORE holds the
// stack of stored vectors.  S1(1) receives the number of PSTORE locations
// used (a multiple of M).  The form with a context takes pi, the pivot table and the
// batch scratch from it; the classic form uses the defaults.
void CRDIRI(const int& M, const int& N, const int& STAGGER, const double* TA,
            const double* TB, const double* TC, double* Q, const int& LDY, double* WTEMP,
            double* S1, double* DMULT, double* ROOTS, double* PSTORE);
void CRDIRI(const int& M, const int& N, const int& STAGGER, const double* TA,
            const double* TB, const double* TC, double* Q, const int& LDY, double* WTEMP,
            double* S1, double* DMULT, double* ROOTS, double* PSTORE,
            const ReductionContext& CTX);

// Every shift of a tridiagonal factor that CRDIRI applies for N columns and STAGGER with
// the given pi, in the order of use (with repetitions).  The shifts depend on N, STAGGER
// and pi only, not on M or T: the list comes from running the reduction over no rows.
std::vector<double> dirichlet_shifts(int N, int STAGGER, double pi);

// Neumann variant: the same block system with
//   ENDS = 1, STAGGER = 1: X(0) = X(2), X(N+1) = X(N-1);
//   ENDS = 2, STAGGER = 1: X(0) = 0,    X(N+1) = X(N-1);
//   ENDS = 1, STAGGER = 2: X(0) = X(2), last diagonal block T - I.
// V2, V3, S2, S3 are further scratch vectors of length M.  S1(1) receives
// the number of PSTORE locations used.  The context supplies pi only.
void CRNEUM(const int& M, const int& N, const int& STAGGER, const int& ENDS,
            const double* TA, const double* TB, const double* TC, double* Q, const int& LDY,
            double* WTEMP, double* V2, double* V3, double* S1, double* S2, double* S3,
            double* DMULT, double* ROOTS, double* PSTORE);
void CRNEUM(const int& M, const int& N, const int& STAGGER, const int& ENDS,
            const double* TA, const double* TB, const double* TC, double* Q, const int& LDY,
            double* WTEMP, double* V2, double* V3, double* S1, double* S2, double* S3,
            double* DMULT, double* ROOTS, double* PSTORE, const ReductionContext& CTX);

// Periodic variant: X(0) = X(N), X(N+1) = X(1); splits the system into a
// Dirichlet half (CRDIRI) and a Neumann half (CRNEUM).  S1(1) receives the
// larger of the two halves' PSTORE counts.  The context goes to both halves.
void CRPERI(const int& M, const int& N, const double* TA, const double* TB,
            const double* TC, double* Q, const int& LDY, double* WTEMP, double* V2,
            double* V3, double* S1, double* S2, double* S3, double* DMULT, double* ROOTS,
            double* PSTORE);
void CRPERI(const int& M, const int& N, const double* TA, const double* TB,
            const double* TC, double* Q, const int& LDY, double* WTEMP, double* V2,
            double* V3, double* S1, double* S2, double* S3, double* DMULT, double* ROOTS,
            double* PSTORE, const ReductionContext& CTX);


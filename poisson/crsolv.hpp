// Block cyclic reduction solver for the five-point system on an M by N grid
// whose second (j) direction has constant unit coefficients:
//
//   a(i) x(i-1,j) + b(i) x(i,j) + c(i) x(i+1,j) + x(i,j-1) - 2 x(i,j) + x(i,j+1)
//     = y(i,j),   i = 1..M, j = 1..N,
//
// solved in place (Buneman-stabilised cyclic reduction in j for any N, each
// block solve factored into shifted tridiagonal solves).
//
// Arguments (all by reference, arrays as pointers to their first element):
//   JCOND  in   values beyond the ends in j:
//               0 periodic: x(i,0) = x(i,N), x(i,N+1) = x(i,1)
//               1 x(i,0) = 0,      x(i,N+1) = 0
//               2 x(i,0) = 0,      x(i,N+1) = x(i,N-1)
//               3 x(i,0) = x(i,2), x(i,N+1) = x(i,N-1)
//               4 x(i,0) = x(i,2), x(i,N+1) = 0
//   N      in   number of unknowns in j, at least 3
//   ICOND  in   0: periodic in i, x(0,j) = x(M,j), x(M+1,j) = x(1,j); needs
//                  a(i) = c(i) = c(1) and b(i) = b(1) for i >= 2; a(1) is
//                  not compared but should equal c(1) too (for M = 3 it is
//                  the coupling of row 1 to row M);
//               1: no values beyond the ends in i; needs a(1) = c(M) = 0
//   M      in   number of unknowns in i, at least 3
//   A,B,C  in   coefficients a, b, c, length M; never modified
//   LDY    in   leading dimension of Y, at least M
//   Y      in/out  column-major (LDY, N): right-hand side on entry, solution
//               on return; rows M+1..LDY are never read or written
//   IERR   out  0, or an error code:
//               1 M <= 2;  2 N <= 2;  3 LDY < M;  4 JCOND outside 0..4;
//               5 ICOND outside 0..1;
//               6 ICOND != 1 and some i >= 2 has a(i) != c(1), c(i) != c(1)
//                 or b(i) != b(1);
//               7 ICOND = 1 and a(1) != 0 or c(M) != 0.
//               Later tests overwrite earlier codes; 6 and 7 end the checks
//               at once.  On any error Y and WORK are left untouched.
//   WORK   work/out  at least 10 M + 4 N + M floor(log2 N) locations (the
//               caller's; the solver allocates nothing and does not know the
//               length).  On return WORK(1) holds, as a real, the exact number
//               of locations used: 10 M + 4 N + NPSTOR, NPSTOR a multiple of M
//               (for M = 400, N = 799, JCOND = 1 it is 7596).
//
// The form with a context (reduction_context.hpp) takes the value of pi, a table of
// pivots and batch scratch from it; with the default context it is the classic form.
// The pivots are used by the Dirichlet variant (JCOND = 1) when they belong to its T:
// crsolv_pivots builds them for a given system.  Nothing is kept between calls; calls
// with different Y, WORK and batch scratch may run at once on different threads, sharing
// one table.
#pragma once

#include "reduction_context.hpp"

void CRSOLV(const int& JCOND, const int& N, const int& ICOND, const int& M,
            const double* A, const double* B, const double* C, const int& LDY,
            double* Y, int& IERR, double* WORK);
void CRSOLV(const int& JCOND, const int& N, const int& ICOND, const int& M,
            const double* A, const double* B, const double* C, const int& LDY,
            double* Y, int& IERR, double* WORK, const ReductionContext& CTX);

// The pivots of every tridiagonal factor that CRSOLV applies to the system (JCOND, N,
// ICOND, M, A, B, C) with the given pi: a table for its context.  Empty (no shifts) when
// JCOND is not 1 or the arguments fail CRSOLV's checks.
ShiftedPivots crsolv_pivots(int JCOND, int N, int ICOND, int M, const double* A,
                            const double* B, const double* C, double pi = PISNGL);

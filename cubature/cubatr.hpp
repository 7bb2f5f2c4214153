// Globally adaptive cubature of a vector-valued integrand over a hyper-rectangle.
//
// CUBATR integrates the NUMFUN components of one integrand over the NDIM-dimensional
// box spanned by LOWER and UPPER.  The box is halved again and again, always the region
// with the greatest estimated error first; on every region one fully symmetric rule gives
// the integral and four null rules give the error.  One integrand call yields all
// components at a point, so related integrals share every evaluation.
//
// Arrays are pointers to their first element; WORK is column-major as described below.
//
//   NDIM    in   number of variables, 2..15
//   NUMFUN  in   number of integrand components, >= 1
//   LOWER   in   double[NDIM], lower limits
//   UPPER   in   double[NDIM], upper limits; an upper limit below its lower limit
//                flips the sign of the result (the error estimate stays the same)
//   MINPTS  in   minimum number of integrand evaluations
//   MAXPTS  in   maximum number of integrand evaluations, >= 3*NPTS
//   FUNSUB  in   the integrand, FUNSUB(NDIM, X, NUMFUN, FUNVLS): must set FUNVLS[0..NUMFUN-1]
//                at X and must not modify X (it is this routine's storage).  X is always
//                strictly inside the current region.  It may start integrations of its own
//                with their own WORK.
//   USER    in   (context form only) passed unchanged to every call of FUNSUB; CUBATR
//                never reads or writes what it points to
//   EPSABS  in   requested absolute accuracy
//   EPSREL  in   requested relative accuracy
//   KEY     in   rule: 0 = automatic (degree 13 in 2D, degree 11 in 3D, degree 9 above),
//                1 = degree 13 (NDIM 2 only), 2 = degree 11 (NDIM 3 only),
//                3 = degree 9, 4 = degree 7
//   NW      in   length of WORK; at least MAXREG*(2*NDIM+2*NUMFUN+2) + 17*NUMFUN + 1 with
//                MAXREG = (MAXPTS-NPTS)/(2*NPTS) + 1
//   RESTAR  in   0 = new integral; 1 = continue the previous call that used this WORK
//                (same NDIM, NUMFUN, LOWER, UPPER, KEY, NW and the RESULT, ABSERR, NEVAL it
//                returned), typically with a larger MAXPTS or a tighter tolerance
//   RESULT  out  double[NUMFUN], integral estimates (input too when RESTAR = 1)
//   ABSERR  out  double[NUMFUN], absolute error estimates (input too when RESTAR = 1)
//   NEVAL   out  integrand evaluations used (input too when RESTAR = 1); on a new
//                integral NEVAL = NPTS*(2*NREG-1)
//   IFAIL   out  0  every component met ABSERR <= max(EPSABS, EPSREL*|RESULT|)
//                1  MAXPTS reached first; the estimates are the best available
//                2  KEY not in 0..4             3  NDIM not in 2..15
//                4  KEY = 1 with NDIM != 2      5  KEY = 2 with NDIM != 3
//                6  NUMFUN < 1                  7  some LOWER-UPPER is zero or NaN
//                8  MAXPTS < 3*NPTS             9  MAXPTS < MINPTS
//                10 EPSABS < 0 and EPSREL < 0   11 NW too small
//                12 RESTAR not 0 or 1
//                The first failing check wins; on codes 2..12 RESULT, ABSERR, NEVAL and
//                WORK are not touched.
//   WORK    io   double[NW], the region store; WORK[NW-1] holds the number of regions
//
// NPTS, the evaluations per region: 65 (degree 13), 127 (degree 11),
// 1+8N+6N(N-1)+4N(N-1)(N-2)/3+2^N (degree 9), 1+6N+2N(N-1)+2^N (degree 7).
//
// Nothing is allocated: the region store is the caller's WORK, and the rule tables live on
// the stack of the call, rebuilt every time.  CUBATR keeps no state between calls, so
// integrations with different WORK arrays may run at once on different threads.  Results
// are bitwise reproducible.
//
// Two calling forms: the classic one, whose integrand reaches its data by itself, and the
// form with a user pointer, passed unchanged to every call of the integrand, through which
// the integrand reaches the state of its own computation (the way C integration libraries
// pass a context).  Both give the same bits for the same integrand values.
#pragma once

using Integrand = void (*)(const int& ndim, const double* x, const int& numfun, double* funvls);

// The integrand of the context-carrying form: as Integrand, with USER as given to CUBATR.
using IntegrandWithUser = void (*)(const int& ndim, const double* x, const int& numfun,
                                   double* funvls, void* user);

void CUBATR(const int& NDIM, const int& NUMFUN, const double* LOWER, const double* UPPER,
            const int& MINPTS, const int& MAXPTS, Integrand FUNSUB,
            const double& EPSABS, const double& EPSREL, const int& KEY, const int& NW,
            const int& RESTAR, double* RESULT, double* ABSERR, int& NEVAL, int& IFAIL,
            double* WORK);

void CUBATR(const int& NDIM, const int& NUMFUN, const double* LOWER, const double* UPPER,
            const int& MINPTS, const int& MAXPTS, IntegrandWithUser FUNSUB, void* USER,
            const double& EPSABS, const double& EPSREL, const int& KEY, const int& NW,
            const int& RESTAR, double* RESULT, double* ABSERR, int& NEVAL, int& IFAIL,
            double* WORK);

// Internal routines of the adaptive cubature CUBATR (see cubatr.hpp).
//
// Everything here is written against 1-based, column-major arrays; the pointers are to
// element (1) or (1,1), and onebased::at maps 1-based indices onto them.
#pragma once

#include "cubatr.hpp"
#include "onebased.hpp"

namespace cub {

constexpr int MXDIM = 15;   // largest number of variables
constexpr int NSPLIT = 1;   // regions divided per subdivision step
constexpr int MXGEN = 14;   // largest number of generators of any rule
// Rule block of one call (on its stack): GEN, WT, NPERM, SAVCEN, SAVHW, XPT, NULSCL, NULNRM.
constexpr int RULSIZ = 2 * NSPLIT * MXDIM * (MXGEN + 1) + 12 * MXGEN + 2 * MXDIM;

}  // namespace cub

// Argument checks and derived limits.  Sets IFAIL (0 or 2..12, first failing check wins);
// when IFAIL = 0 also RULSEL (1..4), NPTS, NGEN, MAXREG and MINREG.  The requirement on NW
// is formed in 64-bit arithmetic.
void CUBCHK(const int& MXDIM, const int& NDIM, const int& NUMFUN, const int& NSPLIT,
            const double* LOWER, const double* UPPER, const int& MINPTS, const int& MAXPTS,
            const double& EPSABS, const double& EPSREL, const int& KEY, const int& NW,
            const int& RESTAR, int& NPTS, int& MAXREG, int& MINREG, int& RULSEL,
            int& IFAIL, int& NGEN);

// The globally adaptive loop.  Region store: REGVAL(NUMFUN,*), REGERR(NUMFUN,*),
// REGCEN(NDIM,*), REGHW(NDIM,*), REGKEY(*), REGDIR(*), slots 1..NREG a max-heap on REGKEY.
// PARVAL(NUMFUN,NSPLIT); SCRTCH at least 16*NSPLIT*NUMFUN.  GEN(NDIM,NGEN,2*NSPLIT),
// WT(5,NGEN), NPERM(NGEN), SAVCEN(NDIM), SAVHW(NDIM), XPT(NDIM,2*NSPLIT), NULSCL(3,NGEN),
// NULNRM(3,NGEN) are the rule storage, ERRC(6) the rule's error coefficients.  With
// RESTAR = 1, RESULT, ABSERR, NEVAL and NREG are taken as passed in.  Sets IFAIL to 0
// (converged) or 1 (MAXREG reached).  FUNSUB is called with USER.
void CUBADP(const int& NDIM, const int& NUMFUN, const int& NSPLIT, const double* LOWER,
            const double* UPPER, const int& MINREG, const int& MAXREG,
            IntegrandWithUser FUNSUB, void* USER,
            const double& EPSABS, const double& EPSREL, const int& RULSEL, const int& RESTAR,
            const int& NPTS, const int& NGEN, double* RESULT, double* ABSERR, int& NEVAL,
            int& NREG, int& IFAIL, double* REGVAL, double* REGERR, double* REGCEN,
            double* REGHW, double* REGKEY, double* REGDIR, double* PARVAL, double* SCRTCH,
            double* GEN, double* WT, double* NPERM, double* SAVCEN, double* SAVHW,
            double* XPT, double* NULSCL, double* NULNRM, double* ERRC);

// Region heap.  MODE = 1: drop the record in slot 1 of the N live slots, N decreases by 1
// and slots 1..N form a heap again.  MODE = 2: slots 1..N-1 form a heap; sift the record in
// slot N up so that slots 1..N do; N unchanged.  SAVERR, SAVVAL (NUMFUN each), SAVCEN and
// SAVHW (NDIM each) hold the record being moved.
void CUBHEAP(const int& MODE, const int& NDIM, const int& NUMFUN, int& N, double* REGVAL,
             double* REGERR, double* REGCEN, double* REGHW, double* REGKEY, double* SAVERR,
             double* SAVVAL, double* SAVCEN, double* SAVHW, double* REGDIR);

// Rule set-up for RULSEL: generators (first copy of GEN), weights, point counts, error
// coefficients ERRC(6), and the null-rule combination factors NULSCL(3,NGEN), NULNRM(3,NGEN).
void CUBINI(const int& NDIM, const int& RULSEL, const int& NGEN, double* WT, double* GEN,
            double* ERRC, double* NPERM, double* NULSCL, double* NULNRM);

// Applies the rule to the region CENTER +- HWIDTH: VALUE(NUMFUN) and ERROR(NUMFUN) receive
// the integral and error estimates, DIRECT the coordinate to split along.  NULSUM is
// 8*NUMFUN scratch, XPT NDIM scratch.  GEN is permuted during the call and restored.
// FUNSUB is called exactly NPTS times, each time with USER.
void CUBRUL(const int& NDIM, const double* CENTER, const double* HWIDTH, const int& NGEN,
            double* GEN, const double* WT, const double* ERRC, const int& NUMFUN,
            IntegrandWithUser FUNSUB, void* USER, const double* NULSCL, const double* NULNRM,
            double* XPT,
            double* NULSUM, double* VALUE, double* ERROR, double& DIRECT);

// Sum of the integrand over every point of the generator G (all sign changes of its
// non-zero coordinates and all distinct permutations) mapped onto CENTER +- HWIDTH.
// G is permuted in place and restored; FUNVLS (NUMFUN) is the integrand's output buffer.
void CUBSYM(const int& NDIM, const double* CENTER, const double* HWIDTH, double* XPT,
            double* G, const int& NUMFUN, IntegrandWithUser FUNSUB, void* USER, double* SUMS,
            double* FUNVLS);

// The four rules: each fills GEN(NDIM,NGEN) (first copy), WT(5,NGEN) (row 1 the basic rule,
// rows 2..5 the null rules), NPERM(NGEN) and ERRC(6).
void RULE13(const int& NDIM, double* WT, double* GEN, double* ERRC, double* NPERM);  // NDIM 2
void RULE11(const int& NDIM, double* WT, double* GEN, double* ERRC, double* NPERM);  // NDIM 3
void RULE9(const int& NDIM, double* WT, double* GEN, double* ERRC, double* NPERM);   // any
void RULE7(const int& NDIM, double* WT, double* GEN, double* ERRC, double* NPERM);   // any

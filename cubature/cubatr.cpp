// Entry point of the adaptive cubature: argument checks, choice of rule, derived limits,
// and the partition of the caller's work array into the region store.
#include "cubatr.hpp"
#include "cubint.hpp"

#include <cstdint>

using onebased::at;

namespace {
// The classic integrand, called through the context-carrying form: USER is the routine.
struct ClassicIntegrand {
    Integrand f;
};
void callClassic(const int& ndim, const double* x, const int& numfun, double* funvls, void* user)
{
    static_cast<const ClassicIntegrand*>(user)->f(ndim, x, numfun, funvls);
}
}  // namespace

void CUBCHK(const int& MXDIM, const int& NDIM, const int& NUMFUN, const int& NSPLIT,
            const double* LOWER, const double* UPPER, const int& MINPTS, const int& MAXPTS,
            const double& EPSABS, const double& EPSREL, const int& KEY, const int& NW,
            const int& RESTAR, int& NPTS, int& MAXREG, int& MINREG, int& RULSEL,
            int& IFAIL, int& NGEN)
{
    if (KEY < 0 || KEY > 4) {
        IFAIL = 2;
        return;
    }
    if (NDIM < 2 || NDIM > MXDIM) {
        IFAIL = 3;
        return;
    }
    if (KEY == 1 && NDIM != 2) {
        IFAIL = 4;
        return;
    }
    if (KEY == 2 && NDIM != 3) {
        IFAIL = 5;
        return;
    }

    // Rule and its size.
    if (KEY == 0) {
        RULSEL = NDIM == 2 ? 1 : NDIM == 3 ? 2 : 3;
    } else {
        RULSEL = KEY;
    }
    const int N = NDIM;
    const int twondm = 1 << N;
    switch (RULSEL) {
    case 1:
        NPTS = 65;
        NGEN = 14;
        break;
    case 2:
        NPTS = 127;
        NGEN = 13;
        break;
    case 3:
        NPTS = 1 + 8 * N + 2 * N * (N - 1) + 4 * N * (N - 1) + 4 * N * (N - 1) * (N - 2) / 3
               + twondm;
        NGEN = N == 2 ? 8 : 9;
        break;
    default:
        NPTS = 1 + 6 * N + 2 * N * (N - 1) + twondm;
        NGEN = 6;
        break;
    }
    // Region limits: one application on the whole region, two per split.  Formed in 64
    // bits so that extreme MINPTS and MAXPTS cannot overflow.
    const std::int64_t span = 2 * static_cast<std::int64_t>(NPTS);
    MAXREG = static_cast<int>((static_cast<std::int64_t>(MAXPTS) - NPTS) / span + 1);
    const std::int64_t minrest = static_cast<std::int64_t>(MINPTS) - NPTS;
    std::int64_t minreg = minrest / span + 1;
    if (minrest % span != 0) minreg = minreg + 1;
    MINREG = static_cast<int>(minreg < 2 ? 2 : minreg);

    if (NUMFUN < 1) {
        IFAIL = 6;
        return;
    }
    for (int j = 1; j <= NDIM; ++j) {
        const double diff = at(LOWER, j) - at(UPPER, j);
        if (diff == 0 || diff != diff) {
            IFAIL = 7;
            return;
        }
    }
    if (MAXPTS < 3 * NPTS) {
        IFAIL = 8;
        return;
    }
    if (MAXPTS < MINPTS) {
        IFAIL = 9;
        return;
    }
    if (EPSABS < 0 && EPSREL < 0) {
        IFAIL = 10;
        return;
    }
    const std::int64_t need = static_cast<std::int64_t>(MAXREG) * (2 * NDIM + 2 * std::int64_t{NUMFUN} + 2)
                              + 17 * static_cast<std::int64_t>(NSPLIT) * NUMFUN + 1;
    if (NW < need) {
        IFAIL = 11;
        return;
    }
    if (RESTAR != 0 && RESTAR != 1) {
        IFAIL = 12;
        return;
    }
    IFAIL = 0;
}

void CUBATR(const int& NDIM, const int& NUMFUN, const double* LOWER, const double* UPPER,
            const int& MINPTS, const int& MAXPTS, Integrand FUNSUB,
            const double& EPSABS, const double& EPSREL, const int& KEY, const int& NW,
            const int& RESTAR, double* RESULT, double* ABSERR, int& NEVAL, int& IFAIL,
            double* WORK)
{
    ClassicIntegrand classic{FUNSUB};
    CUBATR(NDIM, NUMFUN, LOWER, UPPER, MINPTS, MAXPTS, callClassic, &classic, EPSABS, EPSREL,
           KEY, NW, RESTAR, RESULT, ABSERR, NEVAL, IFAIL, WORK);
}

void CUBATR(const int& NDIM, const int& NUMFUN, const double* LOWER, const double* UPPER,
            const int& MINPTS, const int& MAXPTS, IntegrandWithUser FUNSUB, void* USER,
            const double& EPSABS, const double& EPSREL, const int& KEY, const int& NW,
            const int& RESTAR, double* RESULT, double* ABSERR, int& NEVAL, int& IFAIL,
            double* WORK)
{
    int NPTS = 0, MAXREG = 0, MINREG = 0, RULSEL = 0, NGEN = 0;
    CUBCHK(cub::MXDIM, NDIM, NUMFUN, cub::NSPLIT, LOWER, UPPER, MINPTS, MAXPTS, EPSABS,
           EPSREL, KEY, NW, RESTAR, NPTS, MAXREG, MINREG, RULSEL, IFAIL, NGEN);
    if (IFAIL != 0) return;

    const int NSPLIT = cub::NSPLIT;
    const int REGCAP = (NW - 1 - 17 * NSPLIT * NUMFUN) / (2 * NDIM + 2 * NUMFUN + 2);

    // The caller's work array, one segment after the other.
    double* REGVAL = WORK;
    double* REGERR = REGVAL + static_cast<std::ptrdiff_t>(NUMFUN) * REGCAP;
    double* REGCEN = REGERR + static_cast<std::ptrdiff_t>(NUMFUN) * REGCAP;
    double* REGHW = REGCEN + static_cast<std::ptrdiff_t>(NDIM) * REGCAP;
    double* REGKEY = REGHW + static_cast<std::ptrdiff_t>(NDIM) * REGCAP;
    double* REGDIR = REGKEY + REGCAP;
    double* PARVAL = REGDIR + REGCAP;
    double* SCRTCH = PARVAL + NUMFUN * NSPLIT;

    // The rule block: GEN, WT, NPERM, SAVCEN, SAVHW, XPT, NULSCL, NULNRM, packed at the
    // front for the actual NDIM and NGEN, and the error coefficients.  Rebuilt on every
    // call, so it lives on this call's stack.
    double RULSTO[cub::RULSIZ];
    double ERRC[6];
    double* GEN = RULSTO;
    double* WT = GEN + NDIM * NGEN * 2 * NSPLIT;
    double* NPERM = WT + 5 * NGEN;
    double* SAVCEN = NPERM + NGEN;
    double* SAVHW = SAVCEN + NDIM;
    double* XPT = SAVHW + NDIM;
    double* NULSCL = XPT + NDIM * 2 * NSPLIT;
    double* NULNRM = NULSCL + 3 * NGEN;

    int NREG = 0;
    if (RESTAR == 1) NREG = static_cast<int>(at(WORK, NW));

    CUBADP(NDIM, NUMFUN, NSPLIT, LOWER, UPPER, MINREG, MAXREG, FUNSUB, USER, EPSABS, EPSREL,
           RULSEL, RESTAR, NPTS, NGEN, RESULT, ABSERR, NEVAL, NREG, IFAIL, REGVAL, REGERR,
           REGCEN, REGHW, REGKEY, REGDIR, PARVAL, SCRTCH, GEN, WT, NPERM, SAVCEN, SAVHW, XPT,
           NULSCL, NULNRM, ERRC);

    at(WORK, NW) = NREG;
}

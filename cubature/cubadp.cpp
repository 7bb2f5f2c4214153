// The globally adaptive loop and the region heap behind CUBATR.
//
// The algorithm (Genz and Malik 1980; in its vector form with null-rule error
// estimates, Berntsen, Espelid and Genz 1991):
//  1. Apply the rule to the whole region: an estimate of each component's integral, of
//     its error, and the coordinate along which the integrand varies most (CUBRUL).
//  2. Take the region with the greatest error out of the heap, halve it along its
//     coordinate, and apply the rule to both halves.
//  3. Sharpen the halves' errors by how far their two estimates together stray from
//     the parent's: both grow by the factor 1 + ERRC(5) |parent - halves| / their
//     error sum, plus ERRC(6) |parent - halves|.
//  4. Put both halves into the heap; update the running sums.
//  5. Stop when every component's error sum is within max(EPSABS, EPSREL |result|) and
//     at least MINREG regions exist, or when MAXREG regions would be exceeded; the final
//     sums are formed afresh over the live regions in slot order.
// Invariants: slots 1..NREG form a max-heap on REGKEY, the greatest error of a region's
// components, so slot 1 holds the worst region; RESULT and ABSERR are the running sums
// over the live regions (unsigned: the orientation of the box enters at the end); every
// region applies the rule exactly once, so on a new integral NEVAL = NPTS (2 NREG - 1).
//
// References: A. C. Genz and A. A. Malik, J. Comput. Appl. Math. 6 (1980) 295; J.
// Berntsen, T. O. Espelid and A. Genz, ACM Trans. Math. Softw. 17 (1991) 437 and 452.
#include "cubint.hpp"

#include <cmath>

using onebased::at;

void CUBHEAP(const int& MODE, const int& NDIM, const int& NUMFUN, int& N, double* REGVAL,
             double* REGERR, double* REGCEN, double* REGHW, double* REGKEY, double* SAVERR,
             double* SAVVAL, double* SAVCEN, double* SAVHW, double* REGDIR)
{
    // Move the whole record of slot q into slot s.
    auto move = [&](int q, int s) {
        at(REGKEY, s) = at(REGKEY, q);
        for (int j = 1; j <= NUMFUN; ++j) {
            at(REGERR, NUMFUN, j, s) = at(REGERR, NUMFUN, j, q);
            at(REGVAL, NUMFUN, j, s) = at(REGVAL, NUMFUN, j, q);
        }
        at(REGDIR, s) = at(REGDIR, q);
        for (int i = 1; i <= NDIM; ++i) {
            at(REGCEN, NDIM, i, s) = at(REGCEN, NDIM, i, q);
            at(REGHW, NDIM, i, s) = at(REGHW, NDIM, i, q);
        }
    };
    double savkey = 0;
    double savdir = 0;
    auto save = [&](int q) {
        savkey = at(REGKEY, q);
        for (int j = 1; j <= NUMFUN; ++j) {
            at(SAVERR, j) = at(REGERR, NUMFUN, j, q);
            at(SAVVAL, j) = at(REGVAL, NUMFUN, j, q);
        }
        savdir = at(REGDIR, q);
        for (int i = 1; i <= NDIM; ++i) {
            at(SAVCEN, i) = at(REGCEN, NDIM, i, q);
            at(SAVHW, i) = at(REGHW, NDIM, i, q);
        }
    };
    auto restore = [&](int s) {
        at(REGKEY, s) = savkey;
        for (int j = 1; j <= NUMFUN; ++j) {
            at(REGERR, NUMFUN, j, s) = at(SAVERR, j);
            at(REGVAL, NUMFUN, j, s) = at(SAVVAL, j);
        }
        at(REGDIR, s) = savdir;
        for (int i = 1; i <= NDIM; ++i) {
            at(REGCEN, NDIM, i, s) = at(SAVCEN, i);
            at(REGHW, NDIM, i, s) = at(SAVHW, i);
        }
    };

    if (MODE == 2) {
        // Sift the new record up; it stops below a parent with an equal key.
        save(N);
        int s = N;
        while (s >= 2 && savkey > at(REGKEY, s / 2)) {
            move(s / 2, s);
            s = s / 2;
        }
        restore(s);
    } else {
        // Drop the top; the last record sifts down from slot 1, taking the left child
        // on equal keys and stopping at a child with an equal key.
        save(N);
        N = N - 1;
        int s = 1;
        for (;;) {
            int c = 2 * s;
            if (c > N) break;
            if (c != N && at(REGKEY, c) < at(REGKEY, c + 1)) c = c + 1;
            if (!(savkey < at(REGKEY, c))) break;
            move(c, s);
            s = c;
        }
        if (N > 0) restore(s);
    }
}

void CUBADP(const int& NDIM, const int& NUMFUN, const int& NSPLIT, const double* LOWER,
            const double* UPPER, const int& MINREG, const int& MAXREG,
            IntegrandWithUser FUNSUB, void* USER,
            const double& EPSABS, const double& EPSREL, const int& RULSEL, const int& RESTAR,
            const int& NPTS, const int& NGEN, double* RESULT, double* ABSERR, int& NEVAL,
            int& NREG, int& IFAIL, double* REGVAL, double* REGERR, double* REGCEN,
            double* REGHW, double* REGKEY, double* REGDIR, double* PARVAL, double* SCRTCH,
            double* GEN, double* WT, double* NPERM, double* SAVCEN, double* SAVHW,
            double* XPT, double* NULSCL, double* NULNRM, double* ERRC)
{
    auto VAL = [=](int j, int k) -> double& { return at(REGVAL, NUMFUN, j, k); };
    auto ERR = [=](int j, int k) -> double& { return at(REGERR, NUMFUN, j, k); };
    auto CEN = [=](int i, int k) -> double& { return at(REGCEN, NDIM, i, k); };
    auto HW = [=](int i, int k) -> double& { return at(REGHW, NDIM, i, k); };
    auto KEY = [=](int k) -> double& { return at(REGKEY, k); };
    auto DIR = [=](int k) -> double& { return at(REGDIR, k); };
    // Copy I of the generators and of the evaluation point, and the scratch of half I.
    const int gensz = NDIM * NGEN;
    auto gencpy = [=](int I) { return GEN + static_cast<std::ptrdiff_t>(gensz) * (I - 1); };
    auto xptcpy = [=](int I) { return XPT + static_cast<std::ptrdiff_t>(NDIM) * (I - 1); };
    auto scrcpy = [=](int I) { return SCRTCH + static_cast<std::ptrdiff_t>(8) * NUMFUN * (I - 1); };
    double* SAVERR = SCRTCH;
    double* SAVVAL = SCRTCH + NUMFUN;
    // Rule application on slot k with copy I.
    auto apply = [&](int k, int I) {
        CUBRUL(NDIM, &CEN(1, k), &HW(1, k), NGEN, gencpy(I), WT, ERRC, NUMFUN, FUNSUB, USER,
               NULSCL, NULNRM, xptcpy(I), scrcpy(I), &VAL(1, k), &ERR(1, k), DIR(k));
    };
    auto heap = [&](int mode, int& n) {
        CUBHEAP(mode, NDIM, NUMFUN, n, REGVAL, REGERR, REGCEN, REGHW, REGKEY, SAVERR,
                SAVVAL, SAVCEN, SAVHW, REGDIR);
    };

    // Orientation of the integral: one sign flip per reversed coordinate.
    double sign = 1;
    for (int i = 1; i <= NDIM; ++i) {
        if (at(UPPER, i) < at(LOWER, i)) sign = -sign;
    }

    CUBINI(NDIM, RULSEL, NGEN, WT, GEN, ERRC, NPERM, NULSCL, NULNRM);

    if (RESTAR == 1) {
        // The returned sums carry the orientation; the running sums do not.
        for (int j = 1; j <= NUMFUN; ++j) at(RESULT, j) = sign * at(RESULT, j);
    } else {
        // The whole region.
        NREG = 1;
        for (int i = 1; i <= NDIM; ++i) {
            CEN(i, 1) = (at(LOWER, i) + at(UPPER, i)) / 2;
            HW(i, 1) = std::abs(at(UPPER, i) - at(LOWER, i)) / 2;
        }
        for (int j = 1; j <= NUMFUN; ++j) {
            at(RESULT, j) = 0;
            at(ABSERR, j) = 0;
        }
        NEVAL = 0;
        apply(1, 1);
        NEVAL = NEVAL + NPTS;
        for (int j = 1; j <= NUMFUN; ++j) at(RESULT, j) = at(RESULT, j) + VAL(j, 1);
        for (int j = 1; j <= NUMFUN; ++j) at(ABSERR, j) = at(ABSERR, j) + ERR(j, 1);
        // Alone in the heap and split first, so its key is never compared; it is given
        // a defined value all the same.
        KEY(1) = 0;
        int one = 1;
        heap(2, one);
    }

    IFAIL = 1;
    while (NREG + 1 <= MAXREG) {
        int NDIV = 1;
        if (NSPLIT >= 2) {
            NDIV = MAXREG - NREG;
            if (NSPLIT < NDIV) NDIV = NSPLIT;
            if (NREG < NDIV) NDIV = NREG;
        }

        // Take the worst regions out of the heap and lay out their halves.
        for (int I = 1; I <= NDIV; ++I) {
            const int P = NREG + NDIV + 1 - I;
            for (int j = 1; j <= NUMFUN; ++j) {
                at(RESULT, j) = at(RESULT, j) - VAL(j, 1);
                at(ABSERR, j) = at(ABSERR, j) - ERR(j, 1);
            }
            for (int i = 1; i <= NDIM; ++i) {
                CEN(i, P) = CEN(i, 1);
                HW(i, P) = HW(i, 1);
            }
            const int d = static_cast<int>(std::lround(DIR(1)));
            DIR(P) = d;
            const double h = HW(d, 1) / 2;
            const double c = CEN(d, 1);
            HW(d, P) = h;
            CEN(d, P) = c - h;  // lower half
            for (int j = 1; j <= NUMFUN; ++j) at(PARVAL, NUMFUN, j, NDIV - I + 1) = VAL(j, 1);
            heap(1, NREG);
            for (int i = 1; i <= NDIM; ++i) {
                CEN(i, P - 1) = CEN(i, P);
                HW(i, P - 1) = HW(i, P);
            }
            HW(d, P - 1) = h;
            CEN(d, P - 1) = c + h;  // upper half
            DIR(P - 1) = d;
        }

        // Apply the rule to every half, each with its own generator copy.
        for (int I = 2; I <= 2 * NDIV; ++I) {
            double* dst = gencpy(I);
            for (int m = 0; m < gensz; ++m) dst[m] = GEN[m];
        }
        for (int I = 1; I <= 2 * NDIV; ++I) apply(NREG + I, I);
        NEVAL = NEVAL + 2 * NDIV * NPTS;
        for (int I = 1; I <= 2 * NDIV; ++I) {
            for (int j = 1; j <= NUMFUN; ++j) at(RESULT, j) = at(RESULT, j) + VAL(j, NREG + I);
        }

        // Compare each pair of halves with its parent.
        for (int I = 1; I <= NDIV; ++I) {
            const int k1 = NREG + 2 * I - 1;
            const int k2 = NREG + 2 * I;
            KEY(k1) = 0;
            KEY(k2) = 0;
            for (int j = 1; j <= NUMFUN; ++j) {
                const double E1 = std::abs(at(PARVAL, NUMFUN, j, I) - VAL(j, k1) - VAL(j, k2));
                const double E2 = ERR(j, k1) + ERR(j, k2);
                if (E2 > 0) {
                    const double factor = 1 + at(ERRC, 5) * E1 / E2;
                    ERR(j, k1) = ERR(j, k1) * factor;
                    ERR(j, k2) = ERR(j, k2) * factor;
                }
                ERR(j, k1) = ERR(j, k1) + at(ERRC, 6) * E1;
                ERR(j, k2) = ERR(j, k2) + at(ERRC, 6) * E1;
                if (ERR(j, k1) > KEY(k1)) KEY(k1) = ERR(j, k1);
                if (ERR(j, k2) > KEY(k2)) KEY(k2) = ERR(j, k2);
                at(ABSERR, j) = at(ABSERR, j) + ERR(j, k1) + ERR(j, k2);
            }
        }
        for (int I = 1; I <= 2 * NDIV; ++I) {
            int n = NREG + I;
            heap(2, n);
        }
        NREG = NREG + 2 * NDIV;

        if (NREG >= MINREG) {
            bool done = true;
            for (int j = 1; j <= NUMFUN; ++j) {
                const bool conv = at(ABSERR, j) <= std::abs(at(RESULT, j)) * EPSREL
                                  || at(ABSERR, j) <= EPSABS;
                if (!conv) {
                    done = false;
                    break;
                }
            }
            if (done) {
                IFAIL = 0;
                break;
            }
        }
    }

    // Fresh sums over the live regions in slot order.
    for (int j = 1; j <= NUMFUN; ++j) {
        at(RESULT, j) = 0;
        at(ABSERR, j) = 0;
    }
    for (int k = 1; k <= NREG; ++k) {
        for (int j = 1; j <= NUMFUN; ++j) {
            at(RESULT, j) = at(RESULT, j) + VAL(j, k);
            at(ABSERR, j) = at(ABSERR, j) + ERR(j, k);
        }
    }
    for (int j = 1; j <= NUMFUN; ++j) at(RESULT, j) = sign * at(RESULT, j);
}

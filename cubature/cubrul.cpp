// Applying a fully symmetric rule to one region: the basic-rule estimate, the error from
// four null rules, and the split direction from fourth differences along the axes.
#include "cubint.hpp"

#include <cmath>

using onebased::at;

void CUBINI(const int& NDIM, const int& RULSEL, const int& NGEN, double* WT, double* GEN,
            double* ERRC, double* NPERM, double* NULSCL, double* NULNRM)
{
    switch (RULSEL) {
    case 1: RULE13(NDIM, WT, GEN, ERRC, NPERM); break;
    case 2: RULE11(NDIM, WT, GEN, ERRC, NPERM); break;
    case 3: RULE9(NDIM, WT, GEN, ERRC, NPERM); break;
    default: RULE7(NDIM, WT, GEN, ERRC, NPERM); break;
    }

    // Null rules K and K+1 are combined so that the combination vanishes on generator I;
    // the combination is scaled to the 1-norm of the basic rule.
    auto W = [WT](int k, int I) { return at(WT, 5, k, I); };
    const double twondm = static_cast<double>(1 << NDIM);
    double CMBNUL[cub::MXGEN];  // the combined null rule, one weight per generator
    for (int K = 1; K <= 3; ++K) {
        for (int I = 1; I <= NGEN; ++I) {
            double& scl = at(NULSCL, 3, K, I);
            scl = W(K + 1, I) != 0 ? -W(K + 2, I) / W(K + 1, I) : 100;
            double norm = 0;
            for (int J = 1; J <= NGEN; ++J) {
                at(CMBNUL, J) = W(K + 2, J) + scl * W(K + 1, J);
                norm = norm + at(NPERM, J) * std::abs(at(CMBNUL, J));
            }
            at(NULNRM, 3, K, I) = twondm / norm;
        }
    }
}

void CUBSYM(const int& NDIM, const double* CENTER, const double* HWIDTH, double* XPT,
            double* G, const int& NUMFUN, IntegrandWithUser FUNSUB, void* USER, double* SUMS,
            double* FUNVLS)
{
    auto g = [G](int i) -> double& { return at(G, i); };
    auto place = [&](int i) { at(XPT, i) = at(CENTER, i) + g(i) * at(HWIDTH, i); };

    for (int j = 1; j <= NUMFUN; ++j) at(SUMS, j) = 0;
    for (;;) {
        for (int i = 1; i <= NDIM; ++i) place(i);
        // Every sign pattern of the non-zero coordinates, counted like the digits of a
        // binary counter; a coordinate turning negative is a new point.
        bool more = true;
        while (more) {
            FUNSUB(NDIM, XPT, NUMFUN, FUNVLS, USER);
            for (int j = 1; j <= NUMFUN; ++j) at(SUMS, j) = at(SUMS, j) + at(FUNVLS, j);
            more = false;
            for (int i = 1; i <= NDIM; ++i) {
                g(i) = -g(i);
                place(i);
                if (g(i) < 0) {
                    more = true;
                    break;
                }
            }
        }

        // Next distinct permutation, from non-increasing order down to non-decreasing
        // order: at the first descent i, reverse g(1..i-1), then exchange g(i) with the
        // last of g(1..i-1) that exceeds it.
        int i = 2;
        while (i <= NDIM && !(g(i - 1) > g(i))) ++i;
        if (i > NDIM) break;
        for (int L = 1; L <= (i - 1) / 2; ++L) {
            const double t = g(L);
            g(L) = g(i - L);
            g(i - L) = t;
        }
        int m = i - 1;
        while (!(g(m) > g(i))) --m;
        const double x = g(i);
        g(i) = g(m);
        g(m) = x;
    }

    // The permutations ended in non-decreasing order: reverse back.
    for (int i = 1; i <= NDIM / 2; ++i) {
        const double t = g(i);
        g(i) = g(NDIM + 1 - i);
        g(NDIM + 1 - i) = t;
    }
}

void CUBRUL(const int& NDIM, const double* CENTER, const double* HWIDTH, const int& NGEN,
            double* GEN, const double* WT, const double* ERRC, const int& NUMFUN,
            IntegrandWithUser FUNSUB, void* USER, const double* NULSCL, const double* NULNRM,
            double* XPT,
            double* NULSUM, double* VALUE, double* ERROR, double& DIRECT)
{
    auto W = [WT](int k, int I) { return at(WT, 5, k, I); };
    auto S = [NULSUM, NUMFUN](int j, int k) -> double& { return at(NULSUM, NUMFUN, j, k); };

    // Volume factor, and the first widest coordinate as the provisional direction.
    double V = 1;
    int direct = 1;
    for (int i = 1; i <= NDIM; ++i) {
        V = V * at(HWIDTH, i);
        if (at(HWIDTH, i) > at(HWIDTH, direct)) direct = i;
        at(XPT, i) = at(CENTER, i);
    }

    // Centre; ERROR holds f0 until the symmetric sums need it.
    FUNSUB(NDIM, XPT, NUMFUN, ERROR, USER);
    const double* f0 = ERROR;
    for (int j = 1; j <= NUMFUN; ++j) {
        at(VALUE, j) = W(1, 1) * at(f0, j);
        for (int k = 1; k <= 4; ++k) S(j, k) = W(k + 1, 1) * at(f0, j);
    }

    // The two axis generators, coordinate by coordinate, with the fourth difference
    // 2(1-r) f0 - s_b + r s_a, which vanishes on quadratics along the axis.
    const double a = at(GEN, NDIM, 1, 2);
    const double b = at(GEN, NDIM, 1, 3);
    const double ratio = b / a;
    const double r = ratio * ratio;
    const double c2r = 2 * (1 - r);
    double difmax = 0;
    for (int i = 1; i <= NDIM; ++i) {
        const double c = at(CENTER, i);
        const double h = at(HWIDTH, i);
        at(XPT, i) = c - h * a;
        FUNSUB(NDIM, XPT, NUMFUN, &S(1, 5), USER);
        at(XPT, i) = c + h * a;
        FUNSUB(NDIM, XPT, NUMFUN, &S(1, 6), USER);
        at(XPT, i) = c - h * b;
        FUNSUB(NDIM, XPT, NUMFUN, &S(1, 7), USER);
        at(XPT, i) = c + h * b;
        FUNSUB(NDIM, XPT, NUMFUN, &S(1, 8), USER);
        at(XPT, i) = c;
        double difsum = 0;
        for (int j = 1; j <= NUMFUN; ++j) {
            const double sa = S(j, 5) + S(j, 6);
            const double sb = S(j, 7) + S(j, 8);
            const double D = c2r * at(f0, j) - sb + r * sa;
            // A difference too small to show in f0 is rounding noise.
            if (at(f0, j) + D / 4 != at(f0, j)) difsum = difsum + std::abs(D);
            for (int k = 1; k <= 4; ++k) S(j, k) = S(j, k) + W(k + 1, 2) * sa + W(k + 1, 3) * sb;
            at(VALUE, j) = at(VALUE, j) + W(1, 2) * sa + W(1, 3) * sb;
        }
        if (difsum > difmax) {
            difmax = difsum;
            direct = i;
        }
    }
    DIRECT = direct;

    // The remaining generators through their full symmetric sums.
    for (int I = 4; I <= NGEN; ++I) {
        CUBSYM(NDIM, CENTER, HWIDTH, XPT, &at(GEN, NDIM, 1, I), NUMFUN, FUNSUB, USER, ERROR,
               &S(1, 5));
        for (int j = 1; j <= NUMFUN; ++j) {
            at(VALUE, j) = at(VALUE, j) + W(1, I) * at(ERROR, j);
            for (int k = 1; k <= 4; ++k) S(j, k) = S(j, k) + W(k + 1, I) * at(ERROR, j);
        }
    }

    // Error: the largest normalised combination of successive null rules, trusted at its
    // smallest when the three estimates fall off fast.
    for (int j = 1; j <= NUMFUN; ++j) {
        for (int K = 1; K <= 3; ++K) {
            double e = 0;
            for (int I = 1; I <= NGEN; ++I) {
                const double t = std::abs(S(j, K + 1) + at(NULSCL, 3, K, I) * S(j, K))
                                 * at(NULNRM, 3, K, I);
                if (t > e) e = t;
            }
            S(j, K) = e;
        }
        const double e1 = S(j, 1);
        const double e2 = S(j, 2);
        const double e3 = S(j, 3);
        double err;
        if (at(ERRC, 1) * e1 <= e2 && at(ERRC, 2) * e2 <= e3) {
            err = at(ERRC, 3) * e1;
        } else {
            double emax = e1;
            if (e2 > emax) emax = e2;
            if (e3 > emax) emax = e3;
            err = at(ERRC, 4) * emax;
        }
        at(ERROR, j) = V * err;
        at(VALUE, j) = V * at(VALUE, j);
    }
}

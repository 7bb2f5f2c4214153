// Helpers shared by the cubature tests: monomial integrands with exact integrals over a
// box, and a rule set up in arrays of the test's own.
#pragma once

#include "cubint.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

namespace cubtest {

constexpr double EPS = DBL_EPSILON;

// Exponent vectors of the monomials integrated as the components of one integrand.
inline std::vector<std::vector<int>>& monomials()
{
    static std::vector<std::vector<int>> table;
    return table;
}

// Component j is the monomial monomials()[j] at x.
inline void monoIntegrand(const int& ndim, const double* x, const int& numfun, double* f)
{
    const auto& table = monomials();
    for (int j = 0; j < numfun; ++j) {
        double p = 1;
        for (int i = 0; i < ndim; ++i) {
            for (int e = 0; e < table[j][i]; ++e) p *= x[i];
        }
        f[j] = p;
    }
}

// A classic integrand called through the context-carrying form of the internal routines:
// pass withUser as the integrand and the address of an Integrand variable as USER.
inline void withUser(const int& ndim, const double* x, const int& numfun, double* f, void* user)
{
    (*static_cast<Integrand*>(user))(ndim, x, numfun, f);
}

// Every exponent vector in ndim variables of total degree lo..hi.
inline std::vector<std::vector<int>> allMonomials(int ndim, int lo, int hi)
{
    std::vector<std::vector<int>> out;
    std::vector<int> e(ndim, 0);
    for (;;) {
        int deg = 0;
        for (int v : e) deg += v;
        if (deg >= lo && deg <= hi) out.push_back(e);
        int i = 0;
        while (i < ndim) {
            ++e[i];
            int s = 0;
            for (int v : e) s += v;
            if (s <= hi) break;
            e[i] = 0;
            ++i;
        }
        if (i == ndim) return out;
    }
}

// Exact integral of the monomial with exponents e over the box [lo, hi].
inline double exactMonomial(const std::vector<int>& e, const double* lo, const double* hi)
{
    double v = 1;
    for (std::size_t i = 0; i < e.size(); ++i) {
        const int p = e[i] + 1;
        v *= (std::pow(hi[i], p) - std::pow(lo[i], p)) / p;
    }
    return v;
}

// NPTS and NGEN of a rule, as CUBCHK derives them.
struct RuleSize {
    int npts;
    int ngen;
};
inline RuleSize ruleSize(int rulsel, int ndim)
{
    const int key = rulsel;
    const int nfun = 1, mxdim = 15, nsplit = 1, minpts = 0, maxpts = 1 << 30, nw = 1 << 30,
              restar = 0;
    const double eps = 1e-3;
    std::vector<double> lo(ndim, 0), hi(ndim, 1);
    int npts = 0, maxreg = 0, minreg = 0, sel = 0, ifail = 0, ngen = 0;
    CUBCHK(mxdim, ndim, nfun, nsplit, lo.data(), hi.data(), minpts, maxpts, eps, eps, key, nw,
           restar, npts, maxreg, minreg, sel, ifail, ngen);
    return {npts, ngen};
}

// A rule set up by CUBINI in arrays of its own.
struct Rule {
    int rulsel, ndim, ngen, npts;
    std::vector<double> gen, wt, nperm, nulscl, nulnrm;
    double errc[6];
    Rule(int rs, int n) : rulsel(rs), ndim(n)
    {
        const RuleSize sz = ruleSize(rs, n);
        ngen = sz.ngen;
        npts = sz.npts;
        gen.assign(n * ngen, -7);
        wt.assign(5 * ngen, -7);
        nperm.assign(ngen, -7);
        nulscl.assign(3 * ngen, -7);
        nulnrm.assign(3 * ngen, -7);
        CUBINI(ndim, rulsel, ngen, wt.data(), gen.data(), errc, nperm.data(), nulscl.data(),
               nulnrm.data());
    }
    double w(int k, int I) const { return wt[5 * (I - 1) + (k - 1)]; }
    double g(int i, int I) const { return gen[ndim * (I - 1) + (i - 1)]; }
};

}  // namespace cubtest

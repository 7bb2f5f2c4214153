// The cubature entry point: argument checks and their precedence, derived limits, accuracy
// on integrands with closed-form integrals, orientation, continuation and the region store.
#include "cubatr.hpp"
#include "cubtest.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {

using cubtest::EPS;
constexpr double PI = 3.141592653589793;

// ---------------------------------------------------------------------------------------
// Integrands with closed-form integrals.  The active one is chosen by a global, as the
// integrand interface has no user pointer.

enum Kind { EXPO, PEAK, FERMI, CONST };
struct Problem {
    Kind kind = EXPO;
    double width = 0.1;  // PEAK: half-width of each factor
    double c = 1;        // CONST: the value
};
Problem PROB;
long CALLS = 0;
// When MARK > 0, the point of every MARK-th call from the first on is kept: with MARK = NPTS,
// the centre of every region in the order the rule is applied.
long MARK = 0;
std::vector<std::vector<double>> MARKED;

// exp(sum a_i x_i) with a_i = (i+1)/n.
double expoCoef(int i, int n) { return static_cast<double>(i + 1) / n; }
// Product peak centred at u_i.
double peakCentre(int i) { return 0.3 + 0.05 * i; }
// Two deformed-free Fermi surfaces in (r, theta): radius and diffuseness of each.
constexpr double FR[2] = {7.0, 6.5}, FA[2] = {0.5, 0.55};

void integrand(const int& ndim, const double* x, const int& numfun, double* f)
{
    if (MARK > 0 && CALLS % MARK == 0) MARKED.emplace_back(x, x + ndim);
    ++CALLS;
    switch (PROB.kind) {
    case EXPO: {
        double s = 0;
        for (int i = 0; i < ndim; ++i) s += expoCoef(i, ndim) * x[i];
        for (int j = 0; j < numfun; ++j) f[j] = std::exp(s) * (j + 1);
        break;
    }
    case PEAK: {
        double p = 1;
        for (int i = 0; i < ndim; ++i) {
            const double d = x[i] - peakCentre(i);
            p /= PROB.width * PROB.width + d * d;
        }
        for (int j = 0; j < numfun; ++j) f[j] = p;
        break;
    }
    case FERMI:
        for (int j = 0; j < numfun; ++j)
            f[j] = 2 * PI * x[0] * x[0] * std::sin(x[1]) / (1 + std::exp((x[0] - FR[j]) / FA[j]));
        break;
    case CONST:
        for (int j = 0; j < numfun; ++j) f[j] = PROB.c;
        break;
    }
}

// The exact integral of component j over the box.
double exact(int j, const std::vector<double>& lo, const std::vector<double>& hi)
{
    const int n = static_cast<int>(lo.size());
    double v = 1;
    switch (PROB.kind) {
    case EXPO:
        for (int i = 0; i < n; ++i) {
            const double a = expoCoef(i, n);
            v *= (std::exp(a * hi[i]) - std::exp(a * lo[i])) / a;
        }
        return v * (j + 1);
    case PEAK:
        for (int i = 0; i < n; ++i) {
            const double w = PROB.width, u = peakCentre(i);
            v *= (std::atan((hi[i] - u) / w) - std::atan((lo[i] - u) / w)) / w;
        }
        return v;
    case FERMI: {
        // Over r in [0, inf) and theta in [0, pi]; the tail beyond r = 40 is below 1e-25.
        const double R = FR[j], a = FA[j];
        double s = 0;
        for (int k = 1; k <= 60; ++k) s += (k % 2 ? 1 : -1) * std::exp(-k * R / a) / (k * k * k);
        return 4 * PI * (R * R * R / 3 + PI * PI * a * a * R / 3 + 2 * a * a * a * s);
    }
    case CONST:
        for (int i = 0; i < n; ++i) v *= hi[i] - lo[i];
        return v * PROB.c;
    }
    return 0;
}

// One call of CUBATR with all its arguments and outputs.
struct Call {
    int ndim = 2, numfun = 1, minpts = 0, maxpts = 1000, key = 0, nw = 0, restar = 0;
    std::vector<double> lo{0, 0}, hi{1, 1};
    double epsabs = 0, epsrel = 1e-3;
    std::vector<double> result, abserr, work;
    int neval = 0, ifail = -1;

    void box(std::vector<double> l, std::vector<double> h)
    {
        lo = std::move(l);
        hi = std::move(h);
        ndim = static_cast<int>(lo.size());
    }
    // Work space of exactly the required length.
    int needNW() const
    {
        const auto sz = cubtest::ruleSize(key == 0 ? (ndim == 2 ? 1 : ndim == 3 ? 2 : 3) : key, ndim);
        const int maxreg = (maxpts - sz.npts) / (2 * sz.npts) + 1;
        return maxreg * (2 * ndim + 2 * numfun + 2) + 17 * numfun + 1;
    }
    void run()
    {
        if (nw == 0) nw = needNW();
        if (static_cast<int>(work.size()) != nw) work.assign(nw, 0.0);
        result.resize(numfun);
        abserr.resize(numfun);
        CUBATR(ndim, numfun, lo.data(), hi.data(), minpts, maxpts, integrand, epsabs, epsrel,
               key, nw, restar, result.data(), abserr.data(), neval, ifail, work.data());
    }
    int nreg() const { return static_cast<int>(work.back()); }
    int npts() const { return cubtest::ruleSize(key == 0 ? (ndim == 2 ? 1 : ndim == 3 ? 2 : 3) : key, ndim).npts; }
};

// ---------------------------------------------------------------------------------------
// Checks.

TEST(Checks, EveryCodeWithPrecedenceAndUntouchedOutputs)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(Call&)> set;
        int ifail;
    };
    const Case cases[] = {
        {"KEY 5", [](Call& c) { c.key = 5; }, 2},
        {"KEY -1", [](Call& c) { c.key = -1; }, 2},
        {"KEY before NDIM", [](Call& c) { c.key = 5; c.ndim = 16; }, 2},
        {"KEY before NUMFUN", [](Call& c) { c.key = 7; c.numfun = 0; }, 2},
        {"NDIM 1", [](Call& c) { c.ndim = 1; }, 3},
        {"NDIM 16", [](Call& c) { c.ndim = 16; }, 3},
        {"KEY 1 in 3D", [](Call& c) { c.key = 1; c.box({0, 0, 0}, {1, 1, 1}); }, 4},
        {"KEY 2 in 2D", [](Call& c) { c.key = 2; }, 5},
        {"NUMFUN 0", [](Call& c) { c.numfun = 0; }, 6},
        {"NUMFUN before limits", [](Call& c) { c.numfun = 0; c.hi[1] = 0; }, 6},
        {"LOWER(2) = UPPER(2)", [](Call& c) { c.lo[1] = c.hi[1] = 0.5; }, 7},
        {"NaN limit", [=](Call& c) { c.hi[0] = nan; }, 7},
        {"infinite limits", [=](Call& c) { c.lo[0] = c.hi[0] = inf; }, 7},
        {"limits before MAXPTS", [](Call& c) { c.hi[1] = 0; c.maxpts = 1; }, 7},
        {"MAXPTS 194", [](Call& c) { c.maxpts = 194; }, 8},
        {"MAXPTS before MINPTS", [](Call& c) { c.maxpts = 194; c.minpts = 1000; }, 8},
        {"MINPTS > MAXPTS", [](Call& c) { c.minpts = 1001; }, 9},
        {"both tolerances negative", [](Call& c) { c.epsabs = -1; c.epsrel = -1e-9; }, 10},
        {"NW one short", [](Call& c) { c.nw = c.needNW() - 1; }, 11},
        {"NW overflowing 32 bits",
         [](Call& c) { c.numfun = 1 << 28; c.maxpts = INT_MAX; c.nw = INT_MAX; }, 11},
        {"NW before RESTAR", [](Call& c) { c.nw = c.needNW() - 1; c.restar = 2; }, 11},
        {"RESTAR 2", [](Call& c) { c.restar = 2; }, 12},
        {"RESTAR -1", [](Call& c) { c.restar = -1; }, 12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Call c;
        k.set(c);
        if (c.nw == 0) c.nw = 100000;
        // A failing call never reaches WORK, so a short array stands in for a huge NW.
        c.work.assign(std::min(c.nw, 100000), 777.0);
        // Outputs sized for two components, whatever NUMFUN says: none may be written.
        std::vector<double> result(2, -123.0), abserr(2, -456.0);
        int neval = -5, ifail = -1;
        CALLS = 0;
        CUBATR(c.ndim, c.numfun, c.lo.data(), c.hi.data(), c.minpts, c.maxpts, integrand,
               c.epsabs, c.epsrel, c.key, c.nw, c.restar, result.data(), abserr.data(), neval,
               ifail, c.work.data());
        EXPECT_EQ(ifail, k.ifail);
        EXPECT_EQ(CALLS, 0);
        EXPECT_EQ(neval, -5);
        EXPECT_EQ(result, std::vector<double>(2, -123.0));
        EXPECT_EQ(abserr, std::vector<double>(2, -456.0));
        EXPECT_EQ(c.work, std::vector<double>(c.work.size(), 777.0));
    }
}

TEST(Checks, AcceptedBoundaryArguments)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(Call&)> set;
    };
    const Case cases[] = {
        {"MAXPTS = 3 NPTS", [](Call& c) { c.maxpts = 195; }},
        {"NW exactly the requirement", [](Call& c) { c.nw = c.needNW(); }},
        {"the program's NW bound 76955",
         [](Call& c) { c.numfun = 2; c.maxpts = 1000000; c.nw = 76955; }},
        {"EPSABS negative alone", [](Call& c) { c.epsabs = -1; c.epsrel = 0; }},
        {"NaN tolerance", [=](Call& c) { c.epsabs = -1; c.epsrel = nan; }},
        {"KEY 3 in 2D", [](Call& c) { c.key = 3; }},
        {"KEY 4 in 15D",
         [](Call& c) { c.key = 4; c.box(std::vector<double>(15, 0), std::vector<double>(15, 1)); c.maxpts = 3 * 33279; }},
    };
    PROB = {};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Call c;
        k.set(c);
        c.run();
        EXPECT_TRUE(c.ifail == 0 || c.ifail == 1) << c.ifail;
        EXPECT_EQ(c.neval, c.npts() * (2 * c.nreg() - 1));
    }
}

TEST(Checks, DerivedLimits)
{
    struct Case {
        int key, ndim, minpts, maxpts;
        int rulsel, npts, ngen, maxreg, minreg;
    };
    const Case cases[] = {
        {0, 2, 0, 1000000, 1, 65, 14, 7692, 2},
        {0, 3, 0, 1000000, 2, 127, 13, 3937, 2},
        {0, 4, 0, 1000000, 3, 153, 9, 3268, 2},
        {0, 2, 196, 195, 1, 65, 14, 2, 3},    // (131/130) + 1 + 1
        {0, 2, 65, 1000, 1, 65, 14, 8, 2},    // exact multiple, then at least 2
        {0, 2, 715, 1000, 1, 65, 14, 8, 6},
        {0, 2, 716, 1000, 1, 65, 14, 8, 7},
        {0, 2, INT_MIN, INT_MAX, 1, 65, 14, 16519105, 2},
        {3, 2, 0, 100, 3, 33, 8, 2, 2},
        {4, 15, 0, 100000, 4, 33279, 6, 2, 2},
    };
    for (const Case& c : cases) {
        const std::vector<double> lo(c.ndim, 0), hi(c.ndim, 1);
        int npts = 0, maxreg = 0, minreg = 0, rulsel = 0, ifail = -1, ngen = 0;
        CUBCHK(15, c.ndim, 1, 1, lo.data(), hi.data(), c.minpts, c.maxpts, 0.0, 1e-3, c.key,
               INT_MAX, 0, npts, maxreg, minreg, rulsel, ifail, ngen);
        EXPECT_EQ(rulsel, c.rulsel);
        EXPECT_EQ(npts, c.npts);
        EXPECT_EQ(ngen, c.ngen);
        EXPECT_EQ(maxreg, c.maxreg);
        EXPECT_EQ(minreg, c.minreg);
    }
}

// ---------------------------------------------------------------------------------------
// Accuracy: the requested accuracy is met against the exact integral, the error estimate
// meets the tolerance, and the count of evaluations matches the regions.

void expectConverged(Call& c)
{
    ASSERT_EQ(c.ifail, 0);
    EXPECT_EQ(c.neval, c.npts() * (2 * c.nreg() - 1));
    EXPECT_LE(c.neval, c.maxpts);
    for (int j = 0; j < c.numfun; ++j) {
        const double want = exact(j, c.lo, c.hi);
        EXPECT_LE(c.abserr[j], std::max(c.epsabs, c.epsrel * std::abs(c.result[j])));
        EXPECT_LE(std::abs(c.result[j] - want), c.epsrel * std::abs(want))
            << "component " << j << " result " << c.result[j] << " exact " << want;
    }
}

TEST(Accuracy, SmoothPeakedAndFermiIntegrands)
{
    struct Case {
        Kind kind;
        double width;
        int key, ndim, numfun;
        double epsrel;
    };
    const Case cases[] = {
        {FERMI, 0, 0, 2, 2, 1e-4}, {FERMI, 0, 0, 2, 2, 1e-8},  {FERMI, 0, 4, 2, 2, 1e-6},
        {PEAK, 0.1, 0, 2, 1, 1e-6}, {PEAK, 0.1, 1, 2, 1, 1e-9}, {PEAK, 0.2, 0, 3, 1, 1e-6},
        {PEAK, 0.2, 2, 3, 1, 1e-5}, {PEAK, 0.3, 3, 4, 1, 1e-5}, {PEAK, 0.1, 4, 2, 1, 1e-6},
        {PEAK, 0.5, 4, 5, 1, 1e-5}, {EXPO, 0, 0, 2, 2, 1e-12},  {EXPO, 0, 3, 6, 1, 1e-9},
        {EXPO, 0, 4, 6, 1, 1e-8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " key " << k.key << " ndim "
                                        << k.ndim << " eps " << k.epsrel);
        PROB = {k.kind, k.width, 1};
        Call c;
        c.numfun = k.numfun;
        c.key = k.key;
        if (k.kind == FERMI) {
            c.box({0, 0}, {40, PI});
        } else {
            c.box(std::vector<double>(k.ndim, 0), std::vector<double>(k.ndim, 1));
        }
        c.epsrel = k.epsrel;
        c.maxpts = 2000000;
        c.run();
        expectConverged(c);
    }
}

TEST(Accuracy, EveryRuleInEveryDimension)
{
    PROB = {EXPO, 0, 1};
    for (int key : {0, 3, 4}) {
        for (int n = 2; n <= 15; ++n) {
            SCOPED_TRACE(testing::Message() << "key " << key << " ndim " << n);
            Call c;
            c.key = key;
            std::vector<double> lo(n), hi(n);
            for (int i = 0; i < n; ++i) {
                lo[i] = -0.5 + 0.1 * (i % 3);
                hi[i] = lo[i] + 1 + 0.25 * (i % 2);
            }
            c.box(lo, hi);
            c.epsrel = key == 4 ? 1e-4 : 1e-7;
            c.maxpts = 40 * c.npts();
            c.run();
            expectConverged(c);
        }
    }
}

// A constant integrand stops after the first split with the volume times the constant.
TEST(Accuracy, ConstantStopsAfterOneSplit)
{
    PROB = {CONST, 0, 2.5};
    for (int key : {0, 1, 2, 3, 4}) {
        for (bool flip : {false, true}) {
            Call c;
            c.key = key;
            if (key == 2 || key == 0) c.box({0, 0, 0}, {1, 2, 3});
            if (key == 1) c.box({0, 0}, {1, 2});
            if (key >= 3) c.box({0, 0, 0, 0}, {1, 2, 3, 0.5});
            if (flip) std::swap(c.lo[1], c.hi[1]);
            c.run();
            const double want = (flip ? -1 : 1) * std::abs(exact(0, c.lo, c.hi));
            EXPECT_EQ(c.ifail, 0);
            EXPECT_EQ(c.nreg(), 2);
            EXPECT_EQ(c.neval, 3 * c.npts());
            EXPECT_NEAR(c.result[0], want, 64 * EPS * std::abs(want));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Orientation, the region store and continuation.

TEST(Adaptive, ReversedLimitsNegateTheResultOnly)
{
    PROB = {PEAK, 0.15, 1};
    struct Case {
        int key, ndim;
        unsigned flips;  // bit i: limits of coordinate i swapped
    };
    const Case cases[] = {{0, 2, 1}, {0, 2, 2}, {0, 2, 3}, {0, 3, 5}, {3, 4, 7}, {4, 3, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "key " << k.key << " flips " << k.flips);
        Call a;
        a.key = k.key;
        a.box(std::vector<double>(k.ndim, 0), std::vector<double>(k.ndim, 1));
        a.epsrel = 1e-6;
        a.maxpts = 1000000;
        Call b = a;
        int odd = 0;
        for (int i = 0; i < k.ndim; ++i) {
            if (k.flips >> i & 1) {
                std::swap(b.lo[i], b.hi[i]);
                odd ^= 1;
            }
        }
        a.run();
        b.run();
        EXPECT_EQ(a.ifail, 0);
        EXPECT_EQ(b.result[0], odd ? -a.result[0] : a.result[0]);
        EXPECT_EQ(b.abserr, a.abserr);
        EXPECT_EQ(b.neval, a.neval);
        EXPECT_EQ(b.nreg(), a.nreg());
        // Nothing carries over between calls but WORK: a repeat gives the same bits.
        Call again = a;
        again.run();
        EXPECT_EQ(again.result, a.result);
        EXPECT_EQ(again.work, a.work);
    }
}

TEST(Adaptive, OneSplitHalvesTheRegion)
{
    PROB = {PEAK, 0.05, 1};
    Call c;
    c.box({0, -1}, {1, 1});
    c.maxpts = 195;
    c.epsrel = 0;
    CALLS = 0;
    MARK = 65;
    MARKED.clear();
    c.run();
    MARK = 0;
    EXPECT_EQ(c.ifail, 1);
    EXPECT_EQ(c.neval, 195);
    ASSERT_EQ(c.nreg(), 2);
    // Region store: REGVAL, REGERR (1 x REGCAP), REGCEN, REGHW (2 x REGCAP), REGKEY, REGDIR.
    const int regcap = (c.nw - 1 - 17) / (2 * 2 + 2 + 2);
    const double* cen = c.work.data() + 2 * regcap;
    const double* hw = cen + 2 * regcap;
    const double* key = hw + 2 * regcap;
    const double parentCen[2] = {0.5, 0}, parentHw[2] = {0.5, 1};
    int split = -1;
    for (int i = 0; i < 2; ++i) {
        if (hw[i] != parentHw[i]) split = i;
    }
    ASSERT_NE(split, -1);
    const int other = 1 - split;
    const double h = parentHw[split] / 2;
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(hw[2 * s + split], h);
        EXPECT_EQ(hw[2 * s + other], parentHw[other]);
        EXPECT_EQ(cen[2 * s + other], parentCen[other]);
    }
    EXPECT_EQ(std::min(cen[split], cen[2 + split]), parentCen[split] - h);
    EXPECT_EQ(std::max(cen[split], cen[2 + split]), parentCen[split] + h);
    // The whole region first, then the upper half, then the lower half.
    ASSERT_EQ(MARKED.size(), 3u);
    EXPECT_EQ(MARKED[0], std::vector<double>(parentCen, parentCen + 2));
    EXPECT_EQ(MARKED[1][split], parentCen[split] + h);
    EXPECT_EQ(MARKED[2][split], parentCen[split] - h);
    EXPECT_EQ(MARKED[1][other], parentCen[other]);
    EXPECT_EQ(MARKED[2][other], parentCen[other]);
    EXPECT_GE(key[0], key[1]);
    // The results are the fresh sums of the two regions' estimates.
    EXPECT_EQ(c.result[0], c.work[0] + c.work[1]);
    EXPECT_EQ(c.abserr[0], c.work[regcap] + c.work[regcap + 1]);
}

TEST(Adaptive, ProgramScaleRunFillsMaxreg)
{
    PROB = {PEAK, 0.01, 1};
    Call c;
    c.numfun = 2;
    c.box({0, 0}, {40, PI});
    c.maxpts = 1000000;
    c.epsrel = 0;
    c.nw = 76955;
    c.run();
    EXPECT_EQ(c.ifail, 1);
    EXPECT_EQ(c.nreg(), 7692);
    EXPECT_EQ(c.neval, 999895);
}

TEST(Adaptive, Continuation)
{
    PROB = {PEAK, 0.05, 1};
    for (int flip : {0, 1}) {
        SCOPED_TRACE(flip ? "reversed limits" : "plain limits");
        Call first;
        first.box({0, 0}, {1, 1});
        if (flip) std::swap(first.lo[0], first.hi[0]);
        first.maxpts = 65 * 41;
        first.nw = 10000;  // enough for every continuation below
        first.epsrel = 0;
        first.run();
        ASSERT_EQ(first.ifail, 1);

        // The same MAXPTS: nothing left to do, the sums are recomputed from the store.
        Call same = first;
        same.restar = 1;
        CALLS = 0;
        same.run();
        EXPECT_EQ(same.ifail, 1);
        EXPECT_EQ(CALLS, 0);
        EXPECT_EQ(same.neval, first.neval);
        EXPECT_EQ(same.result, first.result);
        EXPECT_EQ(same.abserr, first.abserr);

        // A larger MAXPTS: the same regions as one run with that MAXPTS from the start.
        Call more = first;
        more.restar = 1;
        more.maxpts = 65 * 201;
        more.run();
        Call once = first;
        once.maxpts = more.maxpts;
        once.run();
        EXPECT_EQ(more.ifail, 1);
        EXPECT_EQ(more.neval, once.neval);
        EXPECT_EQ(more.nreg(), once.nreg());
        EXPECT_EQ(more.result, once.result);
        EXPECT_EQ(more.abserr, once.abserr);

        // After convergence a continuation splits at least once more before testing.
        Call conv = first;
        conv.restar = 1;
        conv.maxpts = 65 * 2001;
        conv.epsrel = 1e-6;
        conv.run();
        ASSERT_EQ(conv.ifail, 0);
        EXPECT_LE(conv.abserr[0], 1e-6 * std::abs(conv.result[0]));
        EXPECT_LE(std::abs(conv.result[0] - exact(0, conv.lo, conv.hi)),
                  1e-6 * std::abs(exact(0, conv.lo, conv.hi)));
        Call again = conv;
        again.run();
        EXPECT_EQ(again.ifail, 0);
        EXPECT_EQ(again.neval, conv.neval + 2 * 65);
    }
}

// ---------------------------------------------------------------------------------------
// The region heap on its own: records move whole, and the stated tie-breaks.

struct Heap {
    static constexpr int CAP = 16;
    double val[CAP], err[CAP], cen[CAP], hw[CAP], key[CAP], dir[CAP];
    double saverr[1], savval[1], savcen[1], savhw[1];
    int n = 0;
    // A record whose every field names it, with its own key.
    void put(int slot, int id, double k)
    {
        val[slot - 1] = err[slot - 1] = cen[slot - 1] = hw[slot - 1] = dir[slot - 1] = id;
        key[slot - 1] = k;
    }
    void insert(int id, double k)
    {
        ++n;
        put(n, id, k);
        int slot = n;
        CUBHEAP(2, 1, 1, slot, val, err, cen, hw, key, saverr, savval, savcen, savhw, dir);
        EXPECT_EQ(slot, n);
    }
    void removeTop()
    {
        CUBHEAP(1, 1, 1, n, val, err, cen, hw, key, saverr, savval, savcen, savhw, dir);
    }
    int id(int slot) const { return static_cast<int>(val[slot - 1]); }
    void expectValid() const
    {
        for (int s = 1; s <= n; ++s) {
            EXPECT_EQ(err[s - 1], val[s - 1]);
            EXPECT_EQ(cen[s - 1], val[s - 1]);
            EXPECT_EQ(hw[s - 1], val[s - 1]);
            EXPECT_EQ(dir[s - 1], val[s - 1]);
            if (s > 1) {
                EXPECT_GE(key[s / 2 - 1], key[s - 1]);
            }
        }
    }
};

TEST(RegionHeap, OrderAndTieBreaks)
{
    Heap h;
    const double keys[] = {3, 5, 5, 1, 7, 5, 2, 7, 0};
    for (int i = 0; i < 9; ++i) {
        h.insert(i + 1, keys[i]);
        h.expectValid();
        if (i == 2) {
            EXPECT_EQ(h.id(3), 3);  // equal to its parent's key: stays below
        }
    }
    EXPECT_EQ(h.id(1), 5);  // the first 7 stays on top of the second
    double last = 1e300;
    while (h.n > 0) {
        const double top = h.key[0];
        EXPECT_LE(top, last);
        last = top;
        h.removeTop();
        h.expectValid();
    }

    // Removal from slots keyed (9, 5, k3, 5-or-1): with equal children the left one
    // rises; a saved key equal to the larger child's stops the sifting at the top.
    struct Case {
        double k3, k4;
        int ids[3];
    };
    const Case cases[] = {{5, 1, {2, 4, 3}}, {2, 5, {4, 2, 3}}};
    for (const Case& c : cases) {
        Heap r;
        r.put(1, 1, 9);
        r.put(2, 2, 5);
        r.put(3, 3, c.k3);
        r.put(4, 4, c.k4);
        r.n = 4;
        r.removeTop();
        EXPECT_EQ(r.n, 3);
        for (int s = 1; s <= 3; ++s) EXPECT_EQ(r.id(s), c.ids[s - 1]) << "slot " << s;
    }
}

}  // namespace

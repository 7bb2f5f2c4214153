// The four cubature rules, their null rules, the symmetric sums and the rule application
// on a single region.
#include "cubtest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <vector>

using cubtest::Rule;

namespace {

using cubtest::EPS;

// ---------------------------------------------------------------------------------------
// Values that pin down the computed rules bit for bit.

TEST(RuleSetUp, Degree9TellingValues)
{
    const Rule r(3, 3);
    const double T = 8;
    // Step 5 scales row 1 (generators >= 2) by T, a power of two: the division is exact.
    EXPECT_NEAR(r.w(1, 9), 0.25150012402329, 1e-14);
    EXPECT_EQ(r.w(1, 8) / T, 0.0017708780708640193);
    EXPECT_EQ(r.w(1, 7) / T, 0.022543139023301975);
    EXPECT_EQ(r.w(1, 4) / T, 0.05769345979633446);
    // Row 5 had W(1,2) subtracted: undo it, to within one rounding.
    EXPECT_NEAR(r.w(5, 2) + r.w(1, 2) / T, 0.18239678093971673, 2 * EPS * 0.19);
    // Radii, from the formulas (the quoted square roots are close to 16 digits).
    EXPECT_NEAR(r.g(1, 2), 0.9559073262613459, 4 * EPS);
    EXPECT_NEAR(r.g(1, 3), 0.4060572379347543, 4 * EPS);
    EXPECT_NEAR(r.g(1, 4), 0.8952548499377667, 4 * EPS);
    EXPECT_EQ(r.g(1, 5), 0.25);
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(r.g(i, 9), 0.6860757944689123, 4 * EPS);
    EXPECT_EQ(r.g(1, 8), r.g(1, 2));
    EXPECT_EQ(r.g(3, 8), r.g(1, 2));
}

TEST(RuleSetUp, Degree7TellingValues)
{
    const Rule r(4, 2);
    const double T = 4;
    EXPECT_EQ(r.w(1, 6), 0.3551433219313008);
    EXPECT_EQ(r.w(1, 5) / T, 0.00970893270012975);
    // Rows 2..4 at generator 6 had W(1,6) subtracted: undo it, to within one rounding.
    EXPECT_NEAR(r.w(2, 6) * T + r.w(1, 6), 0.2663574914484756, 2 * EPS * 0.3);
    EXPECT_NEAR(r.w(3, 6) * T + r.w(1, 6), 0.44392915241412606, 2 * EPS * 0.5);
    EXPECT_NEAR(r.w(4, 6) * T + r.w(1, 6), 0.1775716609656504, 2 * EPS * 0.2);
    EXPECT_NEAR(r.g(1, 2), 0.4060572379347543, 4 * EPS);
    EXPECT_NEAR(r.g(1, 3), 0.9559073262613459, 4 * EPS);
    EXPECT_EQ(r.g(1, 4), 0.75);
    EXPECT_NEAR(r.g(1, 5), 0.9559073262613459, 4 * EPS);
    EXPECT_NEAR(r.g(2, 6), 0.6860757944689123, 4 * EPS);
}

TEST(RuleSetUp, SizesOfTheComputedRules)
{
    struct Case {
        int rulsel, ndim, npts, ngen;
    };
    const Case cases[] = {{1, 2, 65, 14},   {2, 3, 127, 13},  {3, 2, 33, 8},
                          {3, 3, 77, 9},    {3, 4, 153, 9},   {3, 5, 273, 9},
                          {3, 15, 37789, 9}, {4, 2, 21, 6},   {4, 3, 39, 6},
                          {4, 4, 65, 6},    {4, 5, 103, 6},   {4, 15, 33279, 6}};
    for (const Case& c : cases) {
        const auto sz = cubtest::ruleSize(c.rulsel, c.ndim);
        EXPECT_EQ(sz.npts, c.npts) << c.rulsel << "/" << c.ndim;
        EXPECT_EQ(sz.ngen, c.ngen) << c.rulsel << "/" << c.ndim;
    }
}

// Invariants of every rule in every dimension: the point counts add up to NPTS, the basic
// rule integrates 1 to the cube volume, every null rule annihilates 1, the generators have
// the shape the rule application relies on, and the null-rule combinations vanish on their
// generator and carry the basic rule's 1-norm.
TEST(RuleSetUp, InvariantsInEveryDimension)
{
    std::vector<std::pair<int, int>> rules = {{1, 2}, {2, 3}};
    for (int n = 2; n <= 15; ++n) {
        rules.push_back({3, n});
        rules.push_back({4, n});
    }
    for (auto [rs, n] : rules) {
        SCOPED_TRACE(testing::Message() << "rule " << rs << " ndim " << n);
        const Rule r(rs, n);
        const double T = std::ldexp(1.0, n);
        double count = 0, sum1 = 0;
        double null[6] = {}, nullabs[6] = {};
        for (int I = 1; I <= r.ngen; ++I) {
            count += r.nperm[I - 1];
            sum1 += r.nperm[I - 1] * r.w(1, I);
            for (int k = 2; k <= 5; ++k) {
                null[k] += r.nperm[I - 1] * r.w(k, I);
                nullabs[k] += r.nperm[I - 1] * std::abs(r.w(k, I));
            }
            for (int i = 1; i <= n; ++i) {
                EXPECT_GE(r.g(i, I), 0.0);
                EXPECT_LT(r.g(i, I), 1.0);
                if (i > 1) {
                    EXPECT_GE(r.g(i - 1, I), r.g(i, I));
                }
                if (I == 1 || ((I == 2 || I == 3) && i > 1)) {
                    EXPECT_EQ(r.g(i, I), 0.0);
                }
            }
        }
        EXPECT_EQ(count, r.npts);
        EXPECT_NEAR(sum1, T, 64 * EPS * T);
        for (int k = 2; k <= 5; ++k) EXPECT_NEAR(null[k], 0.0, 64 * EPS * nullabs[k]);
        EXPECT_GT(r.g(1, 2), 0.0);

        for (int K = 1; K <= 3; ++K) {
            for (int I = 1; I <= r.ngen; ++I) {
                const double scl = r.nulscl[3 * (I - 1) + K - 1];
                double norm = 0;
                for (int J = 1; J <= r.ngen; ++J)
                    norm += r.nperm[J - 1] * std::abs(r.w(K + 2, J) + scl * r.w(K + 1, J));
                if (r.w(K + 1, I) != 0) {
                    EXPECT_NEAR(r.w(K + 2, I) + scl * r.w(K + 1, I), 0.0,
                                4 * EPS * std::abs(r.w(K + 2, I)));
                } else {
                    EXPECT_EQ(scl, 100.0);
                }
                EXPECT_NEAR(norm * r.nulnrm[3 * (I - 1) + K - 1], T, 16 * EPS * T);
            }
        }
    }
    // The ratio (b/a)^2 of the two axis generators.
    EXPECT_NEAR(std::pow(Rule(1, 2).g(1, 3) / Rule(1, 2).g(1, 2), 2), 7.7645, 1e-4);
    EXPECT_NEAR(std::pow(Rule(2, 3).g(1, 3) / Rule(2, 3).g(1, 2), 2), 6.925, 1e-3);
    EXPECT_NEAR(std::pow(Rule(3, 2).g(1, 3) / Rule(3, 2).g(1, 2), 2), 0.18044, 1e-5);
    EXPECT_NEAR(std::pow(Rule(4, 2).g(1, 3) / Rule(4, 2).g(1, 2), 2), 5.5419, 1e-4);
}

// ---------------------------------------------------------------------------------------
// Polynomial degrees: the basic rule (through CUBRUL, mapped onto an off-centre box of
// unequal sides inside [-1,1]^n) integrates every monomial up to its degree exactly and not
// the next degree; null rule k (through the symmetric sums) annihilates every monomial up
// to its own degree.

int RULE_CALLS = 0;
void countingMono(const int& ndim, const double* x, const int& numfun, double* f)
{
    ++RULE_CALLS;
    cubtest::monoIntegrand(ndim, x, numfun, f);
}

TEST(RuleDegree, BasicAndNullRulesArePolynomialExact)
{
    struct Case {
        int rulsel, degree, nuldeg[4];
    };
    const Case cases[] = {{1, 13, {11, 11, 9, 7}},
                          {2, 11, {9, 9, 7, 5}},
                          {3, 9, {7, 7, 5, 3}},
                          {4, 7, {5, 5, 3, 1}}};
    for (const Case& c : cases) {
        const int nlo = c.rulsel == 1 ? 2 : c.rulsel == 2 ? 3 : 2;
        const int nhi = c.rulsel <= 2 ? nlo : 15;
        for (int n = nlo; n <= nhi; ++n) {
            SCOPED_TRACE(testing::Message() << "rule " << c.rulsel << " ndim " << n);
            Rule r(c.rulsel, n);
            auto& mons = cubtest::monomials();
            mons = cubtest::allMonomials(n <= 4 ? n : 4, 0, c.degree + 1);
            if (n > 4) {
                // Every fourth of the four-variable exponents, spread over all n
                // coordinates with a rotation of the variables used, and the top pure
                // powers of the last one.
                std::vector<std::vector<int>> spread;
                for (std::size_t m = 0; m < mons.size(); m += 4) {
                    std::vector<int> e(n, 0);
                    for (int i = 0; i < 4; ++i) e[(i * 3 + m) % n] += mons[m][i];
                    spread.push_back(e);
                }
                mons = spread;
                std::vector<int> e(n, 0);
                e[n - 1] = c.degree;
                mons.push_back(e);
                e[n - 1] = c.degree + 1;
                mons.push_back(e);
            }
            const int nf = static_cast<int>(mons.size());
            std::vector<double> lo(n), hi(n), cen(n), hw(n), xpt(n);
            for (int i = 0; i < n; ++i) {
                lo[i] = -1 + 0.125 * (i % 3);
                hi[i] = 1 - 0.25 * (i % 2);
                cen[i] = (lo[i] + hi[i]) / 2;
                hw[i] = (hi[i] - lo[i]) / 2;
            }
            double vol = 1, absw[6] = {};
            for (int i = 0; i < n; ++i) vol *= hw[i];
            for (int I = 1; I <= r.ngen; ++I) {
                for (int k = 1; k <= 5; ++k) absw[k] += r.nperm[I - 1] * std::abs(r.w(k, I));
            }

            std::vector<double> value(nf), error(nf), nulsum(8 * nf);
            double direct = 0;
            RULE_CALLS = 0;
            Integrand counting = countingMono;
            CUBRUL(n, cen.data(), hw.data(), r.ngen, r.gen.data(), r.wt.data(), r.errc, nf,
                   cubtest::withUser, &counting, r.nulscl.data(), r.nulnrm.data(), xpt.data(),
                   nulsum.data(), value.data(), error.data(), direct);
            EXPECT_EQ(RULE_CALLS, r.npts);

            // Symmetric sums per generator, for the null rules.
            std::vector<double> sums(static_cast<std::size_t>(nf) * r.ngen), fv(nf);
            Integrand mono = cubtest::monoIntegrand;
            for (int I = 1; I <= r.ngen; ++I) {
                CUBSYM(n, cen.data(), hw.data(), xpt.data(), &r.gen[n * (I - 1)], nf,
                       cubtest::withUser, &mono, &sums[static_cast<std::size_t>(nf) * (I - 1)],
                       fv.data());
            }

            const double tol1 = 64 * EPS * vol * absw[1];
            double worstExact = 0, bestNext = 0;
            for (int j = 0; j < nf; ++j) {
                int deg = 0;
                for (int e : mons[j]) deg += e;
                const double err = std::abs(value[j] - cubtest::exactMonomial(mons[j], lo.data(), hi.data()));
                if (deg <= c.degree) worstExact = std::max(worstExact, err);
                else bestNext = std::max(bestNext, err);
                for (int k = 2; k <= 5; ++k) {
                    if (deg > c.nuldeg[k - 2]) continue;
                    double q = 0;
                    for (int I = 1; I <= r.ngen; ++I)
                        q += r.w(k, I) * sums[static_cast<std::size_t>(nf) * (I - 1) + j];
                    EXPECT_LE(std::abs(q), 64 * EPS * absw[k]) << "null rule " << k - 1;
                }
            }
            EXPECT_LE(worstExact, tol1);
            EXPECT_GT(bestNext, 1e6 * tol1);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The symmetric sum visits each point of a generator once, in the stated order, and
// leaves the generator as it was.

std::vector<std::vector<double>> POINTS;
void recordPoint(const int& ndim, const double* x, const int& numfun, double* f)
{
    POINTS.emplace_back(x, x + ndim);
    for (int j = 0; j < numfun; ++j) f[j] = 1;
}

std::vector<std::vector<double>> symPoints(std::vector<double> g)
{
    const int n = static_cast<int>(g.size());
    std::vector<double> cen(n, 0), hw(n, 1), xpt(n);
    const std::vector<double> g0 = g;
    double sum = 0, fv = 0;
    const int one = 1;
    POINTS.clear();
    Integrand record = recordPoint;
    CUBSYM(n, cen.data(), hw.data(), xpt.data(), g.data(), one, cubtest::withUser, &record, &sum,
           &fv);
    EXPECT_EQ(sum, static_cast<double>(POINTS.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(g[i], g0[i]);
    return POINTS;
}

TEST(SymmetricSum, TwoDimensionalOrder)
{
    const double p = 0.75, q = 0.25;
    using P = std::vector<std::vector<double>>;
    EXPECT_EQ(symPoints({p, q}),
              (P{{p, q}, {-p, q}, {p, -q}, {-p, -q}, {q, p}, {-q, p}, {q, -p}, {-q, -p}}));
    EXPECT_EQ(symPoints({p, 0}), (P{{p, 0}, {-p, 0}, {0, p}, {0, -p}}));
    EXPECT_EQ(symPoints({p, p}), (P{{p, p}, {-p, p}, {p, -p}, {-p, -p}}));
    EXPECT_EQ(symPoints({0, 0}), (P{{0, 0}}));
}

TEST(SymmetricSum, EveryDistinctSignedPermutationOnce)
{
    struct Case {
        std::vector<double> g;
        std::size_t count;
    };
    const Case cases[] = {
        {{0.5, 0.5, 0.25}, 24},                // 3 permutations x 8 signs
        {{0.75, 0.5, 0.5, 0.25, 0}, 60 * 16},  // 5!/2! permutations x 2^4 signs
        {{0.5, 0.5, 0.5, 0.5}, 16},
        {{0.875, 0.5, 0, 0, 0, 0}, 30 * 4},
    };
    for (const Case& c : cases) {
        const auto pts = symPoints(c.g);
        EXPECT_EQ(pts.size(), c.count);
        std::set<std::vector<double>> distinct;
        std::vector<double> want = c.g;
        std::sort(want.begin(), want.end());
        for (auto pt : pts) {
            for (double& v : pt) v = v == 0 ? 0.0 : v;  // fold -0
            distinct.insert(pt);
            std::vector<double> mag(pt.size());
            for (std::size_t i = 0; i < pt.size(); ++i) mag[i] = std::abs(pt[i]);
            std::sort(mag.begin(), mag.end());
            EXPECT_EQ(mag, want);
        }
        EXPECT_EQ(distinct.size(), c.count);
    }
}

// ---------------------------------------------------------------------------------------
// Rule application on one region: the split direction from fourth differences, and the
// constant integrand.

int FUNKIND = 0;
void directionIntegrand(const int& ndim, const double* x, const int& numfun, double* f)
{
    (void)ndim;
    (void)numfun;
    switch (FUNKIND) {
    case 0: f[0] = 3; break;
    case 1: f[0] = std::pow(x[1], 4); break;
    case 2: f[0] = std::pow(x[0], 4) + std::pow(x[1], 4); break;
    default: f[0] = 5; f[1] = std::pow(x[2], 4); break;
    }
}

TEST(RuleApplication, SplitDirectionAndConstant)
{
    struct Case {
        int kind, rulsel, ndim, numfun;
        std::vector<double> hw;
        double direct;
    };
    const Case cases[] = {
        {0, 2, 3, 1, {0.25, 0.5, 0.5}, 2},  // constant: first widest coordinate
        {1, 1, 2, 1, {0.5, 0.5}, 2},        // x2^4 on the unit square
        {2, 1, 2, 1, {0.5, 0.5}, 1},        // equal sums: the lower coordinate
        {3, 4, 3, 2, {0.5, 0.5, 0.5}, 3},   // a constant component does not vote
        {3, 3, 3, 2, {0.5, 0.5, 0.5}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " rule " << c.rulsel);
        Rule r(c.rulsel, c.ndim);
        std::vector<double> cen(c.ndim, 0.5), xpt(c.ndim), value(c.numfun), error(c.numfun),
            nulsum(8 * c.numfun);
        double direct = 0;
        FUNKIND = c.kind;
        const std::vector<double> gen0 = r.gen;
        Integrand integrand = directionIntegrand;
        CUBRUL(c.ndim, cen.data(), c.hw.data(), r.ngen, r.gen.data(), r.wt.data(), r.errc,
               c.numfun, cubtest::withUser, &integrand, r.nulscl.data(), r.nulnrm.data(),
               xpt.data(), nulsum.data(), value.data(), error.data(), direct);
        EXPECT_EQ(direct, c.direct);
        EXPECT_EQ(r.gen, gen0);
        if (c.kind == 0) {
            double vol = 1;
            for (double h : c.hw) vol *= 2 * h;
            EXPECT_NEAR(value[0], 3 * vol, 16 * EPS * 3 * vol);
            EXPECT_LE(error[0], 1e3 * EPS * 3 * vol);
        }
    }
}

}  // namespace

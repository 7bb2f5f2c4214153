// The four fully symmetric cubature rules with their null rules.
//
// Each routine fills, on the standard cube [-1,1]^NDIM, the generators GEN(NDIM,NGEN)
// (coordinates non-increasing, generator 1 the centre, generators 2 and 3 on an axis),
// the weights WT(5,NGEN) (row 1 the basic rule, rows 2..5 four null rules), the point
// counts NPERM(NGEN) and the error coefficients ERRC(6).  RULE13 and RULE11 copy fixed
// tables; RULE9 and RULE7 compute theirs from closed formulas in NDIM.
#include "cubint.hpp"

#include <cmath>

using onebased::at;

namespace {

// One generator of a tabulated rule: its coordinates, point count and five weights.
template <int N>
struct TabGen {
    double g[N];
    // Number of points the generator yields under sign changes and distinct permutations, for
    // example 4 for {0.25, 0} in two dimensions. It is kept as a double because NPERM is a double
    // array.
    double nperm;
    // Weights of the generator: entry 0 is for the basic rule and entries 1..4 are for the four
    // null rules, matching rows 1..5 of WT.
    double w[5];
};

// Degree 13 in two dimensions: 65 points, 14 generators.
constexpr TabGen<2> TAB13[14] = {
    {{0, 0}, 1, {0.0337969236013446, 0.3213775489050763, 0.3372900883288987, -0.8264123822525677, 0.6539094339575232}},
    {{0.2517129343453109, 0}, 4, {0.09508589607597762, -0.1767341636743844, -0.1644903060344491, 0.306583861409436, -0.2041614154424632}},
    {{0.7013933644534266, 0}, 4, {0.1176006468056962, 0.07347600537466072, 0.07707849911634622, 0.002389292538329435, -0.174698151579499}},
    {{0.9590960631619962, 0}, 4, {0.0265777458632695, -0.03638022004364754, -0.0380447835850631, -0.1343024157997222, 0.03937939671417803}},
    {{0.9956010478552128, 0}, 4, {0.0170144177020064, 0.02125297922098712, 0.02223559940380806, 0.088333668405339, 0.006974520545933992}},
    {{0.5, 0}, 4, {0.0, 0.1460984204026913, 0.1480693879765931, 0.0, 0.0}},
    {{0.1594544658297559, 0.1594544658297559}, 4, {0.0162659309863741, 0.01747613286152099, 4.467143702185814e-06, 0.0009786283074168292, 0.006667702171778258}},
    {{0.3808991135940188, 0.3808991135940188}, 4, {0.1344892658526199, 0.1444954045641582, 0.150894476707413, -0.1319227889147519, 0.05512960621544304}},
    {{0.6582769255267192, 0.6582769255267192}, 4, {0.1328032165460149, 0.0001307687976001325, 3.647200107516215e-05, 0.00799001220015063, 0.05443846381278607}},
    {{0.8761473165029315, 0.8761473165029315}, 4, {0.0563747476999187, 0.0005380992313941161, 0.000577719899901388, 0.003391747079760626, 0.02310903863953934}},
    {{0.998243184053198, 0.998243184053198}, 4, {0.0039082790813105, 0.0001042259576889814, 0.0001041757313688177, 0.002294915718283264, 0.01506937747477189}},
    {{0.9790222658168461, 0.6492284325645389}, 8, {0.0301279877743215, -0.001401152865045733, -0.001452822267047819, -0.01358584986119197, -0.0605702164890189}},
    {{0.8727421201131239, 0.3582614645881228}, 8, {0.1030873234689166, 0.008041788181514763, 0.008338339968783704, 0.04025866859057809, 0.04225737654686337}},
    {{0.5666666666666667, 0.2077777777777778}, 8, {0.0625, -0.1420416552759383, -0.147279632923196, 0.003760268580063992, 0.02561989142123099}},
};

// Degree 11 in three dimensions: 127 points, 13 generators.  0.9949999999999999 is the
// double just below the one nearest 0.995.
constexpr TabGen<3> TAB11[13] = {
    {{0, 0, 0}, 1, {0.007923078151105734, 1.715006248224684, 1.936014978949526, 0.517082819560576, 2.05440450381852}},
    {{0.19, 0, 0}, 6, {0.0679717739278808, -0.3755893815889209, -0.3673449403754268, 0.01445269144914044, 0.0137775998849012}},
    {{0.5, 0, 0}, 6, {0.001086986538805825, 0.1488632145140549, 0.02929778657898176, -0.3601489663995932, -0.576806291790441}},
    {{0.75, 0, 0}, 6, {0.1838633662212829, -0.2497046640620823, -0.1151883520260315, 0.3628307003418485, 0.03726835047700328}},
    {{0.8, 0, 0}, 6, {0.03362119777829031, 0.1792501419135204, 0.05086658220872218, 0.007148802650872729, 0.006814878939777219}},
    {{0.9949999999999999, 0, 0}, 6, {0.01013751123334062, 0.00344612675897389, 0.04453911087786469, -0.09222852896022966, 0.05723169733851849}},
    {{0.99873449983514, 0.99873449983514, 0}, 12, {0.001687648683985235, -0.005140483185555825, -0.022878282571259, 0.01719339732471725, -0.04493018743811285}},
    {{0.7793703685672423, 0.7793703685672423, 0}, 12, {0.1346468564512807, 0.006536017839876425, 0.02908926216345833, -0.102141653746035, 0.02729236573866348}},
    {{0.9999698993088767, 0.9999698993088767, 0.9999698993088767}, 8, {0.001750145884600386, -0.00065134549392297, -0.002898884350669207, -0.007504397861080493, 0.000354747395055699}},
    {{0.7902637224771788, 0.7902637224771788, 0.7902637224771788}, 8, {0.07752336383837453, -0.006304672433547204, -0.02805963413307495, 0.01648362537726711, 0.01571366799739551}},
    {{0.4403396687650737, 0.4403396687650737, 0.4403396687650737}, 8, {0.2461864902770251, 0.01266959399788263, 0.05638741361145884, 0.05234610158469334, 0.04990099219278567}},
    {{0.9549373822794593, 0.4378478459006862, 0.4378478459006862}, 24, {0.06797944868483038, -0.005454241018647931, -0.02427469611942451, 0.01445432331613066, 0.0137791555266677}},
    {{0.9661093133630748, 0.9661093133630748, 0.4577105877763134}, 24, {0.01419962823300713, 0.004826995274768427, 0.02148307034182882, 0.003019236275367777, 0.002878206423099872}},
};

// ERRC(1) and ERRC(2) are the fall-off ratios that CUBRUL tests, ERRC(3) scales e1 when both
// ratios hold, and ERRC(4) scales the largest estimate otherwise. With 10, 10, 1, 5 and e1=1e-6,
// e2=2e-5, e3=3e-4, both tests hold (1e-5 <= 2e-5 and 2e-4 <= 3e-4), so the error is 1e-6. ERRC(5)
// and ERRC(6) get the same values for every rule.
void setErrc(double* ERRC, double e1, double e2, double e3, double e4)
{
    at(ERRC, 1) = e1;
    at(ERRC, 2) = e2;
    at(ERRC, 3) = e3;
    at(ERRC, 4) = e4;
    at(ERRC, 5) = 0.5;
    at(ERRC, 6) = 0.25;
}

// Copies a tabulated rule into the 1-based, column-major rule storage. Only the first copy of GEN
// is filled, at leading dimension N.
template <int N, int G>
void copyTable(const TabGen<N> (&tab)[G], double* WT, double* GEN, double* NPERM)
{
    for (int I = 1; I <= G; ++I) {
        for (int i = 1; i <= N; ++i) at(GEN, N, i, I) = tab[I - 1].g[i - 1];
        at(NPERM, I) = tab[I - 1].nperm;
        for (int k = 1; k <= 5; ++k) at(WT, 5, k, I) = tab[I - 1].w[k - 1];
    }
}

// The computed rules write only the non-zero coordinates and weights. Zeroing first makes
// generator 2 read (sqrt(l1), 0, ..., 0) and leaves every unset weight at 0.
void clear(double* a, int n)
{
    for (int i = 0; i < n; ++i) a[i] = 0;
}

// Integer powers, formed as an exponentiation by squaring does.
inline double sq(double x) { return x * x; }
inline double cube(double x) { return x * x * x; }
// Forms x^4 as (x^2)^2, two multiplications, rather than three.
inline double quart(double x)
{
    const double x2 = x * x;
    return x2 * x2;
}

// 0.4707 as a single-precision literal, widened: the radius parameter of the last
// generator of both computed rules.
constexpr double LAM0 = static_cast<double>(0.4707f);

// Shared last step of the computed rules: each null-rule row becomes the difference
// between its lower-degree rule and the basic rule, with a centre weight that makes it
// annihilate constants; the basic rule is scaled from the cube volume 1 to T = 2^NDIM and
// its centre weight makes it integrate constants exactly.
void finalWeights(int NGEN, double T, double* WT, const double* NPERM)
{
    auto W = [WT](int k, int I) -> double& { return at(WT, 5, k, I); };
    // The centre weight starts at T and loses NPERM(I)*W(1,I) for each other generator, so all
    // weights sum to T. For NDIM 3, that sum is 8, the volume of [-1,1]^3, and constants integrate
    // exactly.
    W(1, 1) = T;
    // The null rows are formed before row 1 is scaled by T, so each difference uses the
    // unit-volume basic weights. Swapping the two loops would mix scales.
    for (int k = 2; k <= 5; ++k) {
        for (int I = 2; I <= NGEN; ++I) {
            W(k, I) = W(k, I) - W(1, I);
            // The centre entry of each null row is 0 after clear. It ends as minus the weighted
            // sum of the other entries, so the row sums to zero on a constant. The scale of the
            // row itself is left to CUBINI, which normalises each combination to 2^NDIM over its
            // 1-norm.
            W(k, 1) = W(k, 1) - at(NPERM, I) * W(k, I);
        }
    }
    for (int I = 2; I <= NGEN; ++I) {
        W(1, I) = T * W(1, I);
        W(1, 1) = W(1, 1) - at(NPERM, I) * W(1, I);
    }
}

}  // namespace

// NDIM is not read: the table is fixed for two dimensions, and CUBCHK selects RULSEL 1 only when
// NDIM is 2.
void RULE13(const int& NDIM, double* WT, double* GEN, double* ERRC, double* NPERM)
{
    (void)NDIM;
    copyTable(TAB13, WT, GEN, NPERM);
    setErrc(ERRC, 10, 10, 1, 5);
}

// The table is fixed for three dimensions, which CUBCHK enforces for RULSEL 2.
void RULE11(const int& NDIM, double* WT, double* GEN, double* ERRC, double* NPERM)
{
    (void)NDIM;
    copyTable(TAB11, WT, GEN, NPERM);
    setErrc(ERRC, 4, 4, 0.5, 3);
}

void RULE9(const int& NDIM, double* WT, double* GEN, double* ERRC, double* NPERM)
{
    const int N = NDIM;
    // Generator 8 has three equal non-zero coordinates, so it exists only from three dimensions
    // on. In 2D the all-equal generator moves to slot 8, matching NGEN in CUBCHK.
    const int NGEN = N > 2 ? 9 : 8;
    const double T = static_cast<double>(1 << N);
    auto W = [WT](int k, int I) -> double& { return at(WT, 5, k, I); };
    clear(GEN, N * NGEN);
    clear(WT, 5 * NGEN);

    // Radii (squared) of the generators.
    const double l0 = LAM0;
    // The squared radii follow from l0 in turn. For example, l1 = 4/(15 - 5/0.4707) = 4/4.3775,
    // about 0.914.
    const double l1 = 4 / (15 - 5 / l0);
    const double rho = (1 - l1 / l0) / 27;
    const double l2 = (5 - 7 * l1 - 35 * rho) / (7 - 35 * l1 / 3 - 35 * rho / l0);
    const double rho2 = rho * (1 - l2 / l0) / 3;
    const double l3 = (7 - 9 * (l2 + l1) + 63 * l2 * l1 / 5 - 63 * rho2)
                      / (9 - 63 * (l2 + l1) / 5 + 21 * l2 * l1 - 63 * rho2 / l0);
    // Squared radius of generator 5, an axis point at 0.25. Only null row 3 gives it a weight; the
    // basic rule leaves W(1,5) at 0.
    const double lp = 0.0625;

    // Point counts.
    at(NPERM, 1) = 1;
    // An axis generator has N positions and two signs: 2N points.
    for (int I = 2; I <= 5; ++I) at(NPERM, I) = 2 * N;
    // Two equal non-zero coordinates: N(N-1)/2 position pairs times 4 sign patterns. With all
    // counts added, the total is the NPTS formula of CUBCHK, for example 77 points for N=3.
    at(NPERM, 6) = 2 * N * (N - 1);
    at(NPERM, 7) = 4 * N * (N - 1);
    // Three equal coordinates: C(N,3) positions times 8 signs; for N=3 this gives 8.
    if (N > 2) at(NPERM, 8) = 4 * N * (N - 1) * (N - 2) / 3;
    at(NPERM, NGEN) = T;

    // Basic rule, degree 9 (weights for the unit-volume cube).
    W(1, NGEN) = 1 / quart(3 * l0) / T;
    if (N > 2) W(1, 8) = (1 - 1 / (3 * l0)) / cube(6 * l1);
    W(1, 7) = (1 - 7 * (l0 + l1) / 5 + 7 * l0 * l1 / 3)
              / (84 * l1 * l2 * (l2 - l0) * (l2 - l1));
    // Weights are solved in dependency order: W(1,7) first, then W(1,6), then the axis weights
    // that subtract them. In 2D the factor N-2 is zero, so W(1,8), which is then the all-equal
    // weight, drops out.
    W(1, 6) = (1 - 7 * (l0 + l2) / 5 + 7 * l0 * l2 / 3)
                  / (84 * l1 * l1 * (l1 - l0) * (l1 - l2))
              - W(1, 7) * l2 / l1 - 2 * (N - 2) * W(1, 8);
    W(1, 4) = (1 - 9 * ((l0 + l1 + l2) / 7 - (l0 * l1 + l0 * l2 + l1 * l2) / 5)
               - 3 * l0 * l1 * l2)
              / (18 * l3 * (l3 - l0) * (l3 - l1) * (l3 - l2));
    W(1, 3) = (1 - 9 * ((l0 + l1 + l3) / 7 - (l0 * l1 + l0 * l3 + l1 * l3) / 5)
               - 3 * l0 * l1 * l3)
                  / (18 * l2 * (l2 - l0) * (l2 - l1) * (l2 - l3))
              - 2 * (N - 1) * W(1, 7);
    W(1, 2) = (1 - 9 * ((l0 + l2 + l3) / 7 - (l0 * l2 + l0 * l3 + l2 * l3) / 5)
               - 3 * l0 * l2 * l3)
                  / (18 * l1 * (l1 - l0) * (l1 - l2) * (l1 - l3))
              - 2 * (N - 1) * (W(1, 7) + W(1, 6) + (N - 2) * W(1, 8));

    // Lower-degree rules behind the null rules 1..3.
    const double c[5] = {0, 0, 1, 1, 2};  // leading constants of rows 2, 3, 4
    W(2, NGEN) = 1 / (108 * quart(l0)) / T;
    W(3, NGEN) = 5 / (324 * quart(l0)) / T;
    W(4, NGEN) = 2 / (81 * quart(l0)) / T;
    if (N > 2) {
        // Here NGEN is 9, so W(k,9) is the all-equal weight set just above.
        for (int k = 2; k <= 4; ++k)
            W(k, 8) = (c[k] - 27 * T * W(k, 9) * cube(l0)) / cube(6 * l1);
    }
    W(2, 7) = (1 - 5 * l1 / 3 - 15 * T * W(2, NGEN) * sq(l0) * (l0 - l1))
              / (60 * l1 * l2 * (l2 - l1));
    W(3, 7) = (1 - 5 * l1 / 3 - 15 * T * W(3, NGEN) * sq(l0) * (l0 - l1))
              / (60 * l1 * l2 * (l2 - l1));
    W(4, 7) = (2 - 15 * l1 / 9 - 15 * T * W(4, NGEN) * l0 * (l0 - l1))
              / (60 * l1 * l2 * (l2 - l1));
    // Needs W(k,7) and W(k,8) from above; in 2D the W(k,8) term is multiplied by zero.
    for (int k = 2; k <= 4; ++k) {
        W(k, 6) = (1 - 9 * (8 * l1 * l2 * W(k, 7) + T * W(k, NGEN) * sq(l0))) / (36 * l1 * l1)
                  - 2 * (N - 2) * W(k, 8);
    }
    auto Q = [](double x, double y) { return (x + y) / 5 - x * y / 3; };
    // Numerator for the axis weight whose radius is not x or y, after removing the all-equal
    // generator's share.
    auto R = [&](int k, double x, double y) {
        return c[k] - 7 * (Q(x, y) + T * W(k, NGEN) * l0 * (l0 - x) * (l0 - y));
    };
    // Rows 2 and 4 use the axis radii l1, l2 and l3, that is generators 2, 3 and 4.
    for (int k = 2; k <= 4; k += 2) {
        W(k, 4) = R(k, l1, l2) / (14 * l3 * (l3 - l1) * (l3 - l2));
        W(k, 3) = R(k, l1, l3) / (14 * l2 * (l2 - l1) * (l2 - l3)) - 2 * (N - 1) * W(k, 7);
        W(k, 2) = R(k, l2, l3) / (14 * l1 * (l1 - l2) * (l1 - l3))
                  - 2 * (N - 1) * (W(k, 7) + W(k, 6) + (N - 2) * W(k, 8));
    }
    // Row 3 uses lp in place of l3, so its axis weights fall on generators 2, 3 and 5, and W(3,4)
    // stays 0.
    W(3, 5) = R(3, l1, l2) / (14 * lp * (lp - l1) * (lp - l2));
    W(3, 3) = R(3, l1, lp) / (14 * l2 * (l2 - l1) * (l2 - lp)) - 2 * (N - 1) * W(3, 7);
    W(3, 2) = R(3, l2, lp) / (14 * l1 * (l1 - l2) * (l1 - lp))
              - 2 * (N - 1) * (W(3, 7) + W(3, 6) + (N - 2) * W(3, 8));
    // This is the only non-centre entry of row 5, so finalWeights turns row 5 into minus the basic
    // rule everywhere except at generator 2.
    W(5, 2) = 1 / (6 * l1);

    // Generators.
    auto G = [GEN, N](int i, int I) -> double& { return at(GEN, N, i, I); };
    // The generators store square roots of the squared radii, so every coordinate of the all-equal
    // generator is sqrt(l0).
    for (int i = 1; i <= N; ++i) G(i, NGEN) = std::sqrt(l0);
    if (N > 2) {
        for (int i = 1; i <= 3; ++i) G(i, 8) = std::sqrt(l1);
    }
    G(1, 7) = std::sqrt(l1);
    G(2, 7) = std::sqrt(l2);
    G(1, 6) = std::sqrt(l1);
    G(2, 6) = std::sqrt(l1);
    G(1, 5) = std::sqrt(lp);
    G(1, 4) = std::sqrt(l3);
    G(1, 3) = std::sqrt(l2);
    G(1, 2) = std::sqrt(l1);

    // Must run after every row is filled, because it subtracts the unscaled basic row from the
    // null rows.
    finalWeights(NGEN, T, WT, NPERM);
    setErrc(ERRC, 5, 5, 1, 5);
}

// Six generators: the centre, the axis radii l2, l1 and lp, the pair (l1, l1), and the all-equal
// l0. Unlike RULE9, the axis generators 2 and 3 are at sqrt(l2) and sqrt(l1).
void RULE7(const int& NDIM, double* WT, double* GEN, double* ERRC, double* NPERM)
{
    const int N = NDIM;
    const int NGEN = 6;
    const double T = static_cast<double>(1 << N);
    auto W = [WT](int k, int I) -> double& { return at(WT, 5, k, I); };
    clear(GEN, N * NGEN);
    clear(WT, 5 * NGEN);

    const double l0 = LAM0;
    // lp is 0.75 squared. Its axis generator 4 is weighted only in null row 3; W(1,4) stays 0.
    const double lp = 0.5625;
    const double l1 = 4 / (15 - 5 / l0);
    const double rho = (1 - l1 / l0) / 27;
    const double l2 = (5 - 7 * l1 - 35 * rho) / (7 - 35 * l1 / 3 - 35 * rho / l0);

    at(NPERM, 1) = 1;
    at(NPERM, 2) = 2 * N;
    at(NPERM, 3) = 2 * N;
    at(NPERM, 4) = 2 * N;
    at(NPERM, 5) = 2 * N * (N - 1);
    // With 2^N all-equal points, the counts add to 1+6N+2N(N-1)+2^N, the NPTS of CUBCHK.
    at(NPERM, 6) = T;

    // Basic rule, degree 7 (unit-volume cube).
    W(1, 6) = 1 / cube(3 * l0) / T;
    // Computed before W(1,3), which subtracts 2(N-1) times it.
    W(1, 5) = (1 - 5 * l0 / 3) / (60 * (l1 - l0) * sq(l1));
    W(1, 3) = (1 - 5 * l2 / 3 - 5 * T * W(1, 6) * l0 * (l0 - l2)) / (10 * l1 * (l1 - l2))
              - 2 * (N - 1) * W(1, 5);
    W(1, 2) = (1 - 5 * l1 / 3 - 5 * T * W(1, 6) * l0 * (l0 - l1)) / (10 * l2 * (l2 - l1));

    // Lower-degree rules behind the null rules 1..3.
    W(2, 6) = 1 / (36 * cube(l0)) / T;
    W(2, 5) = (1 - 9 * T * W(2, 6) * sq(l0)) / (36 * sq(l1));
    W(2, 3) = (1 - 5 * l2 / 3 - 5 * T * W(2, 6) * l0 * (l0 - l2)) / (10 * l1 * (l1 - l2))
              - 2 * (N - 1) * W(2, 5);
    W(2, 2) = (1 - 5 * l1 / 3 - 5 * T * W(2, 6) * l0 * (l0 - l1)) / (10 * l2 * (l2 - l1));

    W(3, 6) = 5 / (108 * cube(l0)) / T;
    W(3, 5) = (1 - 9 * T * W(3, 6) * sq(l0)) / (36 * sq(l1));
    W(3, 3) = (1 - 5 * lp / 3 - 5 * T * W(3, 6) * l0 * (l0 - lp)) / (10 * l1 * (l1 - lp))
              - 2 * (N - 1) * W(3, 5);
    // Row 3 takes generator 4 in place of generator 2, so W(3,2) stays 0 until finalWeights.
    W(3, 4) = (1 - 5 * l1 / 3 - 5 * T * W(3, 6) * l0 * (l0 - l1)) / (10 * lp * (lp - l1));

    W(4, 6) = 1 / (54 * cube(l0)) / T;
    W(4, 5) = (1 - 18 * T * W(4, 6) * sq(l0)) / (72 * sq(l1));
    W(4, 3) = (1 - 10 * l2 / 3 - 10 * T * W(4, 6) * l0 * (l0 - l2)) / (20 * l1 * (l1 - l2))
              - 2 * (N - 1) * W(4, 5);
    W(4, 2) = (1 - 10 * l1 / 3 - 10 * T * W(4, 6) * l0 * (l0 - l1)) / (20 * l2 * (l2 - l1));

    auto G = [GEN, N](int i, int I) -> double& { return at(GEN, N, i, I); };
    for (int i = 1; i <= N; ++i) G(i, 6) = std::sqrt(l0);
    G(1, 5) = std::sqrt(l1);
    G(2, 5) = std::sqrt(l1);
    G(1, 4) = std::sqrt(lp);
    G(1, 3) = std::sqrt(l1);
    G(1, 2) = std::sqrt(l2);

    // The lower-degree rows become null rules here, after all weights are set.
    finalWeights(NGEN, T, WT, NPERM);
    setErrc(ERRC, 5, 5, 1, 5);
}

// Benchmark of the adaptive cubature CUBATR.
//
// 1. The program's kind of integrand: two components of a deformed Fermi surface in
//    (r, theta) over [0, 40] x [0, pi], relative tolerance 1e-4, KEY 0, MAXPTS 1e6:
//    evaluations, time per evaluation, and the share of time spent outside the integrand
//    (rules, heap, sums).  The integrand's own cost is timed separately on the very points
//    the cubature asked for.
// 2. Evaluations and time needed to reach true relative errors of 1e-4, 1e-6 and 1e-8 on
//    that integrand and on two smooth integrands with closed-form integrals, for CUBATR,
//    hcubature and pcubature (libcubature).  For each method the requested relative
//    tolerance is lowered from 0.1 in steps of 10^(1/4) until the true error meets the
//    target; the first call that does is reported.
#include "cubatr.hpp"

#include <cubature.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double PI = 3.141592653589793;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------
// Integrands, each in CUBATR's form; the peers get thin adaptors.

// Deformed Fermi surfaces: R(t) = R0 (1 + beta Y2(cos t)), diffuseness a.
struct Fermi {
    double r0, beta, a;
};
constexpr Fermi FERMI[2] = {{7.0, 0.3, 0.5}, {6.8, 0.25, 0.55}};

inline double y2(double c) { return std::sqrt(5 / (4 * PI)) * (3 * c * c - 1) / 2; }

void fermi(const int&, const double* x, const int& numfun, double* f)
{
    const double r = x[0], t = x[1];
    const double c = std::cos(t), s = std::sin(t);
    for (int j = 0; j < numfun; ++j) {
        const double R = FERMI[j].r0 * (1 + FERMI[j].beta * y2(c));
        f[j] = 2 * PI * r * r * s / (1 + std::exp((r - R) / FERMI[j].a));
    }
}

// Gaussian over [0, 2]^2: (sqrt(pi)/2 erf(2))^2.
void gauss(const int&, const double* x, const int&, double* f)
{
    f[0] = std::exp(-(x[0] * x[0] + x[1] * x[1]));
}
// Oscillatory over [0, 1]^2: cos(u + 3x + 4y).
void oscil(const int&, const double* x, const int&, double* f)
{
    f[0] = std::cos(0.6 + 3 * x[0] + 4 * x[1]);
}

Integrand ACTIVE = nullptr;
long PEER_CALLS = 0;
int peer(unsigned ndim, const double* x, void*, unsigned fdim, double* fval)
{
    ++PEER_CALLS;
    const int n = static_cast<int>(ndim), m = static_cast<int>(fdim);
    ACTIVE(n, x, m, fval);
    return 0;
}

struct Problem {
    const char* name;
    Integrand f;
    int numfun;
    double lo[2], hi[2];
    double exact[2];
};

// ---------------------------------------------------------------------------------------
// One integration by each method.

struct Outcome {
    long evals = 0;
    double seconds = 0;  // per call
    double relerr = 0;   // true relative error, worst component
    int status = 0;
};

std::vector<double> WORK;

// Whether calls are repeated for a timing or made once for their outcome.
bool TIMED = true;

template <class F>
double timePerCall(F&& call)
{
    // Repeat until at least 0.2 s have passed, at least 3 times.
    int reps = 0;
    const auto t0 = Clock::now();
    double elapsed = 0;
    do {
        call();
        ++reps;
        elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (TIMED && (elapsed < 0.2 || reps < 3));
    return elapsed / reps;
}

double worstRelErr(const Problem& p, const double* val)
{
    double w = 0;
    for (int j = 0; j < p.numfun; ++j) w = std::max(w, std::abs(val[j] - p.exact[j]) / std::abs(p.exact[j]));
    return w;
}

Outcome runCubatr(const Problem& p, double epsrel, int maxpts)
{
    const int ndim = 2, minpts = 0, key = 0, restar = 0;
    const double epsabs = 0;
    const int nw = static_cast<int>(WORK.size());
    double val[2], err[2];
    int neval = 0, ifail = 0;
    Outcome o;
    o.seconds = timePerCall([&] {
        CUBATR(ndim, p.numfun, p.lo, p.hi, minpts, maxpts, p.f, epsabs, epsrel, key, nw, restar,
               val, err, neval, ifail, WORK.data());
    });
    o.evals = neval;
    o.relerr = worstRelErr(p, val);
    o.status = ifail;
    return o;
}

Outcome runPeer(const Problem& p, double epsrel, std::size_t maxeval, bool hadaptive)
{
    double val[2], err[2];
    Outcome o;
    ACTIVE = p.f;
    o.seconds = timePerCall([&] {
        PEER_CALLS = 0;
        auto fn = hadaptive ? hcubature : pcubature;
        o.status = fn(static_cast<unsigned>(p.numfun), peer, nullptr, 2, p.lo, p.hi, maxeval, 0,
                      epsrel, ERROR_INDIVIDUAL, val, err);
    });
    o.evals = PEER_CALLS;
    o.relerr = worstRelErr(p, val);
    return o;
}

// ---------------------------------------------------------------------------------------
// Section 1: the program's integrand at the program's settings.

std::vector<double> POINTS;
void recordFermi(const int& ndim, const double* x, const int& numfun, double* f)
{
    POINTS.push_back(x[0]);
    POINTS.push_back(x[1]);
    fermi(ndim, x, numfun, f);
}

void programIntegrand()
{
    const int ndim = 2, numfun = 2, minpts = 0, maxpts = 1000000, key = 0, nw = 1000000,
              restar = 0;
    const double lo[2] = {0, 0}, hi[2] = {40, PI}, epsabs = 0,
                 epsrel = 9.999999747378752e-05;
    std::vector<double> work(nw);
    double val[2], err[2];
    int neval = 0, ifail = 0;

    POINTS.clear();
    CUBATR(ndim, numfun, lo, hi, minpts, maxpts, recordFermi, epsabs, epsrel, key, nw, restar,
           val, err, neval, ifail, work.data());
    const int nreg = static_cast<int>(work[nw - 1]);

    const double total = timePerCall([&] {
        CUBATR(ndim, numfun, lo, hi, minpts, maxpts, fermi, epsabs, epsrel, key, nw, restar,
               val, err, neval, ifail, work.data());
    });
    double sink = 0;
    const double integrand = timePerCall([&] {
        double f[2];
        for (std::size_t k = 0; k < POINTS.size(); k += 2) {
            fermi(ndim, &POINTS[k], numfun, f);
            sink += f[0] + f[1];
        }
    });
    volatile double keep = sink;
    (void)keep;
    std::printf("== Program integrand: 2 components, deformed Fermi surfaces over [0,40]x[0,pi],\n"
                "   KEY 0, EPSREL 1e-4, MAXPTS 1e6\n");
    std::printf("   IFAIL %d  regions %d  evaluations %d\n", ifail, nreg, neval);
    std::printf("   results %.10g %.10g  error estimates %.3g %.3g\n", val[0], val[1], err[0], err[1]);
    std::printf("   time per integration %.1f us, per evaluation %.1f ns\n", total * 1e6,
                total / neval * 1e9);
    std::printf("   integrand alone %.1f ns per evaluation; outside the integrand %.0f%% of the time\n",
                integrand / neval * 1e9, 100 * (1 - integrand / total));
}

// ---------------------------------------------------------------------------------------
// Section 2: cost of a true relative error.

void costToTarget(const Problem& p)
{
    std::printf("\n== %s: loosest requested tolerance (0.1 down in steps of 10^(1/4)) meeting the target\n",
                p.name);
    std::printf("   %-9s %-7s %10s %10s %10s %12s %6s\n", "method", "target", "requested", "true err",
                "evals", "time (us)", "status");
    const char* names[3] = {"CUBATR", "hcubature", "pcubature"};
    for (int m = 0; m < 3; ++m) {
        for (double target : {1e-4, 1e-6, 1e-8}) {
            Outcome o;
            double req = 0;
            bool met = false;
            auto attempt = [&](bool timed) {
                TIMED = timed;
                if (m == 0) return runCubatr(p, req, 20000000);
                return runPeer(p, req, 20000000, m == 1);
            };
            for (int i = 0; i <= 56 && !met; ++i) {
                req = 0.1 * std::pow(10.0, -i / 4.0);
                if (req < 1e-15) break;
                o = attempt(false);
                met = o.relerr <= target;
                if (o.evals >= 20000000) break;
            }
            if (met) o = attempt(true);
            if (met) {
                std::printf("   %-9s %-7.0e %10.2e %10.2e %10ld %12.1f %6d\n", names[m], target, req,
                            o.relerr, o.evals, o.seconds * 1e6, o.status);
            } else {
                std::printf("   %-9s %-7.0e %10s %10.2e %10ld %12.1f %6d  (not reached)\n", names[m],
                            target, "-", o.relerr, o.evals, o.seconds * 1e6, o.status);
            }
        }
    }
}

}  // namespace

int main()
{
    // Room for MAXPTS = 2e7 (153,847 regions).
    WORK.assign(1600000, 0.0);
    programIntegrand();

    Problem fermiP{"Deformed Fermi surfaces (2 components)", fermi, 2, {0, 0}, {40, PI}, {0, 0}};
    {
        // Reference: CUBATR at the tightest tolerance, checked against hcubature.
        const int ndim = 2, numfun = 2, minpts = 0, maxpts = 20000000, key = 0, restar = 0;
        const int nw = static_cast<int>(WORK.size());
        const double epsabs = 0, epsrel = 1e-14;
        double err[2], hval[2], herr[2];
        int neval = 0, ifail = 0;
        CUBATR(ndim, numfun, fermiP.lo, fermiP.hi, minpts, maxpts, fermi, epsabs, epsrel, key,
               nw, restar, fermiP.exact, err, neval, ifail, WORK.data());
        ACTIVE = fermi;
        hcubature(2, peer, nullptr, 2, fermiP.lo, fermiP.hi, 50000000, 0, 1e-13, ERROR_INDIVIDUAL,
                  hval, herr);
        std::printf("\n== Reference for the Fermi integrand: CUBATR %.16g %.16g (IFAIL %d, %d evals)\n"
                    "   hcubature differs by %.1e, %.1e relative\n",
                    fermiP.exact[0], fermiP.exact[1], ifail, neval,
                    std::abs(hval[0] - fermiP.exact[0]) / fermiP.exact[0],
                    std::abs(hval[1] - fermiP.exact[1]) / fermiP.exact[1]);
    }
    const double g = std::sqrt(PI) / 2 * std::erf(2.0);
    // cos(u + 3x + 4y) over the unit square: Re of e^{iu} (e^{3i}-1)/(3i) (e^{4i}-1)/(4i).
    auto oscExact = [] {
        const double u = 0.6;
        // (e^{ia}-1)/(ia) = (sin a + i(1 - cos a)) / a
        const double ar = std::sin(3.0) / 3, ai = (1 - std::cos(3.0)) / 3;
        const double br = std::sin(4.0) / 4, bi = (1 - std::cos(4.0)) / 4;
        const double pr = ar * br - ai * bi, pi = ar * bi + ai * br;
        return std::cos(u) * pr - std::sin(u) * pi;
    };
    const Problem problems[] = {
        fermiP,
        {"Gaussian exp(-x^2-y^2) over [0,2]^2", gauss, 1, {0, 0}, {2, 2}, {g * g, 0}},
        {"Oscillatory cos(0.6+3x+4y) over [0,1]^2", oscil, 1, {0, 0}, {1, 1}, {oscExact(), 0}},
    };
    for (const Problem& p : problems) costToTarget(p);
    return 0;
}

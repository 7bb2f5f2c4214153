// The context-carrying form of CUBATR: the classic form's bits, the user pointer
// delivered to every call, integrations nested inside an integrand, and integrations
// on several threads at once with the bits of the same ones one after the other.
#include "cubatr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Two components: exp(-k |x - x0|^2) and the same times x(1), per parameter set.
struct Peak {
    double k, x0;
    long calls = 0;
};

void peak(const int& ndim, const double* x, const int& numfun, double* f, void* user)
{
    Peak& p = *static_cast<Peak*>(user);
    ++p.calls;
    double s = 0;
    for (int i = 0; i < ndim; ++i) s += (x[i] - p.x0) * (x[i] - p.x0);
    f[0] = std::exp(-p.k * s);
    if (numfun > 1) f[1] = f[0] * x[0];
}

Peak CLASSIC{7.0, 0.3};
void classicPeak(const int& ndim, const double* x, const int& numfun, double* f)
{
    peak(ndim, x, numfun, f, &CLASSIC);
}

struct Outcome {
    double result[2], abserr[2];
    int neval, ifail;
};

Outcome integrate(Peak& p, int ndim, std::vector<double>& work)
{
    const std::vector<double> lo(ndim, 0.0), hi(ndim, 1.0);
    Outcome o;
    CUBATR(ndim, 2, lo.data(), hi.data(), 0, 50000, peak, &p, 0.0, 1e-7, 0,
           static_cast<int>(work.size()), 0, o.result, o.abserr, o.neval, o.ifail, work.data());
    return o;
}

bool same(const Outcome& a, const Outcome& b)
{
    return std::memcmp(a.result, b.result, sizeof a.result) == 0 &&
           std::memcmp(a.abserr, b.abserr, sizeof a.abserr) == 0 && a.neval == b.neval &&
           a.ifail == b.ifail;
}

}  // namespace

TEST(CubatureContext, SameBitsAsTheClassicFormAndEveryCallGetsTheUserPointer)
{
    for (int ndim : {2, 3}) {
        std::vector<double> work(200000);
        Peak p{CLASSIC.k, CLASSIC.x0};
        const Outcome withUser = integrate(p, ndim, work);
        EXPECT_EQ(p.calls, withUser.neval);
        Outcome classic;
        const std::vector<double> lo(ndim, 0.0), hi(ndim, 1.0);
        CUBATR(ndim, 2, lo.data(), hi.data(), 0, 50000, classicPeak, 0.0, 1e-7, 0,
               static_cast<int>(work.size()), 0, classic.result, classic.abserr, classic.neval,
               classic.ifail, work.data());
        EXPECT_TRUE(same(withUser, classic)) << ndim;
    }
}

namespace {

// The inner integral over y of exp(-k (x - x0)^2 - k (y - x0)^2), from an
// integration of its own inside the outer integrand: an integrand may now start
// integrations (each with its own WORK).
struct Nested {
    Peak inner{4.0, 0.5};
    std::vector<double> work = std::vector<double>(20000);
};

void outer(const int&, const double* x, const int&, double* f, void* user)
{
    Nested& n = *static_cast<Nested*>(user);
    const double lo[2] = {0.0, 0.0}, hi[2] = {1.0, 1.0};
    double r[1], e[1];
    int neval, ifail;
    CUBATR(2, 1, lo, hi, 0, 20000, peak, &n.inner, 0.0, 1e-10, 0,
           static_cast<int>(n.work.size()), 0, r, e, neval, ifail, n.work.data());
    f[0] = r[0] * std::exp(-4.0 * (x[0] - 0.5) * (x[0] - 0.5));
}

}  // namespace

TEST(CubatureContext, IntegrandMayIntegrate)
{
    Nested n;
    std::vector<double> work(20000);
    const double lo[2] = {0.0, 0.0}, hi[2] = {1.0, 2.0};
    double r[1], e[1];
    int neval, ifail;
    CUBATR(2, 1, lo, hi, 0, 5000, outer, &n, 0.0, 1e-9, 0, static_cast<int>(work.size()), 0, r,
           e, neval, ifail, work.data());
    // Int_0^1 exp(-4 (t - 1/2)^2) dt = sqrt(pi)/2 erf(1); the outer y-range of 2
    // multiplies, and the inner 2-D integral is the square of the 1-D one.
    const double one = std::sqrt(M_PI) / 2 * std::erf(1.0);
    EXPECT_EQ(ifail, 0);
    EXPECT_NEAR(r[0], 2.0 * one * one * one, 1e-8);
}

TEST(CubatureContext, ConcurrentIntegrationsGiveTheSequentialBits)
{
    const int kThreads = 4;
    std::vector<Outcome> sequential, concurrent(kThreads);
    for (int k = 0; k < kThreads; ++k) {
        Peak p{5.0 + k, 0.2 + 0.1 * k};
        std::vector<double> work(200000);
        sequential.push_back(integrate(p, 3, work));
    }
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            Peak p{5.0 + k, 0.2 + 0.1 * k};
            std::vector<double> work(200000);
            concurrent[k] = integrate(p, 3, work);
        });
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < kThreads; ++k) EXPECT_TRUE(same(concurrent[k], sequential[k])) << k;
}

// An integration allocates nothing: every global allocation is counted while CUBATR runs.
#include "cubatr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

namespace {
bool COUNTING = false;
long ALLOCS = 0;
}  // namespace

// Counts, then hands on to the usual allocator.
void* operator new(std::size_t n)
{
    // The aligned overload is a separate function from this replacement, so forwarding to it does
    // not call back into this counter.
    if (COUNTING) ++ALLOCS;
    return ::operator new(n, std::align_val_t{alignof(std::max_align_t)});
}
// Memory here came from the aligned operator new, so both deletes must release it through the
// matching aligned delete.
void operator delete(void* p) noexcept
{
    ::operator delete(p, std::align_val_t{alignof(std::max_align_t)});
}
void operator delete(void* p, std::size_t) noexcept
{
    ::operator delete(p, std::align_val_t{alignof(std::max_align_t)});
}

namespace {

void gauss(const int& ndim, const double* x, const int& numfun, double* f)
{
    double s = 0;
    for (int i = 0; i < ndim; ++i) s += (x[i] - 0.3) * (x[i] - 0.3);
    // Component j decays with exponent j+10, so the two components are 10 and 11 times the squared
    // distance from 0.3 in each coordinate.
    for (int j = 0; j < numfun; ++j) f[j] = std::exp(-(j + 10) * s);
}

TEST(NoAllocation, WholeIntegrationAndContinuation)
{
    const int ndim = 3, numfun = 2, minpts = 0, key = 0, nw = 200000;
    int maxpts = 20000;
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1}, epsabs = 0, epsrel = 1e-9;
    // The work array is sized before counting starts, so its allocation is not counted.
    std::vector<double> work(nw);
    double result[2], abserr[2];
    int neval = 0, ifail = -1;
    COUNTING = true;
    CUBATR(ndim, numfun, lo, hi, minpts, maxpts, gauss, epsabs, epsrel, key, nw, 0, result,
           abserr, neval, ifail, work.data());
    // The second call passes 1 in place of 0 with the same work array and a budget raised to
    // 40000; neval above 20000 shows it went beyond the first call's limit.
    maxpts = 40000;
    CUBATR(ndim, numfun, lo, hi, minpts, maxpts, gauss, epsabs, epsrel, key, nw, 1, result,
           abserr, neval, ifail, work.data());
    COUNTING = false;
    EXPECT_EQ(ALLOCS, 0);
    // With epsrel 1e-9 the test expects ifail 1 even after the 40000 budget.
    EXPECT_EQ(ifail, 1);
    EXPECT_GT(neval, 20000);
}

}  // namespace

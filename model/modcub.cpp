/*
 * Runs the model's two-dimensional CUBATR integrals over r in [0, RMAX] and a second variable. It
 * also formats the two-line diagnostic of a run that missed its accuracy, appending it to the
 * context's diagnostics string when one is set and printing it to standard output otherwise.
 */
#include "modcub.hpp"

#include <cstdio>

namespace {

// Integer in a field of w characters, asterisks when it does not fit.
std::string int_field(long v, int w) {
  std::string s = std::to_string(v);
  // For example, v = 123 with w = 2 gives "**", and v = 5 gives " 5".
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

}  // namespace

void model_cubature(int NUMFUN, double LO2, double HI2, IntegrandWithUser F, void* USER,
                    const ModelState& m, double* WORK, int NW, double* RESULT, int& NEVAL,
                    int& IFAIL) {
  const double lower[2] = {0.0, LO2};
  const double upper[2] = {m.RMAX, HI2};
  double abserr[2];
  // abserr is local, so the per-component error estimates are dropped; only RESULT, NEVAL and
  // IFAIL reach the caller.
  CUBATR(2, NUMFUN, lower, upper, 0, 1000000, F, USER, 0.0, m.EPSCUB, 0, NW, 0, RESULT, abserr,
         NEVAL, IFAIL, WORK);
}

std::string cubature_diagnostic(const char* name, int neval, int ifail) {
  return std::string("        CUBATR TEST RESULTS     ") + name + " CALLS = " + int_field(neval, 8) +
         ", IFAIL = " + int_field(ifail, 2) + "\n    N   ESTIMATED ERROR    INTEGRAL\n";
}

void write_cubature_diagnostic(const char* name, int neval, int ifail) {
  std::fputs(cubature_diagnostic(name, neval, ifail).c_str(), stdout);
}

void write_cubature_diagnostic(const char* name, int neval, int ifail, ModelContext& ctx) {
  // When the context has no diagnostics string, the text goes to the console overload instead.
  if (ctx.diagnostics) {
    *ctx.diagnostics += cubature_diagnostic(name, neval, ifail);
  } else {
    write_cubature_diagnostic(name, neval, ifail);
  }
}

#include "modcub.hpp"

#include <cstdio>
#include <string>

#include "state.hpp"

namespace {

// Integer in a field of w characters, asterisks when it does not fit.
std::string int_field(long v, int w) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

}  // namespace

void MODCUB(int NUMFUN, double LO2, double HI2, Integrand F, double* WORK, int NW, double* RESULT,
            int& NEVAL, int& IFAIL) {
  static double lower[2], upper[2], abserr[2];
  lower[0] = 0.0;
  lower[1] = LO2;
  upper[0] = MODEL.RMAX;
  upper[1] = HI2;
  CUBATR(2, NUMFUN, lower, upper, 0, 1000000, F, 0.0, MODEL.EPSCUB, 0, NW, 0, RESULT, abserr,
         NEVAL, IFAIL, WORK);
}

void CUBDIAG(const char* name, int neval, int ifail) {
  std::printf("        CUBATR TEST RESULTS     %s CALLS = %s, IFAIL = %s\n", name,
              int_field(neval, 8).c_str(), int_field(ifail, 2).c_str());
  std::printf("    N   ESTIMATED ERROR    INTEGRAL\n");
}

/*
 * Finds a local minimum of a one-variable function by Brent's method. The classic form passes its
 * function pointer through callClassic, using the pointer's address as USER. The main loop keeps a
 * bracket [a,b], the best point x, the second best w and the previous w in v. Each step tries a
 * parabola through x, w and v and falls back to a golden-section step. PAUSE and PAUSEON show a
 * message and, on a terminal, run typed lines as commands until an empty line is entered.
 */
#include "brent.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "freeread.hpp"

namespace {
// This is (3-√5)/2, the part of the larger segment that a golden step covers.
constexpr double kGold = 0.381966;  // golden-section fraction, as a decimal
constexpr double kZeps = 1e-10;     // absolute floor of the tolerance
constexpr int kItmax = 100;

// USER points at the classic BRENT's own parameter F, which lives until that call returns.
double callClassic(const double& x, void* user) { return (*static_cast<Objective*>(user))(x); }
}  // namespace

double BRENT(const double& AX, const double& BX, const double& CX, Objective F,
             const double& TOL, double& XMIN) {
  return BRENT(AX, BX, CX, callClassic, &F, TOL, XMIN);
}

double BRENT(const double& AX, const double& BX, const double& CX, ObjectiveWithUser F,
             void* USER, const double& TOL, double& XMIN, LimitHandler ON_LIMIT) {
  double a = AX < CX ? AX : CX;
  double b = AX > CX ? AX : CX;
  double x = BX, w = BX, v = BX;
  double e = 0.0, d = 0.0;
  double fx = F(x, USER);
  double fv = fx, fw = fx;
  for (int iter = 1; iter <= kItmax; ++iter) {
    const double xm = (a + b) / 2.0;
    const double tol1 = TOL * std::fabs(x) + kZeps;
    const double tol2 = 2.0 * tol1;
    // With TOL=1e-4 and x=2, tol1 is about 2e-4 and tol2 about 4e-4, so the search stops only once
    // b-a is at most about 8e-4.
    if (std::fabs(x - xm) <= tol2 - (b - a) / 2.0) {
      XMIN = x;
      return fx;
    }
    bool golden = true;
    // A parabola is tried only when the step before last was larger than tol1.
    if (std::fabs(e) > tol1) {
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      const double etemp = e;
      e = d;
      // The parabolic step is accepted only if it lands inside (a,b) and moves less than half the
      // step before last.
      if (!(std::fabs(p) >= std::fabs(q * etemp / 2.0) || p <= q * (a - x) || p >= q * (b - x))) {
        golden = false;
        d = p / q;
        const double u = x + d;
        // This keeps u at least tol2 from either end of the bracket.
        if (u - a < tol2 || b - u < tol2) d = (xm - x >= 0.0) ? tol1 : -tol1;
      }
    }
    if (golden) {
      e = (x >= xm) ? a - x : b - x;
      d = kGold * e;
    }
    // Steps are never shorter than tol1, so F is not evaluated at points too close to x to differ.
    const double u = (std::fabs(d) >= tol1) ? x + d : (d >= 0.0 ? x + tol1 : x - tol1);
    const double fu = F(u, USER);
    // When u is no worse than x, it becomes the best point, and x becomes the bracket end on the
    // far side.
    if (fu <= fx) {
      if (u >= x)
        a = x;
      else
        b = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x)
        a = u;
      else
        b = u;
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  const char* message = "Brent exceed maximum iterations.";
  if (ON_LIMIT) {
    ON_LIMIT(message, USER);
  } else {
    PAUSE(message);
  }
  XMIN = x;
  return fx;
}

void PAUSEON(const char* msg, std::FILE* in, std::FILE* out, bool interactive) {
  for (;;) {
    std::fprintf(out, "%s\n", msg);
    std::fflush(out);
    if (!interactive) return;
    std::string line;
    // errno is cleared so that the message reports the read's own error.
    errno = 0;
    if (!RDLINE(in, line)) {
      if (std::ferror(in))
        throw ReadError(std::string("console input: read error: ") + std::strerror(errno));
      return;
    }
    if (line.empty()) return;
    // Pending output is flushed so that it appears before the command's output.
    std::fflush(nullptr);
    if (std::system(line.c_str()) == -1) std::fprintf(out, "could not run the command\n");
  }
}

void PAUSE(const char* msg) {
  PAUSEON(msg, stdin, stdout, isatty(fileno(stdin)) != 0);
}

#include "report.hpp"

#include <cmath>
#include <cstdio>

std::string FIXFLD(double x, int w, int d) {
  std::string s;
  if (std::isnan(x)) {
    s = "NaN";
  } else if (std::isinf(x)) {
    s = x < 0 ? "-Infinity" : "Infinity";
  } else {
    // printf rounds the exact binary value to nearest, which is what the
    // field must show (x*10^d would round an already rounded product).
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", d, x);
    s = buf;
    if (static_cast<int>(s.size()) > w) {
      // The zero before the point is optional: drop it if that makes it fit.
      if (s.rfind("0.", 0) == 0)
        s.erase(0, 1);
      else if (s.rfind("-0.", 0) == 0)
        s.erase(1, 1);
    }
  }
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

std::string ROWTXT(const double row[6]) {
  std::string s = " ";
  s += FIXFLD(row[0], 9, 4);
  s += FIXFLD(row[1], 9, 4);
  for (int k = 2; k < 6; ++k) s += FIXFLD(row[k], 12, 4);
  return s;
}

void WRROW(OutputFile& f, const double row[6]) {
  write_text(f, ROWTXT(row) + "\n");
  flush_output(f);
}

void WRTEXT(OutputFile& f, const char* text) {
  write_text(f, std::string(" ") + text + "\n");
}

void WRHEAD(OutputFile& f, int ia, int iz) {
  static constexpr const char* kRule = "------------------------------------------------------";
  char first[64];
  std::snprintf(first, sizeof first, " A, Z= %12d%12d\n", ia, iz);
  write_text(f, first);
  WRTEXT(f, "Unit of Energy: MeV ");
  WRTEXT(f, "Ec : Coulomb energy with numerical integral ");
  WRTEXT(f, kRule);
  WRTEXT(f, "  Beta2,  Omega,   Ec,    Ecoul,   Esky+Ec,  Ecoul-Ec");
  WRTEXT(f, kRule);
  flush_output(f);
}

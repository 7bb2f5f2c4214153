#include "startup.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "freeread.hpp"
#include "report.hpp"
#include "state.hpp"

namespace {

// Opens the parameter file for reading; a missing file is created empty
// first, as an open-or-create would.
std::FILE* open_params(const char* name) {
  std::FILE* f = std::fopen(name, "r");
  if (!f && errno == ENOENT) {
    std::FILE* created = std::fopen(name, "a");
    if (created) {
      std::fclose(created);
      f = std::fopen(name, "r");
    }
  }
  return f;
}

// A real that, truncated toward zero, is a 32-bit integer.
bool fits_int(double x) { return std::isfinite(x) && x > -2147483649.0 && x < 2147483648.0; }

}  // namespace

int RUNDRV(RowStats* stats) {
  static const char* kParams = "DENSPARA.SKM";
  static const char* kResult = "RESULT.DAT";
  std::FILE* u1 = open_params(kParams);
  if (!u1) throw ReadError(std::string("cannot open ") + kParams + ": " + std::strerror(errno));
  std::FILE* u2 = std::fopen(kResult, "w");
  if (!u2) throw ReadError(std::string("cannot open ") + kResult + " for writing: " + std::strerror(errno));

  SETCON(MODEL);

  WRTEXT(stdout, "INPUT : A, Z (mass and charge number of nucleus)");
  std::fflush(stdout);
  TextUnit con{stdin, "console input", 0, {}};
  double az[2];
  READR(con, 2, az, "A and Z (2 numbers)");
  if (!fits_int(az[0]) || !fits_int(az[1]))
    throw ReadError("console input, line " + std::to_string(con.lineno) +
                    ": expected A and Z as finite numbers whose integer parts fit a 32-bit integer");
  MODEL.A = az[0];
  MODEL.Z = az[1];

  const int ia = static_cast<int>(MODEL.A);
  const int iz = static_cast<int>(MODEL.Z);
  WRHEAD(u2, ia, iz);
  WRHEAD(stdout, ia, iz);
  MODEL.Z = std::trunc(MODEL.Z);

  // Search the parameter file: four leading lines, then records of ten
  // numbers; the diffusenesses of every record read are kept, the radii only
  // of the first record that matches A and Z exactly.
  TextUnit par{u1, kParams, 0, {}};
  for (int k = 1; k <= 4; ++k) SKIPLN(par, "one of the 4 leading lines");
  bool found = false;
  while (!ATEOF(par)) {
    double f[10];
    READR(par, 10, f, "a record of 10 numbers");
    MODEL.AP = f[3];
    MODEL.AN = f[5];
    if (f[0] == MODEL.A && f[1] == MODEL.Z) {
      MODEL.RP = f[4];
      MODEL.RN = f[6];
      found = true;
      break;
    }
  }
  std::fclose(u1);
  if (!found) {
    WRTEXT(stdout, "Please input charge density distribution.");
    std::fclose(u2);
    return 0;
  }
  SCAN(u2, stats);
  std::fclose(u2);
  return 0;
}

#include "startup.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "checkedio.hpp"
#include "fit.hpp"
#include "freeread.hpp"
#include "output.hpp"
#include "params.hpp"
#include "report.hpp"
#include "run_context.hpp"

namespace {

// A real that, truncated toward zero, is a 32-bit integer.
bool fits_int(double x) { return std::isfinite(x) && x > -2147483649.0 && x < 2147483648.0; }

// The line on standard error that tells a user whose nucleus is missing how
// to derive its record; the command only when nucdef-fit takes the numbers.
void hint_missing(const char* params, double A, double Z) {
  std::string line = std::string("nucdef: ") + params + " has no record of A = " +
                     shortest_decimal(A) + ", Z = " + shortest_decimal(Z);
  if (A == std::trunc(A) && A >= kFitMinA && A <= kFitMaxA && Z >= 1.0 && Z < A)
    line += "; nucdef-fit " + shortest_decimal(A) + " " + shortest_decimal(Z) + " " + params +
            " derives it from the model and appends it";
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

int RUNDRV(RowStats* stats) {
  static const char* kParams = "DENSPARA.SKM";
  static const char* kResult = "RESULT.DAT";
  // The parameter file is closed on every way out, read errors included.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> u1(open_parameter_file(kParams, kParams),
                                                     std::fclose);
  // RESULT.DAT is replaced: it must not be the parameter file or a file that
  // a standard stream reads or writes (nucdef > RESULT.DAT).
  {
    FileSet files;
    files.add_input_fd(fileno(u1.get()), kParams);
    files.add_input_fd(STDIN_FILENO, "standard input");
    files.add_output_fd(STDOUT_FILENO, "standard output");
    files.add_output_fd(STDERR_FILENO, "standard error");
    files.add_existing_output(kResult, kResult);
  }
  OutputFile u2 = open_output(kResult, kResult);
  OutputFile& console = standard_output();

  SETCON(MODEL);

  WRTEXT(console, "INPUT : A, Z (mass and charge number of nucleus)");
  flush_output(console);
  TextUnit con;
  con.fp = stdin;
  con.name = "console input";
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
  WRHEAD(console, ia, iz);
  MODEL.Z = std::trunc(MODEL.Z);

  // Search the parameter file for the first record that matches A and Z
  // exactly.
  TextUnit par;
  par.fp = u1.get();
  par.name = kParams;
  DensityRecord rec;
  const bool found = find_density_record(par, MODEL.A, MODEL.Z, rec);
  u1.reset();
  if (!found) {
    WRTEXT(console, "Please input charge density distribution.");
    flush_output(console);
    hint_missing(kParams, MODEL.A, MODEL.Z);
    close_output(u2);
    return 0;
  }
  check_density_record(kParams, rec);
  MODEL.AP = rec.AP;
  MODEL.RP = rec.RP;
  MODEL.AN = rec.AN;
  MODEL.RN = rec.RN;
  SCAN(u2, stats);
  close_output(u2);
  return 0;
}

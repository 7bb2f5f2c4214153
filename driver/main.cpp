// nucdef: energy of a nucleus against its quadrupole deformation.
//
// Reads A and Z from the console, looks up the nucleus's density parameters in
// "DENSPARA.SKM" (working directory), and writes the report to "RESULT.DAT"
// and the console.  Exit status 0 on every normal end (also when the nucleus
// is not in the file); 2 when an input cannot be read, a file cannot be
// opened, the record found holds values the scan cannot compute, or a write
// to "RESULT.DAT" or standard output fails (a file-size limit included), or
// RESULT.DAT is the parameter file or a standard stream's file, after one
// message on standard error.
//
// `nucdef --help` and `nucdef --version` print their text with status 0; any
// other argument is refused with status 2 (the program reads its input from
// the console, never from its arguments).  Without arguments, the run above.
#include <cstdio>
#include <cstring>
#include <exception>

#include "checkedio.hpp"
#include "output.hpp"
#include "startup.hpp"

namespace {

constexpr const char* kUsage =
    "usage: nucdef            (then type A and Z, e.g. 238 92)\n"
    "       printf '238 92\\n' | nucdef\n"
    "\n"
    "The energy of a nucleus against its quadrupole deformation beta2 = -0.5 ... 1.0: the Skyrme\n"
    "(SkM*) energy-density functional with extended Thomas-Fermi kinetic densities and the\n"
    "Coulomb energy, for densities deformed from the spherical ones of the nucleus's record.\n"
    "\n"
    "Reads the mass number A and the charge number Z from standard input, the density\n"
    "parameters of that nucleus from DENSPARA.SKM in the working directory (derive a missing\n"
    "record with nucdef-fit A Z DENSPARA.SKM), and writes the report to RESULT.DAT and the\n"
    "console.\n"
    "\n"
    "Exit status: 0 the report is complete (also when the nucleus is not in the file: the\n"
    "console says so); 2 an input that cannot be read, a file that cannot be opened or written,\n"
    "or a record the scan cannot compute (one line on standard error).\n"
    "\n"
    "  -h, --help     this text\n"
    "      --version  the version\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
      std::fputs("nucdef 1.0\n", stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
    }
    std::fputs("nucdef: takes no arguments (A and Z are read from standard input); see nucdef --help\n", stderr);
    return 2;
  }
  if (!open_standard_descriptors()) return 2;
  ignore_file_size_signal();  // a file-size limit is a write error, reported
  try {
    const int status = RUNDRV();
    close_output(standard_output());
    return status;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "nucdef: %s\n", e.what());
    return 2;
  }
}

// nucdef: energy of a nucleus against its quadrupole deformation.
//
// Reads A and Z from the console, looks up the nucleus's density parameters in
// "DENSPARA.SKM" (working directory), and writes the report to "RESULT.DAT"
// and the console.  Exit status 0 on every normal end (also when the nucleus
// is not in the file); 2 when an input cannot be read or a file cannot be
// opened, after one message on standard error.
#include <cstdio>
#include <exception>

#include "startup.hpp"

int main() {
  try {
    return RUNDRV();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "nucdef: %s\n", e.what());
    return 2;
  }
}

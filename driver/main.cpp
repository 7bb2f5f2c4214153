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
#include <cstdio>
#include <exception>

#include "checkedio.hpp"
#include "output.hpp"
#include "startup.hpp"

int main() {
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

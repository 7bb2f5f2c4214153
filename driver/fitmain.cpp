// nucdef-fit: the spherical density parameters of a nucleus from the model's
// own energy functional.
//
//   nucdef-fit A Z [PARAMETER-FILE]
//
// Finds RP, AP, RN, AN that minimise Esky + Ec at zero deformation with the
// densities normalised to Z protons and A - Z neutrons, and writes the record
// of the parameter file (A, Z, N, AP, RP, AN, RN, rms radii of protons and
// neutrons, the minimum energy) to standard output, or appends it to
// PARAMETER-FILE (created with its four leading lines when missing; replaced
// whole, never half written).  One progress line per minimisation step goes
// to standard error.
//
// Exit status: 0 with the record; 1 when no minimum was found inside the
// search box (nothing written); 2 on a bad argument, a file that cannot be
// written (also one that is standard error, or beyond a file-size limit) or
// a failed write to standard output, after one message on standard error
// (the file untouched).  Progress and summary lines on standard error are
// not checked: losing them loses no result.  Messages show the bytes of the
// arguments that are not printable as \xNN.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "append.hpp"
#include "checkedio.hpp"
#include "fit.hpp"
#include "freeread.hpp"
#include "output.hpp"
#include "printable.hpp"

namespace {

int bad(const std::string& msg) {
  std::fprintf(stderr, "nucdef-fit: %s\n", printable(msg).c_str());
  return 2;
}

// A whole number in [lo, hi], or false.
bool whole(const char* text, double lo, double hi, double& v) {
  return PARSNUM(text, v) && std::isfinite(v) && v == std::trunc(v) && v >= lo && v <= hi;
}

void progress(int it, int, const double* x, double f, double step, int nfev) {
  std::fprintf(stderr,
               "nucdef-fit: step %2d: E = %.6f MeV  RP = %.6f  AP = %.6f  RN = %.6f  AN = %.6f"
               "  (largest change %.1e fm, %d energy evaluations)\n",
               it, f, x[0], x[1], x[2], x[3], step, nfev);
}

}  // namespace

int main(int argc, char** argv) {
  if (!open_standard_descriptors()) return 2;
  ignore_file_size_signal();
  if (argc < 3 || argc > 4) return bad("usage: nucdef-fit A Z [PARAMETER-FILE]");
  double a, z;
  if (!whole(argv[1], kFitMinA, kFitMaxA, a))
    return bad(std::string("A must be a whole number from 2 to 400, found '") + argv[1] + "'");
  if (!whole(argv[2], 1.0, a - 1.0, z))
    return bad(std::string("Z must be a whole number from 1 to A - 1 = ") +
               std::to_string(static_cast<int>(a) - 1) + ", found '" + argv[2] + "'");
  std::string err;
  if (argc == 4) {
    if (!check_appendable(argv[3], err)) return bad(err);
    try {
      FileSet files;
      files.add_output_fd(STDERR_FILENO, "standard error");
      files.add_output(argv[3], OutputUse::file, argv[3]);
    } catch (const OutputError& e) {
      return bad(e.what());
    }
  }

  FitResult fit;
  ModelState state;
  fit_nucleus(a, z, progress, fit, state);
  if (fit.IFAIL != 0) {
    std::fprintf(stderr, "nucdef-fit: no minimum for A = %d, Z = %d: %s; nothing written\n",
                 static_cast<int>(a), static_cast<int>(z), fit_failure_reason(fit.IFAIL));
    return 1;
  }
  const std::string rec = fit_record(a, z, fit);
  if (argc == 4) {
    if (!append_line(argv[3], fit_file_header(), rec, err)) return bad(err);
  } else {
    try {
      write_text(standard_output(), rec + "\n");
      close_output(standard_output());
    } catch (const WriteError& e) {
      return bad(e.what());
    }
  }
  std::fprintf(stderr, "nucdef-fit: A = %d, Z = %d: minimum E = %.4f MeV after %d steps, %d energy evaluations%s%s\n",
               static_cast<int>(a), static_cast<int>(z), fit.E, fit.steps, fit.nfev,
               argc == 4 ? "; appended to " : "", argc == 4 ? printable(argv[3]).c_str() : "");
  return 0;
}

// One-based access to arrays, the way the classic routines index them: element
// (i) of a vector, element (i, j) of a column-major matrix with leading
// dimension ld, and column j of such a matrix.  The pointers are to element
// (1) or (1, 1); nothing is checked.  The one helper of the cubature and the
// Poisson solver (and of the potential grid in the model).
#pragma once

#include <cstddef>

namespace onebased {

inline double& at(double* a, int i) { return a[i - 1]; }
inline const double& at(const double* a, int i) { return a[i - 1]; }

inline double& at(double* a, int ld, int i, int j) {
  return a[static_cast<std::ptrdiff_t>(j - 1) * ld + (i - 1)];
}
inline const double& at(const double* a, int ld, int i, int j) {
  return a[static_cast<std::ptrdiff_t>(j - 1) * ld + (i - 1)];
}

inline double* column(double* a, int ld, int j) {
  return a + static_cast<std::ptrdiff_t>(j - 1) * ld;
}

}  // namespace onebased

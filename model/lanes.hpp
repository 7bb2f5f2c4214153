// Two doubles in one vector register, for inner loops that run two elements
// at a time (the GCC and Clang vector extension: SSE2 on x86-64, plain
// scalar code where the machine has no such register).  The operations are
// element-wise, each the same rounding as its scalar form; sums that gather
// lanes run in the order the code writes, whatever the machine.
#pragma once

#include <cstring>

namespace lanes {

typedef double Pair __attribute__((vector_size(16)));

inline Pair load2(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store2(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }
inline Pair splat(double x) { return Pair{x, x}; }

}  // namespace lanes

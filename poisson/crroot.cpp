// Root sets of the block polynomials of the cyclic reduction: 2 cos values
// in ascending order, with the caller's pi (PIVAL for the classic form).
#include <cmath>

#include "crint.hpp"

using onebased::at;

void CRROOT(const int& N, const int& NGRP, const double& SHIFT, const double& EXTRA,
            double* A) {
  CRROOT(N, NGRP, SHIFT, EXTRA, A, PIVAL());
}

void CRROOT(const int& N, const int& NGRP, const double& SHIFT, const double& EXTRA,
            double* A, const double& PI) {
  if (N == 0) return;
  if (NGRP == 1) {
    // Chebyshev-type roots 2 cos(((N+1-I) - SHIFT) pi/(N + EXTRA)).
    const double Y = PI / (static_cast<double>(N) + EXTRA);
    for (int I = 1; I <= N; ++I) {
      const double arg = (static_cast<double>(N + 1 - I) - SHIFT) * Y;
      at(A, I) = 2.0 * std::cos(arg);
    }
  } else {
    // NGRP interleaved groups: -2 cos(x pi/(N+NGRP)) for x = 1, 2, ...,
    // skipping the multiples of G+1.
    const int G = N / NGRP;
    const double H = PI / static_cast<double>(N + NGRP);
    for (int K = 1; K <= NGRP; ++K) {
      for (int I = 1; I <= G; ++I) {
        const double arg = static_cast<double>((K - 1) * (G + 1) + I) * H;
        at(A, (K - 1) * G + I) = -2.0 * std::cos(arg);
      }
    }
  }
}

// Rational tridiagonal kernels: apply prod (T - r_l I) / prod (T - r_k I) to
// one vector (CRTRID) or to three vectors with a common denominator (CRTRIP),
// one shifted Thomas solve per denominator factor.
#include <cmath>
#include <limits>

#include "crint.hpp"

void CRTRID(const int& NB, const int& NC, const int& M, const double* a, const double* b,
            const double* c, double* y, const double* r, double* d, double* w) {
  // 1-based views of the vectors, as the recurrences are written.
  auto A = [a](int i) { return a[i - 1]; };
  auto B = [b](int i) { return b[i - 1]; };
  auto C = [c](int i) { return c[i - 1]; };
  auto Y = [y](int i) -> double& { return y[i - 1]; };
  auto D = [d](int i) -> double& { return d[i - 1]; };
  auto R = [r](int k) { return r[k - 1]; };
  constexpr double EPS = std::numeric_limits<double>::epsilon();

  const double R1 = NB + 1;
  const double R2 = NC + 1;
  int L = static_cast<int>(R1 / R2);
  int NUM = 1;  // index of the next numerator root
  for (int K = 1; K <= NB; ++K) {
    const double X = R(K);
    if (K == L) {
      // (T - X)^-1 (T - X') v = v + (X - X') (T - X)^-1 v
      const double S = X - R(NB + NUM);
      for (int I = 0; I < M; ++I) {
        w[I] = y[I];
        y[I] = S * y[I];
      }
    }
    double Z = 1.0 / (B(1) - X);
    D(1) = C(1) * Z;
    Y(1) = Y(1) * Z;
    for (int I = 2; I <= M - 1; ++I) {
      Z = 1.0 / (B(I) - X - A(I) * D(I - 1));
      D(I) = C(I) * Z;
      Y(I) = (Y(I) - A(I) * Y(I - 1)) * Z;
    }
    // Last pivot.  When T - X is singular (the Neumann block of a singular
    // problem shifted by its own eigenvalue) this pivot is zero in exact
    // arithmetic, but what the elimination leaves is not: every row adds the
    // rounding of its own pivot, of order eps (|b(I)| + |X| + |a(I) d(I-1)|)
    // (the diagonal holds 2 plus the small scaled radial operator, so the
    // absolute size of b and X matters, not that of b - X), weighted by the
    // squared ratio of the null vector's entries (about 1 for the near
    // constant null vectors here); and a root meant to be exactly 2 that
    // comes from a cosine of the single-precision pi is off by 17 eps times 2.
    // Dividing by that residue would add a huge multiple of the null vector
    // to the solution.  So a last pivot within M * 64 eps of the size of its
    // terms is taken as zero, which picks the solution with y(M) = 0.  A
    // pivot of a regular factor is far above this bound (those of the
    // Poisson solves of the program are all at least 1).
    const double BX = B(M) - X;
    const double AD = A(M) * D(M - 1);
    Z = BX - AD;
    const double ROUND = 64.0 * EPS * M * (std::fabs(B(M)) + std::fabs(X) + std::fabs(AD));
    if (std::fabs(Z) > ROUND) {
      Y(M) = (Y(M) - A(M) * Y(M - 1)) / Z;
    } else {
      Y(M) = 0.0;
    }
    for (int I = M - 1; I >= 1; --I) Y(I) = Y(I) - D(I) * Y(I + 1);
    if (K == L) {
      for (int I = 0; I < M; ++I) y[I] = y[I] + w[I];
      NUM = NUM + 1;
      L = static_cast<int>(NUM * R1 / R2);
    }
  }
}

void CRTRIP(const int& M, const double* a, const double* b, const double* c, const int* K,
            double* y1, double* y2, double* y3, const double* r, double* d, double* w1,
            double* w2, double* w3) {
  auto A = [a](int i) { return a[i - 1]; };
  auto B = [b](int i) { return b[i - 1]; };
  auto C = [c](int i) { return c[i - 1]; };
  auto D = [d](int i) -> double& { return d[i - 1]; };
  auto R = [r](int k) { return r[k - 1]; };

  const int K1 = K[0], K2 = K[1], K3 = K[2], K4 = K[3];
  const double R1 = K1 + 1, R2 = K2 + 1, R3 = K3 + 1, R4 = K4 + 1;
  // P1..P3: the denominator step after which each vector takes its next
  // numerator factor; 0 (never reached) when only the denominator applies.
  const bool numer = K2 + K3 + K4 != 0;
  int P1 = 0, P2 = 0, P3 = 0;
  int C1 = 1, C2 = 1, C3 = 1;
  if (numer) {
    P1 = static_cast<int>(R1 / R2);
    P2 = static_cast<int>(R1 / R3);
    P3 = static_cast<int>(R1 / R4);
  }
  auto copy = [M](const double* from, double* to) {
    for (int I = 0; I < M; ++I) to[I] = from[I];
  };
  for (int N = 1; N <= K1; ++N) {
    const double X = R(N);
    if (N == P1) copy(y1, w1);
    if (N == P2) copy(y2, w2);
    if (N == P3) copy(y3, w3);
    // (T - X) z = y for the three vectors with common multipliers; no guard
    // on the last pivot.
    double Z = 1.0 / (B(1) - X);
    D(1) = C(1) * Z;
    y1[0] = y1[0] * Z;
    y2[0] = y2[0] * Z;
    y3[0] = y3[0] * Z;
    for (int I = 2; I <= M; ++I) {
      Z = 1.0 / (B(I) - X - A(I) * D(I - 1));
      if (I < M) D(I) = C(I) * Z;  // d(M) is never used
      y1[I - 1] = (y1[I - 1] - A(I) * y1[I - 2]) * Z;
      y2[I - 1] = (y2[I - 1] - A(I) * y2[I - 2]) * Z;
      y3[I - 1] = (y3[I - 1] - A(I) * y3[I - 2]) * Z;
    }
    for (int I = M - 1; I >= 1; --I) {
      y1[I - 1] = y1[I - 1] - D(I) * y1[I];
      y2[I - 1] = y2[I - 1] - D(I) * y2[I];
      y3[I - 1] = y3[I - 1] - D(I) * y3[I];
    }
    // Numerator factor after the solve: (X - X') (T - X)^-1 v + v.
    if (N == P1) {
      const double S = X - R(K1 + C1);
      for (int I = 0; I < M; ++I) y1[I] = S * y1[I] + w1[I];
      C1 = C1 + 1;
      P1 = static_cast<int>(C1 * R1 / R2);
    }
    if (N == P2) {
      const double S = X - R(K1 + K2 + C2);
      for (int I = 0; I < M; ++I) y2[I] = S * y2[I] + w2[I];
      C2 = C2 + 1;
      P2 = static_cast<int>(C2 * R1 / R3);
    }
    if (N == P3) {
      const double S = X - R(K1 + K2 + K3 + C3);
      for (int I = 0; I < M; ++I) y3[I] = S * y3[I] + w3[I];
      C3 = C3 + 1;
      P3 = static_cast<int>(C3 * R1 / R4);
    }
  }
}

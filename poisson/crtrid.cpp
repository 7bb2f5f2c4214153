// Rational tridiagonal kernels: apply prod (T - r_l I) / prod (T - r_k I) to
// one vector (CRTRID) or to three vectors with a common denominator (CRTRIP),
// one shifted Thomas solve per denominator factor.
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "crint.hpp"

using onebased::at;

namespace {

// Two columns at a time: the same IEEE operations on each lane as on a scalar, so the
// bits do not change; the loads and stores take any alignment.
using Lanes = double __attribute__((vector_size(16)));
inline Lanes load2(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store2(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

namespace {

// The Thomas elimination of T - X I for one shift (T = double, N = 1) or for N pairs of
// shifts side by side (T = Lanes; the same operations on each lane, the N pairs
// interleaved so that their divisions overlap): the reciprocal pivots of rows 1..M-1 of
// shift k go to P[k], and the last pivot itself and the last multiplier product are left
// in LAST and AD.
template <class T, int N>
void eliminate(int M, const double* a, const double* b, const double* c, const T* X,
               double* const* P, T* LAST, T* AD) {
  constexpr int W = std::is_same_v<T, double> ? 1 : 2;
  T Z[N], D[N];  // D: multiplier of the row just eliminated
  auto store = [&](int i) {
    for (int n = 0; n < N; ++n) {
      for (int w = 0; w < W; ++w) {
        if constexpr (W == 1) {
          P[n][i] = Z[n];
        } else {
          P[W * n + w][i] = Z[n][w];
        }
      }
    }
  };
  for (int n = 0; n < N; ++n) {
    Z[n] = 1.0 / (b[0] - X[n]);
    D[n] = c[0] * Z[n];
  }
  store(0);
  for (int i = 1; i < M - 1; ++i) {
    for (int n = 0; n < N; ++n) {
      Z[n] = 1.0 / (b[i] - X[n] - a[i] * D[n]);
      D[n] = c[i] * Z[n];
    }
    store(i);
  }
  for (int n = 0; n < N; ++n) {
    const T BX = b[M - 1] - X[n];
    AD[n] = a[M - 1] * D[n];
    LAST[n] = BX - AD[n];
  }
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
double guarded_last(int M, double bM, double X, double last, double AD) {
  constexpr double EPS = std::numeric_limits<double>::epsilon();
  const double ROUND = 64.0 * EPS * M * (std::fabs(bM) + std::fabs(X) + std::fabs(AD));
  return std::fabs(last) > ROUND ? last : 0.0;
}

}  // namespace

void shifted_pivots(int M, const double* a, const double* b, const double* c, double X,
                    double* P) {
  double last, AD;
  eliminate<double, 1>(M, a, b, c, &X, &P, &last, &AD);
  P[M - 1] = guarded_last(M, b[M - 1], X, last, AD);
}

void shifted_pivots(int M, const double* a, const double* b, const double* c, int n,
                    const double* X, double* P) {
  constexpr int kPairs = 4;  // eight shifts at a time
  int k = 0;
  for (; k + 2 * kPairs <= n; k += 2 * kPairs) {
    Lanes x[kPairs], last[kPairs], AD[kPairs];
    double* rows[2 * kPairs];
    for (int j = 0; j < kPairs; ++j) x[j] = load2(X + k + 2 * j);
    for (int j = 0; j < 2 * kPairs; ++j) rows[j] = P + static_cast<std::ptrdiff_t>(k + j) * M;
    eliminate<Lanes, kPairs>(M, a, b, c, x, rows, last, AD);
    for (int j = 0; j < 2 * kPairs; ++j)
      rows[j][M - 1] = guarded_last(M, b[M - 1], X[k + j], last[j / 2][j % 2], AD[j / 2][j % 2]);
  }
  for (; k < n; ++k) shifted_pivots(M, a, b, c, X[k], P + static_cast<std::ptrdiff_t>(k) * M);
}

namespace {

// A few vectors (B <= 8): the running values stay in registers from row to row, so
// the recurrences run at the latency of their arithmetic, the B of them side by side.
// With kExtra, one more vector ye, contiguous, takes the solve with its own pivots Pe
// in the same sweeps (a further independent recurrence for the processor to overlap).
// B = 1 without extra is the single vector of CRTRID.
template <int B, bool kExtra>
void shifted_solve_few(int M, const double* a, const double* c, const double* P, double* Y,
                       const double* Pe, double* ye) {
  constexpr int kPairs = B / 2;
  constexpr bool kOdd = B % 2 != 0;
  Lanes v[kPairs > 0 ? kPairs : 1];
  double t = 0.0, te = 0.0;
  auto row = [Y](int i) { return Y + static_cast<std::ptrdiff_t>(i) * B; };
  {
    const double z = P[0];
    double* y = row(0);
    for (int k = 0; k < kPairs; ++k) store2(y + 2 * k, v[k] = load2(y + 2 * k) * z);
    if constexpr (kOdd) y[B - 1] = t = y[B - 1] * z;
    if constexpr (kExtra) ye[0] = te = ye[0] * Pe[0];
  }
  for (int i = 1; i < M - 1; ++i) {
    const double ai = a[i], z = P[i];
    double* y = row(i);
    for (int k = 0; k < kPairs; ++k) store2(y + 2 * k, v[k] = (load2(y + 2 * k) - ai * v[k]) * z);
    if constexpr (kOdd) y[B - 1] = t = (y[B - 1] - ai * t) * z;
    if constexpr (kExtra) ye[i] = te = (ye[i] - ai * te) * Pe[i];
  }
  {
    const double last = P[M - 1], am = a[M - 1];
    double* y = row(M - 1);
    if (last != 0.0) {
      for (int k = 0; k < kPairs; ++k)
        store2(y + 2 * k, v[k] = (load2(y + 2 * k) - am * v[k]) / last);
      if constexpr (kOdd) y[B - 1] = t = (y[B - 1] - am * t) / last;
    } else {
      for (int k = 0; k < kPairs; ++k) store2(y + 2 * k, v[k] = Lanes{0.0, 0.0});
      if constexpr (kOdd) y[B - 1] = t = 0.0;
    }
    if constexpr (kExtra) {
      const double laste = Pe[M - 1];
      ye[M - 1] = te = laste != 0.0 ? (ye[M - 1] - am * te) / laste : 0.0;
    }
  }
  for (int i = M - 2; i >= 0; --i) {
    const double d = c[i] * P[i];
    double* y = row(i);
    for (int k = 0; k < kPairs; ++k) store2(y + 2 * k, v[k] = load2(y + 2 * k) - d * v[k]);
    if constexpr (kOdd) y[B - 1] = t = y[B - 1] - d * t;
    if constexpr (kExtra) ye[i] = te = ye[i] - c[i] * Pe[i] * te;
  }
}

// The batched solve for B > 8, vector pairs through memory (enough of them to keep the
// processor busy).
void shifted_solve_many(int M, const double* a, const double* c, const double* P, double* Y,
                        int B);

template <bool kExtra>
void shifted_solve_dispatch(int M, const double* a, const double* c, const double* P, double* Y,
                            int B, const double* Pe, double* ye) {
  switch (B) {
    case 1: return shifted_solve_few<1, kExtra>(M, a, c, P, Y, Pe, ye);
    case 2: return shifted_solve_few<2, kExtra>(M, a, c, P, Y, Pe, ye);
    case 3: return shifted_solve_few<3, kExtra>(M, a, c, P, Y, Pe, ye);
    case 4: return shifted_solve_few<4, kExtra>(M, a, c, P, Y, Pe, ye);
    case 5: return shifted_solve_few<5, kExtra>(M, a, c, P, Y, Pe, ye);
    case 6: return shifted_solve_few<6, kExtra>(M, a, c, P, Y, Pe, ye);
    case 7: return shifted_solve_few<7, kExtra>(M, a, c, P, Y, Pe, ye);
    case 8: return shifted_solve_few<8, kExtra>(M, a, c, P, Y, Pe, ye);
    default: break;
  }
  shifted_solve_many(M, a, c, P, Y, B);
  if constexpr (kExtra) shifted_solve_few<1, false>(M, a, c, Pe, ye, nullptr, nullptr);
}

}  // namespace

void shifted_solve(int M, const double* a, const double* c, const double* P, double* Y,
                   int B, const double* Pe, double* ye) {
  if (ye && B == 0) {
    shifted_solve_few<1, false>(M, a, c, Pe, ye, nullptr, nullptr);
  } else if (ye) {
    shifted_solve_dispatch<true>(M, a, c, P, Y, B, Pe, ye);
  } else {
    shifted_solve_dispatch<false>(M, a, c, P, Y, B, nullptr, nullptr);
  }
}

namespace {

void shifted_solve_many(int M, const double* a, const double* c, const double* P, double* Y,
                        int B) {
  // Forward elimination, row by row; within a row the B vectors side by side.
  {
    const double z = P[0];
    int k = 0;
    for (; k + 1 < B; k += 2) store2(Y + k, load2(Y + k) * z);
    for (; k < B; ++k) Y[k] = Y[k] * z;
  }
  for (int i = 1; i < M - 1; ++i) {
    const double ai = a[i], z = P[i];
    double* y = Y + static_cast<std::ptrdiff_t>(i) * B;
    const double* yp = y - B;
    int k = 0;
    for (; k + 1 < B; k += 2) store2(y + k, (load2(y + k) - ai * load2(yp + k)) * z);
    for (; k < B; ++k) y[k] = (y[k] - ai * yp[k]) * z;
  }
  {
    double* y = Y + static_cast<std::ptrdiff_t>(M - 1) * B;
    const double* yp = y - B;
    const double last = P[M - 1], am = a[M - 1];
    if (last != 0.0) {
      int k = 0;
      for (; k + 1 < B; k += 2) store2(y + k, (load2(y + k) - am * load2(yp + k)) / last);
      for (; k < B; ++k) y[k] = (y[k] - am * yp[k]) / last;
    } else {
      for (int k = 0; k < B; ++k) y[k] = 0.0;
    }
  }
  // Back substitution with the multipliers c(i)/p(i).
  for (int i = M - 2; i >= 0; --i) {
    const double d = c[i] * P[i];
    double* y = Y + static_cast<std::ptrdiff_t>(i) * B;
    const double* yn = y + B;
    int k = 0;
    for (; k + 1 < B; k += 2) store2(y + k, load2(y + k) - d * load2(yn + k));
    for (; k < B; ++k) y[k] = y[k] - d * yn[k];
  }
}

}  // namespace

void rational_solve(int NB, int NC, int M, const double* a, const double* b, const double* c,
                    const double* r, double* Y, int B, const ShiftedPivots* PIVOTS, double* D,
                    double* SAVE, const ExtraColumn* extra) {
  // The pivots of shift X: from the table, or formed in `scratch`.
  auto pivots = [&](double X, double* scratch) -> const double* {
    const double* P = PIVOTS ? PIVOTS->find(X) : nullptr;
    if (P) return P;
    shifted_pivots(M, a, b, c, X, scratch);
    return scratch;
  };
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(M) * B;
  const double R1 = NB + 1;
  const double R2 = NC + 1;
  int L = static_cast<int>(R1 / R2);
  int NUM = 1;  // index of the next numerator root
  for (int K = 1; K <= NB; ++K) {
    const double X = r[K - 1];
    if (K == L) {
      // (T - X)^-1 (T - X') v = v + (X - X') (T - X)^-1 v
      const double S = X - r[NB + NUM - 1];
      for (std::ptrdiff_t k = 0; k < n; ++k) {
        SAVE[k] = Y[k];
        Y[k] = S * Y[k];
      }
    }
    const double* P = B > 0 ? pivots(X, D) : nullptr;
    if (extra) {
      shifted_solve(M, a, c, P, Y, B, pivots(extra->roots[K - 1], extra->scratch), extra->y);
    } else {
      shifted_solve(M, a, c, P, Y, B);
    }
    if (K == L) {
      for (std::ptrdiff_t k = 0; k < n; ++k) Y[k] = Y[k] + SAVE[k];
      NUM = NUM + 1;
      L = static_cast<int>(NUM * R1 / R2);
    }
  }
}

void CRTRID(const int& NB, const int& NC, const int& M, const double* a, const double* b,
            const double* c, double* y, const double* r, double* d, double* w) {
  rational_solve(NB, NC, M, a, b, c, r, y, 1, nullptr, d, w);
}

void CRTRIP(const int& M, const double* a, const double* b, const double* c, const int* K,
            double* y1, double* y2, double* y3, const double* r, double* d, double* w1,
            double* w2, double* w3) {
  auto A = [a](int i) { return at(a, i); };
  auto B = [b](int i) { return at(b, i); };
  auto C = [c](int i) { return at(c, i); };
  auto D = [d](int i) -> double& { return at(d, i); };
  auto R = [r](int k) { return at(r, k); };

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

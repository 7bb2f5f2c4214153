#include "eigenvalues.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace micro {

namespace {

// Two doubles in one vector register (the GCC and Clang vector extension;
// SSE2 on x86-64): the inner loops of the reduction run two columns at a
// time, in a fixed order whatever the machine.
typedef double Pair __attribute__((vector_size(16)));
inline Pair load2(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store2(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }
inline Pair splat(double x) { return Pair{x, x}; }

// Eigenvalues of [[a, b], [b, c]]: rt1 of the larger magnitude, rt2 from
// the determinant (no cancellation).
void eigenvalues_2x2(double a, double b, double c, double& rt1, double& rt2) {
  const double sm = a + c, df = a - c, adf = std::fabs(df), tb = b + b, ab = std::fabs(tb);
  const double acmx = std::fabs(a) > std::fabs(c) ? a : c, acmn = std::fabs(a) > std::fabs(c) ? c : a;
  double rt;
  if (adf > ab)
    rt = adf * std::sqrt(1.0 + (ab / adf) * (ab / adf));
  else if (adf < ab)
    rt = ab * std::sqrt(1.0 + (adf / ab) * (adf / ab));
  else
    rt = ab * std::sqrt(2.0);
  if (sm < 0.0) {
    rt1 = 0.5 * (sm - rt);
    rt2 = (acmx / rt1) * acmn - (b / rt1) * b;
  } else if (sm > 0.0) {
    rt1 = 0.5 * (sm + rt);
    rt2 = (acmx / rt1) * acmn - (b / rt1) * b;
  } else {
    rt1 = 0.5 * rt;
    rt2 = -0.5 * rt;
  }
}

}  // namespace

void tridiagonal_eigenvalues(int n, double* d, double* e) {
  if (n <= 1) return;
  const double eps = 0.5 * DBL_EPSILON, eps2 = eps * eps;
  const int max_sweeps = 30 * n;
  int sweeps = 0;
  int l1 = 0;
  while (l1 < n) {
    if (l1 > 0) e[l1 - 1] = 0.0;
    // The end of the unreduced block that starts at l1.
    int m = l1;
    for (; m < n - 1; ++m)
      if (std::fabs(e[m]) <= std::sqrt(std::fabs(d[m])) * std::sqrt(std::fabs(d[m + 1])) * eps) {
        e[m] = 0.0;
        break;
      }
    int l = l1, lend = m;
    const int lsv = l, lendsv = lend;
    l1 = m + 1;
    if (lend == l) continue;
    for (int i = l; i < lend; ++i) e[i] *= e[i];
    // Iterate from the end with the smaller diagonal element.
    if (std::fabs(d[lend]) < std::fabs(d[l])) {
      lend = lsv;
      l = lendsv;
    }
    if (lend >= l) {
      // QL: eigenvalues found at the top, l moving down.
      while (l <= lend) {
        int mm = l;
        for (; mm < lend; ++mm)
          if (std::fabs(e[mm]) <= eps2 * std::fabs(d[mm] * d[mm + 1])) break;
        if (mm < lend) e[mm] = 0.0;
        double p = d[l];
        if (mm == l) {
          ++l;
          continue;
        }
        if (mm == l + 1) {
          double rt1, rt2;
          eigenvalues_2x2(d[l], std::sqrt(e[l]), d[l + 1], rt1, rt2);
          d[l] = rt1;
          d[l + 1] = rt2;
          e[l] = 0.0;
          l += 2;
          continue;
        }
        if (sweeps == max_sweeps) break;
        ++sweeps;
        const double rte = std::sqrt(e[l]);
        double sigma = (d[l + 1] - p) / (2.0 * rte);
        const double r0 = std::hypot(sigma, 1.0);
        sigma = p - rte / (sigma + std::copysign(r0, sigma));
        double c = 1.0, s = 0.0, gamma = d[mm] - sigma;
        p = gamma * gamma;
        for (int i = mm - 1; i >= l; --i) {
          const double bb = e[i], r = p + bb;
          if (i != mm - 1) e[i + 1] = s * r;
          const double oldc = c;
          c = p / r;
          s = bb / r;
          const double oldgam = gamma, alpha = d[i];
          gamma = c * (alpha - sigma) - s * oldgam;
          d[i + 1] = oldgam + (alpha - gamma);
          p = c != 0.0 ? (gamma * gamma) / c : oldc * bb;
        }
        e[l] = s * p;
        d[l] = sigma + gamma;
      }
    } else {
      // QR: eigenvalues found at the bottom, l moving up.
      while (l >= lend) {
        int mm = l;
        for (; mm > lend; --mm)
          if (std::fabs(e[mm - 1]) <= eps2 * std::fabs(d[mm] * d[mm - 1])) break;
        if (mm > lend) e[mm - 1] = 0.0;
        double p = d[l];
        if (mm == l) {
          --l;
          continue;
        }
        if (mm == l - 1) {
          double rt1, rt2;
          eigenvalues_2x2(d[l], std::sqrt(e[l - 1]), d[l - 1], rt1, rt2);
          d[l] = rt1;
          d[l - 1] = rt2;
          e[l - 1] = 0.0;
          l -= 2;
          continue;
        }
        if (sweeps == max_sweeps) break;
        ++sweeps;
        const double rte = std::sqrt(e[l - 1]);
        double sigma = (d[l - 1] - p) / (2.0 * rte);
        const double r0 = std::hypot(sigma, 1.0);
        sigma = p - rte / (sigma + std::copysign(r0, sigma));
        double c = 1.0, s = 0.0, gamma = d[mm] - sigma;
        p = gamma * gamma;
        for (int i = mm; i <= l - 1; ++i) {
          const double bb = e[i], r = p + bb;
          if (i != mm) e[i - 1] = s * r;
          const double oldc = c;
          c = p / r;
          s = bb / r;
          const double oldgam = gamma, alpha = d[i + 1];
          gamma = c * (alpha - sigma) - s * oldgam;
          d[i] = oldgam + (alpha - gamma);
          p = c != 0.0 ? (gamma * gamma) / c : oldc * bb;
        }
        e[l - 1] = s * p;
        d[l] = sigma + gamma;
      }
    }
    if (sweeps == max_sweeps) {
      for (int i = 0; i < n - 1; ++i)
        if (e[i] != 0.0) throw std::runtime_error("tridiagonal_eigenvalues: no convergence");
    }
  }
  std::sort(d, d + n);
}

void symmetric_eigenvalues(int n, double* a, double* values, EigenScratch& scratch) {
  if (n <= 0) return;
  const size_t un = static_cast<size_t>(n);
  scratch.v.resize(2 * un + 2);
  scratch.p.resize(2 * un + 2);
  scratch.off.resize(un);
  double* v = scratch.v.data();   // this step's Householder vector, v_0 = 1
  double* v1 = v + un + 1;        // the next step's
  double* p = scratch.p.data();   // B v, then w
  double* p1 = p + un + 1;        // the next step's B v
  double* off = scratch.off.data();
  // The upper triangle holds the matrix: B(r, c), c >= r, of the trailing
  // block of step k at a[(k + 1 + r) n + k + 1 + c]; the lower one is never read.
  auto row_of = [&](int k) { return a + static_cast<size_t>(k) * un; };

  // The reflection of step k from row k right of the diagonal (already
  // updated by the steps before): false when the row is reduced already.
  auto reflect = [&](int k, double* vk, double& tau) {
    const int m = n - k - 1;
    const double* x = row_of(k) + k + 1;
    values[k] = row_of(k)[k];
    const double alpha = x[0];
    double tail = 0.0;
    for (int q = 1; q < m; ++q) tail += x[q] * x[q];
    if (tail == 0.0) {
      off[k] = alpha;  // H = I
      return false;
    }
    const double norm = std::sqrt(alpha * alpha + tail);
    const double beta = alpha <= 0.0 ? norm : -norm;
    tau = (beta - alpha) / beta;
    const double scale = 1.0 / (alpha - beta);
    vk[0] = 1.0;
    for (int q = 1; q < m; ++q) vk[q] = x[q] * scale;
    off[k] = beta;
    return true;
  };
  // Row r (columns r .. m-1) of a block times u, into acc (p_c += B(r, c) u_r
  // for c > r) and returned (B(r, r ..) . u).
  auto symv_row = [](const double* row, int r, int m, const double* u, double* acc) {
    const double ur = u[r];
    const Pair ur2 = splat(ur);
    Pair s2 = {0.0, 0.0}, t2 = {0.0, 0.0};
    int c = r + 1;
    for (; c + 4 <= m; c += 4) {
      const Pair b = load2(row + c), b1 = load2(row + c + 2);
      s2 += b * load2(u + c);
      t2 += b1 * load2(u + c + 2);
      store2(acc + c, load2(acc + c) + b * ur2);
      store2(acc + c + 2, load2(acc + c + 2) + b1 * ur2);
    }
    for (; c + 2 <= m; c += 2) {
      const Pair b = load2(row + c);
      s2 += b * load2(u + c);
      store2(acc + c, load2(acc + c) + b * ur2);
    }
    s2 += t2;
    double s = row[r] * ur + (s2[0] + s2[1]);
    for (; c < m; ++c) {
      s += row[c] * u[c];
      acc[c] += row[c] * ur;
    }
    return s;
  };
  // Row r of a block minus v_r w^T + w_r v^T, columns r .. m-1.
  auto update_row = [](double* row, int r, int m, const double* vv, const double* ww) {
    const double vr = vv[r], wr = ww[r];
    const Pair vr2 = splat(vr), wr2 = splat(wr);
    int c = r;
    for (; c + 4 <= m; c += 4) {
      store2(row + c, load2(row + c) - (vr2 * load2(ww + c) + wr2 * load2(vv + c)));
      store2(row + c + 2, load2(row + c + 2) - (vr2 * load2(ww + c + 2) + wr2 * load2(vv + c + 2)));
    }
    for (; c + 2 <= m; c += 2) store2(row + c, load2(row + c) - (vr2 * load2(ww + c) + wr2 * load2(vv + c)));
    for (; c < m; ++c) row[c] -= vr * ww[c] + wr * vv[c];
  };

  // Both at once on row r of this block, which is row r - 1 of the next:
  // the update with (vv, ww), then the product of the updated row with the
  // next step's vector u into acc (indices of the next block, one less).
  auto update_and_symv_row = [](double* row, int r, int m, const double* vv, const double* ww, const double* u,
                                double* acc) {
    const double vr = vv[r], wr = ww[r], ur = u[r - 1];
    const Pair vr2 = splat(vr), wr2 = splat(wr), ur2 = splat(ur);
    row[r] -= vr * ww[r] + wr * vv[r];
    Pair s2 = {0.0, 0.0}, t2 = {0.0, 0.0};
    int c = r + 1;
    for (; c + 4 <= m; c += 4) {
      const Pair b = load2(row + c) - (vr2 * load2(ww + c) + wr2 * load2(vv + c));
      const Pair b1 = load2(row + c + 2) - (vr2 * load2(ww + c + 2) + wr2 * load2(vv + c + 2));
      store2(row + c, b);
      store2(row + c + 2, b1);
      s2 += b * load2(u + c - 1);
      t2 += b1 * load2(u + c + 1);
      store2(acc + c - 1, load2(acc + c - 1) + b * ur2);
      store2(acc + c + 1, load2(acc + c + 1) + b1 * ur2);
    }
    for (; c + 2 <= m; c += 2) {
      const Pair b = load2(row + c) - (vr2 * load2(ww + c) + wr2 * load2(vv + c));
      store2(row + c, b);
      s2 += b * load2(u + c - 1);
      store2(acc + c - 1, load2(acc + c - 1) + b * ur2);
    }
    s2 += t2;
    double s = row[r] * ur + (s2[0] + s2[1]);
    for (; c < m; ++c) {
      row[c] -= vr * ww[c] + wr * vv[c];
      s += row[c] * u[c - 1];
      acc[c - 1] += row[c] * ur;
    }
    return s;
  };

  double tau = 0.0;
  bool has = n >= 3 && reflect(0, v, tau);
  if (has) {
    const int m = n - 1;
    double* B = row_of(1) + 1;
    for (int c = 0; c < m; ++c) p[c] = 0.0;
    for (int r = 0; r < m; ++r) p[r] += symv_row(B + static_cast<size_t>(r) * un, r, m, v, p);
  }
  for (int k = 0; k + 2 < n; ++k) {
    const int m = n - k - 1;  // size of the trailing block of step k
    double* B = row_of(k + 1) + k + 1;
    if (has) {
      // w = tau B v - (tau^2/2) (v . B v) v.
      double pv = 0.0;
      for (int c = 0; c < m; ++c) {
        p[c] *= tau;
        pv += p[c] * v[c];
      }
      const double half = 0.5 * tau * pv;
      for (int c = 0; c < m; ++c) p[c] -= half * v[c];
      update_row(B, 0, m, v, p);
    }
    // The next step's reflection from the updated first row; its block
    // (rows 1 .. m-1 of this one) is updated and multiplied by the next
    // vector in one pass over each row.
    double tau1 = 0.0;
    const bool next = k + 3 < n && reflect(k + 1, v1, tau1);
    if (next)
      for (int c = 0; c + 1 < m; ++c) p1[c] = 0.0;
    for (int r = 1; r < m; ++r) {
      double* row = B + static_cast<size_t>(r) * un;
      if (has && next) {
        p1[r - 1] += update_and_symv_row(row, r, m, v, p, v1, p1);
        continue;
      }
      if (has) update_row(row, r, m, v, p);
      // Row r of this block is row r - 1 of the next, shifted by one column.
      if (next) p1[r - 1] += symv_row(row + 1, r - 1, m - 1, v1, p1);
    }
    std::swap(v, v1);
    std::swap(p, p1);
    tau = tau1;
    has = next;
  }
  if (n >= 2) {
    values[n - 2] = row_of(n - 2)[n - 2];
    off[n - 2] = row_of(n - 2)[n - 1];
  }
  values[n - 1] = row_of(n - 1)[n - 1];
  tridiagonal_eigenvalues(n, values, off);
}

}  // namespace micro

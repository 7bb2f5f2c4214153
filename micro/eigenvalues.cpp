/*
 * Computes the eigenvalues of a dense symmetric matrix. symmetric_eigenvalues first reduces the
 * matrix to tridiagonal form with Eigen, using the Tridiagonalization held in the caller's
 * EigenScratch. It copies the diagonal into the output and the subdiagonal into the scratch's
 * vector, then calls tridiagonal_eigenvalues. That routine splits the tridiagonal matrix into
 * unreduced blocks and runs a square-root-free QL or QR iteration on each one, finishing any 2x2
 * block with eigenvalues_2x2. A single sweep counter is shared by all blocks, so the limit of 30 n
 * sweeps bounds the whole matrix, not each block.
 */
#include "eigenvalues.hpp"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace micro {

namespace {

// Eigenvalues of [[a, b], [b, c]]: rt1 of the larger magnitude, rt2 from
// the determinant (no cancellation).
void eigenvalues_2x2(double a, double b, double c, double& rt1, double& rt2) {
  // rt is sqrt(df^2 + (2b)^2), the gap between the two eigenvalues. It is scaled by the larger of
  // |df| and |2b| so that neither square overflows.
  const double sm = a + c, df = a - c, adf = std::fabs(df), tb = b + b, ab = std::fabs(tb);
  const double acmx = std::fabs(a) > std::fabs(c) ? a : c, acmn = std::fabs(a) > std::fabs(c) ? c : a;
  double rt;
  if (adf > ab)
    rt = adf * std::sqrt(1.0 + (ab / adf) * (ab / adf));
  else if (adf < ab)
    rt = ab * std::sqrt(1.0 + (adf / ab) * (adf / ab));
  else
    rt = ab * std::sqrt(2.0);
  // rt1 takes the sign of the trace, so sm and rt add without cancelling, and rt2 comes from det /
  // rt1. For a=2, b=1, c=0: rt = 2 sqrt2 ≈ 2.828, rt1 ≈ 2.414, rt2 = (2/2.414)*0 - (1/2.414)*1 ≈
  // -0.414, which is 1 ± sqrt2.
  if (sm < 0.0) {
    rt1 = 0.5 * (sm - rt);
    rt2 = (acmx / rt1) * acmn - (b / rt1) * b;
  } else if (sm > 0.0) {
    rt1 = 0.5 * (sm + rt);
    rt2 = (acmx / rt1) * acmn - (b / rt1) * b;
  } else {
    // With zero trace the eigenvalues are +rt/2 and -rt/2.
    rt1 = 0.5 * rt;
    rt2 = -0.5 * rt;
  }
}

}  // namespace

void tridiagonal_eigenvalues(int n, double* d, double* e) {
  // A 1x1 matrix is its own eigenvalue, and returning here leaves e untouched.
  if (n <= 1) return;
  const double eps = 0.5 * DBL_EPSILON, eps2 = eps * eps;
  const int max_sweeps = 30 * n;
  int sweeps = 0;
  int l1 = 0;
  while (l1 < n) {
    if (l1 > 0) e[l1 - 1] = 0.0;
    // The end of the unreduced block that starts at l1.
    int m = l1;
    // The split test compares |e_m| with eps sqrt|d_m| sqrt|d_m+1|, taking the roots separately so
    // the product d_m d_m+1 cannot overflow.
    for (; m < n - 1; ++m)
      if (std::fabs(e[m]) <= std::sqrt(std::fabs(d[m])) * std::sqrt(std::fabs(d[m + 1])) * eps) {
        e[m] = 0.0;
        break;
      }
    int l = l1, lend = m;
    const int lsv = l, lendsv = lend;
    l1 = m + 1;
    // A 1x1 block is already an eigenvalue.
    if (lend == l) continue;
    // From here on e holds squared off-diagonal entries, which both the root-free step and the
    // eps2 deflation test expect.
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
        // A 2x2 block is solved directly, with sqrt recovering b from its stored square.
        if (mm == l + 1) {
          double rt1, rt2;
          eigenvalues_2x2(d[l], std::sqrt(e[l]), d[l + 1], rt1, rt2);
          d[l] = rt1;
          d[l + 1] = rt2;
          e[l] = 0.0;
          l += 2;
          continue;
        }
        // Once the limit is reached, every later block still deflates 1x1 and 2x2 pieces but takes
        // no more steps; the scan after the block reports any leftover coupling.
        if (sweeps == max_sweeps) break;
        ++sweeps;
        const double rte = std::sqrt(e[l]);
        // The shift is the eigenvalue of the leading 2x2 block nearer p, formed so the denominator
        // never cancels. For p=1, d[l+1]=3, rte=1: sigma=1, r0=sqrt2, shift = 1 - 1/2.414 ≈ 0.586
        // = 2 - sqrt2.
        double sigma = (d[l + 1] - p) / (2.0 * rte);
        const double r0 = std::hypot(sigma, 1.0);
        sigma = p - rte / (sigma + std::copysign(r0, sigma));
        // The step chases from mm up to l. c and s are the squared cosine and sine, and p carries
        // gamma^2/c from one step to the next.
        double c = 1.0, s = 0.0, gamma = d[mm] - sigma;
        p = gamma * gamma;
        for (int i = mm - 1; i >= l; --i) {
          const double bb = e[i], r = p + bb, inv_r = 1.0 / r;
          // The first step has no earlier rotation whose off-diagonal entry needs writing.
          if (i != mm - 1) e[i + 1] = s * r;
          const double oldc = c;
          c = p * inv_r;
          s = bb * inv_r;
          const double oldgam = gamma, alpha = d[i];
          const double num = p * (alpha - sigma) - bb * oldgam;  // gamma r
          gamma = num * inv_r;
          d[i + 1] = oldgam + (alpha - gamma);
          // When c is zero the quotient would be 0/0, so oldc * bb is used instead.
          p = c != 0.0 ? (num * num) / (r * p) : oldc * bb;  // gamma^2 / c
        }
        e[l] = s * p;
        d[l] = sigma + gamma;
      }
    } else {
      // QR: eigenvalues found at the bottom, l moving up.
      while (l >= lend) {
        // This mirrors the QL branch with indices running upward; e[i-1] couples d[i-1] and d[i].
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
          const double bb = e[i], r = p + bb, inv_r = 1.0 / r;
          if (i != mm) e[i - 1] = s * r;
          const double oldc = c;
          c = p * inv_r;
          s = bb * inv_r;
          const double oldgam = gamma, alpha = d[i + 1];
          const double num = p * (alpha - sigma) - bb * oldgam;
          gamma = num * inv_r;
          d[i] = oldgam + (alpha - gamma);
          p = c != 0.0 ? (num * num) / (r * p) : oldc * bb;
        }
        e[l - 1] = s * p;
        d[l] = sigma + gamma;
      }
    }
    // Any off-diagonal entry still nonzero after the limit means some block did not converge.
    if (sweeps == max_sweeps) {
      for (int i = 0; i < n - 1; ++i)
        if (e[i] != 0.0) throw std::runtime_error("tridiagonal_eigenvalues: no convergence");
    }
  }
  // Blocks leave their eigenvalues in no particular order, so d is sorted ascending.
  std::sort(d, d + n);
}

// off holds the subdiagonal and is sized n, one entry more than the n-1 that are filled.
struct EigenScratch::Reduction {
  Eigen::Tridiagonalization<Eigen::MatrixXd> tridiagonal;
  std::vector<double> off;
};

// The destructor and moves of the unique_ptr are defined here, where Reduction is a complete type.
EigenScratch::EigenScratch() : reduction_(std::make_unique<Reduction>()) {}
EigenScratch::~EigenScratch() = default;
EigenScratch::EigenScratch(EigenScratch&&) noexcept = default;
EigenScratch& EigenScratch::operator=(EigenScratch&&) noexcept = default;

void symmetric_eigenvalues(int n, const double* a, double* values, EigenScratch& scratch) {
  if (n <= 0) return;
  // Row-major with the upper triangle filled is, read column-major, the
  // lower triangle that the reduction reads.
  EigenScratch::Reduction& r = *scratch.reduction_;
  // Map views a as column-major n x n data without copying it.
  r.tridiagonal.compute(Eigen::Map<const Eigen::MatrixXd>(a, n, n));
  const auto diagonal = r.tridiagonal.diagonal();
  const auto sub = r.tridiagonal.subDiagonal();
  r.off.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) values[i] = diagonal(i);
  for (int i = 0; i + 1 < n; ++i) r.off[static_cast<size_t>(i)] = sub(i);
  // values ends up holding the eigenvalues in ascending order, and r.off is overwritten.
  tridiagonal_eigenvalues(n, values, r.off.data());
}

}  // namespace micro

#include "coulomb.hpp"

#include <cmath>

#include "modcub.hpp"
#include "hlmcyl.hpp"
#include "shape.hpp"
#include "state.hpp"

namespace {

constexpr int kMr = 400;  // intervals in r
constexpr int kNz = 800;  // intervals in z
constexpr int kLd = kMr + 1;

// The potential grid and what its solve needs; persists for the whole run.
struct Grid {
  double DR, DZ;
  double RGRID[kMr + 1];
  double ZGRID[kNz + 1];
  double PHI[kLd * (kNz + 1)];
  double WPOIS[10000];
  double BDRLO[kNz + 1], BDRHI[kNz + 1], BDZLO[kMr + 1], BDZHI[kMr + 1];  // all zero, never read
};
Grid g;

// 1-based, column-major access to PHI.
inline double& phi(int i, int j) { return g.PHI[(i - 1) + kLd * (j - 1)]; }

// Proton density at distance d from the centre, polar cosine c.
double rho_p(double d, double c) {
  const ModelState& m = MODEL;
  const double S = RADFN(c, m.PI, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P);
  return m.RHOP / (std::exp((d - m.RP * S) / m.AP) + 1.0);
}

void build_grid() {
  const ModelState& m = MODEL;
  g.DR = m.RMAX / 400.0;
  for (int i = 1; i <= kMr + 1; ++i) g.RGRID[i - 1] = static_cast<double>(i - 1) * g.DR;
  g.DZ = (m.ZMAX - (-m.ZMAX)) / 800.0;
  for (int j = 1; j <= kNz + 1; ++j) g.ZGRID[j - 1] = static_cast<double>(j - 1) * g.DZ + (-m.ZMAX);
  for (int i = 1; i <= kMr + 1; ++i) {
    const double r = g.RGRID[i - 1];
    for (int j = 1; j <= kNz + 1; ++j) {
      const double z = g.ZGRID[j - 1];
      const double d = std::sqrt(z * z + r * r);
      if (i == kMr + 1 || j == 1 || j == kNz + 1) {
        phi(i, j) = m.Z / d;  // point charge Z on the outer boundary
      } else {
        const double rho = (d == 0.0) ? m.RHOP : rho_p(d, z / d);
        phi(i, j) = -4.0 * m.PI * rho;
      }
    }
  }
  // Axis at r = 0 (no condition), Phi given at r = RMAX and at z = -+ZMAX.
  double pert = 0.0;
  int ierr = 0;
  HLMCYL(0.0, m.RMAX, kMr, 5, g.BDRLO, g.BDRHI, -m.ZMAX, m.ZMAX, kNz, 1, g.BDZLO, g.BDZHI, 0.0,
         g.PHI, kLd, pert, ierr, g.WPOIS);
}

constexpr int kNw = 10000000;
double g_work[kNw];

}  // namespace

double VCOUL(double r, double z) {
  ModelState& m = MODEL;
  if (m.GRIDOK == 0) {
    build_grid();
    m.GRIDOK = 1;
  }
  if (r > m.RMAX || z < -m.ZMAX || z > m.ZMAX) return m.Z / std::sqrt(r * r + z * z);
  const int I = static_cast<int>(r / g.DR + 1.0);
  const int J = static_cast<int>((z - (-m.ZMAX)) / g.DZ + 1.0);
  const double dr = r - g.RGRID[I - 1];
  const double dz = z - g.ZGRID[J - 1];
  const double P = phi(I, J);
  const double sr = (I <= kMr) ? (phi(I + 1, J) - P) / g.DR : 0.0;
  const double sz = (J <= kNz) ? (phi(I, J + 1) - P) / g.DZ : 0.0;
  const double srz = (I <= kMr && J <= kNz)
                         ? (phi(I + 1, J + 1) + P - phi(I + 1, J) - phi(I, J + 1)) / g.DZ / g.DR
                         : 0.0;
  return P + sr * dr + sz * dz + srz * dr * dz;
}

void FCOUL2(const int&, const double* x, const int&, double* f) {
  const ModelState& m = MODEL;
  const double r = x[0], z = x[1];
  const double d2 = r * r + z * z;
  if (d2 == 0.0) {
    f[0] = 0.0;
    return;
  }
  const double d = std::sqrt(d2);
  const double rho = rho_p(d, z / d);
  f[0] = VCOUL(r, z) * (m.PI * 1.440000057220459 * r * rho);
}

void ECINT(double& E, int* neval) {
  static double result[1];
  int n = 0, ifail = 0;
  MODCUB(1, -MODEL.ZMAX, MODEL.ZMAX, FCOUL2, g_work, kNw, result, n, ifail);
  if (ifail != 0) CUBDIAG("FCOUL2", n, ifail);
  E = result[0];
  if (neval) *neval = n;
}

double PHIAT(int i, int j) { return phi(i, j); }

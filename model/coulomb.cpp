#include "coulomb.hpp"

#include <cmath>

#include "constants.hpp"
#include "hlmcyl.hpp"
#include "modcub.hpp"
#include "onebased.hpp"
#include "shape.hpp"

namespace {

using onebased::at;
using Grid = PotentialGrid;
constexpr int kMr = Grid::kMr, kNz = Grid::kNz, kLd = Grid::kLd;

// 1-based, column-major access to PHI.
inline double& phi(Grid& g, int i, int j) { return at(g.PHI.get(), kLd, i, j); }

// Proton density at distance d from the centre, polar cosine c.
double rho_p(double d, double c, const ModelState& m, const ShapeHarmonics& y) {
  const double S = RADFN(c, y, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P);
  return fermi_density(m.RHOP, d, m.RP, S, m.AP);
}

void build_grid(ModelContext& ctx) {
  const ModelState& m = ctx.state;
  Grid& g = ctx.grid();
  const ShapeHarmonics& y = ctx.constants().harmonics;
  g.DR = m.RMAX / 400.0;
  double* RGRID = g.RGRID.get();
  double* ZGRID = g.ZGRID.get();
  for (int i = 1; i <= kMr + 1; ++i) at(RGRID, i) = static_cast<double>(i - 1) * g.DR;
  g.DZ = (m.ZMAX - (-m.ZMAX)) / 800.0;
  for (int j = 1; j <= kNz + 1; ++j) at(ZGRID, j) = static_cast<double>(j - 1) * g.DZ + (-m.ZMAX);

  // Column by column (the nodes are independent; this is the order of the storage).
  for (int j = 1; j <= kNz + 1; ++j) {
    const double z = at(ZGRID, j);
    for (int i = 1; i <= kMr + 1; ++i) {
      const double r = at(RGRID, i);
      const double d = std::sqrt(z * z + r * r);
      if (i == kMr + 1 || j == 1 || j == kNz + 1) {
        phi(g, i, j) = m.Z / d;  // point charge Z on the outer boundary
      } else {
        const double rho = (d == 0.0) ? m.RHOP : rho_p(d, z / d, m, y);
        phi(g, i, j) = -4.0 * m.PI * rho;
      }
    }
  }

  // Axis at r = 0 (no condition), Phi given at r = RMAX and at z = -+ZMAX.  The
  // reduction takes its pivots from the plans' table and runs the columns of a level
  // side by side: the same bits as the classic solve.
  g.pivots = ctx.plans()->pivots(m.RMAX, m.ZMAX);
  ReductionContext rc;
  rc.pivots = g.pivots.get();
  rc.batch = g.BATCH.get();
  rc.batch_columns = Grid::kBatchColumns;
  double pert = 0.0;
  int ierr = 0;
  const double* zeros = g.ZEROS.get();
  HLMCYL(0.0, m.RMAX, kMr, 5, zeros, zeros, -m.ZMAX, m.ZMAX, kNz, 1, zeros, zeros, 0.0,
         g.PHI.get(), kLd, pert, ierr, g.WPOIS.get(), rc);
}

}  // namespace

double VCOUL(double r, double z, ModelContext& ctx) {
  ModelState& m = ctx.state;
  Grid& g = ctx.grid();
  const Grid::Key key = Grid::key_of(m);
  if (m.GRIDOK == 0 || !g.built || !(g.key == key)) {
    build_grid(ctx);
    g.built = true;
    g.key = key;
    m.GRIDOK = 1;
  }
  if (r > m.RMAX || z < -m.ZMAX || z > m.ZMAX) return m.Z / std::sqrt(r * r + z * z);
  const int I = static_cast<int>(r / g.DR + 1.0);
  const int J = static_cast<int>((z - (-m.ZMAX)) / g.DZ + 1.0);
  const double dr = r - at(g.RGRID.get(), I);
  const double dz = z - at(g.ZGRID.get(), J);
  const double P = phi(g, I, J);
  const double sr = (I <= kMr) ? (phi(g, I + 1, J) - P) / g.DR : 0.0;
  const double sz = (J <= kNz) ? (phi(g, I, J + 1) - P) / g.DZ : 0.0;
  const double srz = (I <= kMr && J <= kNz)
                         ? (phi(g, I + 1, J + 1) + P - phi(g, I + 1, J) - phi(g, I, J + 1)) / g.DZ / g.DR
                         : 0.0;
  return P + sr * dr + sz * dz + srz * dr * dz;
}

void FCOUL2(const int&, const double* x, const int&, double* f, void* user) {
  ModelContext& ctx = *static_cast<ModelContext*>(user);
  const ModelState& m = ctx.state;
  const double r = x[0], z = x[1];
  const double d2 = r * r + z * z;
  if (d2 == 0.0) {
    f[0] = 0.0;
    return;
  }
  const double d = std::sqrt(d2);
  const double rho = rho_p(d, z / d, m, ctx.constants().harmonics);
  f[0] = VCOUL(r, z, ctx) * (m.PI * COULOMB_E2 * r * rho);
}

void ECINT(double& E, ModelContext& ctx, int* neval) {
  double result[1];
  int n = 0, ifail = 0;
  model_cubature(1, -ctx.state.ZMAX, ctx.state.ZMAX, FCOUL2, &ctx, ctx.state, ctx.ecint_work(),
                 ModelContext::kEcintWork, result, n, ifail);
  if (ifail != 0) write_cubature_diagnostic("FCOUL2", n, ifail, ctx);
  E = result[0];
  if (neval) *neval = n;
}

double potential_node(int i, int j, ModelContext& ctx) { return phi(ctx.grid(), i, j); }

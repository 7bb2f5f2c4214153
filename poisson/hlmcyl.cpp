// Set-up of the cylindrical Helmholtz/Poisson problem: checks, radial
// coefficients, boundary data folded into the right-hand side, the
// solvability shift of singular problems, scaling, and the block solve.
#include "hlmcyl.hpp"

#include <vector>

#include "crsolv.hpp"
#include "onebased.hpp"

using onebased::at;

namespace {

// The argument checks, in this order; a later failing test overwrites the code, and
// MR <= 3 wins over every other.  0 when all pass.
int check(double RLO, double RHI, int MR, int MBC, double ZLO, double ZHI, int NZ, int NBC,
          double XLAM, int LDF) {
  int code = 0;
  if (RLO < 0.0) code = 1;
  if (RHI <= RLO) code = 2;
  if (MBC < 1 || MBC > 6) code = 3;
  if (ZHI <= ZLO) code = 4;
  if (NZ <= 3) code = 5;
  if (NBC < 0 || NBC > 4) code = 6;
  if (RLO == 0.0 && (MBC == 3 || MBC == 4)) code = 7;
  if (RLO == 0.0 && XLAM != 0.0 && MBC >= 5) code = 9;
  if (RLO > 0.0 && MBC >= 5) code = 8;
  if (LDF < MR + 1) code = 10;
  if (MR <= 3) code = 12;
  return code;
}

// Steps and the range of unknowns.
struct Mesh {
  double DR, DZ, h;
  int IFIRST, ILAST, JFIRST, JLAST, MU, NU;
};

Mesh mesh_of(double RLO, double RHI, int MR, int MBC, double ZLO, double ZHI, int NZ,
             int NBC) {
  Mesh g;
  g.DR = (RHI - RLO) / MR;
  g.DZ = (ZHI - ZLO) / NZ;
  g.h = g.DR / 2.0;
  g.IFIRST = (MBC == 1 || MBC == 2) ? 2 : 1;
  g.ILAST = (MBC == 1 || MBC == 4 || MBC == 5) ? MR : MR + 1;
  g.JFIRST = (NBC == 1 || NBC == 2) ? 2 : 1;
  g.JLAST = (NBC == 0 || NBC == 1 || NBC == 4) ? NZ : NZ + 1;
  g.MU = g.ILAST - g.IFIRST + 1;
  g.NU = g.JLAST - g.JFIRST + 1;
  return g;
}

// The radial operator of row k (grid node i = k + IFIRST - 1): coefficients a, b, c of
// u(i-1), u(i), u(i+1), before the scaling for CRSOLV, with the rows of derivative ends
// (c(1) = 2/DR^2 for MBC 3, 4; a(MU) = 2/DR^2 for MBC 2, 3, 6), and the radius and 1/r^2
// of each row (arrays of MU).
void radial_operator(double RLO, int MBC, double XLAM, const Mesh& g, double* A, double* B,
                     double* C, double* RAD, double* RINV2) {
  auto a = [A](int k) -> double& { return at(A, k); };
  auto b = [B](int k) -> double& { return at(B, k); };
  auto c = [C](int k) -> double& { return at(C, k); };
  auto rad = [RAD](int k) -> double& { return at(RAD, k); };
  auto rinv2 = [RINV2](int k) -> double& { return at(RINV2, k); };
  const double DR = g.DR, h = g.h;
  const double DR2 = DR * DR;
  const double A1 = 2.0 / DR2;
  const int s = (MBC == 1 || MBC == 2) ? 0 : 1;
  int kstart = 1;
  if (MBC == 5 || MBC == 6) {
    // Axis: the radial operator tends to 4 (u(2) - u(1))/DR^2.
    a(1) = 0.0;
    b(1) = -2.0 * A1;
    c(1) = 2.0 * A1;
    kstart = 2;
  }
  for (int k = kstart; k <= g.MU; ++k) {
    const double r = RLO + (k - s) * DR;
    rad(k) = r;
    rinv2(k) = 1.0 / (r * r);
    a(k) = (r - h) / (DR2 * r);
    c(k) = (r + h) / (DR2 * r);
    b(k) = XLAM / (r * r) - A1;
  }
  if (MBC == 3 || MBC == 4) c(1) = A1;
  if (MBC == 2 || MBC == 3 || MBC == 6) a(g.MU) = A1;
}

// Scaling to CRSOLV's unit coefficients in j, and its zero ends in i.
void scale_for_crsolv(const Mesh& g, double* a, double* b, double* c) {
  const double DZ2 = g.DZ * g.DZ;
  for (int k = 0; k < g.MU; ++k) {
    a[k] = a[k] * DZ2;
    b[k] = b[k] * DZ2;
    c[k] = c[k] * DZ2;
  }
  a[0] = 0.0;
  c[g.MU - 1] = 0.0;
}

}  // namespace

void HLMCYL(const double& RLO, const double& RHI, const int& MR, const int& MBC,
            const double* BDRLO, const double* BDRHI,
            const double& ZLO, const double& ZHI, const int& NZ, const int& NBC,
            const double* BDZLO, const double* BDZHI, const double& XLAM,
            double* F, const int& LDF, double& PERT, int& IERR, double* W) {
  HLMCYL(RLO, RHI, MR, MBC, BDRLO, BDRHI, ZLO, ZHI, NZ, NBC, BDZLO, BDZHI, XLAM, F, LDF, PERT,
         IERR, W, ReductionContext{});
}

ShiftedPivots hlmcyl_pivots(double RLO, double RHI, int MR, int MBC, double ZLO, double ZHI,
                            int NZ, int NBC, double XLAM, double pi) {
  if (check(RLO, RHI, MR, MBC, ZLO, ZHI, NZ, NBC, XLAM, MR + 1) != 0) return ShiftedPivots{};
  const Mesh g = mesh_of(RLO, RHI, MR, MBC, ZLO, ZHI, NZ, NBC);
  std::vector<double> a(g.MU), b(g.MU), c(g.MU), rad(g.MU), rinv2(g.MU);
  radial_operator(RLO, MBC, XLAM, g, a.data(), b.data(), c.data(), rad.data(), rinv2.data());
  scale_for_crsolv(g, a.data(), b.data(), c.data());
  return crsolv_pivots(NBC, g.NU, 1, g.MU, a.data(), b.data(), c.data(), pi);
}

void HLMCYL(const double& RLO, const double& RHI, const int& MR, const int& MBC,
            const double* BDRLO, const double* BDRHI,
            const double& ZLO, const double& ZHI, const int& NZ, const int& NBC,
            const double* BDZLO, const double* BDZHI, const double& XLAM,
            double* F, const int& LDF, double& PERT, int& IERR, double* W,
            const ReductionContext& CTX) {
  const int code = check(RLO, RHI, MR, MBC, ZLO, ZHI, NZ, NBC, XLAM, LDF);
  if (code != 0) {
    IERR = code;
    return;
  }
  const Mesh g = mesh_of(RLO, RHI, MR, MBC, ZLO, ZHI, NZ, NBC);
  const double DR = g.DR, DZ = g.DZ, h = g.h;
  const int IFIRST = g.IFIRST, ILAST = g.ILAST, JFIRST = g.JFIRST, JLAST = g.JLAST;
  const int MU = g.MU, NU = g.NU;

  // 1-based views: F(i,j), the work segments a, b, c, radii, 1/r^2.
  auto f = [F, LDF](int i, int j) -> double& { return at(F, LDF, i, j); };
  auto w = [W](int k) -> double& { return at(W, k); };
  auto a = [W](int k) -> double& { return at(W, k); };
  auto b = [W, MU](int k) -> double& { return at(W + MU, k); };
  auto c = [W, MU](int k) -> double& { return at(W + 2 * MU, k); };
  auto rad = [W, MU](int k) -> double& { return at(W + 4 * MU, k); };
  auto rinv2 = [W, MU](int k) -> double& { return at(W + 5 * MU, k); };

  radial_operator(RLO, MBC, XLAM, g, &a(1), &b(1), &c(1), &rad(1), &rinv2(1));

  // Boundary data of the r ends, with the coefficients before scaling.
  for (int j = JFIRST; j <= JLAST; ++j) {
    if (MBC == 1 || MBC == 2) {
      f(2, j) = f(2, j) - a(1) * f(1, j);
    } else if (MBC == 3 || MBC == 4) {
      f(1, j) = f(1, j) + 2.0 * DR * a(1) * BDRLO[j - 1];
    }
    if (MBC == 2 || MBC == 3 || MBC == 6) {
      f(MR + 1, j) = f(MR + 1, j) - 2.0 * DR * c(MU) * BDRHI[j - 1];
    } else {  // 1, 4, 5
      f(MR, j) = f(MR, j) - c(MU) * f(MR + 1, j);
    }
  }

  // Boundary data of the z ends.
  const double DZ2 = DZ * DZ;
  if (NBC != 0) {
    for (int i = IFIRST; i <= ILAST; ++i) {
      if (NBC == 1 || NBC == 2) {
        f(i, 2) = f(i, 2) - f(i, 1) / DZ2;
      } else {  // 3, 4
        f(i, 1) = f(i, 1) + (2.0 / DZ) * BDZLO[i - 1];
      }
      if (NBC == 1 || NBC == 4) {
        f(i, NZ) = f(i, NZ) - f(i, NZ + 1) / DZ2;
      } else {  // 2, 3
        f(i, NZ + 1) = f(i, NZ + 1) - (2.0 / DZ) * BDZHI[i - 1];
      }
    }
  }

  // lambda, and the solvability shift of the singular problems.
  PERT = 0.0;
  if (XLAM > 0.0) {
    IERR = 11;  // warning only: the solve proceeds
  } else {
    IERR = 0;
    if (XLAM == 0.0 && (MBC == 3 || MBC == 6) && (NBC == 0 || NBC == 3)) {
      // The operator annihilates constants; the right-hand side must be
      // orthogonal to the left null vector, whose entries are the row radii
      // with halved (axis: quartered) end rows times the z weights (1
      // periodic; 2 inside and 1 at the reflecting ends).
      const int s2 = (NBC == 0) ? 1 : 2;
      rad(1) = (MBC == 6) ? (rad(2) - h) / 4.0 : (rad(2) - h) / 2.0;
      rad(MU) = (rad(MU - 1) + h) / 2.0;
      double SUM = 0.0;
      for (int i = IFIRST; i <= ILAST; ++i) {
        double inner = 0.0;
        for (int j = JFIRST + 1; j <= JLAST - 1; ++j) inner = inner + f(i, j);
        SUM = SUM + rad(i - IFIRST + 1) * (f(i, JFIRST) + f(i, JLAST) + s2 * inner);
      }
      double DEN = ((MR - 1) * (MR + 1) + 0.75) * h + MR * RLO;
      if (MBC == 3) DEN = DEN + 0.25 * h;
      PERT = SUM / (((JLAST - JFIRST - 1) * s2 + 2) * DEN);
      for (int j = JFIRST; j <= JLAST; ++j) {
        for (int i = IFIRST; i <= ILAST; ++i) f(i, j) = f(i, j) - PERT;
      }
    }
  }

  // Scale to CRSOLV's unit coefficients in j and solve.
  scale_for_crsolv(g, &a(1), &b(1), &c(1));
  for (int j = JFIRST; j <= JLAST; ++j) {
    for (int i = IFIRST; i <= ILAST; ++i) f(i, j) = f(i, j) * DZ2;
  }
  int ierr_solve = 0;  // all of CRSOLV's conditions hold by construction
  CRSOLV(NBC, NU, 1, MU, &a(1), &b(1), &c(1), LDF, &f(IFIRST, JFIRST), ierr_solve,
         &w(3 * MU + 1), CTX);
  w(1) = w(3 * MU + 1) + 3.0 * MU;
  if (NBC == 0) {
    for (int i = IFIRST; i <= ILAST; ++i) f(i, NZ + 1) = f(i, 1);
  }
}

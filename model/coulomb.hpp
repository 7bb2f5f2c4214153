// Direct Coulomb energy of the proton density,
//   Ec = integral over r in [0, RMAX], z in [-ZMAX, ZMAX] of pi e^2 r rho_p Phi,
// with e^2 = 1.44 MeV fm and the potential Phi (elementary charges per fm)
// from a finite-difference solve of  laplacian Phi = -4 pi rho_p  on a
// cylindrical grid of 401 x 801 nodes, Phi = Z/d on the outer boundary.
//
// The grid belongs to the context (ModelContext::grid) and persists between
// calls.  It knows the state it was built for (the proton density's
// parameters, Z, the region and pi): it is rebuilt when GRIDOK is 0 or when
// any of those differ from the context's state, so a stale grid is never read.
// Reads the context's state; writes only GRIDOK.
#pragma once

#include "context.hpp"

// Cubature integrand, context form (USER is the ModelContext): x = (r, z), r
// the distance from the symmetry axis.
void FCOUL2(const int& ndim, const double* x, const int& numfun, double* f, void* user);

// Phi at (r, z), r >= 0: point-charge potential Z/d outside the grid,
// bilinear interpolation inside.  When GRIDOK is 0, or the grid belongs to
// another state, the grid is first filled with the right-hand side and the
// boundary values and solved (with the pivot table of the context's plans),
// and GRIDOK is set to 1.
double VCOUL(double r, double z, ModelContext& ctx);

// Ec (MeV), in the context's work array.  When the cubature does not reach its
// accuracy a two-line diagnostic goes where the context's diagnostics go and
// the estimate is returned all the same.  `neval`, when given, receives the
// number of integrand evaluations.
void ECINT(double& E, ModelContext& ctx, int* neval = nullptr);

// Read access to the context's potential grid (1-based, i = 1..401 in r, j =
// 1..801 in z), for tests and diagnostics; the grid must have been built.
double potential_node(int i, int j, ModelContext& ctx);

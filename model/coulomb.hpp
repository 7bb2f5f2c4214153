// Direct Coulomb energy of the proton density,
//   Ec = integral over r in [0, RMAX], z in [-ZMAX, ZMAX] of pi e^2 r rho_p Phi,
// with e^2 = 1.44 MeV fm and the potential Phi (elementary charges per fm)
// from a finite-difference solve of  laplacian Phi = -4 pi rho_p  on a
// cylindrical grid of 401 x 801 nodes, Phi = Z/d on the outer boundary.
//
// The grid belongs to VCOUL and persists between calls; GRIDOK in the shared
// model state says whether it belongs to the current proton density.  Reads
// MODEL; writes only GRIDOK.
#pragma once

// Cubature integrand: x = (r, z), r the distance from the symmetry axis.
void FCOUL2(const int& ndim, const double* x, const int& numfun, double* f);

// Phi at (r, z), r >= 0: point-charge potential Z/d outside the grid,
// bilinear interpolation inside.  When GRIDOK is 0 the grid is first filled
// with the right-hand side and the boundary values and solved, and GRIDOK is
// set to 1.
double VCOUL(double r, double z);

// Ec (MeV).  When the cubature does not reach its accuracy a two-line
// diagnostic goes to standard output and the estimate is returned all the
// same.  `neval`, when given, receives the number of integrand evaluations.
void ECINT(double& E, int* neval = nullptr);

// Read access to the potential grid (1-based, i = 1..401 in r, j = 1..801 in
// z), for tests and diagnostics.
double PHIAT(int i, int j);

// Skyrme energy and Coulomb exchange energy of the current densities.
//
// The nuclear energy is the volume integral of a Skyrme energy density whose
// kinetic densities are the second-order extended Thomas-Fermi functionals of
// the proton and neutron densities (with effective mass and spin-orbit
// terms); the Coulomb exchange energy of the protons is taken in the Slater
// approximation.  Both come from one two-component cubature over
// r in [0, RMAX], theta in [0, PI].  MeV, fm.  Reads the model record of the
// state or context passed in, writes nothing.
#pragma once

#include "context.hpp"
#include "state.hpp"

// r^2 times the Skyrme energy density, times 2 pi sin(theta) (MeV fm^-1), of
// the densities and force in `m`.
double HSKY(double r, double theta, const ModelState& m);
// Slater Coulomb exchange energy density times 2 pi r^2 sin(theta).
double HCEX(double r, double theta, const ModelState& m);

// Cubature integrand, context form (USER is the ModelContext): x = (r, theta);
// f(1) = HSKY, f(2) = HCEX of the context's state.  What the two share at a
// point (the angle, the proton density) is formed once; the values are those
// of HSKY and HCEX to the last bit.
void FPOT(const int& ndim, const double* x, const int& numfun, double* f, void* user);

// E1 = Skyrme energy, E2 = Coulomb exchange energy of the context's state, in
// its work array.  When the cubature does not reach its accuracy (IFAIL not 0)
// a two-line diagnostic goes where the context's diagnostics go, and the
// estimates are returned all the same.  `neval`, when given, receives the
// number of integrand evaluations.
void EPOT(double& E1, double& E2, ModelContext& ctx, int* neval = nullptr);

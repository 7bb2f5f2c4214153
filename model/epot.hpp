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

// The same energy densities for densities of any form, given at a point
// (r, theta) by their values and derivatives (fm^-3, fm^-4 and fm^-3 per
// radian), for the deformed densities of the surfaces (surface/):
//  - skyrme_gradient_form: HSKY's 2 pi r^2 sin(theta) H with the terms of H
//    that hold Laplacians of the densities (in the kinetic densities tau_q,
//    lap rho_q / 3 and rho_q lap f_q / (6 f_q), times the factors of tau_q
//    in H) integrated by parts: over all space they equal minus the
//    products of the gradients of their factors and of the densities.  Its
//    integral is HSKY's for any density whose gradient is continuous; for a
//    density whose gradient jumps across a surface (a Fermi function of the
//    distance to a deformed surface, on that surface's medial axis) it is
//    the functional's value for the density as a function with square-
//    integrable gradient, where HSKY's pointwise Laplacian would leave out
//    the Laplacian's part concentrated on that set.  The terms without
//    Laplacians are HSKY's own arithmetic.
//  - coulomb_exchange_density: HCEX's 2 pi r^2 sin(theta) times the Slater
//    energy density of the proton density rho_p.
// Both read the context's record (force, pi) and its constants.
struct DensityGradient {
  double rho, d_r, d_theta;
};
double skyrme_gradient_form(double r, double sin_theta, const DensityGradient& p, const DensityGradient& n,
                            ModelContext& ctx);
double coulomb_exchange_density(double r, double sin_theta, double rho_p, ModelContext& ctx);

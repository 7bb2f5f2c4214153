// Skyrme energy and Coulomb exchange energy of the current densities.
//
// The nuclear energy is the volume integral of a Skyrme energy density whose
// kinetic densities are the second-order extended Thomas-Fermi functionals of
// the proton and neutron densities (with effective mass and spin-orbit
// terms); the Coulomb exchange energy of the protons is taken in the Slater
// approximation.  Both come from one two-component cubature over
// r in [0, RMAX], theta in [0, PI].  MeV, fm.  Reads MODEL, writes nothing.
#pragma once

#include "state.hpp"

// r^2 times the Skyrme energy density, times 2 pi sin(theta) (MeV fm^-1), of
// the densities and force in `m`; the two-argument form reads MODEL.
double HSKY(double r, double theta, const ModelState& m);
double HSKY(double r, double theta);
// Slater Coulomb exchange energy density times 2 pi r^2 sin(theta).
double HCEX(double r, double theta, const ModelState& m);
double HCEX(double r, double theta);

// Cubature integrand: x = (r, theta); f(1) = HSKY, f(2) = HCEX.
void FPOT(const int& ndim, const double* x, const int& numfun, double* f);

// E1 = Skyrme energy, E2 = Coulomb exchange energy.  When the cubature does
// not reach its accuracy (IFAIL not 0) a two-line diagnostic goes to standard
// output and the estimates are returned all the same.  `neval`, when given,
// receives the number of integrand evaluations.
void EPOT(double& E1, double& E2, int* neval = nullptr);

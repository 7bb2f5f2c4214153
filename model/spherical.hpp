// The spherical nucleus by radial quadrature: volume integrals, Skyrme and
// Coulomb-exchange energy, direct Coulomb energy and rms radii of the current
// densities with every deformation zero.
//
// With all beta_l = 0 the integrands FDENS, HSKY and HCEX are sin(theta)
// times a function of r alone, so the theta integral over [0, PI] is done
// analytically, int sin = 1 - cos(PI), and the r integral over [0, RMAX] by a
// fixed composite Gauss-Legendre rule (16 points on each of 40 equal panels)
// applied to the model's own integrands taken at theta = PI/2.  The direct
// Coulomb energy of a spherical charge follows from Gauss's law: the charge
// inside r is 4 PI Q(r) with Q(r) = int_0^r rho_p s^2 ds, and building the
// nucleus shell by shell costs
//   Ec = e^2 (4 PI)^2 int_0^RMAX rho_p(r) r Q(r) dr,   e^2 = 1.44 MeV fm,
// the energy that the Poisson solve and its cubature approximate.
//
// These agree with DENINT, EPOT and ECINT at zero deformation to the
// accuracy of those (the cubature's EPSCUB, the potential grid's
// discretisation), but being a fixed rule they are smooth functions of the
// density parameters, which a minimiser needs: the adaptive cubature changes
// its subdivision from one parameter set to the next.  The fixed rule
// resolves the Fermi surface to about 1e-13 relative for diffusenesses down
// to 0.2 fm.
//
// Everything reads the model state `m` passed in, which needs B2P..B6N to be 0
// (spherical_energy sets them); only spherical_energy writes to it.  Nothing else is kept, so
// different states may be evaluated at once on different threads.
#pragma once

#include "state.hpp"

// Volume integrals (fm^3) of the unnormalised spherical proton and neutron
// shapes, the quantities DENINT computes.
void spherical_volumes(double& IP, double& IN, const ModelState& m);

// E1 = Skyrme energy, E2 = Coulomb exchange energy (MeV) of the current
// spherical densities (RHOP, RHON as set), the quantities EPOT computes.
void spherical_energies(double& E1, double& E2, const ModelState& m);

// Direct Coulomb energy (MeV) of the current spherical proton density, the
// quantity ECINT computes.
void spherical_coulomb_energy(double& EC, const ModelState& m);

// Root-mean-square radii (fm) of the spherical proton and neutron densities.
void spherical_rms_radii(double& RMSP, double& RMSN, const ModelState& m);

// The energy nucdef reports at zero deformation, Esky + Ec, for the density
// parameters RP, AP, RN, AN of `m`: sets B2P..B6N to 0, normalises the
// densities to Z protons and A - Z neutrons (RHOP = Z/IP, RHON = (A - Z)/IN)
// and returns E1 + E2 + EC, the parts in the out-arguments.
double spherical_energy(double& E1, double& E2, double& EC, ModelState& m);

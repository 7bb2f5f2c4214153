// Proton and neutron densities: axially symmetric deformed Fermi shapes, their
// volume integrals, and the objectives of the radius fits.
//
// Coordinates are spherical (r in fm, theta the polar angle); the azimuth is
// integrated analytically.  Everything is read from the shared model state
// MODEL; only FRADP and FRADN write to it (RP, RN).
#pragma once

#include "state.hpp"

// Unnormalised proton / neutron shape 1/(1 + exp((r - R S(theta))/a)) times the
// ring volume element 2 pi r^2 sin(theta) (fm^2), of the densities in `m`
// (RP, AP, B2P..B6P or RN, AN, B2N..B6N, and PI); the two-argument forms read
// MODEL.
double DENSP(double r, double theta, const ModelState& m);
double DENSN(double r, double theta, const ModelState& m);
double DENSP(double r, double theta);
double DENSN(double r, double theta);

// Cubature integrand: x = (r, theta); f(1) = DENSP, f(2) = DENSN.
void FDENS(const int& ndim, const double* x, const int& numfun, double* f);

// Volume integrals (fm^3) of the current proton and neutron shapes over
// r in [0, RMAX], theta in [0, PI], as one two-component cubature to the
// relative accuracy EPSCUB.  The cubature's failure code is not examined.
// `neval`, when given, receives the number of integrand evaluations.
void DENINT(double& IP, double& IN, int* neval = nullptr);

// Radius objectives: store x into RP (RN), integrate, and return the squared
// deviation of Z/IP ((A - Z)/IN) from the target RHOP (RHON).  Never negative.
double FRADP(const double& x);
double FRADN(const double& x);

// The objective of either fit (proton when `proton`), with the number of
// integrand evaluations of its cubature in `neval` when given.
double RADOBJ(bool proton, double x, int* neval);

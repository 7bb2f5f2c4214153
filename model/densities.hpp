// Proton and neutron densities: axially symmetric deformed Fermi shapes, their
// volume integrals, and the objectives of the radius fits.
//
// Coordinates are spherical (r in fm, theta the polar angle); the azimuth is
// integrated analytically.  Everything reads the model record of the state or
// the context passed in; only the objectives write to it (RP, RN).  Different
// contexts may be used at once on different threads.
#pragma once

#include "context.hpp"
#include "state.hpp"

// Unnormalised proton / neutron shape 1/(1 + exp((r - R S(theta))/a)) times the
// ring volume element 2 pi r^2 sin(theta) (fm^2), of the densities in `m`
// (RP, AP, B2P..B6P or RN, AN, B2N..B6N, and PI).
double DENSP(double r, double theta, const ModelState& m);
double DENSN(double r, double theta, const ModelState& m);

// Cubature integrand, context form (USER is the ModelContext): x = (r, theta);
// f(1) = DENSP, f(2) = DENSN of the context's state.  What the two shapes
// share at a point (the angle's sine and cosine, the volume element, the
// radius function when both have the same deformations) is formed once; the
// values are those of DENSP and DENSN to the last bit.
void FDENS(const int& ndim, const double* x, const int& numfun, double* f, void* user);

// Volume integrals (fm^3) of the context's proton and neutron shapes over
// r in [0, RMAX], theta in [0, PI], as one two-component cubature to the
// relative accuracy EPSCUB, in the context's work array.  The cubature's
// failure code is not examined.  `neval`, when given, receives the number of
// integrand evaluations.
void DENINT(double& IP, double& IN, ModelContext& ctx, int* neval = nullptr);

// Radius objectives, in the form BRENT's context form calls (USER is the
// ModelContext): store x into RP (RN), integrate, and return the squared
// deviation of Z/IP ((A - Z)/IN) from the target RHOP (RHON).  Never negative.
double FRADP(const double& x, void* user);
double FRADN(const double& x, void* user);

// The objective of either fit (proton when `proton`), with the number of
// integrand evaluations of its cubature in `neval` when given.
double radius_objective(bool proton, double x, ModelContext& ctx, int* neval);

// The spherical density parameters of a nucleus derived from the model's own
// energy: RP, AP, RN, AN of the proton and neutron Fermi densities that
// minimise the energy nucdef reports at zero deformation, Esky + Ec, with the
// densities normalised to Z protons and A - Z neutrons (the restricted
// variational extended Thomas-Fermi method).  The energy is the radial-
// quadrature form spherical_energy, a smooth function of the parameters; the minimiser
// is newton_minimise.
//
// Search box: RP, RN in [1, 10] fm (the radius fits' bracket), AP, AN in
// [0.2, 1.0] fm.  Start: R = r0 A^(1/3) - b^2/(r0 A^(1/3)) with r0 = 1.12 fm,
// b = 0.93 fm (b^2 = 0.86 fm^2), the usual half-density radius of the
// liquid drop, and a = 0.45 fm, for both kinds.  Difference steps 1e-4 fm:
// the central differences then displace the stationary point by about
// h^2 E'''/(6 E'') ~ 1e-8 fm, while the rounding of the energy (about 1e-15
// relative) leaves the gradient good to 1e-8 MeV/fm and the Hessian to
// 1e-3 MeV/fm^2 (its diagonal is 80 to 3000 MeV/fm^2).  Converged when the Newton step is below
// 1e-6 fm in every parameter, far below the 1e-4 fm that the parameter file
// shows.
#pragma once

#include <string>

#include "newton.hpp"

// The mass numbers fit_nucleus derives a record for.
constexpr int kFitMinA = 2, kFitMaxA = 400;

struct FitResult {
  double RP = 0.0, AP = 0.0, RN = 0.0, AN = 0.0;  // fitted parameters (fm)
  double RMSP = 0.0, RMSN = 0.0;                  // rms radii of the densities (fm)
  double E = 0.0;                                 // Esky + Ec at the minimum (MeV)
  int steps = 0;                                  // minimisation steps
  int nfev = 0;                                   // energy evaluations
  int IFAIL = 0;                                  // newton_minimise's: 0 a minimum in the box
};

#include "state.hpp"

// Fits nucleus (A, Z), A and Z whole numbers with 0 < Z < A, in the model
// state M: resets it (constants by SETCON) and leaves it holding the fitted,
// normalised spherical densities.  REPORT, when given, is called after each
// minimisation step (see newton_minimise).  Fits in different states may run at once.
void fit_nucleus(double A, double Z, NewtonReport REPORT, FitResult& FIT, ModelState& M);

// What a failed fit's IFAIL (1 to 3) means, in words; "" for any other value.
const char* fit_failure_reason(int IFAIL);

// The energy of the objective's parameter vector (RP, AP, RN, AN) for the
// nucleus in M: stores the four into M and returns spherical_energy.
double fit_energy(const double* x, ModelState& M);

// The record of the parameter file for a fit: A, Z, N as whole numbers with a
// point, AP, RP, AN, RN and the two rms radii with 4 decimals, the energy
// with 4 decimals; the layout of the shipped file, 87 characters, no line
// feed.
std::string fit_record(double A, double Z, const FitResult& FIT);

// The four leading lines of a parameter file made by nucdef-fit, each with
// its line feed.
std::string fit_file_header();

/*
 * Fits the four Fermi-density parameters of a nucleus by minimising the model energy with
 * newton_minimise inside a fixed box, then formats the result as a parameter-file record.
 * fit_objective adapts fit_energy to the minimiser's callback. Every evaluation overwrites RP, AP,
 * RN, AN in the shared ModelState, so after the search the state holds the last point tried, not
 * necessarily the best one.
 */
#include "fit.hpp"

#include <cmath>
#include <cstdio>

#include "report.hpp"
#include "spherical.hpp"
#include "state.hpp"

namespace {
constexpr double kR0 = 1.12;     // fm
constexpr double kB2 = 0.86;     // fm^2
constexpr double kA0 = 0.45;     // fm
constexpr double kStep = 1e-4;   // difference step (fm)
constexpr double kXtol = 1e-6;   // Newton step tolerance (fm)
constexpr int kMaxit = 50;
}  // namespace

double fit_energy(const double* x, ModelState& m) {
  m.RP = x[0];
  m.AP = x[1];
  m.RN = x[2];
  m.AN = x[3];
  // Only the total is used; the three parts written here are discarded.
  double e1, e2, ec;
  return spherical_energy(e1, e2, ec, m);
}

namespace {
double fit_objective(const double* x, void* state) {
  return fit_energy(x, *static_cast<ModelState*>(state));
}
}  // namespace

void fit_nucleus(double A, double Z, NewtonReport REPORT, FitResult& FIT, ModelState& M) {
  // Resetting first keeps values from an earlier fit in the same state out of this one.
  M = ModelState{};
  SETCON(M);
  M.A = A;
  M.Z = Z;
  const double r = kR0 * std::cbrt(A);
  // For A = 208: r = 1.12 * 5.925 = 6.636 fm, and r0 = 6.636 - 0.86/6.636 = 6.507 fm.
  const double r0 = r - kB2 / r;
  double x[4] = {r0, kA0, r0, kA0};
  const double lo[4] = {1.0, 0.2, 1.0, 0.2};
  const double hi[4] = {10.0, 1.0, 10.0, 1.0};
  const double h[4] = {kStep, kStep, kStep, kStep};
  FIT = FitResult{};
  // On return x holds the best point found.
  newton_minimise(4, fit_objective, &M, x, lo, hi, h, kXtol, kMaxit, REPORT, FIT.E, FIT.steps,
                  FIT.nfev, FIT.IFAIL);
  // Leave the state at the minimum, and measure the densities there.
  FIT.E = fit_energy(x, M);
  // The extra evaluation above is counted too, so nfev includes it.
  ++FIT.nfev;
  FIT.RP = x[0];
  FIT.AP = x[1];
  FIT.RN = x[2];
  FIT.AN = x[3];
  spherical_rms_radii(FIT.RMSP, FIT.RMSN, M);
}

std::string fit_record(double A, double Z, const FitResult& FIT) {
  char head[32];
  std::snprintf(head, sizeof head, "%6.0f.%6.0f.%6.0f.", A, Z, A - Z);
  std::string s = head;
  for (double v : {FIT.AP, FIT.RP, FIT.AN, FIT.RN, FIT.RMSP, FIT.RMSN}) s += FIXFLD(v, 9, 4);
  s += FIXFLD(FIT.E, 12, 4);
  return s;
}

std::string fit_file_header() {
  return " Spherical Fermi densities rho(r) = rho0/(1+exp((r-R)/a)) of protons and neutrons, one nucleus a record.\n"
         " Fields: A, Z, N, AP, RP, AN, RN (diffuseness and radius parameter of protons, then neutrons; fm),\n"
         " rms radii of the proton and neutron densities (fm), energy Esky+Ec at zero deformation (MeV).\n"
         " Made by nucdef-fit: AP, RP, AN, RN minimise Esky+Ec with the densities normalised to Z and A-Z.\n";
}

const char* fit_failure_reason(int IFAIL) {
  static constexpr const char* kWhy[] = {
      "no convergence in 50 steps",
      "the minimum lies on the edge of the search box (RP, RN in [1, 10] fm, AP, AN in [0.2, 1] fm)",
      "the line search found no lower energy"};
  // IFAIL 0 (success) and 4 (bad arguments) both give "".
  return IFAIL >= 1 && IFAIL <= 3 ? kWhy[IFAIL - 1] : "";
}

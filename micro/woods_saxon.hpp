// The deformed Woods-Saxon potential of one kind of nucleon on the
// oscillator grid.
//
//   V(x) = -Vbar f(l_c(x) / a) + V_C(x)  (V_C: protons only),
//   W(x) = lambda (hbar / 2Mc)^2 Vbar f(l_so(x) / a_so),
//   Vbar = V0 (1 +- kappa (N - Z)/A), upper sign for protons,
//   f(t) = 1 / (1 + e^t),
// with l_c and l_so the signed distances from the deformed surfaces of radii
// r0 A^(1/3) and r0_so A^(1/3) (deformed_surface.hpp).  The spin-orbit term
// of the Hamiltonian is sigma . (grad W x p) / hbar: for a sphere it is
// (2/r) (dW/dr) l.s, negative for j = l + 1/2 because W falls outwards, which
// is the nuclear ordering (the usual  -lambda (hbar/2Mc)^2 sigma . (grad U x p)
// with U = -Vbar f the attractive form factor).
//
// V_C is the Coulomb potential energy of a proton in the field of the
// nucleus's charge, supplied by the caller as a function of (rho, z).
#pragma once

#include <functional>

#include "constants.hpp"
#include "deformed_surface.hpp"

namespace micro {

// Potential energy (MeV) of a proton at (rho, z) (fm).
using CoulombPotential = std::function<double(double rho, double z)>;

class WoodsSaxonPotential {
 public:
  // `pi` is the model's pi used in the radius function.  For protons
  // `coulomb` must be set; for neutrons it is ignored.
  WoodsSaxonPotential(Nucleon kind, int A, int Z, const Deformation& d, double pi,
                      const WoodsSaxonParameters& p, CoulombPotential coulomb = {});

  // V, dW/drho and dW/dz at (rho, z).
  void operator()(double rho, double z, double& V, double& W_rho, double& W_z) const;

  double depth() const { return depth_; }
  double so_strength() const { return so_; }  // lambda (hbar/2Mc)^2 Vbar (MeV fm^2)
  const DeformedSurface& central_surface() const { return central_; }
  const DeformedSurface& so_surface() const { return so_surface_; }

 private:
  WoodsSaxonParameters p_;
  double depth_, so_;
  DeformedSurface central_, so_surface_;
  CoulombPotential coulomb_;
};

}  // namespace micro

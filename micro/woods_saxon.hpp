// The deformed Woods-Saxon potential of one kind of nucleon on the
// oscillator grid.
//
//   V(x) = -Vbar f(l_c(x) / a),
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
// The protons' Coulomb potential is not part of it (see correction.hpp).
#pragma once

#include "nucleon.hpp"
#include "deformed_surface.hpp"

namespace micro {

// The parameter set is the "universal" one of Cwiok, Dudek, Nazarewicz,
// Skalski and Werner (Comput. Phys. Commun. 46 (1987) 379), fitted to
// single-particle levels of nuclei from A = 40 to the actinides.
// One kind's Woods-Saxon potential:
//   central    V(x) = -V0 (1 +- kappa (N - Z)/A) f(l(x); r0 A^(1/3), a),
//   spin-orbit -lambda (hbar/2Mc)^2 sigma . (grad U x p)/hbar with
//              U(x) = -V0 (1 +- kappa (N - Z)/A) f(l(x); r0_so A^(1/3), a_so),
// upper sign for protons, f the Fermi function of the signed distance l from
// the deformed surface of the given radius.
struct WoodsSaxonParameters {
  double V0;      // depth (MeV)
  double kappa;   // isospin dependence of the depth
  double r0;      // central radius constant (fm)
  double a;       // central diffuseness (fm)
  double lambda;  // spin-orbit strength (dimensionless)
  double r0_so;   // spin-orbit radius constant (fm)
  double a_so;    // spin-orbit diffuseness (fm)
};

inline constexpr WoodsSaxonParameters kUniversalProton{49.6, 0.86, 1.275, 0.70, 36.0, 1.32, 0.70};
inline constexpr WoodsSaxonParameters kUniversalNeutron{49.6, 0.86, 1.347, 0.70, 35.0, 1.31, 0.70};

inline constexpr const WoodsSaxonParameters& universal_parameters(Nucleon kind) {
  return kind == Nucleon::proton ? kUniversalProton : kUniversalNeutron;
}

class WoodsSaxonPotential {
 public:
  // `pi` is the model's pi used in the radius function.
  WoodsSaxonPotential(Nucleon kind, int A, int Z, const Deformation& d, double pi,
                      const WoodsSaxonParameters& p);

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
};

}  // namespace micro

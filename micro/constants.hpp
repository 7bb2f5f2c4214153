// Physical constants of the single-particle model and the universal
// Woods-Saxon parameter set.
//
// Units: MeV, fm.  The parameter set is the "universal" one of Cwiok, Dudek,
// Nazarewicz, Skalski and Werner (Comput. Phys. Commun. 46 (1987) 379),
// fitted to single-particle levels of nuclei from A = 40 to the actinides.
#pragma once

namespace micro {

// hbar c (MeV fm) and the nucleon rest energies (MeV), CODATA 2018.
inline constexpr double kHbarC = 197.3269804;
inline constexpr double kProtonMass = 938.27208816;
inline constexpr double kNeutronMass = 939.56542052;

enum class Nucleon { proton, neutron };

inline constexpr double nucleon_mass(Nucleon kind) {
  return kind == Nucleon::proton ? kProtonMass : kNeutronMass;
}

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

}  // namespace micro

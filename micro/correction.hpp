// The microscopic (shell plus pairing) correction of a nucleus at one shape:
// the single-particle levels of the deformed Woods-Saxon potential for
// protons and neutrons, the Strutinsky shell correction of each, and the BCS
// pairing correction of each.
//
// Scales: hbar omega0 = 41 A^(-1/3) MeV sets the smoothing width
// gamma = 1.2 hbar omega0 and the pairing window Omega = hbar omega0; the
// average gap is 12 / sqrt(A) MeV for both kinds.  The oscillator basis has
// 16 shells below A = 150 and 18 from there on, hbar omega0 as its frequency
// and the shape's beta_2 as its deformation (clipped to [-0.4, 0.8]).
//
// Continuum: the levels of a finite well in an oscillator basis include a
// discretised continuum whose density grows with the basis, and the smoothed
// energy follows it.  The smoothed density of the free Hamiltonian (kinetic
// energy, plus the Coulomb potential for protons) in the same basis is
// subtracted, which leaves the continuum's physical level density (A. T.
// Kruppa, Phys. Lett. B 431 (1998) 237; T. Vertse, A. T. Kruppa and W.
// Nazarewicz, Phys. Rev. C 61 (2000) 064317) and makes the shell correction
// converge with the basis size.
//
// What depends on the basis alone (A, the kind and the clipped beta_2, and
// the options) is computed once per basis and kept in the caller's
// MicroWorkspace: the basis with the products of its functions at the
// quadrature nodes (single_particle.hpp), the neutrons' free spectrum
// (kinetic energy only, whose blocks are split by parity whatever the
// shape), and for the protons the weights of the Coulomb potential of any
// multipole expansion at the basis's nodes (MultipolePoints).  The points of
// a grid or a path that share a basis share them.  A correction gives the
// same bits whether its basis was kept from an earlier call or built for it.
//
// Re-entrant: everything lives in the arguments, the caller's workspace and
// the result.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "deformed_surface.hpp"
#include "pairing.hpp"
#include "single_particle.hpp"
#include "strutinsky.hpp"
#include "woods_saxon.hpp"

class MultipoleField;
class MultipolePoints;

namespace micro {

// Potential energy (MeV) of a proton at (rho, z) (fm) in the field of the
// nucleus's charge.
using CoulombPotential = std::function<double(double rho, double z)>;

// e^2 Phi of a charge density expanded in multipoles (model/multipole.hpp),
// Phi in elementary charges per fm.  The field must outlive the result.
CoulombPotential coulomb_potential(const MultipoleField& field);

struct MicroOptions {
  int shells = 0;                      // oscillator shells; 0: 16 below A = 150, 18 from there
  double basis_frequency = 1.0;        // basis hbar omega in units of hbar omega0
  double basis_beta_min = -0.4, basis_beta_max = 0.8;  // clip of the basis deformation
  // Quadrature points beyond the basis's needs, along z and across: E_mic
  // within 0.3 keV of a converged rule (40, 30) at every shape of the tests
  // (micro_bench nodes); 10 across would do as well, 12 or fewer along z or
  // 8 across err by 1 to 3 keV.
  int extra_z = 16, extra_perp = 12;
  double smoothing_width = 1.2;        // gamma / hbar omega0
  int curvature_half_order = 3;        // sixth-order curvature correction
  double gap_constant = 12.0;          // average gap = gap_constant / sqrt(A) (MeV)
  double pairing_window = 1.0;         // Omega / hbar omega0
  WoodsSaxonParameters proton = kUniversalProton, neutron = kUniversalNeutron;
  bool continuum_subtraction = true;   // subtract the free spectrum's smoothed density
  bool keep_levels = false;            // return the levels in the result
};

// hbar omega0 = 41 A^(-1/3) MeV.
double hbar_omega0(int A);
// The shell count of `options` for mass number A.
int basis_shells(int A, const MicroOptions& options);
// The basis of one kind of nucleon for the shape `d`.
BasisSpec basis_spec(Nucleon kind, int A, const Deformation& d, const MicroOptions& options);

struct KindCorrection {
  ShellCorrection shell;
  PairingCorrection pairing;
  std::vector<Level> levels;  // when asked for
  double total() const { return shell.correction + pairing.correction; }
};

struct MicroscopicCorrection {
  KindCorrection proton, neutron;
  double total() const { return proton.total() + neutron.total(); }
};

// The levels of one kind in the basis of `options`: those of the Woods-Saxon
// Hamiltonian (plus Coulomb for protons) and, when asked for, those of the
// free Hamiltonian in the same basis (kinetic energy, plus Coulomb for
// protons).
struct Spectra {
  std::vector<Level> levels, free_levels;
};

// Caller-owned work space of the corrections of one thread: the tables of
// the last basis of each kind (kept while the basis stays the same: build
// once, reuse for every point that shares it), the node fields and the
// Hamiltonian's scratch.  Not shared between threads; movable.
class MicroWorkspace {
 public:
  MicroWorkspace();
  ~MicroWorkspace();
  MicroWorkspace(MicroWorkspace&&) noexcept;
  MicroWorkspace& operator=(MicroWorkspace&&) noexcept;

  // The number of bases built so far (for tests of the reuse).
  long bases_built() const { return built_; }

 private:
  friend struct SpectraMaker;
  struct BasisData;
  std::array<std::unique_ptr<BasisData>, 2> basis_;  // by kind
  Hamiltonian hamiltonian_;
  std::vector<double> central_, so_drho_, so_dz_, coulomb_, upper_, lower_;
  long built_ = 0;
};

// The protons' Coulomb potential: e^2 Phi of a multipole expansion (its
// potential at the basis's nodes from weights tabulated once per basis), or
// any function of (rho, z).  Neutrons need neither.
struct CoulombSource {
  const MultipoleField* field = nullptr;
  const CoulombPotential* function = nullptr;
  CoulombSource() = default;
  CoulombSource(const MultipoleField& f) : field(&f) {}        // NOLINT: implicit by design
  CoulombSource(const CoulombPotential& f) : function(&f) {}   // NOLINT
};

// One kind of nucleon: levels, shell correction and pairing correction.
KindCorrection kind_correction(Nucleon kind, int A, int Z, const Deformation& d, const CoulombSource& coulomb,
                               const MicroOptions& options, MicroWorkspace& work);
KindCorrection kind_correction(Nucleon kind, int A, int Z, const Deformation& d, const CoulombPotential& coulomb,
                               const MicroOptions& options = {});

// Both kinds.  2 <= A, 1 <= Z < A.
MicroscopicCorrection microscopic_correction(int A, int Z, const Deformation& d, const CoulombSource& coulomb,
                                             const MicroOptions& options, MicroWorkspace& work);
MicroscopicCorrection microscopic_correction(int A, int Z, const Deformation& d,
                                             const CoulombPotential& coulomb, const MicroOptions& options = {});

Spectra spectra(Nucleon kind, int A, int Z, const Deformation& d, const CoulombSource& coulomb,
                const MicroOptions& options, bool with_free, MicroWorkspace& work);
Spectra spectra(Nucleon kind, int A, int Z, const Deformation& d, const CoulombPotential& coulomb,
                const MicroOptions& options, bool with_free);

// The Woods-Saxon levels alone.
std::vector<Level> single_particle_levels(Nucleon kind, int A, int Z, const Deformation& d,
                                          const CoulombPotential& coulomb, const MicroOptions& options = {});

}  // namespace micro

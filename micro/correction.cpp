/*
 * Computes the shell and pairing corrections of a nucleus at one shape from the levels of the
 * deformed Woods-Saxon Hamiltonian of each kind in an oscillator basis. microscopic_correction
 * runs kind_correction for protons and then for neutrons. Each of these calls spectra, which goes
 * through SpectraMaker::make: it fills the workspace's node arrays with the central, spin-orbit
 * and (for protons) Coulomb fields, then asks the workspace's Hamiltonian for the levels, and the
 * energies go on to shell_correction and pairing_correction. A kind's basis data is rebuilt only
 * when its BasisSpec changes, and the Coulomb weights only when the field's rule object changes.
 * The overloads taking a CoulombPotential make a fresh workspace on every call, so they reuse
 * nothing between calls.
 */
#include "correction.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "constants.hpp"
#include "multipole.hpp"
#include "pisngl.hpp"

namespace micro {

// Example: A = 216 has a cube root of 6, so hbar omega0 = 41 / 6, about 6.83 MeV.
double hbar_omega0(int A) { return 41.0 / std::cbrt(static_cast<double>(A)); }

int basis_shells(int A, const MicroOptions& options) {
  if (options.shells > 0) return options.shells;
  // Any non-positive shell count falls back to this default; A = 150 itself already gets 18
  // shells.
  return A < 150 ? 16 : 18;
}

BasisSpec basis_spec(Nucleon kind, int A, const Deformation& d, const MicroOptions& options) {
  BasisSpec spec;
  spec.shells = basis_shells(A, options);
  spec.hbar_omega0 = options.basis_frequency * hbar_omega0(A);
  // Only beta[0] deforms the basis, so every shape whose beta_2 lies beyond a clip limit shares
  // one basis; beta_2 = 1.0 gives 0.8 with the default options.
  spec.beta = std::clamp(d.beta[0], options.basis_beta_min, options.basis_beta_max);
  spec.mass = nucleon_mass(kind);
  spec.extra_z = options.extra_z;
  spec.extra_perp = options.extra_perp;
  return spec;
}

namespace {

bool same_basis(const BasisSpec& a, const BasisSpec& b) {
  // Exact equality, with no tolerance: any change in a field, however small, counts as a new basis
  // and triggers a rebuild.
  return a.shells == b.shells && a.hbar_omega0 == b.hbar_omega0 && a.beta == b.beta && a.mass == b.mass &&
         a.extra_z == b.extra_z && a.extra_perp == b.extra_perp;
}

std::vector<double> energies(const std::vector<Level>& levels) {
  std::vector<double> e(levels.size());
  for (size_t i = 0; i < levels.size(); ++i) e[i] = levels[i].energy;
  return e;
}

}  // namespace

// What one basis fixes: its Hamiltonian tables, the free spectrum of the
// neutrons, and the Coulomb weights at the upper half of the nodes (z >= 0;
// the lower half are their mirror images) for the even and for the odd
// multipoles, each made when first needed.
struct MicroWorkspace::BasisData {
  BasisSpec spec;
  HamiltonianTables tables;
  std::optional<std::vector<Level>> free_neutron;
  std::unique_ptr<MultipolePoints> coulomb[2];  // [odd multipoles]
  const MultipoleRule* rule = nullptr;          // of the Coulomb weights
  explicit BasisData(const BasisSpec& s) : spec(s), tables(OscillatorBasis(s)) {}
};

MicroWorkspace::MicroWorkspace() = default;
MicroWorkspace::~MicroWorkspace() = default;
MicroWorkspace::MicroWorkspace(MicroWorkspace&&) noexcept = default;
MicroWorkspace& MicroWorkspace::operator=(MicroWorkspace&&) noexcept = default;

// The spectra of one kind at one shape, with the workspace's basis data.
struct SpectraMaker {
  static Spectra make(Nucleon kind, int A, int Z, const Deformation& d, const CoulombSource& coulomb,
                      const MicroOptions& options, bool with_free, MicroWorkspace& work) {
    // Checked before the workspace is touched, so bad input leaves the cached bases as they were.
    if (A < 2 || Z < 1 || Z >= A) throw std::invalid_argument("micro: need 2 <= A and 1 <= Z < A");
    const bool protons = kind == Nucleon::proton;
    // Neutrons ignore `coulomb`; protons need either a field or a non-empty function.
    if (protons && !coulomb.field && !(coulomb.function && *coulomb.function))
      throw std::invalid_argument("micro: protons need a Coulomb potential");
    const BasisSpec spec = basis_spec(kind, A, d, options);
    // Slot 0 holds the protons' basis and slot 1 the neutrons', so the two kinds never evict each
    // other.
    std::unique_ptr<MicroWorkspace::BasisData>& slot = work.basis_[protons ? 0 : 1];
    if (!slot || !same_basis(slot->spec, spec)) {
      // If building the new data throws, the slot stays empty and the next call builds it again.
      slot.reset();  // free the old tables before the new ones are built
      slot = std::make_unique<MicroWorkspace::BasisData>(spec);
      ++work.built_;
    }
    MicroWorkspace::BasisData& data = *slot;
    const HamiltonianTables& tables = data.tables;
    const OscillatorBasis& basis = tables.basis();

    // The radius function is normalised with the model's pi, as the densities' is.
    const WoodsSaxonPotential ws(kind, A, Z, d, PISNGL, protons ? options.proton : options.neutron);
    // The fields at the nodes.  For a shape symmetric under z -> -z (the
    // Gauss-Hermite nodes are exactly symmetric) only the upper half of the
    // z nodes is needed: V and the Coulomb potential are even in z, dW/dz odd.
    const bool symmetric = d.reflection_symmetric();
    const int first = symmetric ? tables.first_upper() : 0;
    const int columns = basis.nodes_z() - first;
    // The node arrays are row-major: row i is a perpendicular node, column j is z node first + j.
    const size_t n = static_cast<size_t>(basis.nodes_perp()) * static_cast<size_t>(columns);
    work.central_.resize(n);
    work.so_drho_.resize(n);
    work.so_dz_.resize(n);
    for (int i = 0; i < basis.nodes_perp(); ++i)
      for (int j = 0; j < columns; ++j) {
        const size_t k = static_cast<size_t>(i) * static_cast<size_t>(columns) + static_cast<size_t>(j);
        ws(basis.rho(i), basis.z(first + j), work.central_[k], work.so_drho_[k], work.so_dz_[k]);
      }
    if (protons) {
      work.coulomb_.resize(n);
      if (coulomb.field) {
        // The potential at the upper half of the nodes and at their mirror
        // images from the basis's tables, times e^2.
        const MultipoleField& field = *coulomb.field;
        // Cached weights belong to the address of the rule they were made from; a different rule
        // object discards both parities.
        if (data.rule != &field.rule()) {
          data.coulomb[0].reset();
          data.coulomb[1].reset();
          data.rule = &field.rule();
        }
        const int j0 = tables.first_upper(), nh = tables.upper_nodes();
        const size_t nu = static_cast<size_t>(basis.nodes_perp()) * static_cast<size_t>(nh);
        // A symmetric field is taken to need only the even multipoles, so only index 0 is built
        // and used.
        for (int odd = 0; odd < (field.symmetric() ? 1 : 2); ++odd) {
          if (data.coulomb[odd]) continue;
          std::vector<double> r(nu), c(nu);
          for (int i = 0; i < basis.nodes_perp(); ++i)
            for (int j = 0; j < nh; ++j) {
              const size_t k = static_cast<size_t>(i) * static_cast<size_t>(nh) + static_cast<size_t>(j);
              const double rho = basis.rho(i), z = basis.z(j0 + j);
              r[k] = std::hypot(rho, z);
              // At the origin r is 0, so the value 1 only stands in for the undefined direction.
              c[k] = r[k] > 0.0 ? z / r[k] : 1.0;
            }
          data.coulomb[odd] = std::make_unique<MultipolePoints>(field.rule(), r, c, odd == 1);
        }
        work.upper_.assign(nu, 0.0);
        work.lower_.assign(symmetric ? 0 : nu, 0.0);
        for (int odd = 0; odd < (field.symmetric() ? 1 : 2); ++odd)
          data.coulomb[odd]->add_potentials(field, work.upper_, work.lower_);
        for (int i = 0; i < basis.nodes_perp(); ++i)
          for (int j = 0; j < nh; ++j) {
            const size_t k = static_cast<size_t>(i) * static_cast<size_t>(nh) + static_cast<size_t>(j);
            const size_t row = static_cast<size_t>(i) * static_cast<size_t>(columns);
            // For a symmetric shape, columns index the upper nodes directly. Otherwise upper node
            // j0 + j and its mirror nodes_z - 1 - (j0 + j) are both filled; for example, with
            // nodes_z = 10 and j0 = 5, j = 0 fills columns 5 and 4.
            if (symmetric) {
              work.coulomb_[row + static_cast<size_t>(j)] = COULOMB_E2 * work.upper_[k];
            } else {
              work.coulomb_[row + static_cast<size_t>(j0 + j)] = COULOMB_E2 * work.upper_[k];
              work.coulomb_[row + static_cast<size_t>(basis.nodes_z() - 1 - (j0 + j))] = COULOMB_E2 * work.lower_[k];
            }
          }
      } else {
        for (int i = 0; i < basis.nodes_perp(); ++i)
          for (int j = 0; j < columns; ++j)
            work.coulomb_[static_cast<size_t>(i) * static_cast<size_t>(columns) + static_cast<size_t>(j)] =
                (*coulomb.function)(basis.rho(i), basis.z(first + j));
      }
      // The Coulomb term is added to the central field while coulomb_ itself stays intact, because
      // the free proton spectrum below reads it again.
      for (size_t k = 0; k < n; ++k) work.central_[k] += work.coulomb_[k];
    }
    Spectra s;
    NodeFields f;
    f.symmetric = symmetric;
    f.central = work.central_.data();
    f.so_drho = work.so_drho_.data();
    f.so_dz = work.so_dz_.data();
    s.levels = work.hamiltonian_.levels(tables, f);
    if (with_free) {
      // The free proton spectrum depends on the shape through the Coulomb field, so it is
      // recomputed on every call rather than cached.
      if (protons) {
        NodeFields free;
        free.symmetric = symmetric;
        free.central = work.coulomb_.data();
        s.free_levels = work.hamiltonian_.levels(tables, free);
      } else {
        // The kinetic energy alone conserves parity whatever the shape.
        if (!data.free_neutron) {
          NodeFields free;
          free.symmetric = true;
          data.free_neutron = work.hamiltonian_.levels(tables, free);
        }
        s.free_levels = *data.free_neutron;
      }
    }
    return s;
  }
};

Spectra spectra(Nucleon kind, int A, int Z, const Deformation& d, const CoulombSource& coulomb,
                const MicroOptions& options, bool with_free, MicroWorkspace& work) {
  return SpectraMaker::make(kind, A, Z, d, coulomb, options, with_free, work);
}

Spectra spectra(Nucleon kind, int A, int Z, const Deformation& d, const CoulombPotential& coulomb,
                const MicroOptions& options, bool with_free) {
  MicroWorkspace work;
  return spectra(kind, A, Z, d, CoulombSource(coulomb), options, with_free, work);
}

std::vector<Level> single_particle_levels(Nucleon kind, int A, int Z, const Deformation& d,
                                          const CoulombPotential& coulomb, const MicroOptions& options) {
  // Asks for no free spectrum, so only the Woods-Saxon levels are diagonalised.
  return spectra(kind, A, Z, d, coulomb, options, false).levels;
}

CoulombPotential coulomb_potential(const MultipoleField& field) {
  // The lambda captures `field` by reference, which is why the field must outlive the returned
  // function.
  return [&field](double rho, double z) {
    const double r = std::hypot(rho, z);
    return COULOMB_E2 * field.potential(r, r > 0.0 ? z / r : 1.0);
  };
}

KindCorrection kind_correction(Nucleon kind, int A, int Z, const Deformation& d, const CoulombSource& coulomb,
                               const MicroOptions& options, MicroWorkspace& work) {
  KindCorrection k;
  // The free spectrum is computed only under continuum subtraction; otherwise `reference` is
  // empty.
  Spectra s = spectra(kind, A, Z, d, coulomb, options, options.continuum_subtraction, work);
  const std::vector<double> e = energies(s.levels), reference = energies(s.free_levels);
  const int particles = kind == Nucleon::proton ? Z : A - Z;
  const double hw = hbar_omega0(A);
  // Both scales come from the unscaled hbar omega0 of A, not from the basis frequency. With the
  // defaults and A = 144, gamma is 1.2 * 41 / cbrt(144), about 9.4 MeV, and the average gap is 12
  // / 12 = 1 MeV.
  k.shell = shell_correction(e, particles, options.smoothing_width * hw, options.curvature_half_order, reference);
  k.pairing = pairing_correction(e, particles, k.shell.level_density,
                                 options.gap_constant / std::sqrt(static_cast<double>(A)),
                                 options.pairing_window * hw);
  // Moving the levels out avoids a copy; they are dropped unless the caller asked to keep them.
  if (options.keep_levels) k.levels = std::move(s.levels);
  return k;
}

KindCorrection kind_correction(Nucleon kind, int A, int Z, const Deformation& d, const CoulombPotential& coulomb,
                               const MicroOptions& options) {
  MicroWorkspace work;
  return kind_correction(kind, A, Z, d, CoulombSource(coulomb), options, work);
}

MicroscopicCorrection microscopic_correction(int A, int Z, const Deformation& d, const CoulombSource& coulomb,
                                             const MicroOptions& options, MicroWorkspace& work) {
  MicroscopicCorrection m;
  // The two kinds share the workspace's scratch arrays but keep separate basis slots, so running
  // them in turn keeps both bases cached for the next shape.
  m.proton = kind_correction(Nucleon::proton, A, Z, d, coulomb, options, work);
  m.neutron = kind_correction(Nucleon::neutron, A, Z, d, coulomb, options, work);
  return m;
}

MicroscopicCorrection microscopic_correction(int A, int Z, const Deformation& d, const CoulombPotential& coulomb,
                                             const MicroOptions& options) {
  MicroWorkspace work;
  return microscopic_correction(A, Z, d, CoulombSource(coulomb), options, work);
}

}  // namespace micro

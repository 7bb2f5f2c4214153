#include "correction.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "constants.hpp"
#include "multipole.hpp"
#include "pisngl.hpp"

namespace micro {

double hbar_omega0(int A) { return 41.0 / std::cbrt(static_cast<double>(A)); }

int basis_shells(int A, const MicroOptions& options) {
  if (options.shells > 0) return options.shells;
  return A < 150 ? 16 : 18;
}

namespace {

OscillatorBasis make_basis(Nucleon kind, int A, const Deformation& d, const MicroOptions& options) {
  BasisSpec spec;
  spec.shells = basis_shells(A, options);
  spec.hbar_omega0 = options.basis_frequency * hbar_omega0(A);
  spec.beta = std::clamp(d.beta[0], options.basis_beta_min, options.basis_beta_max);
  spec.mass = nucleon_mass(kind);
  spec.extra_z = options.extra_z;
  spec.extra_perp = options.extra_perp;
  return OscillatorBasis(spec);
}

std::vector<double> energies(const std::vector<Level>& levels) {
  std::vector<double> e(levels.size());
  for (size_t i = 0; i < levels.size(); ++i) e[i] = levels[i].energy;
  return e;
}

}  // namespace

Spectra spectra(Nucleon kind, int A, int Z, const Deformation& d, const CoulombPotential& coulomb,
                const MicroOptions& options, bool with_free) {
  if (A < 2 || Z < 1 || Z >= A) throw std::invalid_argument("micro: need 2 <= A and 1 <= Z < A");
  const bool protons = kind == Nucleon::proton;
  if (protons && !coulomb) throw std::invalid_argument("micro: protons need a Coulomb potential");
  const OscillatorBasis basis = make_basis(kind, A, d, options);
  // The radius function is normalised with the model's pi, as the densities' is.
  const WoodsSaxonPotential ws(kind, A, Z, d, PISNGL, protons ? options.proton : options.neutron);
  // The fields on the grid.  For a shape symmetric under z -> -z (the
  // Gauss-Hermite nodes are exactly symmetric) the lower half of the z nodes
  // mirrors the upper: V and the Coulomb potential are even in z, dW/dz odd.
  const int nzn = basis.nodes_z();
  const bool mirror = d.reflection_symmetric();
  PotentialGrid grid;
  const size_t npts = static_cast<size_t>(basis.nodes_perp()) * static_cast<size_t>(nzn);
  grid.central.resize(npts);
  grid.so_drho.resize(npts);
  grid.so_dz.resize(npts);
  std::vector<double> vc(protons ? npts : 0);  // the Coulomb potential at the grid points
  for (int i = 0; i < basis.nodes_perp(); ++i)
    for (int j = nzn - 1; j >= 0; --j) {
      const size_t k = static_cast<size_t>(i) * static_cast<size_t>(nzn) + static_cast<size_t>(j);
      if (mirror && j < nzn / 2) {
        const size_t m = static_cast<size_t>(i) * static_cast<size_t>(nzn) + static_cast<size_t>(nzn - 1 - j);
        grid.central[k] = grid.central[m];
        grid.so_drho[k] = grid.so_drho[m];
        grid.so_dz[k] = -grid.so_dz[m];
        if (protons) vc[k] = vc[m];
        continue;
      }
      ws(basis.rho(i), basis.z(j), grid.central[k], grid.so_drho[k], grid.so_dz[k]);
      if (protons) {
        vc[k] = coulomb(basis.rho(i), basis.z(j));
        grid.central[k] += vc[k];
      }
    }
  Spectra s;
  s.levels = diagonalise(basis, grid, mirror);
  if (with_free) {
    PotentialGrid free;
    free.central = protons ? vc : std::vector<double>(npts, 0.0);
    free.so_drho.assign(npts, 0.0);
    free.so_dz.assign(npts, 0.0);
    s.free_levels = diagonalise(basis, free, mirror);
  }
  return s;
}

std::vector<Level> single_particle_levels(Nucleon kind, int A, int Z, const Deformation& d,
                                          const CoulombPotential& coulomb, const MicroOptions& options) {
  return spectra(kind, A, Z, d, coulomb, options, false).levels;
}

CoulombPotential coulomb_potential(const MultipoleField& field) {
  return [&field](double rho, double z) {
    const double r = std::hypot(rho, z);
    return COULOMB_E2 * field.potential(r, r > 0.0 ? z / r : 1.0);
  };
}

KindCorrection kind_correction(Nucleon kind, int A, int Z, const Deformation& d, const CoulombPotential& coulomb,
                               const MicroOptions& options) {
  KindCorrection k;
  Spectra s = spectra(kind, A, Z, d, coulomb, options, options.continuum_subtraction);
  const std::vector<double> e = energies(s.levels), reference = energies(s.free_levels);
  const int particles = kind == Nucleon::proton ? Z : A - Z;
  const double hw = hbar_omega0(A);
  k.shell = shell_correction(e, particles, options.smoothing_width * hw, options.curvature_half_order, reference);
  k.pairing = pairing_correction(e, particles, k.shell.level_density,
                                 options.gap_constant / std::sqrt(static_cast<double>(A)),
                                 options.pairing_window * hw);
  if (options.keep_levels) k.levels = std::move(s.levels);
  return k;
}

MicroscopicCorrection microscopic_correction(int A, int Z, const Deformation& d, const CoulombPotential& coulomb,
                                             const MicroOptions& options) {
  MicroscopicCorrection m;
  m.proton = kind_correction(Nucleon::proton, A, Z, d, coulomb, options);
  m.neutron = kind_correction(Nucleon::neutron, A, Z, d, coulomb, options);
  return m;
}

}  // namespace micro

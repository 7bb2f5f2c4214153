#include "correction.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "state.hpp"

namespace micro {

namespace {

// The model's pi, used in the normalisation of the radius function.
double model_pi() {
  ModelState s;
  SETCON(s);
  return s.PI;
}

}  // namespace

double hbar_omega0(int A) { return 41.0 / std::cbrt(static_cast<double>(A)); }

int basis_shells(int A, const MicroOptions& options) {
  if (options.shells > 0) return options.shells;
  return A < 150 ? 16 : 18;
}

namespace {

OscillatorBasis make_basis(Nucleon kind, int A, const Deformation& d, const MicroOptions& options) {
  if (A < 2) throw std::invalid_argument("microscopic correction: need A >= 2");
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

std::vector<Level> single_particle_levels(Nucleon kind, int A, int Z, const Deformation& d,
                                          const CoulombPotential& coulomb, const MicroOptions& options) {
  if (Z < 1 || Z >= A) throw std::invalid_argument("single_particle_levels: need 1 <= Z < A");
  const OscillatorBasis basis = make_basis(kind, A, d, options);
  const WoodsSaxonPotential ws(kind, A, Z, d, model_pi(),
                               kind == Nucleon::proton ? options.proton : options.neutron,
                               kind == Nucleon::proton ? coulomb : CoulombPotential{});
  const PotentialGrid grid = tabulate(basis, [&](double rho, double z, double& v, double& wr, double& wz) {
    ws(rho, z, v, wr, wz);
  });
  return diagonalise(basis, grid, d.reflection_symmetric());
}

std::vector<Level> free_levels(Nucleon kind, int A, const Deformation& d, const CoulombPotential& coulomb,
                               const MicroOptions& options) {
  if (kind == Nucleon::proton && !coulomb) throw std::invalid_argument("free_levels: protons need a Coulomb potential");
  const OscillatorBasis basis = make_basis(kind, A, d, options);
  const PotentialGrid grid = tabulate(basis, [&](double rho, double z, double& v, double& wr, double& wz) {
    v = kind == Nucleon::proton ? coulomb(rho, z) : 0.0;
    wr = wz = 0.0;
  });
  return diagonalise(basis, grid, d.reflection_symmetric());
}

KindCorrection kind_correction(Nucleon kind, int A, int Z, const Deformation& d, const CoulombPotential& coulomb,
                               const MicroOptions& options) {
  KindCorrection k;
  const std::vector<Level> levels = single_particle_levels(kind, A, Z, d, coulomb, options);
  const std::vector<double> e = energies(levels);
  std::vector<double> reference;
  if (options.continuum_subtraction) reference = energies(free_levels(kind, A, d, coulomb, options));
  const int particles = kind == Nucleon::proton ? Z : A - Z;
  const double hw = hbar_omega0(A);
  k.shell = shell_correction(e, particles, options.smoothing_width * hw, options.curvature_half_order, reference);
  k.pairing = pairing_correction(e, particles, k.shell.level_density,
                                 options.gap_constant / std::sqrt(static_cast<double>(A)),
                                 options.pairing_window * hw);
  if (options.keep_levels) k.levels = levels;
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

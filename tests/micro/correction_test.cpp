// The microscopic correction of whole nuclei: doubly magic nuclei against the
// published scale, convergence in the basis size, mirror symmetry and
// re-entrancy.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "constants.hpp"
#include "correction.hpp"
#include "multipole.hpp"
#include "shape.hpp"
#include "state.hpp"

namespace {

using micro::Deformation;
using micro::MicroOptions;

// The Coulomb potential energy of a proton in the field of a spherical Fermi
// charge distribution of Z protons (radius R, diffuseness a), by Gauss's law
// on a fine radial grid:  Phi(r) = e^2 [Q(r)/r + int_r^inf 4 pi rho s ds].
micro::CoulombPotential fermi_sphere_coulomb(int Z, double R, double a) {
  const double h = 0.002, e2 = COULOMB_E2;
  const int n = 20000;
  std::vector<double> rho(n + 1), inner(n + 1, 0.0), outer(n + 1, 0.0);
  for (int i = 0; i <= n; ++i) rho[static_cast<size_t>(i)] = 1.0 / (1.0 + std::exp((i * h - R) / a));
  for (int i = 1; i <= n; ++i) {
    const double r0 = (i - 1) * h, r1 = i * h;
    inner[static_cast<size_t>(i)] = inner[static_cast<size_t>(i) - 1] +
                                    0.5 * h * (rho[static_cast<size_t>(i) - 1] * r0 * r0 + rho[static_cast<size_t>(i)] * r1 * r1);
  }
  for (int i = n - 1; i >= 0; --i) {
    const double r0 = i * h, r1 = (i + 1) * h;
    outer[static_cast<size_t>(i)] =
        outer[static_cast<size_t>(i) + 1] + 0.5 * h * (rho[static_cast<size_t>(i)] * r0 + rho[static_cast<size_t>(i) + 1] * r1);
  }
  std::vector<double> phi(n + 1);
  const double scale = Z * e2 / inner[static_cast<size_t>(n)];
  for (int i = 0; i <= n; ++i)
    phi[static_cast<size_t>(i)] = scale * ((i > 0 ? inner[static_cast<size_t>(i)] / (i * h) : 0.0) + outer[static_cast<size_t>(i)]);
  return [phi = std::move(phi), h, n, Z, e2](double rho_, double z) {
    const double r = std::hypot(rho_, z);
    if (r >= n * h) return Z * e2 / r;
    const int i = static_cast<int>(r / h);
    const double t = r / h - i;
    return phi[static_cast<size_t>(i)] * (1.0 - t) + phi[static_cast<size_t>(i) + 1] * t;
  };
}

// Parameters of the shipped table.
struct Nucleus {
  const char* name;
  int A, Z;
  double RP, AP;
};
constexpr Nucleus kLead{"208Pb", 208, 82, 6.8356, 0.3685};
constexpr Nucleus kTin{"132Sn", 132, 50, 5.7669, 0.3664};
constexpr Nucleus kPlutonium{"240Pu", 240, 94, 7.2029, 0.3670};

micro::MicroscopicCorrection correction(const Nucleus& n, const Deformation& d, const MicroOptions& o = {}) {
  return micro::microscopic_correction(n.A, n.Z, d, fermi_sphere_coulomb(n.Z, n.RP, n.AP), o);
}

}  // namespace

// Doubly magic nuclei at the spherical shape: both shell corrections large
// and negative, both gaps collapsed (the pairing correction is then minus the
// smooth pairing energy, positive), the total between -15 and -10 MeV
// (published macroscopic-microscopic values: about -12.8 and -11.6 MeV).
TEST(MicroscopicCorrection, DoublyMagicNucleiAtTheSphere) {
  for (const Nucleus& n : {kLead, kTin}) {
    SCOPED_TRACE(n.name);
    const micro::MicroscopicCorrection m = correction(n, Deformation{});
    for (const micro::KindCorrection* k : {&m.proton, &m.neutron}) {
      EXPECT_LT(k->shell.correction, -4.0);
      EXPECT_TRUE(k->pairing.bcs.collapsed);
      EXPECT_GT(k->pairing.correction, 0.5);
    }
    EXPECT_GT(m.total(), -15.0);
    EXPECT_LT(m.total(), -10.0);
  }
}

// The correction converges with the basis: for a deformed actinide near its
// ground state and at a shape of the first barrier, two more shells than
// the default change it by less than 0.15 MeV (measured: 0.01 and 0.08 MeV;
// without the continuum subtraction the change is 0.3 MeV per two shells
// and does not settle).
TEST(MicroscopicCorrection, ConvergesWithTheBasisSize) {
  for (const Deformation d : {Deformation{{0.25, 0.0, 0.06, 0.0, 0.0}}, Deformation{{0.45, 0.0, 0.08, 0.0, 0.0}}}) {
    SCOPED_TRACE(d.beta[0]);
    MicroOptions larger;
    larger.shells = micro::basis_shells(kPlutonium.A, MicroOptions{}) + 2;
    const double e0 = correction(kPlutonium, d).total(), e1 = correction(kPlutonium, d, larger).total();
    EXPECT_NEAR(e0, e1, 0.15);
  }
}

// z -> -z maps the shape of beta3 onto that of -beta3: the same levels and
// corrections, to rounding.  Without odd multipoles the parity blocks give
// the same levels as one block per Omega.
TEST(MicroscopicCorrection, MirrorSymmetryAndParityBlocks) {
  MicroOptions o;
  o.shells = 12;
  const Deformation plus{{0.2, 0.12, 0.05, 0.03, 0.0}}, minus{{0.2, -0.12, 0.05, -0.03, 0.0}};
  const micro::MicroscopicCorrection a = correction(kPlutonium, plus, o), b = correction(kPlutonium, minus, o);
  EXPECT_NEAR(a.proton.shell.correction, b.proton.shell.correction, 1e-9);
  EXPECT_NEAR(a.neutron.shell.correction, b.neutron.shell.correction, 1e-9);
  EXPECT_NEAR(a.total(), b.total(), 1e-9);

  // A reflection-symmetric shape diagonalised without the parity split.
  const Deformation even{{0.2, 0.0, 0.05, 0.0, 0.0}};
  const micro::OscillatorBasis basis([] {
    micro::BasisSpec s;
    s.shells = 10;
    s.hbar_omega0 = micro::hbar_omega0(240);
    s.beta = 0.2;
    return s;
  }());
  ModelState state;
  SETCON(state);
  const micro::WoodsSaxonPotential ws(micro::Nucleon::neutron, 240, 94, even, state.PI, micro::kUniversalNeutron);
  const micro::PotentialGrid grid =
      micro::tabulate(basis, [&](double r, double z, double& v, double& wr, double& wz) { ws(r, z, v, wr, wz); });
  const std::vector<micro::Level> split = micro::diagonalise(basis, grid, true), whole = micro::diagonalise(basis, grid, false);
  ASSERT_EQ(split.size(), whole.size());
  for (size_t i = 0; i < split.size(); ++i) EXPECT_NEAR(split[i].energy, whole[i].energy, 1e-9) << i;
}

// Two computations at once on two threads give the bits of one alone.
TEST(MicroscopicCorrection, ReentrantAcrossThreads) {
  MicroOptions o;
  o.shells = 10;
  const Deformation d{{0.3, 0.0, 0.1, 0.0, 0.0}};
  const double alone = correction(kPlutonium, d, o).total();
  double results[2] = {0.0, 0.0};
  std::thread t0([&] { results[0] = correction(kPlutonium, d, o).total(); });
  std::thread t1([&] { results[1] = correction(kPlutonium, d, o).total(); });
  t0.join();
  t1.join();
  EXPECT_EQ(results[0], alone);
  EXPECT_EQ(results[1], alone);
}

// What a workspace keeps from one point to the next (the basis's tables, the
// neutrons' free spectrum, the Coulomb weights at the nodes) changes no bit:
// points in the order of a grid, with reflection-symmetric and asymmetric
// shapes in one basis and a change of basis and back, against each point
// computed in a fresh workspace.  The Coulomb potential is that of each
// shape's own Fermi charge, expanded in multipoles as nucdef-surface does.
TEST(MicroscopicCorrection, KeptBasisGivesTheSameBits) {
  MicroOptions o;
  o.shells = 10;
  const MultipoleRule rule;
  ModelState state;
  SETCON(state);
  const Deformation shapes[] = {{{0.25, 0.0, 0.05, 0.0, 0.0}}, {{0.25, 0.0, 0.08, 0.0, 0.0}},
                                {{0.25, 0.1, 0.05, 0.0, 0.0}}, {{0.25, 0.0, 0.05, 0.0, 0.0}},
                                {{0.3, 0.0, 0.05, 0.0, 0.02}}, {{0.25, -0.1, 0.05, 0.03, 0.0}}};
  micro::MicroWorkspace kept;
  for (const Deformation& d : shapes) {
    SCOPED_TRACE(testing::Message() << d.beta[0] << " " << d.beta[1] << " " << d.beta[2] << " " << d.beta[3]);
    MultipoleField field;
    const auto& b = d.beta;
    field.solve(rule, 25.0, d.reflection_symmetric(), state.PI, [&](double c, std::span<const double> r, std::span<double> out) {
      const double S = RADFN(c, state.PI, b[0], b[1], b[2], b[3], b[4]);
      for (size_t j = 0; j < r.size(); ++j) out[j] = fermi_density(0.07, r[j], kPlutonium.RP, S, kPlutonium.AP);
    });
    const micro::MicroscopicCorrection a = micro::microscopic_correction(kPlutonium.A, kPlutonium.Z, d, field, o, kept);
    micro::MicroWorkspace fresh;
    const micro::MicroscopicCorrection f = micro::microscopic_correction(kPlutonium.A, kPlutonium.Z, d, field, o, fresh);
    EXPECT_EQ(fresh.bases_built(), 2);
    for (const auto& [x, y] : {std::pair{&a.proton, &f.proton}, std::pair{&a.neutron, &f.neutron}}) {
      EXPECT_EQ(x->shell.correction, y->shell.correction);
      EXPECT_EQ(x->shell.fermi, y->shell.fermi);
      EXPECT_EQ(x->pairing.correction, y->pairing.correction);
    }
    // The multipole expansion at the nodes agrees with the potential as a
    // function of (rho, z) to rounding.
    const micro::MicroscopicCorrection g =
        micro::microscopic_correction(kPlutonium.A, kPlutonium.Z, d, micro::coulomb_potential(field), o);
    EXPECT_NEAR(g.total(), a.total(), 1e-10);
  }
  // One basis for the first four shapes, another for the fifth, the first again for the last.
  EXPECT_EQ(kept.bases_built(), 6);
}

// The normal form of the deformed densities: the functional in gradient
// form against its Laplacian form, the spherical limit, the particle number
// of the leptodermous closed form, the convergence of the rules, and the
// surface and Coulomb energies that stay proportional to the sharp shape's
// along the fission valley.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "context.hpp"
#include "epot.hpp"
#include "gauss_legendre.hpp"
#include "normal_oracle.hpp"
#include "point.hpp"
#include "shape.hpp"
#include "sharp_shape.hpp"

namespace {

constexpr double kA = 238.0, kZ = 92.0;
constexpr DensityParameters kUranium{0.3660, 7.1730, 0.4677, 7.2541};

const EnergyRule& normal_rule() {
  static const EnergyRule r(DensityForm::normal);
  return r;
}
const EnergyRule& radial_rule() {
  static const EnergyRule r;
  return r;
}
const NucleusReference& uranium() {
  static PointWorkspace work;
  static const NucleusReference n = prepare_nucleus(kA, kZ, kUranium, normal_rule(), work);
  return n;
}

Deformation shape(double b2, double b3, double b4, double b5, double b6) {
  Deformation d;
  d.beta[0] = b2;
  d.beta[1] = b3;
  d.beta[2] = b4;
  d.beta[3] = b5;
  d.beta[4] = b6;
  return d;
}

micro::Deformation micro_shape(const Deformation& d) {
  micro::Deformation m;
  for (size_t k = 0; k < 5; ++k) m.beta[k] = d.beta[k];
  return m;
}

}  // namespace

// For densities whose gradients are continuous (the radial form's) the
// functional with its Laplacian terms integrated by parts gives HSKY's
// energy: the two integrands, summed on one fine product rule over a
// deformed, reflection-asymmetric uranium, agree to 1e-9 of the energy
// (HSKY's angular derivatives of the radius function use single-precision
// coefficients, so its Laplacian is that of the density to about 1e-8).
TEST(NormalDensity, GradientFormIsTheFunctional) {
  PointWorkspace work;
  const NucleusReference radial = prepare_nucleus(kA, kZ, kUranium, radial_rule(), work);
  ModelContext ctx;
  ModelState& m = ctx.state;
  m = radial.state;
  m.B2P = m.B2N = 0.6;
  m.B3P = m.B3N = 0.15;
  m.B4P = m.B4N = 0.1;
  const double K = angular_factor(m.PI);
  auto kind = [&](double r, double theta, double rho0, double R, double a) {
    const double c = std::cos(theta), s = std::sin(theta);
    double cosk[7];
    for (int k = 0; k <= 6; ++k) cosk[k] = std::cos(k * theta);
    double dS, dS_over_s, d2S;
    radius_derivatives(c, s, cosk, K, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P, dS, dS_over_s, d2S, false);
    const double S = RADFN(c, m.PI, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P);
    const double e = std::exp((r - R * S) / a), rho = rho0 / (1.0 + e);
    const double slope = rho * e / ((1.0 + e) * a);  // -d rho / d (r - R S)
    return DensityGradient{rho, -slope, slope * R * dS};
  };
  double laplacian = 0.0, gradient = 0.0;
  for (int pt = 0; pt < 8; ++pt)
    for (int it = 0; it < GAUSS16.n; ++it) {
      const double ht = M_PI / 16.0, theta = ht * (2 * pt + 1 + GAUSS16_X[it]), wt = ht * GAUSS16_W[it];
      double lap = 0.0, grad = 0.0;
      for (int pr = 0; pr < 60; ++pr)
        for (int ir = 0; ir < GAUSS16.n; ++ir) {
          const double hr = 0.25, r = hr * (2 * pr + 1 + GAUSS16_X[ir]), wr = hr * GAUSS16_W[ir];
          lap += wr * HSKY(r, theta, m);
          grad += wr * skyrme_gradient_form(r, std::sin(theta), kind(r, theta, m.RHOP, m.RP, m.AP),
                                            kind(r, theta, m.RHON, m.RN, m.AN), ctx);
        }
      laplacian += wt * lap;
      gradient += wt * grad;
    }
  EXPECT_NEAR(gradient, laplacian, 1e-9 * std::fabs(laplacian));
}

// At the spherical shape the distance to the surface is r - R: the normal
// form's point is the radial form's, to the errors of the rules (1e-8 MeV
// measured), and its fits keep the spherical radii.
TEST(NormalDensity, SphericalLimit) {
  PointWorkspace work;
  const NucleusReference radial = prepare_nucleus(kA, kZ, kUranium, radial_rule(), work);
  const PointEnergy& n = uranium().spherical;
  const PointEnergy& r = radial.spherical;
  EXPECT_NEAR(n.E_skyrme, r.E_skyrme, 1e-7);
  EXPECT_NEAR(n.E_coul_exch, r.E_coul_exch, 1e-9);
  EXPECT_NEAR(n.E_coul_dir, r.E_coul_dir, 1e-7);
  EXPECT_NEAR(n.R_p, kUranium.RP, 1e-12);
  EXPECT_NEAR(n.R_n, kUranium.RN, 1e-12);
  EXPECT_NEAR(n.rms_p, r.rms_p, 1e-12);
  EXPECT_NEAR(n.Q0_p, 0.0, 1e-9);
  EXPECT_EQ(n.B_s, 1.0);
  EXPECT_NEAR(n.B_c, 1.0, 1e-14);
  EXPECT_EQ(point_energy(uranium(), Deformation{}, normal_rule(), work).E, n.E);
}

// The number of particles of a Fermi function of the distance is
// rho0 [R^3 V + (pi^2 a^2 / 6) R M] (V the volume and M the mean-curvature
// integral of the unit shape) up to terms of order exp(-reach / a), the
// reach being the distance from the surface to its medial axis.  At the
// fitted radii the points hold Z protons and A - Z neutrons by the rule's
// integral, and the closed form holds them as closely as its reach allows:
// for uranium's diffuseness (0.37 and 0.47 fm) and for a thin surface of
// 0.15 fm, at a moderate shape, a necked pear (the neck's radius of
// curvature 2.5 fm) and a necked elongated shape.  Measured: 3e-8, 6e-7,
// 3e-4 for uranium (the thicker neutron surface the farther off), 1e-13,
// 1e-10, 2e-6 for the thin surface.  (The model's
// own pi in the azimuthal integral, as in its volume integrals.)
TEST(NormalDensity, ParticleNumberOfTheClosedForm) {
  PointWorkspace work;
  const NucleusReference thin = prepare_nucleus(kA, kZ, DensityParameters{0.15, 7.1730, 0.15, 7.2541}, normal_rule(), work);
  struct Case {
    Deformation d;
    double uranium, thin;  // tolerances
  };
  for (const Case& c : {Case{shape(0.3, 0, 0.05, 0, 0), 1e-7, 1e-12}, Case{shape(1.0, 0.2, 0.1, 0, 0.05), 1e-6, 1e-9},
                        Case{shape(2.6, 0, 0.5, 0, 0), 1e-3, 1e-5}}) {
    SCOPED_TRACE(c.d.beta[0]);
    const SharpShape s = sharp_shape(micro_shape(c.d), uranium().state.PI);
    for (const NucleusReference* nuc : {&uranium(), &thin}) {
      const PointEnergy e = point_energy(*nuc, c.d, normal_rule(), work);
      const ModelState& m = nuc->state;
      EXPECT_NEAR(e.N_p, kZ, 1e-10);
      EXPECT_NEAR(e.N_n, kA - kZ, 1e-10);
      auto closed = [&](double rho0, double R, double a) {
        return rho0 * m.PI / M_PI * (R * R * R * s.volume + M_PI * M_PI * a * a / 6.0 * R * s.curvature);
      };
      const double tolerance = nuc == &thin ? c.thin : c.uranium;
      EXPECT_NEAR(closed(m.RHOP, e.R_p, m.AP) / kZ, 1.0, tolerance);
      EXPECT_NEAR(closed(m.RHON, e.R_n, m.AN) / (kA - kZ), 1.0, tolerance);
    }
  }
}

// The rules against the same rules refined (three times the angular and
// radial panels, lmax 96 and 2/3 fm radial panels for the Coulomb energy):
// within 1e-4 MeV out to beta2 = 2 (measured: 5e-5 at worst, at shapes
// whose medial axis has an edge inside near the axis), the fitted radii
// within 1e-7 fm (measured: 3e-8).
TEST(NormalDensity, RulesConverge) {
  const EnergyRule fine(DensityForm::normal, 3);
  PointWorkspace work, fine_work;
  const NucleusReference reference = prepare_nucleus(kA, kZ, kUranium, fine, fine_work);
  for (const Deformation& d : {shape(-0.3, 0, 0.3, 0, 0), shape(0.6, 0, 0.1, 0, 0), shape(1.0, 0, 0.1, 0, 0.1),
                               shape(1.0, 0.2, 0.1, 0, 0.05), shape(2.0, 0, 0.25, 0, 0), shape(1.5, 0.3, 0.2, 0, 0)}) {
    SCOPED_TRACE(testing::Message() << d.beta[0] << " " << d.beta[1] << " " << d.beta[2] << " " << d.beta[4]);
    const PointEnergy e = point_energy(uranium(), d, normal_rule(), work);
    const PointEnergy f = point_energy(reference, d, fine, fine_work);
    EXPECT_NEAR(e.E, f.E, 1e-4);
    EXPECT_NEAR(e.E - uranium().spherical.E, f.E - reference.spherical.E, 1e-4);
    EXPECT_NEAR(e.R_p, f.R_p, 1e-7);
    EXPECT_NEAR(e.Q0_p, f.Q0_p, 1e-5 * std::fabs(f.Q0_p) + 1e-6);
    EXPECT_EQ(e.B_s, f.B_s);
  }
}

// The leptodermous check along uranium-238's fission valley (at each beta2
// the lowest point over beta4 = 0 ... 0.35 by 0.05), beta2 = 0.3 to 2: the
// nuclear energy's change over that of the sharp surface's area, and the
// Coulomb energy's change over the sharp shape's, stay within 3 % of their
// values at beta2 = 0.3 (with the radial form the first grows by 66 %).
// Measured: +1.5 % and -2.1 %.
TEST(NormalDensity, SurfaceEnergyFollowsTheArea) {
  PointWorkspace work;
  const PointEnergy& sph = uranium().spherical;
  double nuclear0 = 0.0, coulomb0 = 0.0;
  for (double b2 : {0.3, 0.6, 1.0, 1.5, 2.0}) {
    PointEnergy best;
    best.E = HUGE_VAL;
    for (int k = 0; k <= 7; ++k) {
      const PointEnergy e = point_energy(uranium(), shape(b2, 0, 0.05 * k, 0, 0), normal_rule(), work);
      if (e.E < best.E) best = e;
    }
    const double nuclear = (best.E_skyrme - sph.E_skyrme) / (best.B_s - 1.0);
    const double coulomb = (best.E_coul_dir - sph.E_coul_dir) / (best.B_c - 1.0);
    if (b2 == 0.3) {
      nuclear0 = nuclear;
      coulomb0 = coulomb;
    }
    EXPECT_NEAR(nuclear / nuclear0, 1.0, 0.03) << b2;
    EXPECT_NEAR(coulomb / coulomb0, 1.0, 0.03) << b2;
  }
}

namespace {

struct OracleCase {
  const char* name;
  double beta[5];
};
void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }
class AgainstNormalOracle : public testing::TestWithParam<OracleCase> {};

}  // namespace

// Against the independent evaluation of normal_oracle.hpp (brute-force
// nearest points, nested adaptive integration), which holds the command's
// fitted radii to their particle numbers by its own integrals (to its own
// accuracy, about 1e-6): a prolate shape, the corner beta2 = 1, beta4 = 0.3
// of the benchmark's surface (its medial axis has edges near the surface),
// odd beta3 and beta6, and an oblate shape with beta6 whose rim's curvature
// peaks just off the equatorial plane (the edge of the medial axis there
// lies below the plane: once counted past the half range's end, which put
// E_def 465 MeV low).  The command is asked for 0.001 MeV; 1e-4 MeV is
// asserted, in E and in E_def (the oracle's spherical energy is the radial
// oracle's, the two forms being one at the sphere).  Measured: within
// 5e-6 MeV, and so for the necked pear beta2 = 1, beta3 = 0.2, beta4 = 0.1,
// beta6 = 0.05 (6e-6 MeV), which takes the oracle 12 s and is left to the
// comparison with the refined rules above.  Two to four seconds a point:
// the plain build only.
TEST_P(AgainstNormalOracle, WithinTheRequestedAccuracy) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "heavy: run in the plain build";
#endif
  const OracleCase& c = GetParam();
  PointWorkspace work;
  Deformation d;
  for (int i = 0; i < 5; ++i) d.beta[i] = c.beta[i];
  const PointEnergy e = point_energy(uranium(), d, normal_rule(), work);
  const normal_oracle::Point o = normal_oracle::point(uranium().state, c.beta, e.R_p, e.R_n);
  static const double zero[5] = {0, 0, 0, 0, 0};
  static const oracle::Point sph = oracle::point(nucleus_state(kA, kZ, kUranium), zero, 2);
  EXPECT_NEAR(o.N_p, kZ, 1e-5);
  EXPECT_NEAR(o.N_n, kA - kZ, 1e-5);
  EXPECT_NEAR(e.E_skyrme, o.E_skyrme, 1e-4);
  EXPECT_NEAR(e.E_coul_exch, o.E_coul_exch, 1e-6);
  EXPECT_NEAR(e.E_coul_dir, o.E_coul_dir, 1e-4);
  EXPECT_NEAR(e.E, o.E, 1e-4);
  EXPECT_NEAR(e.E - uranium().spherical.E, o.E - sph.E, 1e-4);
  std::printf("%s: E %+.2e (Skyrme %+.2e, exchange %+.2e, Coulomb %+.2e) MeV from the oracle\n", c.name, e.E - o.E,
              e.E_skyrme - o.E_skyrme, e.E_coul_exch - o.E_coul_exch, e.E_coul_dir - o.E_coul_dir);
}

INSTANTIATE_TEST_SUITE_P(
    NormalDensity, AgainstNormalOracle,
    testing::Values(OracleCase{"prolate", {0.6, 0, 0.1, 0, 0}}, OracleCase{"corner", {1.0, 0, 0.3, 0, 0}},
                    OracleCase{"odd_beta3", {0.3, 0.25, 0, 0, 0}}, OracleCase{"beta6", {0.3, 0, 0, 0, 0.12}},
                    OracleCase{"oblate_beta6", {-0.38, 0, 0.02, 0, -0.015}}),
    [](const testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

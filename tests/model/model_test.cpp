// The nuclear model against independent oracles: fixed-order quadratures of
// the same integrands, Gauss's law for a spherical charge, the uniformly
// charged sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "brent.hpp"
#include "coulomb.hpp"
#include "densities.hpp"
#include "epot.hpp"
#include "modcub.hpp"
#include "quad.hpp"
#include "run_context.hpp"
#include "state.hpp"

namespace {

// Lead-208 with the parameters of the shipped table (fitted by nucdef-fit),
// spherical and normalised.
void setup_lead(double beta2 = 0.0) {
  MODEL = ModelState{};
  SETCON(MODEL);
  MODEL.A = 208.0;
  MODEL.Z = 82.0;
  MODEL.AP = 0.3685;
  MODEL.RP = 6.8356;
  MODEL.AN = 0.4611;
  MODEL.RN = 6.9086;
  double ip, in;
  DENINT(ip, in);
  MODEL.RHOP = MODEL.Z / ip;
  MODEL.RHON = (MODEL.A - MODEL.Z) / in;
  MODEL.B2P = MODEL.B2N = beta2;
}

double fermi_volume(double R, double a) {
  static const GaussRule g = gauss_legendre(20);
  return 4.0 * M_PI * composite(g, 0.0, 40.0, 200, [&](double r) {
           return r * r / (1.0 + std::exp((r - R) / a));
         });
}

// Product Gauss-Legendre quadrature of f(r, theta) over [0, 40] x [0, PI].
template <class F>
double product_quad(F f) {
  static const GaussRule g = gauss_legendre(20);
  return composite(g, 0.0, MODEL.PI, 8, [&](double t) {
    return composite(g, 0.0, MODEL.RMAX, 100, [&](double r) { return f(r, t); });
  });
}

}  // namespace

// The spherical volume integrals reach the requested relative accuracy.
TEST(Densities, SphericalVolumeMatchesRadialIntegral) {
  setup_lead();
  MODEL.B2P = MODEL.B2N = 0.0;
  double ip, in;
  DENINT(ip, in);
  EXPECT_NEAR(ip, fermi_volume(MODEL.RP, MODEL.AP), MODEL.EPSCUB * ip);
  EXPECT_NEAR(in, fermi_volume(MODEL.RN, MODEL.AN), MODEL.EPSCUB * in);
  // The same shape integrates to the same bits every time.
  EXPECT_EQ(MODEL.Z / ip, MODEL.RHOP);
}

// After a fit the deformed shape holds the same normalisation: Z/IP agrees
// with RHOP to what the objective's flatness allows.  The objective is a
// square, so Brent's tolerance 1e-8 on the radius bounds |Z/IP - RHOP| by
// roughly |d rho/d R| * 1e-8 R ~ 1e-9, plus the cubature's run-to-run
// differences between neighbouring radii (EPSCUB relative at worst).
TEST(Densities, RadiusFitKeepsNormalisation) {
  setup_lead(0.3);
  double xmin;
  BRENT(1.0, 7.0, 10.0, FRADP, 9.99999993922529e-09, xmin);
  MODEL.RP = xmin;
  BRENT(1.0, 7.0, 10.0, FRADN, 9.99999993922529e-09, xmin);
  MODEL.RN = xmin;
  double ip, in;
  DENINT(ip, in);
  EXPECT_NEAR(MODEL.Z / ip, MODEL.RHOP, MODEL.EPSCUB * MODEL.RHOP);
  EXPECT_NEAR((MODEL.A - MODEL.Z) / in, MODEL.RHON, MODEL.EPSCUB * MODEL.RHON);
  // A prolate shape of the same volume has a smaller radius parameter.
  EXPECT_LT(MODEL.RP, 6.8356);
}

// Esky of a spherical and a deformed nucleus against a fine product
// quadrature of the same integrand; the cubature was asked for EPSCUB.
TEST(Energy, SkyrmeEnergyMatchesProductQuadrature) {
  for (double beta2 : {0.0, 0.4}) {
    setup_lead(beta2);
    double e1, e2;
    EPOT(e1, e2);
    const double q1 = product_quad([](double r, double t) { return HSKY(r, t); });
    const double q2 = product_quad([](double r, double t) { return HCEX(r, t); });
    EXPECT_NEAR(e1, q1, MODEL.EPSCUB * std::fabs(q1)) << beta2;
    EXPECT_NEAR(e2, q2, MODEL.EPSCUB * std::fabs(q2)) << beta2;
    EXPECT_LT(e1, -1000.0);
    EXPECT_LT(e2, 0.0);
  }
}

// For a spherical nucleus the theta derivatives vanish and the integrand is
// sin(theta) times a function of r.
TEST(Energy, SphericalIntegrandFactorises) {
  setup_lead(0.0);
  for (double r : {0.0, 3.0, 6.8, 9.0}) {
    const double h1 = HSKY(r, 0.7) / std::sin(0.7);
    const double h2 = HSKY(r, 2.1) / std::sin(2.1);
    EXPECT_NEAR(h1, h2, 1e-12 * std::fabs(h1) + 1e-300) << r;
    EXPECT_TRUE(std::isfinite(HSKY(r, 1.0)));
  }
  EXPECT_TRUE(std::isfinite(HSKY(0.0, 0.0)));
  // The exchange energy density is negative: it vanishes with sin(0) as -0.
  const double at_axis = HCEX(3.0, 0.0);
  EXPECT_EQ(at_axis, 0.0);
  EXPECT_TRUE(std::signbit(at_axis));
}

// Coulomb energy of the spherical proton density: Gauss's law gives the
// potential from radial integrals,
//   Phi(r) = 4 pi [ Q(r)/r + int_r^inf rho r' dr' ],  Q(r) = int_0^r rho r'^2 dr',
// and Ec = (1.44/2) 4 pi int rho Phi r^2 dr.  The grid solve is second order
// in the 0.1 fm step and the interpolation bilinear: (h/a)^2/12 ~ 6e-3
// locally, but smooth and largely cancelling in the energy (about 1e-5 of
// it); the cubature was asked for EPSCUB = 1e-4.  The tolerance EPSCUB
// separates this from any slip in a factor (1.44 vs 1.44f is 4e-8, pi vs
// PI 3e-8: both far below).
TEST(Coulomb, SphericalEnergyMatchesGaussLaw) {
  setup_lead(0.0);
  MODEL.GRIDOK = 0;
  double ec;
  ECINT(ec);
  const double R = MODEL.RP, a = MODEL.AP, rho0 = MODEL.RHOP;
  auto rho = [&](double r) { return rho0 / (1.0 + std::exp((r - R) / a)); };
  const GaussRule g = gauss_legendre(20);
  auto phi = [&](double r) {
    const double q = composite(g, 0.0, r, 20, [&](double s) { return rho(s) * s * s; });
    const double t = composite(g, r, 40.0, 20, [&](double s) { return rho(s) * s; });
    return 4.0 * M_PI * (q / r + t);
  };
  const double exact =
      0.5 * 1.44 * 4.0 * M_PI * composite(g, 0.0, 40.0, 40, [&](double r) { return rho(r) * phi(r) * r * r; });
  EXPECT_NEAR(ec, exact, MODEL.EPSCUB * exact);
  // Outside the grid the potential is that of the point charge Z.
  EXPECT_DOUBLE_EQ(VCOUL(50.0, 0.0), MODEL.Z / 50.0);
  EXPECT_DOUBLE_EQ(VCOUL(3.0, -41.0), MODEL.Z / std::sqrt(9.0 + 41.0 * 41.0));
}

// A nearly sharp surface (a = 0.02 fm): the energy of a uniformly charged
// sphere, 0.6 e^2 Z^2 / R, up to the diffuseness correction
// 2.5 (pi a / (sqrt3 R))^2 ~ 7e-5 and the cubature's EPSCUB; the grid's
// step (0.1 fm > a) only samples the right-hand side, whose charge the
// solve keeps.
TEST(Coulomb, UniformSphereEnergy) {
  setup_lead(0.0);
  MODEL.AP = 0.02;
  double ip, in;
  DENINT(ip, in);
  MODEL.RHOP = MODEL.Z / ip;
  MODEL.GRIDOK = 0;
  double ec;
  ECINT(ec);
  const double R = std::cbrt(3.0 * MODEL.Z / (4.0 * M_PI * MODEL.RHOP));
  const double exact = 0.6 * 1.44 * MODEL.Z * MODEL.Z / R;
  EXPECT_NEAR(ec, exact, 2.0 * MODEL.EPSCUB * exact);
}

TEST(Coulomb, GridBoundaryAndOrigin) {
  setup_lead(0.2);
  MODEL.GRIDOK = 0;
  const double at_corner = VCOUL(40.0, 40.0);  // builds the grid, then reads the last node
  EXPECT_EQ(MODEL.GRIDOK, 1);
  EXPECT_EQ(at_corner, potential_node(401, 801));
  EXPECT_DOUBLE_EQ(at_corner, MODEL.Z / std::sqrt(3200.0));
  EXPECT_EQ(VCOUL(40.0, 0.0), potential_node(401, 401));
  double f = 1.0;
  const double origin[2] = {0.0, 0.0};
  FCOUL2(2, origin, 1, &f);
  EXPECT_EQ(f, 0.0);
}

// The diagnostic of an energy integral that ran out of evaluations.
TEST(Energy, CubatureDiagnosticLayout) {
  testing::internal::CaptureStdout();
  write_cubature_diagnostic("FPOT", 999895, 1);
  write_cubature_diagnostic("FCOUL2", 123456789, 12);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "        CUBATR TEST RESULTS     FPOT CALLS =   999895, IFAIL =  1\n"
            "    N   ESTIMATED ERROR    INTEGRAL\n"
            "        CUBATR TEST RESULTS     FCOUL2 CALLS = ********, IFAIL = 12\n"
            "    N   ESTIMATED ERROR    INTEGRAL\n");
}

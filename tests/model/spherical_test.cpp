// The radial-quadrature energy of the spherical nucleus against the program's
// own integrals (DENINT, EPOT, ECINT at zero deformation) and against the
// closed-form moments of a Fermi distribution.
#include <gtest/gtest.h>

#include <cmath>

#include "coulomb.hpp"
#include "densities.hpp"
#include "epot.hpp"
#include "spherical.hpp"
#include "run_context.hpp"
#include "state.hpp"

namespace {

struct Nucleus {
  const char* name;
  double A, Z, AP, RP, AN, RN;
};

// Parameters of the shipped table (the fitted minima).
constexpr Nucleus kNuclei[] = {
    {"16O", 16.0, 8.0, 0.3832, 2.8076, 0.3790, 2.7910},
    {"208Pb", 208.0, 82.0, 0.3685, 6.8356, 0.4611, 6.9086},
};

void setup(const Nucleus& n) {
  MODEL = ModelState{};
  SETCON(MODEL);
  MODEL.A = n.A;
  MODEL.Z = n.Z;
  MODEL.AP = n.AP;
  MODEL.RP = n.RP;
  MODEL.AN = n.AN;
  MODEL.RN = n.RN;
}

// Esky + Ec at the current normalisation, by the radial forms.
double radial_energy() {
  double e1, e2, ec;
  spherical_energies(e1, e2, MODEL);
  spherical_coulomb_energy(ec, MODEL);
  return e1 + e2 + ec;
}

}  // namespace

// Each part against the program's value at the same densities, then the
// total with each side normalising on its own.
//  - Volumes and Esky: the cubature was asked for the relative accuracy
//    EPSCUB on each component.
//  - Ec: the five-point Poisson scheme on the 0.1 fm grid has relative error
//    (k h)^2/12 for a charge mode of wave number k; the energy of a sphere of
//    radius R is carried by k of order 1/R, so the scheme's error is about
//    (h/R)^2/12 (measured: 0.85 and 0.6 of that for 16O and 208Pb); allowed
//    twice that, plus EPSCUB for the cubature.
//  - Total: the sum of those, plus what the normalisation's EPSCUB does to
//    the energy, |dE/d ln rho0| EPSCUB for each kind, the slopes taken from
//    the radial forms.
TEST(Spherical, AgreesWithTheProgramsIntegrals) {
  for (const Nucleus& n : kNuclei) {
    setup(n);
    const double eps = MODEL.EPSCUB;
    double ip, in, sip, sin_;
    DENINT(ip, in);
    spherical_volumes(sip, sin_, MODEL);
    EXPECT_NEAR(ip, sip, eps * sip) << n.name;
    EXPECT_NEAR(in, sin_, eps * sin_) << n.name;

    MODEL.RHOP = n.Z / ip;
    MODEL.RHON = (n.A - n.Z) / in;
    double e1, e2, s1, s2;
    EPOT(e1, e2);
    spherical_energies(s1, s2, MODEL);
    EXPECT_NEAR(e1, s1, eps * std::fabs(s1)) << n.name;
    EXPECT_NEAR(e2, s2, eps * std::fabs(s2)) << n.name;

    MODEL.GRIDOK = 0;
    double ec, sc;
    ECINT(ec);
    spherical_coulomb_energy(sc, MODEL);
    const double h = MODEL.RMAX / 400.0;
    const double grid = 2.0 * (h / n.RP) * (h / n.RP) / 12.0;
    EXPECT_NEAR(ec, sc, (eps + grid) * sc) << n.name;

    // Slopes of the energy in the two normalisations.
    const double rhop = MODEL.RHOP, rhon = MODEL.RHON, d = 1e-3;
    MODEL.RHOP = rhop * (1.0 + d);
    const double ep = radial_energy();
    MODEL.RHOP = rhop * (1.0 - d);
    const double em = radial_energy();
    MODEL.RHOP = rhop;
    MODEL.RHON = rhon * (1.0 + d);
    const double np = radial_energy();
    MODEL.RHON = rhon * (1.0 - d);
    const double nm = radial_energy();
    const double slopes = std::fabs(ep - em) / (2.0 * d) + std::fabs(np - nm) / (2.0 * d);

    double t1, t2, tc;
    const double total = spherical_energy(t1, t2, tc, MODEL);
    EXPECT_EQ(MODEL.RHOP, n.Z / sip);
    const double tol = eps * (std::fabs(s1) + std::fabs(s2)) + (eps + grid) * sc + eps * slopes;
    EXPECT_NEAR(total, e1 + e2 + ec, tol) << n.name;
  }
}

// Moments of a Fermi distribution f = 1/(1 + exp((r - R)/a)): with
// x = (pi a/R)^2 and e = exp(-R/a),
//   int_0^inf r^2 f dr = R^3/3 (1 + x) + 2 a^3 e,
//   int_0^inf r^4 f dr = R^5/5 (1 + 10x/3 + 7x^2/3) + 24 a^5 e,
// up to terms in e^2 (1e-13 for lead) and the tail beyond RMAX (1e-30).  The
// radial rule is good to a few units of rounding: 1e-12 relative allowed.
TEST(Spherical, VolumesAndRadiiMatchTheFermiMoments) {
  const Nucleus& n = kNuclei[1];
  setup(n);
  double ip, in, rmsp, rmsn;
  spherical_volumes(ip, in, MODEL);
  spherical_rms_radii(rmsp, rmsn, MODEL);
  auto check = [&](double R, double a, double vol, double rms) {
    const double x = (M_PI * a / R) * (M_PI * a / R);
    const double e = std::exp(-R / a);
    const double m2 = R * R * R / 3.0 * (1.0 + x) + 2.0 * a * a * a * e;
    const double m4 = R * R * R * R * R / 5.0 * (1.0 + 10.0 * x / 3.0 + 7.0 * x * x / 3.0) +
                      24.0 * a * a * a * a * a * e;
    // The theta integral takes the program's pi, the closed form the true one.
    const double pi = MODEL.PI;
    EXPECT_NEAR(vol, 2.0 * pi * (1.0 - std::cos(pi)) * m2, 1e-12 * vol);
    EXPECT_NEAR(rms, std::sqrt(m4 / m2), 1e-12 * rms);
  };
  check(n.RP, n.AP, ip, rmsp);
  check(n.RN, n.AN, in, rmsn);
}

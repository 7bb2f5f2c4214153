// The multipole expansion of an axially symmetric charge against closed forms:
// the self-energy and the potential of a deformed Gaussian charge, also off
// centre (which brings in every odd multipole but leaves the self-energy
// unchanged), and Gauss's law for a spherical Fermi density.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "gauss_legendre.hpp"
#include "constants.hpp"
#include "multipole.hpp"
#include "shape.hpp"
#include "spherical.hpp"
#include "state.hpp"

namespace {

constexpr double kPi = std::numbers::pi;

// An axially symmetric Gaussian charge Q with widths sx (across the axis) and
// sz (along it), centred at z = z0 on the axis.
struct Gaussian {
  double q, sx, sz, z0;

  double density(double r, double c) const {
    const double z = r * c - z0;
    const double x2 = r * r * (1.0 - c * c);
    return q / (std::pow(2.0 * kPi, 1.5) * sx * sx * sz) *
           std::exp(-x2 / (2.0 * sx * sx) - z * z / (2.0 * sz * sz));
  }

  // W = Q^2/(4 sqrt(pi)) int_0^inf dt / ((sx^2 + t) sqrt(sz^2 + t)), in closed form.
  double self_energy() const {
    const double a = sx * sx, b = sz * sz;
    double i;
    if (a > b) {
      const double k = std::sqrt(a - b);
      i = 2.0 / k * (kPi / 2.0 - std::atan(std::sqrt(b) / k));
    } else if (a < b) {
      const double k = std::sqrt(b - a);
      i = std::log((std::sqrt(b) + k) / (std::sqrt(b) - k)) / k;
    } else {
      i = 2.0 / std::sqrt(b);
    }
    return q * q / (4.0 * std::sqrt(kPi)) * i;
  }

  // Phi = Q/(2 sqrt(pi)) int_0^inf dt exp(-x^2/4A - z^2/4B)/(A sqrt(B)),
  // A = sx^2/2 + t, B = sz^2/2 + t; with t = s0^2 (1/y^2 - 1) the integrand
  // is smooth on 0 < y < 1, integrated by 8 panels of 48 points.
  double potential(double r, double c) const {
    const double z = r * c - z0;
    const double x2 = r * r * (1.0 - c * c);
    const double s0 = std::max(sx, sz);
    double sum = 0.0;
    for (int p = 0; p < 8; ++p)
      for (int m = 0; m < 48; ++m) {
        const double y = (p + 0.5 * (1.0 + GAUSS48_X[m])) / 8.0;
        const double t = s0 * s0 * (1.0 / (y * y) - 1.0);
        const double a = 0.5 * sx * sx + t, b = 0.5 * sz * sz + t;
        const double dt = 2.0 * s0 * s0 / (y * y * y);
        sum += GAUSS48_W[m] / 16.0 * dt * std::exp(-x2 / (4.0 * a) - z * z / (4.0 * b)) / (a * std::sqrt(b));
      }
    return q / (2.0 * std::sqrt(kPi)) * sum;
  }
};

const MultipoleRule& rule() {
  static const MultipoleRule r;  // the defaults: lmax 48, 64 + 128 angular nodes, 1 fm panels
  return r;
}

MultipoleField solve(const Gaussian& g, bool symmetric, double extent = 40.0) {
  MultipoleField f;
  f.solve(rule(), extent, symmetric, kPi, [&](double c, std::span<const double> r, std::span<double> out) {
    for (size_t j = 0; j < r.size(); ++j) out[j] = g.density(r[j], c);
  });
  return f;
}

}  // namespace

// Prolate, oblate and spherical Gaussians of 92 charges, centred (sampled on
// one half and on both halves of the angular range) and 1.5 fm off centre,
// where the expansion about the origin needs every multipole.  The energy
// (about 10 e^2/fm) is a smooth integral: agreement to a few units of 1e-14
// relative, the rounding of sums of some 10^5 terms.
TEST(Multipole, SelfEnergyOfGaussianChargesIsTheClosedForm) {
  const Gaussian cases[] = {{92.0, 2.0, 3.0, 0.0}, {92.0, 3.0, 1.5, 0.0}, {92.0, 2.5, 2.5, 0.0},
                            {92.0, 2.0, 3.0, 1.5}, {92.0, 3.0, 1.5, -1.5}};
  for (const Gaussian& g : cases) {
    SCOPED_TRACE(testing::Message() << "sx " << g.sx << " sz " << g.sz << " z0 " << g.z0);
    const double exact = g.self_energy();
    if (g.z0 == 0.0) {
      EXPECT_NEAR(solve(g, true).self_energy(), exact, 1e-13 * exact);
    }
    EXPECT_NEAR(solve(g, false).self_energy(), exact, 1e-13 * exact);
  }
}

// The potential inside, across and beyond the charge (the last point lies
// beyond the 40 fm of sampled radii, where the multipoles of the whole charge
// apply), on the axis and off it, against the one-dimensional integral.
TEST(Multipole, PotentialOfGaussianChargesIsTheClosedForm) {
  const Gaussian cases[] = {{92.0, 2.0, 3.0, 0.0}, {92.0, 3.0, 1.5, -1.5}};
  const double points[][2] = {{0.0, 0.3}, {0.7, 1.0}, {2.2, -0.4}, {3.0, 0.0},
                              {5.5, 0.9}, {9.0, -1.0}, {17.3, 0.2}, {55.0, 0.6}};
  for (const Gaussian& g : cases) {
    const MultipoleField f = solve(g, g.z0 == 0.0);
    for (const auto& pt : points) {
      SCOPED_TRACE(testing::Message() << "z0 " << g.z0 << " r " << pt[0] << " c " << pt[1]);
      const double exact = g.potential(pt[0], pt[1]);
      EXPECT_NEAR(f.potential(pt[0], pt[1]), exact, 1e-12 * exact);
    }
  }
}

// The weights tabulated once for fixed points give the potential of any
// field of the rule at the points and at their mirror images (r, -c): that
// of potential() to rounding, at points inside a panel, on a panel's end
// (nothing below or above the point in its panel), at the centre, on the
// equator, beyond a field's sampled radii (a field of 12 fm) and beyond the
// rule's.  The even multipoles give a symmetric field's potential, even and
// odd together that of any field; the odd ones add nothing to a symmetric
// field.
TEST(Multipole, PointsTableGivesThePotential) {
  const double r[] = {0.0, 0.45, 3.0, 3.7, 7.25, 11.9, 12.0, 13.4, 25.1, 39.99, 40.0, 55.0};
  const double c[] = {0.3, -0.95, 1.0, 0.0, -0.2, 0.6, -1.0, 0.85, 0.1, -0.5, 0.4, 0.6};
  const MultipolePoints even(rule(), r, c, false), odd(rule(), r, c, true);
  EXPECT_FALSE(even.odd());
  EXPECT_TRUE(odd.odd());
  const Gaussian cases[] = {{92.0, 2.0, 3.0, 0.0}, {92.0, 3.0, 1.5, -1.5}};
  const size_t n = std::size(r);
  for (const Gaussian& g : cases)
    for (double extent : {40.0, 12.0}) {
      const bool symmetric = g.z0 == 0.0;
      const MultipoleField f = solve(g, symmetric, extent);
      std::vector<double> out(n, 0.0), mirrored(n, 0.0), alone(n, 0.0);
      even.add_potentials(f, out, mirrored);
      odd.add_potentials(f, out, mirrored);
      even.add_potentials(f, alone);
      for (size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(testing::Message() << "z0 " << g.z0 << " extent " << extent << " r " << r[k] << " c " << c[k]);
        const double direct = f.potential(r[k], c[k]), image = f.potential(r[k], -c[k]);
        EXPECT_NEAR(out[k], direct, 4e-15 * std::fabs(direct));
        EXPECT_NEAR(mirrored[k], image, 4e-15 * std::fabs(image));
        if (symmetric) {
          EXPECT_EQ(alone[k], out[k]);
        }
      }
    }
  const MultipoleRule other(8, 1, 1.0, 20.0);
  MultipoleField f;
  f.solve(other, 10.0, true, kPi, [](double, std::span<const double>, std::span<double> out) {
    for (double& v : out) v = 0.0;
  });
  std::vector<double> out(n, 0.0);
  EXPECT_THROW(even.add_potentials(f, out), std::invalid_argument);
}

// A spherical Fermi density (lead-208's protons): the energy equals the
// Gauss's-law form of the radial quadrature, built with the same pi.
TEST(Multipole, SphericalFermiChargeMatchesGausssLaw) {
  ModelState m;
  SETCON(m);
  m.A = 208.0;
  m.Z = 82.0;
  m.AP = 0.3685;
  m.RP = 6.8356;
  double ip, in;
  spherical_volumes(ip, in, m);
  m.RHOP = m.Z / ip;
  double ec;
  spherical_coulomb_energy(ec, m);
  MultipoleField f;
  f.solve(rule(), m.RP + 40.0 * m.AP, true, m.PI, [&](double, std::span<const double> r, std::span<double> out) {
    for (size_t j = 0; j < r.size(); ++j) out[j] = m.RHOP / (1.0 + std::exp((r[j] - m.RP) / m.AP));
  });
  EXPECT_NEAR(COULOMB_E2 * f.self_energy(), ec, 1e-12 * ec);
}

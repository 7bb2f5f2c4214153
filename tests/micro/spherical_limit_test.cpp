// The basis diagonalisation in the spherical limit against a direct radial
// solution of the same potential.
//
// At zero deformation the Woods-Saxon Hamiltonian is
//   -hbar^2/2M u'' + [hbar^2 l(l+1)/(2M r^2) + V(r) + (2/r) W'(r) <l.s>] u = e u
// for each (l, j).  The radial problem is solved by second-order finite
// differences on [0, 40] fm with steps h and h/2 and Richardson's
// extrapolation (the error is a series in h^2), every eigenvalue below zero
// bracketed by Sturm-sequence counts of the tridiagonal matrix and bisected.
// That is independent of the oscillator basis, its quadrature and its
// spin-orbit matrix elements in cylindrical coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "correction.hpp"
#include "state.hpp"

namespace {

using micro::Nucleon;

// Eigenvalues below `top` of the symmetric tridiagonal matrix (d, off = o),
// by bisection on Sturm counts.
std::vector<double> tridiagonal_eigenvalues_below(const std::vector<double>& d, double o, double bottom,
                                                  double top) {
  auto below = [&](double x) {
    int count = 0;
    double q = 1.0;
    for (size_t i = 0; i < d.size(); ++i) {
      q = d[i] - x - (i == 0 ? 0.0 : o * o / q);
      if (q == 0.0) q = 1e-300;
      if (q < 0.0) ++count;
    }
    return count;
  };
  std::vector<double> ev;
  const int n = below(top);
  for (int k = 0; k < n; ++k) {
    double lo = bottom, hi = top;
    while (hi - lo > 1e-12) {
      const double mid = 0.5 * (lo + hi);
      (below(mid) > k ? hi : lo) = mid;
    }
    ev.push_back(0.5 * (lo + hi));
  }
  return ev;
}

// The spherical potential on the radial grid r_i = i h, i = 1 .. 40 fm / h - 1:
// V and 2 W'(r)/r.
struct RadialGrid {
  double h;
  std::vector<double> r, V, so;
};

RadialGrid radial_grid(double h, const micro::WoodsSaxonPotential& ws, const micro::CoulombPotential& coulomb) {
  RadialGrid g{h, {}, {}, {}};
  const int n = static_cast<int>(std::lround(40.0 / h)) - 1;
  for (int i = 1; i <= n; ++i) {
    const double r = i * h;
    double V, wr, wz;
    ws(r, 0.0, V, wr, wz);  // on the equator dW/dr = dW/drho
    if (coulomb) V += coulomb(r, 0.0);
    g.r.push_back(r);
    g.V.push_back(V);
    g.so.push_back(2.0 / r * wr);
  }
  return g;
}

// Bound levels of one (l, j) block.
std::vector<double> radial_levels(const RadialGrid& g, int l, double ls, double mass) {
  const double t = micro::kHbarC * micro::kHbarC / (2.0 * mass);  // hbar^2/2M (MeV fm^2)
  std::vector<double> d(g.r.size());
  for (size_t i = 0; i < d.size(); ++i)
    d[i] = 2.0 * t / (g.h * g.h) + t * l * (l + 1) / (g.r[i] * g.r[i]) + g.V[i] + g.so[i] * ls;
  return tridiagonal_eigenvalues_below(d, -t / (g.h * g.h), -200.0, 0.0);
}

// Uniformly charged sphere of radius 1.275 A^(1/3) fm (closed form).
micro::CoulombPotential sphere_coulomb(int A, int Z) {
  const double R = 1.275 * std::cbrt(static_cast<double>(A)), e2 = 1.44;
  return [=](double rho, double z) {
    const double r = std::hypot(rho, z);
    return r < R ? Z * e2 / (2.0 * R) * (3.0 - r * r / (R * R)) : Z * e2 / r;
  };
}

struct Case {
  const char* name;
  int A, Z;
  Nucleon kind;
  int shells;
  double frequency;  // basis hbar omega / hbar omega0
};

// Every bound level of the basis spectrum (each (l, j) level appears 2j + 1
// times as Kramers pairs of Omega = 1/2 .. j) against the radial levels.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  micro::MicroOptions o;
  o.shells = c.shells;
  o.basis_frequency = c.frequency;
  const micro::CoulombPotential coulomb = sphere_coulomb(c.A, c.Z);
  const std::vector<micro::Level> basis =
      micro::single_particle_levels(c.kind, c.A, c.Z, micro::Deformation{}, coulomb, o);

  ModelState s;
  SETCON(s);
  const micro::WoodsSaxonPotential ws(c.kind, c.A, c.Z, micro::Deformation{}, s.PI,
                                      micro::universal_parameters(c.kind));
  const micro::CoulombPotential none;
  const micro::CoulombPotential& vc = c.kind == Nucleon::proton ? coulomb : none;
  const RadialGrid coarse_grid = radial_grid(0.02, ws, vc), fine_grid = radial_grid(0.01, ws, vc);
  std::vector<double> radial;  // one entry per Kramers pair
  for (int l = 0; l <= 14; ++l)
    for (int twoj : {2 * l + 1, 2 * l - 1}) {
      if (twoj < 0) continue;
      const double ls = 0.5 * (0.25 * twoj * (twoj + 2) - l * (l + 1) - 0.75);
      const double mass = micro::nucleon_mass(c.kind);
      const std::vector<double> coarse = radial_levels(coarse_grid, l, ls, mass);
      const std::vector<double> fine = radial_levels(fine_grid, l, ls, mass);
      for (size_t k = 0; k < std::min(coarse.size(), fine.size()); ++k) {
        const double e = (4.0 * fine[k] - coarse[k]) / 3.0;
        for (int m = 0; m < (twoj + 1) / 2; ++m) radial.push_back(e);
      }
    }
  std::sort(radial.begin(), radial.end());
  ASSERT_GT(radial.size(), 20u);
  ASSERT_GE(basis.size(), radial.size());
  double worst = 0.0;
  size_t at = 0;
  for (size_t k = 0; k < radial.size(); ++k)
    if (std::fabs(basis[k].energy - radial[k]) > worst) {
      worst = std::fabs(basis[k].energy - radial[k]);
      at = k;
    }
  EXPECT_LT(worst, 1e-3) << "of " << radial.size() << " bound states, the worst at " << radial[at] << " MeV";
  // The next basis level is not bound.
  EXPECT_GT(basis[radial.size()].energy, -1e-3);
}

}  // namespace

// The oscillator basis converges slowest for the weakly bound neutron levels
// (4s1/2 at -1.76 MeV, 3d3/2 at -1.30 MeV, whose tails reach far out) and the
// high-j ones (1j15/2): these need a wide basis (hbar omega = 0.75 hbar
// omega0) of 34 shells to come within 1 keV (measured: 0.44 keV; 30 shells:
// 1.4 keV).  The protons' Coulomb barrier keeps their levels compact.
TEST(SphericalLimit, EveryBoundLevelWithinOneKeV) {
  const Case cases[] = {
      {"208Pb neutrons", 208, 82, Nucleon::neutron, 34, 0.75},
      {"208Pb protons", 208, 82, Nucleon::proton, 30, 1.0},
  };
  for (const Case& c : cases) check(c);
}

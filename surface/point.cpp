#include "point.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "constants.hpp"
#include "epot.hpp"
#include "gauss_legendre.hpp"
#include "point_sums.hpp"
#include "radial_panels.hpp"
#include "shape.hpp"

namespace {

// Panels of the c rule on 0 < c < 1 (twice as many on -1 < c < 1).
constexpr int kAngularPanels = 1;
// The radial panels of the normal form's multipole expansion (fm): twice
// those of the radial form.  The density along a direction of the normal
// form crosses the surface no more steeply than the radial form's, and its
// angular rule is its own (normal_density.hpp); measured against 1 fm panels,
// the Coulomb energy moves by at most 1e-5 MeV up to beta2 = 2.6.
constexpr double kNormalCoulombPanel = 2.0;
// Secant iterations of a radius fit, and its relative step tolerance: a
// radius to 1e-13 moves the energy by less than 1e-9 MeV.
constexpr int kFitIterations = 40;
constexpr double kFitTolerance = 1e-13;
using radial_panels::kMaxBreaks;
using radial_panels::kTail;
using radial_panels::radial_breaks;

// Sum over the radial nodes of the panels b[0..n-1] of w_j f(r_j).
template <class F>
double radial_sum(const double* b, int n, F&& f) {
  double sum = 0.0;
  for (int p = 0; p + 1 < n; ++p) {
    const double h = 0.5 * (b[p + 1] - b[p]);
    double s = 0.0;
    for (int i = 0; i < GAUSS16.n; ++i) s += GAUSS16_W[i] * f(b[p] + h * (1.0 + GAUSS16_X[i]));
    sum += h * s;
  }
  return sum;
}

double radius_function(double c, const ModelState& m) {
  return RADFN(c, m.PI, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P);
}

// Volume integral (fm^3) of the unnormalised proton or neutron shape of `m`:
// 2 pi int dc int r^2 f(r) dr with the model's radius function and Fermi
// shape (the integrand of DENSP, DENSN without their sin(theta), which the c
// measure absorbs), S evaluated once per direction.
double kind_volume(const ModelState& m, bool proton, const EnergyRule& rule, bool symmetric) {
  const double R = proton ? m.RP : m.RN;
  const double a = proton ? m.AP : m.AN;
  double v = 0.0;
  for (const EnergyRule::Direction& d : rule.directions(symmetric)) {
    double b[kMaxBreaks];
    const double S = radius_function(d.c, m);
    const int n = radial_breaks(R * S, R * S, a, a, m.RMAX, b);
    v += d.c_weight * radial_sum(b, n, [&](double r) { return (r * r) * fermi_density(1.0, r, R, S, a); });
  }
  return 2.0 * m.PI * v;
}

// The radius parameter of one kind that gives the volume `target`, by the
// secant method from the current one.
double fit_radius(ModelState& m, bool proton, double target, const EnergyRule& rule, bool symmetric) {
  double& R = proton ? m.RP : m.RN;
  double r0 = R;
  double g0 = kind_volume(m, proton, rule, symmetric) - target;
  if (g0 == 0.0) return r0;
  double r1 = r0 * std::cbrt(target / (g0 + target));
  R = r1;
  double g1 = kind_volume(m, proton, rule, symmetric) - target;
  for (int it = 0; it < kFitIterations; ++it) {
    if (g1 == 0.0 || g1 == g0) return r1;
    const double r2 = r1 - g1 * (r1 - r0) / (g1 - g0);
    if (!(r2 > 0.0) || !std::isfinite(r2)) break;
    if (std::fabs(r2 - r1) <= kFitTolerance * r1) return r2;
    r0 = r1;
    g0 = g1;
    r1 = r2;
    R = r1;
    g1 = kind_volume(m, proton, rule, symmetric) - target;
  }
  throw PointError(std::string("the ") + (proton ? "proton" : "neutron") +
                   " radius fit does not converge");
}

}  // namespace

EnergyRule::EnergyRule(DensityForm density, int refinement)
    : density_(density),
      refinement_(std::max(1, refinement)),
      coulomb_(48 + 24 * (refinement_ - 1), 4,
               density == DensityForm::normal ? kNormalCoulombPanel / refinement_ : 1.0, 40.0) {
  // Positive half, ascending; the full range mirrors it exactly.
  std::vector<double> c, w;
  for (int q = 0; q < kAngularPanels; ++q)
    for (int i = 0; i < GAUSS16.n; ++i) {
      c.push_back((q + 0.5 * (1.0 + GAUSS16_X[i])) / kAngularPanels);
      w.push_back(GAUSS16_W[i] / (2.0 * kAngularPanels));
    }
  auto direction = [](double cc, double ww) {
    const double theta = std::acos(cc);
    return Direction{cc, theta, std::sin(theta), ww, ww / std::sin(theta)};
  };
  for (size_t k = 0; k < c.size(); ++k) half_.push_back(direction(c[k], 2.0 * w[k]));
  for (size_t k = c.size(); k-- > 0;) full_.push_back(direction(-c[k], w[k]));
  for (size_t k = 0; k < c.size(); ++k) full_.push_back(direction(c[k], w[k]));
}

ShapeRange shape_range(const Deformation& d, double pi) {
  ShapeRange s{HUGE_VAL, -HUGE_VAL};
  for (int i = 0; i <= 2048; ++i) {
    const double c = i == 2048 ? 1.0 : -1.0 + i / 1024.0;
    const double v = RADFN(c, pi, d.beta[0], d.beta[1], d.beta[2], d.beta[3], d.beta[4]);
    s.min = std::min(s.min, v);
    s.max = std::max(s.max, v);
  }
  return s;
}

// The dimension and the number of components of FPOT's integrand.
constexpr int kTwo = 2;

PointEnergy point_energy(const NucleusReference& nucleus, const Deformation& d,
                         const EnergyRule& rule, PointWorkspace& work) {
  if (nucleus.density != rule.density())
    throw std::logic_error("point_energy: a nucleus prepared with the rule of the other density form");
  if (nucleus.density == DensityForm::normal) return normal_point_energy(nucleus, d, rule, work);
  ModelState& m = work.model.state;
  set_point_state(m, nucleus, d);
  const bool symmetric = d.reflection_symmetric();

  PointEnergy e;
  e.R_p = m.RP = fit_radius(m, true, nucleus.volume_p, rule, symmetric);
  e.R_n = m.RN = fit_radius(m, false, nucleus.volume_n, rule, symmetric);

  // Skyrme and Coulomb-exchange energies, volumes and moments, on one rule.
  const double a_lo = std::min(m.AP, m.AN), a_hi = std::max(m.AP, m.AN);
  PointSums sums;
  for (const EnergyRule::Direction& dir : rule.directions(symmetric)) {
    double b[kMaxBreaks];
    const double S = radius_function(dir.c, m);
    const int n = radial_breaks(std::min(m.RP, m.RN) * S, std::max(m.RP, m.RN) * S, a_lo, a_hi,
                                m.RMAX, b);
    PointSums::Ray ray;
    for (int p = 0; p + 1 < n; ++p) {
      const double h = 0.5 * (b[p + 1] - b[p]);
      for (int i = 0; i < GAUSS16.n; ++i) {
        const double r = b[p] + h * (1.0 + GAUSS16_X[i]);
        const double w = h * GAUSS16_W[i];
        const double r2 = r * r;
        const double fp = r2 * fermi_density(1.0, r, m.RP, S, m.AP);
        const double fn = r2 * fermi_density(1.0, r, m.RN, S, m.AN);
        // HSKY and HCEX at once, with the constants of pi formed once per context.
        const double x[2] = {r, dir.theta};
        double f[2];
        FPOT(kTwo, x, kTwo, f, &work.model);
        ray.add(w, f[0], f[1], fp, fn, r, r2);
      }
    }
    sums.add(dir, ray);
  }
  sums.finish(m, symmetric, e);

  // Direct Coulomb energy of the proton density.
  const ShapeRange range = shape_range(d, m.PI);
  const double extent = std::min(m.RMAX, m.RP * range.max + kTail * m.AP);
  work.coulomb.solve(rule.coulomb(), extent, symmetric, m.PI,
                     [&](double c, std::span<const double> r, std::span<double> out) {
                       const double S = radius_function(c, m);
                       for (size_t j = 0; j < r.size(); ++j)
                         out[j] = fermi_density(m.RHOP, r[j], m.RP, S, m.AP);
                     });
  e.E_coul_dir = COULOMB_E2 * work.coulomb.self_energy();
  e.E = e.E_skyrme + e.E_coul_exch + e.E_coul_dir;
  if (!std::isfinite(e.E) || !std::isfinite(e.Q0_p) || !std::isfinite(e.rms_p) || !std::isfinite(e.rms_n))
    throw PointError("the energy is not a finite number");
  return e;
}

ModelState nucleus_state(double A, double Z, const DensityParameters& params) {
  ModelState m;
  SETCON(m);
  m.A = A;
  m.Z = Z;
  m.AP = params.AP;
  m.RP = params.RP;
  m.AN = params.AN;
  m.RN = params.RN;
  return m;
}

NucleusReference prepare_nucleus(double A, double Z, const DensityParameters& params,
                                 const EnergyRule& rule, PointWorkspace& work) {
  NucleusReference nuc;
  nuc.state = nucleus_state(A, Z, params);
  const DensityForm density = nuc.density = rule.density();
  ModelState& m = nuc.state;
  if (density == DensityForm::normal) {
    normal_spherical_volumes(m, rule, work, nuc.volume_p, nuc.volume_n);
  } else {
    nuc.volume_p = kind_volume(m, true, rule, true);
    nuc.volume_n = kind_volume(m, false, rule, true);
  }
  m.RHOP = Z / nuc.volume_p;
  m.RHON = (A - Z) / nuc.volume_n;
  nuc.spherical = point_energy(nuc, Deformation{}, rule, work);
  return nuc;
}

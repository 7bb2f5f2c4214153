#include "normal_density.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "constants.hpp"
#include "epot.hpp"
#include "gauss_legendre.hpp"
#include "point.hpp"
#include "point_sums.hpp"
#include "radial_panels.hpp"
#include "sharp_shape.hpp"

namespace {

using radial_panels::kMaxBreaks;
using radial_panels::kTail;
using radial_panels::radial_breaks_to;

// Newton iterations of a radius fit, and the relative step after which the
// radius is within 1e-13 of the root (the next step, about step^2 / R).
constexpr int kFitIterations = 40;
constexpr double kQuadraticStep = 3e-7;
// The largest |R0/R - 1| at which the expansion of the distances in the
// radius is used; beyond it the walks are made again.
constexpr double kExpansionLimit = 1e-5;
constexpr int kWalkRounds = 4;
// The proton density of the Coulomb rule is cut this many diffusenesses
// past the surface's support function; its angular panels are no wider than
// this (rad): 48 nodes on 0 < theta < pi/2, the twice lmax on -1 < c < 1
// that the expansion needs.
constexpr double kCoulombTail = 25.0;
constexpr double kCoulombPanel = M_PI / 6.0;
// The medial axis's edges split the angular rules when they lie within this
// many diffusenesses of the surface (measured: the energies of edges farther
// in or out, where the densities' kink is below exp(-15) of their range,
// move by less than 1e-8 MeV when the rules are split there too).
constexpr double kEdgeReach = 15.0;
// A jump of the nearest point by more than 0.04 rad (three intervals of the
// ray table) between neighbouring nodes is checked for a medial crossing:
// the cosine of that angle.
constexpr double kJumpCosine = 0.9992001066609779;

micro::Deformation micro_shape(const Deformation& d) {
  micro::Deformation m;
  for (size_t k = 0; k < 5; ++k) m.beta[k] = d.beta[k];
  return m;
}

// An angular rule of a point: 16-point Gauss-Legendre panels in theta on
// 0 < theta < pi/2 and, without reflection symmetry, pi/2 < theta < pi
// (the half range with doubled weights otherwise), split at the directions
// of the medial axis's edges that lie within kEdgeReach diffusenesses of
// the surface: beyond an edge the medial axis runs off near that direction,
// and the densities' kink along it would otherwise cross the panels.  Each
// piece is cut into panels no wider than `width`.
void point_directions(const micro::RayTable& table, bool symmetric, double R, double a, double width,
                      std::vector<RayDirection>& dirs) {
  double bounds[64];
  int n = 0;
  bounds[n++] = 0.0;
  bounds[n++] = 0.5 * M_PI;
  if (!symmetric) bounds[n++] = M_PI;
  for (const micro::RayTable::Edge& e : table.medial_edges()) {
    if (!(e.rho > 0.0) || R * e.depth > kEdgeReach * a || n == 64) continue;
    // Of a reflection-symmetric shape, whose rule is the half range: an edge
    // below the equatorial plane (the centre of curvature of an extreme of
    // the upper half near the plane, as on the rim of an oblate shape with
    // beta6) splits the half range where its mirror image lies.
    const double theta = std::atan2(e.rho, e.z);
    bounds[n++] = symmetric && theta > 0.5 * M_PI ? M_PI - theta : theta;
  }
  std::sort(bounds, bounds + n);
  dirs.clear();
  const double doubling = symmetric ? 2.0 : 1.0;
  for (int p = 0; p + 1 < n; ++p) {
    const double piece = bounds[p + 1] - bounds[p];
    if (!(piece > 1e-4)) continue;
    const int panels = static_cast<int>(std::ceil(piece / width - 1e-9));
    const double half = 0.5 * piece / panels;
    // A piece no wider than half a panel: eight nodes.
    const GaussLegendreRule& g = piece <= 0.5 * width ? GAUSS8 : GAUSS16;
    for (int q = 0; q < panels; ++q)
      for (int i = 0; i < g.n; ++i) {
        const double theta = bounds[p] + half * (2.0 * q + 1.0 + g.x[i]);
        const double w = doubling * half * g.w[i], st = std::sin(theta);
        dirs.push_back({std::cos(theta), theta, st, w * st, w});
      }
  }
}

// Fermi function 1/(1 + e^x) and its derivative.
void fermi(double x, double& f, double& df) {
  const double e = std::exp(x);
  f = 1.0 / (1.0 + e);
  df = -f * (e * f);
}

// A direction's nodes: 16-point panels between the breakpoints b[0..n-1],
// each cut into `refinement` equal ones.
void set_nodes(NormalDensityWork::Nodes& nodes, const double* b, int n, int refinement) {
  nodes.r.clear();
  nodes.wr.clear();
  for (int p = 0; p + 1 < n; ++p)
    for (int q = 0; q < refinement; ++q) {
      const double half = 0.5 * (b[p + 1] - b[p]) / refinement, lo = b[p] + 2.0 * half * q;
      for (int i = 0; i < GAUSS16.n; ++i) {
        nodes.r.push_back(lo + half * (1.0 + GAUSS16_X[i]));
        nodes.wr.push_back(half * GAUSS16_W[i]);
      }
    }
}

// Node j's results of kind q's walk: the distance to the unit curve, the
// normal along r and theta (whose unit vectors are (s, c) and (c, -s) in
// (rho, z)) and the curvature at the nearest point.
void store(NormalDensityWork::Nodes& nodes, int q, size_t j, const micro::SurfaceRay::Foot& f,
           const RayDirection& dir) {
  nodes.l[q][j] = f.l;
  nodes.n_r[q][j] = f.normal_rho * dir.s + f.normal_z * dir.c;
  nodes.n_t[q][j] = f.normal_rho * dir.c - f.normal_z * dir.s;
  nodes.kappa[q][j] = f.kappa;
}

// Kind q's walk along direction k at radius R0: the distances of the nodes
// over R0 to the unit curve, normals (along r and theta) and curvatures;
// the nearest points in w.feet.
void walk_direction(NormalDensityWork& w, const EnergyRule::Direction& dir, size_t k, int q, double R0) {
  NormalDensityWork::Nodes& nodes = w.nodes[k];
  micro::SurfaceRay& ray = w.rays[k];
  const size_t n = nodes.r.size();
  nodes.l[q].resize(n);
  nodes.n_r[q].resize(n);
  nodes.n_t[q].resize(n);
  nodes.kappa[q].resize(n);
  w.feet.resize(n);
  w.radii.resize(n);
  for (size_t j = 0; j < n; ++j) w.radii[j] = nodes.r[j] / R0;
  ray.start();
  ray.walk(w.radii.data(), n, w.feet.data(), true);
  for (size_t j = 0; j < n; ++j) store(nodes, q, j, w.feet[j], dir);
}

// Every kind q walk at radius R0.
void walk(NormalDensityWork& w, const std::vector<EnergyRule::Direction>& dirs, int q, double R0) {
  w.R0[q] = R0;
  for (size_t k = 0; k < dirs.size(); ++k) walk_direction(w, dirs[k], k, q, R0);
}

// The unit curve of the shape `d`, its ray table, every direction's ray (for
// radii up to r_hi, in units of the radius parameters), and its nodes laid
// out for the guessed radius parameters R0[2], with the crossings of the
// medial axis as breakpoints, walked for both kinds.
void lay_out(NormalDensityWork& w, const Deformation& d, const ModelState& m, const double R0[2], double r_hi,
             int refinement) {
  w.table.reset();
  w.surface.emplace(micro::DeformedSurface::unit(micro_shape(d), m.PI));
  w.table.emplace(*w.surface, d.reflection_symmetric());
  std::vector<EnergyRule::Direction>& dirs = w.dirs;
  point_directions(*w.table, d.reflection_symmetric(), std::max(R0[0], R0[1]), std::max(m.AP, m.AN), 0.5 * M_PI / refinement, dirs);
  w.rays.resize(dirs.size());
  w.nodes.resize(dirs.size());
  w.R0[0] = R0[0];
  w.R0[1] = R0[1];
  const double a_lo = std::min(m.AP, m.AN), a_hi = std::max(m.AP, m.AN);
  const double R_lo = std::min(R0[0], R0[1]), R_hi = std::max(R0[0], R0[1]);
  for (size_t k = 0; k < dirs.size(); ++k) {
    const EnergyRule::Direction& dir = dirs[k];
    micro::SurfaceRay& ray = w.rays[k];
    ray.reset(*w.table, dir.c, dir.s, 1e-6, r_hi);
    const double S = ray.crossing(), h = w.table->support(dir.c, dir.s);
    double b[kMaxBreaks];
    int n = radial_breaks_to(R_lo * S, R_hi * S, a_lo, a_hi, R_hi * h + kTail * a_hi, m.RMAX, b);
    set_nodes(w.nodes[k], b, n, refinement);
    walk_direction(w, dir, k, 0, R0[0]);
    // Jumps of the nearest point between neighbouring nodes: the medial
    // axis's crossings, at R0 y on each kind's surface.
    double cross[kMaxBreaks];
    int crossings = 0;
    const std::vector<double>& r = w.nodes[k].r;
    for (size_t j = 0; j + 1 < r.size() && n + 2 * crossings + 2 <= kMaxBreaks; ++j) {
      const micro::SurfaceRay::Foot &f0 = w.feet[j], &f1 = w.feet[j + 1];
      if (f0.c * f1.c + f0.s * f1.s > kJumpCosine) continue;
      const double y = ray.medial_crossing(r[j] / R0[0], f0, r[j + 1] / R0[0], f1);
      if (std::isfinite(y)) cross[crossings++] = y;
    }
    if (crossings == 0) {
      walk_direction(w, dir, k, 1, R0[1]);
      continue;
    }
    // The crossings as breakpoints; the panels they split walked again
    // (the others keep their nodes and the walk's results).
    double old_b[kMaxBreaks];
    const int old_n = n;
    std::copy(b, b + n, old_b);
    for (int i = 0; i < crossings; ++i)
      for (int q = 0; q < 2; ++q) {
        const double x = R0[q] * cross[i];
        if (x > 0.0 && x < b[n - 1]) b[n++] = x;
      }
    std::sort(b, b + n);
    n = static_cast<int>(std::unique(b, b + n) - b);
    NormalDensityWork::Nodes& nodes = w.nodes[k];
    NormalDensityWork::Nodes& kept = w.kept;
    std::swap(nodes, kept);
    set_nodes(nodes, b, n, refinement);
    const size_t per_panel = static_cast<size_t>(GAUSS16.n) * static_cast<size_t>(refinement);
    const size_t total = nodes.r.size();
    nodes.l[0].resize(total);
    nodes.n_r[0].resize(total);
    nodes.n_t[0].resize(total);
    nodes.kappa[0].resize(total);
    w.radii.clear();
    w.fresh.clear();
    for (int p = 0, o = 0; p + 1 < n; ++p) {
      while (o + 1 < old_n && old_b[o] < b[p]) ++o;
      const size_t first = static_cast<size_t>(p) * per_panel;
      if (o + 1 < old_n && old_b[o] == b[p] && old_b[o + 1] == b[p + 1]) {
        const size_t from = static_cast<size_t>(o) * per_panel;
        for (size_t i = 0; i < per_panel; ++i) {
          nodes.l[0][first + i] = kept.l[0][from + i];
          nodes.n_r[0][first + i] = kept.n_r[0][from + i];
          nodes.n_t[0][first + i] = kept.n_t[0][from + i];
          nodes.kappa[0][first + i] = kept.kappa[0][from + i];
        }
      } else {
        for (size_t i = 0; i < per_panel; ++i) {
          w.fresh.push_back(first + i);
          w.radii.push_back(nodes.r[first + i] / R0[0]);
        }
      }
    }
    w.feet.resize(w.radii.size());
    ray.start();
    ray.walk(w.radii.data(), w.radii.size(), w.feet.data(), true);
    for (size_t i = 0; i < w.fresh.size(); ++i) store(nodes, 0, w.fresh[i], w.feet[i], dir);
    walk_direction(w, dir, k, 1, R0[1]);
  }
}

// The distance (fm) of a node at r from kind q's surface of radius R, its
// derivative in R, and the normal there (along r and theta), from the walk
// at R0 by the expansion in eta = R0/R - 1.
struct Expanded {
  double d, dd_dR, n_r, n_t;
};
Expanded expand(const NormalDensityWork::Nodes& nodes, int q, double R0, size_t j, double R) {
  const double eta = R0 / R - 1.0;
  const double y = nodes.r[j] / R0;
  const double l = nodes.l[q][j], nr = nodes.n_r[q][j], nt = nodes.n_t[q][j], kappa = nodes.kappa[q][j];
  const double focus = 1.0 + kappa * l;  // > 0 at a nearest point
  const double bend = focus > 1e-3 ? kappa / focus : 0.0;
  // y . n = y n_r, y . t = -y n_t (t = (n_z, -n_rho) turns to the unit vector of
  // theta as -n_t).
  const double first = y * nr, second = y * y * nt * nt * bend;
  const double dhat = l + eta * (first + 0.5 * eta * second);
  const double ddhat = first + eta * second;  // d dhat / d eta
  // The normal turned by phi towards t: t_r = -n_t, t_theta = n_r.
  const double phi = -eta * y * nt * bend;
  return {R * dhat, dhat - ddhat * R0 / R, nr - phi * nt, nt + phi * nr};
}

// The volume integral (fm^3) of kind q's unnormalised density at radius R on
// the nodes, and its derivative in R.
double volume_at(const NormalDensityWork& w, const std::vector<EnergyRule::Direction>& dirs, int q, double R,
                 double a, double pi, double& derivative) {
  double v = 0.0, dv = 0.0;
  for (size_t k = 0; k < dirs.size(); ++k) {
    const NormalDensityWork::Nodes& nodes = w.nodes[k];
    double sv = 0.0, sd = 0.0;
    for (size_t j = 0; j < nodes.r.size(); ++j) {
      const Expanded x = expand(nodes, q, w.R0[q], j, R);
      double f, df;
      fermi(x.d / a, f, df);
      const double wj = nodes.wr[j] * nodes.r[j] * nodes.r[j];
      sv += wj * f;
      sd += wj * df * x.dd_dR;
    }
    v += dirs[k].c_weight * sv;
    dv += dirs[k].c_weight * sd;
  }
  derivative = 2.0 * pi * dv / a;
  return 2.0 * pi * v;
}

// The closed-form guess of the radius whose volume integral is `target`
// (whose azimuthal integral has the model's pi).
double guess_radius(const SharpShape& sharp, double a, double target, double pi) {
  const double v = pi / M_PI * sharp.volume, c1 = pi / M_PI * M_PI * M_PI * a * a / 6.0 * sharp.curvature;
  double R = std::cbrt(target / v);
  for (int it = 0; it < 20; ++it) {
    const double step = (v * R * R * R + c1 * R - target) / (3.0 * v * R * R + c1);
    R -= step;
    if (std::fabs(step) <= 1e-15 * R) break;
  }
  return R;
}

// Kind q's radius with the volume integral `target`, by Newton's method from
// the radius of its walk.
double fit_radius(const NormalDensityWork& w, const std::vector<EnergyRule::Direction>& dirs, int q, double a,
                  double target, double pi) {
  double R = w.R0[q];
  for (int it = 0; it < kFitIterations; ++it) {
    double derivative;
    const double step = (volume_at(w, dirs, q, R, a, pi, derivative) - target) / derivative;
    if (!std::isfinite(step) || !(R - step > 0.0)) break;
    R -= step;
    // Newton's method converges quadratically here: the volume goes like R^3,
    // so the next step would be about step^2 / R, below the tolerance.
    if (std::fabs(step) <= kQuadraticStep * R) return R;
  }
  throw PointError(std::string("the ") + (q == 0 ? "proton" : "neutron") + " radius fit does not converge");
}

}  // namespace

void normal_spherical_volumes(const ModelState& m, const EnergyRule& rule, PointWorkspace& work, double& volume_p,
                              double& volume_n) {
  NormalDensityWork& w = work.normal;
  const double R0[2] = {m.RP, m.RN};
  lay_out(w, Deformation{}, m, R0, m.RMAX / std::min(m.RP, m.RN), rule.refinement());
  const std::vector<EnergyRule::Direction>& dirs = w.dirs;
  double derivative;
  volume_p = volume_at(w, dirs, 0, m.RP, m.AP, m.PI, derivative);
  volume_n = volume_at(w, dirs, 1, m.RN, m.AN, m.PI, derivative);
}

PointEnergy normal_point_energy(const NucleusReference& nucleus, const Deformation& d, const EnergyRule& rule,
                                PointWorkspace& work) {
  ModelState& m = work.model.state;
  set_point_state(m, nucleus, d);
  const bool symmetric = d.reflection_symmetric();
  NormalDensityWork& w = work.normal;
  const std::vector<EnergyRule::Direction>& dirs = w.dirs;

  PointEnergy e;
  const SharpShape sharp = sharp_shape(micro_shape(d), m.PI);
  e.B_s = sharp.B_s;
  e.B_c = sharp.B_c;
  e.B_k = sharp.B_k;
  // The guesses, the nodes and the walks; the fits, and the walks again at a
  // fitted radius too far from its guess.
  double R[2] = {guess_radius(sharp, m.AP, nucleus.volume_p, m.PI), guess_radius(sharp, m.AN, nucleus.volume_n, m.PI)};
  if (!(R[0] > 0.0) || !(R[1] > 0.0) || !std::isfinite(R[0] + R[1]))
    throw PointError("the radius fits have no first guess");
  // Radii of the walks in units of the radius parameters: up to RMAX over
  // half the smaller guess.
  lay_out(w, d, m, R, 2.0 * m.RMAX / std::min(R[0], R[1]), rule.refinement());
  const double a[2] = {m.AP, m.AN}, target[2] = {nucleus.volume_p, nucleus.volume_n};
  for (int q = 0; q < 2; ++q) {
    for (int round = 1;; ++round) {
      R[q] = fit_radius(w, dirs, q, a[q], target[q], m.PI);
      if (std::fabs(w.R0[q] / R[q] - 1.0) <= kExpansionLimit) break;
      if (round == kWalkRounds)
        throw PointError(std::string("the ") + (q == 0 ? "proton" : "neutron") + " radius fit does not settle");
      walk(w, dirs, q, R[q]);
    }
  }
  e.R_p = m.RP = R[0];
  e.R_n = m.RN = R[1];
  const micro::RayTable& table = *w.table;

  // Skyrme and Coulomb-exchange energies, volumes and moments.
  PointSums sums;
  for (size_t k = 0; k < dirs.size(); ++k) {
    const EnergyRule::Direction& dir = dirs[k];
    const NormalDensityWork::Nodes& nodes = w.nodes[k];
    PointSums::Ray ray;
    for (size_t j = 0; j < nodes.r.size(); ++j) {
      const double r = nodes.r[j], wr = nodes.wr[j];
      const double r2 = r * r;
      const Expanded xp = expand(nodes, 0, w.R0[0], j, m.RP), xn = expand(nodes, 1, w.R0[1], j, m.RN);
      double fp, dfp, fn, dfn;
      fermi(xp.d / m.AP, fp, dfp);
      fermi(xn.d / m.AN, fn, dfn);
      // The gradients rho' n: the r derivative is rho' n_r, the theta
      // derivative r rho' n_theta.
      const double gp = m.RHOP * dfp / m.AP, gn = m.RHON * dfn / m.AN;
      const DensityGradient P{m.RHOP * fp, gp * xp.n_r, r * gp * xp.n_t};
      const DensityGradient N{m.RHON * fn, gn * xn.n_r, r * gn * xn.n_t};
      ray.add(wr, skyrme_gradient_form(r, dir.s, P, N, work.model), coulomb_exchange_density(r, dir.s, P.rho, work.model),
              r2 * fp, r2 * fn, r, r2);
    }
    sums.add(dir, ray);
  }
  sums.finish(m, symmetric, e);

  // Direct Coulomb energy of the proton density, on an angular rule of
  // panels a quarter as wide, split at the same edges.
  const double extent = std::min(m.RMAX, m.RP * table.reach() + kCoulombTail * m.AP);
  point_directions(table, symmetric, m.RP, m.AP, kCoulombPanel / rule.refinement(), w.coulomb_dirs);
  w.coulomb_c.clear();
  w.coulomb_w.clear();
  for (const RayDirection& dir : w.coulomb_dirs) {
    w.coulomb_c.push_back(dir.c);
    w.coulomb_w.push_back(dir.c_weight);
  }
  size_t next = 0;
  work.coulomb.solve(rule.coulomb(), extent, symmetric, m.PI, w.coulomb_c, w.coulomb_w,
                     [&](double, std::span<const double> r, std::span<double> out) {
                       const RayDirection& dir = w.coulomb_dirs[next++];
                       const double cut = m.RP * table.support(dir.c, dir.s) + kCoulombTail * m.AP;
                       micro::SurfaceRay& ray = w.coulomb_ray;
                       ray.reset(table, dir.c, dir.s, r.front() / m.RP, cut / m.RP);
                       size_t n = 0;
                       w.radii.resize(r.size());
                       while (n < r.size() && r[n] <= cut) {
                         w.radii[n] = r[n] / m.RP;
                         ++n;
                       }
                       w.feet.resize(n);
                       ray.walk(w.radii.data(), n, w.feet.data(), false);
                       for (size_t j = 0; j < r.size(); ++j) {
                         double f = 0.0, df;
                         if (j < n) fermi(m.RP * w.feet[j].l / m.AP, f, df);
                         out[j] = m.RHOP * f;
                       }
                     });
  e.E_coul_dir = COULOMB_E2 * work.coulomb.self_energy();
  e.E = e.E_skyrme + e.E_coul_exch + e.E_coul_dir;
  if (!std::isfinite(e.E) || !std::isfinite(e.Q0_p) || !std::isfinite(e.rms_p) || !std::isfinite(e.rms_n))
    throw PointError("the energy is not a finite number");
  return e;
}

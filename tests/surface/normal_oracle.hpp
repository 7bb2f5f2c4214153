// An independent evaluation of the normal form's point energy, converged
// far below the accuracy asked of the command, for the tests: nothing is
// shared with the command's rules and geometry but the model's radius
// function and the functional's energy densities (the gradient form, the
// definition of the energy).
//  - The distance to a surface by brute force: the curve R S(theta) at
//    1025 points, each local minimum of their distances within reach of the
//    least polished by golden-section search on theta (the radius function
//    alone: no derivatives, no normals); the gradient of the distance as
//    (x - nearest point) / distance, or across the surface the curve's
//    tangent by central differences.
//  - Volumes, Skyrme and Coulomb-exchange energies: nested adaptive
//    Gauss-Kronrod (7, 15) integration in theta and r (oracle.hpp) to 1e-7
//    per unit of each variable, at the command's fitted radii (their volume
//    integrals are checked instead of fitted again).
//  - Direct Coulomb energy: the multipole expansion (model/multipole.hpp,
//    tested against closed forms of its own) on a rule far finer than the
//    command's: lmax 64, 1/2 fm radial panels, 16-point Gauss panels in
//    theta a twentieth of a right angle wide.
// A few seconds per point.
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "context.hpp"
#include "epot.hpp"
#include "multipole.hpp"
#include "oracle.hpp"
#include "shape.hpp"

namespace normal_oracle {

// The curve S(theta) of the betas of `m`, in units of the radius parameter.
class Curve {
 public:
  explicit Curve(const ModelState& m) : m_(m), y_(m.PI) {
    for (int k = 0; k <= kN; ++k) {
      const double t = M_PI * k / kN, S = radius(t);
      rho_.push_back(S * std::sin(t));
      z_.push_back(S * std::cos(t));
    }
  }
  double radius(double t) const { return RADFN(std::cos(t), y_, m_.B2P, m_.B3P, m_.B4P, m_.B5P, m_.B6P); }

  // Signed distance from (rho, z) and its gradient.
  struct Near {
    double d, g_rho, g_z;
  };
  Near nearest(double rho, double z) const {
    auto sq = [&](double t) {
      const double S = radius(t), a = rho - S * std::sin(t), b = z - S * std::cos(t);
      return a * a + b * b;
    };
    double F[kN + 1];
    double least = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= kN; ++k) {
      const double a = rho - rho_[static_cast<size_t>(k)], b = z - z_[static_cast<size_t>(k)];
      least = std::min(least, F[k] = a * a + b * b);
    }
    double best = std::numeric_limits<double>::infinity(), tbest = 0.0;
    const double reach = 4.0 * (M_PI / kN) * (M_PI / kN) * (1.0 + std::sqrt(least));
    for (int k = 0; k <= kN; ++k) {
      if (F[k] > least + reach || (k > 0 && F[k - 1] < F[k]) || (k < kN && F[k + 1] < F[k])) continue;
      double a = M_PI * std::max(k - 1, 0) / kN, b = M_PI * std::min(k + 1, kN) / kN;
      const double g = 0.5 * (std::sqrt(5.0) - 1.0);
      double x1 = b - g * (b - a), x2 = a + g * (b - a), f1 = sq(x1), f2 = sq(x2);
      for (int it = 0; it < 100 && b - a > 1e-9; ++it) {
        if (f1 < f2) {
          b = x2;
          x2 = x1;
          f2 = f1;
          x1 = b - g * (b - a);
          f1 = sq(x1);
        } else {
          a = x1;
          x1 = x2;
          f1 = f2;
          x2 = a + g * (b - a);
          f2 = sq(x2);
        }
      }
      const double t = 0.5 * (a + b), f = sq(t);
      if (f < best) {
        best = f;
        tbest = t;
      }
    }
    const double S = radius(tbest), px = S * std::sin(tbest), pz = S * std::cos(tbest);
    const double inside = std::hypot(rho, z) < radius(std::atan2(rho, z)) ? -1.0 : 1.0;
    const double d = inside * std::sqrt(best);
    if (std::fabs(d) > 1e-4) return {d, (rho - px) / d, (z - pz) / d};
    // Across the surface: the outward normal, the tangent turned clockwise.
    const double h = 1e-6, Sp = radius(tbest + h), Sm = radius(tbest - h);
    const double tr = (Sp * std::sin(tbest + h) - Sm * std::sin(tbest - h)) / (2 * h);
    const double tz = (Sp * std::cos(tbest + h) - Sm * std::cos(tbest - h)) / (2 * h);
    const double tn = std::hypot(tr, tz);
    return {d, -tz / tn, tr / tn};
  }

 private:
  static constexpr int kN = 1024;
  const ModelState& m_;
  ShapeHarmonics y_;
  std::vector<double> rho_, z_;
};

struct Point {
  double N_p, N_n, E_skyrme, E_coul_exch, E_coul_dir, E;
};

// The point of the nucleus of `base` (constants, A, Z, diffusenesses,
// normalisations) at `beta` with the radius parameters R_p, R_n.
inline Point point(const ModelState& base, const double beta[5], double R_p, double R_n) {
  ModelContext ctx;
  ModelState& m = ctx.state;
  m = base;
  m.B2P = m.B2N = beta[0];
  m.B3P = m.B3N = beta[1];
  m.B4P = m.B4N = beta[2];
  m.B5P = m.B5N = beta[3];
  m.B6P = m.B6N = beta[4];
  m.RP = R_p;
  m.RN = R_n;
  const bool symmetric = beta[1] == 0.0 && beta[3] == 0.0;
  const Curve curve(m);
  struct Kind {
    double rho, d_r, d_t;
  };
  auto density = [&](double r, double s, double c, double R, double a, double rho0) {
    const Curve::Near q = curve.nearest(r * s / R, r * c / R);
    const double e = std::exp(R * q.d / a), rho = rho0 / (1.0 + e);
    const double slope = -rho * (e / (1.0 + e)) / a;
    return Kind{rho, slope * (q.g_rho * s + q.g_z * c), r * slope * (q.g_rho * c - q.g_z * s)};
  };
  // theta over [0, pi/2] (doubled) or [0, pi]; components: Skyrme, exchange,
  // the unnormalised proton and neutron volumes.
  double sum[4] = {0, 0, 0, 0};
  oracle::integrate(
      [&](double theta, double* out) {
        const double s = std::sin(theta), c = std::cos(theta);
        for (int j = 0; j < 4; ++j) out[j] = 0.0;
        oracle::integrate(
            [&](double r, double* v) {
              const Kind p = density(r, s, c, m.RP, m.AP, m.RHOP), n = density(r, s, c, m.RN, m.AN, m.RHON);
              v[0] = skyrme_gradient_form(r, s, DensityGradient{p.rho, p.d_r, p.d_t},
                                          DensityGradient{n.rho, n.d_r, n.d_t}, ctx);
              v[1] = coulomb_exchange_density(r, s, p.rho, ctx);
              v[2] = 2.0 * m.PI * r * r * s * p.rho / m.RHOP;
              v[3] = 2.0 * m.PI * r * r * s * n.rho / m.RHON;
            },
            4, 0.0, m.RMAX, 1e-7, out);
      },
      4, 0.0, symmetric ? 0.5 * M_PI : M_PI, 1e-7, sum);
  const double twice = symmetric ? 2.0 : 1.0;
  Point out;
  out.E_skyrme = twice * sum[0];
  out.E_coul_exch = twice * sum[1];
  out.N_p = m.RHOP * twice * sum[2];
  out.N_n = m.RHON * twice * sum[3];

  static const MultipoleRule fine(64, 4, 0.5, 40.0);
  std::vector<double> cs, ws;
  const int panels = symmetric ? 20 : 40;
  const double h = M_PI / 80.0;  // half a panel
  for (int p = 0; p < panels; ++p)
    for (int i = 0; i < 16; ++i) {
      const double theta = h * (2 * p + 1 + GAUSS16_X[i]);
      cs.push_back(std::cos(theta));
      ws.push_back((symmetric ? 2.0 : 1.0) * h * GAUSS16_W[i] * std::sin(theta));
    }
  double smax = 0.0;
  for (int i = 0; i <= 4000; ++i) smax = std::max(smax, curve.radius(M_PI * i / 4000));
  MultipoleField field;
  field.solve(fine, std::min(m.RMAX, m.RP * smax + 40.0 * m.AP), symmetric, m.PI, cs, ws,
              [&](double c, std::span<const double> r, std::span<double> rho) {
                const double s = std::sqrt((1.0 - c) * (1.0 + c));
                for (size_t j = 0; j < r.size(); ++j) rho[j] = density(r[j], s, c, m.RP, m.AP, m.RHOP).rho;
              });
  out.E_coul_dir = COULOMB_E2 * field.self_energy();
  out.E = out.E_skyrme + out.E_coul_exch + out.E_coul_dir;
  return out;
}

}  // namespace normal_oracle

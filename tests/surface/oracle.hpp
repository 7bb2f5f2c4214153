// An independent evaluation of the point energy, converged far below the
// accuracy asked of the command, for the tests: nothing is shared with the
// command's rules but the model's integrands.
//  - Volumes, Skyrme and Coulomb-exchange energies: nested adaptive
//    Gauss-Kronrod (7, 15) integration in theta (not cos theta) and r over
//    the classic rectangle [0, RMAX] x [0, pi], with the model's DENSP, DENSN,
//    HSKY, HCEX; the radius fits by regula falsi (Illinois) to 1e-14.
//  - Direct Coulomb energy: the multipole sum with the angular moments
//    rho_l(r) integrated adaptively at every radius (so the surface crossing
//    of each sphere is resolved where it lies), 16-point radial panels of
//    1 fm, and the part of each panel below a node integrated by fresh nodes
//    at which the moments are computed again (no interpolation, no
//    tabulated weights).
// About a second per point.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "constants.hpp"
#include "densities.hpp"
#include "epot.hpp"
#include "gauss_legendre.hpp"
#include "shape.hpp"
#include "state.hpp"

namespace oracle {

// Gauss-Kronrod (7, 15) nodes on [0, 1] (the upper half) and weights.
constexpr double kXgk[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                            0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                            0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                            0.207784955007898467600689403773245, 0.0};
constexpr double kWgk[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                            0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                            0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                            0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr double kWg[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                           0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

// Vector integrand: f(x, out) fills out[0..n-1], n <= kMaxComponents.
using VectorFn = std::function<void(double, double*)>;
constexpr int kMaxComponents = 128;

// int_a^b f by recursive bisection until |K15 - G7| <= tol (b - a) on every
// component, added to sum[0..n-1].
inline void integrate(const VectorFn& f, int n, double a, double b, double tol, double* sum,
                      int depth = 0) {
  double k[kMaxComponents], g[kMaxComponents], v1[kMaxComponents], v2[kMaxComponents];
  const double c = 0.5 * (a + b), h = 0.5 * (b - a);
  f(c, v1);
  for (int j = 0; j < n; ++j) {
    k[j] = kWgk[7] * v1[j];
    g[j] = kWg[3] * v1[j];
  }
  for (int i = 0; i < 7; ++i) {
    f(c - h * kXgk[i], v1);
    f(c + h * kXgk[i], v2);
    for (int j = 0; j < n; ++j) {
      k[j] += kWgk[i] * (v1[j] + v2[j]);
      if (i % 2 == 1) g[j] += kWg[i / 2] * (v1[j] + v2[j]);
    }
  }
  double err = 0.0;
  for (int j = 0; j < n; ++j) err = std::max(err, std::fabs(h * (k[j] - g[j])));
  if (err <= tol * (b - a) || depth > 40) {
    for (int j = 0; j < n; ++j) sum[j] += h * k[j];
    return;
  }
  integrate(f, n, a, c, tol, sum, depth + 1);
  integrate(f, n, c, b, tol, sum, depth + 1);
}

inline double integrate1(const std::function<double(double)>& f, double a, double b, double tol) {
  double s = 0.0;
  integrate([&](double x, double* out) { out[0] = f(x); }, 1, a, b, tol, &s);
  return s;
}

// int_0^pi dtheta int_0^RMAX dr g(r, theta).
inline double area(const ModelState& m, const std::function<double(double, double)>& g, double tol) {
  const double pi = std::acos(-1.0);
  return integrate1([&](double theta) {
    return integrate1([&](double r) { return g(r, theta); }, 0.0, m.RMAX, tol);
  }, 0.0, pi, tol);
}

struct Point {
  double R_p, R_n, N_p, N_n, E_skyrme, E_coul_exch, E_coul_dir, E;
};

inline double volume(ModelState& m, bool proton) {
  return area(m, [&](double r, double t) { return proton ? DENSP(r, t, m) : DENSN(r, t, m); }, 1e-10);
}

// Radius of one kind giving the volume `target`: the Illinois variant of
// regula falsi on a bracket of +-20 % about the spherical radius.
inline double fit(ModelState& m, bool proton, double target) {
  double& R = proton ? m.RP : m.RN;
  double a = 0.8 * R, b = 1.2 * R;
  R = a;
  double fa = volume(m, proton) - target;
  R = b;
  double fb = volume(m, proton) - target;
  int side = 0;
  for (int it = 0; it < 100 && std::fabs(b - a) > 1e-14 * b; ++it) {
    const double c = (a * fb - b * fa) / (fb - fa);
    R = c;
    const double fc = volume(m, proton) - target;
    if (fc == 0.0) return c;
    if ((fc > 0.0) == (fb > 0.0)) {
      b = c;
      fb = fc;
      if (side == -1) fa *= 0.5;
      side = -1;
    } else {
      a = c;
      fa = fc;
      if (side == 1) fb *= 0.5;
      side = 1;
    }
  }
  return R = 0.5 * (a + b);
}

// Direct Coulomb energy of the proton density of m (MeV), multipoles up to
// lmax (< kMaxComponents); a reflection-symmetric shape is integrated over
// 0 < c < 1, its odd moments being zero.
inline double coulomb(const ModelState& m, double extent, int lmax) {
  const int nl = lmax + 1;
  const bool symmetric = m.B3P == 0.0 && m.B5P == 0.0;
  auto moments = [&](double r, double* out) {
    for (int l = 0; l < nl; ++l) out[l] = 0.0;
    integrate([&](double c, double* v) {
      const double rho = fermi_density(m.RHOP, r, m.RP, RADFN(c, m.PI, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P), m.AP);
      double p0 = 1.0, p1 = c;
      v[0] = rho;
      if (nl > 1) v[1] = rho * c;
      for (int l = 2; l < nl; ++l) {
        const double p2 = ((2.0 * l - 1.0) * c * p1 - (l - 1.0) * p0) / l;
        v[l] = rho * p2;
        p0 = p1;
        p1 = p2;
      }
    }, nl, symmetric ? 0.0 : -1.0, 1.0, 1e-10 * m.RHOP, out);
    for (int l = 0; l < nl; ++l) out[l] *= (symmetric ? (l % 2 == 0 ? 2.0 : 0.0) : 1.0) * 0.5 * (2.0 * l + 1.0);
  };
  const double h = 1.0;
  const int panels = static_cast<int>(std::ceil(extent / h));
  const int n = GAUSS16.n;
  std::vector<double> r, w, rho;  // nodes, weights, moments [node][l]
  for (int p = 0; p < panels; ++p)
    for (int i = 0; i < n; ++i) {
      r.push_back(h * (p + 0.5 * (1.0 + GAUSS16_X[i])));
      w.push_back(0.5 * h * GAUSS16_W[i]);
    }
  const size_t L = static_cast<size_t>(nl);
  rho.resize(r.size() * L);
  for (size_t j = 0; j < r.size(); ++j) moments(r[j], &rho[j * L]);
  std::vector<double> el(L, 0.0), sub(L), in(L);
  for (size_t j = 0; j < r.size(); ++j) {
    const double rj = r[j];
    const size_t first = (j / static_cast<size_t>(n)) * static_cast<size_t>(n);  // this panel's first node
    const double lo = h * static_cast<double>(j / static_cast<size_t>(n));
    // int_0^lo rho_l(s) (s/r)^(l+2) ds over the whole panels below.
    std::fill(in.begin(), in.end(), 0.0);
    for (size_t k = 0; k < first; ++k) {
      const double t = r[k] / rj;
      double tp = t * t;
      for (size_t l = 0; l < L; ++l, tp *= t) in[l] += w[k] * rho[k * L + l] * tp;
    }
    // The rest of the panel, [lo, r], with fresh nodes at which the moments
    // are computed again: 48 of them in the first four panels, where (s/r)^l
    // falls by up to 2^-l across a panel, 16 beyond.
    const GaussLegendreRule& sr = lo < 4.0 * h ? GAUSS48 : GAUSS16;
    for (int q = 0; q < sr.n; ++q) {
      const double s = lo + 0.5 * (rj - lo) * (1.0 + sr.x[q]);
      const double ws = 0.5 * (rj - lo) * sr.w[q];
      moments(s, sub.data());
      const double t = s / rj;
      double tp = t * t;
      for (size_t l = 0; l < L; ++l, tp *= t) in[l] += ws * sub[l] * tp;
    }
    for (size_t l = 0; l < L; ++l) el[l] += w[j] * rho[j * L + l] * rj * rj * rj * in[l];
  }
  double e = 0.0;
  for (size_t l = 0; l < L; ++l) {
    const double f = 4.0 * m.PI / (2.0 * static_cast<double>(l) + 1.0);
    e += f * f * el[l];
  }
  return COULOMB_E2 * e;
}

// The point (beta2..beta6) of nucleus `base` (constants, A, Z, AP, RP, AN,
// RN at the spherical parameters).
inline Point point(const ModelState& base, const double beta[5], int lmax) {
  ModelState m = base;
  const double vp = volume(m, true);
  const double vn = volume(m, false);
  m.RHOP = m.Z / vp;
  m.RHON = (m.A - m.Z) / vn;
  m.B2P = m.B2N = beta[0];
  m.B3P = m.B3N = beta[1];
  m.B4P = m.B4N = beta[2];
  m.B5P = m.B5N = beta[3];
  m.B6P = m.B6N = beta[4];
  Point p;
  p.R_p = fit(m, true, vp);
  p.R_n = fit(m, false, vn);
  p.N_p = m.RHOP * volume(m, true);
  p.N_n = m.RHON * volume(m, false);
  p.E_skyrme = area(m, [&](double r, double t) { return HSKY(r, t, m); }, 1e-8);
  p.E_coul_exch = area(m, [&](double r, double t) { return HCEX(r, t, m); }, 1e-10);
  double smax = 0.0;
  for (int i = 0; i <= 4000; ++i)
    smax = std::max(smax, RADFN(-1.0 + i / 2000.0, m.PI, beta[0], beta[1], beta[2], beta[3], beta[4]));
  p.E_coul_dir = coulomb(m, std::min(m.RMAX, m.RP * smax + 40.0 * m.AP), lmax);
  p.E = p.E_skyrme + p.E_coul_exch + p.E_coul_dir;
  return p;
}

}  // namespace oracle

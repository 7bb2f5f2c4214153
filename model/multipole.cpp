#include "multipole.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "gauss_legendre.hpp"
#include "lanes.hpp"

namespace {

constexpr int kN = 16;  // nodes per panel (GAUSS16)
constexpr int kM = 48;  // nodes of the product-integration rule (GAUSS48)

using lanes::load2;
using lanes::Pair;
using lanes::splat;
using lanes::store2;

// Legendre polynomials P_0 .. P_lmax at x by the three-term recurrence.
void legendre(int lmax, double x, double* p) {
  p[0] = 1.0;
  if (lmax >= 1) p[1] = x;
  for (int l = 2; l <= lmax; ++l) p[l] = ((2.0 * l - 1.0) * x * p[l - 1] - (l - 1.0) * p[l - 2]) / l;
}

// Values of the 16 Lagrange basis polynomials of the GAUSS16 nodes at x
// (reference coordinates, -1..1), by the barycentric formula.
void lagrange(const double* bary, double x, double* out) {
  double sum = 0.0;
  for (int i = 0; i < kN; ++i) {
    if (x == GAUSS16_X[i]) {
      for (int k = 0; k < kN; ++k) out[k] = k == i ? 1.0 : 0.0;
      return;
    }
    out[i] = bary[i] / (x - GAUSS16_X[i]);
    sum += out[i];
  }
  for (int i = 0; i < kN; ++i) out[i] /= sum;
}


// The rest of panel p of a point at u (units of h): the GAUSS48 nodes s of
// [p, u] (below) and [u, p + 1] (above), the Lagrange weights of the panel's
// nodes there, the rule weights times s, and the ratios s/u and u/s.
struct PartialPanel {
  double below, above;
  double lb[kM][kN], la[kM][kN];
  double wb[kM], wa[kM], rb[kM], ra[kM];
};

void partial_panel(const double* bary, double u, int p, PartialPanel& out) {
  out.below = u - p;
  out.above = p + 1 - u;
  for (int m = 0; m < kM; ++m) {
    const double t = 0.5 * (1.0 + GAUSS48_X[m]);
    const double sb = p + out.below * t, sa = u + out.above * t;
    lagrange(bary, 2.0 * (sb - p) - 1.0, out.lb[m]);
    lagrange(bary, 2.0 * (sa - p) - 1.0, out.la[m]);
    out.wb[m] = 0.5 * out.below * GAUSS48_W[m] * sb;
    out.wa[m] = 0.5 * out.above * GAUSS48_W[m] * sa;
    out.rb[m] = out.below > 0.0 ? sb / u : 0.0;
    out.ra[m] = u / sa;
  }
}

}  // namespace

MultipoleRule::MultipoleRule(int lmax, int angular_panels, double panel_width, double max_radius)
    : lmax_(lmax), h_(panel_width) {
  if (lmax < 0 || angular_panels < 1 || !(panel_width > 0.0) || !(max_radius > 0.0))
    throw std::invalid_argument("MultipoleRule: lmax >= 0, angular_panels >= 1, widths > 0");
  max_panels_ = std::max(1, static_cast<int>(std::ceil(max_radius / panel_width)));

  for (int i = 0; i < kN; ++i) {
    double prod = 1.0;
    for (int j = 0; j < kN; ++j)
      if (j != i) prod *= GAUSS16_X[i] - GAUSS16_X[j];
    bary_[i] = 1.0 / prod;
  }

  // Angular nodes and projection coefficients.  On 0 < c < 1 the weights are
  // doubled: for a symmetric density int_{-1}^{1} = 2 int_0^1 for even l.
  const int q = angular_panels;
  std::vector<double> p(static_cast<size_t>(lmax) + 1);
  auto angular = [&](double lo, int panels, double doubling, std::vector<double>& c,
                     std::vector<double>& proj) {
    c.clear();
    std::vector<double> w;
    for (int k = 0; k < panels; ++k)
      for (int i = 0; i < kN; ++i) {
        c.push_back(lo + (k + 0.5 * (1.0 + GAUSS16_X[i])) / q);
        w.push_back(doubling * GAUSS16_W[i] / (2.0 * q));
      }
    proj.assign((static_cast<size_t>(lmax) + 1) * c.size(), 0.0);
    for (size_t k = 0; k < c.size(); ++k) {
      legendre(lmax, c[k], p.data());
      for (int l = 0; l <= lmax; ++l)
        proj[static_cast<size_t>(l) * c.size() + k] = 0.5 * (2.0 * l + 1.0) * w[k] * p[static_cast<size_t>(l)];
    }
  };
  angular(0.0, q, 2.0, c_half_, proj_half_);
  angular(-1.0, 2 * q, 1.0, c_full_, proj_full_);

  // Product-integration weights on the reference panel [p, p+1] (units of h).
  // The outer variable u runs over the 48 nodes of the panel; for each, the
  // inner variable s over 48 nodes of [p, u].  With s^(l+2) u^(1-l) written as
  // u^3 (s/u)^(l+2) no factor exceeds 1 inside the double integral.
  double lout[kM][kN];
  std::vector<double> lin(static_cast<size_t>(kM) * kM * kN);
  for (int j = 0; j < kM; ++j) {
    lagrange(bary_, GAUSS48_X[j], lout[j]);
    for (int m = 0; m < kM; ++m) {
      const double x = -1.0 + 0.5 * (1.0 + GAUSS48_X[j]) * (1.0 + GAUSS48_X[m]);
      lagrange(bary_, x, &lin[(static_cast<size_t>(j) * kM + m) * kN]);
    }
  }
  tables_.assign((static_cast<size_t>(lmax) + 1) * static_cast<size_t>(max_panels_), PanelWeights{});
  std::vector<double> sr(static_cast<size_t>(kM) * kM), ratio(sr.size());  // s/u, (s/u)^(l+2)
  for (int pan = 0; pan < max_panels_; ++pan) {
    double u[kM], up[kM], un[kM];  // outer nodes, u^(l+2), u^(1-l)
    for (int j = 0; j < kM; ++j) {
      u[j] = pan + 0.5 * (1.0 + GAUSS48_X[j]);
      up[j] = u[j] * u[j];
      un[j] = u[j];
      for (int m = 0; m < kM; ++m) {
        const double s = pan + (u[j] - pan) * 0.5 * (1.0 + GAUSS48_X[m]);
        const size_t jm = static_cast<size_t>(j) * kM + static_cast<size_t>(m);
        sr[jm] = s / u[j];
        ratio[jm] = sr[jm] * sr[jm];
      }
    }
    for (int l = 0; l <= lmax; ++l) {
      PanelWeights& tw = tables_[static_cast<size_t>(l) * static_cast<size_t>(max_panels_) + static_cast<size_t>(pan)];
      for (int j = 0; j < kM; ++j) {
        const double wj = 0.5 * GAUSS48_W[j];
        // Inner integrals int_p^u l_k(s) (s/u)^(l+2) ds.
        double in[kN] = {};
        const double half = 0.5 * (u[j] - pan);
        for (int m = 0; m < kM; ++m) {
          const double wm = half * GAUSS48_W[m] * ratio[static_cast<size_t>(j) * kM + m];
          const double* lk = &lin[(static_cast<size_t>(j) * kM + m) * kN];
          for (int k = 0; k < kN; ++k) in[k] += wm * lk[k];
        }
        const double u3 = u[j] * u[j] * u[j];
        for (int i = 0; i < kN; ++i) {
          const double a = wj * lout[j][i];
          if (pan > 0) tw.alpha[i] += a * un[j];
          tw.beta[i] += a * up[j];
          for (int k = 0; k < kN; ++k) tw.g[i * kN + k] += a * u3 * in[k];
        }
      }
      for (int j = 0; j < kM; ++j) {
        up[j] *= u[j];
        un[j] /= u[j];
      }
      for (size_t jm = 0; jm < ratio.size(); ++jm) ratio[jm] *= sr[jm];
    }
  }
}

void MultipoleField::begin(const MultipoleRule& rule, double extent, bool symmetric, double pi) {
  rule_ = &rule;
  symmetric_ = symmetric;
  pi_ = pi;
  const double h = rule.panel_width();
  panels_ = std::clamp(static_cast<int>(std::ceil(extent / h)), 1, rule.max_panels());
  r_.resize(static_cast<size_t>(panels_) * kN);
  for (int p = 0; p < panels_; ++p)
    for (int i = 0; i < kN; ++i) r_[static_cast<size_t>(p * kN + i)] = h * (p + 0.5 * (1.0 + GAUSS16_X[i]));
  c_.clear();
}

void MultipoleField::begin(const MultipoleRule& rule, double extent, bool symmetric, double pi,
                           std::span<const double> c, std::span<const double> w) {
  begin(rule, extent, symmetric, pi);
  // (2l+1)/2 w_k P_l(c_k), [l][k], as the rule forms its own.
  const int lmax = rule.lmax();
  c_.assign(c.begin(), c.end());
  proj_.assign((static_cast<size_t>(lmax) + 1) * c.size(), 0.0);
  std::vector<double> p(static_cast<size_t>(lmax) + 1);
  for (size_t k = 0; k < c.size(); ++k) {
    legendre(lmax, c[k], p.data());
    for (int l = 0; l <= lmax; ++l)
      proj_[static_cast<size_t>(l) * c.size() + k] = 0.5 * (2.0 * l + 1.0) * w[k] * p[static_cast<size_t>(l)];
  }
}

void MultipoleField::finish() {
  const MultipoleRule& rule = *rule_;
  const int lmax = rule.lmax();
  const size_t nr = r_.size();
  const std::span<const double> c = c_.empty() ? rule.angular_nodes(symmetric_) : std::span<const double>(c_);
  const std::vector<double>& proj = !c_.empty() ? proj_ : symmetric_ ? rule.proj_half_ : rule.proj_full_;
  const int step = symmetric_ ? 2 : 1;
  const size_t np = static_cast<size_t>(panels_);

  moments_.assign((static_cast<size_t>(lmax) + 1) * nr, 0.0);
  inner_.assign((static_cast<size_t>(lmax) + 1) * (np + 1), 0.0);
  outer_.assign((static_cast<size_t>(lmax) + 1) * np, 0.0);
  const double h = rule.panel_width();
  const double h5 = h * h * h * h * h;
  double energy = 0.0;
  std::vector<double> a(np);
  for (int l = 0; l <= lmax; l += step) {
    double* rl = &moments_[static_cast<size_t>(l) * nr];
    const double* pc = &proj[static_cast<size_t>(l) * c.size()];
    for (size_t k = 0; k < c.size(); ++k) {
      const double f = pc[k];
      const double* d = &density_[k * nr];
      for (size_t j = 0; j < nr; ++j) rl[j] += f * d[j];
    }
    double* in = &inner_[static_cast<size_t>(l) * (np + 1)];
    double* out = &outer_[static_cast<size_t>(l) * np];
    double el = 0.0;
    for (size_t p = 0; p < np; ++p) {
      const MultipoleRule::PanelWeights& tw = rule.weights(l, static_cast<int>(p));
      const double* v = rl + p * kN;
      double ap = 0.0, bp = 0.0, dp = 0.0;
      for (int i = 0; i < kN; ++i) {
        ap += tw.alpha[i] * v[i];
        bp += tw.beta[i] * v[i];
        double gi = 0.0;
        for (int k = 0; k < kN; ++k) gi += tw.g[i * kN + k] * v[k];
        dp += v[i] * gi;
      }
      a[p] = ap;
      if (p > 0) el += ap * in[p];
      el += dp;
      in[p + 1] = in[p] + bp;
    }
    for (size_t p = np - 1; p > 0; --p) out[p - 1] = out[p] + a[p];
    const double f = 4.0 * pi_ / (2.0 * l + 1.0);
    energy += f * f * (h5 * el);
  }
  self_energy_ = energy;
}

double MultipoleField::potential(double r, double c) const {
  const int lmax = rule_->lmax();
  const int step = symmetric_ ? 2 : 1;
  std::vector<double> pl(static_cast<size_t>(lmax) + 1);
  legendre(lmax, c, pl.data());
  const double h = rule_->panel_width();
  const double u = r / h;
  const size_t nr = r_.size();
  const size_t np = static_cast<size_t>(panels_);
  double phi = 0.0;
  if (u >= panels_) {
    // Beyond the sampled radii: the multipoles of the whole charge, u^-(l+1).
    const double ratio = std::pow(u, -step);
    double power = 1.0 / u;
    for (int l = 0; l <= lmax; l += step, power *= ratio)
      phi += 4.0 * pi_ / (2.0 * l + 1.0) * pl[static_cast<size_t>(l)] * inner_[static_cast<size_t>(l) * (np + 1) + np] * power;
    return h * h * phi;
  }
  // Radial factor of multipole l in units of h^2: the whole panels below and
  // above panel p from the tables, the rest of panel p by the GAUSS48 rule on
  // [p, u] (kernel (s/u)^(l+1) s) and on [u, p + 1] (kernel (u/s)^l s), with
  // rho_l from its panel interpolant.  The interpolation weights and the
  // kernels' ratios depend on u alone, so they are formed once for all l, and
  // the powers advance by multiplication from one l to the next.
  const int p = std::min(static_cast<int>(u), panels_ - 1);
  PartialPanel pp;
  partial_panel(rule_->bary_, u, p, pp);
  const double below = pp.below, above = pp.above;
  const auto& lb = pp.lb;
  const auto& la = pp.la;
  const double* wb = pp.wb;
  const double* wa = pp.wa;
  const double* rb = pp.rb;
  const double* ra = pp.ra;
  double qb[kM], qa[kM];  // (s/u)^(l+1), (u/s)^l
  for (int m = 0; m < kM; ++m) {
    qb[m] = rb[m];
    qa[m] = 1.0;
  }
  const double uin_step = p > 0 ? std::pow(u, -step) : 0.0, uout_step = std::pow(u, step);
  double uin = p > 0 ? 1.0 / u : 0.0, uout = 1.0;  // u^-(l+1), u^l
  for (int l = 0; l <= lmax; l += step) {
    const double* v = &moments_[static_cast<size_t>(l) * nr + static_cast<size_t>(p) * kN];
    double inner = p > 0 ? inner_[static_cast<size_t>(l) * (np + 1) + static_cast<size_t>(p)] * uin : 0.0;
    double outer = outer_[static_cast<size_t>(l) * np + static_cast<size_t>(p)] * uout;
    for (int m = 0; m < kM; ++m) {
      double vb = 0.0, va = 0.0;
      for (int i = 0; i < kN; ++i) {
        vb += lb[m][i] * v[i];
        va += la[m][i] * v[i];
      }
      if (below > 0.0) inner += wb[m] * vb * qb[m];
      if (above > 0.0) outer += wa[m] * va * qa[m];
    }
    phi += 4.0 * pi_ / (2.0 * l + 1.0) * pl[static_cast<size_t>(l)] * (inner + outer);
    for (int m = 0; m < kM; ++m) {
      for (int k = 0; k < step; ++k) {
        qb[m] *= rb[m];
        qa[m] *= ra[m];
      }
    }
    uin *= uin_step;
    uout *= uout_step;
  }
  return h * h * phi;
}

MultipolePoints::MultipolePoints(const MultipoleRule& rule, std::span<const double> r, std::span<const double> c,
                                 bool odd)
    : rule_(&rule), odd_(odd) {
  if (r.size() != c.size()) throw std::invalid_argument("MultipolePoints: as many r as c");
  const int lmax = rule.lmax();
  const int first = odd ? 1 : 0, step = 2;  // l = first + step q
  multipoles_ = lmax >= first ? (lmax - first) / step + 1 : 0;
  const double h = rule.panel_width();
  const size_t L = static_cast<size_t>(multipoles_);
  u_.resize(r.size());
  panel_.resize(r.size());
  weights_.assign(r.size() * L * kStride, 0.0);
  std::vector<double> pl(static_cast<size_t>(lmax) + 1);
  const auto panel = std::make_unique<PartialPanel>();
  for (size_t k = 0; k < r.size(); ++k) {
    const double u = r[k] / h;
    u_[k] = u;
    legendre(lmax, c[k], pl.data());
    double* w = &weights_[k * L * kStride];
    // 4/(2l+1) P_l(c) h^2; the field's pi completes 4 pi/(2l+1).
    auto coefficient = [&](int l) { return 4.0 / (2.0 * l + 1.0) * pl[static_cast<size_t>(l)] * (h * h); };
    if (!(u < rule.max_panels())) {
      // Beyond every field of the rule: the whole charge's multipoles only.
      panel_[k] = -1;
      double power = std::pow(u, -(first + 1));
      const double ratio = std::pow(u, -step);
      for (int q = 0; q < multipoles_; ++q, power *= ratio)
        w[static_cast<size_t>(q) * kStride + kNodes] = coefficient(first + q * step) * power;
      continue;
    }
    const int p = static_cast<int>(u);
    panel_[k] = p;
    PartialPanel& pp = *panel;
    partial_panel(rule.bary_, u, p, pp);
    const auto& lb = pp.lb;
    const auto& la = pp.la;
    const double* wb = pp.wb;
    const double* wa = pp.wa;
    double rb[kM], ra[kM];  // (s/u)^2, (u/s)^2: one step of l
    double qb[kM], qa[kM];  // (s/u)^(l+1), (u/s)^l
    for (int m = 0; m < kM; ++m) {
      qb[m] = odd ? pp.rb[m] * pp.rb[m] : pp.rb[m];  // of the first l
      qa[m] = odd ? pp.ra[m] : 1.0;
      rb[m] = pp.rb[m] * pp.rb[m];
      ra[m] = pp.ra[m] * pp.ra[m];
    }
    const double uin_step = p > 0 ? std::pow(u, -step) : 0.0, uout_step = std::pow(u, step);
    double uin = p > 0 ? std::pow(u, -(first + 1)) : 0.0, uout = odd ? u : 1.0;  // u^-(l+1), u^l
    for (int q = 0; q < multipoles_; ++q) {
      double* wl = w + static_cast<size_t>(q) * kStride;
      // K_l = sum_m (wb qb)_m lb_m + (wa qa)_m la_m, the 16 weights two at a
      // time in eight accumulators (kept in registers).
      static_assert(kN == 16);
      Pair a0 = {0.0, 0.0}, a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
      for (int m = 0; m < kM; ++m) {
        const Pair cb = splat(wb[m] * qb[m]), ca = splat(wa[m] * qa[m]);
        const double* b = lb[m];
        const double* a = la[m];
        a0 += cb * load2(b) + ca * load2(a);
        a1 += cb * load2(b + 2) + ca * load2(a + 2);
        a2 += cb * load2(b + 4) + ca * load2(a + 4);
        a3 += cb * load2(b + 6) + ca * load2(a + 6);
        a4 += cb * load2(b + 8) + ca * load2(a + 8);
        a5 += cb * load2(b + 10) + ca * load2(a + 10);
        a6 += cb * load2(b + 12) + ca * load2(a + 12);
        a7 += cb * load2(b + 14) + ca * load2(a + 14);
        qb[m] *= rb[m];
        qa[m] *= ra[m];
      }
      const Pair f2 = splat(coefficient(first + q * step));
      const double f = f2[0];
      store2(wl, a0 * f2);
      store2(wl + 2, a1 * f2);
      store2(wl + 4, a2 * f2);
      store2(wl + 6, a3 * f2);
      store2(wl + 8, a4 * f2);
      store2(wl + 10, a5 * f2);
      store2(wl + 12, a6 * f2);
      store2(wl + 14, a7 * f2);
      wl[kNodes] = f * uin;
      wl[kNodes + 1] = f * uout;
      uin *= uin_step;
      uout *= uout_step;
    }
  }
}

void MultipolePoints::add_potentials(const MultipoleField& field, std::span<double> out,
                                     std::span<double> mirrored) const {
  if (field.rule_ != rule_) throw std::invalid_argument("MultipolePoints: a field of another rule");
  if (out.size() != size() || (!mirrored.empty() && mirrored.size() != size()))
    throw std::invalid_argument("MultipolePoints: one output per point");
  if (odd_ && field.symmetric_) return;  // no odd multipoles
  const int first = odd_ ? 1 : 0;
  const double sign = odd_ ? -1.0 : 1.0;  // P_l(-c) = (-1)^l P_l(c)
  const size_t L = static_cast<size_t>(multipoles_);
  const size_t nr = field.r_.size(), np = static_cast<size_t>(field.panels_);
  for (size_t k = 0; k < size(); ++k) {
    const double* w = &weights_[k * L * kStride];
    const int p = panel_[k];
    double phi = 0.0;
    if (p < 0 || !(u_[k] < field.panels_)) {
      for (size_t q = 0; q < L; ++q) {
        const size_t l = static_cast<size_t>(first) + 2 * q;
        phi += w[q * kStride + kNodes] * field.inner_[l * (np + 1) + np];
      }
    } else {
      double acc[kNodes] = {};
      double whole = 0.0;
      const size_t up = static_cast<size_t>(p);
      for (size_t q = 0; q < L; ++q) {
        const size_t l = static_cast<size_t>(first) + 2 * q;
        const double* wl = w + q * kStride;
        const double* v = &field.moments_[l * nr + up * kNodes];
        for (int i = 0; i < kNodes; ++i) acc[i] += wl[i] * v[i];
        whole += wl[kNodes] * field.inner_[l * (np + 1) + up] + wl[kNodes + 1] * field.outer_[l * np + up];
      }
      double partial = 0.0;
      for (int i = 0; i < kNodes; ++i) partial += acc[i];
      phi = whole + partial;
    }
    const double value = field.pi_ * phi;
    out[k] += value;
    if (!mirrored.empty()) mirrored[k] += sign * value;
  }
}

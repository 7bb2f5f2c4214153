#include "multipole.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "gauss_legendre.hpp"

namespace {

constexpr int kN = 16;  // nodes per panel (GAUSS16)
constexpr int kM = 48;  // nodes of the product-integration rule (GAUSS48)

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
  const double below = u - p, above = p + 1 - u;
  double lb[kM][kN], la[kM][kN];           // Lagrange weights at the nodes below and above u
  double wb[kM], wa[kM], rb[kM], ra[kM];   // rule weight times s; s/u, u/s
  double qb[kM], qa[kM];                   // (s/u)^(l+1), (u/s)^l
  for (int m = 0; m < kM; ++m) {
    const double t = 0.5 * (1.0 + GAUSS48_X[m]);
    const double sb = p + below * t, sa = u + above * t;
    lagrange(rule_->bary_, 2.0 * (sb - p) - 1.0, lb[m]);
    lagrange(rule_->bary_, 2.0 * (sa - p) - 1.0, la[m]);
    wb[m] = 0.5 * below * GAUSS48_W[m] * sb;
    wa[m] = 0.5 * above * GAUSS48_W[m] * sa;
    rb[m] = below > 0.0 ? sb / u : 0.0;
    ra[m] = u / sa;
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

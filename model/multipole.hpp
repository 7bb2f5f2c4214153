// Electrostatic potential and self-energy of an axially symmetric charge
// density by its multipole (Legendre) expansion, with no grid in space.
//
// For a density rho(r, c) in spherical coordinates about the symmetry axis
// (r in fm, c = cos theta, theta the polar angle from the axis):
//   rho_l(r)  = (2l+1)/2 int_{-1}^{1} rho(r, c) P_l(c) dc,
//   Phi(r, c) = sum_l 4pi/(2l+1) P_l(c) [ r^(-l-1) Qin_l(r) + r^l Qout_l(r) ],
//   Qin_l(r)  = int_0^r rho_l(s) s^(l+2) ds,   Qout_l(r) = int_r^inf rho_l(s) s^(1-l) ds,
// is the solution of  laplacian Phi = -4pi rho  that vanishes at infinity, and
// the self-energy, each pair of charges counted once, is
//   W = 1/2 int rho Phi d^3x = sum_l (4pi/(2l+1))^2 int_0^inf rho_l(r) r^(1-l) Qin_l(r) dr
// (the Qout half of the potential gives the same integral again).  With rho
// in charges per fm^3, Phi is in charges per fm and W in charges^2 per fm:
// e^2 times them gives MeV.
//
// The steps of a solve:
//  1. The caller's density at the nodes of a product rule: 16-point Gauss-
//     Legendre panels in c, and radial panels [p h, (p+1) h] of 16-point rules
//     from r = 0 to the first panel end at or beyond the density's extent.
//  2. The projections rho_l at the radial nodes, l = 0 .. lmax (even l only
//     for a density symmetric under c -> -c, whose odd moments vanish; the
//     angular rule then covers 0 < c < 1 with doubled weights).
//  3. The radial integrals by product integration: on each panel rho_l is
//     replaced by the degree-15 polynomial through its 16 nodal values, and
//     the kernels (r^(1-l), s^(l+2), and s^(l+2) r^(1-l) over s < r within one
//     panel) are integrated exactly against it with weights tabulated once per
//     rule.  No power of r is ever applied to an interpolated value, so the
//     kernels' range of magnitudes near r = 0 (r^-47 against s^50 for l = 48)
//     costs no accuracy.
//
// Accuracy.  The radial rule resolves Fermi surfaces of diffuseness down to
// about h/5 to 1e-14 (the Fermi function's poles lie pi a off the real axis).
// The angular rule at a fixed radius does not resolve a sharp surface that
// crosses that radius at an angle; but the energy is a double sum over pairs
// of angular nodes of the interaction of two rays, which after the radial
// integrals is a smooth function of the two angles, so the product rule
// converges as for a smooth integrand.  The limiting error is the truncation
// at lmax for elongated shapes: for a uranium-like Fermi density with
// beta2 = 1.5 the energy changes by about 1e-9 relative from lmax = 48 to 64
// with 64 angular nodes on (0, 1); the series needs about twice as many
// angular nodes on (-1, 1) as lmax to keep the projections free of aliasing.
//
// Constants: `pi` is passed in, so that a model with its own value of pi in
// its other formulas gets the same value in 4pi/(2l+1) and in the azimuthal
// 2pi, and its spherical limit agrees with Gauss's law written with it.
//
// Reference: J. D. Jackson, Classical Electrodynamics, 3rd ed., section 3.6
// (expansion of 1/|x - x'| in Legendre polynomials); product integration:
// P. J. Davis and P. Rabinowitz, Methods of Numerical Integration, 2.5.
#pragma once

#include <span>
#include <vector>

// The fixed numerical settings of the expansion and the product-integration
// tables that depend on them alone.  Built once (about 0.1 s for the
// defaults), then read only: one rule may serve any number of fields on any
// number of threads at once.
class MultipoleRule {
 public:
  // lmax:           highest multipole, >= 0
  // angular_panels: 16-point panels on 0 < c < 1 (twice as many on -1 < c < 1)
  // panel_width:    radial panel width h (fm), > 0
  // max_radius:     largest extent a density may have (fm); panels beyond
  //                 ceil(max_radius / h) are never used
  MultipoleRule(int lmax = 48, int angular_panels = 4, double panel_width = 1.0,
                double max_radius = 40.0);

  int lmax() const { return lmax_; }
  double panel_width() const { return h_; }
  int max_panels() const { return max_panels_; }

  // Angular nodes: the c at which a density is sampled, for a reflection-
  // symmetric density (0 < c < 1) or a general one (-1 < c < 1), ascending.
  std::span<const double> angular_nodes(bool symmetric) const {
    return symmetric ? std::span<const double>(c_half_) : std::span<const double>(c_full_);
  }

 private:
  friend class MultipoleField;
  friend class MultipolePoints;
  static constexpr int kNodes = 16;  // nodes per panel
  struct PanelWeights {
    double alpha[kNodes];            // int_panel l_i(u) u^(1-l) du (unused on panel 0)
    double beta[kNodes];             // int_panel l_i(u) u^(l+2) du
    double g[kNodes * kNodes];       // int int_{s<u} l_i(u) l_k(s) s^(l+2) u^(1-l), row i
  };
  const PanelWeights& weights(int l, int p) const {
    return tables_[static_cast<size_t>(l) * static_cast<size_t>(max_panels_) + static_cast<size_t>(p)];
  }

  int lmax_;
  double h_;
  int max_panels_;
  std::vector<double> c_half_, c_full_;
  // (2l+1)/2 w_k P_l(c_k): the projection coefficients, [l][k], for each range.
  std::vector<double> proj_half_, proj_full_;
  std::vector<PanelWeights> tables_;  // [l][p], in units of h
  double bary_[kNodes];               // barycentric weights of the panel nodes
};

// The expansion of one density: caller-owned work space and result.  solve()
// may be called again for another density; storage is reused.
class MultipoleField {
 public:
  // Samples the density and forms the radial functions.  `ray(c, r, out)`
  // sets out[j] = rho(r[j], c) for all radial nodes r[j] of one angular node
  // c (charges per fm^3); it is called once per angular node, in ascending c.
  // `extent` (fm): the density is negligible beyond it (taken to the next
  // panel end, at most the rule's max_radius).  `symmetric`: rho(r, -c) =
  // rho(r, c), so only 0 < c < 1 is sampled and the odd multipoles are zero.
  template <class Ray>
  void solve(const MultipoleRule& rule, double extent, bool symmetric, double pi, Ray&& ray) {
    begin(rule, extent, symmetric, pi);
    sample(rule.angular_nodes(symmetric), ray);
  }

  // The same on the caller's angular rule instead of the rule's: nodes c[k]
  // in (0, 1) for a symmetric density, else in (-1, 1), with weights w[k]
  // of a rule for int_{-1}^{1} f(c) dc (for a symmetric density, twice
  // those of a rule for int_0^1).  For densities that another angular rule
  // integrates better (one in theta, one with panels split where the
  // density has a kink); it must resolve P_lmax(c) as well.  The projection
  // coefficients are formed for each solve.
  template <class Ray>
  void solve(const MultipoleRule& rule, double extent, bool symmetric, double pi, std::span<const double> c,
             std::span<const double> w, Ray&& ray) {
    begin(rule, extent, symmetric, pi, c, w);
    sample(c, ray);
  }

  // W = 1/2 int rho Phi d^3x (charges^2 per fm).
  double self_energy() const { return self_energy_; }

  // Phi at (r, c), r >= 0 (charges per fm).  Beyond the sampled radii the
  // multipoles of the whole charge.  Costs about 3000 operations per
  // multipole inside the sampled radii (2 x 48 interpolations of 16 terms),
  // a few outside.
  double potential(double r, double c) const;

  // The radial nodes of the last solve (fm), for tests and diagnostics.
  std::span<const double> radial_nodes() const { return r_; }
  // Whether the last solve took the density as symmetric under c -> -c.
  bool symmetric() const { return symmetric_; }
  // The rule of the last solve.
  const MultipoleRule& rule() const { return *rule_; }

 private:
  friend class MultipolePoints;
  void begin(const MultipoleRule& rule, double extent, bool symmetric, double pi);
  void begin(const MultipoleRule& rule, double extent, bool symmetric, double pi, std::span<const double> c,
             std::span<const double> w);
  template <class Ray>
  void sample(std::span<const double> c, Ray& ray) {
    density_.resize(c.size() * r_.size());
    for (size_t k = 0; k < c.size(); ++k)
      ray(c[k], std::span<const double>(r_), std::span<double>(density_.data() + k * r_.size(), r_.size()));
    finish();
  }
  void finish();

  const MultipoleRule* rule_ = nullptr;
  bool symmetric_ = false;
  double pi_ = 0.0;
  int panels_ = 0;
  std::vector<double> c_, proj_; // the caller's angular nodes and their projection coefficients (or empty)
  std::vector<double> r_;        // radial nodes (fm)
  std::vector<double> density_;  // [k][j]: the samples
  std::vector<double> moments_;  // [l][j]: rho_l at the radial nodes
  std::vector<double> inner_;    // [l][p]: int_0^{p h} rho_l u^(l+2) du (p = 0..panels)
  std::vector<double> outer_;    // [l][p]: int_{(p+1) h}^{end} rho_l u^(1-l) du
  double self_energy_ = 0.0;
};

// The potential of any field of one rule at a fixed set of points and at
// their mirror images (r, -c), from weights tabulated once for the points.
// At a point (r, c) inside the sampled radii, u = r / h in panel p = floor(u),
// multipole l contributes
//   4pi/(2l+1) P_l(c) h^2 [ u^-(l+1) Qin_l(p) + u^l Qout_l(p) + sum_i K_li rho_l(r_pi) ],
// Qin, Qout the field's whole-panel integrals below and above panel p and
// rho_l(r_pi) its projections at the panel's 16 nodes; K_li, the partial
// panel's product-integration weights, are those of potential() (the GAUSS48
// rule on [p h, r] and [r, (p+1) h] against the panel's Lagrange basis)
// summed into one weight per node.  Beyond the sampled radii of a field, the
// multipoles of the whole charge.  The weights depend on the points and the
// rule alone, so one table serves every field of the rule: a point then
// costs 18 multiply-adds per multipole instead of about 3000.  At the mirror
// image only the sign of the odd multipoles changes (P_l(-c) = (-1)^l
// P_l(c)), so a table holds the even or the odd multipoles: the even ones
// serve a field symmetric under c -> -c, both together any field.  The
// result agrees with potential() to rounding (the sums are grouped
// differently).  Immutable after construction; may be shared between
// threads.
class MultipolePoints {
 public:
  // Points (r[k], c[k]), r >= 0 (fm), -1 <= c <= 1; the multipoles l = 0, 2,
  // 4, ... or, with `odd`, l = 1, 3, 5, ... up to the rule's lmax.
  MultipolePoints(const MultipoleRule& rule, std::span<const double> r, std::span<const double> c, bool odd);

  size_t size() const { return panel_.size(); }
  bool odd() const { return odd_; }

  // Adds the part of Phi (charges per fm) that this table's multipoles give
  // for `field` (solved with the same rule) at every point to out[k], and at
  // its mirror image to mirrored[k] (which may be empty).  Sizes size().
  // Throws std::invalid_argument for a field of another rule.  The odd
  // multipoles of a field symmetric under c -> -c are zero: nothing is added.
  void add_potentials(const MultipoleField& field, std::span<double> out, std::span<double> mirrored = {}) const;

 private:
  static constexpr int kNodes = MultipoleRule::kNodes;
  static constexpr int kStride = kNodes + 2;  // K_l0 .. K_l15, then the weights of Qin and Qout
  const MultipoleRule* rule_;
  bool odd_;
  int multipoles_;               // l = odd, odd + 2, ... up to lmax
  std::vector<double> u_;        // r / h
  std::vector<int> panel_;       // floor(u), or -1 beyond the rule's radii
  std::vector<double> weights_;  // [point][l][kStride], times 4/(2l+1) P_l(c) h^2
};

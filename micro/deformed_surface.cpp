#include "deformed_surface.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gauss_legendre.hpp"
#include "roots.hpp"

namespace micro {

namespace {
constexpr int kTable = 256;
// Grid intervals of a ray table over [0, pi] (half as many over [0, pi/2]).
constexpr int kRayIntervals = 256;
// Newton steps of a polish, and the step below which the quadratic model of
// the last one is exact to rounding (the distance errs by the cube of the
// step, times the curve's third derivative).
constexpr int kPolishSteps = 8;
constexpr double kPolishTolerance = 1e-5;

// (cos t, sin t) turned on by delta: the rotation by delta from the Taylor
// series of its cosine and sine, without a division, as many terms as leave
// an error below 1e-17 (up to delta^2 below 1e-3, to delta^8 below 0.05):
// the point stays on the unit circle to rounding.  Larger turns call cos
// and sin.
inline void turn(double& c, double& s, double delta) {
  double cd, sd;
  const double d2 = delta * delta;
  if (d2 < 1e-6) {
    sd = delta * (1.0 - d2 * (1.0 / 6.0));
    cd = 1.0 - d2 * 0.5 * (1.0 - d2 * (1.0 / 12.0));
  } else if (d2 < 0.0025) {
    sd = delta * (1.0 - d2 * (1.0 / 6.0) * (1.0 - d2 * (1.0 / 20.0) * (1.0 - d2 * (1.0 / 42.0))));
    cd = 1.0 - d2 * 0.5 * (1.0 - d2 * (1.0 / 12.0) * (1.0 - d2 * (1.0 / 30.0) * (1.0 - d2 * (1.0 / 56.0))));
  } else {
    cd = std::cos(delta);
    sd = std::sin(delta);
  }
  const double c1 = c * cd - s * sd;
  s = s * cd + c * sd;
  c = c1;
}

// One Newton step of a polish at the curve point (c, s), from the offset of
// the polish's start in its interval: failed when the point is no minimum
// here or the step leaves the interval's neighbourhood; done, with `out`
// (the distance and, when `full`, the normal and curvature), when the step
// is below the tolerance; else the caller turns on.
enum class Step { failed, done, again };
inline Step newton_step(double dr, double dz, double t_rho, double t_z, double tt_rho, double tt_z, double offset,
                        double step, double sign, double c, double s, bool full, SurfaceRay::Foot& out) {
  const double g = -(dr * t_rho + dz * t_z);                               // F'/2
  const double h = (t_rho * t_rho + t_z * t_z) - (dr * tt_rho + dz * tt_z);  // F''/2
  if (!(h > 0.0)) return Step::failed;  // not a minimum here
  const double delta = -g / h;
  if (std::fabs(offset + delta - 0.5 * step) > 2.0 * step) return Step::failed;  // it lies elsewhere
  if (std::fabs(delta) > kPolishTolerance) return Step::again;
  if (!full) {
    // The distance alone, from the quadratic model of the squared distance:
    // exact to the cube of delta.
    out.l = sign * std::sqrt(std::max(dr * dr + dz * dz - g * g / h, 0.0));
    return Step::done;
  }
  // The nearest point moved on by delta to second order, and the distance as
  // the projection of x minus it on the normal there.
  const double T_rho = t_rho + delta * tt_rho, T_z = t_z + delta * tt_z;
  const double inv = 1.0 / std::sqrt(T_rho * T_rho + T_z * T_z);
  const double n_rho = -T_z * inv, n_z = T_rho * inv;
  const double e_rho = dr - delta * (t_rho + 0.5 * delta * tt_rho);
  const double e_z = dz - delta * (t_z + 0.5 * delta * tt_z);
  const double l = e_rho * n_rho + e_z * n_z;
  out = {sign * std::fabs(l), n_rho, n_z, (tt_rho * t_z - tt_z * t_rho) * (inv * inv * inv), c, s};
  return Step::done;
}

}  // namespace

RadiusDerivatives radius_function(double c, double s, double pi, const Deformation& d) {
  const double* b = d.beta.data();
  // cos(k theta) by the Chebyshev recurrence cos(k t) = 2 c cos((k-1) t) - cos((k-2) t).
  double cosk[7];
  cosk[0] = 1.0;
  cosk[1] = c;
  for (int k = 2; k <= 6; ++k) cosk[k] = 2.0 * c * cosk[k - 1] - cosk[k - 2];
  RadiusDerivatives r;
  double d1_over_sin;
  r.S = RADFN(c, pi, b[0], b[1], b[2], b[3], b[4]);
  radius_derivatives(c, s, cosk, pi, b[0], b[1], b[2], b[3], b[4], r.dS, d1_over_sin, r.d2S);
  return r;
}

RadiusPolynomial::RadiusPolynomial(const Deformation& d, double pi) {
  const ShapeHarmonics y(pi);
  const double b2 = d.beta[0] * y.y2, b3 = d.beta[1] * y.y3, b4 = d.beta[2] * y.y4, b5 = d.beta[3] * y.y5,
               b6 = d.beta[4] * y.y6;
  // The Legendre polynomials of RADFN, y_l (...), gathered by powers of c.
  p_[0] = 1.0 - b2 + 3.0 * b4 - 5.0 * b6;
  p_[1] = -3.0 * b3 + 15.0 * b5;
  p_[2] = 3.0 * b2 - 30.0 * b4 + 105.0 * b6;
  p_[3] = 5.0 * b3 - 70.0 * b5;
  p_[4] = 35.0 * b4 - 315.0 * b6;
  p_[5] = 63.0 * b5;
  p_[6] = 231.0 * b6;
  even_ = d.reflection_symmetric();
}

double RadiusPolynomial::operator()(double c) const {
  if (even_) {
    const double x = c * c;
    return p_[0] + x * (p_[2] + x * (p_[4] + x * p_[6]));
  }
  double v = p_[6];
  for (int i = 5; i >= 0; --i) v = v * c + p_[i];
  return v;
}

RadiusDerivatives RadiusPolynomial::at(double c, double s) const {
  double S, Sc, Scc;  // S and its first two derivatives in c
  if (even_) {
    const double x = c * c;
    S = p_[0] + x * (p_[2] + x * (p_[4] + x * p_[6]));
    const double q1 = 2.0 * p_[2] + x * (4.0 * p_[4] + x * (6.0 * p_[6]));  // S_c / c
    Sc = c * q1;
    Scc = 2.0 * p_[2] + x * (12.0 * p_[4] + x * (30.0 * p_[6]));
  } else {
    S = p_[6];
    Sc = 6.0 * p_[6];
    Scc = 30.0 * p_[6];
    for (int i = 5; i >= 0; --i) {
      S = S * c + p_[i];
      if (i >= 1) Sc = Sc * c + i * p_[i];
      if (i >= 2) Scc = Scc * c + i * (i - 1) * p_[i];
    }
  }
  return {S, -s * Sc, s * s * Scc - c * Sc};
}

DeformedSurface::DeformedSurface(const Deformation& d, double pi)
    : d_(d),
      radius_(1.0),
      pi_(pi),
      scale_(1.0),
      harmonics_(pi),
      angular_(angular_factor(pi)),
      quadrupole_(quadrupole_only(d.beta[0], d.beta[1], d.beta[2], d.beta[3], d.beta[4])),
      poly_(d, pi) {}

DeformedSurface::DeformedSurface(const Deformation& d, double radius, double pi) : DeformedSurface(d, pi) {
  radius_ = radius;
  // int S^3 dOmega = 2 pi int_{-1}^{1} S(c)^3 dc; S^3 is a polynomial of degree
  // 18 in c, integrated exactly by the 16-point Gauss rule.
  double moment = 0.0;
  for (int i = 0; i < GAUSS16.n; ++i) {
    const double S = RADFN(GAUSS16.x[i], pi_, d.beta[0], d.beta[1], d.beta[2], d.beta[3], d.beta[4]);
    moment += GAUSS16.w[i] * S * S * S;
  }
  scale_ = radius * std::cbrt(2.0 / moment);
  build_table();
}

DeformedSurface DeformedSurface::unit(const Deformation& d, double pi) {
  DeformedSurface s(d, pi);
  s.build_table();
  return s;
}

void DeformedSurface::build_table() {
  table_.resize(kTable + 1);
  for (int k = 0; k <= kTable; ++k) {
    const double theta = M_PI * k / kTable;
    const double R = radius_at(theta);
    table_[static_cast<size_t>(k)] = {theta, R * std::sin(theta), R * std::cos(theta)};
  }
}

double DeformedSurface::radius_at(double theta) const {
  const auto& b = d_.beta;
  return scale_ * RADFN(std::cos(theta), harmonics_, b[0], b[1], b[2], b[3], b[4]);
}

void DeformedSurface::curve(double theta, double p[2], double t[2], double t2[2]) const {
  const double c = std::cos(theta), s = std::sin(theta);
  // radius_function's arithmetic, with the constants of pi formed once.
  const double* b = d_.beta.data();
  double cosk[7];
  cosk[0] = 1.0;
  cosk[1] = c;
  for (int k = 2; k <= 6; ++k) cosk[k] = 2.0 * c * cosk[k - 1] - cosk[k - 2];
  double dS, d1_over_sin, d2S;
  const double S = RADFN(c, harmonics_, b[0], b[1], b[2], b[3], b[4]);
  radius_derivatives(c, s, cosk, angular_, b[0], b[1], b[2], b[3], b[4], dS, d1_over_sin, d2S, quadrupole_);
  const double R = scale_ * S, R1 = scale_ * dS, R2 = scale_ * d2S;
  p[0] = R * s;
  p[1] = R * c;
  t[0] = R1 * s + R * c;
  t[1] = R1 * c - R * s;
  t2[0] = R2 * s + 2.0 * R1 * c - R * s;
  t2[1] = R2 * c - 2.0 * R1 * s - R * c;
}

double DeformedSurface::search(double rho, double z, double p[2], double t[2], double t2[2]) const {
  // Nearest table point.
  size_t best = 0;
  double dbest = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < table_.size(); ++k) {
    const double dr = rho - table_[k].rho, dz = z - table_[k].z;
    const double d2 = dr * dr + dz * dz;
    if (d2 < dbest) {
      dbest = d2;
      best = k;
    }
  }
  // slope(theta) = -(x - s) . t, half the derivative of the squared distance
  // |x - s(theta)|^2, and `curvature` its derivative |t|^2 - (x - s) . s''.
  auto slope = [&](double theta, double& curvature) {
    curve(theta, p, t, t2);
    const double dx = rho - p[0], dz = z - p[1];
    curvature = (t[0] * t[0] + t[1] * t[1]) - (dx * t2[0] + dz * t2[1]);
    return -(dx * t[0] + dz * t[1]);
  };
  double lo = table_[best == 0 ? 0 : best - 1].theta;
  double hi = table_[best + 1 == table_.size() ? best : best + 1].theta;
  double curv;
  const double glo = slope(lo, curv), ghi = slope(hi, curv);
  double theta;
  if (glo >= 0.0) {
    theta = lo;  // the squared distance rises from lo: minimum at the end
  } else if (ghi <= 0.0) {
    theta = hi;
  } else {
    // Newton on the slope, kept inside the bracket [lo, hi] of a sign change,
    // to 1e-10 in theta: where Newton converges, the step that passes that
    // test leaves an error of about its square; where it cannot (points near
    // a centre of curvature, deep inside, where |x - s| hardly changes with
    // theta) bisection stops there, the distance being stationary in theta.
    theta = bracketed_newton([&](double x, double& d) { return slope(x, d); }, lo, hi, table_[best].theta, 1e-10);
  }
  curve(theta, p, t, t2);
  return theta;
}

DeformedSurface::Distance DeformedSurface::distance(double rho, double z) const {
  double p[2], t[2], t2[2];
  search(rho, z, p, t, t2);
  const double dx = rho - p[0], dz = z - p[1];
  const double tn = std::hypot(t[0], t[1]);
  // Outward normal: the tangent turned clockwise (theta runs from the +z pole
  // towards the -z pole).
  const double n_rho = -t[1] / tn, n_z = t[0] / tn;
  const double dist = std::hypot(dx, dz);
  const double side = dx * n_rho + dz * n_z;
  return {side < 0.0 ? -dist : dist, n_rho, n_z};
}

double DeformedSurface::nearest_angle(double rho, double z) const {
  double p[2], t[2], t2[2];
  return search(rho, z, p, t, t2);
}

DeformedSurface::Point DeformedSurface::point(double c, double s) const {
  const RadiusDerivatives r = poly_.at(c, s);
  const double R = scale_ * r.S, R1 = scale_ * r.dS, R2 = scale_ * r.d2S;
  Point q;
  q.rho = R * s;
  q.z = R * c;
  q.d_rho = R1 * s + R * c;
  q.d_z = R1 * c - R * s;
  const double dd_rho = R2 * s + 2.0 * R1 * c - R * s, dd_z = R2 * c - 2.0 * R1 * s - R * c;
  const double speed = std::hypot(q.d_rho, q.d_z);
  q.normal_rho = -q.d_z / speed;
  q.normal_z = q.d_rho / speed;
  q.kappa1 = -(q.d_rho * dd_z - q.d_z * dd_rho) / (speed * speed * speed);
  q.kappa2 = s > 1e-6 ? q.normal_rho / q.rho : q.kappa1;
  return q;
}

RayTable::RayTable(const DeformedSurface& surface, bool upper_half) : surface_(&surface), upper_(upper_half) {
  const int m = upper_half ? kRayIntervals / 2 : kRayIntervals;
  step_ = M_PI / kRayIntervals;
  nodes_.resize(static_cast<size_t>(m) + 1);
  for (int k = 0; k <= m; ++k) {
    Node& n = nodes_[static_cast<size_t>(k)];
    const double t = step_ * k;
    n.c = k == m && upper_half ? 0.0 : std::cos(t);
    n.s = k == m && upper_half ? 1.0 : std::sin(t);
    const DeformedSurface::Point p = surface.point(n.c, n.s);
    n.rho = p.rho;
    n.z = p.z;
    n.n_rho = p.normal_rho;
    n.n_z = p.normal_z;
    n.A = n.rho * n.n_z - n.z * n.n_rho;
    n.kappa = p.kappa1;
  }
  reach_ = 0.0;
  for (size_t k = 0; k < nodes_.size(); ++k) {
    Node& n = nodes_[k];
    reach_ = std::max(reach_, std::hypot(n.rho, n.z));
    n.chord2 = 0.0;
    if (k + 1 < nodes_.size()) {
      const double dr = nodes_[k + 1].rho - n.rho, dz = nodes_[k + 1].z - n.z;
      n.chord2 = dr * dr + dz * dz;
    }
  }
}

std::vector<RayTable::Edge> RayTable::medial_edges() const {
  std::vector<Edge> edges;
  for (size_t k = 1; k + 1 < nodes_.size(); ++k) {
    const double a = nodes_[k - 1].kappa, b = nodes_[k].kappa, c = nodes_[k + 1].kappa;
    const bool convex_max = b > 0.0 && b > a && b >= c, concave_min = b < 0.0 && b < a && b <= c;
    if (!convex_max && !concave_min) continue;
    // The vertex of the parabola through the three, within half an interval.
    const double curv = a - 2.0 * b + c;
    const double x = curv != 0.0 ? std::clamp(0.5 * (a - c) / curv, -0.5, 0.5) : 0.0;
    const double t = step_ * (static_cast<double>(k) + x);
    const DeformedSurface::Point p = surface_->point(std::cos(t), std::sin(t));
    edges.push_back({p.rho - p.normal_rho / p.kappa1, p.z - p.normal_z / p.kappa1, 1.0 / std::fabs(p.kappa1)});
  }
  return edges;
}

double RayTable::support(double c, double s) const {
  double h = -std::numeric_limits<double>::infinity();
  for (const Node& n : nodes_) h = std::max(h, n.rho * s + n.z * c);
  return h;
}

void SurfaceRay::reset(const RayTable& table, double c, double s, double r_lo, double r_hi) {
  table_ = &table;
  u_rho_ = s;
  u_z_ = c;
  crossing_ = table.surface().scale() * table.surface().polynomial()(c);
  const std::vector<RayTable::Node>& nodes = table.nodes_;
  const int m = static_cast<int>(nodes.size()) - 1;
  B_.resize(nodes.size());
  for (size_t k = 0; k < nodes.size(); ++k) B_[k] = u_rho_ * nodes[k].n_z - u_z_ * nodes[k].n_rho;
  // Intervals where B keeps its sign chain into runs of monotone A/B (compared
  // as A_{k+1} B_k >= A_k B_{k+1}, B_k B_{k+1} > 0); the others (the normal
  // turns through the ray's direction) are checked at every radius.
  poles_.clear();
  runs_.clear();
  auto regular = [&](int k) { return (B_[k] > 0.0 && B_[k + 1] > 0.0) || (B_[k] < 0.0 && B_[k + 1] < 0.0); };
  auto rises = [&](int k) { return nodes[k + 1].A * B_[k] >= nodes[k].A * B_[k + 1]; };
  for (int k = 0; k < m;) {
    if (!regular(k)) {
      poles_.push_back(k);
      ++k;
      continue;
    }
    const bool rising = rises(k);
    int last = k;
    while (last + 1 < m && regular(last + 1) && rises(last + 1) == rising) ++last;
    Run run;
    run.first = k;
    run.last = last;
    run.rising = rising;
    run.sign = B_[k] > 0.0 ? 1.0 : -1.0;
    const double a = nodes[k].A / B_[k], b = nodes[last + 1].A / B_[last + 1];
    run.lo = rising ? a : b;
    run.hi = rising ? b : a;
    run.at = k;
    if (run.hi >= r_lo && run.lo <= r_hi) {
      // Insertion by lo: the runs that reach the walk's radii are few.
      size_t i = runs_.size();
      runs_.push_back(run);
      while (i > 0 && runs_[i - 1].lo > run.lo) {
        runs_[i] = runs_[i - 1];
        --i;
      }
      runs_[i] = run;
    }
    k = last + 1;
  }
  start();
}

void SurfaceRay::start() {
  active_.clear();
  next_run_ = 0;
  last_r_ = -std::numeric_limits<double>::infinity();
}

SurfaceRay::Foot SurfaceRay::at(double r) {
  full_ = true;
  return find(r);
}

double SurfaceRay::distance(double r) {
  full_ = false;
  return find(r).l;
}

int SurfaceRay::locate(double r) {
  if (r < last_r_) start();
  last_r_ = r;
  const RayTable::Node* nodes = table_->nodes_.data();
  const double* B = B_.data();
  // A stationary point in interval k if G changes sign across it.
  int count = 0;
  auto consider = [&](int k) {
    const double g0 = nodes[k].A - r * B[k], g1 = nodes[k + 1].A - r * B[k + 1];
    if ((g0 > 0.0 && g1 > 0.0) || (g0 < 0.0 && g1 < 0.0) || count == kMaxCandidates) return;
    candidates_[count++] = {k, 0.0, 0.0, g0, g1};
  };
  while (next_run_ < runs_.size() && runs_[next_run_].lo <= r) {
    Run& run = runs_[next_run_];
    run.at = run.rising ? run.first : run.last;
    active_.push_back(static_cast<int>(next_run_++));
  }
  for (size_t i = 0; i < active_.size();) {
    Run& run = runs_[static_cast<size_t>(active_[i])];
    if (r > run.hi) {
      active_[i] = active_.back();
      active_.pop_back();
      continue;
    }
    // A/B < r at node i, as sign(B) G_i(r) < 0.
    auto below = [&](int i) { return run.sign * (nodes[i].A - r * B[i]) < 0.0; };
    if (run.rising)
      while (run.at < run.last && below(run.at + 1)) ++run.at;
    else
      while (run.at > run.first && below(run.at)) --run.at;
    consider(run.at);
    ++i;
  }
  for (int k : poles_) consider(k);
  return count;
}

SurfaceRay::Foot SurfaceRay::find(double r) {
  const int count = locate(r);
  // One stationary point: the nearest (the distance falls from the pole at
  // t = 0 and rises to the other end, so it has an odd number of them).
  Foot f;
  if (count == 1) return refine(candidates_[0], r, r < crossing_ ? -1.0 : 1.0, f) ? f : searched(r);
  return choose(r, count);
}

void SurfaceRay::walk(const double* r, size_t n, Foot* out, bool full) {
  full_ = full;
  // First the stationary points of every radius; then the polish of those
  // with one, a loop whose passes do not depend on each other (so that the
  // processor overlaps their divisions and square roots).
  pending_.clear();
  for (size_t j = 0; j < n; ++j) {
    const int count = locate(r[j]);
    const int best = count == 1 ? 0 : count > 1 ? nearest_candidate(r[j], count) : -1;
    if (best >= 0)
      pending_.push_back({j, candidates_[best]});
    else
      out[j] = choose(r[j], count);
  }
  // The first step of each polish, in stages over a few radii at a time
  // (the same arithmetic as refine()'s); those that need more go to refine().
  const std::vector<RayTable::Node>& nodes = table_->nodes_;
  const DeformedSurface& surface = table_->surface();
  const RadiusPolynomial& poly = surface.polynomial();
  const double scale = surface.scale(), step = table_->step_;
  constexpr size_t kChunk = 8;
  for (size_t base = 0; base < pending_.size(); base += kChunk) {
    const size_t m = std::min(kChunk, pending_.size() - base);
    double offset[kChunk], c[kChunk], s[kChunk];
    RadiusDerivatives q[kChunk];
    for (size_t i = 0; i < m; ++i) {
      const Pending& p = pending_[base + i];
      offset[i] = start_lambda(p.candidate, r[p.node]) * step;
      c[i] = nodes[static_cast<size_t>(p.candidate.k)].c;
      s[i] = nodes[static_cast<size_t>(p.candidate.k)].s;
      turn(c[i], s[i], offset[i]);
    }
    for (size_t i = 0; i < m; ++i) q[i] = poly.at(c[i], s[i]);
    for (size_t i = 0; i < m; ++i) {
      const Pending& p = pending_[base + i];
      const double rr = r[p.node];
      const double R = scale * q[i].S, R1 = scale * q[i].dS, R2 = scale * q[i].d2S;
      const double x_rho = R * s[i], x_z = R * c[i];
      const double t_rho = R1 * s[i] + R * c[i], t_z = R1 * c[i] - R * s[i];
      const double tt_rho = R2 * s[i] + 2.0 * R1 * c[i] - R * s[i], tt_z = R2 * c[i] - 2.0 * R1 * s[i] - R * c[i];
      const double dr = rr * u_rho_ - x_rho, dz = rr * u_z_ - x_z;
      const double sign = rr < crossing_ ? -1.0 : 1.0;
      if (newton_step(dr, dz, t_rho, t_z, tt_rho, tt_z, offset[i], step, sign, c[i], s[i], full_, out[p.node]) ==
              Step::done ||
          refine(p.candidate, rr, sign, out[p.node]))
        continue;
      out[p.node] = searched(rr);
    }
  }
}

void SurfaceRay::estimate(double r, int count) {
  const RayTable::Node* nodes = table_->nodes_.data();
  const double P_rho = r * u_rho_, P_z = r * u_z_;
  for (int i = 0; i < count; ++i) {
    Candidate& c = candidates_[i];
    c.lambda = c.g0 == c.g1 ? 0.5 : c.g0 / (c.g0 - c.g1);
    const double dr = P_rho - (nodes[c.k].rho + c.lambda * (nodes[c.k + 1].rho - nodes[c.k].rho));
    const double dz = P_z - (nodes[c.k].z + c.lambda * (nodes[c.k + 1].z - nodes[c.k].z));
    c.F = dr * dr + dz * dz;
  }
}

int SurfaceRay::nearest_candidate(double r, int count) {
  estimate(r, count);
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (candidates_[i].F < candidates_[best].F) best = i;
  // Unambiguous when no other's estimate comes within the largest error of
  // the two estimates (their intervals' sagittas).
  const RayTable::Node* nodes = table_->nodes_.data();
  const Candidate& b = candidates_[best];
  const double eb = (2.0 * std::sqrt(b.F) + 1.0) * nodes[b.k].chord2;
  for (int i = 0; i < count; ++i) {
    if (i == best) continue;
    const Candidate& c = candidates_[i];
    if (c.F - (2.0 * std::sqrt(c.F) + 1.0) * nodes[c.k].chord2 < b.F + eb) return -1;
  }
  return best;
}

SurfaceRay::Foot SurfaceRay::choose(double r, int count) {
  if (count == 0) return searched(r);
  const RayTable::Node* nodes = table_->nodes_.data();
  const double sign = r < crossing_ ? -1.0 : 1.0;
  // The nearest stationary point by the chord estimates (the place by linear
  // interpolation of G), polished; then any other whose estimate is as near
  // within its interval's sagitta (what the chord interpolation may err by).
  estimate(r, count);
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (candidates_[i].F < candidates_[best].F) best = i;
  Foot out{0.0, 0.0, 0.0, 0.0, 1.0, 0.0}, f;
  double F = std::numeric_limits<double>::infinity();
  if (refine(candidates_[best], r, sign, f)) {
    F = f.l * f.l;
    out = f;
  }
  for (int i = 0; i < count; ++i) {
    if (i == best) continue;
    const Candidate& c = candidates_[i];
    const double chord2 = nodes[c.k].chord2;
    if (c.F - (2.0 * std::sqrt(c.F) + 1.0) * chord2 >= F) continue;
    if (refine(c, r, sign, f) && f.l * f.l < F) {
      F = f.l * f.l;
      out = f;
    }
  }
  if (!(F < std::numeric_limits<double>::infinity())) return searched(r);
  return out;
}

SurfaceRay::Foot SurfaceRay::searched(double r) const {
  const DeformedSurface& surface = table_->surface();
  const double P_rho = r * u_rho_, P_z = r * u_z_;
  const double theta = surface.nearest_angle(P_rho, P_z);
  const DeformedSurface::Point q = surface.point(std::cos(theta), std::sin(theta));
  const double l = std::hypot(P_rho - q.rho, P_z - q.z);
  return {r < crossing_ ? -l : l, q.normal_rho, q.normal_z, q.kappa1, std::cos(theta), std::sin(theta)};
}

double SurfaceRay::start_lambda(const Candidate& cand, double r) const {
  // The root of the quadratic through G at the interval's ends and a
  // neighbouring grid point, by one Newton step from the linear one.
  const std::vector<RayTable::Node>& nodes = table_->nodes_;
  const int k = cand.k, m = static_cast<int>(nodes.size()) - 1;
  double lambda = cand.g0 == cand.g1 ? 0.5 : cand.g0 / (cand.g0 - cand.g1);
  if (m >= 2) {
    const int j = k > 0 ? k - 1 : k + 2;  // at x = -1 or 2
    const double xj = k > 0 ? -1.0 : 2.0;
    const double g0 = cand.g0, g1 = cand.g1;
    const double gj = nodes[static_cast<size_t>(j)].A - r * B_[static_cast<size_t>(j)];
    // q(x) = g0 + (g1 - g0) x + c2 x (x - 1), c2 from q(xj) = gj; xj (xj - 1)
    // is 2 for both neighbours.
    const double c2 = 0.5 * (gj - g0 - (g1 - g0) * xj);
    const double q = g0 + (g1 - g0) * lambda + c2 * lambda * (lambda - 1.0);
    const double dq = (g1 - g0) + c2 * (2.0 * lambda - 1.0);
    if (dq != 0.0) {
      const double next = lambda - q / dq;
      if (next >= -0.5 && next <= 1.5) lambda = next;
    }
  }
  return lambda;
}

bool SurfaceRay::refine(const Candidate& cand, double r, double sign, Foot& out) const {
  const std::vector<RayTable::Node>& nodes = table_->nodes_;
  const RayTable::Node& node = nodes[static_cast<size_t>(cand.k)];
  const DeformedSurface& surface = table_->surface();
  const RadiusPolynomial& poly = surface.polynomial();
  const double scale = surface.scale(), step = table_->step_;
  const double P_rho = r * u_rho_, P_z = r * u_z_;
  const double lambda = start_lambda(cand, r);
  double c = node.c, s = node.s;
  double offset = lambda * step;
  turn(c, s, offset);
  for (int it = 0; it < kPolishSteps; ++it) {
    const RadiusDerivatives q = poly.at(c, s);
    const double R = scale * q.S, R1 = scale * q.dS, R2 = scale * q.d2S;
    const double x_rho = R * s, x_z = R * c;
    const double t_rho = R1 * s + R * c, t_z = R1 * c - R * s;
    const double tt_rho = R2 * s + 2.0 * R1 * c - R * s, tt_z = R2 * c - 2.0 * R1 * s - R * c;
    const double dr = P_rho - x_rho, dz = P_z - x_z;
    const Step st = newton_step(dr, dz, t_rho, t_z, tt_rho, tt_z, offset, step, sign, c, s, full_, out);
    if (st == Step::failed) return false;
    if (st == Step::done) return true;
    const double g = -(dr * t_rho + dz * t_z), h = (t_rho * t_rho + t_z * t_z) - (dr * tt_rho + dz * tt_z);
    const double delta = -g / h;
    turn(c, s, delta);
    offset += delta;
  }
  return false;
}

bool SurfaceRay::follow(double r, double& c, double& s, double& F) const {
  const DeformedSurface& surface = table_->surface();
  const RadiusPolynomial& poly = surface.polynomial();
  const double scale = surface.scale();
  const double P_rho = r * u_rho_, P_z = r * u_z_;
  double moved = 0.0;
  for (int it = 0; it < 60; ++it) {
    const RadiusDerivatives q = poly.at(c, s);
    const double R = scale * q.S, R1 = scale * q.dS, R2 = scale * q.d2S;
    const double t_rho = R1 * s + R * c, t_z = R1 * c - R * s;
    const double tt_rho = R2 * s + 2.0 * R1 * c - R * s, tt_z = R2 * c - 2.0 * R1 * s - R * c;
    const double dr = P_rho - R * s, dz = P_z - R * c;
    const double g = -(dr * t_rho + dz * t_z);
    const double h = (t_rho * t_rho + t_z * t_z) - (dr * tt_rho + dz * tt_z);
    F = dr * dr + dz * dz;
    if (!(h > 0.0)) return false;
    const double delta = -g / h;
    moved += std::fabs(delta);
    if (moved > 0.5) return false;
    if (std::fabs(delta) <= 1e-12) return true;
    turn(c, s, delta);
  }
  return false;
}

double SurfaceRay::medial_crossing(double r0, const Foot& f0, double r1, const Foot& f1) const {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double step = table_->step_;
  // Branch a through f0's nearest point, b through f1's; followed to the
  // other end they must both be minima, distinct, and a nearer at r0, b at r1.
  double ca = f0.c, sa = f0.s, cb = f1.c, sb = f1.s, Fa, Fb;
  double ca1 = ca, sa1 = sa, cb0 = cb, sb0 = sb;
  if (!follow(r1, ca1, sa1, Fa) || !follow(r0, cb0, sb0, Fb)) return nan;
  if (std::fabs(std::atan2(sa1 * cb - ca1 * sb, ca1 * cb + sa1 * sb)) < 2.0 * step) return nan;  // one branch
  // The difference of the squared distances of the branches, from a's side
  // (negative) at r0 to b's (positive) at r1; regula falsi (Illinois).
  auto difference = [&](double r, double& c_a, double& s_a, double& c_b, double& s_b, bool& ok) {
    double Fa2, Fb2;
    ok = follow(r, c_a, s_a, Fa2) && follow(r, c_b, s_b, Fb2);
    return Fa2 - Fb2;
  };
  bool ok;
  double lo = r0, hi = r1;
  double c_a = ca, s_a = sa, c_b = cb0, s_b = sb0;
  double glo = difference(lo, c_a, s_a, c_b, s_b, ok);
  if (!ok) return nan;
  double c_a1 = ca1, s_a1 = sa1, c_b1 = cb, s_b1 = sb;
  double ghi = difference(hi, c_a1, s_a1, c_b1, s_b1, ok);
  if (!ok || !(glo <= 0.0 && ghi > 0.0)) return nan;
  int side = 0;
  for (int it = 0; it < 100 && hi - lo > 1e-11 * hi; ++it) {
    const double mid = (lo * ghi - hi * glo) / (ghi - glo);
    double c_am = c_a, s_am = s_a, c_bm = c_b, s_bm = s_b;
    const double g = difference(mid, c_am, s_am, c_bm, s_bm, ok);
    if (!ok) return nan;
    if (g <= 0.0) {
      lo = mid;
      glo = g;
      c_a = c_am;
      s_a = s_am;
      c_b = c_bm;
      s_b = s_bm;
      if (side == -1) ghi *= 0.5;
      side = -1;
    } else {
      hi = mid;
      ghi = g;
      if (side == 1) glo *= 0.5;
      side = 1;
    }
  }
  return 0.5 * (lo + hi);
}

}  // namespace micro

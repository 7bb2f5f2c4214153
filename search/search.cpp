#include "search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <queue>
#include <stdexcept>
#include <utility>

#include "grid.hpp"
#include "minimise.hpp"

namespace {

using Key = std::array<double, 5>;

Key key_of(const Deformation& d) { return {d.beta[0], d.beta[1], d.beta[2], d.beta[3], d.beta[4]}; }

// The energies of one search, each shape computed once.
class Evaluator {
 public:
  explicit Evaluator(const ShapeFunction& f) : f_(f) {}

  const std::optional<ShapeEnergy>& operator()(const Deformation& d) {
    const Key k = key_of(d);
    auto it = cache_.find(k);
    if (it != cache_.end()) return it->second;
    std::optional<ShapeEnergy> e = f_(d);
    if (e) {
      ++evaluations_;
      if (!refused_) refused_ = e->energy + kRefusedEnergy;
    }
    return cache_.emplace(k, std::move(e)).first->second;
  }
  // The energy a minimiser sees: refused shapes far above everything.
  double energy(const Deformation& d) {
    const std::optional<ShapeEnergy>& e = (*this)(d);
    if (e) return e->energy;
    return refused_ ? *refused_ : kRefusedEnergy;
  }
  size_t evaluations() const { return evaluations_; }

 private:
  const ShapeFunction& f_;
  std::map<Key, std::optional<ShapeEnergy>> cache_;
  std::optional<double> refused_;
  size_t evaluations_ = 0;
};

// The free multipoles of a minimisation and the shape they make.
struct Freedom {
  std::vector<size_t> axes;  // indices 0..4 of the free betas
  Deformation base;          // the other betas

  Deformation shape(std::span<const double> x) const {
    Deformation d = base;
    for (size_t i = 0; i < axes.size(); ++i) d.beta[axes[i]] = x[i];
    return d;
  }
  std::vector<double> coordinates(const Deformation& d) const {
    std::vector<double> x;
    for (size_t k : axes) x.push_back(d.beta[k]);
    return x;
  }
};

// The largest difference of the betas `axes` of two shapes.
double distance(const Deformation& a, const Deformation& b, const std::vector<size_t>& axes) {
  double m = 0.0;
  for (size_t k : axes) m = std::max(m, std::fabs(a.beta[k] - b.beta[k]));
  return m;
}

class Search {
 public:
  Search(const ShapeFunction& f, const SearchSettings& s) : eval_(f), s_(s) {}

  SearchResult run() {
    SearchResult r;
    r.ground = ground_state();
    if (s_.path_to) path(r);
    r.evaluations = eval_.evaluations();
    return r;
  }

 private:
  SearchPoint point(const Deformation& d, const char* kind) {
    const std::optional<ShapeEnergy>& e = eval_(d);
    if (!e) throw PointError("the search reached a shape the energy function refuses");
    return SearchPoint{d, *e, kind, ""};
  }

  // Minimises over `free` from `start`; the betas not in `free` are start's.
  Minimum minimise_from(const std::vector<size_t>& free, const Deformation& start, double step, double xtol,
                        const std::function<bool(const Deformation&, double)>& abandon = {}) {
    Freedom fr{free, start};
    std::vector<double> lo, hi;
    for (size_t k : free) {
      lo.push_back(s_.axes.lo[k]);
      hi.push_back(s_.axes.hi[k]);
    }
    MinimiseOptions o;
    o.step = step;
    o.xtol = xtol;
    if (abandon)
      o.abandon = [&](std::span<const double> best, double e) { return abandon(fr.shape(best), e); };
    return minimise([&](std::span<const double> x) { return eval_.energy(fr.shape(x)); }, fr.coordinates(start), lo, hi,
                    o);
  }

  Deformation shape_of(const std::vector<size_t>& free, const Deformation& start, const Minimum& m) const {
    return Freedom{free, start}.shape(m.x);
  }

  std::vector<size_t> free_axes(bool with_beta2) const {
    std::vector<size_t> v;
    for (size_t k = with_beta2 ? 0 : 1; k < 5; ++k)
      if (s_.axes.free[k]) v.push_back(k);
    return v;
  }

  SearchPoint ground_state() {
    const std::vector<size_t> free = free_axes(true);
    Deformation base;
    for (size_t k = 0; k < 5; ++k)
      base.beta[k] = s_.axes.free[k] ? std::clamp(0.0, s_.axes.lo[k], s_.axes.hi[k]) : s_.axes.value[k];
    std::vector<Deformation> starts;
    for (double b2 : {0.0, 0.25, -0.2}) {
      Deformation d = base;
      if (s_.axes.free[0]) d.beta[0] = std::clamp(b2, s_.axes.lo[0], s_.axes.hi[0]);
      if (std::none_of(starts.begin(), starts.end(), [&](const Deformation& o) { return key_of(o) == key_of(d); }))
        starts.push_back(d);
    }
    if (free.empty()) return point(starts.front(), "ground state");
    // The start of least energy first (ties: the order above).
    std::stable_sort(starts.begin(), starts.end(),
                     [&](const Deformation& a, const Deformation& b) { return eval_.energy(a) < eval_.energy(b); });
    struct Found {
      Deformation d;
      double e;
      bool fine;
    };
    std::vector<Found> found;
    for (size_t i = 0; i < starts.size(); ++i) {
      const bool fine = i == 0;
      // The sphere, when not the lowest start, is followed only when it is a
      // minimum along beta2: otherwise it runs down into the prolate or the
      // oblate start's basin.
      if (!fine && s_.axes.free[0] && starts[i].beta[0] == 0.0) {
        bool minimum = true;
        for (double b2 : {kSphereProbe, -kSphereProbe}) {
          Deformation d = starts[i];
          d.beta[0] = std::clamp(b2, s_.axes.lo[0], s_.axes.hi[0]);
          if (eval_.energy(d) < eval_.energy(starts[i])) minimum = false;
        }
        if (!minimum) continue;
      }
      const Minimum m = minimise_from(free, starts[i], kStartStep, fine ? kFineTolerance : kCoarseTolerance,
                                      [&](const Deformation& best, double e) {
                                        for (const Found& f : found)
                                          if (distance(best, f.d, free) < kMergeDistance && e >= f.e) return true;
                                        return false;
                                      });
      if (!m.abandoned) found.push_back(Found{shape_of(free, starts[i], m), m.f, fine});
    }
    double lowest = std::numeric_limits<double>::infinity();
    for (const Found& f : found) lowest = std::min(lowest, f.e);
    for (Found& f : found)
      if (!f.fine && f.e <= lowest + kRefineMargin) {
        const Minimum m = minimise_from(free, f.d, kPathStepSize, kFineTolerance);
        f = Found{shape_of(free, f.d, m), m.f, true};
      }
    const Found* best = nullptr;
    for (const Found& f : found)
      if (f.fine && (!best || f.e < best->e)) best = &f;
    return point(best->d, "ground state");
  }

  // The beta2 values of the path: multiples of the step above the ground
  // state's beta2 up to path_to, each the double nearest its exact decimal,
  // and path_to itself when it is no multiple.
  std::vector<double> path_beta2(double from) const {
    const double to = *s_.path_to, h = s_.path_step;
    std::vector<double> up, down, out;
    std::string why;
    if (to > 0.0) parse_axis("0:" + shortest(to) + ":" + shortest(h), up, why);
    if (from < 0.0) parse_axis("0:" + shortest(from) + ":" + shortest(-h), down, why);
    for (auto it = down.rbegin(); it != down.rend(); ++it) out.push_back(*it);
    for (double v : up) out.push_back(v);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    std::vector<double> steps;
    for (double v : out)
      if (v > from && v <= to) steps.push_back(v);
    if (to > from && (steps.empty() || steps.back() < to)) steps.push_back(to);
    return steps;
  }

  // The point of least energy over the free multipoles but beta2, at beta2 =
  // b2, from shape `from`.
  SearchPoint constrained(double b2, const Deformation& from, const char* kind = "constrained") {
    Deformation start = from;
    start.beta[0] = b2;
    const std::vector<size_t> others = free_axes(false);
    if (others.empty()) return point(start, kind);
    const Minimum m = minimise_from(others, start, kPathStepSize, kFineTolerance);
    return point(shape_of(others, start, m), kind);
  }

  static bool is_valley(const SearchPoint& q) { return q.kind == "ground state" || q.kind == "constrained"; }

  // The valley points of the path: for each beta2 of the path, in order, the
  // last plain point (ground state or constrained minimum) at it.
  static std::vector<size_t> valley_of(const std::vector<SearchPoint>& p) {
    std::vector<size_t> v;
    for (size_t i = 0; i < p.size(); ++i) {
      if (!is_valley(p[i])) continue;
      if (!v.empty() && p[v.back()].d.beta[0] == p[i].d.beta[0])
        v.back() = i;
      else
        v.push_back(i);
    }
    return v;
  }

  // The path has jumped from its last point (valley A) to `next` (valley B).
  // Traces valley B back over the path's beta2 values while it differs from
  // the path, then replaces the path from the first traced beta2 on by the
  // lowest-pass path on the local grid between the two valleys (see the
  // top).
  void cross(std::vector<SearchPoint>& p, const SearchPoint& next) {
    const std::vector<size_t> others = free_axes(false);
    const std::vector<size_t> valley = valley_of(p);
    // Rows j = first .. last of the valley, last the path's last point; b[j]
    // valley B's minimum at row j's beta2.
    const size_t last = valley.size() - 1;
    std::vector<SearchPoint> b(valley.size());
    size_t first = last;
    Deformation from = next.d;
    for (size_t j = last + 1; j-- > 0;) {
      const SearchPoint q = constrained(p[valley[j]].d.beta[0], from);
      if (distance(q.d, p[valley[j]].d, others) <= kSameShape) break;
      b[j] = q;
      from = q.d;
      first = j;
    }
    constexpr size_t ns = 9;  // 8 intervals from valley A (s = 0) to valley B (s = 1)
    const size_t rows = last - first + 1;
    std::vector<SearchPoint> a;
    for (size_t j = first; j <= last; ++j) a.push_back(p[valley[j]]);
    auto at = [&](size_t u) -> SearchPoint {
      const size_t j = u / ns, i = u % ns;
      const SearchPoint &pa = a[j], &pb = b[first + j];
      if (i == 0) return pa;
      if (i == ns - 1) return pb;
      const double s = static_cast<double>(i) / (ns - 1);
      Deformation d = pa.d;
      for (size_t k : others) d.beta[k] = pa.d.beta[k] + s * (pb.d.beta[k] - pa.d.beta[k]);
      return SearchPoint{d, {}, "local grid", ""};
    };
    const std::vector<size_t> route = lowest_pass_path(
        rows * ns, [&](size_t u) { return eval_.energy(at(u).d); },
        [&](size_t u, const std::function<void(size_t)>& f) {
          const size_t j = u / ns, i = u % ns;
          if (j > 0) f(u - ns);
          if (j + 1 < rows) f(u + ns);
          if (i > 0) f(u - 1);
          if (i + 1 < ns) f(u + 1);
        },
        0, [&](size_t u) { return u == rows * ns - 1; });
    p.resize(valley[first]);
    for (size_t u : route) {
      const SearchPoint q = at(u);
      p.push_back(q.kind == "local grid" ? point(q.d, "local grid") : q);
    }
  }

  void path(SearchResult& r) {
    const std::vector<size_t> others = free_axes(false);
    std::vector<SearchPoint>& p = r.path;
    p.push_back(r.ground);
    for (double b2 : path_beta2(r.ground.d.beta[0])) {
      const SearchPoint prev = p.back();
      SearchPoint next = constrained(b2, prev.d);
      if (!others.empty() && distance(next.d, prev.d, others) > kJumpBeta) {
        // Does the step before lie in the same valley as the new shape?
        const SearchPoint back = constrained(prev.d.beta[0], next.d);
        if (distance(back.d, prev.d, others) > kSameShape) {
          ++r.jumps;
          cross(p, next);
        }
      }
      p.push_back(next);
    }
    read_features(r);
    // Refine each feature at a constrained step between two plain steps.
    std::vector<SearchPoint> refined;
    for (const FeaturePoint& f : r.features) {
      size_t i = 0;
      while (i < p.size() && p[i].feature != f.name) ++i;
      if (i == 0 || i + 1 >= p.size() || p[i].kind != "constrained") continue;
      const SearchPoint &a = p[i - 1], &m = p[i], &b = p[i + 1];
      if (!is_valley(a) || !is_valley(b) || !(a.d.beta[0] < m.d.beta[0] && m.d.beta[0] < b.d.beta[0])) continue;
      const double xm = a.d.beta[0], x0 = m.d.beta[0], xp = b.d.beta[0];
      const double em = a.e.energy, e0 = m.e.energy, ep = b.e.energy;
      const double num = (x0 - xm) * (x0 - xm) * (e0 - ep) - (x0 - xp) * (x0 - xp) * (e0 - em);
      const double den = (x0 - xm) * (e0 - ep) - (x0 - xp) * (e0 - em);
      if (!(den != 0.0)) continue;
      const double x = x0 - 0.5 * num / den;
      if (!(x > xm && x < xp) || x == x0) continue;
      refined.push_back(constrained(x, m.d, "refined"));
      refined.back().feature = f.name;
    }
    for (SearchPoint& q : refined) {
      size_t i = 0;
      while (p[i].feature != q.feature) ++i;
      const size_t at = q.d.beta[0] < p[i].d.beta[0] ? i : i + 1;
      p.insert(p.begin() + static_cast<long>(at), std::move(q));
    }
    read_features(r);
  }

  void read_features(SearchResult& r) {
    std::vector<double> profile;
    for (SearchPoint& q : r.path) {
      profile.push_back(q.e.energy);
      q.feature.clear();
    }
    const std::vector<PathFeature> f = find_features(profile, s_.depth);
    r.features.clear();
    for (size_t k = 0; k < f.size(); ++k) {
      SearchPoint& q = r.path[f[k].index];
      q.feature = feature_name(k);
      if (k > 0) r.features.push_back(FeaturePoint{q.feature, q.d, q.e.beta2_q, q.e.energy - r.ground.e.energy});
    }
  }

  Evaluator eval_;
  const SearchSettings& s_;
};

}  // namespace

SearchResult search_nucleus(const ShapeFunction& energy, const SearchSettings& settings) {
  return Search(energy, settings).run();
}

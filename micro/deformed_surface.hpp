// The deformed nuclear surface, its curvatures and the signed distance of a
// point from it: the one home of this geometry, for the single-particle
// potential (woods_saxon.hpp) and for the densities that are Fermi functions
// of the distance (surface/normal_density.hpp).
//
// Shape: in the meridian half-plane (rho >= 0, z), the surface is the curve
//   s(theta) = R(theta) (sin theta, cos theta),  theta in [0, pi],
//   R(theta) = c R0 S(theta),  S = 1 + sum_{l=2..6} beta_l Y_l0(cos theta),
// where S is the radius function of the model's densities (RADFN, with the
// model's pi in the normalisation of Y_l0) and c a scale: for the potential
// it fixes the enclosed volume at that of the sphere of radius R0,
// c^3 int S^3 dOmega / 3 = 4 pi / 3; for the densities (unit()) c R0 = 1 and
// lengths are in units of the radius parameter.
//
// Signed distance l(x): the Euclidean distance from x to the nearest point of
// the surface, negative inside.  Off the surface's medial axis (the points
// with two or more nearest points) it is smooth, |grad l| = 1, its gradient is
// the outward unit normal n at the nearest point, and its Laplacian is
// kappa1/(1 + kappa1 l) + kappa2/(1 + kappa2 l), kappa1 the meridional and
// kappa2 the azimuthal principal curvature there (positive where the surface
// is convex).  On the medial axis l is continuous and its gradient jumps.  A
// point off the axis has its nearest surface point in its own meridian
// half-plane, so the search is one over theta in [0, pi].
//
// Two searches:
//  - distance(): any point.  A table of 256 points of the curve is scanned
//    and the best one polished by a bracketed Newton iteration on
//    d|x - s(theta)|^2 / d theta = 0.  The curve's derivatives here are the
//    model's radius_derivatives (its single-precision coefficients): the
//    Woods-Saxon potential keeps the values it was calibrated with.
//  - SurfaceRay: many points along one ray from the centre, in ascending
//    order of radius (the nodes of a radial rule).  Every point x = r u of
//    the ray whose distance is stationary at the surface point s(t) lies on
//    the normal line of s(t), so it is a zero of
//        G(t; r) = (s(t) - r u) x n(t) = A(t) - r B(t),
//    A = s x n, B = u x n (2-d cross products): linear in r.  From a table
//    of s, n, A on a fine grid of t, a sign change of G between neighbouring
//    grid points marks a stationary point, and for each r the grid
//    intervals with one are found without a scan: between its two roots
//    r = A/B the interval covers a range of r, and consecutive intervals on
//    which A/B is monotone chain into runs that a walk in ascending r
//    traverses with one pointer each.  Among the stationary points at r (the
//    nearest point, and the farthest ones of local lobes) the nearest is
//    picked by the chord interpolation of each, and polished by Newton's
//    method with the exact derivatives of the radius polynomial; the
//    distance comes from the quadratic model of the last step, exact to the
//    cube of that step.  Every stationary point is seen, so a walk that
//    crosses the medial axis jumps to the new nearest point as it should.
//    The walk meets only stationary points that are separated by more than
//    the grid spacing (pi/256) from each other in t; pairs closer than that
//    (a point within that of a centre of curvature of the nearest point,
//    where a nearest point and a farthest one merge) are found by the
//    interpolation of the pair's own interval or, if no sign change is left,
//    by the global search above.
//
// Lengths in the surface's units (fm for the potential).  Objects are
// immutable after construction and may be shared between threads, except a
// SurfaceRay, which belongs to one thread.
#pragma once

#include <array>
#include <vector>

#include "shape.hpp"

namespace micro {

// Deformation parameters beta_2 .. beta_6 of the radius function.
struct Deformation {
  std::array<double, 5> beta{};  // beta[l - 2]
  bool reflection_symmetric() const { return beta[1] == 0.0 && beta[3] == 0.0; }
};

// S(theta) and its first and second derivatives in theta (the model's RADFN
// and radius_derivatives) at c = cos(theta), s = sin(theta); `pi` is the
// value used in the normalisation of Y_l0.
struct RadiusDerivatives {
  double S, dS, d2S;
};
RadiusDerivatives radius_function(double c, double s, double pi, const Deformation& d);

// The radius function as the polynomial of degree 6 in c = cos(theta) that
// RADFN sums (its value equals RADFN's to rounding), with its exact
// derivatives: dS/dtheta = -sin(theta) dS/dc, d2S/dtheta2 = sin^2 d2S/dc2 -
// c dS/dc.
class RadiusPolynomial {
 public:
  RadiusPolynomial(const Deformation& d, double pi);
  double operator()(double c) const;
  // S and its theta derivatives at c = cos(theta), s = sin(theta).
  RadiusDerivatives at(double c, double s) const;

 private:
  double p_[7];  // coefficients of c^0 .. c^6
  bool even_;    // only even powers (a reflection-symmetric shape)
};

class DeformedSurface {
 public:
  // `radius` is R0, the radius of the sphere of equal volume; `pi` the value
  // used in the normalisation of Y_l0 (the model's).
  DeformedSurface(const Deformation& d, double radius, double pi);
  // The curve of the radius function itself, R(theta) = S(theta): lengths in
  // units of the radius parameter.
  static DeformedSurface unit(const Deformation& d, double pi);

  // R(theta).
  double radius_at(double theta) const;
  // The volume-conservation factor c (1 for unit()).
  double volume_factor() const { return scale_ / radius_; }
  double scale() const { return scale_; }
  const Deformation& deformation() const { return d_; }
  const RadiusPolynomial& polynomial() const { return poly_; }

  struct Distance {
    double l;                    // signed distance, negative inside
    double normal_rho, normal_z; // outward unit normal at the nearest point
  };
  Distance distance(double rho, double z) const;
  // The polar angle of the nearest point that distance() finds.
  double nearest_angle(double rho, double z) const;

  // The surface point at polar angle theta (c = cos, s = sin): its position,
  // its outward unit normal, and the principal curvatures there (meridional
  // kappa1, azimuthal kappa2 = n_rho / rho, equal to kappa1 on the axis),
  // from the exact derivatives of the radius polynomial.
  struct Point {
    double rho, z;            // position
    double d_rho, d_z;        // derivative of the position in theta
    double normal_rho, normal_z;
    double kappa1, kappa2;
  };
  Point point(double c, double s) const;

 private:
  struct TablePoint {
    double theta, rho, z;
  };
  DeformedSurface(const Deformation& d, double pi);
  void build_table();
  // distance()'s search: the polar angle of the nearest point, the point,
  // tangent and second derivative there.
  double search(double rho, double z, double p[2], double t[2], double t2[2]) const;
  // Surface point, tangent and second derivative of the curve at theta.
  void curve(double theta, double p[2], double t[2], double t2[2]) const;

  Deformation d_;
  double radius_, pi_, scale_;
  ShapeHarmonics harmonics_;
  double angular_;   // angular_factor(pi)
  bool quadrupole_;  // quadrupole_only(beta)
  RadiusPolynomial poly_;
  std::vector<TablePoint> table_;
};

// The curve on a fine grid of polar angles t, for the walks of SurfaceRay:
// t_k = k T / M, k = 0..M, with T = pi, or T = pi/2 for a reflection-
// symmetric shape whose walks stay in z > 0 (their nearest points are on the
// upper half).  Immutable; shared by the rays of one shape.
class RayTable {
 public:
  RayTable(const DeformedSurface& surface, bool upper_half);
  const DeformedSurface& surface() const { return *surface_; }
  bool upper_half() const { return upper_; }
  // The farthest reach of the surface in the direction u = (s, c), max x . u
  // over its points x (the support function), and from the centre, max |x|:
  // from the grid, at most its sagitta short (bounds, not values).
  double support(double c, double s) const;
  double reach() const { return reach_; }
  // The edges of the medial axis off the symmetry axis (and off the
  // equatorial plane of an upper-half table): the centres of curvature of the
  // curvature extremes of the curve between its ends, a maximum of a convex
  // part (the edge lies inside) or a minimum of a concave one (outside).
  // From the grid, each extreme refined by the parabola through its three
  // nodes.  The medial axis that ends there runs away from the surface, near
  // the direction of the edge from the centre.
  struct Edge {
    double rho, z;  // the centre of curvature
    double depth;   // its distance from the surface, 1/|kappa|
  };
  std::vector<Edge> medial_edges() const;

 private:
  friend class SurfaceRay;
  struct Node {
    double c, s;          // cos t, sin t
    double rho, z;        // surface point
    double n_rho, n_z;    // outward unit normal
    double A;             // s x n
    double chord2;        // squared distance to the next node's point
    double kappa;         // meridional curvature
  };
  const DeformedSurface* surface_;
  bool upper_;
  double step_;  // T / M
  double reach_;
  std::vector<Node> nodes_;
};

// The signed distances of points along one ray from the centre.  Set it to a
// direction with reset(), then call start() before each walk and at(r) at
// radii ascending within the walk (any number of walks per direction).  The
// radii of all walks lie in [r_lo, r_hi] of reset().  Work space owned by one
// thread; it keeps a pointer to the table, which must outlive it.
class SurfaceRay {
 public:
  // The ray at polar angle theta, c = cos(theta), s = sin(theta) > 0 (z > 0,
  // c > 0, for a table of the upper half).
  void reset(const RayTable& table, double c, double s, double r_lo, double r_hi);
  void start();
  // The point r u, u = (s, c): its signed distance l, the outward normal and
  // the meridional curvature at its nearest surface point, and the cosine and
  // sine of that point's polar angle (to about 1e-5).
  struct Foot {
    double l, normal_rho, normal_z, kappa;
    double c, s;
  };
  Foot at(double r);
  // The signed distance alone (its last step exact to the cube of that
  // step rather than to rounding; about 1e-15 of the radius parameter).
  double distance(double r);
  // at(r[j]) (full) or distance(r[j]) (only out[j].l set) for the ascending
  // radii r[0..n-1] of one walk, the same values, faster.
  void walk(const double* r, size_t n, Foot* out, bool full);
  // The radius where the ray crosses the surface.
  double crossing() const { return crossing_; }
  // Where the ray crosses the medial axis between two points r0 < r1 of a
  // walk whose nearest points f0, f1 lie apart on the curve: the radius at
  // which the nearest points of the two branches are equally near (to
  // 1e-13 relative), or NaN when the nearest point of r0 moves continuously
  // into that of r1.
  double medial_crossing(double r0, const Foot& f0, double r1, const Foot& f1) const;

 private:
  struct Run {
    double lo, hi;   // the radii it covers
    int first, last; // its intervals, first <= last
    bool rising;     // A/B rises with the interval index
    double sign;     // the sign of B along it
    int at;          // the interval that covers the current radius
  };
  struct Candidate {
    int k;
    double lambda, F;  // position in the interval (0..1) and squared distance by the chord (estimate())
    double g0, g1;     // G at the interval's ends
  };
  static constexpr int kMaxCandidates = 16;
  // Polishes the stationary point of a candidate: false when it is no
  // minimum of the distance near the candidate's interval.
  bool refine(const Candidate& c, double r, double sign, Foot& out) const;
  // The place in its interval where a polish starts.
  double start_lambda(const Candidate& c, double r) const;
  Foot find(double r);
  // The stationary points at r into candidates_ (their number), and the
  // nearest of several.
  int locate(double r);
  Foot choose(double r, int count);
  // The candidates' places and squared distances by the chords, and the
  // nearest when no other may be as near (-1 otherwise).
  void estimate(double r, int count);
  int nearest_candidate(double r, int count);
  // The global search's answer (DeformedSurface::distance).
  Foot searched(double r) const;
  // The nearest point of the branch through (c, s) at r u, by Newton's method
  // to convergence: false when it does not settle on a minimum nearby.
  bool follow(double r, double& c, double& s, double& F) const;

  const RayTable* table_ = nullptr;
  double u_rho_ = 0.0, u_z_ = 0.0, crossing_ = 0.0, last_r_ = 0.0;
  std::vector<double> B_;          // u x n at the grid points
  std::vector<int> poles_;         // intervals where B changes sign (or vanishes)
  std::vector<Run> runs_;          // sorted by lo
  std::vector<int> active_;        // runs covering the current radius
  size_t next_run_ = 0;
  Candidate candidates_[kMaxCandidates];
  struct Pending {
    size_t node;
    Candidate candidate;
  };
  std::vector<Pending> pending_;
  bool full_ = true;  // the normal and curvature too
};

}  // namespace micro

// The deformed nuclear surface of the single-particle potential and the
// signed distance of a point from it.
//
// Shape: in the meridian half-plane (rho >= 0, z), the surface is the curve
//   s(theta) = R(theta) (sin theta, cos theta),  theta in [0, pi],
//   R(theta) = c R0 S(theta),  S = 1 + sum_{l=2..6} beta_l Y_l0(cos theta),
// where S is the radius function of the model's densities (RADFN, with the
// model's pi in the normalisation of Y_l0) and c fixes the enclosed volume at
// that of the sphere of radius R0: c^3 int S^3 dOmega / 3 = 4 pi / 3.
//
// Signed distance l(x): the Euclidean distance from x to the nearest point of
// the curve, negative inside.  Its gradient is the outward unit normal at that
// nearest point.  The nearest point is found by scanning a table of 256 points
// of the curve and polishing the best one by a bracketed Newton iteration on
// d|x - s(theta)|^2 / d theta = 0.  Where two surface points are equally near
// (the symmetry axis of a necked shape, deep inside) the distance is still
// continuous and only its gradient jumps; the potentials there are saturated.
//
// Lengths in fm.  Objects are immutable after construction and may be shared
// between threads.
#pragma once

#include <array>
#include <vector>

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

class DeformedSurface {
 public:
  // `radius` is R0, the radius of the sphere of equal volume; `pi` the value
  // used in the normalisation of Y_l0 (the model's).
  DeformedSurface(const Deformation& d, double radius, double pi);

  // R(theta) (fm).
  double radius_at(double theta) const;
  // The volume-conservation factor c.
  double volume_factor() const { return scale_ / radius_; }

  struct Distance {
    double l;                    // signed distance (fm), negative inside
    double normal_rho, normal_z; // outward unit normal at the nearest point
  };
  Distance distance(double rho, double z) const;

 private:
  struct Point {
    double theta, rho, z;
  };
  // Surface point, tangent and second derivative of the curve at theta.
  void curve(double theta, double p[2], double t[2], double t2[2]) const;

  Deformation d_;
  double radius_, pi_, scale_;
  std::vector<Point> table_;
};

}  // namespace micro

// Sharp-surface functionals of an axially symmetric shape: the volume, the
// area, the integral of the mean curvature and the Coulomb energy of a
// uniform charge, and the shape functions of the liquid drop,
//   B_s = area / area of the sphere of equal volume,
//   B_c = Coulomb energy / that of the sphere of equal volume,
//   B_k = mean curvature integral / that of the sphere of equal volume
//         (8 pi R0).
//
// The shape is given by its meridian curve X(t) = (rho(t), z(t)), t in
// [0, pi] from the pole on +z to the pole on -z, rho > 0 inside; its outward
// area element is N(t) rho(t) dt dphi, N = (-z', rho').
//  - volume V = (2 pi / 3) int rho (z rho' - rho z') dt (the divergence
//    theorem with x / 3);
//  - area = 2 pi int rho |X'| dt;
//  - mean curvature integral M = oint (kappa1 + kappa2) dA
//    = 2 pi int (kappa1 rho |X'| - z') dt, kappa1 = (rho'' z' - z'' rho') /
//    |X'|^3 (positive where convex), kappa2 rho |X'| = -z';
//  - Coulomb energy of unit charge density, W = 1/2 int int dV dV' / |x - x'|
//    = -1/4 oint oint (dA . dA') |x - x'| (twice the divergence theorem with
//    lap |x - x'| = 2 / |x - x'|), the azimuthal integral of each pair of
//    rings in closed form with the complete elliptic integrals K(m), E(m)
//    (by the arithmetic-geometric mean):
//      int_0^2pi sqrt(P - Q cos phi) dphi = 4 sqrt(P + Q) E(m),
//      int_0^2pi cos phi sqrt(P - Q cos phi) dphi
//          = 4 sqrt(P + Q) ((m - 2) E(m) + 2 (1 - m) K(m)) / (3 m),
//    P = rho^2 + rho'^2 + (z - z')^2, Q = 2 rho rho', m = 2Q / (P + Q).  The
//    pair integrand is symmetric and has a (t - t')^2 log|t - t'| kink on the
//    diagonal: the inner integral runs over t' < t, within pi/4 of the
//    diagonal with t - t' = (pi/3) v^3, which smooths the kink to
//    v^8 log v, and below that on panels no wider than pi/3.
// The sphere of radius R0 has area 4 pi R0^2 and W = 16 pi^2 R0^5 / 15.
// Rules: 16-point Gauss-Legendre panels, two in t and up to three more
// inside.  Measured against the same sums with eight times the panels: B_s
// and the curvature integral within 1e-12, B_c within 1e-10, up to
// beta2 = 2.6 and with beta3 (about 0.6 million instructions a shape);
// against the closed forms of spheroids within 1e-11 (tests/surface).
// Reference: K. T. R. Davies and J. R. Nix, Phys. Rev. C 14 (1976) 1977 (the
// double surface integral of the Coulomb energy).
#pragma once

#include <functional>

#include "deformed_surface.hpp"

struct CurvePoint {
  double rho, z;          // the point
  double d_rho, d_z;      // first derivatives in t
  double dd_rho, dd_z;    // second derivatives in t
};

struct SharpShape {
  double volume = 0.0, area = 0.0, curvature = 0.0, coulomb = 0.0;
  double B_s = 0.0, B_c = 0.0, B_k = 0.0;
};

// The functionals of the curve `curve` (t -> CurvePoint on [0, pi]).
SharpShape sharp_shape(const std::function<CurvePoint(double)>& curve);

// Those of R(theta) = S(theta), the model's radius function with the
// deformation d (unit radius parameter: volume, area, curvature and Coulomb
// energy scale as R^3, R^2, R, R^5).
SharpShape sharp_shape(const micro::Deformation& d, double pi);

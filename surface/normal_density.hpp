// The normal form of the deformed densities: Fermi functions of the signed
// distance d(x) to the surface R S(theta) (negative inside),
//   rho_q(x) = rho0_q / (1 + exp(d_q(x) / a_q)),
// rho0_q the spherical normalisation of the nucleus, R_q refitted at every
// point so that the density holds Z or A - Z nucleons (surface/point.hpp).
// Protons and neutrons have their own radius parameters, hence their own
// surfaces and nearest points; the shape S is the same, so both distances
// come from the one curve of S:  d_q(x) = R_q d^(x / R_q), d^ the distance
// to S(theta) (micro/deformed_surface.hpp, the home of the geometry).
//
// The functional (model/epot.hpp, skyrme_gradient_form): grad rho_q =
// rho_q'(d_q) n_q, n_q the outward normal at the nearest point of q's
// surface, so |grad rho_q|^2 = rho_q'^2 and grad rho_p . grad rho_n =
// rho_p' rho_n' n_p . n_n.  The terms of the energy density that hold the
// Laplacians of the densities are integrated by parts once, so that only
// these products enter: they are defined everywhere (|grad d| = 1 almost
// everywhere), also on the medial axis, the points with two nearest surface
// points (the symmetry axis inside an elongated shape, the equatorial plane
// inside an oblate one, planes through a neck outside and inside), where d
// is continuous but its gradient jumps and the pointwise Laplacian would
// leave out the part concentrated there.
//
// The rules, at every point:
//  1. The sharp shape of S (surface/sharp_shape.hpp): its volume V^ and mean
//     curvature integral M^ = oint (kappa1 + kappa2) dA, and B_s, B_c.
//  2. A first guess of each radius from the closed form of the number of
//     particles of a Fermi function of the distance (the leptodermous
//     expansion, exact up to terms of order exp(-reach/a), the reach being
//     the distance from the surface to its medial axis):
//         N / rho0 = R^3 V^ + (pi^2 a^2 / 6) R M^.
//     It is within 1e-8 to 1e-6 of the fitted radius at moderate shapes and
//     1e-4 at the most necked ones of the tests.
//  3. The nodes: a product rule of 16-point Gauss-Legendre panels in theta
//     (not c = cos theta: near the axis inside an elongated shape the
//     nearest points run round a ring and the densities go like sin theta =
//     sqrt(1 - c^2)), one on 0 < theta < pi/2 with doubled weights or two
//     on 0 < theta < pi, split at the directions of the medial axis's edges
//     within 15 diffusenesses of the surface (the centres of curvature of
//     its curvature extremes: beyond an edge the medial axis runs off close
//     to that direction, and the densities' kink along it would cross the
//     panels; a piece no wider than half a panel takes 8 nodes); along each
//     direction, the radial panels of the radial form placed at that
//     direction's crossing of both
//     surfaces (radial_panels.hpp), continued outwards to 40 diffusenesses
//     beyond the farthest reach of the surface in that direction (its
//     support function): along an oblique direction the density falls off
//     more slowly than across the surface.  The distances of all nodes of a
//     direction to the guessed surfaces come from one walk per kind
//     (micro::SurfaceRay), with the normal and curvature at the nearest
//     point.  Where a direction crosses the medial axis (its nearest point
//     jumps between two nodes: outside a neck, or the equatorial plane of a
//     flattened shape without reflection symmetry), the crossing is found
//     and both surfaces' crossings become breakpoints of the radial panels
//     (the panels split are walked again), so that no panel holds the kink
//     of the densities there.
//  4. The radius fits by Newton's method on the volume integral over those
//     nodes.  At another radius R the distance of a node x is R d^(x / R),
//     d^ taken at x / R0 (1 + eta), eta = R0/R - 1, from its expansion to
//     second order: d^(y (1 + eta)) = d^ + eta y . n + eta^2 / 2 (y . t)^2
//     kappa1 / (1 + kappa1 d^) (t the unit tangent; the Hessian of d^ is
//     kappa1 / (1 + kappa1 d^) t t in the meridian plane), the normal turning
//     by eta (y . t) kappa1 / (1 + kappa1 d^) towards t.  The distances are
//     therefore found once per kind; when the fitted radius is more than
//     1e-5 from the guess (the expansion then errs by more than 1e-15) the
//     walks are made again at the fitted radius and the fit repeated.  To
//     1e-13 relative.
//  5. Skyrme and Coulomb-exchange energies, volumes and moments on the same
//     nodes, with the expanded distances and normals.
//  6. Direct Coulomb energy: the multipole expansion of the proton density as
//     in the radial form (lmax 48), on radial panels of 2 fm (EnergyRule) and
//     the point's own angular rule, as in 3 with panels of pi/6 (48 nodes on
//     0 < theta < pi/2, the twice lmax on -1 < c < 1 the expansion needs),
//     with the density set to zero beyond 25 diffusenesses past the support
//     function of each direction (below 1.4e-11 of rho0: the charge it leaves
//     out changes the energy by less than 1e-8 MeV).
//
// Measured (tests/surface/normal_density_test.cpp): within 5e-6 MeV of an
// independent evaluation (brute-force nearest points, nested adaptive
// integration) at moderate, odd and beta6 shapes and a necked pear; within
// 5e-5 MeV of the same rules refined three times up to beta2 = 2.6.
#pragma once

#include <optional>
#include <vector>

#include "deformed_surface.hpp"

// A direction of an angular rule: cos(theta), theta, sin(theta); its weight
// in the c measure (dc = sin(theta) dtheta) and that weight over sin(theta),
// for integrands that carry sin(theta).
struct RayDirection {
  double c, theta, s;
  double c_weight, weight;
};

struct NucleusReference;
struct PointEnergy;
struct PointWorkspace;
struct Deformation;
struct ModelState;
class EnergyRule;

// Caller-owned work space of one thread for the normal form.
struct NormalDensityWork {
  std::optional<micro::DeformedSurface> surface;  // the unit curve S of the point
  std::optional<micro::RayTable> table;
  std::vector<RayDirection> dirs;                 // the point's angular rule
  std::vector<micro::SurfaceRay> rays;            // one per direction
  micro::SurfaceRay coulomb_ray;
  std::vector<RayDirection> coulomb_dirs;         // the Coulomb expansion's angular rule
  std::vector<double> coulomb_c, coulomb_w;
  // The nodes of one direction: radius and radial weight; and of each kind
  // at its radius R0: the distance to the unit curve, the normal (along r and
  // theta) and the curvature at the nearest point.
  struct Nodes {
    std::vector<double> r, wr;
    std::vector<double> l[2], n_r[2], n_t[2], kappa[2];
  };
  std::vector<Nodes> nodes;
  double R0[2] = {0.0, 0.0};
  std::vector<micro::SurfaceRay::Foot> feet;
  std::vector<double> radii;
  Nodes kept;                // a direction's nodes before its crossings split panels
  std::vector<size_t> fresh;  // the nodes of the split panels
};

// The point `d` of `nucleus` (prepared for the normal form).  Throws
// PointError.
PointEnergy normal_point_energy(const NucleusReference& nucleus, const Deformation& d, const EnergyRule& rule,
                                PointWorkspace& work);

// The volume integrals (fm^3) of the unnormalised spherical proton and
// neutron shapes of `m` (its radius parameters and diffusenesses) on the
// normal form's rule: the targets of its fits.
void normal_spherical_volumes(const ModelState& m, const EnergyRule& rule, PointWorkspace& work, double& volume_p,
                              double& volume_n);

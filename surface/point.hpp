// The energy of one nucleus at one deformation: the functional of nucdef
// (Skyrme energy with extended Thomas-Fermi kinetic densities, Slater
// Coulomb exchange, direct Coulomb energy) for shapes that carry all five
// multipoles beta2 .. beta6, both densities with the same shape, evaluated by
// fixed rules accurate to far below 0.001 MeV.
//
// Two forms of the deformed densities (DensityForm), both Fermi functions
// rho0 / (1 + exp(x / a)) with the spherical rho0 of the nucleus:
//  - radial: x = r - R S(theta), the distance to the surface R S(theta)
//    along the radius, the form of the classic program.  Where the surface
//    slants against the radius it is thinner by 1/sqrt(1 + (R S'/r)^2), so
//    its surface energy grows faster than the area with the elongation.
//  - normal: x = d, the signed distance to the surface (surface/
//    normal_density.hpp): the surface keeps its thickness all round.
// For a sphere both are rho0 / (1 + exp((r - R)/a)).
//
// At every point the radius parameters R_p, R_n are refitted so that each
// density keeps the normalisation constant of the spherical shape of the
// nucleus's parameters (rho0_p = Z / V_p(spherical), rho0_n = (A - Z) /
// V_n(spherical)): R solves V(R) = V(spherical), V the volume integral of the
// unnormalised shape.  A point therefore depends only on its own betas.
//
// The radial form (the normal form's rules: normal_density.hpp):
//  - radius fits by the secant method from R_sph (R_sph (V_sph/V)^(1/3) as
//    the second iterate).
//  - Skyrme, Coulomb exchange, volumes and moments: a product rule of
//    16-point Gauss-Legendre panels in c = cos(theta) (one panel on 0 < c < 1
//    with doubled weights when beta3 = beta5 = 0, else two on -1 < c < 1)
//    and, along each direction, radial panels placed at the nuclear surface
//    R S(theta) of that direction: panels of at most 3 diffusenesses across
//    the surface zone, widening geometrically towards r = 0 and outwards to
//    40 diffusenesses beyond it (at most RMAX).  Along a direction the
//    integrands are analytic with poles pi a off the real r axis, so each
//    16-point panel errs by about 1e-16 relative; after the radial integral
//    the dependence on c is smooth (the surface moves with c instead of
//    cutting across a fixed grid).  The model's own formulas are used: HSKY
//    and HCEX (their volume element 2 pi r^2 sin(theta) divided by
//    sin(theta) for the c measure), and for volumes and moments its radius
//    function and Fermi shape (model/shape.hpp), S once per direction.
//  - Direct Coulomb energy: the multipole expansion of the proton density
//    (MultipoleRule: l <= 48, 64 or 128 angular nodes, 1 fm radial panels),
//    times e^2.
// Measured: within 4e-7 MeV of an independent converged evaluation at the
// corner beta2 = 1, beta4 = 0.3 of the benchmark's uranium surface and
// within 1e-10 MeV at moderate shapes (tests/surface); against a rule refined
// everywhere (twice the angular and radial nodes, lmax 72) within 1.5e-6 MeV
// up to beta2 = 1.5 and for odd shapes at beta2 = 1, the multipole
// truncation being the largest part.
//
// Nothing here keeps state between calls: a point's model record is set
// afresh in its thread's context from the nucleus's reference; one
// EnergyRule is shared read-only by all threads.
#pragma once

#include <stdexcept>

#include "context.hpp"
#include "correction.hpp"
#include "multipole.hpp"
#include "normal_density.hpp"
#include "state.hpp"

// The form of the deformed densities (above).
enum class DensityForm { radial, normal };

// Diffusenesses and radius parameters (fm) of the spherical proton and
// neutron Fermi densities of a nucleus.
struct DensityParameters {
  double AP = 0.0, RP = 0.0, AN = 0.0, RN = 0.0;
};

// The deformation beta2 .. beta6 of a point.
struct Deformation {
  double beta[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  bool reflection_symmetric() const { return beta[1] == 0.0 && beta[3] == 0.0; }
};

// What a point yields.  Energies in MeV, lengths in fm.
struct PointEnergy {
  double E = 0.0;            // E_skyrme + E_coul_exch + E_coul_dir
  double E_skyrme = 0.0;     // Skyrme energy-density functional
  double E_coul_exch = 0.0;  // Coulomb exchange (Slater)
  double E_coul_dir = 0.0;   // direct Coulomb energy of the protons
  double R_p = 0.0, R_n = 0.0;      // fitted radius parameters
  // Moments about the nucleus's centre of mass (which odd multipoles move
  // along the axis): the proton quadrupole moment int rho_p (2z^2 - x^2 - y^2)
  // (fm^2, the intrinsic Q0 in units of e) and the rms radii of the densities.
  double Q0_p = 0.0;
  double rms_p = 0.0, rms_n = 0.0;
  double N_p = 0.0, N_n = 0.0;      // the densities' integrals (Z and A - Z)
  // The sharp-surface shape functions of R(theta): area and Coulomb energy of
  // a uniform charge over those of the sphere of equal volume (surface/
  // sharp_shape.hpp), and that of the mean curvature integral, B_k.
  // Computed for the normal form only (0 otherwise).
  double B_s = 0.0, B_c = 0.0, B_k = 0.0;
  // The shell and pairing correction, when asked for (surface/shell.hpp).
  struct Shell {
    double E_shell_p = 0.0, E_shell_n = 0.0;  // Strutinsky shell corrections
    double E_pair_p = 0.0, E_pair_n = 0.0;    // pairing corrections
    double E_mic = 0.0;                       // their sum
    double E_mac = 0.0;                       // the calibrated macroscopic correction (surface/macroscopic.hpp), 0 without
    double E_tot = 0.0;                       // E + E_mic (+ E_mac)
    double beta2_Q = 0.0;                     // sqrt(5 pi) Q0_p / (3 Z R0^2), R0 = 1.2 A^(1/3) fm
    double fermi_p = 0.0, fermi_n = 0.0;      // smoothed Fermi levels lambda~ of the Woods-Saxon levels (MeV)
  } shell;
};

// The fixed rules of one density form, shared read-only by every
// computation.  Building one tabulates the multipole weights (about 0.1 s).
// `refinement` > 1 refines the normal form's rules for checks of their
// convergence: that many times the angular and radial panels, and lmax
// 48 + 24 (refinement - 1).
class EnergyRule {
 public:
  explicit EnergyRule(DensityForm density = DensityForm::radial, int refinement = 1);
  DensityForm density() const { return density_; }
  int refinement() const { return refinement_; }
  const MultipoleRule& coulomb() const { return coulomb_; }

  using Direction = RayDirection;
  // The radial form's directions: Gauss-Legendre in c.
  const std::vector<Direction>& directions(bool symmetric) const {
    return symmetric ? half_ : full_;
  }

 private:
  DensityForm density_;
  int refinement_;
  MultipoleRule coulomb_;
  std::vector<Direction> half_, full_;
};

// Caller-owned work space of one thread: the model's context of its
// computation (whose record holds the point being computed), the
// multipole expansion of its proton density, and the shell correction's
// work space with what depends on the basis of the last point alone
// (surface/shell.hpp; it changes speed, never bits).
struct PointWorkspace {
  ModelContext model;
  MultipoleField coulomb;
  micro::MicroWorkspace shell;
  NormalDensityWork normal;  // the normal form's work space
};

// A point could not be computed (a radius fit that does not converge, a
// value that is not finite).
struct PointError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A nucleus prepared for its points in one density form: the model state
// with its parameters and spherical normalisation, the spherical volumes
// (the fits' targets) and the spherical point.
struct NucleusReference {
  ModelState state;
  DensityForm density = DensityForm::radial;
  double volume_p = 0.0, volume_n = 0.0;  // fm^3
  PointEnergy spherical;
};

// The model state of nucleus (A, Z) with density parameters `params`: the
// model's constants and the record, the densities' normalisations not yet set.
ModelState nucleus_state(double A, double Z, const DensityParameters& params);

// Prepares nucleus (A, Z) with spherical parameters `params` for the points
// of the rule's density form.
NucleusReference prepare_nucleus(double A, double Z, const DensityParameters& params,
                                 const EnergyRule& rule, PointWorkspace& work);

// The point `d` of a prepared nucleus, with the rule it was prepared with
// (std::logic_error otherwise).  Throws PointError.
PointEnergy point_energy(const NucleusReference& nucleus, const Deformation& d,
                         const EnergyRule& rule, PointWorkspace& work);

// Smallest and largest value of the radius function S(theta) of `d` over all
// directions (sampled at 2049 values of cos(theta), both ends included).
struct ShapeRange {
  double min, max;
};
ShapeRange shape_range(const Deformation& d, double pi);

/*
 * Evaluates one kind's Woods-Saxon potential at a point. The constructor fixes the depth, the
 * spin-orbit strength and the two deformed surfaces. operator() turns each surface's signed
 * distance into a Fermi factor: V comes from the central surface and grad W from the spin-orbit
 * one.
 */
#include "woods_saxon.hpp"

#include <cmath>

namespace micro {

namespace {

// f(t) = 1/(1 + e^t) and f(1 - f), without overflow.
void fermi(double t, double& f, double& f1mf) {
  // Only e^-|t| is ever formed, so the exponential stays in (0, 1]. For t = 800 it takes e^-800
  // and gives f = 0 instead of forming e^800.
  if (t > 0.0) {
    const double e = std::exp(-t);
    f = e / (1.0 + e);
    f1mf = e / ((1.0 + e) * (1.0 + e));
  } else {
    const double e = std::exp(t);
    f = 1.0 / (1.0 + e);
    f1mf = e / ((1.0 + e) * (1.0 + e));
  }
}

}  // namespace

WoodsSaxonPotential::WoodsSaxonPotential(Nucleon kind, int A, int Z, const Deformation& d, double pi,
                                         const WoodsSaxonParameters& p)
    : p_(p),
      depth_(p.V0 * (1.0 + (kind == Nucleon::proton ? 1.0 : -1.0) * p.kappa * (A - 2.0 * Z) / A)),
      so_(0.0),
      central_(d, p.r0 * std::cbrt(static_cast<double>(A)), pi),
      so_surface_(d, p.r0_so * std::cbrt(static_cast<double>(A)), pi) {
  const double reduced = kHbarC / (2.0 * nucleon_mass(kind));
  so_ = p.lambda * reduced * reduced * depth_;
}

void WoodsSaxonPotential::operator()(double rho, double z, double& V, double& W_rho, double& W_z) const {
  double f, f1mf;
  const DeformedSurface::Distance c = central_.distance(rho, z);
  fermi(c.l / p_.a, f, f1mf);
  V = -depth_ * f;
  const DeformedSurface::Distance s = so_surface_.distance(rho, z);
  // This call overwrites f and f1mf, so V has to be formed from the first call before it.
  fermi(s.l / p_.a_so, f, f1mf);
  // dW/dl = so f'(l/a)/a = -so f (1 - f) / a, along the outward normal.
  const double slope = -so_ * f1mf / p_.a_so;
  W_rho = slope * s.normal_rho;
  W_z = slope * s.normal_z;
}

}  // namespace micro

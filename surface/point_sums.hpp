// The sums of a point's energy rule over its directions, shared by the two
// density forms (point.cpp, normal_density.cpp): the Skyrme and Coulomb-
// exchange energies, the volumes and the moments of the unnormalised
// densities, and what follows from them.
#pragma once

#include <cmath>

#include "normal_density.hpp"
#include "point.hpp"

// The model state of a point: the nucleus's, both densities with the shape
// `d`.
inline void set_point_state(ModelState& m, const NucleusReference& nucleus, const Deformation& d) {
  m = nucleus.state;
  m.B2P = m.B2N = d.beta[0];
  m.B3P = m.B3N = d.beta[1];
  m.B4P = m.B4N = d.beta[2];
  m.B5P = m.B5N = d.beta[3];
  m.B6P = m.B6N = d.beta[4];
}

struct PointSums {
  // One direction's radial sums: each node adds its weight times the two
  // energy densities (with their volume element) and the unnormalised
  // densities times r^2 (the volume element, f_p and f_n) and their first
  // and second moments in r.
  struct Ray {
    double sky = 0.0, cex = 0.0, dp = 0.0, dn = 0.0, dp1 = 0.0, dn1 = 0.0, dp2 = 0.0, dn2 = 0.0;
    void add(double w, double skyrme, double exchange, double fp, double fn, double r, double r2) {
      sky += w * skyrme;
      cex += w * exchange;
      dp += w * fp;
      dn += w * fn;
      dp1 += w * fp * r;
      dn1 += w * fn * r;
      dp2 += w * fp * r2;
      dn2 += w * fn * r2;
    }
  };

  double esky = 0.0, ecex = 0.0, vp = 0.0, vn = 0.0, mp = 0.0, mn = 0.0, qp = 0.0, zp = 0.0, zn = 0.0;

  void add(const RayDirection& dir, const Ray& ray) {
    esky += dir.weight * ray.sky;
    ecex += dir.weight * ray.cex;
    vp += dir.c_weight * ray.dp;
    vn += dir.c_weight * ray.dn;
    mp += dir.c_weight * ray.dp2;
    mn += dir.c_weight * ray.dn2;
    qp += dir.c_weight * ray.dp2 * (3.0 * dir.c * dir.c - 1.0);
    zp += dir.c_weight * ray.dp1 * dir.c;
    zn += dir.c_weight * ray.dn1 * dir.c;
  }

  // The energies, particle numbers and moments of the point (the azimuthal
  // 2 pi with the model's pi).
  void finish(const ModelState& m, bool symmetric, PointEnergy& e) {
    const double two_pi = 2.0 * m.PI;
    vp *= two_pi;
    vn *= two_pi;
    mp *= two_pi;
    mn *= two_pi;
    qp *= two_pi;
    zp *= two_pi;
    zn *= two_pi;
    e.E_skyrme = esky;
    e.E_coul_exch = ecex;
    e.N_p = m.RHOP * vp;
    e.N_n = m.RHON * vn;
    // Moments about the centre of mass, which odd multipoles move along the
    // axis (by z_cm; on the half range of a symmetric shape it is 0):
    // |x - z_cm|^2 = r^2 - 2 z z_cm + z_cm^2 and 2(z - z_cm)^2 - x^2 - y^2 =
    // 2z^2 - x^2 - y^2 - 4 z z_cm + 2 z_cm^2.
    const double zcm = symmetric ? 0.0 : (m.RHOP * zp + m.RHON * zn) / m.A;
    e.rms_p = std::sqrt((mp - 2.0 * zcm * zp) / vp + zcm * zcm);
    e.rms_n = std::sqrt((mn - 2.0 * zcm * zn) / vn + zcm * zcm);
    e.Q0_p = m.RHOP * (qp - 4.0 * zcm * zp + 2.0 * zcm * zcm * vp);
  }
};

#include "densities.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "modcub.hpp"
#include "shape.hpp"

namespace {

// The Fermi shape of one kind of nucleon times the ring volume element
// 2 pi r^2 sin(theta).
double shape_ring(double r, double theta, double pi, double R, double a, double b2, double b3,
                  double b4, double b5, double b6) {
  const double s = std::sin(theta);
  const double S = RADFN(std::cos(theta), pi, b2, b3, b4, b5, b6);
  return fermi_density(2.0 * pi * (r * r) * s, r, R, S, a);
}

}  // namespace

double DENSP(double r, double theta, const ModelState& m) {
  return shape_ring(r, theta, m.PI, m.RP, m.AP, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P);
}

double DENSN(double r, double theta, const ModelState& m) {
  return shape_ring(r, theta, m.PI, m.RN, m.AN, m.B2N, m.B3N, m.B4N, m.B5N, m.B6N);
}

namespace {

// What both shapes take from the polar angle: its sine, and the radius functions
// (the proton one serving both when the deformations are the same).
struct Angle {
  double theta, s, SP, SN;
};

Angle angle_of(double theta, const ModelState& m, const ShapeHarmonics& k) {
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  const double SP = RADFN(c, k, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P);
  const bool same = m.B2N == m.B2P && m.B3N == m.B3P && m.B4N == m.B4P && m.B5N == m.B5P &&
                    m.B6N == m.B6P;
  const double SN = same ? SP : RADFN(c, k, m.B2N, m.B3N, m.B4N, m.B5N, m.B6N);
  return {theta, s, SP, SN};
}

void shapes_at(double r, const Angle& g, const ModelState& m, double* f) {
  const double ring = 2.0 * m.PI * (r * r) * g.s;
  f[0] = fermi_density(ring, r, m.RP, g.SP, m.AP);
  f[1] = fermi_density(ring, r, m.RN, g.SN, m.AN);
}

// One DENINT: the state (fixed for the integral) and the last angle seen.  The rule's
// points come in groups along r at one angle (and the sign changes of a generator
// visit each angle twice in a row), so about half the points find their angle here.
struct Volumes {
  const ModelState* m;
  const ShapeHarmonics* k;
  Angle last;
};

void fdens_cached(const int&, const double* x, const int&, double* f, void* user) {
  Volumes& v = *static_cast<Volumes*>(user);
  if (std::bit_cast<std::uint64_t>(x[1]) != std::bit_cast<std::uint64_t>(v.last.theta))
    v.last = angle_of(x[1], *v.m, *v.k);
  shapes_at(x[0], v.last, *v.m, f);
}

}  // namespace

void FDENS(const int&, const double* x, const int&, double* f, void* user) {
  ModelContext& ctx = *static_cast<ModelContext*>(user);
  shapes_at(x[0], angle_of(x[1], ctx.state, ctx.constants().harmonics), ctx.state, f);
}

void DENINT(double& IP, double& IN, ModelContext& ctx, int* neval) {
  double result[2];
  int n = 0, ifail = 0;
  Volumes v{&ctx.state, &ctx.constants().harmonics,
            Angle{std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 0.0}};
  model_cubature(2, 0.0, ctx.state.PI, fdens_cached, &v, ctx.state, ctx.denint_work(),
                 ModelContext::kDenintWork, result, n, ifail);
  IP = result[0];
  IN = result[1];
  if (neval) *neval = n;
}

double radius_objective(bool proton, double x, ModelContext& ctx, int* neval) {
  ModelState& m = ctx.state;
  (proton ? m.RP : m.RN) = x;
  double ip, in;
  DENINT(ip, in, ctx, neval);
  const double d = proton ? m.Z / ip - m.RHOP : (m.A - m.Z) / in - m.RHON;
  return d * d;
}

double FRADP(const double& x, void* user) {
  return radius_objective(true, x, *static_cast<ModelContext*>(user), nullptr);
}

double FRADN(const double& x, void* user) {
  return radius_objective(false, x, *static_cast<ModelContext*>(user), nullptr);
}

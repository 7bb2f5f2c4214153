#include "densities.hpp"

#include <cmath>

#include "modcub.hpp"
#include "shape.hpp"
#include "state.hpp"

namespace {

// 2 pi r^2 sin(theta) / (1 + exp((r - R S)/a)) for one kind of nucleon.
double shape_ring(double r, double theta, double pi, double R, double a, double b2, double b3,
                  double b4, double b5, double b6) {
  const double s = std::sin(theta);
  const double S = RADFN(std::cos(theta), pi, b2, b3, b4, b5, b6);
  const double t = (r - R * S) / a;
  return 2.0 * pi * (r * r) * s / (1.0 + std::exp(t));
}

constexpr int kNw = 1000000;
double g_work[kNw];

}  // namespace

double DENSP(double r, double theta, const ModelState& m) {
  return shape_ring(r, theta, m.PI, m.RP, m.AP, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P);
}

double DENSN(double r, double theta, const ModelState& m) {
  return shape_ring(r, theta, m.PI, m.RN, m.AN, m.B2N, m.B3N, m.B4N, m.B5N, m.B6N);
}

double DENSP(double r, double theta) { return DENSP(r, theta, MODEL); }

double DENSN(double r, double theta) { return DENSN(r, theta, MODEL); }

void FDENS(const int&, const double* x, const int&, double* f) {
  f[0] = DENSP(x[0], x[1]);
  f[1] = DENSN(x[0], x[1]);
}

void DENINT(double& IP, double& IN, int* neval) {
  static double result[2];
  int n = 0, ifail = 0;
  MODCUB(2, 0.0, MODEL.PI, FDENS, g_work, kNw, result, n, ifail);
  IP = result[0];
  IN = result[1];
  if (neval) *neval = n;
}

double RADOBJ(bool proton, double x, int* neval) {
  ModelState& m = MODEL;
  (proton ? m.RP : m.RN) = x;
  double ip, in;
  DENINT(ip, in, neval);
  const double d = proton ? m.Z / ip - m.RHOP : (m.A - m.Z) / in - m.RHON;
  return d * d;
}

double FRADP(const double& x) { return RADOBJ(true, x, nullptr); }

double FRADN(const double& x) { return RADOBJ(false, x, nullptr); }

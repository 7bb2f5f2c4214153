#include "spherical.hpp"

#include <cmath>

#include "constants.hpp"
#include "densities.hpp"
#include "epot.hpp"
#include "gauss_legendre.hpp"
#include "state.hpp"

namespace {

// Equal panels over [0, RMAX]: 1 fm each for RMAX = 40, several points per
// diffuseness across the surface.
constexpr int kNpan = 40;

// int_lo^hi f(r) dr by the 16-point rule.
template <class F>
double gauss(double lo, double hi, F f) {
  const double h = 0.5 * (hi - lo);
  double s = 0.0;
  for (int k = 0; k < GAUSS16.n; ++k) s += GAUSS16_W[k] * f(lo + h * (1.0 + GAUSS16_X[k]));
  return h * s;
}

// int_0^RMAX f(r) dr by the composite rule.
template <class F>
double radial(double rmax, F f) {
  const double hp = rmax / kNpan;
  double s = 0.0;
  for (int p = 0; p < kNpan; ++p) s += gauss(p * hp, (p + 1) * hp, f);
  return s;
}

// The polar angle at which the model's integrands are sampled, and the factor
// that turns a sample into the theta integral: int_0^PI sin = 1 - cos(PI).
struct Sampling {
  double theta, factor;
};
Sampling sampling(double pi) {
  const double theta = 0.5 * pi;
  return {theta, (1.0 - std::cos(pi)) / std::sin(theta)};
}

}  // namespace

void spherical_volumes(double& IP, double& IN, const ModelState& m) {
  const Sampling s = sampling(m.PI);
  IP = s.factor * radial(m.RMAX, [&](double r) { return DENSP(r, s.theta, m); });
  IN = s.factor * radial(m.RMAX, [&](double r) { return DENSN(r, s.theta, m); });
}

void spherical_energies(double& E1, double& E2, const ModelState& m) {
  const Sampling s = sampling(m.PI);
  E1 = s.factor * radial(m.RMAX, [&](double r) { return HSKY(r, s.theta, m); });
  E2 = s.factor * radial(m.RMAX, [&](double r) { return HCEX(r, s.theta, m); });
}

void spherical_coulomb_energy(double& EC, const ModelState& m) {
  const Sampling s = sampling(m.PI);
  // rho_p(r) r^2 from the ring integrand 2 PI r^2 sin(theta) shape(r).
  const double scale = m.RHOP / (2.0 * m.PI * std::sin(s.theta));
  auto w = [&](double r) { return scale * DENSP(r, s.theta, m); };
  // Q at each node: Q at the panel's lower end plus the integral from there.
  const double hp = m.RMAX / kNpan;
  double q0 = 0.0, sum = 0.0;
  for (int p = 0; p < kNpan; ++p) {
    const double lo = p * hp, hi = (p + 1) * hp;
    sum += gauss(lo, hi, [&](double r) { return w(r) * (q0 + gauss(lo, r, w)) / r; });
    q0 += gauss(lo, hi, w);
  }
  const double four_pi = 4.0 * m.PI;
  EC = COULOMB_E2 * (four_pi * four_pi) * sum;
}

void spherical_rms_radii(double& RMSP, double& RMSN, const ModelState& m) {
  const Sampling s = sampling(m.PI);
  double vp, vn;
  spherical_volumes(vp, vn, m);
  const double mp = s.factor * radial(m.RMAX, [&](double r) { return r * r * DENSP(r, s.theta, m); });
  const double mn = s.factor * radial(m.RMAX, [&](double r) { return r * r * DENSN(r, s.theta, m); });
  RMSP = std::sqrt(mp / vp);
  RMSN = std::sqrt(mn / vn);
}

double spherical_energy(double& E1, double& E2, double& EC, ModelState& m) {
  m.B2P = m.B3P = m.B4P = m.B5P = m.B6P = 0.0;
  m.B2N = m.B3N = m.B4N = m.B5N = m.B6N = 0.0;
  double ip, in;
  spherical_volumes(ip, in, m);
  m.RHOP = m.Z / ip;
  m.RHON = (m.A - m.Z) / in;
  spherical_energies(E1, E2, m);
  spherical_coulomb_energy(EC, m);
  return E1 + E2 + EC;
}

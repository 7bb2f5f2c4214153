#include "epot.hpp"

#include <cmath>

#include "constants.hpp"
#include "modcub.hpp"
#include "shape.hpp"

namespace {

// hbar^2/2m factors of protons and neutrons (fm^2 MeV^-1), their squares,
// and the kinetic coefficient hbar^2/2m (MeV fm^2).
constexpr double kP = 0.0481924105676393;
constexpr double kN = 0.04824378840406536;
constexpr double kP2 = 0.002322508436319912;
constexpr double kN2 = 0.0023274631195762314;
constexpr double kHb = 20.750156166711086;

// Single-precision 5/3, and the Slater constants 1.08 and 1.3333 (the exponents 2/3
// and 0.3333 of the constant factors are in constants.hpp).
constexpr double kFiveThirds = 1.6666666269302368;
constexpr double kSlater = 1.0800000429153442;
constexpr double kFourThirds = 1.333299994468689;

// The angle of a point: cos(theta), sin(theta), and cos(k theta), k = 2..6 (k >= 3
// only when a deformation beyond b2 needs them).
struct Angles {
  double c, s;
  double cosk[7];
};

Angles angles_of(double theta, bool higher) {
  Angles g;
  g.c = std::cos(theta);
  g.s = std::sin(theta);
  g.cosk[0] = 1.0;
  g.cosk[1] = g.c;
  g.cosk[2] = std::cos(2 * theta);
  for (int k = 3; k <= 6; ++k) g.cosk[k] = higher ? std::cos(k * theta) : 0.0;
  return g;
}

// One kind of nucleon at one point: density, its r and theta derivatives, and
// r^2 times its Laplacian.
struct Nucleon {
  double rho, dr, dt, lap;
};

Nucleon nucleon(double r, const Angles& g, double rho0, double R0, double a, double b2,
                double b3, double b4, double b5, double b6, const ShapeHarmonics& y,
                double K) {
  const double c = g.c, s = g.s;
  const double* cosk = g.cosk;
  const double S = RADFN(c, y, b2, b3, b4, b5, b6);
  const double e = fermi_exponential(r, R0, S, a);
  Nucleon q;
  q.rho = fermi_density(rho0, e);

  // dS/dtheta, dS/dtheta / sin(theta) and d2S/dtheta2; the second form of the
  // first derivative lets cot(theta) dS/dtheta go without a division by
  // sin(theta).  K = 3/(256 sqrt(pi)).
  double sp, sp_over_s, spp;
  radius_derivatives(c, s, cosk, K, b2, b3, b4, b5, b6, sp, sp_over_s, spp,
                     quadrupole_only(b2, b3, b4, b5, b6));

  const double D = q.rho * q.rho * e / (rho0 * a);
  q.dr = -D;
  q.dt = D * R0 * sp;
  const double d2r = q.dr * (1.0 / a + (2.0 / q.rho) * q.dr);
  const double d2t = D * R0 * (sp * (2.0 / q.rho) * q.dt + spp - sp * sp * R0 / a);
  q.lap = 2.0 * r * q.dr + c * D * R0 * sp_over_s + r * r * d2r + d2t;
  return q;
}

// r^2 tau_q: the extended Thomas-Fermi kinetic density of one kind, times r^2.
// `tf` is the Thomas-Fermi coefficient 0.6 (3 pi^2)^(2/3).
double tau_r2(double r2, const Nucleon& q, double kq2, double f, double r2lapf,
              double r2gradf2, double r2gradf_gradrho, double Gqq, double r2grad_rho_rhoq2,
              double tf, double w0) {
  return tf * std::pow(q.rho, kFiveThirds) * r2 +
         Gqq / (36.0 * q.rho) + q.lap / 3.0 + (q.rho * r2lapf + r2gradf_gradrho) / (6.0 * f) -
         q.rho * r2gradf2 / (12.0 * (f * f)) +
         0.5 * q.rho * kq2 * (w0 * w0 / 4.0) * r2grad_rho_rhoq2 / (f * f);
}

// 2 pi sin(theta) r^2 H: the Skyrme energy density of the two kinds at a point.
double skyrme(double r, double s, const Nucleon& p, const Nucleon& n, const ModelState& m,
              double tf) {
  const double pi = m.PI;
  const double rho = p.rho + n.rho;
  const double r2 = r * r;

  // Gradient products, times r^2.
  const double Gpp = r2 * (p.dr * p.dr) + p.dt * p.dt;
  const double Gnn = r2 * (n.dr * n.dr) + n.dt * n.dt;
  const double Gpn = r2 * p.dr * n.dr + p.dt * n.dt;
  const double grad_rho_rhop2 = 4.0 * Gpp + Gnn + 4.0 * Gpn;  // r^2 (grad(rho + rho_p))^2
  const double grad_rho_rhon2 = 4.0 * Gnn + Gpp + 4.0 * Gpn;  // r^2 (grad(rho + rho_n))^2

  // Effective-mass factors f_q and their derivatives, times r^2.
  const double C1A = m.C1A, C1B = m.C1B;
  const double fp = 1.0 + kP * (C1A * rho + C1B * p.rho);
  const double fn = 1.0 + kN * (C1A * rho + C1B * n.rho);
  const double lapfp = kP * (C1A * (p.lap + n.lap) + C1B * p.lap);
  const double lapfn = kN * (C1A * (p.lap + n.lap) + C1B * n.lap);
  const double gradfp2 = kP2 * (C1B * C1B * Gpp + 2.0 * C1A * C1B * (Gpp + Gpn) +
                                C1A * C1A * (Gpp + Gnn + 2.0 * Gpn));
  const double gradfn2 = kN2 * (C1B * C1B * Gnn + 2.0 * C1A * C1B * (Gnn + Gpn) +
                                C1A * C1A * (Gpp + Gnn + 2.0 * Gpn));
  const double gradfp_rhop = kP * ((C1A + C1B) * Gpp + C1A * Gpn);
  const double gradfn_rhon = kN * ((C1A + C1B) * Gnn + C1A * Gpn);

  const double taup =
      tau_r2(r2, p, kP2, fp, lapfp, gradfp2, gradfp_rhop, Gpp, grad_rho_rhop2, tf, m.W0);
  const double taun =
      tau_r2(r2, n, kN2, fn, lapfn, gradfn2, gradfn_rhon, Gnn, grad_rho_rhon2, tf, m.W0);
  const double tau = taup + taun;

  const double rhoa = std::pow(rho, m.ALPHA);
  const double sq = p.rho * p.rho + n.rho * n.rho;
  const double h = kHb * tau + (m.C0A / 2.0) * (rho * rho) * r2 + (m.C0B / 2.0) * sq * r2 +
                   C1A * rho * tau + C1B * (p.rho * taup + n.rho * taun) +
                   m.C3A * rhoa * (rho * rho) * r2 + m.C3B * rhoa * sq * r2 +
                   m.C2A * (Gpp + Gnn + 2.0 * Gpn) + m.C2B * (Gpp + Gnn) -
                   (m.W0 * m.W0 / 4.0) *
                       (kP * p.rho * grad_rho_rhop2 / fp + kN * n.rho * grad_rho_rhon2 / fn);
  return 2.0 * pi * s * h;
}

// The Slater exchange energy density times 2 pi r^2 sin(theta), of the proton density
// rhop; `slater` = (3/pi)^0.3333.
double exchange(double r, double s, double rhop, double pi, double slater) {
  return -kSlater * slater * std::pow(rhop, kFourThirds) * 2.0 * pi * (r * r) * s;
}

// The Laplacian terms of 2 pi sin(theta) r^2 H integrated by parts.  In H
// they are sum_q g_q (lap rho_q / 3 + rho_q lap f_q / (6 f_q)), g_q = kHb +
// C1A rho + C1B rho_q the factor of tau_q, lap f_q = sum_q' a_qq' lap rho_q'
// (a_qq' = k_q (C1A + C1B delta_qq')); gathered by lap rho_q' they are
// sum_q' c_q' lap rho_q' with c_q' = g_q'/3 + sum_q a_qq' w_q, w_q =
// g_q rho_q / (6 f_q), and over all space
//   int c_q' lap rho_q' = - int grad c_q' . grad rho_q'
//                       = - int sum_q'' (d c_q' / d rho_q'') grad rho_q'' . grad rho_q',
// the gradient products being the r^2-weighted Gpp, Gnn, Gpn of skyrme().
double laplacian_by_parts(double r, double s, const Nucleon& p, const Nucleon& n, const ModelState& m) {
  const double r2 = r * r;
  const double Gpp = r2 * (p.dr * p.dr) + p.dt * p.dt;
  const double Gnn = r2 * (n.dr * n.dr) + n.dt * n.dt;
  const double Gpn = r2 * p.dr * n.dr + p.dt * n.dt;
  const double C1A = m.C1A, C1B = m.C1B;
  const double rho = p.rho + n.rho;
  const double fp = 1.0 + kP * (C1A * rho + C1B * p.rho);
  const double fn = 1.0 + kN * (C1A * rho + C1B * n.rho);
  const double gp = kHb + C1A * rho + C1B * p.rho;
  const double gn = kHb + C1A * rho + C1B * n.rho;
  const double app = kP * (C1A + C1B), apn = kP * C1A, anp = kN * C1A, ann = kN * (C1A + C1B);
  // d w_q / d rho_q'.
  const double dwp_dp = ((C1A + C1B) * p.rho + gp) / (6.0 * fp) - gp * p.rho * app / (6.0 * fp * fp);
  const double dwp_dn = C1A * p.rho / (6.0 * fp) - gp * p.rho * apn / (6.0 * fp * fp);
  const double dwn_dp = C1A * n.rho / (6.0 * fn) - gn * n.rho * anp / (6.0 * fn * fn);
  const double dwn_dn = ((C1A + C1B) * n.rho + gn) / (6.0 * fn) - gn * n.rho * ann / (6.0 * fn * fn);
  // d c_q' / d rho_q''.
  const double dcp_dp = (C1A + C1B) / 3.0 + app * dwp_dp + anp * dwn_dp;
  const double dcp_dn = C1A / 3.0 + app * dwp_dn + anp * dwn_dn;
  const double dcn_dp = C1A / 3.0 + apn * dwp_dp + ann * dwn_dp;
  const double dcn_dn = (C1A + C1B) / 3.0 + apn * dwp_dn + ann * dwn_dn;
  const double h = -(dcp_dp * Gpp + (dcp_dn + dcn_dp) * Gpn + dcn_dn * Gnn);
  return 2.0 * m.PI * s * h;
}

bool needs_higher_angles(const ModelState& m) {
  return !quadrupole_only(m.B2P, m.B3P, m.B4P, m.B5P, m.B6P) ||
         !quadrupole_only(m.B2N, m.B3N, m.B4N, m.B5N, m.B6N);
}

}  // namespace

double HSKY(double r, double theta, const ModelState& m) {
  const ShapeHarmonics y(m.PI);
  const double K = angular_factor(m.PI);
  const Angles g = angles_of(theta, needs_higher_angles(m));
  const Nucleon p = nucleon(r, g, m.RHOP, m.RP, m.AP, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P, y, K);
  const Nucleon n = nucleon(r, g, m.RHON, m.RN, m.AN, m.B2N, m.B3N, m.B4N, m.B5N, m.B6N, y, K);
  return skyrme(r, g.s, p, n, m, thomas_fermi_factor(m.PI));
}

double HCEX(double r, double theta, const ModelState& m) {
  const double pi = m.PI;
  const double s = std::sin(theta);
  const double S = RADFN(std::cos(theta), pi, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P);
  const double rhop = fermi_density(m.RHOP, r, m.RP, S, m.AP);
  return exchange(r, s, rhop, pi, slater_factor(pi));
}

void FPOT(const int&, const double* x, const int&, double* f, void* user) {
  ModelContext& ctx = *static_cast<ModelContext*>(user);
  const ModelState& m = ctx.state;
  const PiConstants& k = ctx.constants();
  const double r = x[0];
  const Angles g = angles_of(x[1], needs_higher_angles(m));
  const Nucleon p =
      nucleon(r, g, m.RHOP, m.RP, m.AP, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P, k.harmonics, k.angular);
  const Nucleon n =
      nucleon(r, g, m.RHON, m.RN, m.AN, m.B2N, m.B3N, m.B4N, m.B5N, m.B6N, k.harmonics, k.angular);
  f[0] = skyrme(r, g.s, p, n, m, k.thomas_fermi);
  // HCEX's proton density is the same Fermi shape at the same point: p.rho.
  f[1] = exchange(r, g.s, p.rho, m.PI, k.slater);
}

void EPOT(double& E1, double& E2, ModelContext& ctx, int* neval) {
  double result[2];
  int n = 0, ifail = 0;
  model_cubature(2, 0.0, ctx.state.PI, FPOT, &ctx, ctx.state, ctx.epot_work(),
                 ModelContext::kEpotWork, result, n, ifail);
  if (ifail != 0) write_cubature_diagnostic("FPOT", n, ifail, ctx);
  E1 = result[0];
  E2 = result[1];
  if (neval) *neval = n;
}

double skyrme_gradient_form(double r, double sin_theta, const DensityGradient& p, const DensityGradient& n,
                            ModelContext& ctx) {
  const ModelState& m = ctx.state;
  const Nucleon P{p.rho, p.d_r, p.d_theta, 0.0}, N{n.rho, n.d_r, n.d_theta, 0.0};
  return skyrme(r, sin_theta, P, N, m, ctx.constants().thomas_fermi) + laplacian_by_parts(r, sin_theta, P, N, m);
}

double coulomb_exchange_density(double r, double sin_theta, double rho_p, ModelContext& ctx) {
  return exchange(r, sin_theta, rho_p, ctx.state.PI, ctx.constants().slater);
}

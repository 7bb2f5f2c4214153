#include "epot.hpp"

#include <cmath>

#include "modcub.hpp"
#include "shape.hpp"
#include "state.hpp"

namespace {

// hbar^2/2m factors of protons and neutrons (fm^2 MeV^-1), their squares,
// and the kinetic coefficient hbar^2/2m (MeV fm^2).
constexpr double kP = 0.0481924105676393;
constexpr double kN = 0.04824378840406536;
constexpr double kP2 = 0.002322508436319912;
constexpr double kN2 = 0.0023274631195762314;
constexpr double kHb = 20.750156166711086;

// Single-precision 2/3 and 5/3, and the Slater constants 1.08, 0.3333, 1.3333.
constexpr double kTwoThirds = 0.6666666865348816;
constexpr double kFiveThirds = 1.6666666269302368;
constexpr double kSlater = 1.0800000429153442;
constexpr double kThird = 0.33329999446868896;
constexpr double kFourThirds = 1.333299994468689;

// One kind of nucleon at one point: density, its r and theta derivatives, and
// r^2 times its Laplacian.
struct Nucleon {
  double rho, dr, dt, lap;
};

Nucleon nucleon(double r, double c, double s, const double cosk[7], double rho0, double R0,
                double a, double b2, double b3, double b4, double b5, double b6, double pi) {
  const double S = RADFN(c, pi, b2, b3, b4, b5, b6);
  const double e = std::exp((r - R0 * S) / a);
  Nucleon q;
  q.rho = rho0 / (1.0 + e);

  // dS/dtheta, dS/dtheta / sin(theta) and d2S/dtheta2; the second form of the
  // first derivative lets cot(theta) dS/dtheta go without a division by
  // sin(theta).
  double sp, sp_over_s, spp;
  radius_derivatives(c, s, cosk, pi, b2, b3, b4, b5, b6, sp, sp_over_s, spp);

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

constexpr int kNw = 1000000;
double g_work[kNw];

}  // namespace

double HSKY(double r, double theta, const ModelState& m) {
  const double pi = m.PI;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  double cosk[7] = {1.0, c, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (int k = 2; k <= 6; ++k) cosk[k] = std::cos(k * theta);

  const Nucleon p =
      nucleon(r, c, s, cosk, m.RHOP, m.RP, m.AP, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P, pi);
  const Nucleon n =
      nucleon(r, c, s, cosk, m.RHON, m.RN, m.AN, m.B2N, m.B3N, m.B4N, m.B5N, m.B6N, pi);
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

  const double tf = 0.6 * std::pow(3.0 * (pi * pi), kTwoThirds);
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

double HCEX(double r, double theta, const ModelState& m) {
  const double pi = m.PI;
  const double s = std::sin(theta);
  const double S = RADFN(std::cos(theta), pi, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P);
  const double rhop = m.RHOP / (1.0 + std::exp((r - m.RP * S) / m.AP));
  return -kSlater * std::pow(3.0 / pi, kThird) * std::pow(rhop, kFourThirds) * 2.0 * pi * (r * r) *
         s;
}

double HSKY(double r, double theta) { return HSKY(r, theta, MODEL); }

double HCEX(double r, double theta) { return HCEX(r, theta, MODEL); }

void FPOT(const int&, const double* x, const int&, double* f) {
  f[0] = HSKY(x[0], x[1]);
  f[1] = HCEX(x[0], x[1]);
}

void EPOT(double& E1, double& E2, int* neval) {
  static double result[2];
  int n = 0, ifail = 0;
  MODCUB(2, 0.0, MODEL.PI, FPOT, g_work, kNw, result, n, ifail);
  if (ifail != 0) CUBDIAG("FPOT", n, ifail);
  E1 = result[0];
  E2 = result[1];
  if (neval) *neval = n;
}

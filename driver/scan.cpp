#include "scan.hpp"

#include <chrono>
#include <cmath>

#include "brent.hpp"
#include "coulomb.hpp"
#include "densities.hpp"
#include "epot.hpp"
#include "report.hpp"
#include "state.hpp"

namespace {

// Widened single-precision constants of the closed-form Coulomb energy.
constexpr double kThird = 0.3333333432674408;
constexpr double kSix10 = 0.6000000238418579;
constexpr double kE2 = 1.440000057220459;
constexpr double kSqrt3 = 1.7320507764816284;
constexpr double kStep = 0.10000000149011612;
constexpr double kFitTol = 9.99999993922529e-09;

// Diffuseness correction of the uniform-sphere Coulomb energy.
double coul_f(double y) {
  const double y2 = y * y, y3 = y2 * y, y4 = y2 * y2, y5 = y4 * y, y6 = y4 * y2;
  return 1.0 - 2.5 * y2 + 3.005000114440918 * y3 + y4 - 4.822000026702881 * y5 +
         2.934000015258789 * y6;
}

// Deformation correction; reduces to 1 - b^2/(4 pi) for a sharp surface.
double coul_g(double b, double y, double pi) {
  const double b2 = b * b, b3 = b2 * b, b4 = b2 * b2;
  return 1.0 - b2 / (4.0 * pi) + y * b2 / (4.0 * pi) + 0.18799999356269836 * (y * y) * b2 -
         0.007000000216066837 * b3 + 0.017999999225139618 * b4;
}

// Counting forms of the radius objectives, used only when counters are
// asked for; they compute exactly what FRADP and FRADN compute.
RowStats* g_row = nullptr;
double counted(bool proton, double x) {
  int n = 0;
  const double v = RADOBJ(proton, x, &n);
  ++(proton ? g_row->fitp_evals : g_row->fitn_evals);
  (proton ? g_row->fitp_points : g_row->fitn_points) += n;
  return v;
}
double counted_fradp(const double& x) { return counted(true, x); }
double counted_fradn(const double& x) { return counted(false, x); }

}  // namespace

void SCAN(OutputFile& result, RowStats* stats) {
  ModelState& m = MODEL;
  double ip, in;

  // Spherical normalisation, and the uniform sphere of the same central
  // proton density.
  DENINT(ip, in);
  m.RHOP = m.Z / ip;
  m.RHON = (m.A - m.Z) / in;
  const double rsph = std::pow((3.0 * m.Z) * 0.25 / m.RHOP / m.PI, kThird);
  const double ecsph = m.Z * m.Z * kSix10 * kE2 / rsph;

  double beta2 = -0.5;
  for (int row = 1; row <= 11; ++row) {
    m.B2P = beta2;
    m.B2N = beta2;
    m.B3P = m.B4P = m.B5P = m.B6P = 0.0;
    m.B3N = m.B4N = m.B5N = m.B6N = 0.0;

    // Refit the radii so that the deformed shapes keep their normalisation.
    RowStats* st = stats ? &stats[row - 1] : nullptr;
    g_row = st;
    double xmin;
    BRENT(kRadiusFitLow, 7.0, kRadiusFitHigh, st ? counted_fradp : FRADP, kFitTol, xmin);
    m.RP = xmin;
    DENINT(ip, in);
    m.RHOP = m.Z / ip;
    BRENT(kRadiusFitLow, 7.0, kRadiusFitHigh, st ? counted_fradn : FRADN, kFitTol, xmin);
    m.RN = xmin;
    int n = 0;
    DENINT(ip, in, &n);
    m.RHON = (m.A - m.Z) / in;

    double e1, e2;
    int ne = 0;
    EPOT(e1, e2, &ne);
    const double esky = e1 + e2;
    m.GRIDOK = 0;
    if (st) {
      // Build and solve the grid ahead of the integral to time it; the
      // integral then finds it ready, with the same values.
      const auto t0 = std::chrono::steady_clock::now();
      VCOUL(0.0, 0.0);
      st->poisson_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      st->denint_points = n;
      st->epot_points = ne;
    }
    double ec;
    ECINT(ec, st ? &st->ecint_points : nullptr);

    const double omega = (m.PI / kSqrt3) * m.AP / rsph;
    const double ecoul = ecsph * coul_f(omega) * coul_g(beta2, omega, m.PI);
    const double out[6] = {beta2, omega, ec, ecoul, esky + ec, ecoul - ec};
    WRROW(result, out);
    WRROW(standard_output(), out);
    beta2 = beta2 + kStep;
  }
  g_row = nullptr;
}

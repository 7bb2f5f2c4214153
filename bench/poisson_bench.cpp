// The program's Poisson solve (HLMCYL for the Coulomb potential of a Fermi
// charge density on the 401 x 801 cylindrical grid), in its classic form and
// as nucdef runs it (the context form with the pivot table of the geometry and
// the columns of a level side by side: the same bits), timed side by side with
// two other solvers of the same discrete system:
//   (a) Eigen's SparseLU (COLAMD ordering) on the assembled five-point matrix;
//   (b) a fast Poisson solver: type-I sine transform in z (FFTW RODFT00),
//       one tridiagonal solve in r per mode, inverse transform.
// Reports the best and median times (wall clock, and the thread's CPU time,
// which other processes on a shared machine disturb less), their ratios, and
// the agreement of the solutions.  The solvers differ in the value of pi of the cyclic
// reduction's roots (single precision, as the program has it), so HLMCYL
// agrees with the other two to about 1e-5 of the solution's size, and they
// agree with each other to rounding.
#include <fftw3.h>

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include <cstring>
#include <time.h>

#include "hlmcyl.hpp"

namespace {

// The program's grid and density.
constexpr int MR = 400, NZ = 800, LDF = MR + 1;
constexpr double RMAX = 40.0, ZMAX = 40.0, ZCH = 82.0;
constexpr double PI = PISNGL;  // the program's pi
constexpr double DR = RMAX / MR, DZ = 2 * ZMAX / NZ;
constexpr int MU = MR, NU = NZ - 1;  // unknowns: i = 1..400, j = 2..800

double& at(std::vector<double>& F, int i, int j) {  // 1-based F(i, j)
  return F[static_cast<size_t>(j - 1) * LDF + (i - 1)];
}

// Right-hand side -4 pi rho at the unknowns, Z/d on r = RMAX and z = +-ZMAX.
std::vector<double> program_grid() {
  std::vector<double> F(static_cast<size_t>(LDF) * (NZ + 1));
  for (int j = 1; j <= NZ + 1; ++j)
    for (int i = 1; i <= MR + 1; ++i) {
      const double r = (i - 1) * DR, z = -ZMAX + (j - 1) * DZ;
      const double d = std::sqrt(r * r + z * z);
      const bool given = (i == MR + 1 || j == 1 || j == NZ + 1);
      at(F, i, j) = given ? ZCH / d : -4 * PI * 0.07 / (1 + std::exp((d - 6.8) / 0.45));
    }
  return F;
}

// Radial coefficients of row i (unscaled): axis row, then the five-point
// cylindrical form.
struct Radial {
  std::vector<double> a, b, c;
};
Radial radial() {
  Radial k{std::vector<double>(MU + 1), std::vector<double>(MU + 1), std::vector<double>(MU + 1)};
  const double h = DR / 2;
  k.a[1] = 0;
  k.b[1] = -4 / (DR * DR);
  k.c[1] = 4 / (DR * DR);
  for (int i = 2; i <= MU; ++i) {
    const double r = (i - 1) * DR;
    k.a[i] = (r - h) / (DR * DR * r);
    k.b[i] = -2 / (DR * DR);
    k.c[i] = (r + h) / (DR * DR * r);
  }
  return k;
}

// Right-hand side of the unknowns with the given boundary values moved over,
// unknown (i, j) at index (i-1) + (j-2) MU.
std::vector<double> folded_rhs(std::vector<double>& F, const Radial& k) {
  std::vector<double> g(static_cast<size_t>(MU) * NU);
  for (int j = 2; j <= NZ; ++j)
    for (int i = 1; i <= MU; ++i) {
      double v = at(F, i, j);
      if (i == MU) v -= k.c[MU] * at(F, MR + 1, j);
      if (j == 2) v -= at(F, i, 1) / (DZ * DZ);
      if (j == NZ) v -= at(F, i, NZ + 1) / (DZ * DZ);
      g[(i - 1) + static_cast<size_t>(j - 2) * MU] = v;
    }
  return g;
}

double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Timing {
  double best, median;        // wall clock
  double cpu_best, cpu_median;  // the thread's CPU time
};

Timing time_it(int runs, const std::function<void()>& setup, const std::function<void()>& work) {
  std::vector<double> t, c;
  for (int r = 0; r < runs; ++r) {
    setup();
    const double c0 = thread_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    work();
    const auto t1 = std::chrono::steady_clock::now();
    c.push_back(thread_seconds() - c0);
    t.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(t.begin(), t.end());
  std::sort(c.begin(), c.end());
  return {t.front(), t[t.size() / 2], c.front(), c[c.size() / 2]};
}

struct Diff {
  double abs, rel;
};
Diff compare(const std::vector<double>& x, const std::vector<double>& y) {
  double d = 0, m = 0;
  for (size_t k = 0; k < x.size(); ++k) {
    d = std::max(d, std::fabs(x[k] - y[k]));
    m = std::max(m, std::fabs(y[k]));
  }
  return {d, d / m};
}

}  // namespace

int main() {
  const std::vector<double> F0 = program_grid();
  std::vector<double> F0m = F0;
  const Radial k = radial();
  const std::vector<double> g = folded_rhs(F0m, k);

  // HLMCYL, as the program calls it.
  std::vector<double> F, W(10000);
  std::vector<double> bd(NZ + 1, 0.0);
  double PERT = 0;
  int IERR = 0;
  const Timing t_cr = time_it(
      20, [&] { F = F0; },
      [&] {
        HLMCYL(0.0, RMAX, MR, 5, bd.data(), bd.data(), -ZMAX, ZMAX, NZ, 1, bd.data(), bd.data(),
               0.0, F.data(), LDF, PERT, IERR, W.data());
      });
  std::vector<double> u_cr(g.size());
  for (int j = 2; j <= NZ; ++j)
    for (int i = 1; i <= MU; ++i) u_cr[(i - 1) + static_cast<size_t>(j - 2) * MU] = at(F, i, j);
  std::printf("HLMCYL: IERR %d, PERT %g, W(1) %g work locations\n", IERR, PERT, W[0]);

  // HLMCYL as nucdef calls it: the pivot table of the geometry (built once per
  // run and shared by the scan's threads) and 32 columns side by side.
  const double b0 = thread_seconds();
  const ShiftedPivots table = hlmcyl_pivots(0.0, RMAX, MR, 5, -ZMAX, ZMAX, NZ, 1, 0.0);
  const double t_table = thread_seconds() - b0;
  std::vector<double> batch(static_cast<size_t>(MU) * 32), Fc, Wc(10000);
  ReductionContext ctx;
  ctx.pivots = &table;
  ctx.batch = batch.data();
  ctx.batch_columns = 32;
  const Timing t_ctx = time_it(
      20, [&] { Fc = F0; },
      [&] {
        HLMCYL(0.0, RMAX, MR, 5, bd.data(), bd.data(), -ZMAX, ZMAX, NZ, 1, bd.data(), bd.data(),
               0.0, Fc.data(), LDF, PERT, IERR, Wc.data(), ctx);
      });
  const bool same = Fc.size() == F.size() &&
                    std::memcmp(Fc.data(), F.data(), sizeof(double) * F.size()) == 0;
  std::printf("HLMCYL with pivot table (%d shifts, %.1f MB, built in %.4f s CPU) and batches: %s\n",
              table.shifts(), table.shifts() * MU * 8e-6, t_table,
              same ? "the same bits as the classic form" : "DIFFERENT BITS");

  // (a) SparseLU on the assembled matrix; assembly, factorisation and solve
  // all timed.
  using SpMat = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
  const int n = MU * NU;
  Eigen::VectorXd rhs = Eigen::Map<const Eigen::VectorXd>(g.data(), n), x_lu;
  SpMat A(n, n);
  Eigen::SparseLU<SpMat, Eigen::COLAMDOrdering<int>> lu;
  double t_fact = 1e300;
  const Timing t_lu = time_it(
      3, [] {},
      [&] {
        std::vector<Eigen::Triplet<double>> trip;
        trip.reserve(static_cast<size_t>(5) * n);
        const double z2 = 1 / (DZ * DZ);
        for (int j = 2; j <= NZ; ++j)
          for (int i = 1; i <= MU; ++i) {
            const int row = (i - 1) + (j - 2) * MU;
            trip.emplace_back(row, row, k.b[i] - 2 * z2);
            if (i > 1) trip.emplace_back(row, row - 1, k.a[i]);
            if (i < MU) trip.emplace_back(row, row + 1, k.c[i]);
            if (j > 2) trip.emplace_back(row, row - MU, z2);
            if (j < NZ) trip.emplace_back(row, row + MU, z2);
          }
        A.setFromTriplets(trip.begin(), trip.end());
        A.makeCompressed();
        const auto f0 = std::chrono::steady_clock::now();
        lu.analyzePattern(A);
        lu.factorize(A);
        const auto f1 = std::chrono::steady_clock::now();
        t_fact = std::min(t_fact, std::chrono::duration<double>(f1 - f0).count());
        x_lu = lu.solve(rhs);
      });
  std::vector<double> u_lu(x_lu.data(), x_lu.data() + n);
  const double lu_res = (A * x_lu - rhs).cwiseAbs().maxCoeff() / rhs.cwiseAbs().maxCoeff();
  std::printf("SparseLU: info %d, nonzeros of L+U %ld, relative residual %.2e\n",
              static_cast<int>(lu.info()), static_cast<long>(lu.nnzL() + lu.nnzU()), lu_res);

  // (b) Sine transform in z, tridiagonal solves in r per mode.  Both
  // transforms read and write strided rows of a column-major buffer; plans
  // are made once (FFTW_MEASURE) outside the timing.
  std::vector<double> in(g.size()), hat(g.size()), u_fft(g.size()), dmul(MU + 1);
  fftw_r2r_kind kind = FFTW_RODFT00;
  const auto p0 = std::chrono::steady_clock::now();
  // Forward: for each row i the NU values along j (stride MU) -> the NU modes
  // of row i, same layout.  Backward likewise.
  fftw_plan fwd = fftw_plan_many_r2r(1, &NU, MU, in.data(), nullptr, MU, 1, hat.data(), nullptr,
                                     MU, 1, &kind, FFTW_MEASURE);
  fftw_plan bwd = fftw_plan_many_r2r(1, &NU, MU, hat.data(), nullptr, MU, 1, u_fft.data(),
                                     nullptr, MU, 1, &kind, FFTW_MEASURE);
  const auto p1 = std::chrono::steady_clock::now();
  const double scale = 1.0 / (2.0 * (NU + 1));
  const Timing t_fft = time_it(
      20, [&] { in = g; },
      [&] {
        fftw_execute(fwd);
        for (int m = 1; m <= NU; ++m) {
          // Eigenvalue of the z second difference for sin(pi m j/(NU+1)).
          const double lam = (2 * std::cos(M_PI * m / (NU + 1)) - 2) / (DZ * DZ);
          double* y = hat.data() + static_cast<size_t>(m - 1) * MU;
          double piv = k.b[1] + lam;
          dmul[1] = k.c[1] / piv;
          y[0] /= piv;
          for (int i = 2; i <= MU; ++i) {
            piv = k.b[i] + lam - k.a[i] * dmul[i - 1];
            dmul[i] = k.c[i] / piv;
            y[i - 1] = (y[i - 1] - k.a[i] * y[i - 2]) / piv;
          }
          for (int i = MU - 1; i >= 1; --i) y[i - 1] -= dmul[i] * y[i];
        }
        fftw_execute(bwd);
        for (double& v : u_fft) v *= scale;
      });
  fftw_destroy_plan(fwd);
  fftw_destroy_plan(bwd);

  std::printf("\nsolver                          best s    median s   CPU best  CPU median  CPU best/nucdef's\n");
  auto row = [&](const char* name, const Timing& t) {
    std::printf("%-30s %9.4f  %9.4f  %9.4f  %9.4f  %9.2f\n", name, t.best, t.median, t.cpu_best,
                t.cpu_median, t.cpu_best / t_ctx.cpu_best);
  };
  row("HLMCYL as nucdef runs it", t_ctx);
  row("HLMCYL (classic form)", t_cr);
  row("Eigen SparseLU (total)", t_lu);
  std::printf("  of which analyse+factorise  %9.4f\n", t_fact);
  row("FFTW sine transform + tridiag", t_fft);
  std::printf("  (FFTW planning %.3f s)\n", std::chrono::duration<double>(p1 - p0).count());
  std::printf("nucdef's solve / FFTW solver: %.2f (CPU best), %.2f (wall best)\n",
              t_ctx.cpu_best / t_fft.cpu_best, t_ctx.best / t_fft.best);

  const Diff d1 = compare(u_cr, u_lu), d2 = compare(u_fft, u_lu), d3 = compare(u_cr, u_fft);
  std::printf("\nagreement (max |difference|, relative to max |u| = %.6g)\n",
              *std::max_element(u_lu.begin(), u_lu.end()));
  std::printf("HLMCYL   vs SparseLU  %.3e  %.3e\n", d1.abs, d1.rel);
  std::printf("FFT      vs SparseLU  %.3e  %.3e\n", d2.abs, d2.rel);
  std::printf("HLMCYL   vs FFT       %.3e  %.3e\n", d3.abs, d3.rel);
  return 0;
}

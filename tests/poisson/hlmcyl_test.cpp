// HLMCYL against the discretised cylindrical equations themselves: the
// residual of the five-point equations with their boundary rules, the
// solvability shift of the singular problems, second-order convergence to
// smooth solutions, argument checks, and the program's own 400 x 800 solve.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "crint.hpp"
#include "hlmcyl.hpp"
#include "poisson_oracle.hpp"

using namespace poisson_oracle;

namespace {

struct Problem {
  double RLO, RHI;
  int MR, MBC;
  double ZLO, ZHI;
  int NZ, NBC;
  double XLAM;
};

int ifirst(int MBC) { return (MBC == 1 || MBC == 2) ? 2 : 1; }
int ilast(const Problem& p) { return (p.MBC == 1 || p.MBC == 4 || p.MBC == 5) ? p.MR : p.MR + 1; }
int jfirst(int NBC) { return (NBC == 1 || NBC == 2) ? 2 : 1; }
int jlast(const Problem& p) { return (p.NBC == 0 || p.NBC == 1 || p.NBC == 4) ? p.NZ : p.NZ + 1; }
bool unknown(const Problem& p, int i, int j) {
  return i >= ifirst(p.MBC) && i <= ilast(p) && j >= jfirst(p.NBC) && j <= jlast(p);
}

// Grid data of one call: F (LDF = MR + 3, two sentinel rows) and the four
// derivative arrays.
struct Data {
  int LDF;
  std::vector<double> F, BDRLO, BDRHI, BDZLO, BDZHI;
  double& f(int i, int j) { return F[(j - 1) * static_cast<size_t>(LDF) + (i - 1)]; }
  double f(int i, int j) const { return F[(j - 1) * static_cast<size_t>(LDF) + (i - 1)]; }
};

constexpr double SENT = -4.75e300;

Data make_data(const Problem& p) {
  Data d;
  d.LDF = p.MR + 3;
  d.F.assign(static_cast<size_t>(d.LDF) * (p.NZ + 1), SENT);
  d.BDRLO.assign(p.NZ + 1, 0.0);
  d.BDRHI.assign(p.NZ + 1, 0.0);
  d.BDZLO.assign(p.MR + 1, 0.0);
  d.BDZHI.assign(p.MR + 1, 0.0);
  return d;
}

// Random right-hand side, boundary values and derivative data.
Data noise_data(const Problem& p, uint64_t seed) {
  Data d = make_data(p);
  Lcg g(seed);
  for (int j = 1; j <= p.NZ + 1; ++j)
    for (int i = 1; i <= p.MR + 1; ++i) d.f(i, j) = g.next();
  for (auto* v : {&d.BDRLO, &d.BDRHI, &d.BDZLO, &d.BDZHI})
    for (double& x : *v) x = g.next();
  return d;
}

// The five-point operator at the unknown (i, j) applied to the grid values u
// (unknowns and given boundary values), with ghost values from the
// derivative data, periodic wrap in z, and the axis rule.  Returns the value
// and, in *scale, the sum of the magnitudes of its terms.
double apply(const Problem& p, const Data& in, const Data& u, int i, int j, double* scale) {
  const double DR = (p.RHI - p.RLO) / p.MR, DZ = (p.ZHI - p.ZLO) / p.NZ, h = DR / 2;
  const double uij = u.f(i, j);
  double radial, rscale;
  if ((p.MBC == 5 || p.MBC == 6) && i == 1) {
    radial = 4.0 / (DR * DR) * (u.f(2, j) - uij);
    rscale = 4.0 / (DR * DR) * (std::fabs(u.f(2, j)) + std::fabs(uij));
  } else {
    const double r = p.RLO + (i - 1) * DR;
    const double um = (i == 1) ? u.f(2, j) - 2 * DR * in.BDRLO[j - 1] : u.f(i - 1, j);
    const double up = (i == p.MR + 1) ? u.f(p.MR, j) + 2 * DR * in.BDRHI[j - 1] : u.f(i + 1, j);
    radial = ((r - h) * um - 2 * r * uij + (r + h) * up) / (r * DR * DR) + p.XLAM * uij / (r * r);
    rscale = ((r - h) * std::fabs(um) + 2 * r * std::fabs(uij) + (r + h) * std::fabs(up)) /
                 (r * DR * DR) +
             std::fabs(p.XLAM * uij / (r * r));
  }
  double zm, zp;
  if (j == 1) {
    zm = (p.NBC == 0) ? u.f(i, p.NZ) : u.f(i, 2) - 2 * DZ * in.BDZLO[i - 1];
  } else {
    zm = u.f(i, j - 1);
  }
  if (j == p.NZ + 1) {
    zp = u.f(i, p.NZ) + 2 * DZ * in.BDZHI[i - 1];
  } else if (p.NBC == 0 && j == p.NZ) {
    zp = u.f(i, 1);
  } else {
    zp = u.f(i, j + 1);
  }
  *scale = rscale + (std::fabs(zm) + 2 * std::fabs(uij) + std::fabs(zp)) / (DZ * DZ);
  return radial + (zm - 2 * uij + zp) / (DZ * DZ);
}

// Work length that always suffices.
int hlmcyl_work(const Problem& p) {
  const int MU = ilast(p) - ifirst(p.MBC) + 1, NU = jlast(p) - jfirst(p.NBC) + 1;
  return 3 * MU + crsolv_work(MU, NU);
}

struct Result {
  Data u;
  double PERT;
  int IERR;
  std::vector<double> W;
};

Result run(const Problem& p, const Data& in, const ReductionContext& ctx = ReductionContext{}) {
  Result r{in, 12345.0, -1, std::vector<double>(hlmcyl_work(p) + 32, SENT)};
  HLMCYL(p.RLO, p.RHI, p.MR, p.MBC, in.BDRLO.data(), in.BDRHI.data(), p.ZLO, p.ZHI, p.NZ, p.NBC,
         in.BDZLO.data(), in.BDZHI.data(), p.XLAM, r.u.F.data(), in.LDF, r.PERT, r.IERR,
         r.W.data(), ctx);
  return r;
}

// Largest residual of the solved equations relative to the size of their
// terms; also checks that everything but the unknowns is untouched (for
// NBC 0 the column NZ+1 must repeat column 1) and that W(1) counts exactly
// the work locations written.
double max_residual(const Problem& p, const Data& in, const Result& r) {
  double worst = 0.0;
  for (int j = 1; j <= p.NZ + 1; ++j)
    for (int i = 1; i <= r.u.LDF; ++i) {
      if (i <= p.MR + 1 && unknown(p, i, j)) {
        double scale;
        const double lhs = apply(p, in, r.u, i, j, &scale);
        const double res = lhs - (in.f(i, j) - r.PERT);
        worst = std::max(worst, std::fabs(res) / (scale + std::fabs(in.f(i, j))));
      } else if (p.NBC == 0 && j == p.NZ + 1 && i >= ifirst(p.MBC) && i <= ilast(p)) {
        EXPECT_EQ(r.u.f(i, j), r.u.f(i, 1));
      } else {
        EXPECT_TRUE(same_bits(r.u.f(i, j), in.f(i, j))) << "F(" << i << "," << j << ") changed";
      }
    }
  const int used = static_cast<int>(r.W[0]);
  EXPECT_EQ(r.W[0], used);
  for (size_t k = used; k < r.W.size(); ++k)
    EXPECT_TRUE(same_bits(r.W[k], SENT)) << "W(" << k + 1 << ") beyond W(1)";
  return worst;
}

bool singular(const Problem& p) {
  return p.XLAM == 0 && (p.MBC == 3 || p.MBC == 6) && (p.NBC == 0 || p.NBC == 3);
}

// The constant that makes a singular problem consistent: the mean of the
// folded right-hand side weighted by the left null vector of the operator,
// computed from the operator itself (its value on the boundary data alone
// is what the folding moves to the right-hand side).
double expected_pert(const Problem& p, const Data& in) {
  Data zero = in;
  for (int j = 1; j <= p.NZ + 1; ++j)
    for (int i = 1; i <= p.MR + 1; ++i)
      if (unknown(p, i, j)) zero.f(i, j) = 0.0;
  const double DR = (p.RHI - p.RLO) / p.MR;
  double num = 0.0, den = 0.0;
  for (int j = jfirst(p.NBC); j <= jlast(p); ++j)
    for (int i = ifirst(p.MBC); i <= ilast(p); ++i) {
      double wr = p.RLO + (i - 1) * DR;
      if (i == 1) wr = (p.MBC == 6) ? DR / 8 : (p.RLO + DR / 2) / 2;
      if (i == p.MR + 1) wr = (p.RHI - DR / 2) / 2;
      const double wz = (p.NBC == 3 && (j == 1 || j == p.NZ + 1)) ? 0.5 : 1.0;
      double s;
      num += wr * wz * (in.f(i, j) - apply(p, in, zero, i, j, &s));
      den += wr * wz;
    }
  return num / den;
}

// A singular problem's solution is fixed up to a constant: the largest
// difference of two solutions less its mean, relative to the second one
// less its mean.
double singular_gap(const Problem& p, const Result& a, const Result& b) {
  double mean_a = 0.0, mean_b = 0.0;
  int n = 0;
  for (int j = jfirst(p.NBC); j <= jlast(p); ++j)
    for (int i = ifirst(p.MBC); i <= ilast(p); ++i, ++n) {
      mean_a += a.u.f(i, j);
      mean_b += b.u.f(i, j);
    }
  mean_a /= n;
  mean_b /= n;
  double d = 0.0, m = 0.0;
  for (int j = jfirst(p.NBC); j <= jlast(p); ++j)
    for (int i = ifirst(p.MBC); i <= ilast(p); ++i) {
      d = std::max(d, std::fabs((a.u.f(i, j) - mean_a) - (b.u.f(i, j) - mean_b)));
      m = std::max(m, std::fabs(b.u.f(i, j) - mean_b));
    }
  return d / m;
}

}  // namespace

// MBC 1..6 x NBC 0..4 x lambda zero, positive and negative, on small grids
// of odd and even sizes.  With the exact pi the reduction is an exact
// factorisation and the residual is rounding; with the program's pi it is
// bounded by the root error times the number of columns.
TEST(HLMCYL, SolvesTheDiscreteEquationsForEveryBoundaryRule) {
  const int MRs[] = {4, 7, 8};
  const int NZs[] = {4, 5, 8, 9, 17};
  double worst_exact = 0.0, worst_single = 0.0;
  for (int MBC = 1; MBC <= 6; ++MBC)
    for (int NBC = 0; NBC <= 4; ++NBC)
      for (double RLO : {0.0, 1.0})
        for (double XLAM : {0.0, 0.7, -1.3}) {
          if ((MBC == 3 || MBC == 4) && RLO == 0) continue;
          if (MBC >= 5 && (RLO != 0 || XLAM != 0)) continue;
          // A positive lambda/r^2 next to the axis makes the blocks strongly
          // indefinite; their conditioning then dominates the root error.
          if (RLO == 0 && XLAM > 0) continue;
          for (int MR : MRs)
            for (int NZ : NZs) {
              const Problem p{RLO, RLO + 1.0, MR, MBC, -0.5, 1.0, NZ, NBC, XLAM};
              SCOPED_TRACE(testing::Message() << "MBC=" << MBC << " NBC=" << NBC << " RLO=" << RLO
                                              << " XLAM=" << XLAM << " MR=" << MR << " NZ=" << NZ);
              const Data in = noise_data(p, MBC * 1000 + NBC * 100 + MR * 10 + NZ);
              const Result r1 = run(p, in);
              EXPECT_EQ(r1.IERR, XLAM > 0 ? 11 : 0);
              if (singular(p)) {
                const double want = expected_pert(p, in);
                EXPECT_NEAR(r1.PERT, want, 1e-13 * (1 + std::fabs(want)));
              } else {
                EXPECT_EQ(r1.PERT, 0.0);
              }
              const double e1 = max_residual(p, in, r1);
              EXPECT_LE(e1, 3e-8 * p.NZ);
              worst_single = std::max(worst_single, e1 / p.NZ);
              const Result r2 = run(p, in, exact_pi());
              const double e2 = max_residual(p, in, r2);
              EXPECT_LE(e2, 1e-13);
              worst_exact = std::max(worst_exact, e2);
              EXPECT_EQ(r2.W[0], r1.W[0]);
              EXPECT_EQ(r2.PERT, r1.PERT);
              if (singular(p)) {
                EXPECT_LE(singular_gap(p, r1, r2), 2e-7 * p.NZ);
              }
            }
        }
  std::printf("worst relative residual: exact pi %.3g, single pi %.3g per z interval\n",
              worst_exact, worst_single);
}

// The singular problems (lambda = 0, reflecting or axis ends in r, periodic
// or reflecting ends in z) on grids where the last pivot of their singular
// Neumann factor is a rounding residue well above eps times its terms: the
// residue must still be recognised, or a huge multiple of the constant is
// added and the shape is lost.  With the program's pi the solution matches
// the exact-pi one up to a constant, to N * 3e-8; the exact-pi solution
// satisfies the equations (right-hand side less PERT) to rounding, which
// here grows with the grid (nothing damps the error of the constant mode).
TEST(HLMCYL, SingularProblemsKeepTheirShapeWithTheProgramsPi) {
  struct Case {
    int MBC, NBC, MR, NZ;
  };
  const Case cases[] = {{3, 3, 4, 8},   {6, 0, 5, 32},   {3, 0, 7, 80},
                        {6, 3, 16, 160}, {3, 3, 40, 511}, {6, 3, 400, 800}};
  for (const Case& c : cases) {
    const Problem p{c.MBC == 3 ? 1.0 : 0.0, 2.0, c.MR, c.MBC, -0.5, 1.0, c.NZ, c.NBC, 0.0};
    SCOPED_TRACE(testing::Message() << "MBC=" << c.MBC << " NBC=" << c.NBC << " MR=" << c.MR
                                    << " NZ=" << c.NZ);
    const Data in = noise_data(p, c.MR + c.NZ);
    const Result r1 = run(p, in);
    const Result r2 = run(p, in, exact_pi());
    EXPECT_EQ(r1.PERT, r2.PERT);
    EXPECT_NEAR(r1.PERT, expected_pert(p, in), 1e-12);
    EXPECT_LE(singular_gap(p, r1, r2), 3e-8 * p.NZ);
    EXPECT_LE(max_residual(p, in, r2), 8 * EPS * (p.MR + p.NZ));
  }
}

namespace {

struct Smooth {
  Problem p;  // MR and NZ are set per refinement
  std::function<double(double, double)> u, ur, uz, f;
};

// Fills the data of a smooth solution u: f at the unknowns, u at the
// Dirichlet nodes, du/dr and du/dz on the Neumann sides.
Data smooth_data(const Smooth& s, const Problem& p) {
  Data d = make_data(p);
  const double DR = (p.RHI - p.RLO) / p.MR, DZ = (p.ZHI - p.ZLO) / p.NZ;
  for (int j = 1; j <= p.NZ + 1; ++j)
    for (int i = 1; i <= p.MR + 1; ++i) {
      const double r = p.RLO + (i - 1) * DR, z = p.ZLO + (j - 1) * DZ;
      d.f(i, j) = unknown(p, i, j) ? s.f(r, z) : s.u(r, z);
      if (i == 1) d.BDZLO[0] = 0;  // (filled below)
    }
  for (int j = 1; j <= p.NZ + 1; ++j) {
    const double z = p.ZLO + (j - 1) * DZ;
    d.BDRLO[j - 1] = s.ur(p.RLO, z);
    d.BDRHI[j - 1] = s.ur(p.RHI, z);
  }
  for (int i = 1; i <= p.MR + 1; ++i) {
    const double r = p.RLO + (i - 1) * DR;
    d.BDZLO[i - 1] = s.uz(r, p.ZLO);
    d.BDZHI[i - 1] = s.uz(r, p.ZHI);
  }
  return d;
}

}  // namespace

// The discrete solution converges to the smooth one at second order
// (error ratio 4 per halving of both steps).  Singular problems are compared
// up to their free constant.
TEST(HLMCYL, ConvergesAtSecondOrderToSmoothSolutions) {
  auto g = [](double r) { return std::exp(-r * r); };
  const Smooth gauss_cos = {
      {}, [g](double r, double z) { return g(r) * std::cos(z); },
      [g](double r, double z) { return -2 * r * g(r) * std::cos(z); },
      [g](double r, double z) { return -g(r) * std::sin(z); },
      [g](double r, double z) { return (4 * r * r - 5) * g(r) * std::cos(z); }};
  auto helm = [](double lam) {
    return Smooth{{},
                  [](double r, double z) { return std::cos(r) * std::cos(z); },
                  [](double r, double z) { return -std::sin(r) * std::cos(z); },
                  [](double r, double z) { return -std::cos(r) * std::sin(z); },
                  [lam](double r, double z) {
                    return (-2 * std::cos(r) - std::sin(r) / r + lam * std::cos(r) / (r * r)) *
                           std::cos(z);
                  }};
  };
  struct Case {
    Smooth s;
    Problem p;
  };
  const double PI = 3.141592653589793;
  std::vector<Case> cases = {
      {gauss_cos, {0.0, 3.0, 0, 5, -2.0, 2.0, 0, 1, 0.0}},   // the program's rules
      {gauss_cos, {0.0, 2.5, 0, 6, -1.0, 2.0, 0, 2, 0.0}},
      {gauss_cos, {0.0, 2.5, 0, 6, 0.0, PI, 0, 3, 0.0}},     // singular
      {gauss_cos, {0.0, 2.0, 0, 5, 0.0, 2 * PI, 0, 0, 0.0}},  // periodic
      {helm(-1.0), {0.5, 2.5, 0, 3, -1.0, 1.5, 0, 4, -1.0}},
      {helm(-0.5), {1.0, 3.0, 0, 4, 0.0, 2 * PI, 0, 0, -0.5}},
      {helm(0.4), {0.5, 2.0, 0, 2, -1.0, 1.0, 0, 1, 0.4}},
      {helm(0.0), {0.5, 2.0, 0, 1, -1.0, 1.0, 0, 3, 0.0}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "MBC=" << c.p.MBC << " NBC=" << c.p.NBC);
    double prev = 0.0;
    for (int n : {16, 32, 64, 128}) {
      Problem p = c.p;
      p.MR = n;
      p.NZ = 2 * n;
      const Data in = smooth_data(c.s, p);
      const Result r = run(p, in);
      const double DR = (p.RHI - p.RLO) / p.MR, DZ = (p.ZHI - p.ZLO) / p.NZ;
      // Error at the unknowns, less its mean for a singular problem.
      double mean = 0.0;
      int count = 0;
      for (int pass = 0; pass < 2; ++pass) {
        double err = 0.0;
        for (int j = jfirst(p.NBC); j <= jlast(p); ++j)
          for (int i = ifirst(p.MBC); i <= ilast(p); ++i) {
            const double e = r.u.f(i, j) - c.s.u(p.RLO + (i - 1) * DR, p.ZLO + (j - 1) * DZ);
            if (pass == 0) {
              mean += e;
              ++count;
            } else {
              err = std::max(err, std::fabs(e - mean));
            }
          }
        if (pass == 0) mean = singular(p) ? mean / count : 0.0;
        if (pass == 1) {
          if (prev > 0) {
            const double order = std::log2(prev / err);
            EXPECT_GT(order, 1.8) << "n=" << n << " err=" << err;
            EXPECT_LT(order, 2.3) << "n=" << n << " err=" << err;
          }
          prev = err;
        }
      }
    }
  }
}

// Each failing check overwrites the code of an earlier one; MR <= 3 wins
// over everything.  Nothing is written to F, W or PERT on an error.
TEST(HLMCYL, ArgumentChecksWithTheirPrecedence) {
  struct Case {
    Problem p;
    int LDF;
    int code;
  };
  const Case cases[] = {
      {{0.0, 1.0, 3, 5, -1, 1, 8, 1, 0.0}, 4, 12},
      {{-1.0, -2.0, 3, 9, 1, -1, 2, 9, 1.0}, 1, 12},  // 12 wins over everything
      {{0.0, 1.0, 4, 5, -1, 1, 3, 1, 0.0}, 5, 5},
      {{-1.0, 1.0, 8, 1, -1, 1, 8, 1, 0.0}, 9, 1},
      {{2.0, 1.0, 8, 1, -1, 1, 8, 1, 0.0}, 9, 2},
      {{-1.0, -2.0, 8, 1, -1, 1, 8, 1, 0.0}, 9, 2},  // 2 over 1
      {{0.0, 1.0, 8, 0, -1, 1, 8, 1, 0.0}, 9, 3},
      {{0.0, 1.0, 8, 7, -1, 1, 8, 1, 0.0}, 9, 3},
      {{0.5, 1.0, 8, 7, -1, 1, 8, 1, 0.0}, 9, 8},  // out-of-range MBC counts as >= 5
      {{0.0, 1.0, 8, 5, 1, 1, 8, 1, 0.0}, 9, 4},
      {{0.0, 1.0, 8, 5, -1, 1, 8, 5, 0.0}, 9, 6},
      {{0.0, 1.0, 8, 5, -1, 1, 3, -1, 0.0}, 9, 6},  // 6 over 5
      {{0.0, 1.0, 8, 3, -1, 1, 8, 1, 0.0}, 9, 7},
      {{0.0, 1.0, 8, 4, -1, 1, 8, 1, 0.0}, 9, 7},
      {{0.0, 1.0, 8, 5, -1, 1, 8, 1, 1.0}, 9, 9},
      {{0.0, 1.0, 8, 6, -1, 1, 8, 1, -1.0}, 9, 9},
      {{0.5, 1.0, 8, 5, -1, 1, 8, 1, 0.0}, 9, 8},
      {{0.5, 1.0, 8, 6, -1, 1, 8, 1, 1.0}, 9, 8},
      {{0.0, 1.0, 8, 5, -1, 1, 8, 1, 0.0}, 8, 10},
      {{-1.0, 1.0, 8, 3, -1, 1, 8, 1, 0.0}, 8, 10},  // 10 over 1
      {{0.0, 1.0, 8, 3, -1, 1, 8, 1, 0.0}, 8, 10},   // 10 over 7
  };
  for (const Case& c : cases) {
    const Problem& p = c.p;
    SCOPED_TRACE(testing::Message() << "expected code " << c.code);
    const int ncol = std::max(p.NZ + 1, 1);
    std::vector<double> F(static_cast<size_t>(std::max(p.MR + 3, 1)) * ncol, SENT);
    std::vector<double> W(64, SENT), BD(16, 0.0);
    double PERT = 7.0;
    int IERR = -1;
    HLMCYL(p.RLO, p.RHI, p.MR, p.MBC, BD.data(), BD.data(), p.ZLO, p.ZHI, p.NZ, p.NBC, BD.data(),
           BD.data(), p.XLAM, F.data(), c.LDF, PERT, IERR, W.data());
    EXPECT_EQ(IERR, c.code);
    EXPECT_EQ(PERT, 7.0);
    for (double x : F) EXPECT_TRUE(same_bits(x, SENT));
    for (double x : W) EXPECT_TRUE(same_bits(x, SENT));
  }
}

// The program's own call: the Coulomb potential of a Fermi charge density,
// r in [0, 40] (MR = 400, axis), z in [-40, 40] (NZ = 800), the potential
// Z/d given on the outer sides.  8796 work locations (7596 of them the
// block solver's).  The exact-pi solve satisfies the discrete equations to
// rounding; the program's pi moves the solution by about N * 3e-8 of its
// size.
TEST(HLMCYL, ProgramsCoulombSolve) {
  const Problem p{0.0, 40.0, 400, 5, -40.0, 40.0, 800, 1, 0.0};
  Data in = make_data(p);
  in.LDF = 401;
  in.F.assign(401 * 801, 0.0);
  const double PI = PISNGL, Zc = 82.0;
  for (int j = 1; j <= 801; ++j)
    for (int i = 1; i <= 401; ++i) {
      const double r = (i - 1) * 0.1, z = -40.0 + (j - 1) * 0.1, d = std::sqrt(r * r + z * z);
      const bool boundary = (i == 401 || j == 1 || j == 801);
      in.f(i, j) = boundary ? Zc / d : -4 * PI * 0.07 / (1 + std::exp((d - 6.8) / 0.45));
    }
  const Result r1 = run(p, in);
  EXPECT_EQ(r1.IERR, 0);
  EXPECT_EQ(r1.PERT, 0.0);
  EXPECT_EQ(r1.W[0], 8796.0);
  EXPECT_EQ(r1.W[3 * 400], 7596.0);
  const double e1 = max_residual(p, in, r1);
  EXPECT_LE(e1, 3e-8 * p.NZ);
  const Result r2 = run(p, in, exact_pi());
  const double e2 = max_residual(p, in, r2);
  EXPECT_LE(e2, 1e-13);
  const double diff = relerr(r1.u.F, r2.u.F);
  EXPECT_LE(diff, 799 * 3e-8);
  // At the centre of a spherical charge rho the potential is
  // 4 pi Int rho(r) r dr; the boundary values Z/d instead of Q/d for the
  // charge Q of the density shift it by (Z - Q)/d averaged over the sides,
  // d between 40 and 40 sqrt(2).
  double centre = 0.0, charge = 0.0;
  for (int k = 0; k < 40000; ++k) {  // midpoint rule on [0, 40]
    const double x = (k + 0.5) * 1e-3, rho = 0.07 / (1 + std::exp((x - 6.8) / 0.45));
    centre += 4 * PI * rho * x * 1e-3;
    charge += 4 * PI * rho * x * x * 1e-3;
  }
  const double lo = (Zc - charge) / 40.0, hi = (Zc - charge) / (40.0 * std::sqrt(2.0));
  EXPECT_GT(r1.u.f(1, 401), centre + std::min(lo, hi));
  EXPECT_LT(r1.u.f(1, 401), centre + std::max(lo, hi));
  std::printf("program's solve: residual %.3g (exact pi %.3g), pi effect %.3g relative\n", e1,
              e2, diff);
}

// Computations in contexts of their own: the integrands give the point functions' bits,
// a potential grid built for another density is never read, the fast grid build and
// solve give the bits of a plain fill and the classic solve, and computations on
// several threads at once give the bits of the same computations one after the other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "context.hpp"
#include "coulomb.hpp"
#include "densities.hpp"
#include "epot.hpp"
#include "hlmcyl.hpp"
#include "shape.hpp"
#include "state.hpp"

namespace {

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Lead-208 with the shipped parameters at a deformation, normalised as the
// spherical scan normalises it.
void setup(ModelState& m, double beta2) {
  m = ModelState{};
  SETCON(m);
  m.A = 208.0;
  m.Z = 82.0;
  m.AP = 0.3685;
  m.RP = 6.8356;
  m.AN = 0.4611;
  m.RN = 6.9086;
  m.RHOP = 0.0631;
  m.RHON = 0.0912;
  m.B2P = m.B2N = beta2;
}

// Shapes that take each path: quadrupole only (also tiny and zero b2, -0, the
// scan's 7.45e-9), higher multipoles, odd ones, different proton and neutron shapes.
struct Shape {
  double b2p, b3p, b4p, b2n, b4n, b6n;
};
constexpr Shape kShapes[] = {
    {0.3, 0, 0, 0.3, 0, 0},          {-0.5, 0, 0, -0.5, 0, 0},   {7.450580596923828e-09, 0, 0, 7.450580596923828e-09, 0, 0},
    {0.0, 0, 0, 0.0, 0, 0},          {-0.0, 0, 0, 0.0, 0, 0},    {1e-250, 0, 0, 1e-250, 0, 0},
    {0.2, 0, 0.1, 0.2, 0.1, 0},      {0.2, 0.15, 0, 0.2, 0, 0},  {0.25, 0, 0, 0.1, -0.05, 0.02},
};

void apply(ModelState& m, const Shape& s) {
  m.B2P = s.b2p;
  m.B3P = s.b3p;
  m.B4P = s.b4p;
  m.B2N = s.b2n;
  m.B4N = s.b4n;
  m.B6N = s.b6n;
}

}  // namespace

// What FDENS and FPOT share between their components (angle, volume element,
// radius function, proton density), and the quadrupole-only short cuts, leave
// every value as DENSP, DENSN, HSKY and HCEX give it.
TEST(Context, IntegrandsGiveThePointFunctionsBits) {
  ModelContext ctx;
  setup(ctx.state, 0.0);
  for (const Shape& s : kShapes) {
    apply(ctx.state, s);
    const ModelState& m = ctx.state;
    SCOPED_TRACE(testing::Message() << "b2p=" << s.b2p << " b3p=" << s.b3p << " b4p=" << s.b4p);
    for (double r : {0.05, 1.3, 5.9, 6.8, 7.7, 12.0, 39.9})
      for (double theta : {1e-3, 0.4, 1.2, 1.5707963267948966, 2.2, 3.1}) {
        const double x[2] = {r, theta};
        double f[2];
        FDENS(2, x, 2, f, &ctx);
        EXPECT_TRUE(same_bits(f[0], DENSP(r, theta, m))) << r << " " << theta;
        EXPECT_TRUE(same_bits(f[1], DENSN(r, theta, m))) << r << " " << theta;
        FPOT(2, x, 2, f, &ctx);
        EXPECT_TRUE(same_bits(f[0], HSKY(r, theta, m))) << r << " " << theta;
        EXPECT_TRUE(same_bits(f[1], HCEX(r, theta, m))) << r << " " << theta;
      }
  }
}

// With b3..b6 zero the radius function is 1 + b2 Y2 alone: the full sum's bits,
// for either sign of the zeros.
TEST(Context, QuadrupoleRadiusFunctionIsTheFullSum) {
  const double pi = 3.1415927410125732;
  for (double b2 : {0.3, -0.5, 7.450580596923828e-09, 0.0, -0.0, 2.0})
    for (double z : {0.0, -0.0})
      for (double c = -1.0; c <= 1.0; c += 0.0625) {
        const double c2 = c * c, c3 = c2 * c, c4 = c2 * c2, c5 = c4 * c, c6 = c4 * c2;
        const double full =
            1.0 + b2 * (0.25 * std::sqrt(5.0 / pi) * (3.0 * c2 - 1.0)) +
            z * (0.25 * std::sqrt(7.0 / pi) * (5.0 * c3 - 3.0 * c)) +
            z * (0.0625 * std::sqrt(9.0 / pi) * (35.0 * c4 - 30.0 * c2 + 3.0)) +
            z * (0.0625 * std::sqrt(11.0 / pi) * (63.0 * c5 - 70.0 * c3 + 15.0 * c)) +
            z * (0.03125 * std::sqrt(13.0 / pi) * (231.0 * c6 - 315.0 * c4 + 105.0 * c2 - 5.0));
        EXPECT_TRUE(same_bits(RADFN(c, pi, b2, z, z, z, z), full)) << b2 << " " << c;
      }
}

// GRIDOK says 1, but the proton density changed since the grid was built: the
// grid is built again, for the density of now.
TEST(Context, StaleGridIsRebuilt) {
  ModelContext ctx, fresh;
  setup(ctx.state, 0.2);
  ctx.state.GRIDOK = 0;
  const double before = VCOUL(1.0, 2.0, ctx);
  EXPECT_EQ(ctx.state.GRIDOK, 1);
  ctx.state.RP = 7.2;  // GRIDOK still 1
  const double after = VCOUL(1.0, 2.0, ctx);
  setup(fresh.state, 0.2);
  fresh.state.RP = 7.2;
  fresh.state.GRIDOK = 0;
  EXPECT_TRUE(same_bits(after, VCOUL(1.0, 2.0, fresh)));
  EXPECT_NE(before, after);
  for (auto change : {+[](ModelState& m) { m.B4P = 0.1; }, +[](ModelState& m) { m.Z = 80.0; },
                      +[](ModelState& m) { m.RHOP = 0.07; }}) {
    change(ctx.state);
    change(fresh.state);
    fresh.state.GRIDOK = 0;
    EXPECT_TRUE(same_bits(VCOUL(3.0, -1.0, ctx), VCOUL(3.0, -1.0, fresh)));
  }
}

// The grid as the program builds it (filled column by column, solved with the
// shared pivot table and columns side by side) against the plainest build:
// every node filled by the formula row by row, the classic solve.
TEST(Context, PotentialGridIsThePlainBuildAndClassicSolve) {
  for (const Shape& s : {kShapes[0], kShapes[7]}) {
    ModelContext ctx;
    setup(ctx.state, 0.0);
    apply(ctx.state, s);
    const ModelState& m = ctx.state;
    ctx.state.GRIDOK = 0;
    VCOUL(0.0, 0.0, ctx);

    const int MR = 400, NZ = 800, LD = MR + 1;
    std::vector<double> F(static_cast<size_t>(LD) * (NZ + 1)), W(10000), bd(NZ + 1, 0.0);
    const double DR = m.RMAX / 400.0, DZ = (m.ZMAX - (-m.ZMAX)) / 800.0;
    for (int i = 1; i <= MR + 1; ++i)
      for (int j = 1; j <= NZ + 1; ++j) {
        const double r = static_cast<double>(i - 1) * DR;
        const double z = static_cast<double>(j - 1) * DZ + (-m.ZMAX);
        const double d = std::sqrt(z * z + r * r);
        double v;
        if (i == MR + 1 || j == 1 || j == NZ + 1) {
          v = m.Z / d;
        } else if (d == 0.0) {
          v = -4.0 * m.PI * m.RHOP;
        } else {
          const double S = RADFN(z / d, m.PI, m.B2P, m.B3P, m.B4P, m.B5P, m.B6P);
          v = -4.0 * m.PI * (m.RHOP / (std::exp((d - m.RP * S) / m.AP) + 1.0));
        }
        F[(i - 1) + static_cast<size_t>(j - 1) * LD] = v;
      }
    double pert;
    int ierr;
    HLMCYL(0.0, m.RMAX, MR, 5, bd.data(), bd.data(), -m.ZMAX, m.ZMAX, NZ, 1, bd.data(),
           bd.data(), 0.0, F.data(), LD, pert, ierr, W.data());
    int differ = 0;
    for (int j = 1; j <= NZ + 1; ++j)
      for (int i = 1; i <= MR + 1; ++i)
        differ += !same_bits(potential_node(i, j, ctx), F[(i - 1) + static_cast<size_t>(j - 1) * LD]);
    EXPECT_EQ(differ, 0) << "b3p=" << s.b3p;
  }
}

// Four computations (volumes, energies, Coulomb energy) of different
// deformations on four threads at once, in contexts sharing one pivot table,
// give the bits of the same computations one after the other in one context.
TEST(Context, ComputationsOnThreadsGiveTheSequentialBits) {
  const double betas[] = {-0.4, -0.1, 0.2, 0.5};
  struct Result {
    double ip, in, e1, e2, ec;
  };
  auto compute = [](ModelContext& ctx, double beta2) {
    setup(ctx.state, beta2);
    Result r;
    DENINT(r.ip, r.in, ctx);
    EPOT(r.e1, r.e2, ctx);
    ctx.state.GRIDOK = 0;
    ECINT(r.ec, ctx);
    return r;
  };
  std::vector<Result> sequential;
  {
    ModelContext one;
    for (double b : betas) sequential.push_back(compute(one, b));
  }
  auto plans = std::make_shared<PotentialPlans>();
  std::vector<Result> parallel(4);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      ModelContext ctx(plans);
      parallel[k] = compute(ctx, betas[k]);
    });
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(std::memcmp(&parallel[k], &sequential[k], sizeof(Result)), 0) << betas[k];
  }
}

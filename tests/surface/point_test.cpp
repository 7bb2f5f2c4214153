// The energy at a point against an independent converged evaluation of the
// same functional, the fitted records of the shipped table, and the classic
// scan within that program's own error; exact symmetries.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "oracle.hpp"
#include "point.hpp"

// A namespace of this file's own: the suite's files are compiled together,
// and the normal-density test has a uranium of its own.
namespace point_test {
namespace {

const EnergyRule& rule() {
  static const EnergyRule r;
  return r;
}

// Uranium-238 of the shipped table.
constexpr double kA = 238.0, kZ = 92.0;
constexpr DensityParameters kUranium{0.3660, 7.1730, 0.4677, 7.2541};

const NucleusReference& uranium() {
  static PointWorkspace work;
  static const NucleusReference n = prepare_nucleus(kA, kZ, kUranium, rule(), work);
  return n;
}

ModelState uranium_state() { return nucleus_state(kA, kZ, kUranium); }

Deformation deformation(std::initializer_list<double> b) {
  Deformation d;
  int i = 0;
  for (double v : b) d.beta[i++] = v;
  return d;
}

struct OracleCase {
  const char* name;
  double beta[5];
  int lmax;  // multipoles of the oracle's Coulomb sum
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

class AgainstOracle : public testing::TestWithParam<OracleCase> {};

}  // namespace

// One point of each kind: beta2 alone, beta2 with beta4 at the corner of the
// uranium surface of the benchmark (where the oracle sums 64 multipoles to the
// rule's 48), an odd beta3, and beta6.  The command is asked for 0.001 MeV;
// the rules are measured within 4e-7 MeV (the multipole truncation at the
// corner) and 1e-10 MeV elsewhere; 1e-5 MeV is asserted.  The radii agree to
// 1e-10 fm, which with the oracle's own fit means that the densities hold Z
// and A - Z by an independent integral too.
TEST_P(AgainstOracle, WithinTheRequestedAccuracy) {
  const OracleCase& c = GetParam();
  PointWorkspace work;
  Deformation d;
  for (int i = 0; i < 5; ++i) d.beta[i] = c.beta[i];
  const PointEnergy e = point_energy(uranium(), d, rule(), work);
  const oracle::Point o = oracle::point(uranium_state(), c.beta, c.lmax);
  static const double zero[5] = {0, 0, 0, 0, 0};
  static const oracle::Point sph = oracle::point(uranium_state(), zero, 2);
  EXPECT_NEAR(e.E, o.E, 1e-5);
  EXPECT_NEAR(e.E - uranium().spherical.E, o.E - sph.E, 1e-5);
  EXPECT_NEAR(e.E_skyrme, o.E_skyrme, 1e-5);
  EXPECT_NEAR(e.E_coul_exch, o.E_coul_exch, 1e-5);
  EXPECT_NEAR(e.E_coul_dir, o.E_coul_dir, 1e-5);
  EXPECT_NEAR(e.R_p, o.R_p, 1e-10);
  EXPECT_NEAR(e.R_n, o.R_n, 1e-10);
  EXPECT_NEAR(e.N_p, kZ, 1e-10);
  EXPECT_NEAR(e.N_n, kA - kZ, 1e-10);
}

INSTANTIATE_TEST_SUITE_P(
    PointEnergy, AgainstOracle,
    testing::Values(OracleCase{"beta2", {0.6, 0, 0, 0, 0}, 48},
                    OracleCase{"beta2_beta4", {1.0, 0, 0.3, 0, 0}, 64},
                    OracleCase{"odd_beta3", {0.3, 0.25, 0, 0, 0}, 48},
                    OracleCase{"beta6", {0.3, 0, 0, 0, 0.12}, 48}),
    [](const testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

// Reflecting the shape through the equatorial plane changes the sign of the
// odd multipoles and leaves the energy, the radii and the quadrupole moment as
// they are, to rounding.
TEST(PointEnergy, OddMultipolesEnterEvenly) {
  PointWorkspace work;
  for (const auto& [b, mirror] : {std::pair{deformation({0.4, 0.2, 0.1, 0.0, 0.0}), deformation({0.4, -0.2, 0.1, 0.0, 0.0})},
                                  std::pair{deformation({0.5, 0.1, 0.0, 0.08, 0.05}), deformation({0.5, -0.1, 0.0, -0.08, 0.05})}}) {
    const PointEnergy e = point_energy(uranium(), b, rule(), work);
    const PointEnergy m = point_energy(uranium(), mirror, rule(), work);
    EXPECT_NEAR(e.E, m.E, 1e-9);
    EXPECT_NEAR(e.R_p, m.R_p, 1e-12);
    EXPECT_NEAR(e.R_n, m.R_n, 1e-12);
    EXPECT_NEAR(e.Q0_p, m.Q0_p, 1e-8);
  }
}

// The spherical point of every nucleus of the shipped table against the
// energy nucdef-fit recorded for it (the minimum of the same functional at
// the unrounded parameters; the file's parameters are rounded to 1e-4 fm,
// which moves a minimum by far less than its printed 1e-4 MeV).
TEST(PointEnergy, SphericalEnergyIsTheRecordedFit) {
  std::ifstream in(NUCDEF_SOURCE_DIR "/data/DENSPARA.SKM");
  ASSERT_TRUE(in) << "cannot open the shipped parameter file";
  std::string line;
  for (int k = 0; k < 4; ++k) std::getline(in, line);
  PointWorkspace work;
  int count = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    double f[10];
    for (double& v : f) s >> v;
    if (!s) continue;
    const NucleusReference n = prepare_nucleus(f[0], f[1], DensityParameters{f[3], f[4], f[5], f[6]}, rule(), work);
    EXPECT_NEAR(n.spherical.E, f[9], 1e-3) << "A = " << f[0] << ", Z = " << f[1];
    EXPECT_EQ(n.spherical.R_p, f[4]);  // the fit keeps the spherical radius exactly
    ++count;
  }
  EXPECT_EQ(count, 56);
}

// Along beta2, against the pinned lead-208 report of nucdef at its own beta2
// values.  The classic energies carry their program's errors: its cubature
// is asked for 1e-4 relative and reaches about 1e-6 on Esky (allowed: 1e-5,
// 0.025 MeV); its Ec comes from a 0.1 fm finite-difference grid whose
// second-order error, (h/R)^2/12 = 2e-5 for a sphere of lead's radius, grows
// where the deformed surface curves more sharply (measured: 7e-5 at
// beta2 = 0.5; allowed: 1e-4, 0.08 MeV).
TEST(PointEnergy, ClassicScanWithinItsOwnError) {
  std::ifstream in(NUCDEF_SOURCE_DIR "/tests/driver/data/lead208.RESULT.DAT");
  ASSERT_TRUE(in);
  std::string line;
  for (int k = 0; k < 6; ++k) std::getline(in, line);
  PointWorkspace work;
  const NucleusReference lead =
      prepare_nucleus(208.0, 82.0, DensityParameters{0.3685, 6.8356, 0.4611, 6.9086}, rule(), work);
  double beta2 = -0.5;
  int rows = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    double b, omega, ec, ecoul, total;
    s >> b >> omega >> ec >> ecoul >> total;
    ASSERT_TRUE(s) << line;
    const PointEnergy e = point_energy(lead, deformation({beta2, 0, 0, 0, 0}), rule(), work);
    EXPECT_NEAR(e.E_skyrme + e.E_coul_exch, total - ec, 1e-5 * std::fabs(total - ec)) << "beta2 " << b;
    EXPECT_NEAR(e.E_coul_dir, ec, 1e-4 * ec) << "beta2 " << b;
    beta2 += 0.10000000149011612;  // the classic scan's own steps
    ++rows;
  }
  EXPECT_EQ(rows, 11);
}

}  // namespace point_test

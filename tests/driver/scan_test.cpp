// The complete program for lead-208 on the shipped parameter file.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "runner.hpp"

namespace {

struct Row {
  double beta2, omega, ec, ecoul, total, diff;
};

std::vector<Row> rows_of(const std::string& report) {
  std::vector<Row> rows;
  std::istringstream in(report);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (++n <= 6) continue;
    Row r;
    std::istringstream f(line);
    f >> r.beta2 >> r.omega >> r.ec >> r.ecoul >> r.total >> r.diff;
    rows.push_back(r);
  }
  return rows;
}

const RunResult& lead208() {
  static const RunResult r =
      run_nucdef(slurp(std::string(NUCDEF_SOURCE_DIR) + "/data/DENSPARA.SKM"), "208 82\n");
  return r;
}

}  // namespace

TEST(Scan, LeadReportHasElevenRowsInFileAndConsole) {
  const RunResult& r = lead208();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<Row> rows = rows_of(r.result);
  ASSERT_EQ(rows.size(), 11u);
  for (int k = 0; k < 11; ++k) EXPECT_NEAR(rows[k].beta2, -0.5 + 0.1 * k, 1e-9);
  // Console: prompt, then the header and each row as in the file.
  EXPECT_EQ(r.out, " INPUT : A, Z (mass and charge number of nucleus)\n" + r.result);
  std::istringstream in(r.result);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (++n > 6) {
      EXPECT_EQ(line.size(), 67u);
    }
  }
}

// Physical sense: the closed form and the numerical Coulomb energy agree to
// 1 %; the total energy is lowest near the sphere and rises towards both
// ends; the binding energy of lead is about 1600 MeV.
TEST(Scan, LeadEnergiesMakePhysicalSense) {
  const std::vector<Row> rows = rows_of(lead208().result);
  ASSERT_EQ(rows.size(), 11u);
  size_t lowest = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_NEAR(rows[k].ecoul, rows[k].ec, 0.01 * rows[k].ec) << k;
    EXPECT_NEAR(rows[k].diff, rows[k].ecoul - rows[k].ec, 2e-4);
    EXPECT_EQ(rows[k].omega, rows[0].omega);
    if (rows[k].total < rows[lowest].total) lowest = k;
  }
  EXPECT_GE(lowest, 4u);
  EXPECT_LE(lowest, 6u);
  for (size_t k = 1; k <= lowest; ++k) EXPECT_LT(rows[k].total, rows[k - 1].total) << k;
  for (size_t k = lowest + 1; k < rows.size(); ++k) EXPECT_GT(rows[k].total, rows[k - 1].total) << k;
  EXPECT_GT(rows[5].total, -1800.0);
  EXPECT_LT(rows[5].total, -1400.0);
  EXPECT_GT(rows[5].ec, 700.0);
  EXPECT_LT(rows[5].ec, 900.0);
}

// The report of lead-208 with the pinned record (that of the shipped table),
// byte for byte: any change of a printed digit by later work shows here
// first.
TEST(Scan, LeadReportIsPinned) {
  const std::string dir = std::string(NUCDEF_SOURCE_DIR) + "/tests/driver/data/";
  const RunResult r = run_nucdef(slurp(dir + "lead208.SKM"), "208 82\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.result, slurp(dir + "lead208.RESULT.DAT"));
}

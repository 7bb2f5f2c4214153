/*
 * Checks the report formatting against exact strings: FIXFLD's fixed-width numbers with four
 * decimals, ROWTXT's six-number row, and WRHEAD's header lines. The header is written through a
 * memory-backed stream, so the test reads back the exact bytes that would go to RESULT.DAT.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "report.hpp"

TEST(Report, FixedFields) {
  struct Case {
    double x;
    int w;
    const char* want;
  } cases[] = {
      {-0.5, 9, "  -0.5000"},
      {7.450580596923828e-09, 9, "   0.0000"},
      {0.5000000149011612, 9, "   0.5000"},
      {-4e-05, 9, "  -0.0000"},
      {1234.56785, 12, "   1234.5678"},  // the double is just below ...85
      {9999.99995, 12, "   9999.9999"},  // likewise; scaling by 1e4 would round up
      {-999999.99994, 12, "-999999.9999"},
      {-999999.99996, 12, "************"},
      {9999999.99994, 12, "9999999.9999"},
      {9999999.99996, 12, "************"},
      {-1638.25, 12, "  -1638.2500"},
      {std::nan(""), 9, "      NaN"},
      {HUGE_VAL, 9, " Infinity"},
      {-HUGE_VAL, 9, "-Infinity"},
      {-HUGE_VAL, 8, "********"},
      {-0.5, 6, "-.5000"},  // the leading zero goes only when there is no room
  };
  // Each case fixes the width and four decimals. When the number does not fit the width, the whole
  // field becomes asterisks, as for -999999.99996 rounding up to seven integer digits in width 12.
  for (const Case& c : cases) EXPECT_EQ(FIXFLD(c.x, c.w, 4), c.want) << c.x;
}

TEST(Report, RowLayout) {
  const double row[6] = {-0.5, 0.2, 803.0, 1e7, -1636.4, -0.12345};
  const std::string s = ROWTXT(row);
  // The first field takes 10 characters, the second 9 and the other four 12 each, so 10 + 9 + 48 =
  // 67. The value 1e7 needs more room than its field and prints as asterisks.
  EXPECT_EQ(s, "   -0.5000   0.2000    803.0000************  -1636.4000     -0.1235");
  EXPECT_EQ(s.size(), 67u);
}

TEST(Report, HeaderLines) {
  char buf[1024] = {};
  // The buffer starts zeroed, so whatever the stream writes reads back as a terminated C string.
  OutputFile f{fmemopen(buf, sizeof buf, "w"), "memory"};
  WRHEAD(f, 208, 82);
  // The stream is closed before the buffer is read, so that all the output has been flushed into
  // buf.
  close_output(f);
  const std::string rule(54, '-');
  // A and Z come out right-aligned in 12-character fields, and the rule lines are 54 dashes, each
  // after one leading space.
  EXPECT_EQ(std::string(buf),
            " A, Z=          208          82\n"
            " Unit of Energy: MeV \n"
            " Ec : Coulomb energy with numerical integral \n " +
                rule + "\n   Beta2,  Omega,   Ec,    Ecoul,   Esky+Ec,  Ecoul-Ec\n " + rule + "\n");
}

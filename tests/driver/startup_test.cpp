// The program end to end up to the nucleus lookup: prompt, header, search of
// the parameter file, the not-found stop, and unreadable input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "runner.hpp"

namespace {

const std::string kLeading = "c1\nc2\nc3\nc4\n";
const std::string kOther = "    16.     8.     8.   0.3832   2.8076   0.3790   2.7910   0.0   0.0   0.0\n";
const std::string kRule(54, '-');

std::string header(const char* a, const char* z) {
  return std::string(" A, Z= ") + a + z + "\n Unit of Energy: MeV \n" +
         " Ec : Coulomb energy with numerical integral \n " + kRule +
         "\n   Beta2,  Omega,   Ec,    Ecoul,   Esky+Ec,  Ecoul-Ec\n " + kRule + "\n";
}
const std::string kPrompt = " INPUT : A, Z (mass and charge number of nucleus)\n";
const std::string kNotFound = " Please input charge density distribution.\n";

}  // namespace

TEST(Startup, AbsentNucleusStopsAfterTheHeader) {
  struct Case {
    std::string params, input;
  } cases[] = {
      {kLeading + kOther, "208 82\n"},
      {kLeading + kOther, "208,82\n"},
      {kLeading + kOther, "208\n82\n"},
      {kLeading, "208 82\n"},                          // no records at all
      {kLeading + kOther + "\n  \n\n", "208 82\n"},    // blank lines after the last record
      {"c1\r\nc2\r\nc3\r\nc4\r\n" + std::string("16 8 8 .38 2.8 .37 2.7 0 0 0\r\n"), "208 82\r\n"},
      {kLeading + "208 83 126 .37 6.8\n .46 6.9 0 0 0\n", "208 82\n"},  // record over two lines
      {kLeading + "208.5 82 126 .37 6.8 .46 6.9 0 0 0\n", "208 82.9\n"},  // A compared as typed
  };
  for (const Case& c : cases) {
    RunResult r = run_nucdef(c.params, c.input);
    EXPECT_EQ(r.status, 0) << c.input << r.err;
    EXPECT_EQ(r.result, header("         208", "          82"));
    EXPECT_EQ(r.out, kPrompt + r.result + kNotFound);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Startup, HeaderShowsTruncatedIntegers) {
  RunResult r = run_nucdef(kLeading, "-3.9 1e9\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.result, header("          -3", "  1000000000"));
}

// Unreadable input ends the run with status 2 and one message on standard
// error; what was written to RESULT.DAT before stays.
TEST(Startup, UnreadableInput) {
  struct Case {
    std::string params, input, message;
    bool header_written;
  } cases[] = {
      {kLeading, "abc 82\n", "nucdef: console input, line 1: expected A and Z (2 numbers), found 'abc'\n", false},
      {kLeading, "208\n", "nucdef: console input, line 1: expected A and Z (2 numbers), found end of file after 1 of 2 numbers\n", false},
      {kLeading, "", "nucdef: console input, line 0: expected A and Z (2 numbers), found end of file\n", false},
      {kLeading, "nan 82\n", "nucdef: console input, line 1: expected A and Z as finite numbers whose integer parts fit a 32-bit integer\n", false},
      {kLeading, "208 3e9\n", "nucdef: console input, line 1: expected A and Z as finite numbers whose integer parts fit a 32-bit integer\n", false},
      {"c1\nc2\nc3\n", "208 82\n", "nucdef: DENSPARA.SKM, line 4: expected one of the 4 leading lines, found end of file\n", true},
      {kLeading + "16 8 8 .38 x 2.8 .37 2.7 0 0\n", "208 82\n", "nucdef: DENSPARA.SKM, line 5: expected a record of 10 numbers, found 'x'\n", true},
      {kLeading + kOther + "40 20 20 .39\n", "208 82\n", "nucdef: DENSPARA.SKM, line 6: expected a record of 10 numbers, found end of file after 4 of 10 numbers\n", true},
      {kLeading + "16,,8 8 .38 2.8 .37 2.7 0 0 0\n", "208 82\n", "nucdef: DENSPARA.SKM, line 5: expected a record of 10 numbers, found an empty value between commas\n", true},
  };
  for (const Case& c : cases) {
    RunResult r = run_nucdef(c.params, c.input);
    EXPECT_EQ(r.status, 2) << c.input;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.result, c.header_written ? header("         208", "          82") : "");
  }
}

TEST(Startup, MissingParameterFileIsCreatedEmptyAndReported) {
  RunResult r = run_nucdef("", "208 82\n", false);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nucdef: DENSPARA.SKM, line 1: expected one of the 4 leading lines, found end of file\n");
  EXPECT_EQ(r.result, header("         208", "          82"));
}

// Arbitrary bytes in either input: a normal end or a read error, never a
// crash or a hang.
TEST(Startup, ArbitraryBytesNeverCrash) {
  std::mt19937 gen(12345);
  const std::string alphabet = std::string("0123456789.,+-*/ \t\r\nDdEe") + '\0' + "\x80\xff" + "ab";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> len(0, 120);
  for (int k = 0; k < 30; ++k) {
    std::string params = kLeading, input;
    for (int n = len(gen); n > 0; --n) params.push_back(alphabet[pick(gen)]);
    for (int n = len(gen) / 4; n > 0; --n) input.push_back(alphabet[pick(gen)]);
    // A nucleus that is never in these files keeps the run short.
    RunResult r = run_nucdef(params, k % 2 ? input : "7 3\n" + input);
    EXPECT_TRUE(r.status == 0 || r.status == 2) << r.status;
  }
}

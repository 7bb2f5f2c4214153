// The program end to end up to the nucleus lookup: prompt, header, search of
// the parameter file, the not-found stop, and unreadable input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "runner.hpp"

namespace {

const std::string kOther = "    16.     8.     8.   0.3832   2.8076   0.3790   2.7910   0.0   0.0   0.0\n";
const std::string kRule(54, '-');

std::string header(const char* a, const char* z) {
  return std::string(" A, Z= ") + a + z + "\n Unit of Energy: MeV \n" +
         " Ec : Coulomb energy with numerical integral \n " + kRule +
         "\n   Beta2,  Omega,   Ec,    Ecoul,   Esky+Ec,  Ecoul-Ec\n " + kRule + "\n";
}
const std::string kNotFound = " Please input charge density distribution.\n";
const std::string kHint208 =
    "nucdef: DENSPARA.SKM has no record of A = 208, Z = 82; nucdef-fit 208 82 DENSPARA.SKM "
    "derives it from the model and appends it\n";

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
    EXPECT_EQ(r.err, kHint208);
  }
}

// The line on standard error names the command that derives the missing
// record only when nucdef-fit takes the numbers: whole, 2 <= A <= 400,
// 1 <= Z < A.
TEST(Startup, MissingNucleusHintNamesTheFitOnlyForNumbersItTakes) {
  struct Case {
    std::string input, err;
  } cases[] = {
      {"110 46\n", "nucdef: DENSPARA.SKM has no record of A = 110, Z = 46; nucdef-fit 110 46 "
                   "DENSPARA.SKM derives it from the model and appends it\n"},
      {"208.5 82\n", "nucdef: DENSPARA.SKM has no record of A = 208.5, Z = 82\n"},
      {"401 82\n", "nucdef: DENSPARA.SKM has no record of A = 401, Z = 82\n"},
      {"16 0\n", "nucdef: DENSPARA.SKM has no record of A = 16, Z = 0\n"},
      {"16 16\n", "nucdef: DENSPARA.SKM has no record of A = 16, Z = 16\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run_nucdef(kLeading + kOther, c.input);
    EXPECT_EQ(r.status, 0) << c.input;
    EXPECT_EQ(r.err, c.err);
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
      {kLeading, "", "nucdef: console input, line 1: expected A and Z (2 numbers), found end of file\n", false},
      {kLeading, "\n \n", "nucdef: console input, line 3: expected A and Z (2 numbers), found end of file\n", false},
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

// Nonsense in the record that matches ends the run before the scan, with
// the line and the value; a record that does not match is never checked.
TEST(Startup, MatchingRecordWithNonsenseIsRefused) {
  struct Case {
    std::string input, record, message;
  } cases[] = {
      {"208 82", "208 82 126 0 6.8 0.46 6.9 0 0 0", "expected a_p from 0.1 to 2 fm in the record of A = 208, Z = 82, found 0"},
      {"208 82", "208 82 126 -1 6.8 0.46 6.9 0 0 0", "expected a_p from 0.1 to 2 fm in the record of A = 208, Z = 82, found -1"},
      {"208 82", "208 82 126 0.37 6.8 1e300 6.9 0 0 0", "expected a_n from 0.1 to 2 fm in the record of A = 208, Z = 82, found 1e+300"},
      {"208 82", "208 82 126 0.37 nan 0.46 6.9 0 0 0", "expected R_p from 1 to 10 fm in the record of A = 208, Z = 82, found nan"},
      {"208 82", "208 82 126 0.37 6.8 0.46 -inf 0 0 0", "expected R_n from 1 to 10 fm in the record of A = 208, Z = 82, found -inf"},
      {"208 82", "208 82 126 0.37 10.5 0.46 6.9 0 0 0", "expected R_p from 1 to 10 fm in the record of A = 208, Z = 82, found 10.5"},
      {"208 82", "208 82 126 0.37 6.8 0.05 6.9 0 0 0", "expected a_n from 0.1 to 2 fm in the record of A = 208, Z = 82, found 0.05"},
      {"208 0", "208 0 208 0.37 6.8 0.46 6.9 0 0 0", "expected Z of at least 1 in the record of A = 208, Z = 0, found 0"},
      {"82 82", "82 82 0 0.37 6.8 0.46 6.9 0 0 0", "expected A greater than Z in the record of A = 82, Z = 82, found 82"},
      {"1 1", "1 1 0 0.37 6.8 0.46 6.9 0 0 0", "expected A greater than Z in the record of A = 1, Z = 1, found 1"},
      {"2e9 82", "2e9 82 0 0.37 6.8 0.46 6.9 0 0 0", "expected A of at most 400 in the record of A = 2e+09, Z = 82, found 2e+09"},
  };
  for (const Case& c : cases) {
    // A nonsense record of another nucleus before it, blank lines, and the
    // record itself over two lines: the message names the line it starts on.
    const std::string params = kLeading + "16 8 8 0 0 0 0 0 0 0\n\n" + c.record.substr(0, c.record.rfind(' ')) +
                               "\n" + c.record.substr(c.record.rfind(' ')) + "\n";
    RunResult r = run_nucdef(params, c.input + "\n");
    EXPECT_EQ(r.status, 2) << c.record;
    EXPECT_EQ(r.err, "nucdef: DENSPARA.SKM, line 7: " + c.message + "\n");
    EXPECT_EQ(r.result.substr(0, 7), " A, Z= ") << "the header stays";
    EXPECT_EQ(std::count(r.result.begin(), r.result.end(), '\n'), 6) << c.record;
  }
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

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "freeread.hpp"

namespace {

struct Unit {
  explicit Unit(const std::string& text) : buf(text) {
    u.fp = fmemopen(buf.data(), buf.size(), "r");
    u.name = "TEST.DAT";
  }
  ~Unit() {
    if (u.fp) std::fclose(u.fp);
  }
  std::string buf;
  TextUnit u;
};

std::vector<double> read(TextUnit& u, int n) {
  std::vector<double> v(static_cast<size_t>(n));
  READR(u, n, v.data(), "numbers");
  return v;
}

}  // namespace

// Every accepted way of writing the same values reads the same doubles.
TEST(FreeRead, AcceptedForms) {
  struct Case {
    const char* text;
    std::vector<double> want;
  } cases[] = {
      {"208 82\n", {208.0, 82.0}},
      {"208,82\n", {208.0, 82.0}},
      {"  208 ,  82  \n", {208.0, 82.0}},
      {"208\t82\r\n", {208.0, 82.0}},
      {"208\n82\n", {208.0, 82.0}},
      {"\n\n208.\n\n82.0", {208.0, 82.0}},
      {"2.08D+02 8.2d1\n", {208.0, 82.0}},
      {"2.08E2 +82\n", {208.0, 82.0}},
      {"2*0.5\n", {0.5, 0.5}},
      {".5 -5.\n", {0.5, -5.0}},
      {"208 82 extra words ignored\n", {208.0, 82.0}},
      {"208, 82, \n", {208.0, 82.0}},
      {"208,\n82\n", {208.0, 82.0}},
      {"6.62D+00 1e400\n", {6.62, HUGE_VAL}},
  };
  for (const Case& c : cases) {
    Unit t(c.text);
    EXPECT_EQ(read(t.u, 2), c.want) << c.text;
  }
}

// Unreadable input: a message naming the unit, the line and what was found.
TEST(FreeRead, UnreadableInput) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"abc 82\n", "TEST.DAT, line 1: expected numbers, found 'abc'"},
      {"208\n", "TEST.DAT, line 1: expected numbers, found end of file after 1 of 2 numbers"},
      {"", "TEST.DAT, line 0: expected numbers, found end of file"},
      {"208,,82\n", "line 1: expected numbers, found an empty value between commas"},
      {",208 82\n", "found an empty value between commas"},
      {"208,\n,82\n", "line 2: expected numbers, found an empty value between commas"},
      {"208 / 82\n", "found '/' (end of values) after 1 numbers"},
      {"2* 82\n", "found '2*' (a repeated empty value)"},
      {"0*5 82\n", "found '0*5'"},
      {"0x10 82\n", "found '0x10'"},
      {"1.5.2 82\n", "found '1.5.2'"},
      {"1e 82\n", "found '1e'"},
      {"- 82\n", "found '-'"},
      {"2\x01 82\n", "found '2\\x01'"},
  };
  for (const Case& c : cases) {
    Unit t(c.text);
    try {
      read(t.u, 2);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const ReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A read starts on a new line and skips what is left of its last line; a
// record may be spread over lines.
TEST(FreeRead, ReadsStartOnNewLinesAndSkipTheRest) {
  Unit t("1 2 3 4 5\n6 7 8 9 10 11 12\n13 14 15 16 17 18 19 20 21 22\n");
  std::vector<double> first = read(t.u, 10);
  EXPECT_EQ(first[4], 5.0);
  EXPECT_EQ(first[9], 10.0);
  std::vector<double> second = read(t.u, 10);
  EXPECT_EQ(second[0], 13.0);
  EXPECT_EQ(t.u.lineno, 3);
  EXPECT_TRUE(ATEOF(t.u));
}

// Blank lines at the end count as end of file; blank lines before a record
// do not.
TEST(FreeRead, EndOfFileTest) {
  Unit tail("1 2\n  \n\t\n\n");
  read(tail.u, 2);
  EXPECT_TRUE(ATEOF(tail.u));

  Unit more("1 2\n\n \n3 4\n");
  read(more.u, 2);
  EXPECT_FALSE(ATEOF(more.u));
  EXPECT_EQ(read(more.u, 2), (std::vector<double>{3.0, 4.0}));
  EXPECT_EQ(more.u.lineno, 4);
  EXPECT_TRUE(ATEOF(more.u));

  Unit two("a\nb\n");
  SKIPLN(two.u, "a line");
  SKIPLN(two.u, "a line");
  EXPECT_THROW(SKIPLN(two.u, "a line"), ReadError);
}

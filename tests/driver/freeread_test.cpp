#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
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
      {"", "TEST.DAT, line 1: expected numbers, found end of file"},
      {"\n\t\n", "TEST.DAT, line 3: expected numbers, found end of file"},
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

namespace {

// A stream over `text` whose read number `fail_at` (counting from 1) fails
// with EIO, each read giving at most `chunk` bytes: a disk that fails in the
// middle of a file.
struct FailingUnit {
  FailingUnit(const std::string& text, long fail_at, size_t chunk)
      : text(text), fail_at(fail_at), chunk(chunk) {
    cookie_io_functions_t io{read_some, nullptr, nullptr, nullptr};
    u.fp = fopencookie(this, "r", io);
    u.name = "TEST.DAT";
  }
  ~FailingUnit() { std::fclose(u.fp); }
  static ssize_t read_some(void* c, char* buf, size_t size) {
    FailingUnit* f = static_cast<FailingUnit*>(c);
    if (++f->calls == f->fail_at) {
      errno = EIO;
      return -1;
    }
    const size_t n = std::min({size, f->chunk, f->text.size() - f->pos});
    std::memcpy(buf, f->text.data() + f->pos, n);
    f->pos += n;
    return static_cast<ssize_t>(n);
  }
  std::string text;
  long fail_at, calls = 0;
  size_t chunk, pos = 0;
  TextUnit u;
};

}  // namespace

// A read error is an error wherever it strikes: inside a number (where the
// digits read so far must not pass for a value), at a line's end, while the
// end-of-file test reads ahead over blank lines, or while skipping a line.
// The message names the line being read.
TEST(FreeRead, ReadErrorIsNeverAnEndOfLineOrFile) {
  const std::string text = "h1\nh2\n\n  \n1 2 3 6.8356 5\n6 7 8 9 10\n";
  //                       lines 1, 2, blank 3 and 4, the record on 5 and 6
  struct Case {
    long fail_at;  // which read of 2 bytes fails
    const char* message;
  } cases[] = {
      {1, "TEST.DAT, line 1: read error: Input/output error"},
      {4, "TEST.DAT, line 3: read error: Input/output error"},   // read ahead, at a blank line
      {5, "TEST.DAT, line 4: read error: Input/output error"},   // read ahead, past one
      {10, "TEST.DAT, line 5: read error: Input/output error"},  // bytes 18-19: "6.8356" cut after "6."
      {14, "TEST.DAT, line 6: read error: Input/output error"},  // the record's second line
  };
  for (const Case& c : cases) {
    FailingUnit f(text, c.fail_at, 2);
    try {
      SKIPLN(f.u, "a line");
      SKIPLN(f.u, "a line");
      ASSERT_FALSE(ATEOF(f.u));
      double v[10];
      READR(f.u, 10, v, "numbers");
      ADD_FAILURE() << "no error when read " << c.fail_at << " fails";
    } catch (const ReadError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.fail_at;
    }
  }
  // Without a fault the same stream reads the record.
  FailingUnit f(text, 0, 2);
  SKIPLN(f.u, "a line");
  SKIPLN(f.u, "a line");
  ASSERT_FALSE(ATEOF(f.u));
  double v[10];
  READR(f.u, 10, v, "numbers");
  EXPECT_EQ(v[3], 6.8356);
  EXPECT_EQ(f.u.first_value_line, 5);
  EXPECT_TRUE(ATEOF(f.u));
}

// Blank lines read ahead by the end-of-file test are counted, not kept: a
// million of them cost no memory and keep the line numbers right.
TEST(FreeRead, ManyBlankLinesAheadKeepTheLineNumbers) {
  std::string text(1000000, '\n');
  text += "1 2\n";
  Unit t(text);
  EXPECT_FALSE(ATEOF(t.u));
  EXPECT_EQ(t.u.blank_ahead, 1000000);
  EXPECT_EQ(read(t.u, 2), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(t.u.first_value_line, 1000001);
  EXPECT_EQ(t.u.lineno, 1000001);
  EXPECT_TRUE(ATEOF(t.u));
}

// Runs of blanks of any length cost one byte: a line of two million blanks
// read ahead, or blanks between and after values, keep the values, the line
// numbers and the messages of the whole line, and no copy of the blanks.
// Carriage returns count as blanks only right before the line end.
TEST(FreeRead, LongRunsOfBlanksCostNothing) {
  const std::string blanks(2000000, ' ');
  Unit t(blanks + "\n" + blanks + "1" + std::string(1000000, '\t') + " , 2" + blanks + "\r\n" + blanks + "\r");
  EXPECT_FALSE(ATEOF(t.u));
  EXPECT_EQ(t.u.blank_ahead, 1);
  EXPECT_LT(t.u.next.size(), 16u);
  EXPECT_EQ(read(t.u, 2), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(t.u.first_value_line, 2);
  EXPECT_TRUE(ATEOF(t.u));

  struct Case {
    const char* text;
    bool at_end;          // ATEOF after the record "1 2"
    const char* message;  // of a second read of two numbers, when not at the end
  } cases[] = {
      {"1 2\n\r\n \t\r\n\r", true, ""},
      {"1 2\n\r\r\n", false, "line 2: expected numbers, found '\\x0D'"},
      {"1 2\n \r x\n", false, "line 2: expected numbers, found '\\x0D'"},
      {"1 2\n\t\t3\r4\n", false, "line 2: expected numbers, found '3\\x0D4'"},
  };
  for (const Case& c : cases) {
    Unit u(c.text);
    read(u.u, 2);
    EXPECT_EQ(ATEOF(u.u), c.at_end) << c.text;
    if (c.at_end) continue;
    try {
      read(u.u, 2);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const ReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

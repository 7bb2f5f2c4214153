#include "freeread.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Holds a stream's lock for a run of getc_unlocked calls.
struct StreamLocked {
  std::FILE* fp;
  explicit StreamLocked(std::FILE* f) : fp(f) { flockfile(fp); }
  ~StreamLocked() { funlockfile(fp); }
};

// Reads the next line of fp as RDLINE does (without its line feed and one
// carriage return before it; false at the end of the file or on a read
// error), with every run of blanks (spaces and tabs) kept as one space when
// `keep`, and nothing kept otherwise.  Blanks only separate values, so the
// values and every message are those of the whole line, while a line of
// millions of blanks costs one byte.  The caller holds the stream's lock.
bool next_line(std::FILE* fp, std::string& line, bool keep) {
  line.clear();
  int c;
  bool any = false, blank_run = false, carriage_return = false;
  while ((c = getc_unlocked(fp)) != EOF) {
    any = true;
    if (c == '\n') break;
    // A carriage return counts only when something other than the line
    // feed or the end of the file follows it.
    if (carriage_return && keep) line.push_back('\r');
    carriage_return = c == '\r';
    if (carriage_return) {
      blank_run = false;
      continue;
    }
    if (is_blank(static_cast<char>(c))) {
      if (!blank_run && keep) line.push_back(' ');
      blank_run = true;
      continue;
    }
    blank_run = false;
    if (keep) line.push_back(static_cast<char>(c));
  }
  // A line cut short by a read error is no line: what it held so far may
  // be part of a number.
  return any && !std::ferror(fp);
}

// Reads a line from the file itself; false at end of file.  A read error
// names the line it stopped in (the consumed lines, those read ahead, then
// this one).
[[noreturn]] void read_failed(const TextUnit& u, int err) {
  const long at = u.lineno + u.blank_ahead + (u.has_next ? 1 : 0) + 1;
  throw ReadError(u.name + ", line " + std::to_string(at) + ": read error: " +
                  (err != 0 ? std::strerror(err) : "unknown"));
}

bool read_line(TextUnit& u, std::string& line, bool keep) {
  errno = 0;
  bool got;
  {
    StreamLocked locked(u.fp);
    got = next_line(u.fp, line, keep);
  }
  if (got) return true;
  if (!std::ferror(u.fp)) return false;
  read_failed(u, errno);
}

// Consumes the next line of the unit, read-ahead lines first (a blank line
// read ahead is given back empty: it holds no values either way).  With
// `keep` false the line's text is not wanted (a skipped line).
bool getline_raw(TextUnit& u, std::string& line, bool keep = true) {
  if (u.blank_ahead > 0) {
    --u.blank_ahead;
    line.clear();
  } else if (u.has_next) {
    line = std::move(u.next);
    u.has_next = false;
  } else if (!read_line(u, line, keep)) {
    return false;
  }
  ++u.lineno;
  return true;
}

bool is_sep(char c) { return c == ' ' || c == '\t' || c == ','; }

bool blank_line(const std::string& s) {
  for (char c : s)
    if (!is_blank(c)) return false;
  return true;
}

// Shows an offending token in a message: printable bytes as they are, others
// as \xNN, cut after 40 characters.
std::string show(const std::string& tok) {
  std::string out = "'";
  size_t n = 0;
  for (unsigned char c : tok) {
    if (++n > 40) {
      out += "...";
      break;
    }
    if (std::isprint(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out + "'";
}

[[noreturn]] void fail(const TextUnit& u, const char* what, const std::string& found) {
  throw ReadError(u.name + ", line " + std::to_string(u.lineno) + ": expected " + what +
                  ", found " + found);
}

bool all_digits(const std::string& s, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

bool ieq(const std::string& s, size_t from, const char* word) {
  size_t n = std::strlen(word);
  if (s.size() - from != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[from + i])) != word[i]) return false;
  return true;
}

}  // namespace

bool RDLINE(std::FILE* fp, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  flockfile(fp);
  while ((c = getc_unlocked(fp)) != EOF) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  funlockfile(fp);
  // A line cut short by a read error is no line: what it held so far may
  // be part of a number.
  if (!any || std::ferror(fp)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool PARSNUM(const std::string& tok, double& v) {
  size_t i = 0;
  const size_t n = tok.size();
  bool neg = false;
  if (i < n && (tok[i] == '+' || tok[i] == '-')) {
    neg = tok[i] == '-';
    ++i;
  }
  if (ieq(tok, i, "inf") || ieq(tok, i, "infinity")) {
    v = neg ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (ieq(tok, i, "nan")) {
    v = std::strtod("nan", nullptr);
    return true;
  }
  // mantissa: digits [. [digits]] | . digits
  std::string num(tok, 0, i);
  size_t d0 = i;
  while (i < n && std::isdigit(static_cast<unsigned char>(tok[i]))) ++i;
  size_t intdigits = i - d0;
  size_t fracdigits = 0;
  if (i < n && tok[i] == '.') {
    ++i;
    size_t f0 = i;
    while (i < n && std::isdigit(static_cast<unsigned char>(tok[i]))) ++i;
    fracdigits = i - f0;
  }
  if (intdigits + fracdigits == 0) return false;
  num.append(tok, d0, i - d0);
  if (i < n) {
    char e = tok[i];
    if (e != 'e' && e != 'E' && e != 'd' && e != 'D') return false;
    ++i;
    size_t s0 = i;
    if (i < n && (tok[i] == '+' || tok[i] == '-')) ++i;
    if (!all_digits(tok, i, n)) return false;
    num.push_back('e');
    num.append(tok, s0, n - s0);
    i = n;
  }
  v = std::strtod(num.c_str(), nullptr);  // overflow gives +-HUGE_VAL, as the value is too large
  return true;
}

void READR(TextUnit& u, int n, double* v, const char* what) {
  int got = 0;
  std::string line;
  bool null_if_comma = true;  // a comma now would leave an empty value
  while (got < n) {
    if (!getline_raw(u, line)) {
      if (got == 0) {
        ++u.lineno;  // the line that was expected
        fail(u, what, "end of file");
      }
      fail(u, what, "end of file after " + std::to_string(got) + " of " + std::to_string(n) + " numbers");
    }
    size_t i = 0;
    const size_t len = line.size();
    while (got < n) {
      while (i < len && is_blank(line[i])) ++i;
      if (i >= len) break;
      if (line[i] == ',') {
        if (null_if_comma) fail(u, what, "an empty value between commas");
        null_if_comma = true;
        ++i;
        continue;
      }
      if (line[i] == '/') fail(u, what, "'/' (end of values) after " + std::to_string(got) + " numbers");
      size_t t0 = i;
      while (i < len && !is_sep(line[i]) && line[i] != '/') ++i;
      std::string tok(line, t0, i - t0);
      long repeat = 1;
      std::string valtok = tok;
      size_t star = tok.find('*');
      if (star != std::string::npos) {
        if (!all_digits(tok, 0, star) || star > 9) fail(u, what, show(tok));
        repeat = std::strtol(tok.substr(0, star).c_str(), nullptr, 10);
        valtok = tok.substr(star + 1);
        if (repeat < 1) fail(u, what, show(tok));
        if (valtok.empty()) fail(u, what, show(tok) + " (a repeated empty value)");
      }
      double x;
      if (!PARSNUM(valtok, x)) fail(u, what, show(tok));
      if (got == 0) u.first_value_line = u.lineno;
      for (long k = 0; k < repeat && got < n; ++k) v[got++] = x;
      null_if_comma = false;
      // A comma directly after the value is its separator.
      while (i < len && is_blank(line[i])) ++i;
      if (i < len && line[i] == ',') {
        null_if_comma = true;
        ++i;
      }
    }
  }
}

void SKIPLN(TextUnit& u, const char* what) {
  std::string line;
  if (!getline_raw(u, line, false)) {
    ++u.lineno;  // the line that was expected
    throw ReadError(u.name + ", line " + std::to_string(u.lineno) + ": expected " + what +
                    ", found end of file");
  }
}

bool ATEOF(TextUnit& u) {
  // Read on until a line with something on it shows up or the file ends;
  // the blank lines on the way are counted, not kept.
  if (u.has_next) return false;
  std::string line;
  errno = 0;
  {
    StreamLocked locked(u.fp);
    for (;;) {
      // Empty lines, the common blank line, without the work of a line.
      const int c = getc_unlocked(u.fp);
      if (c == '\n') {
        ++u.blank_ahead;
        continue;
      }
      if (c == EOF) break;
      ungetc(c, u.fp);
      if (!next_line(u.fp, line, true)) break;
      if (!blank_line(line)) {
        u.next = std::move(line);
        u.has_next = true;
        return false;
      }
      ++u.blank_ahead;
    }
  }
  if (std::ferror(u.fp)) read_failed(u, errno);
  return true;
}

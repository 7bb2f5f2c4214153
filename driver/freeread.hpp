// Free-format (list-directed) reading of real numbers from a sequential text
// unit: the console line of A and Z, and the records of the density-parameter
// file.
//
// Rules of a read:
//  - it starts at the beginning of a new line and goes on to following lines
//    until it has all its values; the rest of its last line is skipped;
//  - values are separated by blanks, tabs or commas (a comma with blanks
//    around it is one separator); a carriage return before the line feed is
//    ignored;
//  - a value is a decimal number, optionally signed, with an optional
//    exponent written with E or D (6.62D+00), or Inf/Infinity/NaN;
//  - r*c stands for r copies of the value c (3*0.0 is three zeros);
//  - a slash, an empty value between commas (or before the first comma), a
//    null repeat r*, or anything that is not a number is unreadable.
// Every failure throws ReadError with a message that names the unit, the line
// number, what was expected and what was found; a read error of the system
// (EIO, a directory read as a file) is such a failure, never an end of line
// or of file.  Nothing is allocated per value; a line is buffered as it is
// read, each run of blanks in it as one blank (blanks only separate values),
// and blank lines read ahead are counted, not kept: memory and time stay
// small on any amount of blanks.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A sequential text unit opened for reading.  `name` is how messages call it
// ("DENSPARA.SKM", "console input"); `lineno` counts the lines consumed.
struct TextUnit {
  std::FILE* fp = nullptr;
  std::string name;
  long lineno = 0;
  long first_value_line = 0;  // line of the first value of the last READR
  // Read ahead by ATEOF and not yet consumed: `blank_ahead` blank lines, then
  // `next` when `has_next`.
  long blank_ahead = 0;
  bool has_next = false;
  std::string next;
};

// Reads n reals into v[0..n-1]; `what` describes them for messages
// ("A and Z", "a record of 10 numbers").
void READR(TextUnit& u, int n, double* v, const char* what);

// A read with no values: consumes one line.  End of file is an error.
void SKIPLN(TextUnit& u, const char* what);

// End-of-file test made before a record is read.  Lines holding only blanks
// (or nothing) up to the end count as end of file; otherwise they stay to be
// read.
bool ATEOF(TextUnit& u);

// Reads the next line of fp into `line`, without its line feed and a carriage
// return before it.  False at end of file and on a read error; the two are
// told apart by ferror(fp), and errno then holds the system's reason.
bool RDLINE(std::FILE* fp, std::string& line);

// Parses one numeric token (no separators inside) as a real; false when it is
// not a number in the accepted forms.  Exposed for tests.
bool PARSNUM(const std::string& tok, double& v);

// The report: header lines and fixed-format data rows, written identically to
// "RESULT.DAT" and to the console.
//
// A data row is one blank and six fields with no separators (67 characters):
// Beta2 and Omega as F9.4, Ec, Ecoul, Esky+Ec and Ecoul-Ec as F12.4.
//
// The writers go through checkedio.hpp: the first write, flush or earlier
// unnoticed failure of the stream throws WriteError naming it.
#pragma once

#include <string>

#include "checkedio.hpp"

// Fortran-style fixed-point field Fw.d: the value rounded to nearest (from
// its exact binary value) to d decimals, right-justified in w characters, with
// a minus sign for negative values and a zero before the point when there is
// room.  A value that does not fit is w asterisks; a non-finite value is
// "NaN", "Infinity" or "-Infinity" right-justified when it fits, else
// asterisks.
std::string FIXFLD(double x, int w, int d);

// One data row (without the line feed): Beta2, Omega, Ec, Ecoul, Esky+Ec,
// Ecoul-Ec.
std::string ROWTXT(const double row[6]);

// Writes a row with its line feed and flushes, so that a run stopped later
// keeps every row written so far.
void WRROW(OutputFile& f, const double row[6]);

// Writes the six header lines and flushes; ia and iz are A and Z truncated
// to integers.
void WRHEAD(OutputFile& f, int ia, int iz);

// Writes one line of text in the free layout (one leading blank); not
// flushed.
void WRTEXT(OutputFile& f, const char* text);

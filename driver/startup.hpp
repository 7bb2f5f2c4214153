// The run: opens "DENSPARA.SKM" and "RESULT.DAT" in the working directory,
// sets the model constants, prompts for A and Z on the console, writes the
// header to the file and the console, looks the nucleus up and, when it is
// found and its record holds values the scan can compute (params.hpp), runs
// the deformation scan.
//
// Returns the exit status: 0 after the scan and after the not-found message
// (which is followed by one line on standard error naming the command that
// derives the missing record).  Unreadable input, a parameter file that is
// missing or not a regular file, and a record with values the scan cannot
// compute throw ReadError (the message names the file or the console, the
// line, what was expected and what was found); a failed write, flush or
// close of "RESULT.DAT" or of standard output throws WriteError.  What was
// written to "RESULT.DAT" before stays, cut back to whole lines.
// `stats`, when given, receives the scan's work counters (eleven rows).
#pragma once

#include "scan.hpp"

int RUNDRV(RowStats* stats = nullptr);

// The run: opens "DENSPARA.SKM" and "RESULT.DAT" in the working directory,
// sets the model constants, prompts for A and Z on the console, writes the
// header to the file and the console, looks the nucleus up and, when it is
// found, runs the deformation scan.
//
// Returns the exit status: 0 after the scan and after the not-found message.
// Unreadable input and files that cannot be opened throw ReadError (the
// message names the file or the console, the line, what was expected and
// what was found); what was written to "RESULT.DAT" before stays.
// `stats`, when given, receives the scan's work counters (eleven rows).
#pragma once

#include "scan.hpp"

int RUNDRV(RowStats* stats = nullptr);

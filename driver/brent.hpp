// Brent's one-dimensional minimiser: golden-section steps combined with
// parabolic interpolation through the three best points.
//
// BRENT(AX, BX, CX, F, TOL, XMIN) searches [min(AX,CX), max(AX,CX)] for a
// local minimum of F, starting at BX (which should lie inside), to the
// fractional tolerance TOL (plus an absolute floor of 1e-10).  XMIN receives
// the abscissa; the result is F(XMIN), already computed (F is not called
// again).  F is never evaluated outside the interval.  F may have side
// effects.  After 100 iterations without convergence, the message
// "Brent exceed maximum iterations." is written and the program pauses
// (PAUSE); then the best point seen is returned.  No state survives a call.
#pragma once

#include <cstdio>

using Objective = double (*)(const double& x);

double BRENT(const double& AX, const double& BX, const double& CX, Objective F,
             const double& TOL, double& XMIN);

// The context form: F is called with USER (the computation it belongs to), and
// at the iteration limit ON_LIMIT, when given, is called with the message and
// USER in place of PAUSE (a caller running several computations decides when
// the message may be shown and the pause held); then the best point seen is
// returned as in the classic form.  Calls with different USER may run at once
// on different threads.
using ObjectiveWithUser = double (*)(const double& x, void* user);
using LimitHandler = void (*)(const char* message, void* user);

double BRENT(const double& AX, const double& BX, const double& CX, ObjectiveWithUser F,
             void* USER, const double& TOL, double& XMIN, LimitHandler ON_LIMIT = nullptr);

// The pause after a message: writes `msg` as one line to standard output and
// waits for a line on standard input when it is a terminal.  An empty line or
// end of input ends the pause; a non-empty line typed at the terminal is run
// by the command interpreter, and then the message and the wait repeat.  When
// standard input is not a terminal (redirected or piped), nothing is read and
// nothing is run: the pause ends right after the message, so no line of a
// batch input is ever taken for a command.  A read error of the terminal
// throws ReadError; the message goes out unchecked here, and a failure to
// write it shows at the next checked write to standard output
// (checkedio.hpp).
void PAUSE(const char* msg);

// PAUSE on explicit streams; `interactive` says whether `in` is a terminal.
void PAUSEON(const char* msg, std::FILE* in, std::FILE* out, bool interactive);

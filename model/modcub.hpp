// The model's cubatures: every energy and volume integral of the program is
// one CUBATR run over r in [0, RMAX] and a second variable in [LO2, HI2],
// with the same fixed settings (degree-13 rule, relative accuracy EPSCUB, no
// absolute tolerance, at most 1 000 000 integrand evaluations, a new
// integral each time).  The caller owns the work array.
#pragma once

#include <string>

#include "context.hpp"
#include "cubatr.hpp"

// Integrates the NUMFUN components of F, called with USER, for the model record
// `m` (RMAX and EPSCUB); RESULT receives the estimates, NEVAL and IFAIL what
// CUBATR returns.
void model_cubature(int NUMFUN, double LO2, double HI2, IntegrandWithUser F, void* USER,
                    const ModelState& m, double* WORK, int NW, double* RESULT, int& NEVAL,
                    int& IFAIL);

// The two-line console diagnostic of an energy integral that did not reach
// its accuracy: "        CUBATR TEST RESULTS     <name> CALLS = nnnnnnnn, IFAIL = ii"
// and "    N   ESTIMATED ERROR    INTEGRAL", each with its line feed (integers
// too wide for their fields print as asterisks).
std::string cubature_diagnostic(const char* name, int neval, int ifail);

// Writes the diagnostic to standard output.
void write_cubature_diagnostic(const char* name, int neval, int ifail);

// Writes the diagnostic where the context's diagnostics go (see ModelContext).
void write_cubature_diagnostic(const char* name, int neval, int ifail, ModelContext& ctx);

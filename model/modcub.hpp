// The model's cubatures: every energy and volume integral of the program is
// one CUBATR run over r in [0, RMAX] and a second variable in [LO2, HI2],
// with the same fixed settings (degree-13 rule, relative accuracy EPSCUB, no
// absolute tolerance, at most 1 000 000 integrand evaluations, a new
// integral each time).  The caller owns the static work array.
#pragma once

#include "cubatr.hpp"

// Integrates the NUMFUN components of F; RESULT receives the estimates,
// NEVAL and IFAIL what CUBATR returns.
void MODCUB(int NUMFUN, double LO2, double HI2, Integrand F, double* WORK, int NW, double* RESULT,
            int& NEVAL, int& IFAIL);

// The two-line console diagnostic of an energy integral that did not reach
// its accuracy: "        CUBATR TEST RESULTS     <name> CALLS = nnnnnnnn, IFAIL = ii"
// and "    N   ESTIMATED ERROR    INTEGRAL" (integers too wide for their
// fields print as asterisks).
void CUBDIAG(const char* name, int neval, int ifail);

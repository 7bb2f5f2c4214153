// The value of pi of the solver's root sets.
#include "crint.hpp"

namespace {
// Production value: pi rounded to single precision.  Only the test hook
// PISET ever changes it.
double pival_value = PISNGL;
}  // namespace

double PIVAL() { return pival_value; }

void PISET(const double& P) { pival_value = P; }

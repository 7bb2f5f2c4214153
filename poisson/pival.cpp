// The value of pi of the classic forms of the solver.
#include "crint.hpp"

double PIVAL() { return PISNGL; }

// The deformation scan: normalises the spherical densities, then for
// Beta2 = -0.5, -0.4, ..., 0.5 re-fits both radius parameters, computes
// Esky, Ec and the closed-form Ecoul, and writes one row per deformation to
// `result` (flushed after each row) and then to the console.
//
// Needs the shared model state set by the start-up: constants, A, Z, AP, AN,
// RP, RN.  Writes RHOP, RHON, B2P..B6N, RP, RN and GRIDOK.
#pragma once

#include <cstdio>

void SCAN(std::FILE* result);

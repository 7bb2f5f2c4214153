// Constants of the model's formulas that more than one formula uses.
#pragma once

// e^2 = 1.44 MeV fm, the single-precision literal widened: the constant of
// the direct Coulomb energy.
inline constexpr double COULOMB_E2 = 1.440000057220459;

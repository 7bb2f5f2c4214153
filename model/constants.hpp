// Constants of the model's formulas that more than one formula uses, and those
// that follow from the program's pi (formed once per value of pi, they are the
// same doubles as when formed at every evaluation).
#pragma once

#include <cmath>

#include "shape.hpp"

// e^2 = 1.44 MeV fm, the single-precision literal widened: the constant of
// the direct Coulomb energy.
inline constexpr double COULOMB_E2 = 1.440000057220459;

// Exponents of the Skyrme functional: single-precision 2/3 (of the Thomas-Fermi
// coefficient) and 0.3333 (of the Slater exchange factor), widened.
inline constexpr double kTwoThirdsSingle = 0.6666666865348816;
inline constexpr double kSlaterThird = 0.33329999446868896;

// 0.6 (3 pi^2)^(2/3): the Thomas-Fermi kinetic-energy coefficient.
inline double thomas_fermi_factor(double pi) { return 0.6 * std::pow(3.0 * (pi * pi), kTwoThirdsSingle); }
// (3/pi)^0.3333 of the Slater exchange energy density.
inline double slater_factor(double pi) { return std::pow(3.0 / pi, kSlaterThird); }

struct PiConstants {
  ShapeHarmonics harmonics;
  double angular, thomas_fermi, slater;
  explicit PiConstants(double pi)
      : harmonics(pi),
        angular(angular_factor(pi)),
        thomas_fermi(thomas_fermi_factor(pi)),
        slater(slater_factor(pi)) {}
};

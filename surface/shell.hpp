// The shell and pairing correction of a point (nucdef-surface --shell).
//
// The macroscopic-microscopic energy of a shape is E_tot = E + E_mic, E the
// functional's energy of the point and E_mic the Strutinsky shell correction
// plus the BCS pairing correction of protons and neutrons (micro/correction.hpp)
// in a deformed Woods-Saxon potential with the same surface shape.  The
// protons' Coulomb potential in that potential is the one of the point's own
// proton density: point_energy leaves its multipole expansion in the
// workspace.  Also the quadrupole deformation as experiments define it, from
// the proton quadrupole moment Q0 (B(E2) = (3 Z R0^2 beta2 / 4 pi)^2 e^2):
//   beta2_Q = sqrt(5 pi) Q0_p / (3 Z R0^2),   R0 = 1.2 A^(1/3) fm.
#pragma once

#include <cmath>

#include "macroscopic.hpp"
#include "point.hpp"

// The version of the correction's numbers, on the numerics line of the
// manifest of a table with the shell columns (after the functional's):
// changes whenever a rule or a formula of micro/ changes what a point
// yields, so that no table mixes rows of two versions.  Tables without the
// shell columns do not carry it.  (Tables of the first version carry none.)
inline constexpr const char* kShellNumerics =
    "shell-2 (Coulomb potential at the nodes from tabulated multipole weights, root-free QL eigenvalues)";

// beta2_Q of a nucleus (A, Z) with proton quadrupole moment Q0_p (fm^2).
// (Here, not in shell.cpp, so that readers of tables check it without the
// shell correction's code.)
inline double quadrupole_beta2(int A, int Z, double Q0_p) {
  const double R0 = 1.2 * std::cbrt(static_cast<double>(A));
  return std::sqrt(5.0 * M_PI) * Q0_p / (3.0 * Z * R0 * R0);
}

// Fills e.shell for the point `e` of nucleus (A, Z) at
// shape `d`, just computed by point_energy with `work`.  What depends on the
// basis alone is kept in work.shell for the next point of the same basis
// (the points of a grid with the same beta2): the same bits as without it.
// With `mass` (the normal density form only), also the calibrated
// macroscopic correction E_mac of the point's shape functions, and E_tot =
// E + E_mic + E_mac; without it E_mac = 0 and E_tot = E + E_mic.
// Throws PointError when the correction cannot be computed.
void add_shell_correction(int A, int Z, const Deformation& d, PointEnergy& e, PointWorkspace& work,
                          const MacroscopicCorrection* mass = nullptr);

// Pairing correction: BCS with a constant pairing strength G for one kind of
// nucleon, G fixed by the average gap through the smoothed level density.
//
// Window.  With rho~ = g~(lambda~)/2 the smoothed density of Kramers pairs at
// the smoothed Fermi level and Omega the window half-width (MeV), the pairing
// acts on n_w = max(1, round(rho~ Omega)) pair levels below the Fermi level and
// as many above it (an odd particle blocks its level, the lowest one not
// fully occupied, which then stays out of the pairing).  The window is so a
// number of levels, the same count in the real spectrum as in the smoothed
// one, Omega~ = n_w / rho~ on either side of lambda~.
//
// Strength.  The BCS gap equation of a constant pair density rho~ over
// [lambda~ - Omega~, lambda~ + Omega~] with the average gap D~ gives
//   1/G = rho~ asinh(Omega~/D~),
// and its pairing energy (the BCS energy minus that of the sharp Fermi sea)
//   E~_pair = rho~ Omega~^2 (1 - sqrt(1 + (D~/Omega~)^2))  ~ -rho~ D~^2 / 2.
//
// The real pairing energy, of the window's levels e_k with sharp occupations
// n_k (1 below the Fermi level, 0 above):
//   E_pair = sum_k 2 (e_k - lambda) (v_k^2 - n_k) - Delta^2 / G,
//   v_k^2 = (1 - (e_k - lambda)/E_k)/2,  E_k = sqrt((e_k - lambda)^2 + Delta^2),
// with lambda and Delta from  sum 2 v_k^2 = N_window  and  2/G = sum 1/E_k.  The
// self-energy -G sum v_k^4 is left out of both energies (it shifts the
// single-particle levels).  When the gap equation has no solution with
// Delta > 0 (a large gap at the Fermi level, as in magic nuclei) the gap
// collapses and E_pair = 0: physics, not a failure.  The correction is
// E_pair - E~_pair.
//
// The equations: for each trial Delta the Fermi level solves the particle
// number by Newton's method inside a bracket; Delta solves the gap equation
// by bisection refined by the secant (Illinois) step.  Reference: M. Brack
// et al., Rev. Mod. Phys. 44 (1972) 320; P. Moller and J. R. Nix, Nucl.
// Phys. A 536 (1992) 20.
#pragma once

#include <vector>

namespace micro {

struct BcsSolution {
  double gap = 0.0;     // Delta (MeV)
  double fermi = 0.0;   // lambda (MeV)
  double energy = 0.0;  // E_pair relative to the sharp Fermi sea (MeV)
  bool collapsed = true;
  std::vector<double> v2;  // occupation probabilities of the levels
};

// BCS for pair levels `e` (ascending) holding `particles` (even, 0 <= particles
// <= 2 e.size()) with strength G > 0.
BcsSolution solve_bcs(const std::vector<double>& e, int particles, double G);

struct PairingCorrection {
  double strength = 0.0;        // G (MeV)
  int window = 0;               // n_w, pair levels on each side
  double smooth_energy = 0.0;   // E~_pair (MeV)
  double correction = 0.0;      // E_pair - E~_pair (MeV)
  BcsSolution bcs;
};

// `levels` ascending, each a Kramers pair; `level_density` g~(lambda~) in
// states per MeV; `average_gap` D~ and `window` Omega in MeV.  A non-positive
// smoothed density (only conceivable for the lightest nuclei) gives no
// pairing and a zero correction.
PairingCorrection pairing_correction(const std::vector<double>& levels, int particles, double level_density,
                                     double average_gap, double window);

}  // namespace micro

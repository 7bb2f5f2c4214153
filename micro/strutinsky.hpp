// Strutinsky's smoothed energy of a single-particle spectrum and the shell
// correction.
//
// Each level e_i is a Kramers pair (two states).  The smoothed level density
// (states per MeV) is
//   g~(e) = sum_i (2/gamma) f((e - e_i)/gamma),
//   f(x)  = pi^(-1/2) e^(-x^2) sum_{m=0..M} c_2m H_2m(x),  c_2m = (-1)^m / (2^(2m) m!),
// a Gaussian of width gamma times the curvature-correction polynomial of
// order 2M (= L_M^(1/2)(x^2)), which leaves polynomial level densities of
// degree <= 2M + 1 unchanged.  The smoothed Fermi level solves
//   N~(lambda~) = sum_i 2 n(u_i) = N,   u_i = (lambda~ - e_i)/gamma,
//   n(u) = (1 + erf u)/2 - pi^(-1/2) e^(-u^2) sum_{m=1..M} c_2m H_{2m-1}(u),
// and the smoothed energy is
//   E~ = sum_i 2 [ e_i n(u_i) - gamma pi^(-1/2) e^(-u_i^2) sum_{m=0..M} c_2m (H_2m(u_i)/2 + 2m H_{2m-2}(u_i)) ],
// both by integrating e^(-x^2) H_k termwise (int e^(-x^2) H_k = -e^(-x^2) H_{k-1},
// x H_k = H_{k+1}/2 + k H_{k-1}).  The shell correction is
//   dE = sum of the N lowest single-particle energies (each level holds two
// particles; an odd particle sits alone in the last level) - E~.
//
// The Fermi level is found by Newton's method on N~ safeguarded by bisection
// inside a bracket where N~ - N changes sign, from the last occupied level.
// N~, g~ and E~ are summed in one pass over the levels (they share the
// Hermite polynomials and the Gaussian); levels more than 8 gamma below
// count as filled, those more than 8 gamma above are left out (their terms
// are below 1e-24).  For a realistic spectrum the
// levels must reach several gamma above lambda~ (the basis's discretised
// continuum serves).  Reference: V. M. Strutinsky, Nucl. Phys. A 95 (1967)
// 420; M. Brack et al., Rev. Mod. Phys. 44 (1972) 320.
#pragma once

#include <vector>

namespace micro {

struct ShellCorrection {
  double fermi;           // smoothed Fermi level lambda~ (MeV)
  double smooth_energy;   // E~ (MeV)
  double sum_occupied;    // sum of the N lowest single-particle energies (MeV)
  double correction;      // sum_occupied - smooth_energy (MeV)
  double level_density;   // g~(lambda~), states per MeV (both spin states)
};

// `levels` ascending, each doubly degenerate; 0 < particles <= 2 levels.size();
// gamma > 0 (MeV); order 2M with M >= 0 (M = 3: sixth order).
// `reference`: levels of the free Hamiltonian in the same basis, whose
// smoothed density is subtracted (continuum level density); may be empty.
ShellCorrection shell_correction(const std::vector<double>& levels, int particles, double gamma,
                                 int half_order = 3, const std::vector<double>& reference = {});

// The smoothed level density g~(e) of the same spectrum (states per MeV).
double smoothed_level_density(const std::vector<double>& levels, double e, double gamma,
                              int half_order = 3);

}  // namespace micro

// Where the macroscopic-microscopic energy means something.
//
// Two limits, both measured along isotopic chains (docs/physics/masses.md):
//  - light nuclei, A < 40: below the masses the macroscopic correction is
//    calibrated on and the range of the universal Woods-Saxon parameters;
//    there the pairing correction alone reaches several MeV (carbon-14:
//    E_pair_p -9.8 MeV);
//  - beyond the neutrons' binding: when the smoothed Fermi level of the
//    Woods-Saxon neutrons rises above kReachFermiLimit, the levels the
//    Strutinsky sum smooths over are a discretised continuum and the shell
//    correction runs away monotonically instead of oscillating with the
//    shells (tin: E_mic +0.5 MeV at N = 100, lambda~_n = -1.0 MeV; -4.5 at
//    N = 110, -18 at N = 120, -74 at N = 140).  The protons' Coulomb barrier
//    keeps their correction smooth beyond the proton drip line (lead at
//    N = 78: lambda~_p = +7.9 MeV, E_mic -10 MeV), so only the neutrons set
//    this limit; the proton drip line is where the masses put it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "point.hpp"

inline constexpr int kReachMinimumA = 40;
inline constexpr double kReachFermiLimit = -1.0;  // MeV

enum class Reach { inside, light, neutron_continuum };

// The reach of nucleus A at a point whose shell correction is `s`.
inline Reach model_reach(int A, const PointEnergy::Shell& s) {
  if (A < kReachMinimumA) return Reach::light;
  if (!(s.fermi_n <= kReachFermiLimit)) return Reach::neutron_continuum;
  return Reach::inside;
}

// The word of a reach in tables: "ok", "light", "continuum".
inline const char* reach_word(Reach r) {
  switch (r) {
    case Reach::inside: return "ok";
    case Reach::light: return "light";
    case Reach::neutron_continuum: return "continuum";
  }
  return "?";
}

// The reach of a table's word (reach_word's inverse); none for another word.
inline std::optional<Reach> reach_of_word(std::string_view word) {
  for (Reach r : {Reach::inside, Reach::light, Reach::neutron_continuum})
    if (word == reach_word(r)) return r;
  return std::nullopt;
}

// A sentence for standard error on a nucleus outside the reach (empty inside).
inline std::string reach_note(Reach r) {
  switch (r) {
    case Reach::inside: return {};
    case Reach::light:
      return "outside the model's reach: lighter than A = " + std::to_string(kReachMinimumA) +
             ", below the masses its correction is calibrated on";
    case Reach::neutron_continuum:
      return "outside the model's reach: the neutrons' Fermi level lies above " +
             std::to_string(static_cast<int>(kReachFermiLimit)) +
             " MeV, near or in the continuum, where the shell correction is not meaningful";
  }
  return {};
}

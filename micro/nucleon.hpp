// The two kinds of nucleon, their rest energies, and hbar c.  MeV, fm.
#pragma once

namespace micro {

// hbar c (MeV fm) and the nucleon rest energies (MeV), CODATA 2018.
inline constexpr double kHbarC = 197.3269804;
inline constexpr double kProtonMass = 938.27208816;
inline constexpr double kNeutronMass = 939.56542052;

enum class Nucleon { proton, neutron };

inline constexpr double nucleon_mass(Nucleon kind) {
  return kind == Nucleon::proton ? kProtonMass : kNeutronMass;
}

}  // namespace micro

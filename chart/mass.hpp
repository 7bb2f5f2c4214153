// Atomic masses from the model's nuclear energies, and the measured ones of
// the 2020 Atomic Mass Evaluation (data/ame2020_masses.csv), in the
// evaluation's own quantity: the atomic mass excess Delta, in MeV.
//
// The model computes the energy of the bare nucleus, E_nuc = -B_nuc
// (negative for a bound nucleus).  The atom's mass is the nucleus's plus Z
// electrons less their binding B_el(Z); written as mass excesses with
// hydrogen atoms and neutrons as the units,
//
//   Delta(Z, N) = Z Delta_H + N Delta_n + E_nuc - B_el(Z) + Z B_el(1),
//
// where B_el(1) = 13.605693 eV is hydrogen's own electron, which Delta_H
// holds, and B_el(Z) = 14.4381 Z^2.39 + 1.55468e-6 Z^5.35 eV (D. Lunney,
// J. M. Pearson, C. Thibault, Rev. Mod. Phys. 75 (2003) 1021, eq. A4).
// Delta_n and Delta_H are the evaluation's (M. Wang et al., Chin. Phys. C 45
// (2021) 030003).  tools/import-ame.py writes the measured table's B_nuc
// column by the same formula solved for B_nuc; a test holds the two against
// each other on every row.
//
// Separation energies and Q values are differences of atomic mass excesses,
// as the evaluation defines them (chart_table.hpp).
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

// The evaluation's mass excesses of the neutron, the hydrogen atom and the
// helium-4 atom (MeV), and hydrogen's electron binding (MeV).
inline constexpr double kNeutronMassExcess = 8.07131806;
inline constexpr double kHydrogenMassExcess = 7.288971064;
inline constexpr double kHelium4MassExcess = 2.42491587;
inline constexpr double kHydrogenElectronBinding = 13.605693e-6;

// The binding of Z electrons to a nucleus of charge Z (MeV, >= 0).
double electron_binding(int Z);

// The atomic mass excess (MeV) of the atom of Z protons and N neutrons whose
// nucleus has the energy `nuclear_energy` (MeV, -B_nuc).
double atomic_mass_excess(int Z, int N, double nuclear_energy);

// A measured mass: the atomic mass excess, its uncertainty and the nucleus's
// binding B_nuc, in MeV.
struct MeasuredMass {
  double excess = 0.0;
  double uncertainty = 0.0;
  double binding = 0.0;
};

// The measured masses by (Z, N).
using MeasuredMasses = std::map<std::pair<int, int>, MeasuredMass>;

struct MeasuredMassError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The largest measured table read (the evaluation's is about 130 KB).
inline constexpr size_t kMaxMeasuredBytes = size_t{1} << 24;

// Reads a table in the format of data/ame2020_masses.csv: '#' comment lines,
// the header "A,Z,N,element,delta,delta_err,B_nuc", then one row a nuclide
// with delta and delta_err in keV and B_nuc in MeV.  A regular file of at
// most kMaxMeasuredBytes.  Throws MeasuredMassError naming the file and the
// line: a wrong header, a row with another number of fields, a field that is
// not a finite number, A != Z + N, a nuclide given twice.
MeasuredMasses read_measured_masses(const std::string& path);
// The same for the text of such a table, `name` naming it in messages.
MeasuredMasses parse_measured_masses(const std::string& text, const std::string& name);

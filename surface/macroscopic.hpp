// The calibrated macroscopic correction of the mass model: a liquid-drop
// sum added to the functional's energy and the shell correction,
//   E_tot = E + E_mic + E_mac,
//   E_mac = a_v A + a_s A^(2/3) B_s + a_sym I^2 A + a_c Z^2 A^(-1/3) B_c
//         + a_k A^(1/3) B_k + a_W |I| + a_np A^(-2/3) [Z and N odd] + a_0
//         + a_odd n_odd,
// I = (N - Z) / A, with the sharp-surface shape functions B_s, B_c, B_k of
// the point's shape (surface/sharp_shape.hpp: 1 for the sphere).  The terms
// take up what the functional's own liquid drop and the Strutinsky
// correction leave over against the measured masses: smooth in A and Z, and
// through B_s, B_c and B_k they follow the shape, so that they move ground
// states and barriers consistently with the masses.  The odd-odd term is the
// average neutron-proton interaction of the last odd neutron and odd proton,
// which the independent-particle correction lacks; n_odd, the number of odd
// kinds of nucleon (0, 1 or 2), corrects the average odd-even staggering of
// the BCS pairing with a blocked level.  The Wigner term |I| is the cusp of
// the masses along N = Z.
//
// The coefficients come from tools/calibrate-mass.py (a least-squares fit to
// the measured masses, iterated with the ground states it moves) and are
// shipped in data/mass_correction.txt, compiled in (kMassCorrectionText).
// Its format: '#' comment lines and blank lines; one line "label NAME" (the
// calibration's name, on the manifests of tables made with it); then lines
// "TERM VALUE", TERM one of the names of MacroscopicTerm below, VALUE in
// MeV; a term not given is 0.
//
// Defined for the normal density form (its points carry B_s, B_c, B_k).
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

// The terms in the order of their sum (that order fixes E_mac's bits).
enum class MacroscopicTerm { volume, surface, symmetry, coulomb, curvature, wigner, odd_odd, constant, odd_nucleons };
inline constexpr size_t kMacroscopicTerms = 9;
inline constexpr std::array<const char*, kMacroscopicTerms> kMacroscopicTermNames = {
    "volume", "surface", "symmetry", "coulomb", "curvature", "wigner", "odd_odd", "constant", "odd_nucleons"};

struct MacroscopicCorrection {
  std::string label;                               // the calibration's name
  std::array<double, kMacroscopicTerms> coefficient{};  // MeV, by MacroscopicTerm
};

// The shape functions a point's E_mac depends on.
struct ShapeFunctions {
  double B_s = 1.0, B_c = 1.0, B_k = 1.0;
};

// Each term's factor (the sum's basis functions) for nucleus (A, Z) at a
// shape: E_mac = sum of coefficient[t] * factor[t].  The fit uses them too.
std::array<double, kMacroscopicTerms> macroscopic_factors(int A, int Z, const ShapeFunctions& shape);

// E_mac (MeV) of nucleus (A, Z) at a shape, the terms summed in their order.
double macroscopic_energy(int A, int Z, const ShapeFunctions& shape, const MacroscopicCorrection& c);

struct MacroscopicFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses the text of a coefficients file; `name` names it in errors
// ("NAME line K: problem").  Throws MacroscopicFileError.
MacroscopicCorrection parse_macroscopic(std::string_view text, const std::string& name);
// Reads a coefficients file (at most 64 kB).  Throws MacroscopicFileError.
MacroscopicCorrection read_macroscopic(const std::string& path);
// The shipped calibration (data/mass_correction.txt).
const MacroscopicCorrection& calibrated_macroscopic();

// The manifest line of tables made with `c`: "mass-correction LABEL" and
// every term as NAME=VALUE (shortest forms), so that a table is resumed only
// with the same coefficients.
std::string macroscopic_manifest_line(const MacroscopicCorrection& c);
// The correction of such a line (throws MacroscopicFileError, naming `name`).
MacroscopicCorrection macroscopic_from_manifest_line(std::string_view line, const std::string& name);

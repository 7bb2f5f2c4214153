/*
 * Computes atomic mass excesses from model nuclear energies, and reads the measured-mass CSV
 * table. read_measured_masses loads the file's text and turns input errors into MeasuredMassError.
 * It then hands the text to parse_measured_masses, which requires the header before any data row
 * and builds a map keyed by (Z, N). atomic_mass_excess subtracts electron_binding's correction
 * from the nucleon excess sum.
 */
#include "mass.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "input.hpp"
#include "output.hpp"

double electron_binding(int Z) {
  const double z = Z;
  // The fitted formula gives eV; the factor 1e-6 returns MeV.
  return (14.4381 * std::pow(z, 2.39) + 1.55468e-6 * std::pow(z, 5.35)) * 1e-6;
}

double atomic_mass_excess(int Z, int N, double nuclear_energy) {
  return Z * kHydrogenMassExcess + N * kNeutronMassExcess + nuclear_energy - electron_binding(Z) +
         Z * kHydrogenElectronBinding;
}

namespace {

constexpr const char* kHeader = "A,Z,N,element,delta,delta_err,B_nuc";

}  // namespace

MeasuredMasses parse_measured_masses(const std::string& text, const std::string& name) {
  MeasuredMasses out;
  bool header = false;
  size_t lineno = 0;
  for (size_t b = 0; b < text.size();) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    std::string_view line(text.data() + b, e - b);
    // When the last line has no newline, b becomes size + 1 and ends the loop; a final '\n' leaves
    // b == size, so no empty extra line is read.
    b = e + 1;
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The line count also covers blank and comment lines, so messages point at the file's real
    // line.
    const std::string where = name + ", line " + std::to_string(lineno) + ": ";
    if (line.empty() || line.front() == '#') continue;
    if (!header) {
      if (line != kHeader) throw MeasuredMassError(where + "expected the header '" + kHeader + "'");
      header = true;
      continue;
    }
    const std::vector<std::string_view> f = csv_fields(line);
    if (f.size() != 7) throw MeasuredMassError(where + "expected 7 fields, found " + std::to_string(f.size()));
    double v[7] = {};
    // Index 3 is the element symbol; it is never parsed and v[3] stays 0.
    for (size_t i : {0, 1, 2, 4, 5, 6}) {
      const auto [end, ec] = std::from_chars(f[i].data(), f[i].data() + f[i].size(), v[i]);
      // The bound below 1e9 keeps A, Z and N inside int range for the casts that follow.
      if (ec != std::errc() || end != f[i].data() + f[i].size() || !std::isfinite(v[i]) || !(std::fabs(v[i]) < 1e9))
        throw MeasuredMassError(where + "field " + std::to_string(i + 1) + " is not a number");
    }
    const int A = static_cast<int>(v[0]), Z = static_cast<int>(v[1]), N = static_cast<int>(v[2]);
    // Comparing each double with its int cast rejects fractions: 2.5 casts to 2, and 2 != 2.5.
    if (v[0] != A || v[1] != Z || v[2] != N || Z < 0 || N < 0 || A != Z + N || A > 9999)
      throw MeasuredMassError(where + "A, Z and N are not whole numbers with A = Z + N");
    // keV to MeV by moving the decimal point: the double nearest the
    // printed value in MeV, which prints back as the evaluation's digits.
    auto mev = [&](size_t i) {
      // A field with an exponent would get a second one from the suffix, so it is scaled instead;
      // "1234.5" becomes "1234.5e-3", which parses as 1.2345.
      if (f[i].find_first_of("eE") != std::string_view::npos) return v[i] * 1e-3;
      const std::string shifted = std::string(f[i]) + "e-3";
      double x = 0.0;
      std::from_chars(shifted.data(), shifted.data() + shifted.size(), x);
      return x;
    };
    // emplace leaves .second false when (Z, N) is already present, which reports the duplicate.
    if (!out.emplace(std::make_pair(Z, N), MeasuredMass{mev(4), mev(5), v[6]}).second)
      throw MeasuredMassError(where + "a second row of A = " + std::to_string(A) + ", Z = " + std::to_string(Z));
  }
  // Text with only blank or comment lines ends up here.
  if (!header) throw MeasuredMassError(name + ": no header '" + std::string(kHeader) + "'");
  return out;
}

MeasuredMasses read_measured_masses(const std::string& path) {
  std::string text;
  try {
    const UniqueFd fd = open_regular_input(path, path);
    text = read_whole(fd.get(), kMaxMeasuredBytes, path);
  } catch (const InputError& e) {
    throw MeasuredMassError(e.what());
  }
  return parse_measured_masses(text, path);
}

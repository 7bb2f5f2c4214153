/*
 * Builds the nuclei of a chart run. parse_number_range reads the --Z and --N ranges.
 * liquid_drop_band finds a neutron band for each Z from the liquid-drop binding energy.
 * chart_nuclei turns a selection into nuclei, Z by Z. describe_selection writes the same selection
 * as one line.
 */
#include "chart_select.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr double kVolume = 15.5, kSurface = 16.8, kCoulomb = 0.72, kSymmetry = 23.0;  // MeV
constexpr int kLargestA = 400;

double liquid_drop_binding(int Z, int N) {
  const double A = Z + N;
  return kVolume * A - kSurface * std::cbrt(A * A) - kCoulomb * Z * (Z - 1) / std::cbrt(A) -
         kSymmetry * (N - Z) * (N - Z) / A;
}

// Succeeds only when from_chars reads the whole text as an int. Empty text, trailing characters
// and values beyond int's range all fail. A leading minus parses and is rejected later by the
// range check.
bool whole(std::string_view text, int& v) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool parse_number_range(const std::string& text, NumberRange& out, std::string& why) {
  // Without a colon both ends are the whole text, so "7" gives 7:7. In "1:2:3" the high part "2:3"
  // is not whole, so it fails. On failure `out` is left unchanged.
  const size_t colon = text.find(':');
  const std::string_view all(text);
  const std::string_view lo = colon == std::string::npos ? all : all.substr(0, colon);
  const std::string_view hi = colon == std::string::npos ? all : all.substr(colon + 1);
  NumberRange r;
  if (!whole(lo, r.lo) || !whole(hi, r.hi)) {
    why = "expected a whole number or LO:HI, found '" + text + "'";
    return false;
  }
  if (r.lo < 0 || r.hi > 9999 || r.lo > r.hi) {
    why = "expected 0 <= LO <= HI <= 9999, found '" + text + "'";
    return false;
  }
  out = r;
  return true;
}

NumberRange liquid_drop_band(int Z, int margin) {
  // Steps up from N = max(Z, 1) while the next N's two-neutron separation B(Z, N + 1) - B(Z, N -
  // 1) is still >= 0, and stops before A would pass 400.
  int neutron_edge = std::max(Z, 1);
  while (neutron_edge + Z < kLargestA &&
         liquid_drop_binding(Z, neutron_edge + 1) - liquid_drop_binding(Z, neutron_edge - 1) >= 0.0)
    ++neutron_edge;
  int proton_edge = 1;
  if (Z >= 3)
    while (proton_edge < neutron_edge && liquid_drop_binding(Z, proton_edge) - liquid_drop_binding(Z - 2, proton_edge) < 0.0)
      ++proton_edge;
  NumberRange band;
  band.lo = std::max({1, Z / 2 - 1, proton_edge - margin});
  // The outer max keeps hi >= lo. When Z >= 400, 400 - Z is not positive, so the band becomes the
  // single N = lo.
  band.hi = std::max(band.lo, std::min(kLargestA - Z, neutron_edge + margin));
  return band;
}

std::vector<Nuclide> chart_nuclei(const ChartSelection& s) {
  std::vector<Nuclide> out;
  for (int Z = s.Z.lo; Z <= s.Z.hi; ++Z) {
    const NumberRange n = s.drip ? liquid_drop_band(Z, s.margin) : *s.N;
    for (int N = n.lo; N <= n.hi; ++N) out.push_back(Nuclide{Z + N, Z});
  }
  return out;
}

std::string describe_selection(const ChartSelection& s) {
  auto range = [](const NumberRange& r) { return std::to_string(r.lo) + ':' + std::to_string(r.hi); };
  std::string d = "Z " + range(s.Z);
  if (s.drip) return d + " drip margin " + std::to_string(s.margin);
  return d + " N " + range(*s.N);
}

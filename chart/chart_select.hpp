// The nuclei of a chart: every pair of a Z range and an N range, or, along
// each Z of a range, the band of neutron numbers between the drip lines
// that a liquid drop puts there, widened by a margin on both sides.
//
// The band.  The liquid drop is the semi-empirical mass formula without its
// pairing term (smooth edges), with K. S. Krane's coefficients
// (Introductory Nuclear Physics, Wiley 1988, eq. 3.28): a_v = 15.5,
// a_s = 16.8, a_c = 0.72, a_sym = 23 MeV,
//   B(Z, N) = a_v A - a_s A^(2/3) - a_c Z (Z - 1) A^(-1/3) - a_sym (N - Z)^2 / A.
// Its neutron edge is the last N >= Z at which B(Z, N) - B(Z, N - 2) >= 0
// (two-neutron separation), its proton edge the first N >= 1 at which
// B(Z, N) - B(Z - 2, N) >= 0 (two-proton separation; 1 for Z < 3).  The band
// is [proton edge - margin, neutron edge + margin], at least N = 1 and
// N = Z/2 - 1 (rounded down; for the lightest elements the margin would
// reach nuclei such as 9O, for which nucdef-fit's minimisation finds no
// minimum, while the lightest measured isotope of every element from oxygen
// on has N >= Z/2 - 1), and at most A = 400 (the largest nucleus
// nucdef-fit's minimisation takes).  It
// depends on Z and the margin alone, so that a run and its shards and
// resumptions hold the same nuclei; where the model's own drip line lies
// beyond the band, the chart says so (chart_table.hpp) and a wider margin
// reaches it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nuclide.hpp"

// A range of whole numbers lo .. hi (lo <= hi).
struct NumberRange {
  int lo = 0, hi = 0;
};

// Parses "LO:HI" or "VALUE" (whole numbers, 0 <= LO <= HI <= 9999).  On
// failure returns false with `why` set.
bool parse_number_range(const std::string& text, NumberRange& out, std::string& why);

struct ChartSelection {
  NumberRange Z;
  std::optional<NumberRange> N;  // the N range; absent with `drip`
  bool drip = false;             // the liquid-drop band of each Z
  int margin = 6;                // the band's widening on both sides (drip)
};

// The default margin of the band, and the largest.
inline constexpr int kDefaultDripMargin = 6;
inline constexpr int kMaxDripMargin = 100;

// The band [lo, hi] of neutron numbers of element Z (see the top).
NumberRange liquid_drop_band(int Z, int margin);

// The nuclei of a selection, Z ascending, N ascending within each Z.
std::vector<Nuclide> chart_nuclei(const ChartSelection& selection);

// The selection in words for the manifest: "Z 50:52 N 60:70" or
// "Z 20:30 drip margin 6".
std::string describe_selection(const ChartSelection& selection);

// The macroscopic correction: its terms against their closed forms, its
// coefficients files read strictly, the shipped calibration readable, and
// its manifest line read back to the same coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "macroscopic.hpp"

namespace {

// Builds a correction labelled "t" that sets only term t's coefficient, so the energy tested is
// that one term's factor times `value`.
MacroscopicCorrection one_term(MacroscopicTerm t, double value) {
  MacroscopicCorrection c;
  c.label = "t";
  // The coefficients are indexed by the enumerator's value: volume is 0 and odd_odd is 6, as the
  // parse test below reads them.
  c.coefficient[static_cast<size_t>(t)] = value;
  return c;
}

}  // namespace

// Each term alone is its liquid-drop form: 240Pu (I = 52/240, even-even) and
// 210Bi (odd-odd), at a shape with B_s = 1.1, B_c = 0.9, B_k = 1.05.
TEST(Macroscopic, TermsAreTheirClosedForms) {
  const ShapeFunctions shape{1.1, 0.9, 1.05};
  // I = (N - Z) / A with N = 146, so I = 52/240 ≈ 0.217.
  const double A = 240, Z = 94, I = (146.0 - 94.0) / 240.0;
  const struct {
    MacroscopicTerm term;
    double expected;
  } cases[] = {
      {MacroscopicTerm::volume, A},
      {MacroscopicTerm::surface, std::pow(A, 2.0 / 3.0) * 1.1},
      {MacroscopicTerm::symmetry, I * I * A},
      {MacroscopicTerm::coulomb, Z * Z / std::cbrt(A) * 0.9},
      {MacroscopicTerm::curvature, std::cbrt(A) * 1.05},
      {MacroscopicTerm::wigner, I},
      {MacroscopicTerm::odd_odd, 0.0},
      {MacroscopicTerm::constant, 1.0},
      {MacroscopicTerm::odd_nucleons, 0.0},
  };
  // Every term is given coefficient 2, so each expectation is doubled. The relative bound of 8e-16
  // allows a few ulps from pow and cbrt, and the 1e-300 keeps the zero cases (odd_odd and
  // odd_nucleons at even-even 240Pu) from getting a zero bound.
  for (const auto& c : cases) {
    const double e = macroscopic_energy(240, 94, shape, one_term(c.term, 2.0));
    EXPECT_NEAR(e, 2.0 * c.expected, 8e-16 * std::fabs(2.0 * c.expected) + 1e-300)
        << kMacroscopicTermNames[static_cast<size_t>(c.term)];
  }
  // 210Bi has Z = 83 and N = 127, both odd, so the term is 210^(-2/3) ≈ 0.0283. 209Bi, with N =
  // 126, gets nothing.
  EXPECT_NEAR(macroscopic_energy(210, 83, shape, one_term(MacroscopicTerm::odd_odd, 1.0)), std::pow(210.0, -2.0 / 3.0),
              1e-16);
  EXPECT_EQ(macroscopic_energy(209, 83, shape, one_term(MacroscopicTerm::odd_odd, 1.0)), 0.0);
  // The odd_nucleons term counts the odd ones among N and Z: (146, 94) gives 0, (145, 94) gives 1,
  // (146, 93) gives 1 and (127, 83) gives 2.
  for (const auto& [A, Z, odd] : {std::tuple{240, 94, 0.0}, {239, 94, 1.0}, {239, 93, 1.0}, {210, 83, 2.0}})
    EXPECT_EQ(macroscopic_energy(A, Z, shape, one_term(MacroscopicTerm::odd_nucleons, 1.0)), odd) << A << ' ' << Z;
  // N = Z: no symmetry or Wigner energy.
  EXPECT_EQ(macroscopic_energy(56, 28, shape, one_term(MacroscopicTerm::wigner, 1.0)), 0.0);
}

// A coefficients file is read strictly; the error names the line.
TEST(Macroscopic, FilesAreReadStrictly) {
  // Skips a comment line and a blank line, and accepts a CRLF ending. Terms that are not named
  // stay zero.
  const MacroscopicCorrection c =
      parse_macroscopic("# comment\n\nlabel cal-1\nvolume -0.5\r\nodd_odd 1e-3\n", "f");
  EXPECT_EQ(c.label, "cal-1");
  EXPECT_EQ(c.coefficient[0], -0.5);
  EXPECT_EQ(c.coefficient[6], 1e-3);
  EXPECT_EQ(c.coefficient[1], 0.0);
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"volume 1\n", "f: no line 'label NAME'"},
      {"label a\nlabel b\n", "f line 2: a second label"},
      {"label a b\n", "f line 1: the label is not one word"},
      {"label a\nvolume\n", "f line 2: 'volume' is not 'NAME VALUE'"},
      {"label a\npairing 1\n", "f line 2: 'pairing' is not a term of the correction"},
      {"label a\nvolume 1\nvolume 2\n", "f line 3: volume is given twice"},
      {"label a\nvolume 1x\n", "f line 2: volume is '1x', not a finite number"},
      {"label a\nvolume nan\n", "f line 2: volume is 'nan', not a finite number"},
      {"label a\nvolume  1\n", "f line 2: volume is ' 1', not a finite number"},
  };
  // Each text must throw MacroscopicFileError with exactly this message: the source name, then the
  // line number where one applies. Reaching ADD_FAILURE means the text was accepted. The
  // double-space case shows that a single space separates the name from the value.
  for (const auto& k : cases) {
    try {
      parse_macroscopic(k.text, "f");
      ADD_FAILURE() << "accepted: " << k.text;
    } catch (const MacroscopicFileError& e) {
      EXPECT_EQ(std::string(e.what()), k.message);
    }
  }
  // A file that cannot be opened throws the same error type as a malformed one.
  EXPECT_THROW(read_macroscopic("/nonexistent/coefficients.txt"), MacroscopicFileError);
}

// The shipped calibration reads, and every correction's manifest line reads
// back to its bits.
TEST(Macroscopic, ManifestLinesReadBack) {
  const MacroscopicCorrection& shipped = calibrated_macroscopic();
  EXPECT_FALSE(shipped.label.empty());
  MacroscopicCorrection odd;
  odd.label = "odd";
  odd.coefficient = {-0.1, 1.0 / 3.0, 2e-17, -1e300, 0.0, 5.0, 7.25, -0.0, 0.375};
  // The cast gives the initializer list a single element type.
  for (const MacroscopicCorrection* c : {&shipped, static_cast<const MacroscopicCorrection*>(&odd)}) {
    const std::string line = macroscopic_manifest_line(*c);
    const MacroscopicCorrection back = macroscopic_from_manifest_line(line, "m");
    EXPECT_EQ(back.label, c->label);
    for (size_t t = 0; t < kMacroscopicTerms; ++t)
      EXPECT_EQ(std::signbit(back.coefficient[t]) ? -1 : 1, std::signbit(c->coefficient[t]) ? -1 : 1);
    EXPECT_EQ(back.coefficient, c->coefficient);
    // Writing the read-back correction reproduces the line byte for byte.
    EXPECT_EQ(macroscopic_manifest_line(back), line);
  }
  // Rejected lines: a term without '=', too few terms, no label, and one non-numeric value among
  // all nine terms.
  for (const char* bad : {"mass-correction a volume", "mass-correction a volume=1", "mass-correction",
                          "mass-correction a volume=x surface=0 symmetry=0 coulomb=0 curvature=0 wigner=0 odd_odd=0 constant=0 odd_nucleons=0"})
    EXPECT_THROW(macroscopic_from_manifest_line(bad, "m"), MacroscopicFileError) << bad;
}

/*
 * Builds the liquid-drop correction's per-term factors and their weighted sum, and reads its
 * coefficients from text. Coefficient files, the compiled-in calibration and manifest lines all go
 * through parse_macroscopic, so they share one format and one set of checks. A manifest line is
 * rewritten into file lines, parsed, and accepted only if formatting the result reproduces the
 * line exactly.
 */
#include "macroscopic.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "grid.hpp"
#include "mass_correction_data.hpp"

// Example: A = 6, Z = 3 gives N = 3, so I = 0, both counts are odd, the odd-odd factor is 6^(-2/3)
// and the last factor is 2; A = 4, Z = 2 gives 0 for both.
std::array<double, kMacroscopicTerms> macroscopic_factors(int A, int Z, const ShapeFunctions& shape) {
  const double a = A, z = Z, n = A - Z;
  const double I = (n - z) / a;
  const double third = std::cbrt(a);
  const bool odd_odd = (Z % 2 == 1) && ((A - Z) % 2 == 1);
  return {a,
          third * third * shape.B_s,
          I * I * a,
          z * z / third * shape.B_c,
          third * shape.B_k,
          std::fabs(I),
          odd_odd ? 1.0 / (third * third) : 0.0,
          1.0,
          static_cast<double>(Z % 2 + (A - Z) % 2)};
}

double macroscopic_energy(int A, int Z, const ShapeFunctions& shape, const MacroscopicCorrection& c) {
  const std::array<double, kMacroscopicTerms> f = macroscopic_factors(A, Z, shape);
  double sum = 0.0;
  // Summing in term order keeps the result's bits the same for the same coefficients.
  for (size_t t = 0; t < kMacroscopicTerms; ++t) sum += c.coefficient[t] * f[t];
  return sum;
}

MacroscopicCorrection parse_macroscopic(std::string_view text, const std::string& name) {
  MacroscopicCorrection c;
  std::array<bool, kMacroscopicTerms> seen{};
  // Counts every line, blank and comment lines included, so errors name the line as an editor
  // shows it.
  size_t lineno = 0;
  auto fail = [&](const std::string& why) -> void {
    throw MacroscopicFileError(name + " line " + std::to_string(lineno) + ": " + why);
  };
  while (!text.empty()) {
    ++lineno;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line with no newline is taken whole, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // Only the first space splits key from value: "volume  15" leaves " 15", which from_chars
    // rejects because it does not skip whitespace.
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) fail("'" + std::string(line.substr(0, 40)) + "' is not 'NAME VALUE'");
    const std::string_view key = line.substr(0, space), value = line.substr(space + 1);
    if (key == "label") {
      if (!c.label.empty()) fail("a second label");
      if (value.empty() || value.find_first_of(" \t") != std::string_view::npos) fail("the label is not one word");
      c.label = value;
      continue;
    }
    size_t t = 0;
    while (t < kMacroscopicTerms && key != kMacroscopicTermNames[t]) ++t;
    if (t == kMacroscopicTerms) fail("'" + std::string(key.substr(0, 40)) + "' is not a term of the correction");
    if (seen[t]) fail(std::string(key) + " is given twice");
    double x = 0.0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), x);
    // Requiring ptr at the end rejects trailing text such as "1.5 MeV".
    if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || !std::isfinite(x))
      fail(std::string(key) + " is '" + std::string(value.substr(0, 40)) + "', not a finite number");
    seen[t] = true;
    c.coefficient[t] = x;
  }
  // Terms never given keep the zero from value-initialization; only the label is required.
  if (c.label.empty()) throw MacroscopicFileError(name + ": no line 'label NAME'");
  return c;
}

MacroscopicCorrection read_macroscopic(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MacroscopicFileError(path + ": cannot be read");
  std::string text;
  // Asking for one byte past the 64 kB limit detects a larger file without reading all of it.
  text.resize(65537);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short file sets eof and fail but not bad, so only bad means a read error.
  if (in.bad()) throw MacroscopicFileError(path + ": cannot be read");
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > 65536) throw MacroscopicFileError(path + ": larger than 64 kB, not a coefficients file");
  if (text.find('\0') != std::string::npos) throw MacroscopicFileError(path + ": not a text file");
  return parse_macroscopic(text, path);
}

const MacroscopicCorrection& calibrated_macroscopic() {
  // Parsed once, on the first call, and shared by every later caller.
  static const MacroscopicCorrection c = parse_macroscopic(kMassCorrectionText, "data/mass_correction.txt");
  return c;
}

std::string macroscopic_manifest_line(const MacroscopicCorrection& c) {
  std::string s = "mass-correction " + c.label;
  // Shortest forms read back to the same doubles, so a manifest line parses to identical
  // coefficients.
  for (size_t t = 0; t < kMacroscopicTerms; ++t) s += std::string(" ") + kMacroscopicTermNames[t] + '=' + shortest(c.coefficient[t]);
  return s;
}

MacroscopicCorrection macroscopic_from_manifest_line(std::string_view line, const std::string& name) {
  constexpr std::string_view kPrefix = "mass-correction ";
  if (!line.starts_with(kPrefix)) throw MacroscopicFileError(name + ": not a mass-correction line");
  const std::string whole(line);
  line.remove_prefix(kPrefix.size());
  // The same words as a coefficients file's lines: "label NAME", "TERM VALUE".
  std::string text;
  for (bool first = true; !line.empty(); first = false) {
    const size_t space = line.find(' ');
    std::string word(line.substr(0, space));
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    if (first) {
      text += "label " + word + '\n';
      continue;
    }
    const size_t eq = word.find('=');
    if (eq == std::string::npos) throw MacroscopicFileError(name + ": '" + word.substr(0, 40) + "' is not TERM=VALUE");
    // Turns "volume=1.5" into the file form "volume 1.5"; only the first '=' is replaced.
    word[eq] = ' ';
    text += word + '\n';
  }
  MacroscopicCorrection c = parse_macroscopic(text, name);
  // This rejects lines that parse but differ in form, e.g. "volume=1.50", reordered or missing
  // terms, or doubled spaces.
  if (macroscopic_manifest_line(c) != whole)
    throw MacroscopicFileError(name + ": a mass-correction line not in its own form");
  return c;
}

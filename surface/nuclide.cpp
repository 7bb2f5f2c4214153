/*
 * Converts between element symbols and proton numbers, and parses nuclides written as A:Z, as mass
 * number then symbol, or as symbol then mass number, either singly or one per line of a list.
 * Parse failures return false and put a readable message in `why`. nuclide_name writes the
 * mass-then-symbol form back, or A:Z when Z has no symbol.
 */
#include "nuclide.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// Element symbols by Z; index 0 is unused.
constexpr std::string_view kSymbols[] = {
    "",   "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si",
    "P",  "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu",
    "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru",
    "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr",
    "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",
    "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac",
    "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf",
    "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og"};
// Must equal the last index of kSymbols, since element_symbol and element_number index the table
// up to it.
constexpr int kElements = 118;
constexpr int kMaxA = 9999;

// A whole number of at most four digits, the whole of `s`.
bool whole(std::string_view s, int& v) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  // The digit check and the four-digit limit guarantee that from_chars consumes the whole string
  // and the result fits in an int (at most 9999).
  std::from_chars(s.data(), s.data() + s.size(), v);
  return true;
}

bool letters(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// Any Z outside 1..118 gives an empty view, which nuclide_name takes to mean there is no symbol.
std::string_view element_symbol(int Z) { return Z >= 1 && Z <= kElements ? kSymbols[Z] : ""; }

// A case-insensitive linear search from Z = 1, so "u" and "U" both match and the unused empty
// entry at index 0 is never returned; 0 means unknown.
int element_number(std::string_view symbol) {
  for (int z = 1; z <= kElements; ++z) {
    const std::string_view s = kSymbols[z];
    if (s.size() != symbol.size()) continue;
    bool same = true;
    for (size_t i = 0; i < s.size(); ++i)
      same = same && std::tolower(static_cast<unsigned char>(s[i])) ==
                         std::tolower(static_cast<unsigned char>(symbol[i]));
    if (same) return z;
  }
  return 0;
}

bool parse_nuclide(std::string_view text, Nuclide& out, std::string& why) {
  int a = 0, z = 0;
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    if (!whole(text.substr(0, colon), a) || !whole(text.substr(colon + 1), z)) {
      why = "expected A:Z with whole numbers A and Z, as 238:92";
      return false;
    }
  } else {
    size_t split = 0;
    while (split < text.size() && std::isdigit(static_cast<unsigned char>(text[split]))) ++split;
    std::string_view digits = text.substr(0, split), symbol = text.substr(split);
    // With no leading digits, the split is remade over the leading letters instead: "U238" gives
    // symbol "U" and digits "238", while "238U" keeps digits "238" and symbol "U". Trailing junk
    // such as "U23x" fails in whole.
    if (split == 0) {  // symbol first: U238
      while (split < text.size() && std::isalpha(static_cast<unsigned char>(text[split]))) ++split;
      symbol = text.substr(0, split);
      digits = text.substr(split);
    }
    if (!letters(symbol) || !whole(digits, a)) {
      why = "expected A:Z, or the mass number and the element symbol, as 238:92, 238U or U238";
      return false;
    }
    z = element_number(symbol);
    if (z == 0) {
      why = "unknown element '" + std::string(symbol) + "' (the symbols run from H to Og)";
      return false;
    }
  }
  // Only the A:Z form can reach this with z = 0, because a known symbol always yields z >= 1.
  if (z < 1) {
    why = "Z must be at least 1";
    return false;
  }
  // A must exceed Z: 4:2 passes, while 2:2 and 1:1 fail.
  if (z >= a) {
    why = "Z = " + std::to_string(z) + " is not below A = " + std::to_string(a);
    return false;
  }
  if (a > kMaxA) {
    why = "A = " + std::to_string(a) + " is beyond " + std::to_string(kMaxA);
    return false;
  }
  out = Nuclide{a, z};
  return true;
}

bool parse_nuclide_list(std::string_view text, std::vector<Nuclide>& out, std::string& why) {
  long lineno = 0;
  for (size_t at = 0; at < text.size();) {
    // For a last line with no newline, find returns npos and min clamps it to the size; at then
    // passes the size, which ends the loop.
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineno;
    // Text after '#' is dropped before trimming. Blank and comment-only lines are skipped but
    // still counted, so reported line numbers match the input.
    line = line.substr(0, line.find('#'));
    const size_t b = line.find_first_not_of(" \t\r"), e = line.find_last_not_of(" \t\r");
    if (b == std::string_view::npos) continue;
    const std::string_view token = line.substr(b, e - b + 1);
    const std::string where = "line " + std::to_string(lineno) + ": ";
    if (token.find_first_of(" \t") != std::string_view::npos) {
      why = where + "expected one nucleus a line, found '" + std::string(token) + "'";
      return false;
    }
    Nuclide n;
    std::string reason;
    if (!parse_nuclide(token, n, reason)) {
      why = where + "'" + std::string(token) + "': " + reason;
      return false;
    }
    // Appends without clearing `out`; if a later line fails, the nuclides already parsed stay in
    // it.
    out.push_back(n);
  }
  return true;
}

std::string nuclide_name(const Nuclide& n) {
  const std::string_view s = element_symbol(n.Z);
  if (s.empty()) return std::to_string(n.A) + ":" + std::to_string(n.Z);
  return std::to_string(n.A) + std::string(s);
}

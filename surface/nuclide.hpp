// Nuclides by name: the element symbols from hydrogen to oganesson, and the
// forms in which a user names a nucleus ("238:92", "238U", "U238").
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Nuclide {
  int A = 0;  // mass number
  int Z = 0;  // charge number
};

// The symbol of element Z ("U" for 92), or "" when Z is not in 1..118.
std::string_view element_symbol(int Z);

// Z of an element symbol in any case ("u", "U", "pB"), or 0 when unknown.
int element_number(std::string_view symbol);

// Parses "A:Z", "A<symbol>" or "<symbol>A" (symbol in any case, no blanks).
// A and Z are whole numbers with 1 <= Z < A <= 9999.  On failure returns
// false with `why` saying what is wrong ("unknown element 'Xx'", "Z = 92 is
// not below A = 92", ...).
bool parse_nuclide(std::string_view text, Nuclide& out, std::string& why);

// The nuclei of a list's text (nucdef-surface's @FILE): one nucleus a line
// in parse_nuclide's forms, '#' starting a comment, blank lines and blanks
// around a nucleus passed over, the last line with or without its line feed.
// On failure returns false with `why` naming the line: "line 3: 'Zz12':
// unknown element 'Zz' ...", "line 2: expected one nucleus a line, found
// '238U 240Pu'".
bool parse_nuclide_list(std::string_view text, std::vector<Nuclide>& out, std::string& why);

// "238U"; "A:Z" for a Z without a symbol.
std::string nuclide_name(const Nuclide& n);

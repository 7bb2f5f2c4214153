// Text that quotes input, made safe to show on a terminal.
//
// printable(text) keeps printable ASCII and well-formed UTF-8 characters as
// they are and writes every other byte as \xNN: control characters (the
// escape character that starts a terminal's escape sequences among them, also
// tab, carriage return and line feed), DEL, the C1 controls U+0080 to U+009F
// (which some terminals obey as well) and bytes that are not well-formed
// UTF-8.  A message built from plain ASCII words passes unchanged, so
// commands apply it to every line they print.
#pragma once

#include <string>
#include <string_view>

std::string printable(std::string_view text);

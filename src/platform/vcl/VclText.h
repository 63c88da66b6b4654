#pragma once

#include <string>
#include <string_view>

// The program keeps its texts as Windows-1252 bytes; a terminal reads UTF-8. This converts a text
// for a terminal: Windows-1252 to UTF-8, CR LF and a lone CR to LF, other control characters but
// TAB to "?", so that a box written to stderr stays readable and cannot drive the terminal.
[[nodiscard]] std::string TerminalText(std::string_view windows1252);

#pragma once

// The word and keyword readers of the script compiler, shown to the tests.

#include <cstddef>
#include <string>
#include <string_view>

namespace TScriptKeyword {
inline constexpr int Empty = 0;
inline constexpr int Comment = 1;
inline constexpr int Plain = 2;
inline constexpr int Break = 3;
inline constexpr int End = 4;
inline constexpr int If = 5;
inline constexpr int Then = 6;
inline constexpr int Else = 7;
inline constexpr int Repeat = 8;
inline constexpr int Until = 9;
inline constexpr int While = 10;
inline constexpr int For = 11;
inline constexpr int Var = 12;
inline constexpr int Arg = 13;
inline constexpr int Result = 14;
inline constexpr int Exit = 15;
inline constexpr int In = 16;
inline constexpr int Out = 17;
inline constexpr int Wait = 18;
inline constexpr int Raz = 19;
} // namespace TScriptKeyword

// The next word of a line from a 0-based position that it advances. Blanks and "=" are skipped first; when
// an "=" was skipped the word is the whole rest of the line (not for the first word of the line). Otherwise the word
// runs to a blank outside quotes and parentheses (the blank is consumed); a first word (position 0) also ends at such
// an "=".
std::string ScriptNextWord(std::string_view line, std::size_t& pos);
// The next word as a keyword code (TScriptKeyword); a comment leaves the position at its text. ARG and
// RESULT are keywords of routines only, EXIT, IN, OUT, WAIT and RAZ of tasks only.
int ScriptNextKeyword(std::string_view line, std::size_t& pos, std::string& word, bool routine, bool synchronous);

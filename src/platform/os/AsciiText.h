#pragma once

#include <cstddef>
#include <string_view>

// Comparisons and trims of names in the ASCII sense (keys of settings and connection texts, SQL keywords): case is
// folded for A-Z only, whatever the bytes above 127 are, so a Windows-1252 name never matches by accident.

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

[[nodiscard]] constexpr bool AsciiSameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

[[nodiscard]] constexpr bool AsciiStartsWithText(std::string_view text, std::string_view head)
{
    return text.size() >= head.size() && AsciiSameText(text.substr(0, head.size()), head);
}

// Without the blanks and TABs at its ends.
constexpr std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

#pragma once

// Small text helpers of the tree's own hot paths (name compares during lookups, limits of names and
// paths). Only ASCII letters fold, as everywhere in the system.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace NodText {

inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

[[nodiscard]] inline bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// The parts joined in one allocation (also keeps GCC 12's -Wrestrict false alarm on "a" + string away).
inline std::string Concat(std::initializer_list<std::string_view> parts)
{
    std::size_t n = 0;
    for (std::string_view part : parts) n += part.size();
    std::string out;
    out.reserve(n);
    for (std::string_view part : parts) out.append(part);
    return out;
}

inline std::string Cut(std::string_view text, std::size_t limit) { return std::string(text.substr(0, limit)); }

inline std::string UpperText(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

// Zero-padded decimal of at least `digits` digits.
inline std::string ZeroPadded(long value, int digits)
{
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return text;
}

// A node name made from a text: letters, "_" and "~" stay; digits stay except first; a blank becomes "_"
// except at the start; "." and ":" stay only in path mode; everything else is dropped.
std::string CleanName(std::string_view text, bool pathMode = false);

} // namespace NodText

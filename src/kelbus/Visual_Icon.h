#pragma once

// The custom glyphs of the operator terminal and the byte commands that place them.
//
// A terminal holds eight glyph slots (0-7). A slot is defined from a glyph of VisualGlyphTable (5 x 8 dots,
// 8 row bytes top row first, bits 4 to 0 the dots from left to right) and then shown at the cursor.
//   VisualGlyphDefCmd(glyph, slot)  0x0F, "0" + slot, the glyph's 8 row bytes
//   VisualGlyphCmd(slot)            0x19, slot
//   VisualCursorCmd(line, column)   0x1F, 64 + line, 64 + column (lines 1-4, columns 1-20)
// A glyph index beyond the table or a slot beyond 7 gives an empty command: nothing wrong reaches the
// terminal.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kVisualGlyphCount = 21;
inline constexpr std::uint8_t kVisualGlyphSlots = 8;

using TVisualGlyph = std::array<std::uint8_t, 8>;
extern const std::array<TVisualGlyph, kVisualGlyphCount> VisualGlyphTable;

std::string VisualGlyphDefCmd(std::size_t glyph, std::uint8_t slot);
std::string VisualGlyphCmd(std::uint8_t slot);
std::string VisualCursorCmd(std::uint8_t line, std::uint8_t column);

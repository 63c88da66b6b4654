#pragma once

#include <cstdint>
#include <span>

// The operating control's table of small images: 66 GIF pictures of its own (node icons, the journal icon, the
// acknowledgement image of the journal pages, page decorations), from 10 x 10 to 98 x 46 pixels. The items are
// stored back to back, each a 16-bit little-endian length followed by that many bytes, and an image is named by
// the 1-based byte position of its length; 0 names none. The table is drawn once, on first use.
namespace corvane {

inline constexpr int kImageCount = 66;

// The number of the k-th image (1..kImageCount); 0 for any other k.
[[nodiscard]] std::uint32_t ImageNumber(int k);
// The image's bytes: empty for 0 and for a number that names no item's start.
[[nodiscard]] std::span<const std::uint8_t> RessGetImage(std::uint32_t number);
// The whole table, lengths and images.
[[nodiscard]] std::span<const std::uint8_t> ImageTable();

} // namespace corvane

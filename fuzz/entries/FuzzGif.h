#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the GIF decoder and the BMP reader: converts the bytes as a GIF (plain and centred
// in a larger canvas) and checks that a picture, when there is one, is a well-formed BMP of the canvas
// size that the bitmap reads back; then reads the bytes as a BMP. Shared by the libFuzzer target and the
// randomised GoogleTest; a broken invariant aborts through Check.
void FuzzGif(std::span<const std::uint8_t> bytes);

#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the JPEG reader of the background pictures: reads the bytes as a JPEG; a picture it takes is
// within the bitmap's limits and whole, and is drawn stretched onto a canvas; one it refuses leaves the bitmap as it
// was. Shared by the libFuzzer target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzVclJpeg(std::span<const std::uint8_t> bytes);

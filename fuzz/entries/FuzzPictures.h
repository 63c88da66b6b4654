#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the walk of pictures (kernel/K2Picture.cpp) and the checks built on it: walks the
// bytes and checks that what the walk reports lies inside them (a GIF's colour table and image data), that a
// whole picture has a size, and that the web store's upload check and the skins' check say what the walk
// says. Shared by the libFuzzer target and the randomised GoogleTest; a broken invariant aborts through
// Check.
void FuzzPictures(std::span<const std::uint8_t> bytes);

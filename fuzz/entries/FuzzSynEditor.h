#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the synoptic editor's posted texts: the bytes read as a posted position and as a drop
// text. Checks that an accepted position lies within -2000..2000 and writes back to the same rectangle,
// and that an accepted drop keeps exactly the text after its fourth "." as its source. Shared by the
// libFuzzer target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzSynEditor(std::span<const std::uint8_t> bytes);

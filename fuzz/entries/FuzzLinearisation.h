#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the linearisation block's point texts: the bytes are lines, each the text a page posts
// into one of the block's properties (In, X1, Y1 .. X8, Y8 in turn; a line that begins with "#" writes the
// count of points), each followed by an evaluation. Checks that the count stays within 2..8 with exactly
// its point properties, that two evaluations leave the points sorted by X (when none is NaN), and that
// Error is false only for an input inside the table. Shared by the libFuzzer target and the randomised
// GoogleTest; a broken invariant aborts through Check.
void FuzzLinearisation(std::span<const std::uint8_t> bytes);

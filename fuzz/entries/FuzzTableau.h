#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the table variable's BLOB loader: the bytes are a saved table (header, counts, cell
// records) as a file or a peer may hand it. Checks that the counts are bounded to 1,000 by 10,000, that
// every cell reads within the bytes (a value or nothing, a formula evaluated in the table's context), that
// writes keep the records readable, and that the value saved reads back as the same bytes. Shared by the
// libFuzzer target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzTableau(std::span<const std::uint8_t> bytes);

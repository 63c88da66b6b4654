#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the PPP frame reader: the bytes read as a serial line, every good frame bounded,
// written again and read back the same, and every packet of it turned into its monitor line. Shared by
// the libFuzzer target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzPpp(std::span<const std::uint8_t> bytes);

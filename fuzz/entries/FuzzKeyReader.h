#pragma once

#include <cstdint>
#include <span>

// Fuzz entry of the badge reader's key decoder: the first byte chooses the keypad encoding (its value modulo
// 3), the rest is the reader block of a poll answer (the header byte, whose bits 2-4 give the reader format,
// then the badge's bytes). The code decoded is clean (as the key box keeps codes) and at most 31 characters;
// encodings 1 and 2 give 5 and 8 digits (nothing without a byte); format 3 gives at most 12 hexadecimal
// digits and a second field of at most 8. Shared by the libFuzzer target and the randomised GoogleTest; a
// broken invariant aborts through Check.
void FuzzKeyReader(std::span<const std::uint8_t> bytes);

#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the sub-replies a Nexa master hands its slot modules. The first byte picks the model
// (the three power supplies), the rest is cut into sub-replies by their own length bytes (a zero length
// takes the rest). Each goes through the module's sub-reply reader: one is accepted only when it holds as
// many bytes as its length byte says and that length is the model's (8) or, for an identity answer, 9; a
// refused one renews no deadline and changes no value; the sub-request that follows is always as long as
// its own length byte says. Shared by the libFuzzer target and the randomised GoogleTest; a broken
// invariant aborts through Check.
void FuzzNexa(std::span<const std::uint8_t> bytes);

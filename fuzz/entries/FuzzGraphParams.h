#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the graph control's page parameters: the bytes as a HostAdd text and as an AcxParams list.
// Checks that every field of the parsed record keeps its limit and range, that the record written back in the
// HostAdd grammar reads back the same, and that the first key of a list is found again whatever its ASCII case,
// with a value within the length asked. Shared by the libFuzzer target and the randomised GoogleTest; a broken
// invariant aborts through Check.
void FuzzGraphParams(std::span<const std::uint8_t> bytes);

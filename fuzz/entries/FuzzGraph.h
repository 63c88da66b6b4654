#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the history graph control: the bytes give the graph's settings, the page's query (its
// navigation parameters), track descriptors and samples; the control is made, filled and rendered, and its
// invariants checked (size, scale and window in range, at most 20 tracks and 17000 points each, the columns of
// analog points never going back, the script closed). Shared by the libFuzzer target and the randomised
// GoogleTest; a broken invariant aborts through Check.
void FuzzGraph(std::span<const std::uint8_t> bytes);

#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the graph engine's reading of a trace file: the first byte picks the curve's kind (bits
// 0-2), the hold-fill (bit 3) and min/max columns (bit 4); the second the time scale; the third the curve's time
// offset in hours (signed); the rest is the trace file. The curve is loaded into a 500-pixel plot and the value
// table is built by the minute over the window. Checks that the point list stays within its 5,000 steps, that
// every step's first and last values lie between its extremes, that the list's statistics are ordered, and that
// every table line is its fields each followed by a TAB and ends with CR. A broken invariant aborts through Check.
void FuzzGraphLoadCurve(std::span<const std::uint8_t> bytes);

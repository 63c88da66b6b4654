#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the blocks of the data web service's answers that a trace element of the graph control applies
// to its cache file: the first byte picks the trace's format (0 to 3), the rest is applied as a HEADER block, then
// as a DATA block. Checks that the format stays in 0..3, that a DATA block answered as appended moved the trace's
// last date to its cache's last record, and that the cache's dates read back in order. Shared by the libFuzzer
// target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzGraphTraceBlocks(std::span<const std::uint8_t> bytes);

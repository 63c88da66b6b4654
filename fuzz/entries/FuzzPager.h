#pragma once

#include <cstdint>
#include <span>

// The pager protocols' readers of what a centre sends: the bytes, cut into arrivals by the first byte, go
// through the ESPA unit splitter (every unit taken shortens the input; a record unit's BCC held; the
// input kept bounded as the handler keeps it), the EMI-UCP operation reader (an operation handed on has a
// checksum that holds; a result's verdict read within bounds), the Virel record reader (a record taken has
// its letter's length; an event record read back and written again is 140 bytes) and the TAP block builder and checksum
// on the same bytes as a text (the block never longer than its frame allows, its texts free of framing bytes). Shared
// by the libFuzzer target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzPager(std::span<const std::uint8_t> bytes);

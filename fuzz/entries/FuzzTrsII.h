#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for what a TRSII line receives: the bytes through the line splitter, the check, the
// address field and the fields of a line (every line cut holds its terminator and at least two bytes
// before it, the buffer shrinks at each cut, a checked line keeps only TAB and printable bytes), then the
// same bytes, line by line (to each LF), as a unit's answers to a client session that waits for its identification with
// every request of its start item queued behind (the queue stays within 100, the numbers within 0..50,000, and every
// line the station sent carries a sound check character). Shared by the libFuzzer target and the randomised GoogleTest;
// a broken invariant aborts through Check.
void FuzzTrsII(std::span<const std::uint8_t> bytes);

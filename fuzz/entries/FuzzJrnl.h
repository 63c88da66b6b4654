#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the reader of the journal's file: the bytes read as a journal file. Checks that every
// event read has an id from 1 to 999,999,999, texts within their limits, an id not above the highest read,
// and that the events read, written again as a file, read back the same. Shared by the libFuzzer target and
// the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzJrnlFile(std::span<const std::uint8_t> bytes);

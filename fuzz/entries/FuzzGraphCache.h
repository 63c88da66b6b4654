#pragma once

#include <cstdint>
#include <span>

// Fuzz entry of the graph control's trace cache, shared by the libFuzzer target and the randomised GoogleTest; a
// broken invariant aborts through Check. Works on a file in a folder of its own under the system's temporary
// folder, named as the control names its cache files (through the path mapper).
//
// FuzzGraphCache: the first 12 bytes choose a resampling (digital request, step, count, the start as an offset
// from the first record's date) and a sample to append; the rest is the cache file. Checks that the readers
// agree with the size and kind, that a resampling fills at most the steps asked and never more than 8785, with
// their end times, reads no more records than the file holds, gives duty percentages within 0..100 and minima
// not above maxima; and that an accepted sample is the file's last record, on a whole-record boundary.
void FuzzGraphCache(std::span<const std::uint8_t> bytes);

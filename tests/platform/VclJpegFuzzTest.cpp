// Randomised robustness of the JPEG reader through its fuzz entry: the seeds of fuzz/entries/fuzz_vcl_jpeg/,
// random, truncated, mutated and chained. The entry Checks its invariants and aborts otherwise. Fixed seed: a
// failure replays.

#include "entries/FuzzSeeds.h"
#include "entries/FuzzVclJpeg.h"

#include <gtest/gtest.h>

namespace {

TEST(VclJpegFuzz, RandomFilesNeverCrashAndARefusedOneChangesNothing)
{
    FuzzRandomRounds(FuzzVclJpeg, FuzzSeeds("fuzz_vcl_jpeg"), 20261217, 600);
}

} // namespace

// Randomised robustness of the walk of pictures and the upload and skin checks built on it, through the
// fuzz entry: the seeds of fuzz/entries/fuzz_pictures/ (pictures written by Pillow), random, truncated,
// mutated and chained. The entry Checks its invariants and aborts otherwise. Fixed seed: a failure replays.

#include "entries/FuzzPictures.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

namespace {

TEST(PictureFuzz, RandomPicturesNeverBreakTheWalkOrTheChecksBuiltOnIt)
{
    FuzzRandomRounds(FuzzPictures, FuzzSeeds("fuzz_pictures"), 20261225, 3000);
}

} // namespace

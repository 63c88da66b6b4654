// Randomised robustness of the summary record's matrix loader through its fuzz entry: the seeds of
// fuzz/entries/fuzz_bilan_data/, random, truncated, mutated and chained. Fixed seed: a failure replays.

#include "entries/FuzzBilanData.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

namespace {

TEST(BilanDataFuzz, AnyBlobLeavesTheMatrixItsSizeAndOnlyAnExactOneIsTaken)
{
    FuzzRandomRounds(FuzzBilanData, FuzzSeeds("fuzz_bilan_data"), 20261215, 400);
}

} // namespace

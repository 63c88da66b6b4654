// Randomised robustness of what the operating control reads back of its synchronised files, through the fuzz
// entry: the seeds of fuzz/entries/fuzz_op_split/, random, truncated, mutated and chained. Fixed seed: a
// failure replays.

#include "entries/FuzzOpSplit.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(SyncSplitFuzz, RandomPiecesIndexesAndTemplatesReadOrAreRefused)
{
    FuzzRandomRounds(FuzzOpSplit, FuzzSeeds("fuzz_op_split"), 20261217, 2000);
}

// Randomised robustness of the preparation file through its fuzz entry: the seeds of fuzz/entries/fuzz_graph_prepa/,
// random, truncated, mutated and chained. Fixed seed: a failure replays.

#include "entries/FuzzGraphPrepa.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(GraphPrepaFuzz, RandomPreparationFilesLoadSoundOrLeaveTheFolderEmpty)
{
    FuzzRandomRounds(FuzzGraphPrepa, FuzzSeeds("fuzz_graph_prepa"), 20261219, 2000);
}

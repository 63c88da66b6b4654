// Randomised robustness of the preparation file and of the blocks a trace applies, through their fuzz entries: the
// seeds of fuzz/entries/fuzz_graph_prepa/ and fuzz_graph_trace_blocks/, random, truncated, mutated and chained.
// Fixed seeds: a failure replays.

#include "entries/FuzzGraphPrepa.h"
#include "entries/FuzzGraphTraceBlocks.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(GraphPrepaFuzz, RandomPreparationFilesLoadSoundOrLeaveTheFolderEmpty)
{
    FuzzRandomRounds(FuzzGraphPrepa, FuzzSeeds("fuzz_graph_prepa"), 20261219, 2000);
}

TEST(GraphTraceBlocksFuzz, RandomHeaderAndDataBlocksKeepTheCacheDatesInStep)
{
    FuzzRandomRounds(FuzzGraphTraceBlocks, FuzzSeeds("fuzz_graph_trace_blocks"), 20261220, 1000);
}

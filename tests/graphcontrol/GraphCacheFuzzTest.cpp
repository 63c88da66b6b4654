// Damaged and random cache files (and random windows and samples) through the graph control's cache readers, its
// resampler and its append, without harm: the fuzz entry checks its invariants on every round.

#include "entries/FuzzGraphCache.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(GraphCacheFuzz, RandomCacheFilesAreReadResampledAndAppendedToSafely)
{
    FuzzRandomRounds(FuzzGraphCache, FuzzSeeds("fuzz_graph_cache"), 0x8785, 600);
}

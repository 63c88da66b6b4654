// Randomised robustness of the drop-down menu's item records and click statements through their fuzz entry:
// random bytes and the seeds of fuzz/entries/fuzz_syn_menu truncated, mutated and chained. Fixed seed: a
// failure replays.

#include "entries/FuzzSeeds.h"
#include "entries/FuzzSynMenu.h"

#include <gtest/gtest.h>

TEST(SynMenuFuzz, RandomItemTreesKeepTheirScriptStrings)
{
    FuzzRandomRounds(FuzzSynMenu, FuzzSeeds("fuzz_syn_menu"), 20261217, 600);
}

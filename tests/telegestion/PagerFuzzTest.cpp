// Randomised robustness of the pager protocols' readers through their fuzz entry: the seeds of
// fuzz/entries/fuzz_pager/, random, truncated, mutated and chained. The entry Checks its invariants and
// aborts otherwise. Fixed seed: a failure replays.

#include "entries/FuzzPager.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

namespace {

TEST(PagerFuzz, RandomCentreBytesNeverBreakTheReaders)
{
    FuzzRandomRounds(FuzzPager, FuzzSeeds("fuzz_pager"), 20261215, 3000);
}

} // namespace

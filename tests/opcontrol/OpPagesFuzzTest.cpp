// Randomised robustness of what the operating control's pages read (page templates, planning forms), through
// its fuzz entry: the seeds of fuzz/entries/fuzz_op_pages/, random, truncated, mutated and chained. Fixed seed: a
// failure replays.

#include "entries/FuzzOpPages.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(OpPagesFuzz, RandomTemplatesAndFormsNeverBreakThePages)
{
    FuzzRandomRounds(FuzzOpPages, FuzzSeeds("fuzz_op_pages"), 20261217, 2000);
}

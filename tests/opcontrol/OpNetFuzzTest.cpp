// Randomised robustness of what the operating control's network reads (addresses, parameter records, serial
// settings, proxy texts, reply lines), through its fuzz entry: the seeds of fuzz/entries/fuzz_op_net/, random,
// truncated, mutated and chained. Fixed seed: a failure replays.

#include "entries/FuzzOpNet.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(OpNetFuzz, RandomNetworkTextsReadInRangeAndBackTheSame)
{
    FuzzRandomRounds(FuzzOpNet, FuzzSeeds("fuzz_op_net"), 20261223, 2000);
}

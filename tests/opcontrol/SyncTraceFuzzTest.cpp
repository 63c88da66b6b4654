// Randomised robustness of the trace item's readers of the data web service's answers, through the fuzz entry:
// the seeds of fuzz/entries/fuzz_op_trace/, random, truncated, mutated and chained. Fixed seed: a failure replays.

#include "entries/FuzzOpTrace.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(SyncTraceFuzz, RandomTraceAnswersReadOrAreRefused)
{
    FuzzRandomRounds(FuzzOpTrace, FuzzSeeds("fuzz_op_trace"), 20261218, 2000);
}

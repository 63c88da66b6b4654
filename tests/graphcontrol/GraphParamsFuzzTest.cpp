// Randomised robustness of the graph control's page parameters through their fuzz entry: the seeds of
// fuzz/entries/fuzz_graph_params/, random, truncated, mutated and chained. Fixed seed: a failure replays.

#include "entries/FuzzGraphParams.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(GraphParamsFuzz, RandomHostAddAndAcxParamsKeepTheirLimitsAndReadBack)
{
    FuzzRandomRounds(FuzzGraphParams, FuzzSeeds("fuzz_graph_params"), 20261219, 3000);
}

// Randomised robustness of the graph engine's reading of trace files through its fuzz entry: the seeds of
// fuzz/entries/fuzz_graph_loadcurve/, random, truncated, mutated and chained. Fixed seed: a failure replays.

#include "entries/FuzzGraphLoadCurve.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(GraphLoadCurveFuzz, RandomTraceFilesLoadWithinTheListAndTabulateWhole)
{
    FuzzRandomRounds(FuzzGraphLoadCurve, FuzzSeeds("fuzz_graph_loadcurve"), 20261221, 600);
}

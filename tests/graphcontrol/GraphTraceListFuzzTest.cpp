// Randomised robustness of the trace list reader through its fuzz entry: the seeds of
// fuzz/entries/fuzz_graph_trace_list/, random, truncated, mutated and chained. Fixed seed: a failure replays.

#include "entries/FuzzGraphTraceList.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(GraphTraceListFuzz, RandomListsGiveRowsWithinTheirLinesThatReadBack)
{
    FuzzRandomRounds(FuzzGraphTraceList, FuzzSeeds("fuzz_graph_trace_list"), 20261217, 3000);
}

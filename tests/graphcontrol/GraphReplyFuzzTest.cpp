// Randomised robustness of the reply finder with the service's frames, blocks and fields through its fuzz entry:
// the seeds of fuzz/entries/fuzz_graph_reply/, random, truncated, mutated and chained. Fixed seeds: a failure
// replays.

#include "entries/FuzzGraphReply.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(GraphReplyFuzz, RandomAnswersAreSearchedWithoutHarm)
{
    FuzzRandomRounds(FuzzGraphReply, FuzzSeeds("fuzz_graph_reply"), 20261219, 3000);
}

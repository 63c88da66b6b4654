// The fuzz entries of QOP (fuzz/entries/FuzzQop.h) with random, truncated and mutated input from their
// seeds: the frame cutter, parser and reassembly, and every message reader of a logged-in session.

#include "entries/FuzzQop.h"
#include "entries/FuzzQopBlock.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(QopFuzz, RandomFramesNeverBreakTheCutterNorTheReassembly)
{
    FuzzRandomRounds(FuzzQopFrames, FuzzSeeds("fuzz_qop_frames"), 20261215, 400);
}

TEST(QopFuzz, RandomMessagesNeverBreakTheSession)
{
    FuzzRandomRounds(FuzzQopSession, FuzzSeeds("fuzz_qop_session"), 20261216, 200);
}

TEST(QopFuzz, RandomBlocksNeverBreakTheSubscriptionDirectory)
{
    FuzzRandomRounds(FuzzQopBlock, FuzzSeeds("fuzz_qop_block"), 20261217, 300);
}

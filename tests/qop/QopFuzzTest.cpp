// The fuzz entries of QOP (fuzz/entries/FuzzQop.h) with random, truncated and mutated input from their
// seeds: the frame cutter, parser and reassembly, every message reader of a logged-in session, the pushed
// blocks, and the texts of a remote unit.

#include "entries/FuzzQop.h"
#include "entries/FuzzQopBlock.h"
#include "entries/FuzzQopTree.h"
#include "entries/FuzzRemoteUnit.h"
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

TEST(QopFuzz, RandomStepsOfAServerSessionNeverBreakTheTreeNorHoldMemory)
{
    FuzzRandomRounds(FuzzQopTree, FuzzSeeds("fuzz_qop_tree"), 20261219, 200);
}

TEST(QopFuzz, RandomBlocksNeverBreakTheSubscriptionDirectory)
{
    FuzzRandomRounds(FuzzQopBlock, FuzzSeeds("fuzz_qop_block"), 20261217, 300);
}

TEST(QopFuzz, RandomTextsOfARemoteUnitNeverBreakItsSiteNorItsAppointments)
{
    FuzzRandomRounds(FuzzRemoteUnit, FuzzSeeds("fuzz_remote_unit"), 20261218, 300);
}

#include "entries/FuzzSeeds.h"
#include "entries/FuzzUnitTransfer.h"

#include <gtest/gtest.h>

// The fuzz entries of the transfer image, the name conversion and the dialogue's answers, on random,
// truncated, mutated and chained seeds from a fixed seed (a failure replays).

TEST(UnitLinkFuzz, TransferFramesAndNamesHoldOnDamagedInput)
{
    FuzzRandomRounds(FuzzUnitTransfer, FuzzSeeds("fuzz_unit_transfer"), 20261290, 600);
}

TEST(UnitLinkFuzz, TheDialogueSurvivesDamagedAnswers)
{
    FuzzRandomRounds(FuzzUnitDialogue, FuzzSeeds("fuzz_unit_dialogue"), 20261291, 400);
}

// Randomised robustness of what the operating control reads from a page and from the server, through its
// fuzz entries: the seeds of fuzz/entries/fuzz_op_acxparams/, fuzz_op_dates/, fuzz_op_kelbus/ and
// fuzz_op_tree/, random, truncated, mutated and chained. Fixed seeds: a failure replays.

#include "entries/FuzzOpControl.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(OpControlFuzz, RandomOptionListsAndAnswersAreReadOrRefused)
{
    FuzzRandomRounds(FuzzOpAcxParams, FuzzSeeds("fuzz_op_acxparams"), 20261219, 2000);
}

TEST(OpControlFuzz, RandomDateTextsReadAsValidDates)
{
    FuzzRandomRounds(FuzzOpDates, FuzzSeeds("fuzz_op_dates"), 20261220, 2000);
}

TEST(OpControlFuzz, RandomFieldBusBytesHandOnOnlyWholeFrames)
{
    FuzzRandomRounds(FuzzOpKelBUS, FuzzSeeds("fuzz_op_kelbus"), 20261222, 2000);
}

TEST(OpControlFuzz, RandomTreeFilesGetAClassForEveryRecord)
{
    FuzzRandomRounds(FuzzOpTree, FuzzSeeds("fuzz_op_tree"), 20261223, 2000);
}

// Randomised robustness of the settings file reader through its fuzz entry: the seeds of
// fuzz/entries/fuzz_ini/, random, truncated, mutated and chained, each read, written once and read back.
// The entry Checks its invariants and aborts otherwise. Fixed seed: a failure replays.

#include "entries/FuzzIni.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

namespace {

TEST(IniFuzz, RandomFilesAreReadWrittenAndReadBackWithoutLosingALine)
{
    FuzzRandomRounds(FuzzIni, FuzzSeeds("fuzz_ini"), 20261224, 600);
}

} // namespace

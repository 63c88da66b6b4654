// Randomised robustness of the synoptic editor's posted texts through their fuzz entry: random bytes and
// the seeds of fuzz/entries/fuzz_syn_editor truncated, mutated and chained. Fixed seed: a failure replays.

#include "entries/FuzzSeeds.h"
#include "entries/FuzzSynEditor.h"

#include <gtest/gtest.h>

TEST(SynEditorFuzz, RandomDropAndPositionTextsKeepTheReadersInvariants)
{
    FuzzRandomRounds(FuzzSynEditor, FuzzSeeds("fuzz_syn_editor"), 20261217, 3000);
}

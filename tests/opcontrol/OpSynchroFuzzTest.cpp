// Randomised robustness of a synchronisation master's step machine against what servers answer (listings of
// one field, sizes of 0, cut frames, FTP results and sizes of garbage), through its fuzz entry: the seeds of
// fuzz/entries/fuzz_op_synchro/, random, truncated, mutated and chained. Fixed seed: a failure replays.

#include "entries/FuzzOpSynchro.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(OpSynchroFuzz, RandomAnswersKeepTheMasterInItsStepsAndEndItsRun)
{
    FuzzRandomRounds(FuzzOpSynchro, FuzzSeeds("fuzz_op_synchro"), 20261217, 1500);
}

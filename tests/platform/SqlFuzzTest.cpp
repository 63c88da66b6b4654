// Randomised robustness of the connection-text parser through its fuzz entry: the seeds of
// fuzz/entries/fuzz_sql_connection/, random, truncated, mutated and chained. Fixed seed: a failure replays.

#include "entries/FuzzSeeds.h"
#include "entries/FuzzSqlConnectionText.h"

#include <gtest/gtest.h>

namespace {

TEST(SqlFuzz, RandomConnectionTextsAreReadOrRefusedAndNoValueAddsAKey)
{
    FuzzRandomRounds(FuzzSqlConnectionText, FuzzSeeds("fuzz_sql_connection"), 20240131, 4000);
}

} // namespace

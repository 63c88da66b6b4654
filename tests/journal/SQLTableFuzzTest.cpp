// Randomised robustness of the SQL tables' row readers and write-back poll through their fuzz entry: the seeds
// of fuzz/entries/fuzz_sql_tables/, random, truncated, mutated and chained. Fixed seed: a failure replays.

#include "entries/FuzzSeeds.h"
#include "entries/FuzzSqlTables.h"

#include <gtest/gtest.h>

namespace {

TEST(SQLTableFuzz, RandomRowsReadWithinTheirColumnsAndEachRequestIsAnsweredOnce)
{
    FuzzRandomRounds(FuzzSqlTables, FuzzSeeds("fuzz_sql_tables"), 20261217, 300);
}

} // namespace

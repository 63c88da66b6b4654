// Randomised robustness of the SQL table actor's column reading through its fuzz entry: the seeds of
// fuzz/entries/fuzz_table_columns/, random, truncated, mutated and chained. Fixed seed: a failure replays.

#include "entries/FuzzSeeds.h"
#include "entries/FuzzTableColumns.h"

#include <gtest/gtest.h>

namespace {

TEST(SynTableColumnsFuzz, AnyResultFieldsGiveOneColumnEachAndDrawNoMarkupOfTheirs)
{
    FuzzRandomRounds(FuzzTableColumns, FuzzSeeds("fuzz_table_columns"), 20261217, 200);
}

} // namespace

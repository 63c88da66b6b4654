// Randomised robustness of what the control host reads from outside through its fuzz entry: the seeds of
// fuzz/entries/fuzz_acx_page/, random, truncated, mutated and chained. Fixed seed: a failure replays.

#include "entries/FuzzAcxPage.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(AcxPageFuzz, RandomPagesAndAddressesAreReadOrRefusedWithAReason)
{
    FuzzRandomRounds(FuzzAcxPage, FuzzSeeds("fuzz_acx_page"), 20261217, 2000);
}

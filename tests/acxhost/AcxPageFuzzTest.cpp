// Randomised robustness of what the control host reads from outside through its fuzz entries: the seeds of
// fuzz/entries/fuzz_acx_page/ and fuzz_acx_package/, random, truncated, mutated and chained. Fixed seeds: a
// failure replays.

#include "entries/FuzzAcxPackage.h"
#include "entries/FuzzAcxPage.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(AcxPageFuzz, RandomPagesAndAddressesAreReadOrRefusedWithAReason)
{
    FuzzRandomRounds(FuzzAcxPage, FuzzSeeds("fuzz_acx_page"), 20261217, 2000);
}

TEST(AcxPackageFuzz, RandomPackagesAreReadOrRefusedWithAReason)
{
    FuzzRandomRounds(FuzzAcxPackage, FuzzSeeds("fuzz_acx_package"), 20261218, 1000);
}

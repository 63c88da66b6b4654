// Randomised robustness of what the control host reads from outside through its fuzz entries: the seeds of
// fuzz/entries/fuzz_acx_page/, fuzz_acx_package/ and fuzz_acx_answer/, random, truncated, mutated and chained.
// Fixed seeds: a failure replays.

#include "entries/FuzzAcxAnswer.h"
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

TEST(AcxAnswerFuzz, RandomServerAnswersAreReadOrRefusedWithAReason)
{
    FuzzRandomRounds(FuzzAcxAnswer, FuzzSeeds("fuzz_acx_answer"), 20261219, 3000);
}

// The exchange model's fuzz entry (descriptions and imported texts) on random and mutated input, from a
// fixed seed so that a failure replays.

#include "entries/FuzzIE.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(IEFuzz, DescriptionsAndImportedTextsNeverBreakTheModel)
{
    FuzzRandomRounds(FuzzIEDescription, FuzzSeeds("fuzz_ie"), 20261215, 300);
}

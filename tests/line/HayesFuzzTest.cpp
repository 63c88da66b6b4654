// Randomised robustness of the Hayes driver's answer reader and the SMS-DELIVER decoder through their fuzz
// entries: the seeds of fuzz/entries/fuzz_hayes/ and fuzz_sms_pdu/, random, truncated, mutated and
// chained. The entries Check their invariants and abort otherwise. Fixed seed: a failure replays.

#include "entries/FuzzHayes.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

namespace {

TEST(HayesFuzz, RandomAnswersNeverBreakTheModemDriver)
{
    FuzzRandomRounds(FuzzHayes, FuzzSeeds("fuzz_hayes"), 20261222, 300);
}

TEST(HayesFuzz, RandomPdusNeverBreakTheDecoderAndTheFiltersLetNoCommandEndThrough)
{
    FuzzRandomRounds(FuzzSmsPdu, FuzzSeeds("fuzz_sms_pdu"), 20261223, 2000);
}

} // namespace

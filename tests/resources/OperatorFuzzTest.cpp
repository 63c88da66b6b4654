// Randomised robustness of the operator's resources through their fuzz entries: the transfer law's curve text
// and a picture posted to a snapshot resource, from the seeds of fuzz/entries/fuzz_lt_curve/ and
// fuzz/entries/fuzz_snapshot_picture/, random, truncated, mutated and chained. Fixed seeds: a failure replays.

#include "entries/FuzzOperator.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

namespace {

TEST(OperatorFuzz, AnyCurveTextGivesACurveInOrderWithinItsLimits)
{
    FuzzRandomRounds(FuzzLTCurve, FuzzSeeds("fuzz_lt_curve"), 20261215, 2000);
}

TEST(OperatorFuzz, OnlyAWholeJpegIsTakenAndARefusalKeepsThePreviousPicture)
{
    FuzzRandomRounds(FuzzSnapShotPicture, FuzzSeeds("fuzz_snapshot_picture"), 20261216, 600);
}

} // namespace

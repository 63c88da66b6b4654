// Randomised robustness of the multipart form reader and the checks of an upload (name, picture) through
// the fuzz entry: the seeds of fuzz/entries/fuzz_multipart/, random, truncated, mutated and chained. The
// entry Checks its invariants and aborts otherwise. Fixed seed: a failure replays.

#include "entries/FuzzMultipart.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

namespace {

TEST(MultipartFuzz, RandomBodiesNeverBreakTheReaderOrTheUploadChecks)
{
    FuzzRandomRounds(FuzzMultipart, FuzzSeeds("fuzz_multipart"), 20261216, 1000);
}

} // namespace

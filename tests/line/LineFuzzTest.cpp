// Randomised robustness of what arrives on a console or a serial line through the fuzz entries of the
// TELNET console (option filter and console input) and of the auto-configuration dialogue: the seeds of
// fuzz/entries/fuzz_telnet/ and fuzz_autoconf/, random, truncated, mutated and chained, delivered in
// pieces of every size. The entries Check their invariants and abort otherwise. Fixed seed: a failure
// replays.

#include "entries/FuzzAutoConf.h"
#include "entries/FuzzSeeds.h"
#include "entries/FuzzTelnet.h"

#include <gtest/gtest.h>

namespace {

TEST(LineFuzz, RandomInputNeverBreaksTheTelnetConsole)
{
    FuzzRandomRounds(FuzzTelnet, FuzzSeeds("fuzz_telnet"), 20261220, 400);
}

TEST(LineFuzz, RandomLineBytesNeverBreakTheAutoConfiguration)
{
    FuzzRandomRounds(FuzzAutoConf, FuzzSeeds("fuzz_autoconf"), 20261221, 600);
}

} // namespace

// Randomised robustness of the reply readers of the SMTP client, the POP3 resource and the HTTP client
// through their fuzz entries: the seeds of fuzz/entries/fuzz_smtp/, fuzz_pop3/ and fuzz_http_client/,
// random, truncated, mutated and chained, delivered in pieces of every size. The entries Check their
// invariants and abort otherwise; the sanitizers watch every read and free. Fixed seed: a failure replays.

#include "entries/FuzzReplies.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientRepliesFuzz, RandomRepliesNeverBreakTheSmtpClient)
{
    FuzzRandomRounds(FuzzSmtp, FuzzSeeds("fuzz_smtp"), 20261217, 400);
}

TEST(ClientRepliesFuzz, RandomRepliesNeverBreakThePop3Resource)
{
    FuzzRandomRounds(FuzzPop3, FuzzSeeds("fuzz_pop3"), 20261218, 400);
}

TEST(ClientRepliesFuzz, RandomAnswersNeverBreakTheHttpClient)
{
    FuzzRandomRounds(FuzzHttpClient, FuzzSeeds("fuzz_http_client"), 20261219, 400);
}

} // namespace

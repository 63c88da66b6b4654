// Randomised robustness of what the operating control's HTTP and FTP clients and its HTTP server read, through
// their fuzz entries: the seeds of fuzz/entries/fuzz_op_http_answer/, fuzz_op_http_request/ and
// fuzz_op_ftp_reply/, random, truncated, mutated and chained, arriving in pieces of every size. Fixed seeds: a
// failure replays.

#include "entries/FuzzOpFtp.h"
#include "entries/FuzzOpHttp.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

TEST(OpHttpFuzz, RandomAnswersEndWithinTheirBoundsAsTheWholeDoes)
{
    FuzzRandomRounds(FuzzOpHttpAnswer, FuzzSeeds("fuzz_op_http_answer"), 20261217, 3000);
}

TEST(OpHttpFuzz, RandomRequestsGetAnAnswerWithASoundHead)
{
    FuzzRandomRounds(FuzzOpHttpRequest, FuzzSeeds("fuzz_op_http_request"), 20261218, 3000);
}

TEST(OpHttpFuzz, RandomFtpRepliesReadAsTheWholeDoes)
{
    FuzzRandomRounds(FuzzOpFtpReply, FuzzSeeds("fuzz_op_ftp_reply"), 20261219, 3000);
}

// Randomised robustness of the FTP server's command reader and the FTP client's reply reader through their
// fuzz entries: the seeds of fuzz/entries/fuzz_ftp_server/ and fuzz_ftp_client/, random, truncated,
// mutated and chained, delivered in pieces of every size. The entries Check their invariants and abort
// otherwise; the sanitizers watch every read and free. Fixed seed: a failure replays.

#include "entries/FuzzFtp.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

namespace {

TEST(FtpFuzz, RandomCommandsNeverBreakTheServer)
{
    FuzzRandomRounds(FuzzFtpServer, FuzzSeeds("fuzz_ftp_server"), 20261214, 400);
}

TEST(FtpFuzz, RandomRepliesNeverBreakTheClient)
{
    FuzzRandomRounds(FuzzFtpClient, FuzzSeeds("fuzz_ftp_client"), 20261215, 400);
}

} // namespace

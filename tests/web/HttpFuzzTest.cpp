// Randomised robustness of the web server's request reader and page dispatch through the fuzz entry:
// random bytes, truncated, mutated and chained requests (with and without a session, delivered in pieces
// of every size, with the line open or blocked). The entry Checks its invariants and aborts otherwise; the
// sanitizers watch every read and free. Fixed seed: a failure replays.

#include "entries/FuzzHttp.h"
#include "entries/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HttpFuzz, RandomTruncatedAndMutatedRequestsNeverBreakTheServer)
{
    // The seeds of fuzz/entries/fuzz_http/ (with and without a session, the line open or blocked), random,
    // truncated, mutated and chained; random bytes and mutations of the first byte give every delivery.
    FuzzRandomRounds(FuzzHttp, FuzzSeeds("fuzz_http"), 20261213, 600);
    const auto run = [](std::uint8_t mode, const std::string& text) {
        std::vector<std::uint8_t> bytes;
        bytes.push_back(mode);
        bytes.insert(bytes.end(), text.begin(), text.end());
        FuzzHttp(bytes);
    };
    // Large inputs reach the caps.
    run(0x0F, "GET /P HTTP/1.1\r\nX: " + std::string(40000, 'a'));
    run(0x3F,
        "POST /P HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length: 9\r\n\r\n123456789" + std::string(200000, 'G'));
    run(0xBF, "GET /P HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n" + std::string(200000, 'p'));
    // A path of colons, before and after a session: each colon went back to the root and tried every child
    // of it again, and the server stopped answering anyone.
    run(0x0F, "GET /" + std::string(200, ':') + "x HTTP/1.1\r\n\r\n");
    run(0x4F, "GET /@/" + std::string(200, ':') + "x HTTP/1.1\r\n\r\n");
}

} // namespace

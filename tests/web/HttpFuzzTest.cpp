// Randomised robustness of the web server's request reader and page dispatch through the fuzz entry:
// random bytes, truncated and mutated requests (with and without a session, delivered in pieces of every
// size, with the line open or blocked). The entry Checks its invariants and aborts otherwise; the
// sanitizers watch every read and free. Fixed seed: a failure replays.

#include "entries/FuzzHttp.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

TEST(HttpFuzz, RandomTruncatedAndMutatedRequestsNeverBreakTheServer)
{
    const std::vector<std::string> seeds = {
        "GET /P HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\nGET /P/Q-3?Explore HTTP/1.0\r\n\r\n",
        "POST /@/P HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length: 16\r\n\r\n:P.Text=x&BP_12=1HEAD /P "
        "HTTP/1.0\r\n\r\n",
        "POST /@/P/Q-32767 HTTP/1.1\r\nContent-Length: 3\r\n\r\nx=1",
        "GET /@/P/Q-32767?KillConf HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\nPOST /@/P-32767 HTTP/1.0\r\n\r\n",
        "POST /@/Net-32767 HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nxGET /P HTTP/1.1\r\n\r\n",
        "GET /P?WLOG=admin:x&DoLogOff HTTP/1.1\r\nAuthorization: Basic IzEyMzQ=\r\nIf-Modified-Since: x\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: a:b:c\r\nAccept-Language: de;q=1,fr\r\nUser-Agent: Windows CE\r\n\r\n",
        "POST /System/Session-1 HTTP/1.1\r\nContent-Length: 40\r\n\r\nC_00010001=Admin&C_00010002=x&BP_12=Enable",
        "GET /System/User-5?ID=0 HTTP/1.1\r\nConnection: keep-alive\r\n\r\n",
        "POST /@/P HTTP/1.1\r\nHost: h:80\r\nOrigin: http://h\r\nConnection: Keep-Alive\r\nContent-Length: 3\r\n\r\nx=1"
        "POST /P HTTP/1.1\r\nHost: h\r\nReferer: https://x@h:443/a?b#c\r\nContent-Length: 0\r\n\r\n",
    };
    std::mt19937 random(20261213);
    auto run = [](std::uint8_t mode, const std::string& text) {
        std::vector<std::uint8_t> bytes;
        bytes.push_back(mode);
        bytes.insert(bytes.end(), text.begin(), text.end());
        FuzzHttp(bytes);
    };
    for (int round = 0; round < 600; ++round) {
        const auto mode = static_cast<std::uint8_t>(random());
        const std::string& seed = seeds[random() % seeds.size()];
        std::string text;
        switch (round % 4) {
        case 0: // random bytes
            text.resize(random() % 300);
            for (char& c : text) c = static_cast<char>(random());
            break;
        case 1: // truncated
            text = seed.substr(0, random() % (seed.size() + 1));
            break;
        case 2: // mutated: flips, insertions of protocol bytes, deletions
            text = seed;
            for (int n = 0; n < 1 + static_cast<int>(random() % 6) && !text.empty(); ++n) {
                const std::size_t at = random() % text.size();
                switch (random() % 3) {
                case 0:
                    text[at] = static_cast<char>(random());
                    break;
                case 1:
                    text.insert(at, std::string(1 + random() % 3, "\r\n :?-/@%"[random() % 9]));
                    break;
                default:
                    text.erase(at, 1 + random() % 4);
                }
            }
            break;
        default: // several seeds in a row on one connection
            for (int n = 0; n < 4; ++n) text += seeds[random() % seeds.size()];
        }
        SCOPED_TRACE(round);
        run(mode, text);
    }
    // Large inputs reach the caps.
    run(0x0F, "GET /P HTTP/1.1\r\nX: " + std::string(40000, 'a'));
    run(0x3F,
        "POST /P HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length: 9\r\n\r\n123456789" + std::string(200000, 'G'));
    run(0xBF, "GET /P HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n" + std::string(200000, 'p'));
}

} // namespace

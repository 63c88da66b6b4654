#pragma once

#include "acxhost/AcxPage.h"

#include <cstddef>
#include <string>

// The host's own small HTTP GET: one request on a connection of its own, "Connection: close", the whole
// exchange bounded in time and the answer's body in size. Only what AcxParseUrl took apart is asked (http).

struct TAcxFetchLimits {
    std::size_t maxBytes = 1024 * 1024; // the body's bound
    int timeoutMs = 15000; // the connection's and the exchange's, to the last byte (a name's lookup is bounded
                           // by the system resolver's own time-outs)
};

// The body of a 200 answer; false, and why, on anything else (no connection, a time-out, another status, a
// body over the bound, a chunked or otherwise unreadable answer).
[[nodiscard]] bool AcxHttpGet(const TAcxUrl& url, const TAcxFetchLimits& limits, std::string& body, std::string& why);

// Reads a whole answer (status line, headers, body) as the fetch received it; exposed for the tests and the fuzz
// entry. The body of a 200 answer, or false and why.
[[nodiscard]] bool AcxHttpAnswerBody(
    std::string_view answer, std::size_t maxBytes, std::string& body, std::string& why);

#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the line sub-protocol that talks to remote units on a modem or serial line (the
// auto-configuration dialogue: identification queries and answers, the peer's records, the recognition of
// PPP): the bytes are what the line brings (cut into arrivals by the first byte, as TFuzzPieces says),
// read from the serial port's ring of a modem network whose call came in when the arrival size is odd;
// the sub-protocol is polled between arrivals on a clock that moves 100 ms a tick (so its queries and
// time-outs follow one another). Checks that the peer's identity, version and product stay within their
// record sizes, that the state is one of the dialogue's, and the site step's safety: no site is created
// unless AutoCreateSite says so (on when three ticks follow each arrival), and a site's stored password is
// asked only for a site found by the identity the caller gave. Shared by the libFuzzer target and the
// randomised GoogleTest; a broken invariant aborts through Check.
void FuzzAutoConf(std::span<const std::uint8_t> bytes);

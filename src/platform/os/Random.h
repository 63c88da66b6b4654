#pragma once

#include <cstdint>

// A number a peer must not guess (a TCP initial sequence number, a DNS query identifier), from the
// system's random source. Never fails and keeps no state: while that source is not ready (early in a
// boot) the C++ library's random device answers.
[[nodiscard]] std::uint32_t OsRandom32();

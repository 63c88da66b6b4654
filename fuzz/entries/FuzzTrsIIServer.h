#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the TRSII server's command reader: the bytes arrive on a server connection of the
// small fuzz site (its users folder holds "Admin"), cut into arrivals with ticks between them, as a remote
// client's requests (a login, the 49 commands with any fields, broadcast and foreign addresses, ETX lines).
// Every line the station sends back sums to a multiple of 64, is a data line or a status line, and the
// station never sends more than one line per request line. Shared by the libFuzzer target and the
// randomised GoogleTest; a broken invariant aborts through Check.
void FuzzTrsIIServer(std::span<const std::uint8_t> bytes);

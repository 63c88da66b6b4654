#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the TELNET console's input: the bytes read by the option filter on their own (every
// answer it gives is a whole negotiation: IAC, a verb, an option), then what a client sends to a console
// connection of a small site (cut into arrivals by the first byte, as TFuzzPieces says; with three ticks
// after each arrival the line is blocked, so that the queues reach their caps). "Admin" with the password
// kFuzzAdminPassword logs in. Checks that the queues stay within their caps and that every byte 255 the
// console sends starts a negotiation or is doubled. Shared by the libFuzzer target and the randomised
// GoogleTest; a broken invariant aborts through Check.
void FuzzTelnet(std::span<const std::uint8_t> bytes);

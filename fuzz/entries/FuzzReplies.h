#pragma once

#include <cstdint>
#include <span>

// Fuzz entries of the reply readers of the mail and web clients: the bytes are what a server answers
// (cut into arrivals by the first byte, as TFuzzPieces says; ticks follow each arrival on a standing
// clock), read by a client connection of a small site. Shared by the libFuzzer targets and the randomised
// GoogleTest; a broken invariant aborts through Check.

// The SMTP client delivering one mail; the station has a mail password when the arrival size is odd, so
// that the authentication dialogues are reached. Checks that every line the
// client sends ends with CR LF and holds no other line end, and that the mail's status is one it names.
void FuzzSmtp(std::span<const std::uint8_t> bytes);

// The POP3 resource fetching messages (its filter accepts "boss@plant.test"); the server answers in
// lock-step, each line of the stream once the client spoke (or after 16 quiet ticks). Checks that every line it
// sends ends with CR LF, that a message it shows is within the size cap, and that it stays in a step of
// its exchange.
void FuzzPop3(std::span<const std::uint8_t> bytes);

// The HTTP client asking for one page (a POST when the arrival size is odd). Checks that a complete 2xx
// answer's body has the announced length, that the body lies within its cap, and that the head kept is
// within its cap.
void FuzzHttpClient(std::span<const std::uint8_t> bytes);

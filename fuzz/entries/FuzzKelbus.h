#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for what a KelBUS line receives. The first byte picks the port's mode (slave, master
// listening, master holding) and how the rest arrives (in pieces of 1 to 64 bytes); the bytes go through
// the receive automaton of the line port. Every frame handed to the handler has its control byte's bit 7
// clear, a length that matches its size, at most 253 bytes, and (for a slave) the own identifier; the
// handler answers each with a frame of its own, and every byte put on the line is a whole frame within 255
// bytes whose CRC holds. The same bytes then go, as frames, through the serial channel's readers of answers
// and requests (blocks within their limit, slave answers sound) and the analogue count reader. Shared by the libFuzzer
// target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzKelbus(std::span<const std::uint8_t> bytes);

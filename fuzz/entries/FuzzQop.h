#pragma once

#include <cstdint>
#include <span>

// Fuzz entries of QOP.
//
// FuzzQopFrames: the bytes through the frame cutter, the fragment parser and the reassembly, as the handler
// runs them (the input never grows, a frame taken is never longer than what it came from, a message never
// passes its cap, and a message framed again by the program's own fragmenter comes back the same).
//
// FuzzQopSession: the bytes as a peer's messages to a server session that has logged the peer in as the
// administrator (each piece of the stream framed as one message, so that every body reader of the session
// sees any body); then the same bytes raw on the line. Every frame the program sends back must be sound (its
// CRC and stuffing), the session's sequence stays within 0..15 and its state within its three.
void FuzzQopFrames(std::span<const std::uint8_t> bytes);
void FuzzQopSession(std::span<const std::uint8_t> bytes);

#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the own TCP's segment reader: the bytes read as an IPv4 datagram whose payload is
// a segment, and read again as a bare segment (checksum and all, then as an unreassembled first
// fragment, whose checksum is not checked, so that the option scan sees the damage). Checks that the
// header and data lengths lie inside the bytes. Shared by the libFuzzer target and the randomised
// GoogleTest; a broken invariant aborts through Check.
void FuzzTCP(std::span<const std::uint8_t> bytes);

#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the BER reader: walks every element of the bytes, then reads them as an SNMP message,
// and checks that no read went past the bytes and that a message read back encodes and reads the same.
// Shared by the libFuzzer target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzAsn1(std::span<const std::uint8_t> bytes);

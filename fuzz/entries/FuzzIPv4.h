#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the own stack's datagram readers: the IPv4 header, the UDP header and the ICMP
// message of its payload, and the fragment buffer fed with pieces of the bytes at offsets they name.
// Checks that every accepted length lies inside the bytes. Shared by the libFuzzer target and the
// randomised GoogleTest; a broken invariant aborts through Check.
void FuzzIPv4(std::span<const std::uint8_t> bytes);

// The DNS reply reader: the bytes read as a reply to a fixed query, and every position read as a name.
void FuzzDNS(std::span<const std::uint8_t> bytes);

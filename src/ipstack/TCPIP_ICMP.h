#pragma once

// ICMP of the own stack: the message reader, and the echo answer (the only message answered).

#include "ipstack/TCPIP_IPv4.h"

#include <cstdint>
#include <span>
#include <string>

struct IcmpMessage {
    std::uint8_t type = 0;
    std::uint8_t code = 0;
    std::uint16_t identifier = 0; // echo request and reply
    std::uint16_t sequence = 0;
    std::string data; // the first 255 bytes behind the sequence
};

constexpr std::uint8_t kIcmpEchoReply = 0;
constexpr std::uint8_t kIcmpEchoRequest = 8;

// False for 3 bytes or fewer or a bad checksum (verified unless the datagram is an unreassembled first
// fragment). A piece at a non-zero offset reads as type 0 and nothing else.
[[nodiscard]] bool IcmpRead(std::span<const std::uint8_t> message, const IPv4Header& ip, IcmpMessage& out);

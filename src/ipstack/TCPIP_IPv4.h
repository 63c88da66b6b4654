#pragma once

// The IPv4 layer of the own stack as pure functions over bytes: the decoded header that travels with
// each datagram, the header reader and writer, the Internet checksum and the pseudo-header sum of UDP
// and TCP, the protocol numbers and the trace line. Nothing here owns anything or knows the hub: the
// hub's queues (TCPIP_Stack.h) call in here. Every read is bounded by the bytes given.

#include "kernel/K2ToolNet.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Internal protocol codes of the own stack (the wire numbers are 17, 6 and 1).
enum class TIPProtocol : std::uint8_t {
    Other = 0,
    UDP = 1,
    TCP = 2,
    ICMP = 3,
};

constexpr std::size_t kIPv4HeaderSize = 20;
constexpr std::size_t kIPv4MaxDatagram = 65535;

struct IPv4Header {
    std::uint8_t priority = 0; // bits 0-2 of the type-of-service byte
    bool r = false, d = false, e = false; // bits 3, 4, 5
    std::uint16_t identification = 0;
    bool df = false; // do not fragment
    bool mf = false; // more fragments follow
    std::uint16_t fragmentOffset = 0; // in bytes
    std::uint8_t timeToLive = 0;
    TIPProtocol protocol = TIPProtocol::Other;
    TIPAddr source = 0;
    TIPAddr destination = 0;
    bool security = false;
    std::uint16_t securityS = 0, securityC = 0, securityH = 0;
    std::uint32_t securityTcc = 0; // 24 bits
    bool recordRoute = false;
    std::uint8_t recordRouteLength = 0; // option length - 3
    bool streamIdentifier = false;
    std::uint16_t stream = 0;
    std::uint16_t totalLength = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t dataLength = 0;
    std::uint8_t interfaceIndex = 0;

    [[nodiscard]] bool IsFragment() const { return mf || fragmentOffset != 0; }
};

TIPProtocol IPProtocolCode(std::uint8_t number);
std::uint8_t IPProtocolNumber(TIPProtocol code);

// RFC 1071 over the bytes read as big-endian words (an odd last byte is the high byte of a word), added
// to the initial sum, carries folded, complemented.
std::uint16_t IPChecksum(std::span<const std::uint8_t> bytes, std::uint32_t initialSum = 0);
// The unfolded sum of the 12-byte pseudo header of UDP and TCP.
std::uint32_t IPPseudoHeaderSum(TIPAddr source, TIPAddr destination, TIPProtocol protocol, std::uint16_t length);

// The header of a received datagram: false for fewer than 20 bytes, a version other than 4, a header
// length below 20 or beyond the total length, a total length beyond the bytes received, or a bad
// checksum. Bytes beyond the total length are ignored. An option whose length would leave the header
// ends the option scan.
[[nodiscard]] bool IPv4ReadHeader(std::span<const std::uint8_t> bytes, IPv4Header& header);

// Writes the 20-byte header (no options) for one datagram or fragment of dataLength bytes at header's
// fragment offset, with its checksum; out holds at least 20 bytes.
void IPv4PutHeader(const IPv4Header& header, std::uint16_t dataLength, std::span<std::uint8_t, kIPv4HeaderSize> out);

// The room for data in one fragment at this MTU: (MTU - 20) rounded down to a multiple of 8.
constexpr std::size_t IPFragmentRoom(std::size_t mtu)
{
    return mtu > kIPv4HeaderSize ? (mtu - kIPv4HeaderSize) & ~std::size_t { 7 } : 0;
}

// One trace line: "IPv4  P=0  Service=r/d/e  Id=00012 LenTotal=00084  Frag=a/d/00000 ...".
std::string IPv4DumpText(const IPv4Header& header);

/*
 * Hands the input to the segment reader as the payload of the IPv4 header found in it, then as
 * bare bytes under three made-up headers, and checks the lengths of the segments it accepts.
 */
#include "entries/FuzzTCP.h"

#include "ipstack/TCPIP_IPv4.h"
#include "ipstack/TCPIP_TCP.h"
#include "platform/os/Check.h"

namespace {

void CheckSegment(std::span<const std::uint8_t> payload, const IPv4Header& ip)
{
    TCPSegmentHeader segment;
    if (!TCPSegmentRead(payload, ip, segment)) return;
    // A later fragment starts inside the segment, so it has no TCP header to measure.
    if (ip.fragmentOffset != 0) {
        Check(segment.headerLength == 0 && segment.dataLength <= payload.size(), "FuzzTCP: fragment tail length");
        return;
    }
    Check(segment.headerLength >= kTCPHeaderSize && segment.headerLength % 4 == 0, "FuzzTCP: header length");
    Check(std::size_t { segment.headerLength } + segment.dataLength == payload.size(),
        "FuzzTCP: header and data beyond the bytes");
    // The MSS option takes four bytes after the fixed header.
    Check(!segment.mssPresent || segment.headerLength >= kTCPHeaderSize + 4, "FuzzTCP: an MSS outside the header");
}

} // namespace

void FuzzTCP(std::span<const std::uint8_t> bytes)
{
    IPv4Header ip;
    if (IPv4ReadHeader(bytes, ip)) CheckSegment(bytes.subspan(ip.headerLength, ip.dataLength), ip);
    IPv4Header bare;
    bare.protocol = TIPProtocol::TCP;
    bare.source = 0x0A000002;
    bare.destination = 0x0A000001;
    CheckSegment(bytes, bare);
    bare.mf = true;
    CheckSegment(bytes, bare);
    bare.mf = false;
    bare.fragmentOffset = 8;
    CheckSegment(bytes, bare);
}

/*
 * Feeds raw bytes to the datagram readers and checks that the lengths they accept stay inside the
 * input. An accepted IPv4 header selects the payload that the UDP and ICMP readers both get,
 * whatever its protocol field says. The fragment buffer then takes pieces cut from the whole
 * input, even when the header was refused. The DNS entry is separate and shares no state with it.
 */
#include "entries/FuzzIPv4.h"

#include "ipstack/Mess_DNS.h"
#include "ipstack/TCPIP_FragBuf.h"
#include "ipstack/TCPIP_ICMP.h"
#include "ipstack/TCPIP_IPv4.h"
#include "ipstack/TCPIP_UDP.h"
#include "platform/os/Check.h"

void FuzzIPv4(std::span<const std::uint8_t> bytes)
{
    IPv4Header ip;
    if (IPv4ReadHeader(bytes, ip)) {
        Check(ip.headerLength >= 20 && ip.headerLength <= ip.totalLength && ip.totalLength <= bytes.size(),
            "FuzzIPv4: header lengths outside the bytes");
        Check(ip.dataLength == ip.totalLength - ip.headerLength, "FuzzIPv4: data length");
        const auto payload = bytes.subspan(ip.headerLength, ip.dataLength);
        // The UDP header takes 8 bytes, so those and the data must fit the payload; a read marked
        // as a fragment tail is exempt.
        UDPDatagramHeader udp;
        if (UDPDatagramRead(payload, ip, udp) && !udp.fragmentTail)
            Check(8u + udp.dataLength <= payload.size(), "FuzzIPv4: UDP data beyond the bytes");
        IcmpMessage icmp;
        if (IcmpRead(payload, ip, icmp)) Check(icmp.data.size() <= 255, "FuzzIPv4: ICMP data");
        // The header rewritten from what was read reads back the same.
        std::uint8_t again[kIPv4HeaderSize];
        IPv4PutHeader(ip, ip.dataLength, std::span<std::uint8_t, kIPv4HeaderSize>(again));
        IPv4Header back;
        // The array holds the header alone while its total length also counts the data, so a
        // refusal is accepted when there is data.
        Check(IPv4ReadHeader(again, back) || ip.dataLength > 0, "FuzzIPv4: a written header does not read back");
    }
    // Pieces of the bytes at offsets taken from the bytes themselves.
    TFragmentBuffer buffer(0, 1500);
    for (std::size_t at = 0; at + 3 <= bytes.size();) {
        // Each piece has a 3-byte head: a big-endian offset in units of 8 bytes, then a length.
        // Bytes 00 02 05 put up to 5 bytes at offset 16. The length is cut to what remains, and
        // the loop condition keeps that subtraction from going below zero.
        const std::size_t offset = static_cast<std::size_t>(bytes[at] << 8 | bytes[at + 1]) * 8;
        const std::size_t length = std::min<std::size_t>(bytes[at + 2], bytes.size() - at - 3);
        const bool stored = buffer.Add(bytes.subspan(at + 3, length), offset);
        Check(!stored || buffer.Size() >= offset + length, "FuzzIPv4: fragment stored short");
        Check(buffer.Size() <= TFragmentBuffer::kSizeMax && buffer.RangeCount() <= TFragmentBuffer::kRangeMax,
            "FuzzIPv4: fragment buffer past its limits");
        at += 3 + length;
    }
}

void FuzzDNS(std::span<const std::uint8_t> bytes)
{
    // The expected identifier comes from the input's own first two bytes, where DNS carries it, so
    // a mismatch there does not hide the rest of the reader.
    const TDnsResult result = DnsReadReply(
        bytes, bytes.size() >= 2 ? static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]) : 0, "plc.example.org");
    Check(result.matched || result.reason == TStatus::NoConnexion, "FuzzDNS: an unmatched reply gave a result");
    // Trying 600 starts at most bounds the work; a name that is read must also move the position
    // forward.
    for (std::size_t start = 0; start < bytes.size() && start < 600; ++start) {
        std::size_t at = start;
        std::string name;
        if (DnsReadName(bytes, at, name))
            Check(
                at <= bytes.size() && at > start && name.size() <= kDnsNameMax, "FuzzDNS: name read outside the bytes");
    }
}

/*
 * Translates between the bytes of an IPv4 datagram and the decoded IPv4Header, and gives that
 * header as text. Reading first proves the length fields and the checksum, then fills the fields
 * and scans the options; writing goes the other way and ends with the checksum. Both directions
 * share the checksum routine and the protocol mapping. No state is kept between calls, so the
 * results depend on the arguments alone.
 */
#include "ipstack/TCPIP_IPv4.h"

#include "kernel/K2ByteReader.h"

#include <cstdio>

TIPProtocol IPProtocolCode(std::uint8_t number)
{
    switch (number) {
    case 1:
        return TIPProtocol::ICMP;
    case 6:
        return TIPProtocol::TCP;
    case 17:
        return TIPProtocol::UDP;
    default:
        return TIPProtocol::Other;
    }
}

// Inverse of IPProtocolCode for 1, 6 and 17 only: any other wire number was folded into Other and
// comes back as 0.
std::uint8_t IPProtocolNumber(TIPProtocol code)
{
    switch (code) {
    case TIPProtocol::ICMP:
        return 1;
    case TIPProtocol::TCP:
        return 6;
    case TIPProtocol::UDP:
        return 17;
    case TIPProtocol::Other:
        return 0;
    }
    return 0;
}

// The bytes 45 00 00 01 sum to 0x4501 and give 0xBAFE. Empty input with no initial sum gives
// 0xFFFF.
std::uint16_t IPChecksum(std::span<const std::uint8_t> bytes, std::uint32_t initialSum)
{
    // 64 bits wide, so a large initial sum plus the words of a long message cannot overflow before
    // the folding.
    std::uint64_t sum = initialSum;
    std::size_t i = 0;
    // Comparing i + 1 with the size, not i with size - 1, keeps an empty span from wrapping
    // around.
    for (; i + 1 < bytes.size(); i += 2) sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (i < bytes.size()) sum += static_cast<std::uint32_t>(bytes[i] << 8);
    while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::uint32_t IPPseudoHeaderSum(TIPAddr source, TIPAddr destination, TIPProtocol protocol, std::uint16_t length)
{
    return (source >> 16) + (source & 0xFFFF) + (destination >> 16) + (destination & 0xFFFF)
        + IPProtocolNumber(protocol) + length;
}

bool IPv4ReadHeader(std::span<const std::uint8_t> bytes, IPv4Header& header)
{
    // The reset also clears interfaceIndex, which the bytes do not carry: a caller has to set it
    // after this call.
    header = IPv4Header {};
    // Version and header length, type of service, total length, identification, flags and fragment offset,
    // time to live, protocol, checksum, source, destination; then the options up to the header's length.
    TByteReader reader(bytes);
    std::uint8_t versionAndLength = 0;
    std::uint8_t service = 0;
    std::uint16_t totalLength = 0;
    std::uint16_t identification = 0;
    std::uint16_t flags = 0;
    std::uint8_t timeToLive = 0;
    std::uint8_t protocol = 0;
    TIPAddr source = 0;
    TIPAddr destination = 0;
    // Skip(2) passes over the checksum field, which is verified below together with the whole
    // header.
    if (!reader.ReadU8(versionAndLength) || !reader.ReadU8(service) || !reader.ReadU16BE(totalLength)
        || !reader.ReadU16BE(identification) || !reader.ReadU16BE(flags) || !reader.ReadU8(timeToLive)
        || !reader.ReadU8(protocol) || !reader.Skip(2) || !reader.ReadU32BE(source) || !reader.ReadU32BE(destination)
        || (versionAndLength >> 4) != 4)
        return false;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and 15 gives the maximum
    // of 60.
    const std::size_t headerLength = static_cast<std::size_t>(versionAndLength & 0x0F) * 4;
    // A header that claims less than its fixed part, or more than the datagram, is refused rather than
    // read beyond the bytes received.
    if (headerLength < kIPv4HeaderSize || totalLength > bytes.size() || headerLength > totalLength) return false;
    // The checksum over a correct header, its own field included, is 0.
    if (IPChecksum(bytes.first(headerLength)) != 0) return false;
    header.totalLength = totalLength;
    header.headerLength = static_cast<std::uint16_t>(headerLength);
    // Cannot go below zero, since a header longer than the total length was refused above.
    header.dataLength = static_cast<std::uint16_t>(totalLength - headerLength);
    header.priority = service & 0x07;
    header.r = (service & 0x08) != 0;
    header.d = (service & 0x10) != 0;
    header.e = (service & 0x20) != 0;
    header.identification = identification;
    header.df = (flags & 0x4000) != 0;
    header.mf = (flags & 0x2000) != 0;
    // The low 13 bits count units of 8 bytes: flags 0x2003 mean more fragments and offset 24. The
    // largest value, 0x1FFF * 8 = 65528, still fits 16 bits.
    header.fragmentOffset = static_cast<std::uint16_t>((flags & 0x1FFF) * 8);
    header.timeToLive = timeToLive;
    header.protocol = IPProtocolCode(protocol);
    header.source = source;
    header.destination = destination;

    TByteReader options(bytes.subspan(kIPv4HeaderSize, headerLength - kIPv4HeaderSize));
    std::uint8_t kind = 0;
    while (options.PeekU8(kind)) {
        // The mask drops the copy flag and the class, leaving the option number: 0x82 becomes 2
        // and 0x88 becomes 8.
        const std::uint8_t type = kind & 0x1F;
        if (type == 1 && options.Skip(1)) continue; // no operation
        if (type != 2 && type != 3 && type != 4 && type != 7 && type != 8 && type != 9) break; // end of options
        // Every other option has a length byte, which covers the type and itself: a length below 2 or one
        // that leaves the header ends the scan.
        std::uint8_t length = 0;
        TByteReader option;
        if (!options.U8At(options.Pos() + 1, length) || length < 2 || !options.ReadPart(length, option)) break;
        std::uint8_t tcc[3] = {};
        // 11 bytes are type, length, three 16-bit fields and three single bytes: 2 + 6 + 3.
        if (type == 2 && length >= 11 && option.Skip(2) && option.ReadU16BE(header.securityS)
            && option.ReadU16BE(header.securityC) && option.ReadU16BE(header.securityH) && option.ReadU8(tcc[0])
            && option.ReadU8(tcc[1]) && option.ReadU8(tcc[2])) {
            header.security = true;
            header.securityTcc = static_cast<std::uint32_t>(tcc[0] << 16 | tcc[1] << 8 | tcc[2]);
        } else if (type == 7 && length >= 3) {
            header.recordRoute = true;
            header.recordRouteLength = static_cast<std::uint8_t>(length - 3);
        } else if (type == 8 && length >= 4 && option.Skip(2) && option.ReadU16BE(header.stream)) {
            header.streamIdentifier = true;
        }
    }
    // A malformed option does not refuse the datagram: the options read before it stay in the
    // header.
    return true;
}

// The length fields and options held in header are not used. dataLength may be at most 65515, or
// the total length would wrap in 16 bits.
void IPv4PutHeader(const IPv4Header& header, std::uint16_t dataLength, std::span<std::uint8_t, kIPv4HeaderSize> out)
{
    out[0] = 0x45;
    out[1] = static_cast<std::uint8_t>(
        (header.priority & 0x07) | (header.r ? 0x08 : 0) | (header.d ? 0x10 : 0) | (header.e ? 0x20 : 0));
    NetPutWord(&out[2], static_cast<std::uint16_t>(kIPv4HeaderSize + dataLength));
    NetPutWord(&out[4], header.identification);
    // The offset must be a multiple of 8, as the division drops the rest: 1480 with mf set gives
    // 185 | 0x2000 = 0x20B9.
    NetPutWord(&out[6],
        static_cast<std::uint16_t>((header.fragmentOffset / 8) | (header.df ? 0x4000 : 0) | (header.mf ? 0x2000 : 0)));
    out[8] = header.timeToLive;
    out[9] = IPProtocolNumber(header.protocol);
    // The checksum field has to be 0 while the sum is taken, so the real value is stored last,
    // after both addresses.
    out[10] = 0;
    out[11] = 0;
    NetPutAddr(&out[12], header.source);
    NetPutAddr(&out[16], header.destination);
    NetPutWord(&out[10], IPChecksum(out));
}

std::string IPv4DumpText(const IPv4Header& h)
{
    char text[200];
    // A capital letter means that the flag is set. In the Frag part, A stands for df and D for mf.
    std::snprintf(text, sizeof text,
        "IPv4  P=%u  Service=%c/%c/%c  Id=%05u LenTotal=%05u  Frag=%c/%c/%05u Data=%05u LTime=%03u  Src=%s  Dest=%s",
        h.priority, h.r ? 'R' : 'r', h.d ? 'D' : 'd', h.e ? 'E' : 'e', h.identification, h.totalLength,
        h.df ? 'A' : 'a', h.mf ? 'D' : 'd', h.fragmentOffset, h.dataLength, h.timeToLive,
        IPAddrToText(h.source).c_str(), IPAddrToText(h.destination).c_str());
    return text;
}

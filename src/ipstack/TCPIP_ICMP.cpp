#include "ipstack/TCPIP_ICMP.h"

#include "ipstack/TCPIP.h"
#include "ipstack/TCPIP_Stack.h"
#include "kernel/K2ByteReader.h"

#include <algorithm>

bool IcmpRead(std::span<const std::uint8_t> message, const IPv4Header& ip, IcmpMessage& out)
{
    out = IcmpMessage {};
    if (ip.fragmentOffset != 0) return true;
    if (message.size() <= 3) return false;
    if (!ip.mf && IPChecksum(message) != 0) return false;
    out.type = message[0];
    out.code = message[1];
    // An echo: type, code, checksum, identifier, sequence number, then its data (255 bytes kept).
    TByteReader echo(message);
    if ((out.type == kIcmpEchoReply || out.type == kIcmpEchoRequest) && echo.Skip(4) && echo.ReadU16BE(out.identifier)
        && echo.ReadU16BE(out.sequence)) {
        const auto data = echo.ReadUpTo(255);
        out.data.assign(data.begin(), data.end());
    }
    return true;
}

void TIPDatagramRxICMP::Deliver(TNodTCPIP& hub, std::span<const std::uint8_t> data)
{
    IcmpMessage message;
    if (!IcmpRead(data, header, message) || message.type != kIcmpEchoRequest || header.fragmentOffset != 0) return;
    // The answer is the request with its type changed and its checksum made anew.
    auto copy = TBuffer::CreateFrom(data.data(), data.size());
    if (copy == nullptr) return;
    std::uint8_t* bytes = copy->Data();
    bytes[0] = kIcmpEchoReply;
    bytes[2] = 0;
    bytes[3] = 0;
    NetPutWord(&bytes[2], IPChecksum(copy->Bytes()));
    // A reply to a broadcast request comes from the interface's own address.
    TIPAddr source
        = header.destination == kIPAddrBroadcast ? hub.InterfaceAddress(header.interfaceIndex) : header.destination;
    (void)hub.QueueDatagram(
        header.interfaceIndex, std::move(copy), TIPProtocol::ICMP, header.priority, nullptr, header.source, source);
}

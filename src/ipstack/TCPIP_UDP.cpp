/*
 * Turns received UDP payloads into checked headers, hands their data to sockets, and builds and
 * queues outgoing datagrams. A received datagram is parsed first, then offered to address
 * translation, and reaches a local socket only when translation leaves it alone. Outgoing bytes
 * wait in the socket's Tx buffer until the timeout tick or a send call cuts them into datagrams
 * and passes them to the hub's queue.
 */
#include "ipstack/TCPIP_UDP.h"

#include "ipstack/TCPIP.h"
#include "kernel/K2ByteReader.h"

#include <algorithm>

bool UDPDatagramRead(std::span<const std::uint8_t> payload, const IPv4Header& ip, UDPDatagramHeader& udp)
{
    udp = UDPDatagramHeader {};
    // A later fragment starts in the middle of the data, so reading ports here would take payload
    // bytes for a header.
    if (ip.fragmentOffset != 0) {
        udp.fragmentTail = true;
        udp.dataLength = static_cast<std::uint16_t>(std::min<std::size_t>(payload.size(), 0xFFFF));
        return true;
    }
    // Source port, destination port, length, checksum.
    TByteReader reader(payload);
    std::uint16_t source = 0;
    std::uint16_t destination = 0;
    std::uint16_t length = 0;
    if (!reader.ReadU16BE(source) || !reader.ReadU16BE(destination) || !reader.ReadU16BE(length) || !reader.Skip(2))
        return false;
    // The length field is bounded by the bytes received: a whole datagram that claims more is refused;
    // an unreassembled first fragment carries what it has.
    if (length < kUDPHeaderSize) return false;
    // With more fragments to come, a length field of 3008 over 1480 received bytes is cut to 1480,
    // giving 1472 data bytes.
    if (length > payload.size()) {
        if (!ip.mf) return false;
        length = static_cast<std::uint16_t>(payload.size());
    }
    if (!ip.mf) {
        // A checksum field of 0 (none sent) is verified like any other.
        const std::uint32_t pseudo = IPPseudoHeaderSum(ip.source, ip.destination, TIPProtocol::UDP, length);
        // The sum covers only the claimed length, so with 40 bytes received and a length field of
        // 28 the last 12 are ignored. A first fragment skips this test because its checksum spans
        // data that is not here.
        if (IPChecksum(payload.first(length), pseudo) != 0) return false;
    }
    udp.priority = ip.priority;
    udp.source = { ip.source, source };
    udp.destination = { ip.destination, destination };
    udp.dataLength = static_cast<std::uint16_t>(length - kUDPHeaderSize);
    return true;
}

bool UDPDatagramWrite(TNodTCPIP& hub, const UDPDatagramHeader& header, TTCPIPSocket* socket, TUDPRoute route,
    std::span<const std::uint8_t> data)
{
    const int index
        = hub.FindInterface(route == TUDPRoute::ByDestination ? header.destination.address : header.source.address);
    TIPAddr source = header.source.address;
    if (source == 0) source = hub.InterfaceAddress(index);
    if (index == 0 || source == 0) return false;
    // Refusing oversized data here also keeps the 16-bit length below from being cut short.
    if (data.size() > kIPv4MaxDatagram - kIPv4HeaderSize - kUDPHeaderSize) return false;
    const auto length = static_cast<std::uint16_t>(kUDPHeaderSize + data.size());
    auto buffer = std::make_unique<TBuffer>(length, 256);
    // The checksum field must still be zero while the sum is taken over the header; it is filled
    // in afterwards.
    std::uint8_t head[kUDPHeaderSize] {};
    NetPutWord(&head[0], header.source.port);
    NetPutWord(&head[2], header.destination.port);
    NetPutWord(&head[4], length);
    buffer->Append(head, sizeof head);
    buffer->Append(data);
    // The pseudo header takes the resolved source, not the one in the header, which may still be
    // 0.
    std::uint16_t sum
        = IPChecksum(buffer->Bytes(), IPPseudoHeaderSum(source, header.destination.address, TIPProtocol::UDP, length));
    NetPutWord(buffer->Data() + 6, sum);
    return hub.QueueDatagram(index, std::move(buffer), TIPProtocol::UDP, 0, socket, header.destination.address, source);
}

void TIPDatagramRxUDP::Deliver(TNodTCPIP& hub, std::span<const std::uint8_t> data)
{
    UDPDatagramHeader udp;
    if (!UDPDatagramRead(data, header, udp) || udp.fragmentTail) return;
    const TIPAddr own = hub.InterfaceAddress(header.interfaceIndex);
    const bool broadcast = udp.destination.address == kIPAddrBroadcast;
    if (udp.destination.address != own && !broadcast) return;
    const auto payload = data.subspan(kUDPHeaderSize, udp.dataLength);

    TSockAddr source = udp.source;
    TSockAddr destination = udp.destination;
    bool translated = false;
    // A true result ends local delivery whether or not the addresses were changed; only a changed
    // datagram is sent on, with a newly built header and checksum.
    if (hub.NatTranslate(source, destination, translated, 2)) {
        if (translated) {
            UDPDatagramHeader forward = udp;
            forward.source = source;
            forward.destination = destination;
            (void)UDPDatagramWrite(hub, forward, nullptr, TUDPRoute::ByDestination, payload);
        }
        return;
    }
    const int index = header.interfaceIndex;
    // The socket tied to this very sender goes first, so a listener on the same port gets only
    // datagrams from peers without a socket of their own.
    TTCPIPSocket* socket = hub.FindSocket(index, udp.destination, udp.source, TSocketProtocol::UDP, TFindSocket::Exact);
    if (socket == nullptr) {
        TSockAddr listener = udp.destination;
        if (broadcast) listener.address = kIPAddrBroadcast;
        socket = hub.FindSocket(index, listener, TSockAddr {}, TSocketProtocol::UDP, TFindSocket::Listener);
    }
    if (auto* udpSocket = dynamic_cast<TUDPSocket*>(socket)) udpSocket->Receive(udp, payload);
}

void TUDPSocket::Receive(const UDPDatagramHeader& header, std::span<const std::uint8_t> data)
{
    if (State() == TTcpState::Listen) {
        Report(TTCPIPSocketEvent::PeerKnown);
        SetState(kUdpReady);
    }
    // The remote follows the latest unicast sender, so what is sent next goes there. An empty
    // datagram still updates it and the priority.
    if (header.destination.address != kIPAddrBroadcast) SetRemote(header.source);
    SetLastPriority(header.priority);
    if (data.empty()) return;
    // Datagrams are held until the owner reads them: memory running out closes the socket.
    if (RxBuffer() == nullptr || RxBuffer()->TryAppend(data, kMaxBlockSize) != TStatus::Ok) {
        Closed();
        return;
    }
    AddTraffic(static_cast<std::uint32_t>(data.size()), 0);
    Report(TTCPIPSocketEvent::Data);
}

bool TUDPSocket::CheckTimeout(TNodTCPIP& /*hub*/, std::int32_t /*now*/)
{
    if (RxBuffer() == nullptr || TxBuffer() == nullptr) {
        Closed();
        return true;
    }
    // Returns true only after closing for a missing buffer; in the other cases the socket stays.
    if (State() != kUdpReady) return false;
    if (TxBuffer()->IsEmpty()) {
        Report(TTCPIPSocketEvent::RoomToSend);
        return false;
    }
    if (Hub().IsFastLink(InterfaceIndex()))
        SendReady();
    else
        (void)SendNext();
    return false;
}

void TUDPSocket::SendReady()
{
    if (!IsActive() || State() != kUdpReady || TxBuffer() == nullptr || !Hub().IsFastLink(InterfaceIndex())) return;
    // Each pass removes at least one byte, so the loop ends: 3000 bytes with an MSS of 1472 leave
    // as 1472, 1472 and 56.
    while (SendNext()) { }
}

bool TUDPSocket::SendNext()
{
    TBuffer& tx = *TxBuffer();
    // A negative MSS is raised to 0 first, as the cast would otherwise make it a huge size.
    // Callers must have checked that the Tx buffer exists.
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(Mss(), 0)), tx.Size());
    if (n == 0) return false;
    UDPDatagramHeader header;
    header.source = Local();
    header.destination = Remote();
    if (UDPDatagramWrite(Hub(), header, this, TUDPRoute::BySource, tx.Bytes().first(n)))
        AddTraffic(0, static_cast<std::uint32_t>(n));
    // What could not be queued is not kept: a datagram socket does not retry.
    tx.Delete(0, n, TFit::Loose);
    // True means that bytes left the buffer, even when the queue refused the datagram.
    return true;
}

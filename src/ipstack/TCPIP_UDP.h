#pragma once

// UDP of the own stack: the datagram reader and writer and the socket. A UDP socket is a byte pipe
// whose datagram boundaries the tick sets: what waits in its Tx buffer leaves as one datagram per tick
// (at most MSS bytes), and every datagram received is appended to its Rx buffer.

#include "ipstack/TCPIP_Stack.h"

#include <cstdint>
#include <span>

struct UDPDatagramHeader {
    std::uint8_t priority = 0;
    TSockAddr source;
    TSockAddr destination;
    std::uint16_t dataLength = 0;
    bool fragmentTail = false; // a piece behind the first fragment: all data, no UDP header
};

constexpr std::size_t kUDPHeaderSize = 8;

// The UDP header of the payload of an IPv4 datagram: false for fewer than 8 bytes, a bad checksum
// (unless the datagram is an unreassembled first fragment), a length field below 8 or beyond the bytes
// received. Data length is the length field - 8.
[[nodiscard]] bool UDPDatagramRead(std::span<const std::uint8_t> payload, const IPv4Header& ip, UDPDatagramHeader& udp);

// Builds the datagram (UDP header with checksum, then the data) and queues it on the interface that
// FindInterface gives for the destination (route by destination) or the source; a source address 0
// becomes that interface's address. False when there is no interface, no address, or the queue is full.
enum class TUDPRoute : std::uint8_t {
    BySource,
    ByDestination
};
[[nodiscard]] bool UDPDatagramWrite(TNodTCPIP& hub, const UDPDatagramHeader& header, TTCPIPSocket* socket,
    TUDPRoute route, std::span<const std::uint8_t> data);

class TUDPSocket : public TTCPIPSocket {
public:
    TUDPSocket(TNodTCPIP& hub, int interfaceIndex)
        : TTCPIPSocket(hub, interfaceIndex, TSocketProtocol::UDP)
    { }
    // One datagram received for this socket.
    void Receive(const UDPDatagramHeader& header, std::span<const std::uint8_t> data);
    // One datagram per tick from the Tx buffer; on a fast link all of it at once (SendReady).
    [[nodiscard]] bool CheckTimeout(TNodTCPIP& hub, std::int32_t now) override;
    void SendReady() override;

private:
    // The next datagram of the Tx buffer (at most one MSS of it); false when nothing was sent.
    [[nodiscard]] bool SendNext();
};

/*
 * MakeTcp turns a TPeerSegment into a whole IP datagram, and DecodeTcp turns an outgoing frame
 * back into a TSentSegment, so tests work with TCP fields by name. TTcpTest joins both to the hub:
 * Open makes the socket, Receive hands in built segments, and Sent or RunUntilSent collects the
 * answers. Accepted runs these steps in the order of a passive open and leaves the stack's initial
 * sequence number in iss, from which a test counts its later acknowledgements.
 */
#pragma once

// The own TCP against a scripted peer at 10.0.0.2: segments built here (checksums computed
// independently of the stack's writer) and the frames the WAN link would send, decoded here too.

#include "ipstack/StackFixture.h"
#include "ipstack/TCPIP_TCP.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TPeerSegment {
    std::uint16_t sourcePort = 40000;
    std::uint16_t destinationPort = 80;
    std::uint32_t sequence = 1000;
    std::uint32_t acknowledgement = 0;
    bool syn = false, ack = false, fin = false, rst = false, psh = false, urg = false;
    std::uint16_t window = 30000;
    std::uint16_t urgentPointer = 0;
    std::string data;
    int mss = -1; // an MSS option when >= 0
};

inline TBytes MakeTcp(const TPeerSegment& s, TIPAddr source = kPeerAddress, TIPAddr destination = kWanAddress)
{
    const std::size_t headerLength = s.mss >= 0 ? 24 : 20;
    TBytes t(headerLength);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        t[at] = static_cast<std::uint8_t>(v >> 8);
        t[at + 1] = static_cast<std::uint8_t>(v);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, static_cast<std::uint16_t>(v >> 16));
        put16(at + 2, static_cast<std::uint16_t>(v));
    };
    put16(0, s.sourcePort);
    put16(2, s.destinationPort);
    put32(4, s.sequence);
    put32(8, s.acknowledgement);
    // The data offset counts 32-bit words in the high four bits: 20 bytes give 0x50, 24 give 0x60.
    t[12] = static_cast<std::uint8_t>(headerLength / 4 << 4);
    t[13] = static_cast<std::uint8_t>((s.urg ? 0x20 : 0) | (s.ack ? 0x10 : 0) | (s.psh ? 0x08 : 0) | (s.rst ? 0x04 : 0)
        | (s.syn ? 0x02 : 0) | (s.fin ? 0x01 : 0));
    put16(14, s.window);
    put16(18, s.urgentPointer);
    if (s.mss >= 0) {
        // Option kind 2 with length 4, then the value: together they fill the four extra header
        // bytes, so no padding is needed.
        t[20] = 2;
        t[21] = 4;
        put16(22, static_cast<std::uint16_t>(s.mss));
    }
    t.insert(t.end(), s.data.begin(), s.data.end());
    const auto length = static_cast<std::uint32_t>(t.size());
    // The pseudo header as a plain sum of 16-bit words, carries not yet folded: the address
    // halves, protocol 6 and the TCP length. A segment of 20 bytes adds 26 to the address halves.
    std::uint32_t pseudo
        = (source >> 16) + (source & 0xFFFF) + (destination >> 16) + (destination & 0xFFFF) + 6 + length;
    // Summed while bytes 16 and 17 are still zero, and after the data is appended; a field written
    // later would make the checksum wrong.
    const std::uint16_t sum = TestChecksum(t, pseudo);
    put16(16, sum);
    TDatagramSpec spec;
    spec.protocol = 6;
    spec.source = source;
    spec.destination = destination;
    // Shared by all calls in the process, so successive datagrams carry different identifications:
    // 101, 102 and on, until 16 bits wrap.
    static std::uint16_t identification = 100;
    spec.identification = ++identification;
    return MakeDatagram(spec, t);
}

// A segment the stack sent, decoded by the test (and its checksum checked).
struct TSentSegment {
    TIPAddr source = 0, destination = 0;
    std::uint16_t sourcePort = 0, destinationPort = 0;
    std::uint32_t sequence = 0, acknowledgement = 0;
    bool syn = false, ack = false, fin = false, rst = false, psh = false;
    std::uint16_t window = 0;
    int mss = -1;
    std::string data;
    bool checksumOk = false;
};

inline std::optional<TSentSegment> DecodeTcp(const TBytes& frame)
{
    // 40 bytes are the shortest IP and TCP headers together, so a bare acknowledgement still
    // passes; byte 9 is the IP protocol.
    if (frame.size() < 40 || frame[9] != 6) return std::nullopt;
    const std::size_t ipHeader = static_cast<std::size_t>(frame[0] & 0x0F) * 4;
    auto get16 = [&](std::size_t at) { return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]); };
    auto get32 = [&](std::size_t at) { return static_cast<std::uint32_t>(get16(at)) << 16 | get16(at + 2); };
    TSentSegment s;
    s.source = get32(12);
    s.destination = get32(16);
    // The IP total length, not the frame's size, marks where the data ends.
    const std::size_t total = get16(2);
    const std::size_t at = ipHeader;
    s.sourcePort = get16(at);
    s.destinationPort = get16(at + 2);
    s.sequence = get32(at + 4);
    s.acknowledgement = get32(at + 8);
    const std::size_t headerLength = static_cast<std::size_t>(frame[at + 12] >> 4) * 4;
    const std::uint8_t flags = frame[at + 13];
    s.ack = (flags & 0x10) != 0;
    s.psh = (flags & 0x08) != 0;
    s.rst = (flags & 0x04) != 0;
    s.syn = (flags & 0x02) != 0;
    s.fin = (flags & 0x01) != 0;
    s.window = get16(at + 14);
    // Read only when MSS is the first option; otherwise mss stays -1.
    if (headerLength >= 24 && frame[at + 20] == 2) s.mss = get16(at + 22);
    s.data.assign(frame.begin() + static_cast<long>(at + headerLength), frame.begin() + static_cast<long>(total));
    TBytes tcp(frame.begin() + static_cast<long>(at), frame.begin() + static_cast<long>(total));
    const auto length = static_cast<std::uint32_t>(tcp.size());
    std::uint32_t pseudo
        = (s.source >> 16) + (s.source & 0xFFFF) + (s.destination >> 16) + (s.destination & 0xFFFF) + 6 + length;
    // Summed with the checksum field in place, a correct segment comes to 0.
    s.checksumOk = TestChecksum(tcp, pseudo) == 0;
    return s;
}

class TTcpTest : public TStackTest {
protected:
    // The segments the WAN link would send now.
    std::vector<TSentSegment> Sent()
    {
        std::vector<TSentSegment> out;
        // Frames that are not TCP are passed over; a bad checksum fails the test but the segment
        // is still returned.
        for (const TBytes& frame : Frames()) {
            auto segment = DecodeTcp(frame);
            if (segment) {
                EXPECT_TRUE(segment->checksumOk);
                out.push_back(*segment);
            }
        }
        return out;
    }
    // Ticks (10 ms each) until a segment leaves, collecting it; empty when none within the time.
    std::vector<TSentSegment> RunUntilSent(std::int64_t ms)
    {
        std::vector<TSentSegment> got;
        // Each pass ticks before it looks, and the first non-empty result ends the loop, so no
        // collected segment is overwritten. A limit of 25 ms allows three passes.
        for (std::int64_t t = 0; t < ms && got.empty(); t += 10) {
            Run(10);
            got = Sent();
        }
        return got;
    }
    // A socket of the hub on the WAN, with its events logged.
    TTCPSocket* Open(TSockAddr local, TSockAddr remote, bool passive)
    {
        auto opened = hub->OpenSocket(
            index, local, remote,
            [this](TTCPIPSocket& s, TTCPIPSocketEvent e) {
                events.push_back(e);
                if (e == TTCPIPSocketEvent::Data && readOnData) {
                    received += s.RxBuffer()->ToString();
                    s.RxBuffer()->Clear();
                }
            },
            passive, TSocketProtocol::TCP);
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. The
        // cast below relies on TCP having been asked for.
        EXPECT_EQ(opened.status, TStatus::Ok);
        return static_cast<TTCPSocket*>(opened.socket);
    }
    // A listener on port 80 and a completed handshake with the peer (ISS 1000, from peerPort); the socket is
    // returned in ESTABLISHED with nothing left to send.
    TTCPSocket* Accepted(std::uint16_t window = 30000, std::uint16_t peerPort = 40000)
    {
        // The listening socket itself is returned as the connection.
        TTCPSocket* socket = Open({ kWanAddress, 80 }, {}, true);
        Receive(MakeTcp({ .sourcePort = peerPort, .sequence = 1000, .syn = true, .window = window, .mss = 1460 }));
        auto synAck = RunUntilSent(100);
        EXPECT_EQ(synAck.size(), 1u);
        if (synAck.empty()) return socket;
        // A SYN takes one sequence number: if iss is 5000, the peer acknowledges 5001, and its own
        // next number is 1001 after 1000.
        iss = synAck[0].sequence;
        Receive(MakeTcp(
            { .sourcePort = peerPort, .sequence = 1001, .acknowledgement = iss + 1, .ack = true, .window = window }));
        // One tick after the final acknowledgement, then whatever left is discarded, so a test's
        // next Sent starts from its own traffic.
        Run(10);
        (void)Sent();
        return socket;
    }

    std::vector<TTCPIPSocketEvent> events;
    // When false, Data events are still logged but the bytes stay in the socket's receive buffer
    // and received does not grow.
    bool readOnData = true;
    std::string received;
    std::uint32_t iss = 0;
};

// UDP of the own stack: the reader's checks and bounds, the listening rule, answering the last
// sender, broadcast, one datagram per socket and tick, and the socket table's rules.

#include "ipstack/StackFixture.h"
#include "kernel/K2ByteReader.h"

#include <gtest/gtest.h>

namespace {

// Checks UDP at two levels: the datagram reader alone, fed with hand-altered bytes, and sockets on
// a hub, seen through the frames that leave and the events they raise. The socket tests share one
// pattern: Open makes a socket and keeps its status, Deliver feeds a datagram in, Run lets time
// pass and Frames hands over what was sent since it was last asked. Events of the sockets made
// through Open gather in one list, so a test clears it before a step whose events it compares
// whole. Order matters throughout, since ports, socket positions and counters build up within a
// test.
struct TUdpReadCase {
    const char* name;
    TBytes payload;
    bool ok;
    std::uint16_t dataLength;
};

TEST(UDPDatagramRead, ChecksTheChecksumAndBoundsTheLengthByTheBytes)
{
    // The two addresses must match those given to MakeUdp, because the UDP checksum also covers
    // the IP source and destination.
    IPv4Header ip;
    ip.source = kPeerAddress;
    ip.destination = kWanAddress;
    const TBytes good = MakeUdp(kPeerAddress, 1000, kWanAddress, 53, "hello");
    TBytes longer = good;
    // Byte 5 is the low half of the big-endian length field: 8 header bytes and 5 of data make 13,
    // which becomes 17.
    longer[5] += 4; // claims 4 bytes it does not have
    TBytes shortField = good;
    shortField[5] = 4; // below the header
    TBytes badSum = good;
    // Byte 8 is the first data byte, so "hello" turns into "Hello" while the checksum still
    // belongs to the old text.
    badSum[8] ^= 0x20;
    TBytes zeroSum = good;
    // Bytes 6 and 7 hold the checksum. Over IPv4 a zero there usually says that the sender
    // computed none, but this reader is expected to refuse it.
    zeroSum[6] = zeroSum[7] = 0;
    const std::vector<TUdpReadCase> cases = {
        { "good", good, true, 5 },
        { "empty datagram", MakeUdp(kPeerAddress, 1000, kWanAddress, 53, ""), true, 0 },
        { "7 bytes", TBytes(good.begin(), good.begin() + 7), false, 0 },
        { "length beyond the bytes", longer, false, 0 },
        { "length below 8", shortField, false, 0 },
        { "bad checksum", badSum, false, 0 },
        { "checksum 0 verified like any other", zeroSum, false, 0 },
    };
    for (const TUdpReadCase& c : cases) {
        UDPDatagramHeader udp;
        EXPECT_EQ(UDPDatagramRead(c.payload, ip, udp), c.ok) << c.name;
        // The header's fields are compared only after an accepted read; a refused one promises
        // nothing about them.
        if (c.ok) {
            EXPECT_EQ(udp.dataLength, c.dataLength) << c.name;
            EXPECT_EQ(udp.source, (TSockAddr { kPeerAddress, 1000 }));
            EXPECT_EQ(udp.destination, (TSockAddr { kWanAddress, 53 }));
        }
    }
    // A piece behind the first fragment is all data.
    ip.fragmentOffset = 1480;
    UDPDatagramHeader udp;
    // Three bytes could not hold the 8-byte header, yet the read succeeds: with an offset other
    // than 0 no header is looked for.
    EXPECT_TRUE(UDPDatagramRead(TBytes(3), ip, udp));
    EXPECT_TRUE(udp.fragmentTail);
}

class UdpSockets : public TStackTest {
protected:
    // Returns null when the hub refuses, with the reason left in status. The handler captures the
    // fixture, so events of different sockets land in the same list in the order they occur.
    TTCPIPSocket* Open(TSockAddr local, TSockAddr remote, bool passive)
    {
        auto result = hub->OpenSocket(
            index, local, remote, [this](TTCPIPSocket&, TTCPIPSocketEvent e) { events.push_back(e); }, passive,
            TSocketProtocol::UDP);
        status = result.status;
        return result.socket;
    }
    void Deliver(TIPAddr from, std::uint16_t fromPort, TIPAddr to, std::uint16_t toPort, const std::string& data)
    {
        TDatagramSpec spec;
        spec.source = from;
        spec.destination = to;
        // A fresh number for each datagram, as IPv4 uses this field to tell which fragments belong
        // together.
        spec.identification = ++id;
        (void)Receive(MakeDatagram(spec, MakeUdp(from, fromPort, to, toPort, data)));
    }
    std::vector<TTCPIPSocketEvent> events;
    TStatus status = TStatus::Ok;
    std::uint16_t id = 0;
};

TEST_F(UdpSockets, AListenerAnswersTheLastSenderAndBroadcastLeavesItsRemoteEnd)
{
    TTCPIPSocket* socket = Open({ kWanAddress, 161 }, { 0x0A000005, 0 }, false);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->Remote(), TSockAddr {}) << "remote port 0: a listener, its remote fields cleared";
    EXPECT_EQ(socket->State(), TTcpState::Listen);

    Deliver(0x0A000005, 5000, kWanAddress, 161, "");
    EXPECT_EQ(socket->State(), kUdpReady) << "an empty datagram still makes the peer known";
    // The first two events are skipped; from there on the peer must be announced before the change
    // of state.
    EXPECT_EQ((std::vector<TTCPIPSocketEvent>(events.begin() + 2, events.end())),
        (std::vector<TTCPIPSocketEvent> { TTCPIPSocketEvent::PeerKnown, TTCPIPSocketEvent::StateChanged }));
    EXPECT_EQ(socket->Remote(), (TSockAddr { 0x0A000005, 5000 }));

    Deliver(0x0A000007, 6000, kIPAddrBroadcast, 161, "b");
    EXPECT_EQ(socket->Remote(), (TSockAddr { 0x0A000005, 5000 })) << "broadcast does not change the remote end";
    Deliver(0x0A000006, 7000, kWanAddress, 161, "c");
    EXPECT_EQ(socket->Remote(), (TSockAddr { 0x0A000006, 7000 })) << "the socket answers the last sender";
    // The broadcast's "b" is received although it left the remote end alone. The empty datagram
    // adds nothing, so the count is 0 + 1 + 1 = 2.
    EXPECT_EQ(socket->RxBuffer()->ToString(), "bc");
    EXPECT_EQ(socket->BytesReceived(), 2u);

    // Nothing for a port without a socket, and no answer.
    Deliver(kPeerAddress, 1, kWanAddress, 9999, "x");
    EXPECT_TRUE(Frames().empty());
}

TEST_F(UdpSockets, SendsOneDatagramPerTickOfAtMostTheMss)
{
    // Local port 0 asks for a free port. With a remote port given, the socket is ready at once
    // instead of listening.
    TTCPIPSocket* socket = Open({ kWanAddress, 0 }, { kPeerAddress, 7 }, false);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->Local().port, 10000) << "the first free ephemeral port";
    EXPECT_EQ(socket->State(), kUdpReady);
    socket->TxBuffer()->AddStr(std::string(3000, 'u'));
    std::vector<std::size_t> sizes;
    // Three datagrams are due in four rounds. A round without frames is skipped, and a datagram
    // too many would show up in sizes.
    for (int tick = 0; tick < 4; ++tick) {
        Run(10);
        std::vector<TBytes> frames = Frames();
        if (frames.empty()) continue;
        IPv4Header ip;
        ASSERT_TRUE(IPv4ReadHeader(frames[0], ip));
        // A datagram of 1480 data bytes is 1508 bytes of IP: it leaves in two fragments.
        EXPECT_EQ(frames.size(), ip.mf ? 2u : 1u);
        // Drops the 20 bytes of an IPv4 header without options, leaving the UDP header in front.
        const TBytes payload(frames[0].begin() + 20, frames[0].end());
        UDPDatagramHeader udp;
        ASSERT_TRUE(UDPDatagramRead(payload, ip, udp)) << "the writer's checksum (verified when unfragmented)";
        // The ports and length are read straight from the bytes, independently of UDPDatagramRead.
        // The length field describes the whole datagram even in a first fragment: 1488 - 8 gives
        // 1480, though part of that data travels in the second frame.
        TByteReader wire(payload);
        std::uint16_t source = 0;
        std::uint16_t destination = 0;
        std::uint16_t length = 0;
        ASSERT_TRUE(wire.ReadU16BE(source) && wire.ReadU16BE(destination) && wire.ReadU16BE(length));
        EXPECT_EQ(source, socket->Local().port);
        EXPECT_EQ(destination, 7);
        EXPECT_EQ(ip.destination, kPeerAddress);
        sizes.push_back(length - 8u);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t> { 1480, 1480, 40 }));
    EXPECT_EQ(socket->BytesSent(), 3000u);
    EXPECT_EQ(hub->BytesSent(), 3000u);
}

// A fast link (a TUN device, a socket) takes the whole buffer at once, in datagrams of at most the MSS,
// the first ones in two fragments each; a serial line again once its writer is gone.
TEST_F(UdpSockets, OnAFastLinkSendsTheWholeBufferAtOnceWithoutATick)
{
    MakeWanFast();
    TTCPIPSocket* socket = Open({ kWanAddress, 0 }, { kPeerAddress, 7 }, false);
    ASSERT_NE(socket, nullptr);
    socket->TxBuffer()->AddStr(std::string(3000, 'u'));
    // No Run follows before the frames are collected, so everything must have left within this
    // call.
    socket->SendReady();
    std::vector<std::size_t> sizes;
    for (const TBytes& frame : Frames()) {
        IPv4Header ip;
        ASSERT_TRUE(IPv4ReadHeader(frame, ip));
        // Only the fragment at offset 0 carries the UDP header, so each datagram is counted once.
        // Its length field is at 20 + 4, bytes 24 and 25 of the frame.
        if (ip.fragmentOffset == 0) sizes.push_back((frame[24] << 8 | frame[25]) - 8u); // the UDP length
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t> { 1480, 1480, 40 }));
    EXPECT_EQ(socket->BytesSent(), 3000u);
    EXPECT_EQ(hub->SendQueueLength(), 0u) << "what went out holds no place in the send queue";

    hub->SetLinkWriter(index, {});
    socket->TxBuffer()->AddStr(std::string(2000, 'v'));
    socket->SendReady();
    EXPECT_TRUE(Frames().empty()) << "a serial line waits for the tick";
    Run(10);
    EXPECT_FALSE(Frames().empty());
}

TEST_F(UdpSockets, RefusesDuplicatesAndNoPortAndLingersAfterClose)
{
    ASSERT_NE(Open({ kWanAddress, 2000 }, {}, true), nullptr);
    EXPECT_EQ(Open({ kWanAddress, 2000 }, {}, true), nullptr);
    EXPECT_EQ(status, TStatus::Busy);
    // A passive open needs a port of its own; only an active one has a free port chosen for it.
    EXPECT_EQ(Open({ kWanAddress, 0 }, {}, true), nullptr);
    EXPECT_EQ(status, TStatus::ErrorParam);
    TTCPIPSocket* socket = Open({ kWanAddress, 2001 }, {}, true);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(
        hub->OpenSocket(index, { kWanAddress, 2001 }, {}, nullptr, true, TSocketProtocol::TCP).status, TStatus::Ok)
        << "the same port for TCP is another socket";
    // The two refused opens took no place: UDP 2000, UDP 2001 and TCP 2001 remain, and the TCP
    // one, opened last, is at position 2.
    ASSERT_EQ(hub->SocketCount(), 3u);
    hub->SocketAt(2)->Close();
    Run(121 * 1000);

    events.clear();
    socket->Close();
    EXPECT_EQ(socket->GetStatusText(), "Freeing...");
    Run(119 * 1000);
    // The TCP socket is gone by now, while the closed UDP socket still holds its place. It leaves
    // during the next Run, between 119 and 121 thousand after Close.
    EXPECT_EQ(hub->SocketCount(), 2u);
    Run(2000);
    EXPECT_EQ(hub->SocketCount(), 1u);
    EXPECT_EQ(events, (std::vector<TTCPIPSocketEvent> { TTCPIPSocketEvent::Closed, TTCPIPSocketEvent::Destroyed }));
}

TEST_F(UdpSockets, StatusTextAndPurgeOfTheInterface)
{
    TTCPIPSocket* socket = Open({ kWanAddress, 161 }, {}, true);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->GetStatusText(),
        "UDP  LISTEN:161    Passif  DeadTime=0  Rx/Tx=0/0  Buf.Rx/Tx=8192/8192  "
        "Hote=10.0.0.1:161  Dest=0.0.0.0:0");
    EXPECT_EQ(hub->StatsText(),
        "Mixed TCP/IP\tIPLifeTime=60\tMaxTrame=1500\tNbByte.Rx/Tx=000000000 / 000000000"
        "\tNbTrame.Rx/Tx=000000000 / 000000000\tIPList.Rx/Tx=--- / ---\tNbSocket=001");
    events.clear();
    // Unlike Close, this frees the socket without lingering, and its handler gets Destroyed with
    // no Closed before it.
    wan->InterfaceDown();
    Run(10);
    EXPECT_EQ(hub->SocketCount(), 0u);
    EXPECT_EQ(events, std::vector<TTCPIPSocketEvent> { TTCPIPSocketEvent::Destroyed });
}

TEST_F(UdpSockets, NatForwardsToTheServerAndTranslatesTheAnswerBack)
{
    QodValue on;
    QodSetBool(on, true);
    ASSERT_TRUE(hub->SetPropValue(9, on));
    // Each row ends with a carriage return and starts with the input port, the server's address
    // and the server's port. The row for 6000 is well formed but stands behind the one with port
    // 0, so it is dropped as well.
    hub->SetNatText("5000|10.0.0.9|161|True|2|\r0|1.2.3.4|5|True|0|\r6000|10.0.0.9|1|True|0|\r");
    EXPECT_EQ(hub->NatText(), "5000|10.0.0.9|161|True|2|\r") << "input port 0 ends the list";

    Deliver(kPeerAddress, 4000, kWanAddress, 5000, "get");
    std::vector<TBytes> frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    IPv4Header ip;
    ASSERT_TRUE(IPv4ReadHeader(frames[0], ip));
    UDPDatagramHeader udp;
    // The forwarded datagram has new addresses and ports, so this read passes only if its checksum
    // was brought in line with them.
    ASSERT_TRUE(UDPDatagramRead(TBytes(frames[0].begin() + 20, frames[0].end()), ip, udp));
    EXPECT_EQ(udp.destination, (TSockAddr { 0x0A000009, 161 }));
    // The source becomes the stack's own address with a translation port, which brings the
    // server's answer back here to be matched with the peer.
    EXPECT_EQ(udp.source, (TSockAddr { kWanAddress, 65435 }));

    Deliver(0x0A000009, 161, kWanAddress, 65435, "answer");
    frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_TRUE(IPv4ReadHeader(frames[0], ip));
    ASSERT_TRUE(UDPDatagramRead(TBytes(frames[0].begin() + 20, frames[0].end()), ip, udp));
    EXPECT_EQ(udp.destination, (TSockAddr { kPeerAddress, 4000 }));
    // The peer sees the answer coming from port 5000, the one it wrote to, and not from 161 or
    // 65435.
    EXPECT_EQ(udp.source, (TSockAddr { kWanAddress, 5000 }));

    // A translation port with no live entry is handled and dropped, not given to a local socket.
    ASSERT_NE(Open({ kWanAddress, 65500 }, {}, true), nullptr);
    Deliver(kPeerAddress, 1, kWanAddress, 65500, "x");
    EXPECT_TRUE(Frames().empty());
    EXPECT_TRUE(hub->SocketAt(0)->RxBuffer()->IsEmpty());
}

TEST_F(UdpSockets, PropertiesClampIntoTheirRanges)
{
    struct TCase {
        std::int32_t id;
        std::int32_t written;
        std::int32_t stored;
    };
    // A value outside the range is stored as the nearest bound: property 12 turns 9000 into 1500
    // and 10 into 100. The result of the write is ignored, as only the value read back counts
    // here.
    for (const TCase& c : { TCase { 12, 9000, 1500 }, TCase { 12, 10, 100 }, TCase { 10, 100, 512 },
             TCase { 11, 40000, 32768 }, TCase { 1, 5, 60 }, TCase { 2, 5, 10 } }) {
        QodValue v;
        QodSetLong(v, c.written);
        (void)hub->SetPropValue(c.id, v);
        QodValue out;
        ASSERT_TRUE(hub->GetPropValue(c.id, out));
        EXPECT_EQ(QodGetLong(out), c.stored) << c.id;
    }
}

} // namespace

// The own TCP against a scripted peer: the segment reader and writer, resets for closed ports, the
// handshakes, the queue and its one write per tick, retransmission with its timers and tries, the
// receive window, closing in both directions, and the NAT window.

#include "entries/FuzzTCP.h"
#include "ipstack/TcpFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace {

using Tcp = TTcpTest;

// ---- reader and writer -------------------------------------------------------------------------------

TEST(TcpSegment, ReadsTheHeaderTheOptionsAndRefusesWhatIsBroken)
{
    const TBytes datagram = MakeTcp({ .sourcePort = 1234,
        .destinationPort = 80,
        .sequence = 0x01020304,
        .acknowledgement = 0xA0B0C0D0,
        .ack = true,
        .psh = true,
        .window = 4321,
        .data = "hello",
        .mss = 536 });
    IPv4Header ip;
    ASSERT_TRUE(IPv4ReadHeader(datagram, ip));
    const std::span<const std::uint8_t> payload(datagram.data() + 20, datagram.size() - 20);
    TCPSegmentHeader s;
    ASSERT_TRUE(TCPSegmentRead(payload, ip, s));
    EXPECT_EQ(s.source, (TSockAddr { kPeerAddress, 1234 }));
    EXPECT_EQ(s.destination, (TSockAddr { kWanAddress, 80 }));
    EXPECT_EQ(s.sequence, 0x01020304u);
    EXPECT_EQ(s.acknowledgement, 0xA0B0C0D0u);
    EXPECT_TRUE(s.ack && s.psh && !s.syn && !s.fin && !s.rst && !s.urg);
    EXPECT_EQ(s.window, 4321);
    EXPECT_TRUE(s.mssPresent);
    EXPECT_EQ(s.mss, 536);
    EXPECT_EQ(s.headerLength, 24);
    EXPECT_EQ(s.dataLength, 5);

    struct TBroken {
        const char* what;
        std::size_t at; // byte of the TCP header changed
        std::uint8_t value;
        std::size_t cut; // bytes kept (0: all)
    };
    const TBroken cases[] = {
        { "checksum", 16, 0x00, 0 },
        { "header length 16", 12, 0x40, 0 },
        { "header length 60 beyond the bytes", 12, 0xF0, 0 },
        { "fewer than 20 bytes", 0, 0, 19 },
    };
    for (const TBroken& c : cases) {
        TBytes tcp(payload.begin(), payload.end());
        if (c.cut != 0)
            tcp.resize(c.cut);
        else
            tcp[c.at] = c.value;
        if (c.at == 12 && c.cut == 0) {
            // The checksum made right again: only the length is wrong.
            tcp[16] = tcp[17] = 0;
            std::uint32_t pseudo = (kPeerAddress >> 16) + (kPeerAddress & 0xFFFF) + (kWanAddress >> 16)
                + (kWanAddress & 0xFFFF) + 6 + static_cast<std::uint32_t>(tcp.size());
            const std::uint16_t sum = TestChecksum(tcp, pseudo);
            tcp[16] = static_cast<std::uint8_t>(sum >> 8);
            tcp[17] = static_cast<std::uint8_t>(sum);
        }
        IPv4Header h = ip;
        EXPECT_FALSE(TCPSegmentRead(tcp, h, s)) << c.what;
    }
    // A piece behind the first fragment is all data, addressed to nobody.
    IPv4Header tail = ip;
    tail.fragmentOffset = 1480;
    ASSERT_TRUE(TCPSegmentRead(payload, tail, s));
    EXPECT_EQ(s.headerLength, 0);
    EXPECT_EQ(s.dataLength, payload.size());
    EXPECT_EQ(s.destination.address, 0u);
}

TEST_F(Tcp, TheWriterPutsTheMssOnASynAndAChecksumThePeerAccepts)
{
    TCPSegmentHeader h;
    h.source = { 0, 5000 }; // 0: the interface's address
    h.destination = { kPeerAddress, 6000 };
    h.sequence = 77;
    h.syn = true;
    h.window = 9000;
    ASSERT_TRUE(TCPSegmentWrite(*hub, 0, h, nullptr, TTCPRoute::ByDestination, {}));
    h.syn = false;
    h.ack = true;
    const std::string text = "payload";
    ASSERT_TRUE(TCPSegmentWrite(*hub, 0, h, nullptr, TTCPRoute::ByDestination,
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].source, kWanAddress);
    EXPECT_TRUE(sent[0].syn);
    EXPECT_EQ(sent[0].mss, 1460) << "no socket: what fits in the hub's MTU";
    EXPECT_EQ(sent[1].mss, -1);
    EXPECT_EQ(sent[1].data, "payload");
    // No interface for the address: nothing queued.
    h.destination = { 0xC0A80001, 1 };
    EXPECT_FALSE(TCPSegmentWrite(*hub, 0, h, nullptr, TTCPRoute::ByDestination, {}));
}

// ---- closed ports --------------------------------------------------------------------------------------

TEST_F(Tcp, AClosedPortAnswersWithAReset)
{
    Receive(MakeTcp({ .destinationPort = 81, .sequence = 500, .syn = true }));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << "sent directly, not queued";
    EXPECT_TRUE(sent[0].rst && sent[0].ack);
    EXPECT_EQ(sent[0].sequence, 0u);
    EXPECT_EQ(sent[0].acknowledgement, 501u);
    EXPECT_EQ(sent[0].window, 0);
    EXPECT_EQ(sent[0].sourcePort, 81);
    EXPECT_EQ(sent[0].destinationPort, 40000);

    Receive(MakeTcp({ .destinationPort = 81, .sequence = 500, .acknowledgement = 9999, .ack = true, .data = "x" }));
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].rst);
    EXPECT_FALSE(sent[0].ack);
    EXPECT_EQ(sent[0].sequence, 9999u);

    Receive(MakeTcp({ .destinationPort = 81, .sequence = 500, .rst = true }));
    EXPECT_TRUE(Sent().empty()) << "a reset is never answered";
}

// ---- handshakes ----------------------------------------------------------------------------------------

TEST_F(Tcp, APassiveOpenTakesTheConnectionWithARandomInitialSequence)
{
    TTCPSocket* socket = Open({ kWanAddress, 80 }, {}, true);
    EXPECT_EQ(socket->State(), TTcpState::Listen);
    EXPECT_NE(socket->GetStatusText().find("LISTEN:80"), std::string::npos);
    Receive(MakeTcp({ .sequence = 1000, .syn = true, .mss = 536 }));
    EXPECT_EQ(socket->State(), TTcpState::SynReceived);
    EXPECT_NE(std::find(events.begin(), events.end(), TTCPIPSocketEvent::PeerKnown), events.end());
    EXPECT_EQ(socket->Remote(), (TSockAddr { kPeerAddress, 40000 }));
    auto synAck = RunUntilSent(100);
    ASSERT_EQ(synAck.size(), 1u);
    EXPECT_TRUE(synAck[0].syn && synAck[0].ack);
    EXPECT_EQ(synAck[0].acknowledgement, 1001u);
    EXPECT_EQ(synAck[0].mss, 1460);
    EXPECT_EQ(synAck[0].window, 10000);
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = synAck[0].sequence + 1, .ack = true }));
    EXPECT_EQ(socket->State(), TTcpState::Established);
    EXPECT_NE(socket->GetStatusText().find("ETABLISHED"), std::string::npos);
    EXPECT_NE(socket->GetStatusText().find(" TM=15  SegTx="), std::string::npos);

    // Initial sequences are random, not a function of the clock: sixteen connections, sixteen values.
    std::set<std::uint32_t> seen { synAck[0].sequence };
    for (std::uint16_t port = 40001; port <= 40015; ++port) {
        (void)Open({ kWanAddress, 80 }, {}, true); // a listener for each: the last one took its peer
        Receive(MakeTcp({ .sourcePort = port, .sequence = 7, .syn = true }));
        auto answer = RunUntilSent(100);
        ASSERT_EQ(answer.size(), 1u);
        seen.insert(answer[0].sequence);
    }
    EXPECT_EQ(seen.size(), 16u);
}

// A server that cannot take a connection (no protocol for its port, no memory for the link) closes the
// socket when it hears of the peer: the SYN is refused with a reset, as a closed port refuses it, and not
// left unanswered for the peer to send again until it gives up.
TEST_F(Tcp, ASynTheOwnerCannotTakeIsRefusedWithAReset)
{
    auto opened = hub->OpenSocket(
        index, { kWanAddress, 80 }, {},
        [](TTCPIPSocket& s, TTCPIPSocketEvent e) {
            if (e == TTCPIPSocketEvent::PeerKnown) s.Close();
        },
        true, TSocketProtocol::TCP);
    ASSERT_EQ(opened.status, TStatus::Ok);
    Receive(MakeTcp({ .sourcePort = 40100, .sequence = 1000, .syn = true, .mss = 1460 }));
    EXPECT_FALSE(opened.socket->IsActive());
    auto reset = RunUntilSent(100);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_TRUE(reset[0].rst && reset[0].ack && !reset[0].syn);
    EXPECT_EQ(reset[0].sequence, 0u);
    EXPECT_EQ(reset[0].acknowledgement, 1001u);
    EXPECT_EQ(reset[0].sourcePort, 80);
    EXPECT_EQ(reset[0].destinationPort, 40100);
    EXPECT_EQ(reset[0].destination, kPeerAddress);
    // Nothing more follows: no SYN-ACK from the socket that went.
    EXPECT_TRUE(RunUntilSent(500).empty());
}

TEST_F(Tcp, AnActiveOpenSendsSynAndEstablishesOnSynAck)
{
    TTCPSocket* socket = Open({ kWanAddress, 0 }, { kPeerAddress, 8080 }, false);
    EXPECT_EQ(socket->State(), TTcpState::SynSent);
    EXPECT_GE(socket->Local().port, 10000) << "an ephemeral port";
    auto syn = RunUntilSent(100);
    ASSERT_EQ(syn.size(), 1u);
    EXPECT_TRUE(syn[0].syn && !syn[0].ack);
    EXPECT_EQ(syn[0].destinationPort, 8080);
    // An acknowledgement of something never sent gets a reset and changes nothing.
    Receive(MakeTcp({ .sourcePort = 8080,
        .destinationPort = socket->Local().port,
        .sequence = 5000,
        .acknowledgement = syn[0].sequence + 7,
        .syn = true,
        .ack = true }));
    EXPECT_EQ(socket->State(), TTcpState::SynSent);
    auto reset = RunUntilSent(100);
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_TRUE(reset[0].rst);

    Receive(MakeTcp({ .sourcePort = 8080,
        .destinationPort = socket->Local().port,
        .sequence = 5000,
        .acknowledgement = syn[0].sequence + 1,
        .syn = true,
        .ack = true,
        .mss = 1000 }));
    EXPECT_EQ(socket->State(), TTcpState::Established);
    auto ack = RunUntilSent(100);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_TRUE(ack[0].ack && !ack[0].syn);
    EXPECT_EQ(ack[0].acknowledgement, 5001u);
    // The peer's MSS bounds the segments: 2500 bytes leave as 1000, 1000, 500.
    socket->TxBuffer()->Append(std::string(2500, 'm').data(), 2500);
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 10; ++i) {
        Run(10);
        for (const auto& s : Sent()) sizes.push_back(s.data.size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t> { 1000, 1000, 500 }));
}

TEST_F(Tcp, AResetInSynReceivedSendsAPassiveSocketBackToListen)
{
    TTCPSocket* socket = Open({ kWanAddress, 80 }, {}, true);
    Receive(MakeTcp({ .sequence = 1000, .syn = true }));
    auto synAck = RunUntilSent(100);
    ASSERT_EQ(synAck.size(), 1u);
    Receive(MakeTcp({ .sequence = 1001, .rst = true }));
    EXPECT_EQ(socket->State(), TTcpState::Listen);
    EXPECT_EQ(socket->Remote(), TSockAddr {});
    EXPECT_EQ(socket->QueueLength(), 0u);
}

// ---- sending -------------------------------------------------------------------------------------------

TEST_F(Tcp, OneSegmentPerTickThePshOnTheLastAndTheFinRidingOnIt)
{
    TTCPSocket* socket = Accepted();
    socket->TxBuffer()->Append(std::string(1500, 'a').data(), 1500);
    socket->Close();
    EXPECT_EQ(socket->State(), TTcpState::FinWait1);
    std::vector<TSentSegment> all;
    std::vector<int> perTick;
    for (int i = 0; i < 6; ++i) {
        Run(10);
        auto sent = Sent();
        perTick.push_back(static_cast<int>(sent.size()));
        all.insert(all.end(), sent.begin(), sent.end());
    }
    EXPECT_LE(*std::max_element(perTick.begin(), perTick.end()), 1) << "at most one segment per tick";
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].data.size(), 1460u);
    EXPECT_FALSE(all[0].psh);
    EXPECT_FALSE(all[0].fin);
    EXPECT_EQ(all[1].data.size(), 40u);
    EXPECT_TRUE(all[1].psh);
    EXPECT_TRUE(all[1].fin) << "the FIN rides on the last bytes";
    EXPECT_EQ(all[1].sequence, iss + 1 + 1460);
    // The FIN acknowledged: FIN_WAIT_2; the peer's FIN: TIME_WAIT, acknowledged.
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1 + 1500 + 1, .ack = true }));
    EXPECT_EQ(socket->State(), TTcpState::FinWait2);
    EXPECT_EQ(socket->BytesSent(), 1500u);
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1502, .ack = true, .fin = true }));
    EXPECT_EQ(socket->State(), TTcpState::TimeWait);
    auto last = RunUntilSent(100);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last[0].acknowledgement, 1002u);
}

TEST_F(Tcp, AtMostThreeSegmentsWaitInTheQueue)
{
    TTCPSocket* socket = Accepted();
    socket->TxBuffer()->Append(std::string(8000, 'q').data(), 8000);
    std::size_t segments = 0;
    for (int i = 0; i < 100; ++i) {
        Run(10);
        segments += Sent().size();
        EXPECT_LE(socket->QueueLength(), TTCPSocket::kQueueMax);
    }
    EXPECT_EQ(segments, 3u) << "nothing acknowledged: three segments and the queue is full";
    EXPECT_EQ(socket->TxBuffer()->Size(), 8000u - 3 * 1460);
    // Acknowledged, the next ones go.
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1 + 3 * 1460, .ack = true }));
    EXPECT_EQ(socket->QueueLength(), 0u);
    Run(50);
    EXPECT_FALSE(Sent().empty());
}

TEST_F(Tcp, ANeverAcknowledgedSegmentIsSentFourTimesOnTheTimersThenTheConnectionFails)
{
    TTCPSocket* socket = Accepted();
    EXPECT_EQ(socket->Rto(), 15);
    socket->TxBuffer()->AddStr("once more");
    std::vector<std::int32_t> sendTimes;
    const std::int32_t start = NowLocal();
    for (int i = 0; i < 40000 && socket->IsActive(); ++i) {
        Run(10);
        for (const auto& s : Sent())
            if (!s.data.empty()) sendTimes.push_back(NowLocal() - start);
    }
    ASSERT_EQ(sendTimes.size(), 4u);
    // The first send at t (within the first second), then t+30, t+90, t+210; at t+330 it fails.
    const std::int32_t t = sendTimes[0];
    EXPECT_LE(t, 1);
    EXPECT_EQ(sendTimes[1] - t, 30);
    EXPECT_EQ(sendTimes[2] - t, 90);
    EXPECT_EQ(sendTimes[3] - t, 210);
    EXPECT_FALSE(socket->IsActive());
    EXPECT_NEAR(NowLocal() - start - t, 330, 1);
    EXPECT_EQ(events.back(), TTCPIPSocketEvent::Closed);
}

TEST_F(Tcp, ARoundTripSampleBelowTheTimerBringsItDownToFiveSeconds)
{
    TTCPSocket* socket = Accepted();
    socket->TxBuffer()->AddStr("ping");
    auto sent = RunUntilSent(100);
    ASSERT_EQ(sent.size(), 1u);
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = sent[0].sequence + 4, .ack = true }));
    EXPECT_EQ(socket->Rto(), TTCPSocket::kRtoMin);
    EXPECT_EQ(socket->QueueLength(), 0u);
}

// ---- on a fast link ------------------------------------------------------------------------------------
// The WAN as a fast link (a TUN device, a socket): what an event makes ready leaves at the event's end.
// The clock stands still unless a test runs it: nothing here waits for a tick.

TEST_F(Tcp, OnAFastLinkTheHandshakeTheBytesAndTheFinLeaveWithoutATick)
{
    MakeWanFast();
    TTCPSocket* socket = Open({ kWanAddress, 80 }, {}, true);
    Receive(MakeTcp({ .sequence = 1000, .syn = true, .mss = 1460 }));
    auto synAck = Sent();
    ASSERT_EQ(synAck.size(), 1u);
    EXPECT_TRUE(synAck[0].syn && synAck[0].ack);
    EXPECT_EQ(synAck[0].acknowledgement, 1001u);
    iss = synAck[0].sequence;
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1, .ack = true }));
    EXPECT_EQ(socket->State(), TTcpState::Established);
    EXPECT_TRUE(Sent().empty()) << "nothing to acknowledge";

    // Three segments' worth and the close: all of it at once, the FIN riding on the last bytes.
    const std::string bytes(4000, 'f');
    socket->TxBuffer()->Append(bytes.data(), bytes.size());
    socket->Close();
    auto all = Sent();
    ASSERT_EQ(all.size(), 3u);
    std::uint32_t sequence = iss + 1;
    for (const TSentSegment& segment : all) {
        EXPECT_EQ(segment.sequence, sequence);
        sequence += static_cast<std::uint32_t>(segment.data.size());
    }
    EXPECT_EQ(all[0].data.size(), 1460u);
    EXPECT_EQ(all[2].data.size(), 1080u);
    EXPECT_TRUE(all[2].psh && all[2].fin);
    EXPECT_FALSE(all[0].fin || all[1].fin);

    // The peer takes all and closes: TIME_WAIT, and its FIN acknowledged at once.
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 4002, .ack = true, .fin = true }));
    EXPECT_EQ(socket->State(), TTcpState::TimeWait);
    auto last = Sent();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].acknowledgement, 1002u);
    EXPECT_EQ(socket->BytesSent(), 4000u);
}

TEST_F(Tcp, OnAFastLinkThePeersWindowBoundsWhatIsInFlightAndEachAcknowledgementSendsWhatItAllows)
{
    MakeWanFast();
    TTCPSocket* socket = Accepted(2920);
    socket->TxBuffer()->Append(std::string(8000, 'w').data(), 8000);
    socket->SendReady();
    auto first = Sent();
    ASSERT_EQ(first.size(), 2u) << "two segments fill the window";
    EXPECT_EQ(first[1].sequence + first[1].data.size(), iss + 1 + 2920);
    socket->SendReady();
    EXPECT_TRUE(Sent().empty()) << "the window is full";

    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1 + 2920, .ack = true, .window = 2920 }));
    auto second = Sent();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].sequence, iss + 1 + 2920);

    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1 + 5840, .ack = true, .window = 30000 }));
    auto rest = Sent();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].data.size(), 1460u);
    EXPECT_EQ(rest[1].data.size(), 700u);
    EXPECT_TRUE(rest[1].psh);
    EXPECT_TRUE(socket->TxBuffer()->IsEmpty());
    EXPECT_LE(socket->QueueLength(), TTCPSocket::kQueueMaxFast);
}

// Every second full-sized segment is acknowledged, a short one at once (the end of what the peer had to
// say), a lone full-sized one at the tick.
TEST_F(Tcp, OnAFastLinkAcknowledgementsAreDelayedForALoneFullSegmentOnly)
{
    MakeWanFast();
    (void)Accepted();
    const std::string full(1460, 'd');
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1, .ack = true, .data = full }));
    EXPECT_TRUE(Sent().empty());
    Receive(MakeTcp({ .sequence = 2461, .acknowledgement = iss + 1, .ack = true, .data = full }));
    auto both = Sent();
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].acknowledgement, 3921u);
    Receive(MakeTcp({ .sequence = 3921, .acknowledgement = iss + 1, .ack = true, .psh = true, .data = "short" }));
    auto shortOne = Sent();
    ASSERT_EQ(shortOne.size(), 1u);
    EXPECT_EQ(shortOne[0].acknowledgement, 3926u);
    Receive(MakeTcp({ .sequence = 3926, .acknowledgement = iss + 1, .ack = true, .data = full }));
    EXPECT_TRUE(Sent().empty());
    Run(10);
    auto atTick = Sent();
    ASSERT_EQ(atTick.size(), 1u);
    EXPECT_EQ(atTick[0].acknowledgement, 5386u);
    EXPECT_EQ(received.size(), 3 * 1460u + 5);
}

// A peer that closed second reuses its port at once, while this end waits out TIME_WAIT: a SYN beyond the
// old connection's sequence opens a new one on the listener; an older one is not taken.
TEST_F(Tcp, ASynBeyondAConnectionInTimeWaitOpensANewOneAndAnOlderSynIsNotTaken)
{
    TTCPSocket* old = Accepted();
    old->Close();
    auto fin = RunUntilSent(100);
    ASSERT_EQ(fin.size(), 1u);
    ASSERT_TRUE(fin[0].fin);
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 2, .ack = true, .fin = true }));
    ASSERT_EQ(old->State(), TTcpState::TimeWait);
    (void)RunUntilSent(100);
    TTCPSocket* listener = Open({ kWanAddress, 80 }, {}, true);

    Receive(MakeTcp({ .sequence = 900, .syn = true, .mss = 1460 }));
    Run(50);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(old->IsActive());
    EXPECT_EQ(old->State(), TTcpState::TimeWait);
    EXPECT_EQ(listener->State(), TTcpState::Listen);

    Receive(MakeTcp({ .sequence = 50000, .syn = true, .mss = 1460 }));
    EXPECT_FALSE(old->IsActive());
    auto synAck = RunUntilSent(100);
    ASSERT_EQ(synAck.size(), 1u);
    EXPECT_TRUE(synAck[0].syn && synAck[0].ack);
    EXPECT_EQ(synAck[0].acknowledgement, 50001u);
    EXPECT_EQ(listener->State(), TTcpState::SynReceived);
}

// A server's connections share its port: each segment goes to the connection of its peer's address and
// port, whatever else is open on the port, and a SYN goes to the listener. A passive socket sent back to
// LISTEN by a reset takes the next SYN; a connection that closed takes nothing more.
TEST_F(Tcp, EachConnectionOfAPortTakesItsPeersSegmentsAndASynFindsTheListener)
{
    MakeWanFast();
    readOnData = false;
    constexpr int kPeers = 40;
    std::vector<TTCPSocket*> connections;
    std::vector<std::uint32_t> isses;
    for (int i = 0; i < kPeers; ++i) {
        connections.push_back(Accepted(30000, static_cast<std::uint16_t>(40000 + i)));
        isses.push_back(iss);
        ASSERT_EQ(connections.back()->State(), TTcpState::Established);
    }
    // Half of them closed by this end and by the peer: TIME_WAIT, still on the port.
    for (int i = 0; i < kPeers; i += 2) {
        connections[static_cast<std::size_t>(i)]->Close();
        Receive(MakeTcp({ .sourcePort = static_cast<std::uint16_t>(40000 + i),
            .sequence = 1001,
            .acknowledgement = isses[static_cast<std::size_t>(i)] + 2,
            .ack = true,
            .fin = true }));
        ASSERT_EQ(connections[static_cast<std::size_t>(i)]->State(), TTcpState::TimeWait);
    }
    (void)Sent();
    for (int i = kPeers - 1; i >= 1; i -= 2) {
        const std::string text = "to " + std::to_string(i);
        Receive(MakeTcp({ .sourcePort = static_cast<std::uint16_t>(40000 + i),
            .sequence = 1001,
            .acknowledgement = isses[static_cast<std::size_t>(i)] + 1,
            .ack = true,
            .psh = true,
            .data = text }));
    }
    for (int i = 1; i < kPeers; i += 2)
        EXPECT_EQ(connections[static_cast<std::size_t>(i)]->RxBuffer()->ToString(), "to " + std::to_string(i));
    (void)Sent();

    // Another host from the same port opens a connection of its own: the listener takes it.
    TTCPSocket* listener = Open({ kWanAddress, 80 }, {}, true);
    const TIPAddr other = 0x0A000003;
    Receive(MakeTcp({ .sourcePort = 40001, .sequence = 7000, .syn = true, .mss = 1460 }, other));
    EXPECT_EQ(listener->Remote(), (TSockAddr { other, 40001 }));
    EXPECT_EQ(connections[1]->State(), TTcpState::Established);
    auto synAck = Sent();
    ASSERT_EQ(synAck.size(), 1u);
    EXPECT_EQ(synAck[0].destination, other);
    EXPECT_EQ(synAck[0].acknowledgement, 7001u);
    // Its reset sends the listener back to LISTEN, and the next SYN finds it there.
    Receive(MakeTcp({ .sourcePort = 40001, .sequence = 7001, .rst = true }, other));
    ASSERT_EQ(listener->State(), TTcpState::Listen);
    Receive(MakeTcp({ .sourcePort = 50000, .sequence = 9000, .syn = true, .mss = 1460 }));
    EXPECT_EQ(listener->State(), TTcpState::SynReceived);
    EXPECT_EQ(listener->Remote(), (TSockAddr { kPeerAddress, 50000 }));
    (void)Sent();

    // A connection reset by its peer is gone from the port: its peer's next bytes are refused.
    Receive(MakeTcp({ .sourcePort = 40001, .sequence = 1005, .rst = true }));
    ASSERT_FALSE(connections[1]->IsActive());
    Receive(MakeTcp(
        { .sourcePort = 40001, .sequence = 1005, .acknowledgement = isses[1] + 1, .ack = true, .data = "late" }));
    auto refused = Sent();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].rst);
    EXPECT_EQ(refused[0].destinationPort, 40001);
    EXPECT_EQ(connections[1]->RxBuffer()->ToString(), "to 1");
}

// A connection in TIME_WAIT whose owner let go of it (a channel does when it closes) has nothing to do at
// the tick but end, and gives back the room of its empty buffers; it still does all a connection whose
// owner hears it does, at the same moments and with the same bytes: it answers a segment that asks for an
// acknowledgement, its TIME_WAIT starts again then, it ends and leaves the table with its twin, and the
// bytes it received and nobody read stay there. The peer's FIN comes with the acknowledgement of this
// end's FIN, after it (both through FIN_WAIT_2: the acknowledgement of the FIN stays queued, sent once, and
// its timer ends the connection), or crosses this end's FIN (through CLOSING: nothing stays queued,
// TIME_WAIT runs out).
enum class TPeerClose : std::uint8_t {
    FinWithAck,
    FinAfterAck,
    FinCrossing
};
struct TTimeWaitCase {
    const char* name;
    bool fast;
    TPeerClose close;
};

void PrintTo(const TTimeWaitCase& c, std::ostream* os) { *os << c.name; }

class TcpTimeWaitWithoutOwner : public TTcpTest, public ::testing::WithParamInterface<TTimeWaitCase> { };

TEST_P(TcpTimeWaitWithoutOwner, EndsAndAnswersAsAConnectionWhoseOwnerHearsIt)
{
    if (GetParam().fast) MakeWanFast();
    readOnData = false;
    constexpr std::uint16_t kPorts[2] = { 40000, 40001 };
    TTCPSocket* twins[2] = {};
    std::uint32_t isses[2] = {};
    for (int k = 0; k < 2; ++k) {
        twins[k] = Accepted(30000, kPorts[k]);
        isses[k] = iss;
    }
    // What each twin sends and when, its sequence counted from its ISS.
    std::vector<std::string> sent[2];
    std::int64_t ms = 0;
    auto collect = [&] {
        for (const TSentSegment& segment : Sent())
            for (int k = 0; k < 2; ++k)
                if (segment.destinationPort == kPorts[k])
                    sent[k].push_back(std::to_string(ms) + " seq+" + std::to_string(segment.sequence - isses[k])
                        + " ack " + std::to_string(segment.acknowledgement) + " win " + std::to_string(segment.window)
                        + (segment.ack ? " A" : "") + (segment.fin ? " F" : "") + (segment.rst ? " R" : "") + " "
                        + segment.data);
    };
    auto tick = [&] {
        Run(10);
        ms += 10;
        collect();
    };
    auto peer = [&](int k, TPeerSegment segment) {
        segment.sourcePort = kPorts[k];
        Receive(MakeTcp(segment));
    };

    const std::string unread = "left unread";
    const auto fin = static_cast<std::uint32_t>(1001 + unread.size()); // the peer's FIN's sequence
    for (int k = 0; k < 2; ++k)
        peer(k, { .sequence = 1001, .acknowledgement = isses[k] + 1, .ack = true, .psh = true, .data = unread });
    twins[1]->SetCallback({});
    for (TTCPSocket* twin : twins) twin->Close();
    collect();
    auto finLeft = [&](int k) {
        return std::any_of(sent[k].begin(), sent[k].end(), [](const std::string& s) { return s.ends_with(" F "); });
    };
    for (int i = 0; i < 100 && !(finLeft(0) && finLeft(1)); ++i) tick();
    ASSERT_TRUE(finLeft(0) && finLeft(1)) << "the FINs left";
    for (int k = 0; k < 2; ++k) {
        const std::uint32_t finAcked = isses[k] + 2;
        switch (GetParam().close) {
        case TPeerClose::FinWithAck:
            peer(k, { .sequence = fin, .acknowledgement = finAcked, .ack = true, .fin = true });
            break;
        case TPeerClose::FinAfterAck:
            peer(k, { .sequence = fin, .acknowledgement = finAcked, .ack = true });
            ASSERT_EQ(twins[k]->State(), TTcpState::FinWait2);
            peer(k, { .sequence = fin, .acknowledgement = finAcked, .ack = true, .fin = true });
            break;
        case TPeerClose::FinCrossing:
            peer(k, { .sequence = fin, .acknowledgement = finAcked - 1, .ack = true, .fin = true });
            ASSERT_EQ(twins[k]->State(), TTcpState::Closing);
            peer(k, { .sequence = fin + 1, .acknowledgement = finAcked, .ack = true });
            break;
        }
        ASSERT_EQ(twins[k]->State(), TTcpState::TimeWait);
    }
    collect();
    for (int i = 0; i < 500; ++i) tick(); // 5 s in TIME_WAIT
    // A FIN that reaches beyond what was received asks for an acknowledgement; TIME_WAIT starts over.
    for (int k = 0; k < 2; ++k)
        peer(k, { .sequence = fin, .acknowledgement = isses[k] + 2, .ack = true, .fin = true, .data = "x" });
    collect();

    // Each twin's end, then its leaving the table.
    std::int64_t ended[2] = { -1, -1 };
    std::int64_t left[2] = { -1, -1 };
    std::string heldAtEnd[2];
    auto inTable = [&](const TTCPSocket* socket) {
        for (std::size_t i = 0; i < hub->SocketCount(); ++i)
            if (hub->SocketAt(i) == socket) return true;
        return false;
    };
    for (int i = 0; i < 50000 && (left[0] < 0 || left[1] < 0); ++i) {
        tick();
        for (int k = 0; k < 2; ++k) {
            if (left[k] >= 0) continue;
            if (!inTable(twins[k])) {
                left[k] = ms;
                continue;
            }
            if (ended[k] < 0 && !twins[k]->IsActive()) {
                ended[k] = ms;
                heldAtEnd[k] = twins[k]->RxBuffer()->ToString();
            }
        }
    }
    ASSERT_GE(left[0], 0) << "the connection never ended";
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_GE(sent[0].size(), 3u) << "the acknowledgement of the bytes and the FIN (together when paced), the "
                                     "acknowledgement of the peer's FIN and the answer to the FIN sent again";
    EXPECT_GT(ended[0], 5000);
    if (GetParam().close == TPeerClose::FinCrossing) {
        EXPECT_NEAR(ended[0] - 5000, TTCPSocket::kTimeWaitSeconds * 1000, 1000);
    }
    EXPECT_EQ(ended[1], ended[0]);
    EXPECT_EQ(left[1], left[0]);
    EXPECT_EQ(heldAtEnd[0], unread);
    EXPECT_EQ(heldAtEnd[1], unread);
}

INSTANTIATE_TEST_SUITE_P(Tcp, TcpTimeWaitWithoutOwner,
    ::testing::Values(TTimeWaitCase { "FastFinWithAck", true, TPeerClose::FinWithAck },
        TTimeWaitCase { "FastFinAfterAck", true, TPeerClose::FinAfterAck },
        TTimeWaitCase { "FastFinCrossing", true, TPeerClose::FinCrossing },
        TTimeWaitCase { "PacedFinWithAck", false, TPeerClose::FinWithAck },
        TTimeWaitCase { "PacedFinAfterAck", false, TPeerClose::FinAfterAck },
        TTimeWaitCase { "PacedFinCrossing", false, TPeerClose::FinCrossing }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- receiving -----------------------------------------------------------------------------------------

TEST_F(Tcp, DuplicatesAndGapsAreAcknowledgedAndNotDelivered)
{
    TTCPSocket* socket = Accepted();
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1, .ack = true, .data = "abcde" }));
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1, .ack = true, .data = "abcdefgh" }));
    EXPECT_EQ(received, "abcdefgh") << "the part already had is cut off";
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1, .ack = true, .data = "abc" }));
    Receive(MakeTcp({ .sequence = 1020, .acknowledgement = iss + 1, .ack = true, .data = "gap" }));
    EXPECT_EQ(received, "abcdefgh");
    EXPECT_EQ(socket->RcvNxt(), 1009u);
    std::vector<TSentSegment> acks;
    for (int i = 0; i < 10; ++i) {
        Run(10);
        auto s = Sent();
        acks.insert(acks.end(), s.begin(), s.end());
    }
    ASSERT_FALSE(acks.empty());
    for (const auto& a : acks) EXPECT_EQ(a.acknowledgement, 1009u);
    EXPECT_EQ(socket->BytesReceived(), 8u);
}

// Reordered on the way: a data segment comes after one that acknowledged more. Its acknowledgement and
// window are old and not taken; its bytes are the ones awaited and are delivered.
TEST_F(Tcp, ASegmentThatCameLateWithAnOldAcknowledgementStillDeliversItsBytes)
{
    TTCPSocket* socket = Accepted();
    socket->TxBuffer()->AddStr("12345");
    ASSERT_EQ(RunUntilSent(100).size(), 1u);
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 6, .ack = true, .window = 20000 }));
    ASSERT_EQ(socket->Una(), iss + 6);
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1, .ack = true, .window = 500, .data = "late" }));
    EXPECT_EQ(received, "late");
    EXPECT_EQ(socket->RcvNxt(), 1005u);
    EXPECT_EQ(socket->Una(), iss + 6);
    EXPECT_EQ(socket->SendWindow(), 20000) << "the old window is not taken";
    auto ack = RunUntilSent(100);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].acknowledgement, 1005u);
}

// A peer that filled the window and lost its first segment acknowledges from the window's right edge
// while it waits to send that segment again: the acknowledgement counts, and the bytes it covers are not
// sent again. Beyond any window this end could have advertised, nothing is taken.
struct TAckBehindGap {
    std::uint32_t beyondRcvNxt;
    bool taken;
};
class TcpAckBehindGap : public TTcpTest, public ::testing::WithParamInterface<TAckBehindGap> { };

TEST_P(TcpAckBehindGap, CountsUpToTheRightEdgeOfTheWindow)
{
    const TAckBehindGap c = GetParam();
    TTCPSocket* socket = Accepted();
    socket->TxBuffer()->AddStr("12345");
    auto data = RunUntilSent(100);
    ASSERT_EQ(data.size(), 1u);
    Receive(MakeTcp({ .sequence = 1001 + c.beyondRcvNxt, .acknowledgement = iss + 6, .ack = true, .window = 20000 }));
    EXPECT_EQ(socket->Una(), c.taken ? iss + 6 : iss + 1);
    EXPECT_EQ(socket->SendWindow(), c.taken ? 20000 : 30000);
    std::size_t again = 0;
    bool gapAcknowledged = false;
    for (int i = 0; i < 4000 && socket->IsActive(); ++i) {
        Run(10);
        for (const auto& s : Sent()) {
            again += s.data.empty() ? 0 : 1;
            gapAcknowledged = gapAcknowledged || (s.data.empty() && s.acknowledgement == 1001);
        }
    }
    EXPECT_TRUE(gapAcknowledged);
    if (c.taken) {
        EXPECT_EQ(again, 0u) << "what the peer has is not sent again";
        EXPECT_TRUE(socket->IsActive());
    } else {
        EXPECT_GT(again, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Tcp, TcpAckBehindGap,
    ::testing::Values(TAckBehindGap { 1, true }, TAckBehindGap { 5000, true }, TAckBehindGap { 10000, true },
        TAckBehindGap { 10001, false }));

TEST_F(Tcp, TheReceiveWindowFallsAsBytesWaitAndNothingBeyondTenThousandIsTaken)
{
    TTCPSocket* socket = Accepted();
    readOnData = false;
    std::uint32_t sequence = 1001;
    auto send = [&](std::size_t n) {
        Receive(
            MakeTcp({ .sequence = sequence, .acknowledgement = iss + 1, .ack = true, .data = std::string(n, 'w') }));
    };
    send(4000);
    sequence += 4000;
    auto ack = RunUntilSent(100);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].window, 6000);
    send(6000);
    sequence += 6000;
    ack = RunUntilSent(100);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].window, 0);
    EXPECT_EQ(ack[0].acknowledgement, sequence);
    // With 10000 bytes waiting, new bytes are dropped and not acknowledged.
    send(100);
    EXPECT_EQ(socket->RcvNxt(), sequence);
    EXPECT_EQ(socket->RxBuffer()->Size(), 10000u);
    // The owner reads: the window opens again and the peer is told.
    socket->RxBuffer()->Clear();
    ack = RunUntilSent(100);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].window, 10000);
}

TEST_F(Tcp, AZeroWindowSegmentWithNothingNewIsIgnoredEntirely)
{
    TTCPSocket* socket = Accepted(30000);
    socket->TxBuffer()->AddStr("12345");
    auto data = RunUntilSent(100);
    ASSERT_EQ(data.size(), 1u);
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 6, .ack = true, .window = 0 }));
    EXPECT_EQ(socket->Una(), iss + 1) << "its acknowledgement is not taken";
    EXPECT_EQ(socket->SendWindow(), 30000) << "nor its window";
}

// Both ends send at once and the peer's reader is behind: its bytes come with its window closed. They are
// taken and acknowledged (refused, the peer would send them again and again, its tries drawn out, while
// this end waits for its window); its acknowledgement and closed window are taken as a FIN's are.
TEST_F(Tcp, BytesFromAPeerWhoseWindowIsClosedAreTakenAndAcknowledged)
{
    TTCPSocket* socket = Accepted(30000);
    socket->TxBuffer()->AddStr("12345");
    ASSERT_EQ(RunUntilSent(100).size(), 1u);
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 6, .ack = true, .window = 0, .data = "hello" }));
    EXPECT_EQ(received, "hello");
    EXPECT_EQ(socket->RcvNxt(), 1006u);
    EXPECT_EQ(socket->Una(), iss + 6);
    EXPECT_EQ(socket->SendWindow(), 0);
    auto ack = RunUntilSent(100);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0].acknowledgement, 1006u);
    EXPECT_TRUE(ack[0].data.empty());
}

// The peer's FIN came with its window closed (its reader was behind) and the segment that opened the
// window again was lost: with nothing in flight, one byte goes as a probe, its answer brings the open
// window, and the rest follows at once.
TEST_F(Tcp, AClosedWindowWhoseOpeningWasLostIsProbedAndTheRestFollows)
{
    TTCPSocket* socket = Accepted();
    socket->TxBuffer()->AddStr("12345");
    ASSERT_EQ(RunUntilSent(100).size(), 1u);
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 6, .ack = true, .fin = true, .window = 0 }));
    ASSERT_EQ(socket->SendWindow(), 0);
    socket->TxBuffer()->AddStr("abcdef");
    // Lost: { .sequence = 1002, .acknowledgement = iss + 6, .ack = true, .window = 30000 }.
    std::vector<TSentSegment> probes;
    for (int i = 0; i < 6000 && probes.empty(); ++i) {
        Run(10);
        for (const auto& s : Sent())
            if (!s.data.empty()) probes.push_back(s);
    }
    ASSERT_EQ(probes.size(), 1u) << "nothing sent in a minute: both ends wait for each other";
    EXPECT_EQ(probes[0].sequence, iss + 6);
    EXPECT_EQ(probes[0].data, "a");
    Receive(MakeTcp({ .sequence = 1002, .acknowledgement = iss + 7, .ack = true, .window = 30000 }));
    auto rest = RunUntilSent(100);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].sequence, iss + 7);
    EXPECT_EQ(rest[0].data, "bcdef");
    EXPECT_TRUE(socket->IsActive());
}

// A peer whose reader stays behind for long answers every send with its window closed: the connection
// is kept and probed at most every two timer limits, and once the window opens the segment goes again
// at once, whether the closed window was taken (it came with a FIN) or only repeated (its answers are
// otherwise not taken).
struct TSlowReaderCase {
    const char* name;
    bool closedByFin;
};
class TcpSlowReader : public TTcpTest, public ::testing::WithParamInterface<TSlowReaderCase> { };

TEST_P(TcpSlowReader, IsWaitedForAndTheWindowOpeningSendsAgainAtOnce)
{
    const TSlowReaderCase c = GetParam();
    TTCPSocket* socket = Accepted();
    std::uint32_t peerSequence = 1001;
    if (c.closedByFin) {
        socket->TxBuffer()->AddStr("12345");
        ASSERT_EQ(RunUntilSent(100).size(), 1u);
        Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 6, .ack = true, .fin = true, .window = 0 }));
        peerSequence = 1002;
        socket->TxBuffer()->AddStr("abcdef");
    } else {
        socket->TxBuffer()->AddStr("abcdef");
    }
    const std::uint32_t una = socket->Una();
    std::vector<std::int32_t> sendTimes;
    const std::int32_t start = NowLocal();
    for (int i = 0; i < 72000 && socket->IsActive(); ++i) { // 12 minutes
        Run(10);
        for (const auto& s : Sent()) {
            if (s.data.empty()) continue;
            sendTimes.push_back(NowLocal() - start);
            Receive(MakeTcp({ .sequence = peerSequence, .acknowledgement = una, .ack = true, .window = 0 }));
        }
    }
    ASSERT_TRUE(socket->IsActive()) << "given up after " << sendTimes.size() << " sends";
    ASSERT_GE(sendTimes.size(), 7u);
    for (std::size_t i = 1; i < sendTimes.size(); ++i)
        EXPECT_LE(sendTimes[i] - sendTimes[i - 1], 2 * TTCPSocket::kRtoMax + 1) << "send " << i;
    Receive(MakeTcp({ .sequence = peerSequence, .acknowledgement = una, .ack = true, .window = 30000 }));
    auto again = RunUntilSent(50);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].sequence, una);
    EXPECT_EQ(again[0].data.substr(0, 1), "a");
}

INSTANTIATE_TEST_SUITE_P(Tcp, TcpSlowReader,
    ::testing::Values(TSlowReaderCase { "WindowRepeatedClosed", false }, TSlowReaderCase { "WindowClosedByFin", true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tcp, AFinInFinWait2WithTenBytesDeliversThemOnceAndAcknowledgesElevenMore)
{
    TTCPSocket* socket = Accepted();
    socket->Close();
    auto fin = RunUntilSent(100);
    ASSERT_EQ(fin.size(), 1u);
    ASSERT_TRUE(fin[0].fin);
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 2, .ack = true }));
    ASSERT_EQ(socket->State(), TTcpState::FinWait2);
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 2, .ack = true, .fin = true, .data = "0123456789" }));
    EXPECT_EQ(received, "0123456789");
    EXPECT_EQ(socket->State(), TTcpState::TimeWait);
    auto ack = RunUntilSent(100);
    ASSERT_FALSE(ack.empty());
    EXPECT_EQ(ack[0].acknowledgement, 1001u + 11);
    // The same FIN again: nothing delivered twice.
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 2, .ack = true, .fin = true, .data = "0123456789" }));
    EXPECT_EQ(received, "0123456789");
}

TEST_F(Tcp, AFinWhoseBytesFoundNoRoomIsNotCounted)
{
    TTCPSocket* socket = Accepted();
    readOnData = false;
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1, .ack = true, .data = std::string(10000, 'f') }));
    Receive(MakeTcp({ .sequence = 11001, .acknowledgement = iss + 1, .ack = true, .fin = true, .data = "tail" }));
    EXPECT_EQ(socket->State(), TTcpState::Established) << "the FIN waits for its bytes";
    EXPECT_EQ(socket->RcvNxt(), 11001u);
    EXPECT_EQ(socket->FinsHeldBack(), 1u);
    // The owner reads; the peer sends the same segment again and nothing is lost.
    socket->RxBuffer()->Clear();
    Receive(MakeTcp({ .sequence = 11001, .acknowledgement = iss + 1, .ack = true, .fin = true, .data = "tail" }));
    EXPECT_EQ(socket->RxBuffer()->ToString(), "tail");
    EXPECT_EQ(socket->State(), TTcpState::CloseWait);
    EXPECT_EQ(socket->RcvNxt(), 11006u);
}

TEST_F(Tcp, APeersHalfCloseLeavesTheSocketSendingWhatIsQueuedBeforeItsFin)
{
    TTCPSocket* socket = Accepted();
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1, .ack = true, .fin = true, .data = "request" }));
    EXPECT_EQ(received, "request");
    EXPECT_EQ(socket->State(), TTcpState::CloseWait);
    EXPECT_TRUE(socket->IsActive()) << "the peer only finished sending";
    EXPECT_EQ(std::count(events.begin(), events.end(), TTCPIPSocketEvent::Closed), 0);
    // The answer goes out, then the FIN once the owner closes.
    socket->TxBuffer()->Append(std::string(3000, 'r').data(), 3000);
    socket->Close();
    EXPECT_EQ(socket->State(), TTcpState::LastAck);
    std::string answer;
    bool fin = false;
    std::uint32_t finSequence = 0;
    for (int i = 0; i < 10; ++i) {
        Run(10);
        for (const auto& s : Sent()) {
            EXPECT_FALSE(fin) << "nothing after the FIN";
            answer += s.data;
            EXPECT_EQ(s.acknowledgement, 1001u + 7 + 1);
            if (s.fin) {
                fin = true;
                finSequence = s.sequence + static_cast<std::uint32_t>(s.data.size());
            }
        }
    }
    EXPECT_EQ(answer, std::string(3000, 'r'));
    ASSERT_TRUE(fin);
    Receive(MakeTcp({ .sequence = 1009, .acknowledgement = finSequence + 1, .ack = true }));
    EXPECT_FALSE(socket->IsActive());
    EXPECT_EQ(events.back(), TTCPIPSocketEvent::Closed);
}

// An answer longer than the queue holds, closed by the owner after the peer's FIN: in LAST_ACK the peer's
// acknowledgements of the answer still release its segments and move the rest, and the FIN, out; the
// acknowledgement of the FIN ends the connection. (Taking only the FIN's acknowledgement there, the queue
// stays full of acknowledged segments, sent again until the tries run out: the end of the answer and the
// FIN never leave.)
TEST_F(Tcp, InLastAckTheAcknowledgementsOfTheAnswerStillMoveItOutAndTheFinAfterIt)
{
    TTCPSocket* socket = Accepted();
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1, .ack = true, .fin = true, .data = "request" }));
    ASSERT_EQ(socket->State(), TTcpState::CloseWait);
    std::string expected;
    for (int i = 0; expected.size() < 8000; ++i) expected += "answer " + std::to_string(i) + "\n";
    socket->TxBuffer()->Append(expected.data(), expected.size());
    socket->Close();
    ASSERT_EQ(socket->State(), TTcpState::LastAck);
    std::string answer;
    bool fin = false;
    for (int i = 0; i < 100 && !fin; ++i) {
        Run(10);
        for (const auto& s : Sent()) {
            if (s.sequence != iss + 1 + answer.size()) continue; // a segment sent again
            answer += s.data;
            fin = fin || s.fin;
            Receive(MakeTcp({ .sequence = 1009,
                .acknowledgement = s.sequence + static_cast<std::uint32_t>(s.data.size()) + (s.fin ? 1u : 0u),
                .ack = true }));
        }
    }
    EXPECT_TRUE(answer == expected) << answer.size() << " bytes of " << expected.size();
    EXPECT_TRUE(fin);
    EXPECT_FALSE(socket->IsActive()) << "the FIN acknowledged: " << socket->GetStatusText();
    EXPECT_EQ(socket->QueueLength(), 0u);
}

// After the peer's FIN, the bytes still to send are sent, sent again and given up by the tries alone:
// the dead time does not end the connection while they wait, whether the owner has closed too (LAST_ACK,
// the FIN riding on the bytes) or not yet (CLOSE_WAIT).
class TcpDeadTimeAfterPeersFin : public TTcpTest, public ::testing::WithParamInterface<TTcpState> { };

TEST_P(TcpDeadTimeAfterPeersFin, WaitsForWhatIsStillToSend)
{
    const TTcpState state = GetParam();
    TTCPSocket* socket = Accepted();
    Receive(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1, .ack = true, .fin = true }));
    ASSERT_EQ(socket->State(), TTcpState::CloseWait);
    socket->TxBuffer()->AddStr("still to say");
    if (state == TTcpState::LastAck) socket->Close();
    ASSERT_EQ(socket->State(), state);
    std::size_t sends = 0;
    for (int i = 0; i < 25000; ++i) { // 250 s, beyond the 120 s dead time
        Run(10);
        for (const auto& s : Sent()) sends += s.data == "still to say" ? 1 : 0;
    }
    EXPECT_EQ(sends, 4u);
    // (A socket that went is freed by the hub's sweep: nothing more is asked of it then.)
    ASSERT_EQ(std::count(events.begin(), events.end(), TTCPIPSocketEvent::Closed), 0)
        << "the dead time ended the connection while bytes waited";
    EXPECT_EQ(socket->State(), state);
    for (int i = 0; i < 10000 && socket->IsActive(); ++i) Run(10);
    EXPECT_FALSE(socket->IsActive()) << "the tries used up, the connection fails";
}

INSTANTIATE_TEST_SUITE_P(Tcp, TcpDeadTimeAfterPeersFin, ::testing::Values(TTcpState::CloseWait, TTcpState::LastAck),
    [](const auto& info) { return std::string(TcpStateName(info.param)) == "CLOSE_WAIT" ? "CloseWait" : "LastAck"; });

TEST_F(Tcp, AResetFromThePeerClosesTheConnection)
{
    TTCPSocket* socket = Accepted();
    // Linux sends its resets with window 0.
    Receive(MakeTcp({ .sequence = 1001, .rst = true, .window = 0 }));
    EXPECT_FALSE(socket->IsActive());
}

TEST_F(Tcp, AnAbortResetsThePeer)
{
    TTCPSocket* socket = Accepted();
    socket->Abort();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].rst);
    EXPECT_EQ(sent[0].sequence, iss + 1);
    EXPECT_FALSE(socket->IsActive());
}

// ---- address translation ------------------------------------------------------------------------------

TEST_F(Tcp, AForwardedSegmentHasItsWindowCutTo4500)
{
    auto* lan = Add<TNodNetIP>(*root, "INSIDE");
    (void)lan->SetBool(true);
    Run(20);
    lan->SetAddress(0x0A000101); // 10.0.1.1
    lan->SetMask(0xFFFFFF00);
    lan->InterfaceUp();
    QodValue value;
    QodSetBool(value, true);
    ASSERT_TRUE(hub->SetPropValue(9, value));
    hub->SetNatText("8080|10.0.1.5|80|True|1|\r");
    Receive(MakeTcp({ .destinationPort = 8080, .sequence = 42, .syn = true, .window = 60000, .mss = 1460 }));
    std::uint8_t frame[2000];
    const std::size_t n = hub->WriteNextFrame(lan->InterfaceIndex(), frame);
    ASSERT_GT(n, 0u);
    auto forwarded = DecodeTcp(TBytes(frame, frame + n));
    ASSERT_TRUE(forwarded);
    EXPECT_TRUE(forwarded->checksumOk);
    EXPECT_EQ(forwarded->window, TTCPSocket::kNatWindowMax);
    EXPECT_EQ(forwarded->destination, 0x0A000105u);
    EXPECT_EQ(forwarded->destinationPort, 80);
    EXPECT_EQ(forwarded->source, 0x0A000101u);
    EXPECT_GE(forwarded->sourcePort, TNodTCPIP::kNatFirstPort);
    EXPECT_TRUE(forwarded->syn);
    EXPECT_EQ(forwarded->sequence, 42u);
    EXPECT_TRUE(Sent().empty()) << "no reset on the outside";
}

// ---- robustness --------------------------------------------------------------------------------------

// The TCP checksum of a datagram made right again after a mutation (when its header still reads).
void FixTcpChecksum(TBytes& d)
{
    if (d.size() < 40 || d[9] != 6) return;
    const std::size_t at = static_cast<std::size_t>(d[0] & 0x0F) * 4;
    if (at + 20 > d.size()) return;
    d[at + 16] = d[at + 17] = 0;
    TBytes tcp(d.begin() + static_cast<long>(at), d.end());
    const TIPAddr s = static_cast<TIPAddr>(d[12] << 24 | d[13] << 16 | d[14] << 8 | d[15]);
    const TIPAddr t = static_cast<TIPAddr>(d[16] << 24 | d[17] << 16 | d[18] << 8 | d[19]);
    const std::uint32_t pseudo
        = (s >> 16) + (s & 0xFFFF) + (t >> 16) + (t & 0xFFFF) + 6 + static_cast<std::uint32_t>(tcp.size());
    const std::uint16_t sum = TestChecksum(tcp, pseudo);
    d[at + 16] = static_cast<std::uint8_t>(sum >> 8);
    d[at + 17] = static_cast<std::uint8_t>(sum);
}

std::vector<TBytes> TcpSeeds()
{
    return {
        MakeTcp({ .sequence = 1000, .syn = true, .mss = 1460 }),
        MakeTcp(
            { .sequence = 1001, .acknowledgement = 77, .ack = true, .psh = true, .data = "GET / HTTP/1.0\r\n\r\n" }),
        MakeTcp({ .sequence = 1001, .acknowledgement = 77, .ack = true, .fin = true, .data = "bye" }),
        MakeTcp({ .sequence = 5, .rst = true, .window = 0 }),
    };
}

TEST(TcpFuzz, RandomTruncatedAndMutatedSegmentsNeverBreakTheReader)
{
    const std::vector<TBytes> seeds = TcpSeeds();
    std::mt19937 random(20261214);
    for (int round = 0; round < 4000; ++round) {
        TBytes bytes;
        const TBytes& seed = seeds[random() % seeds.size()];
        switch (round % 3) {
        case 0:
            bytes.resize(random() % 100);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
            break;
        case 1:
            bytes.assign(seed.begin(), seed.begin() + static_cast<long>(random() % (seed.size() + 1)));
            break;
        default:
            bytes = seed;
            for (int n = 0; n < 1 + static_cast<int>(random() % 4); ++n)
                bytes[20 + random() % (bytes.size() - 20)] = static_cast<std::uint8_t>(random());
            if (random() % 2) FixTcpChecksum(bytes);
            break;
        }
        FuzzTCP(bytes);
    }
}

TEST_F(Tcp, MutatedSegmentsIntoLiveSocketsNeverBreakTheStateMachine)
{
    TTCPSocket* established = Accepted();
    (void)Open({ kWanAddress, 81 }, {}, true);
    TTCPSocket* client = Open({ kWanAddress, 0 }, { kPeerAddress, 7000 }, false);
    established->TxBuffer()->AddStr("some bytes to send");
    std::vector<TBytes> seeds = TcpSeeds();
    seeds.push_back(MakeTcp({ .sequence = 1001, .acknowledgement = iss + 1, .ack = true, .data = "in order" }));
    seeds.push_back(MakeTcp({ .sourcePort = 7000,
        .destinationPort = client->Local().port,
        .sequence = 9,
        .acknowledgement = 0,
        .syn = true,
        .ack = true }));
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        TBytes bytes = seeds[random() % seeds.size()];
        for (int n = 0; n < 1 + static_cast<int>(random() % 3); ++n)
            bytes[20 + random() % (bytes.size() - 20)] = static_cast<std::uint8_t>(random());
        FixTcpChecksum(bytes);
        Receive(bytes);
        if (round % 10 == 0) Run(10);
        for (std::size_t i = 0; i < hub->SocketCount(); ++i)
            if (auto* socket = dynamic_cast<TTCPSocket*>(hub->SocketAt(i))) {
                ASSERT_LE(socket->QueueLength(), TTCPSocket::kQueueMax + TTCPSocket::kAcksWaitingMax + 2)
                    << "the queue grows without end";
            }
        (void)Frames();
    }
    EXPECT_LE(hub->SendQueueLength(), TNodTCPIP::kSendQueueMax);
}

} // namespace

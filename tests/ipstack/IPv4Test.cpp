// The IPv4 layer of the own stack: header reading (checks, options, bounds), the checksum, the writer's
// fragmentation at the MTU, reassembly (order, repeats, gaps, limits, dead time) and the echo answer.

#include "ipstack/StackFixture.h"
#include "ipstack/TCPIP_FragBuf.h"
#include "ipstack/TCPIP_ICMP.h"

#include <gtest/gtest.h>

namespace {

TEST(IPChecksum, MatchesTheWorkedHeaderAndFoldsOddBytes)
{
    // A header whose checksum field (0xB861) is known: summed with its field, the result is 0.
    const TBytes header { 0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0x00, 0x00, 0xC0, 0xA8, 0x00,
        0x01, 0xC0, 0xA8, 0x00, 0xC7 };
    // The checksum is computed with its own field at zero; the two zero bytes at offsets 10 and 11
    // are that field.
    EXPECT_EQ(IPChecksum(header), 0xB861);
    TBytes filled = header;
    filled[10] = 0xB8;
    filled[11] = 0x61;
    EXPECT_EQ(IPChecksum(filled), 0);
    // An odd last byte is the high byte of a word.
    EXPECT_EQ(IPChecksum(TBytes { 0x01 }), static_cast<std::uint16_t>(~0x0100));
    // The second argument is a sum carried in from earlier data. 0x1FFFE folds to 0xFFFE + 1 =
    // 0xFFFF, whose complement is 0, so a carry above 16 bits is not lost.
    EXPECT_EQ(IPChecksum(TBytes {}, 0x1FFFE), static_cast<std::uint16_t>(~0xFFFF));
    // The sum is returned neither folded nor complemented, so it can serve as a starting value:
    // each address adds its two 16-bit halves, then come protocol number 17 and length 12, in all
    // 0x1420.
    EXPECT_EQ(IPPseudoHeaderSum(0x0A000001, 0x0A000002, TIPProtocol::UDP, 12), 0x0A00u + 1 + 0x0A00 + 2 + 17 + 12);
}

TEST(IPProtocol, CodesAndNumbersMapBothWays)
{
    EXPECT_EQ(IPProtocolCode(1), TIPProtocol::ICMP);
    EXPECT_EQ(IPProtocolCode(6), TIPProtocol::TCP);
    EXPECT_EQ(IPProtocolCode(17), TIPProtocol::UDP);
    // Protocols the stack does not handle share one code. The original number is lost, so the way
    // back from Other gives 0 and the round trip below holds only for the three known ones.
    EXPECT_EQ(IPProtocolCode(2), TIPProtocol::Other);
    for (std::uint8_t n : { 1, 6, 17 }) EXPECT_EQ(IPProtocolNumber(IPProtocolCode(n)), n);
    EXPECT_EQ(IPProtocolNumber(TIPProtocol::Other), 0);
}

struct THeaderCase {
    const char* name;
    TBytes bytes;
    bool ok;
};

// The datagram is taken by value, so the caller's copy stays intact and changes can be nested. The
// position must lie inside it, and repairing the checksum needs at least 12 bytes.
TBytes Mutated(TBytes d, std::size_t at, std::uint8_t value, bool fixChecksum)
{
    d[at] = value;
    if (fixChecksum) {
        // The length comes from the byte as already patched, so a changed header length gets a
        // checksum over the span it claims.
        const std::size_t headerLength = static_cast<std::size_t>(d[0] & 0x0F) * 4;
        d[10] = d[11] = 0;
        // A claimed length of 60 on a 32-byte datagram would run past the end; the smaller of the
        // two is used.
        TBytes header(d.begin(), d.begin() + static_cast<long>(std::min(headerLength, d.size())));
        const std::uint16_t sum = TestChecksum(header);
        d[10] = sum >> 8;
        d[11] = sum & 0xFF;
    }
    return d;
}

TEST(IPv4ReadHeader, RefusesWhatItCannotTrustWithoutReadingBeyondTheBytes)
{
    // 20 header bytes and 12 data bytes give 32 in all, the figure the cases below are built
    // around.
    const TBytes good = MakeDatagram({}, TBytes(12, 0xAA));
    TBytes truncated(good.begin(), good.end() - 1);
    TBytes trailing = good;
    trailing.insert(trailing.end(), 5, 0xEE);
    // Where the checksum is repaired, the altered field alone can cause the refusal. Only the "bad
    // checksum" row changes a byte, the time-to-live from 30 to 31, and leaves the old sum.
    // "Header length beyond the total" sets the total to 16, below the 20-byte header.
    const std::vector<THeaderCase> cases = {
        { "good", good, true },
        { "trailing bytes beyond the total length", trailing, true },
        { "19 bytes", TBytes(good.begin(), good.begin() + 19), false },
        { "version 6", Mutated(good, 0, 0x65, true), false },
        { "header length 16", Mutated(good, 0, 0x44, true), false },
        { "header length beyond the total", Mutated(Mutated(good, 2, 0, false), 3, 16, true), false },
        { "total length beyond the bytes", truncated, false },
        { "bad checksum", Mutated(good, 8, 31, false), false },
        { "header length 60 with 32 bytes", Mutated(good, 0, 0x4F, true), false },
    };
    for (const THeaderCase& c : cases) {
        IPv4Header header;
        EXPECT_EQ(IPv4ReadHeader(c.bytes, header), c.ok) << c.name;
    }
    IPv4Header header;
    // 37 bytes arrive but the header says 32. The lengths must follow the header, so the data is
    // 32 - 20 = 12 bytes and the five trailing ones are left out.
    ASSERT_TRUE(IPv4ReadHeader(trailing, header));
    EXPECT_EQ(header.totalLength, 32);
    EXPECT_EQ(header.dataLength, 12);
    EXPECT_EQ(header.protocol, TIPProtocol::UDP);
    EXPECT_EQ(header.source, kPeerAddress);
    EXPECT_EQ(header.timeToLive, 30);
}

TEST(IPv4ReadHeader, ReadsFlagsServiceAndOptionsAndEndsTheScanOnABadLength)
{
    TDatagramSpec spec;
    // Offsets are given in bytes here; the header itself stores them in units of eight, so 1480
    // travels as 185.
    spec.offset = 1480;
    spec.mf = true;
    // Security (11 bytes), no-op, stream identifier (4 bytes), record route of 3+4: 20 bytes.
    spec.options = { 0x82, 11, 0x12, 0x34, 0x00, 0x01, 0x00, 0x02, 0xAB, 0xCD, 0xEF, 0x01, 0x88, 4, 0x55, 0x66, 0x07, 3,
        4, 0x00 };
    TBytes d = MakeDatagram(spec, TBytes(8, 1));
    d = Mutated(d, 1, 0x3D, true); // priority 5, R, D, E
    IPv4Header h;
    ASSERT_TRUE(IPv4ReadHeader(d, h));
    // 0x3D is 00111101 in binary: the low three bits, 101, give priority 5, and the next three are
    // the service flags, all set.
    EXPECT_EQ(h.priority, 5);
    EXPECT_TRUE(h.r && h.d && h.e);
    EXPECT_TRUE(h.mf);
    EXPECT_FALSE(h.df);
    EXPECT_EQ(h.fragmentOffset, 1480);
    // 20 fixed bytes plus the 20 option bytes.
    EXPECT_EQ(h.headerLength, 40);
    EXPECT_TRUE(h.security);
    EXPECT_EQ(h.securityS, 0x1234);
    // The last three bytes of the security option, read as one 24-bit number.
    EXPECT_EQ(h.securityTcc, 0xABCDEFu);
    EXPECT_TRUE(h.streamIdentifier);
    EXPECT_EQ(h.stream, 0x5566);
    EXPECT_TRUE(h.recordRoute);
    // An option length of 3 covers just the type, length and pointer bytes, which leaves no room
    // for recorded addresses.
    EXPECT_EQ(h.recordRouteLength, 0);

    // Length bytes of 0, 1 and one that leaves the header end the scan; the header still reads.
    for (std::uint8_t length : { 0, 1, 60 }) {
        TDatagramSpec bad;
        // A length of 0 would never move the scan forward and 1 would not even cover the option's
        // own two bytes, while 60 points far beyond the four option bytes present.
        bad.options = { 0x07, length, 0, 0 };
        IPv4Header b;
        // A malformed option does not cost the datagram: the header is still accepted and the bad
        // option simply sets no flag.
        EXPECT_TRUE(IPv4ReadHeader(MakeDatagram(bad, {}), b)) << int(length);
        EXPECT_FALSE(b.recordRoute) << int(length);
    }
}

TEST(IPv4DumpText, WritesTheTraceLine)
{
    // The fields are filled by hand, so the text is checked without reading a datagram. Of the
    // service flags only e is set and printed as a capital; numbers are padded to fixed widths, 12
    // as 00012 and 60 as 060.
    IPv4Header h;
    h.priority = 3;
    h.e = true;
    h.identification = 12;
    h.totalLength = 84;
    h.df = true;
    h.fragmentOffset = 1480;
    h.dataLength = 64;
    h.timeToLive = 60;
    h.source = 0xC0A80001;
    h.destination = 0x0A000001;
    EXPECT_EQ(IPv4DumpText(h),
        "IPv4  P=3  Service=r/d/E  Id=00012 LenTotal=00084  Frag=A/d/01480 Data=00064 LTime=060  "
        "Src=192.168.0.1  Dest=10.0.0.1");
}

// ---- fragment buffer -------------------------------------------------------------------------------

struct TFragStep {
    std::size_t offset;
    std::size_t length;
    // The result expected from Add; the two fields after it describe the buffer once the step is
    // done.
    bool stored;
    std::size_t ranges;
    // Complete means one gapless range from byte 0, not that the last fragment has come: a first
    // piece at offset 0 is already complete. Whether more is to follow has to be known from the
    // fragments' headers.
    bool complete;
};

TEST(FragmentBuffer, MergesTouchingAndOverlappingRanges)
{
    // In the overlapping script, 8 to 16 is stored and repeated without effect, 4 to 12 extends it
    // to 4 to 16, and 0 to 4 touches it and gives 0 to 16. The piece at 65528 would end at 65544,
    // past the 65535 bytes a datagram can have.
    const std::vector<std::vector<TFragStep>> scripts = {
        // in order
        { { 0, 1480, true, 1, true }, { 1480, 1480, true, 1, true }, { 2960, 40, true, 1, true } },
        // last first, then the gap closes from both sides
        { { 2960, 40, true, 1, false }, { 0, 1480, true, 2, false }, { 1480, 1480, true, 1, true } },
        // repeated and overlapping
        { { 8, 8, true, 1, false }, { 8, 8, true, 1, false }, { 4, 8, true, 1, false }, { 0, 4, true, 1, true } },
        // a middle piece joins two ranges into one
        { { 0, 8, true, 1, true }, { 16, 8, true, 2, false }, { 8, 8, true, 1, true } },
        // refused: empty, and beyond the largest datagram
        { { 0, 0, false, 0, false }, { 65528, 16, false, 0, false } },
    };
    for (std::size_t s = 0; s < scripts.size(); ++s) {
        // A fresh buffer for each script, so the range counts start from nothing.
        TFragmentBuffer buffer(0, 1500);
        for (std::size_t i = 0; i < scripts[s].size(); ++i) {
            const TFragStep& step = scripts[s][i];
            TBytes bytes(step.length);
            // Each byte holds its own offset modulo 256, so overlapping pieces agree and a byte
            // stored in the wrong place can be seen afterwards.
            for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(step.offset + k);
            EXPECT_EQ(buffer.Add(bytes, step.offset), step.stored) << s << "/" << i;
            EXPECT_EQ(buffer.RangeCount(), step.ranges) << s << "/" << i;
            EXPECT_EQ(buffer.Complete(), step.complete) << s << "/" << i;
        }
        // Contents are compared only when there is no gap, because the bytes inside a gap were
        // never supplied.
        if (buffer.Complete()) {
            for (std::size_t k = 0; k < buffer.Size(); ++k)
                ASSERT_EQ(buffer.Bytes()[k], static_cast<std::uint8_t>(k)) << "script " << s << " byte " << k;
        }
    }
}

TEST(FragmentBuffer, RefusesA33rdSeparateRange)
{
    TFragmentBuffer buffer(0, 64);
    const TBytes piece(8, 1);
    // The pieces cover 8 to 16, 24 to 32, 40 to 48 and so on. The 8-byte gaps keep them from
    // touching, so each one takes up a range of its own until the table is full.
    for (std::size_t i = 0; i < TFragmentBuffer::kRangeMax; ++i) ASSERT_TRUE(buffer.Add(piece, 16 * i + 8));
    // Offset 640 lies beyond the recorded pieces and touches none, so it would need a new range.
    EXPECT_FALSE(buffer.Add(piece, 16 * 40));
    EXPECT_TRUE(buffer.Add(piece, 0)) << "a range that touches a recorded one still merges";
    EXPECT_EQ(buffer.RangeCount(), TFragmentBuffer::kRangeMax);
}

// ---- the hub's receive and send paths ----------------------------------------------------------------

class IPv4Stack : public TStackTest {
protected:
    // A UDP socket on port 5000 of the WAN address that keeps the bytes of each datagram delivered.
    bool ListenUdp(std::vector<std::string>& got)
    {
        // The callback holds the vector by reference, so the vector has to live as long as
        // datagrams can be delivered to this socket.
        return hub->OpenSocket(
                      index, { kWanAddress, 5000 }, {},
                      [&got](TTCPIPSocket& s, TTCPIPSocketEvent e) {
                          if (e == TTCPIPSocketEvent::Data) {
                              got.push_back(s.RxBuffer()->ToString());
                              // The buffer is emptied after the copy so that the next entry holds
                              // one datagram and not two joined together.
                              s.RxBuffer()->Clear();
                          }
                      },
                      true, TSocketProtocol::UDP)
                   .status
            == TStatus::Ok;
    }
};

TEST_F(IPv4Stack, SendsLargeDatagramsInFragmentsAtTheMtu)
{
    struct TCase {
        int mtu;
        std::size_t bytes;
        std::vector<std::size_t> pieces;
    };
    // A fragment carries the MTU less the 20-byte header, rounded down to a multiple of eight
    // because offsets count in eights. For 1006 that is 986, cut to 984, and 2000 = 984 + 984 +
    // 32. The last two rows fill the MTU exactly and must stay whole.
    for (const TCase& c : std::vector<TCase> { { 1500, 4000, { 1480, 1480, 1040 } }, { 1006, 2000, { 984, 984, 32 } },
             { 1500, 1480, { 1480 } }, { 100, 80, { 80 } } }) {
        QodValue mtu;
        QodSetLong(mtu, c.mtu);
        (void)hub->SetPropValue(12, mtu);
        // The expected sizes depend on the new MTU, so the case stops here if the property did not
        // take effect.
        ASSERT_EQ(hub->Mtu(), c.mtu);
        auto data = std::make_unique<TBuffer>(c.bytes, 256);
        // The pattern repeats every 256 bytes and 1480 is no multiple of that, so a fragment
        // copied from the start of the data instead of its own offset would be noticed.
        for (std::size_t k = 0; k < c.bytes; ++k) data->AddByte(static_cast<std::uint8_t>(k * 7));
        ASSERT_TRUE(
            hub->QueueDatagram(index, std::move(data), TIPProtocol::UDP, 2, nullptr, kPeerAddress, kWanAddress));
        std::vector<TBytes> frames = Frames();
        ASSERT_EQ(frames.size(), c.pieces.size()) << c.mtu;
        std::size_t offset = 0;
        std::uint16_t id = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            IPv4Header h;
            ASSERT_TRUE(IPv4ReadHeader(frames[i], h)) << "the writer's checksum holds";
            EXPECT_EQ(h.dataLength, c.pieces[i]);
            EXPECT_EQ(h.fragmentOffset, offset);
            // Every fragment but the last announces that more follow.
            EXPECT_EQ(h.mf, i + 1 < frames.size());
            EXPECT_EQ(h.timeToLive, 60);
            EXPECT_EQ(h.priority, 2);
            EXPECT_EQ(h.destination, kPeerAddress);
            if (i == 0) id = h.identification;
            EXPECT_EQ(h.identification, id) << "one identification for all fragments";
            // The data begins at byte 20 because these datagrams carry no options. The running
            // offset ties each byte to its place in the original data.
            for (std::size_t k = 0; k < h.dataLength; ++k)
                ASSERT_EQ(frames[i][20 + k], static_cast<std::uint8_t>((offset + k) * 7));
            offset += h.dataLength;
        }
        // The sent datagram leaves the queue in a later tick and not at the moment it is sent.
        Run(10);
        EXPECT_EQ(hub->SendQueueLength(), 0u) << "the sweep freed the sent datagram";
    }
}

TEST_F(IPv4Stack, ReassemblesFragmentsInAnyOrderAndDeliversOnce)
{
    std::vector<std::string> got;
    ASSERT_TRUE(ListenUdp(got));
    // 2992 characters and the 8-byte UDP header make 3000 bytes, which split into 1480 + 1480 +
    // 40.
    std::string text(2992, 'x');
    for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('a' + k % 26);
    const TBytes udp = MakeUdp(kPeerAddress, 6000, kWanAddress, 5000, text); // 3000 bytes
    // The cut is made through the finished UDP message, so only the piece at offset 0 holds the
    // ports; the others can be delivered only after joining.
    auto piece = [&](std::size_t offset, std::size_t length, bool mf) {
        TDatagramSpec spec;
        spec.identification = 99;
        spec.offset = static_cast<std::uint16_t>(offset);
        spec.mf = mf;
        return MakeDatagram(
            spec, TBytes(udp.begin() + static_cast<long>(offset), udp.begin() + static_cast<long>(offset + length)));
    };
    const TBytes a = piece(0, 1480, true), b = piece(1480, 1480, true), c = piece(2960, 40, false);
    // The third order repeats b before a closes the gap, and the repeat must be absorbed. All
    // orders share identification 99, so each relies on the one before having been finished.
    for (const std::vector<const TBytes*>& order : std::vector<std::vector<const TBytes*>> {
             { &a, &b, &c }, { &c, &a, &b }, { &b, &c, &b, &a }, { &c, &b, &a } }) {
        got.clear();
        // The sender's address is returned for each fragment accepted, not only for the one that
        // completes the datagram.
        for (const TBytes* fragment : order) EXPECT_EQ(Receive(*fragment), kPeerAddress);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], text);
        Run(10);
        EXPECT_EQ(hub->ReceiveQueueLength(), 0u);
    }
    // A repeat after the delivery starts a new reassembly, which times out after its time-to-live.
    got.clear();
    // The middle piece alone has neither start nor end, so it can only wait.
    Receive(b);
    Run(1000);
    EXPECT_EQ(hub->ReceiveQueueLength(), 1u);
    // The datagrams are made with a time-to-live of 30, taken here as seconds: after 1 s the piece
    // is still held, after 31 s it is gone.
    Run(30 * 1000);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(hub->ReceiveQueueLength(), 0u);
    EXPECT_EQ(hub->DropCount(TIPDrop::TimedOut), 1u);
}

// A whole datagram is delivered as it comes and keeps no place in the receive queue, which every datagram
// searches for its reassembly; a reassembly under way keeps its place among them.
TEST_F(IPv4Stack, AWholeDatagramKeepsNoPlaceInTheReceiveQueue)
{
    std::vector<std::string> got;
    ASSERT_TRUE(ListenUdp(got));
    // 1600 characters and the UDP header give 1608 bytes: 1480 in the first fragment and 128 in
    // the last.
    const TBytes udp = MakeUdp(kPeerAddress, 6000, kWanAddress, 5000, std::string(1600, 'r'));
    TDatagramSpec first;
    first.identification = 7;
    first.mf = true;
    (void)Receive(MakeDatagram(first, TBytes(udp.begin(), udp.begin() + 1480)));
    // Fifty whole datagrams arrive while number 7 is incomplete. Identification 100 makes the
    // first delivery, hence the expected count of id - 99.
    for (std::uint16_t id = 100; id < 150; ++id) {
        TDatagramSpec whole;
        whole.identification = id;
        (void)Receive(MakeDatagram(whole, MakeUdp(kPeerAddress, 6000, kWanAddress, 5000, std::to_string(id))));
        ASSERT_EQ(got.size(), static_cast<std::size_t>(id - 99));
        EXPECT_EQ(got.back(), std::to_string(id));
        EXPECT_EQ(hub->ReceiveQueueLength(), 1u) << "only the reassembly under way";
    }
    TDatagramSpec last;
    last.identification = 7;
    last.offset = 1480;
    (void)Receive(MakeDatagram(last, TBytes(udp.begin() + 1480, udp.end())));
    // The fifty whole ones plus the reassembled one, which shows that the traffic in between did
    // not disturb the waiting fragment.
    ASSERT_EQ(got.size(), 51u);
    EXPECT_EQ(got.back(), std::string(1600, 'r'));
}

TEST_F(IPv4Stack, DropsWhatIsNotForTheInterfaceAndCountsEveryFragment)
{
    TDatagramSpec other;
    other.destination = 0x0A000009;
    TDatagramSpec igmp;
    igmp.protocol = 2;
    EXPECT_EQ(Receive(MakeDatagram(other, TBytes(8))), 0u);
    EXPECT_EQ(hub->ReceiveDatagram(MakeDatagram({}, TBytes(8)), 30), 0u) << "no network at the index";
    // This one is addressed to the interface, so the sender is returned and the datagram counts as
    // received, although no handler exists for protocol 2 and it is dropped afterwards.
    EXPECT_EQ(Receive(MakeDatagram(igmp, TBytes(8))), kPeerAddress);
    EXPECT_EQ(drops, (std::vector<TIPDrop> { TIPDrop::NotForUs, TIPDrop::NotForUs, TIPDrop::Protocol }));
    EXPECT_EQ(hub->DatagramsReceived(), 1u);
}

TEST_F(IPv4Stack, CapsTheMemoryAndTheDatagramsHeldForReassembly)
{
    // Many peers each open a reassembly with one large piece at the far end: the hub stops at its caps.
    TBytes big(1480, 0);
    std::size_t accepted = 0;
    for (std::uint16_t id = 0; id < 200; ++id) {
        TDatagramSpec spec;
        // A new identification each time keeps the pieces from joining, so each asks for a
        // reassembly of its own.
        spec.identification = id;
        // The piece ends at 61480, inside the largest datagram, but nothing ever supplies the
        // start, so none of these can complete and free its place.
        spec.offset = 60000;
        spec.mf = true;
        (void)Receive(MakeDatagram(spec, big));
    }
    Run(10);
    accepted = hub->ReceiveQueueLength();
    // Either cap may be the first to stop the hub, so both are upper bounds; the drop count below
    // proves that some pieces were in fact refused.
    EXPECT_LE(hub->ReassemblyBytes(), TNodTCPIP::kReassemblyBytesMax);
    EXPECT_LE(accepted, TNodTCPIP::kReassemblyDatagramsMax);
    EXPECT_GT(hub->DropCount(TIPDrop::Fragment), 0u);
    // A whole datagram still passes.
    const std::uint32_t before = hub->DatagramsSent();
    (void)Receive(MakeDatagram({ .protocol = 1 }, MakeEcho(1, 1, "still")));
    // The echo answer is the one datagram sent in between, so the counter shows that full
    // reassembly caps do not block whole datagrams.
    EXPECT_EQ(hub->DatagramsSent(), before + 1);
}

TEST_F(IPv4Stack, AnswersEchoRequestsWithTheSameIdentifierSequenceAndData)
{
    TDatagramSpec spec;
    spec.protocol = 1;
    const std::string data = "abcdefghijklmnopqrstuvwabcdefghi";
    (void)Receive(MakeDatagram(spec, MakeEcho(0x1234, 7, data)));
    std::vector<TBytes> frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    IPv4Header h;
    ASSERT_TRUE(IPv4ReadHeader(frames[0], h));
    EXPECT_EQ(h.source, kWanAddress);
    EXPECT_EQ(h.destination, kPeerAddress);
    EXPECT_EQ(h.protocol, TIPProtocol::ICMP);
    const TBytes reply(frames[0].begin() + 20, frames[0].end());
    // The comparison covers the whole ICMP message, checksum included. The last argument 0 is the
    // type of an echo reply.
    EXPECT_EQ(reply, MakeEcho(0x1234, 7, data, 0)) << "type 0, same identifier, sequence, data, valid checksum";

    // A fragmented request is answered once reassembled (the reply leaves in fragments too).
    const TBytes request = MakeEcho(9, 1, std::string(3000, 'p'));
    // The later half is delivered first, so the request can be answered only when the piece at
    // offset 0 arrives.
    TDatagramSpec first = spec, second = spec;
    first.identification = second.identification = 500;
    first.mf = true;
    second.offset = 1480;
    (void)Receive(MakeDatagram(second, TBytes(request.begin() + 1480, request.end())));
    (void)Receive(MakeDatagram(first, TBytes(request.begin(), request.begin() + 1480)));
    frames = Frames();
    // The reply is 8 + 3000 = 3008 bytes, which leaves as 1480 + 1480 + 48.
    ASSERT_EQ(frames.size(), 3u);
    // A bad checksum and other messages get no answer.
    TBytes bad = MakeEcho(1, 1, "x");
    // Flips one bit of the ICMP checksum. The two messages after it are an echo reply, which must
    // not be answered in turn, and three bytes, too few for an echo header.
    bad[3] ^= 1;
    (void)Receive(MakeDatagram(spec, bad));
    (void)Receive(MakeDatagram(spec, MakeEcho(1, 1, "x", 0)));
    (void)Receive(MakeDatagram(spec, TBytes { 8, 0, 0 }));
    EXPECT_TRUE(Frames().empty());
}

TEST_F(IPv4Stack, DropsSentDatagramsNoLinkTookWithin120Seconds)
{
    ASSERT_TRUE(hub->QueueDatagram(
        index, std::make_unique<TBuffer>(), TIPProtocol::UDP, 0, nullptr, kPeerAddress, kWanAddress));
    // Frames is never called here, so the datagram stays queued with no link taking it. The checks
    // at 119 s and 121 s bracket the limit.
    Run(119 * 1000);
    EXPECT_EQ(hub->SendQueueLength(), 1u);
    Run(2000);
    EXPECT_EQ(hub->SendQueueLength(), 0u);
    // The whole drop list is compared, so the datagram must be reported once and for no other
    // reason.
    EXPECT_EQ(drops, std::vector<TIPDrop> { TIPDrop::TimedOut });
}

} // namespace

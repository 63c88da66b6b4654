// PPP: the framing (FCS, escapes, the reader's drops), the link control exchange byte for byte, the
// checks of the peer's requests, the other codes, retransmission and hold time, PAP and CHAP in both
// directions, IP control, the monitor lines (no password in them), and datagrams to and from the IP hub.
// The link is driven here frame by frame; PppPeerTest runs the whole call against a scripted peer.

#include "entries/FuzzPpp.h"
#include "ipnet/TcpipFixtures.h"
#include "ipstack/TCPIP_IPv4.h"
#include "kernel/K2Cipher.h"
#include "kernel/K2Serial.h"
#include "line/Net_PPP.h"
#include "line/Net_U.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

// Failures name the phases (found by GoogleTest beside the enum).
static void PrintTo(TPppPhase phase, std::ostream* out) { *out << PppPhaseName(phase); }

namespace {

using TBytes = std::vector<std::uint8_t>;

// Takes ints so that a braced list can mix characters and expressions such as length >> 8 without
// narrowing errors; the cast keeps the low 8 bits of each.
TBytes B(std::initializer_list<int> bytes)
{
    TBytes out;
    for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// The left operand is taken by value, so the caller's vector stays as it was and calls can be
// nested.
TBytes Cat(TBytes a, const TBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A control packet: code, identifier, length, data.
TBytes Control(int code, int id, const TBytes& data = {})
{
    // The length field counts its own four header bytes and goes high byte first: 10 bytes of
    // options give 14, sent as 00 0E.
    const auto length = static_cast<int>(data.size() + 4);
    return Cat(B({ code, id, length >> 8, length & 0xFF }), data);
}

// A frame as the reader hands it: address, control, protocol, packet.
TBytes Frame(std::uint16_t protocol, const TBytes& packet)
{
    // Address and control are written in full here; the datagram test builds its compressed frames
    // by hand, starting at the protocol byte.
    return Cat(B({ 0xFF, 0x03, protocol >> 8, protocol & 0xFF }), packet);
}

// One written frame, both as it went out and taken apart by Decode. For the control protocols
// packet[0] is the code, packet[1] the identifier, packet[2] and packet[3] the length, and the
// options or data start at index 4.
struct TSentFrame {
    // Stays 0 when the body is too short to hold a protocol field.
    std::uint16_t protocol = 0;
    TBytes packet;
    TBytes raw; // escaped, with flags
    TBytes frame; // unescaped, FCS removed
};

// The test's own unescaping of what went on the line (FCS checked with the table-free bitwise FCS).
std::uint16_t BitwiseFcs(const TBytes& bytes)
{
    // Bit by bit, least significant bit first, from a register of all ones. It shares no code with
    // PppFcs16, so an error there can't hide by being made on both sides.
    std::uint16_t fcs = 0xFFFF;
    for (std::uint8_t b : bytes) {
        fcs ^= b;
        for (int i = 0; i < 8; ++i) fcs = fcs & 1 ? static_cast<std::uint16_t>((fcs >> 1) ^ 0x8408) : fcs >> 1;
    }
    return fcs;
}

// Expects exactly one frame per write, with a flag at each end. The checks are EXPECT because
// GoogleTest's ASSERT macros need a function that returns void.
TSentFrame Decode(const TBytes& raw)
{
    TSentFrame f;
    f.raw = raw;
    // Two flags, two FCS bytes and at least two bytes of content.
    EXPECT_GE(raw.size(), 6u);
    EXPECT_EQ(raw.front(), 0x7E);
    EXPECT_EQ(raw.back(), 0x7E);
    TBytes body;
    // Starts after the opening flag and stops before the closing one, so any 7E met inside is an
    // error.
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        // 7D is dropped and the next byte has bit 5 flipped: 7D 5E gives 7E. The bound keeps a 7D
        // just before the closing flag from taking that flag as its second byte.
        if (raw[i] == 0x7D && i + 2 < raw.size()) {
            body.push_back(raw[++i] ^ 0x20);
        } else {
            EXPECT_NE(raw[i], 0x7E);
            body.push_back(raw[i]);
        }
    }
    // The FCS run over a body that includes its own FCS leaves the same constant whatever the
    // content, so there is no need to cut the FCS off first.
    EXPECT_EQ(BitwiseFcs(body), 0xF0B8) << "FCS";
    body.resize(body.size() - 2);
    f.frame = body;
    std::size_t at = 0;
    // Address and control may be left out once their compression is agreed, so they are skipped
    // only when FF is there.
    if (body.size() >= 2 && body[0] == 0xFF) at = 2;
    // An odd first byte is a whole protocol number sent in one byte: 21 means 0021. An even one is
    // the high byte of two, as in 80 21.
    if (at < body.size() && (body[at] & 1) != 0) {
        f.protocol = body[at];
        at += 1;
    } else if (at + 1 < body.size()) {
        f.protocol = static_cast<std::uint16_t>(body[at] << 8 | body[at + 1]);
        at += 2;
    }
    f.packet.assign(body.begin() + static_cast<long>(at), body.end());
    return f;
}

// Stands in for the line and the peer. Start attaches the sub-protocol, Give hands it a frame,
// StepAndTake lets it act by itself, and both return what it wrote in the meantime. Time passes
// only when a test calls Run.
class Ppp : public TTcpipTest {
protected:
    void SetUp() override
    {
        TTcpipTest::SetUp();
        modem = Add<TNodNetU>(*root, "WAN");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use modem and
        // ppp without checking them again.
        ASSERT_NE(modem, nullptr);
        (void)modem->Hayes()->SetBool(false);
        // The network makes its PPP (off) and its auto-configuration (on): PPP alone takes the line here.
        ppp = dynamic_cast<TNodProtocolPPP*>(modem->SubProtocol(TNodNetU::kPropPpp));
        ASSERT_NE(ppp, nullptr);
        ASSERT_EQ(ppp->ID(), TNodProtocolPPP::kSlot);
        ASSERT_FALSE(ppp->GetBool()) << "off until the operator enables it";
        (void)ppp->SetBool(true);
        (void)modem->SubProtocol(TNodNetU::kPropAutoConf)->SetBool(false);
        (void)modem->SetPropBool(6, true); // the network's monitor
        // Only the text of each trace is kept; the node, the kind and the connexion are ignored.
        modem->SetMonitorHook(
            [this](TNodNet&, TTraceKind, TNodConnexion*, int, std::string_view text) { monitor.emplace_back(text); });
        // The result is the user's kind, and 0 means refused. A user whose kind is 0 is therefore
        // turned away like an unknown one, even with the right password.
        TcpipContext().pppPapLogin = [this](std::string_view identity, std::string_view password) -> std::uint8_t {
            for (const auto& u : users)
                if (u.enabled && u.identity == identity && u.password == password) return u.kind;
            return 0;
        };
        // A CHAP digest can't be turned back into a password, so the link passes a predicate and
        // the stored password is tried on it.
        TcpipContext().pppChapLogin
            = [this](std::string_view name, const std::function<bool(std::string_view)>& matches) -> std::uint8_t {
            for (const auto& u : users)
                if (u.enabled && u.identity == name && matches(u.password)) return u.kind;
            return 0;
        };
    }
    // Both login callbacks capture this fixture, so they are taken out of the context before the
    // fixture goes.
    void TearDown() override
    {
        TcpipContext().pppPapLogin = nullptr;
        TcpipContext().pppChapLogin = nullptr;
        TTcpipTest::TearDown();
    }
    // Attaches the sub-protocol on a line of the test's own: whatever it writes is kept.
    void Start(bool incoming = false)
    {
        // Set before Attach, so that the direction of the call is known from the link's first
        // step: an incoming caller is asked to authenticate.
        modem->SetIncomingCallMark(incoming);
        // The first callback reads room afresh at every call, so a test can shrink it in mid-call.
        // The second copies the bytes, one entry of sent per write, which Decode relies on.
        ppp->Attach(
            1, [this] { return room; },
            [this](const std::uint8_t* bytes, std::size_t n) { sent.emplace_back(bytes, bytes + n); });
        // Checked at every Start, so a test that starts again after Stop or an ended link also
        // proves that the state was reset.
        ASSERT_EQ(ppp->PppPhase(), TPppPhase::Establish);
        ASSERT_EQ(ppp->Phase(), TStatus::Wait);
    }
    // Decoding checks the flags, escapes and FCS of each frame, so a test that only looks at a
    // code still verifies the framing. Taking empties sent: a frame is returned once.
    std::vector<TSentFrame> Take()
    {
        std::vector<TSentFrame> out;
        for (const auto& raw : sent) out.push_back(Decode(raw));
        sent.clear();
        return out;
    }
    // One step of the sub-protocol (its network is not polled: the test is the line).
    std::vector<TSentFrame> StepAndTake()
    {
        ppp->Poll();
        return Take();
    }
    std::vector<TSentFrame> Give(std::uint16_t protocol, const TBytes& packet)
    {
        // Dispatch gets the frame already unescaped and without FCS, so the reader is not
        // involved. Answers are written during the call itself, which is why no Poll is needed
        // before Take.
        ppp->Dispatch(Frame(protocol, packet));
        return Take();
    }
    // Through LCP: the program's request acknowledged, the peer's (given options) acknowledged.
    void OpenLcp(const TBytes& peerOptions = {})
    {
        // Needs a fresh Start with nothing polled since: the first step must write the link's own
        // request and nothing else.
        auto out = StepAndTake();
        ASSERT_EQ(out.size(), 1u);
        // Kept now because out is overwritten by the next exchange.
        const std::uint8_t id = out[0].packet[1];
        out = Give(kPppLCP, Control(1, 0x51, peerOptions));
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].packet[0], 2) << "peer's request acknowledged";
        (void)Give(kPppLCP, Cat(Control(2, id), TBytes(out[0].packet.begin() + 4, out[0].packet.end())));
        ppp->Poll();
        ASSERT_EQ(ppp->PppPhase(), TPppPhase::Authenticate);
    }
    bool Logged(std::string_view part) const
    {
        // Looks for a part of any line since the test began. The monitor is never cleared, so a
        // match may come from an earlier step.
        return std::any_of(
            monitor.begin(), monitor.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    struct TUser {
        std::string identity;
        std::string password;
        std::uint8_t kind = 2;
        bool enabled = true;
    };
    // One user who is accepted and one for each reason to refuse a correct password: kind 0 and
    // disabled.
    std::vector<TUser> users { { "alice", "Secr3t!", 2, true }, { "guest0", "zero", 0, true },
        { "off", "offpw", 3, false } };
    TNodNetU* modem = nullptr;
    TNodProtocolPPP* ppp = nullptr;
    // Free space reported to the link, ample by default so that only a test that lowers it sees
    // sending held back.
    std::uint16_t room = 60000;
    std::vector<TBytes> sent;
    std::vector<std::string> monitor;
};

TEST(PppFraming, FcsAndEscapes)
{
    // The check value of the CRC used by PPP (CRC-16/X-25) over "123456789".
    const std::string check = "123456789";
    const TBytes bytes(check.begin(), check.end());
    // PppFcs16 returns the raw register, 6F91 here, and the FCS on the line is its complement,
    // 906E. The cast is needed because ~ works on an int and would set the upper bits too.
    EXPECT_EQ(static_cast<std::uint16_t>(~PppFcs16(bytes)), 0x906E);
    // A frame and its FCS give the good value.
    TBytes withFcs = bytes;
    const auto fcs = static_cast<std::uint16_t>(~PppFcs16(bytes));
    // The FCS goes low byte first, unlike the length and protocol fields.
    withFcs.push_back(static_cast<std::uint8_t>(fcs));
    withFcs.push_back(static_cast<std::uint8_t>(fcs >> 8));
    EXPECT_EQ(PppFcs16(withFcs), kPppFcsGood);

    // 7D and 7E always escaped; control characters by the map, or all of them.
    const TBytes data = B({ 0x7E, 0x7D, 0x01, 0x11, 0x13, 0x20 });
    // 000A0000 has bits 17 and 19 set, which stand for the characters 11 and 13 (hex). So 01 goes
    // out as it is, while 11 becomes 7D 31 and 13 becomes 7D 33.
    const auto viaMap = PppEncodeFrame(data, 0x000A0000, false);
    const TBytes head = B({ 0x7E, 0x7D, 0x5E, 0x7D, 0x5D, 0x01, 0x7D, 0x31, 0x7D, 0x33, 0x20 });
    ASSERT_GE(viaMap.size(), head.size());
    // Only the start is compared; the FCS and the closing flag follow it.
    EXPECT_EQ(TBytes(viaMap.begin(), viaMap.begin() + static_cast<long>(head.size())), head);
    // The last argument overrides the map: 0 alone would let every control character through.
    // After the flag and two escaped pairs, the 01 lands at indexes 5 and 6 as 7D 21.
    const auto all = PppEncodeFrame(data, 0, true);
    EXPECT_EQ(all[5], 0x7D);
    EXPECT_EQ(all[6], 0x21) << "01 escaped while every control character is";
    EXPECT_EQ(Decode(TBytes(all.begin(), all.end())).frame, data);
}

// Each case feeds a line byte by byte and counts the frames and the drops. Both counts matter: a
// drop must be reported once, and idle flags must not be reported at all.
TEST(PppFraming, ReaderKeepsGoodFramesAndDropsTheRest)
{
    const TBytes lcp = Frame(kPppLCP, Control(9, 1, B({ 0, 0, 0, 0 })));
    const auto good = PppEncodeFrame(lcp, 0xFFFFFFFF, true);
    struct TCase {
        const char* name;
        TBytes line;
        int frames;
        int bad;
    };
    TBytes corrupt(good.begin(), good.end());
    // The line starts 7E FF 7D 23 C0 21 7D 29, so index 6 is the 7D that escapes the code 09.
    // Turned into 7C it escapes nothing: 7C and 29 are both stored and the FCS fails.
    corrupt[6] ^= 0x01;
    // The closing flag is replaced by 7D 7E, the sequence by which a sender gives a frame up.
    TBytes aborted(good.begin(), good.end() - 1);
    aborted.push_back(0x7D);
    aborted.push_back(0x7E);
    // 3000 bytes between flags are more than the reader accepts. The case expects a single drop,
    // not one for each byte over the limit.
    TBytes huge { 0x7E };
    huge.insert(huge.end(), 3000, 0x41);
    huge.push_back(0x7E);
    const std::vector<TCase> cases {
        { "good", TBytes(good.begin(), good.end()), 1, 0 },
        { "two in a row sharing nothing", Cat(TBytes(good.begin(), good.end()), TBytes(good.begin(), good.end())), 2,
            0 },
        { "bad FCS", corrupt, 0, 1 },
        { "aborted by 7D 7E", aborted, 0, 1 },
        { "short", B({ 0x7E, 0xFF, 0x03, 0xC0, 0x7E }), 0, 1 },
        { "flags only", B({ 0x7E, 0x7E, 0x7E }), 0, 0 },
        { "longer than a frame", huge, 0, 1 },
    };
    for (const auto& c : cases) {
        // A new reader for each case, so that the tail of one line can't affect the next.
        TPppFrameReader reader;
        int frames = 0;
        int bad = 0;
        for (std::uint8_t b : c.line) {
            const auto r = reader.Feed(b);
            if (r == TPppFrameReader::TResult::Frame) {
                ++frames;
                // Read right after Feed reports a frame, before another byte goes in.
                EXPECT_EQ(TBytes(reader.Frame().begin(), reader.Frame().end()), lcp) << c.name;
            }
            if (r == TPppFrameReader::TResult::Bad) ++bad;
        }
        EXPECT_EQ(frames, c.frames) << c.name;
        EXPECT_EQ(bad, c.bad) << c.name;
    }
    // 7D 7D stores 5D.
    TPppFrameReader reader;
    // The second 7D is taken as an escaped byte, 7D ^ 20 = 5D, not as a new escape. Two bytes are
    // too short for a frame, so the flag reports Bad, and Bad() still gives the dropped bytes for
    // the monitor.
    for (std::uint8_t b : B({ 0x7E, 0x41, 0x7D, 0x7D })) (void)reader.Feed(b);
    EXPECT_EQ(reader.Feed(0x7E), TPppFrameReader::TResult::Bad);
    EXPECT_EQ(TBytes(reader.Bad().begin(), reader.Bad().end()), B({ 0x41, 0x5D }));
}

TEST_F(Ppp, OwnRequestGoesOutWithEveryControlCharacterEscaped)
{
    Start();
    sent.clear();
    ppp->Poll();
    ASSERT_EQ(sent.size(), 1u);
    // 7E FF 03 C0 21 | 01 01 00 0E | 07 02 08 02 02 06 00 0A 00 00 | FCS 7E, controls escaped.
    const TBytes frame = Frame(kPppLCP, Control(1, 1, B({ 7, 2, 8, 2, 2, 6, 0, 0x0A, 0, 0 })));
    const auto expected = PppEncodeFrame(frame, 0, true);
    EXPECT_EQ(sent[0], TBytes(expected.begin(), expected.end()));
    EXPECT_EQ(sent[0][1], 0xFF);
    EXPECT_EQ(sent[0][2], 0x7D) << "03 escaped";
    EXPECT_TRUE(Logged("PPP/LCP  Option!   Id:001 Len:00014 Options: ProtCompress AddCompress ACCM[000A0000] "))
        << ::testing::PrintToString(monitor);
}

// Each case sends one Configure-Request to a fresh link and checks the answer: 2 is Ack, 3 is Nak
// with the value wanted instead, 4 is Reject.
TEST_F(Ppp, PeerRequestsAreCheckedOptionByOption)
{
    struct TCase {
        const char* name;
        bool chapWant;
        bool papCan;
        TBytes options;
        int code;
        // Not used when the code is 2, since an Ack must repeat the request's options unchanged.
        TBytes answer;
    };
    const TBytes chap = B({ 3, 5, 0xC2, 0x23, 5 });
    const TBytes unknown = B({ 0x0D, 3, 6 });
    const TBytes magic = B({ 5, 6, 1, 2, 3, 4 });
    // An MRU of 1500 is 05DC and 1400 is 0578. For the map, the Nak carries the bits asked joined
    // with the link's own: 0 becomes 000A0000, while FFFFFFFF already holds them and is
    // acknowledged. Of the two CHAP cases with an unknown option, only the one where CHAP is
    // wanted leaves CHAP out of the Reject.
    const std::vector<TCase> cases {
        { "MRU 1500, magic, PFC, ACFC", false, false, B({ 1, 4, 0x05, 0xDC, 5, 6, 1, 2, 3, 4, 7, 2, 8, 2 }), 2, {} },
        { "MRU 1400 repeated in a Nak", false, false, B({ 1, 4, 0x05, 0x78 }), 3, B({ 1, 4, 0x05, 0x78 }) },
        { "ACCM 0 gets the program's map", false, false, B({ 2, 6, 0, 0, 0, 0 }), 3, B({ 2, 6, 0, 0x0A, 0, 0 }) },
        { "ACCM with every bit of ours", false, false, B({ 2, 6, 0xFF, 0xFF, 0xFF, 0xFF }), 2, {} },
        { "unknown type rejected, magic with it", false, false, Cat(magic, unknown), 4, Cat(magic, unknown) },
        { "CHAP then unknown, CHAP not wanted", false, false, Cat(chap, unknown), 4, Cat(chap, unknown) },
        { "CHAP then unknown, CHAP wanted", true, false, Cat(chap, unknown), 4, unknown },
        { "CHAP with another algorithm", true, false, B({ 3, 5, 0xC2, 0x23, 0x80 }), 3, chap },
        { "PAP while PAP may not be used: CHAP offered", false, false, B({ 3, 4, 0xC0, 0x23 }), 3, chap },
        { "PAP allowed", false, true, B({ 3, 4, 0xC0, 0x23 }), 2, {} },
        { "another authentication protocol", false, false, B({ 3, 4, 0xC2, 0x27 }), 4, B({ 3, 4, 0xC2, 0x27 }) },
    };
    // Both settings are written for every case and before Start, so none is inherited from the
    // case before.
    for (const auto& c : cases) {
        (void)ppp->SetPropBool(TNodProtocolPPP::kPropCHAPWantAuth, c.chapWant);
        (void)ppp->SetPropBool(TNodProtocolPPP::kPropPAPCanAuth, c.papCan);
        Start();
        sent.clear();
        // The link has not been polled, so its own request has not gone out and the answer is the
        // only frame.
        const auto out = Give(kPppLCP, Control(1, 0x33, c.options));
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].protocol, kPppLCP);
        EXPECT_EQ(out[0].packet[0], c.code) << c.name;
        EXPECT_EQ(out[0].packet[1], 0x33) << c.name;
        const TBytes body(out[0].packet.begin() + 4, out[0].packet.end());
        EXPECT_EQ(body, c.code == 2 ? c.options : c.answer) << c.name;
        ppp->Stop();
    }
}

TEST_F(Ppp, AnAckedRequestOfIdentifier255KeepsItsIdentifier)
{
    Start();
    // 255 is the largest identifier a byte holds. The peer matches an answer by identifier, so the
    // Ack has to carry it back unchanged.
    const auto out = Give(kPppLCP, Control(1, 255, B({ 7, 2 })));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].packet[1], 255);
}

TEST_F(Ppp, OtherLcpCodes)
{
    Start();
    sent.clear();
    // Echo-Request: our own magic number (none negotiated: 0), the request's data back.
    auto out = Give(kPppLCP, Control(9, 7, B({ 0xDE, 0xAD, 0xBE, 0xEF, 'h', 'i' })));
    ASSERT_EQ(out.size(), 1u);
    // The first four bytes are the sender's magic number, so DE AD BE EF is replaced by the link's
    // own and only what follows is echoed.
    EXPECT_EQ(out[0].packet, Control(10, 7, B({ 0, 0, 0, 0, 'h', 'i' })));
    // Echo-Reply, Discard-Request and Identification are valid and draw nothing.
    for (int code : { 10, 11, 12 }) EXPECT_TRUE(Give(kPppLCP, Control(code, 8, B({ 0, 0, 0, 0 }))).empty()) << code;
    // Unknown codes draw a Code-Reject.
    out = Give(kPppLCP, Control(42, 9));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].packet, Control(7, 9));
    // An unknown protocol draws a Protocol-Reject with a new identifier.
    out = Give(0x8057, Control(1, 1));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].protocol, kPppLCP);
    EXPECT_EQ(out[0].packet[0], 8);
    // The identifier at index 1 is left out of the comparison because the link chooses it. Length
    // 6 is the header and the two bytes of the refused protocol.
    EXPECT_EQ(TBytes(out[0].packet.begin() + 2, out[0].packet.end()), B({ 0, 6, 0x80, 0x57 }));
    // A packet whose length runs past the frame is not used.
    EXPECT_TRUE(Give(kPppLCP, B({ 9, 1, 0, 40, 0, 0, 0, 0 })).empty());
    // Terminate-Request: Terminate-Ack, the link ends with End.
    out = Give(kPppLCP, Control(5, 0x21));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].packet, Control(6, 0x21));
    EXPECT_EQ(ppp->PppPhase(), TPppPhase::Ended);
    EXPECT_EQ(ppp->Phase(), TStatus::End);
    EXPECT_TRUE(Give(kPppLCP, Control(9, 1, B({ 0, 0, 0, 0 }))).empty()) << "nothing is dispatched once ended";

    // An ended link dispatches nothing, so the Protocol-Reject needs a new start.
    Start();
    (void)Give(kPppLCP, Control(8, 1, B({ 0x80, 0x57 })));
    EXPECT_EQ(ppp->Phase(), TStatus::ErrorUnknown) << "a Protocol-Reject closes";
}

TEST_F(Ppp, NakAndRejectOfOurRequestAndRetransmission)
{
    Start();
    // The first request has identifier 1, which both answers below name.
    auto out = StepAndTake();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(StepAndTake().empty()) << "nothing before the retransmit deadline";
    // The peer rejects PFC and ACFC and suggests a map: the request goes again at once without them.
    (void)Give(kPppLCP, Control(4, out[0].packet[1], B({ 7, 2, 8, 2 })));
    (void)Give(kPppLCP, Control(3, out[0].packet[1], B({ 2, 6, 0, 0, 0, 0x01 })));
    // Both answers arrive before the next Poll, so they are merged into a single request with the
    // next identifier, 2. The suggested map 00000001 is joined with the link's own 000A0000, which
    // gives 000A0001.
    out = StepAndTake();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].packet, Control(1, 2, B({ 2, 6, 0, 0x0A, 0, 0x01 })));
    // Unanswered: 10 requests 8 s apart, then No Connexion.
    int requests = 2;
    // Moves the clock one second per step. The bound of 200 only stops a link that never gives up;
    // ten requests take far less.
    for (int i = 0; i < 200 && ppp->Phase() == TStatus::Wait; ++i) {
        Run(1000);
        requests += static_cast<int>(StepAndTake().size());
    }
    // The total includes the first request and the one resent after the Reject and the Nak, so
    // those count against the limit too.
    EXPECT_EQ(requests, 10);
    EXPECT_EQ(ppp->Phase(), TStatus::NoConnexion);
}

// The peer sends no request of its own here: its Ack is enough to leave the Establish phase.
TEST_F(Ppp, AckToOurRequestAloneEndsLinkEstablishment)
{
    Start();
    // An Ack repeats the options of the request, which start after the four header bytes.
    auto out = StepAndTake();
    (void)Give(kPppLCP, Control(2, out[0].packet[1], TBytes(out[0].packet.begin() + 4, out[0].packet.end())));
    ppp->Poll();
    EXPECT_EQ(ppp->PppPhase(), TPppPhase::Authenticate);
}

TEST_F(Ppp, HoldTimeEndsAnIdleCallOnAModem)
{
    (void)modem->Hayes()->SetBool(true);
    Start();
    // 59 s and then 61 s without a frame from the peer lie on both sides of the one-minute limit.
    // The fixture switches Hayes off, which is why the retransmission test can run longer than
    // this and end with NoConnexion instead.
    Run(59000);
    ppp->Poll();
    EXPECT_EQ(ppp->Phase(), TStatus::Wait);
    Run(2000);
    ppp->Poll();
    EXPECT_EQ(ppp->Phase(), TStatus::End);
}

// Each side has its own half of the authentication: MustAuthenticate covers the program's login,
// PeerMustAuthenticate the caller's. The link reaches IpControl once both are done.
TEST_F(Ppp, PapBothWaysAndNoPasswordInTheMonitor)
{
    // The program identifies itself with PAP when the peer asks and PAP is allowed.
    modem->SetPppLogin("dorvan", "pw-of-the-program");
    (void)ppp->SetPropBool(TNodProtocolPPP::kPropPAPCanAuth, true);
    (void)ppp->SetPropBool(TNodProtocolPPP::kPropPAPWantAuth, true);
    Start(true);
    EXPECT_EQ(ppp->Login(), "dorvan");
    auto out = StepAndTake();
    ASSERT_EQ(out.size(), 1u);
    // The authentication option comes first in the request, so it is found right after the header.
    EXPECT_EQ(TBytes(out[0].packet.begin() + 4, out[0].packet.begin() + 8), B({ 3, 4, 0xC0, 0x23 }))
        << "an incoming caller is asked for PAP";
    (void)Give(kPppLCP, Control(2, out[0].packet[1], TBytes(out[0].packet.begin() + 4, out[0].packet.end())));
    (void)Give(kPppLCP, Control(1, 0x10, B({ 3, 4, 0xC0, 0x23 })));
    ppp->Poll();
    ASSERT_EQ(ppp->PppPhase(), TPppPhase::Authenticate);
    out = StepAndTake();
    // Two polls have run since sent was last emptied, so one frame also shows that the second poll
    // did not repeat the request.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].protocol, kPppPAP);
    const std::string login = "dorvan";
    const std::string pw = "pw-of-the-program";
    // Name and password each follow a byte with their length: 6 and "dorvan", then 17 and the
    // password, which makes a packet of 29 bytes with its header.
    TBytes request { static_cast<std::uint8_t>(login.size()) };
    request.insert(request.end(), login.begin(), login.end());
    request.push_back(static_cast<std::uint8_t>(pw.size()));
    request.insert(request.end(), pw.begin(), pw.end());
    // The link picks the identifier, so it is taken from the frame; everything else is fixed.
    EXPECT_EQ(out[0].packet, Control(1, out[0].packet[1], request));
    (void)Give(kPppPAP, Control(2, out[0].packet[1], B({ 0 })));
    EXPECT_FALSE(ppp->MustAuthenticate());

    // The caller identifies: a wrong password, a user of level 0, a disabled user, then the right one.
    struct TTry {
        std::string who;
        std::string password;
        int code;
    };
    // The accepted try comes last: it shows that three refusals neither end the call nor block a
    // later correct login.
    for (const auto& t : std::vector<TTry> {
             { "alice", "wrong", 3 }, { "guest0", "zero", 3 }, { "off", "offpw", 3 }, { "alice", "Secr3t!", 2 } }) {
        TBytes data { static_cast<std::uint8_t>(t.who.size()) };
        data.insert(data.end(), t.who.begin(), t.who.end());
        data.push_back(static_cast<std::uint8_t>(t.password.size()));
        data.insert(data.end(), t.password.begin(), t.password.end());
        out = Give(kPppPAP, Control(1, 0x61, data));
        ASSERT_EQ(out.size(), 1u);
        // The single 0 is the length of an empty message.
        EXPECT_EQ(out[0].packet, Control(t.code, 0x61, B({ 0 }))) << t.who;
    }
    EXPECT_FALSE(ppp->PeerMustAuthenticate());
    ppp->Poll();
    EXPECT_EQ(ppp->PppPhase(), TPppPhase::IpControl);
    // A request whose lengths run past the packet is refused, not read beyond.
    out = Give(kPppPAP, Control(1, 0x62, B({ 200, 'a' })));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].packet[0], 3);

    EXPECT_TRUE(Logged("PPP/PAP  Request   Id:")) << ::testing::PrintToString(monitor);
    EXPECT_TRUE(Logged("Log:\"alice\" PSW:\"****\""));
    // Goes through every line, so the refused tries and the program's own request are covered as
    // well.
    for (const std::string& line : monitor) {
        EXPECT_EQ(line.find("Secr3t!"), std::string::npos) << line;
        EXPECT_EQ(line.find("pw-of-the-program"), std::string::npos) << line;
    }
}

TEST_F(Ppp, ThePasswordIsNotSentByPapWhenPapIsNotAllowed)
{
    // A login is set so that there is a password that could be sent.
    modem->SetPppLogin("dorvan", "pw-of-the-program");
    Start();
    auto out = StepAndTake();
    out = Give(kPppLCP, Control(1, 0x10, B({ 3, 4, 0xC0, 0x23 })));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].packet[0], 3) << "PAP asked of us is answered with a Nak offering CHAP";
    // 40 s cover several retransmissions 8 s apart, and none of the frames may be PAP.
    for (int i = 0; i < 40; ++i) {
        Run(1000);
        for (const auto& f : StepAndTake()) EXPECT_NE(f.protocol, kPppPAP);
    }
}

TEST_F(Ppp, ChapBothWays)
{
    (void)ppp->SetPropBool(TNodProtocolPPP::kPropCHAPWantAuth, true);
    modem->SetPppLogin("dorvan", "pw-of-the-program");
    Start(true);
    auto out = StepAndTake();
    ASSERT_EQ(out.size(), 1u);
    // Type 3, length 5, protocol C223 and algorithm 5, which is MD5.
    EXPECT_EQ(TBytes(out[0].packet.begin() + 4, out[0].packet.begin() + 9), B({ 3, 5, 0xC2, 0x23, 5 }));
    (void)Give(kPppLCP, Control(2, out[0].packet[1], TBytes(out[0].packet.begin() + 4, out[0].packet.end())));
    (void)Give(kPppLCP, Control(1, 0x10, B({ 3, 5, 0xC2, 0x23, 5 })));
    ppp->Poll();
    ASSERT_EQ(ppp->PppPhase(), TPppPhase::Authenticate);

    // The peer challenges us: MD5(identifier, password, challenge) and our login.
    const TBytes challenge = B({ 1, 2, 3, 4, 5, 6, 7, 8 });
    // The value is preceded by its size, 8; the peer's name has no size of its own and runs to the
    // end of the packet.
    out = Give(kPppCHAP, Control(1, 0x44, Cat(B({ 8 }), Cat(challenge, B({ 'i', 's', 'p' })))));
    ASSERT_EQ(out.size(), 1u);
    // The order of the input is fixed by CHAP: identifier, password, challenge. The names are not
    // part of it.
    TBytes digestInput { 0x44 };
    const std::string pw = "pw-of-the-program";
    digestInput.insert(digestInput.end(), pw.begin(), pw.end());
    digestInput.insert(digestInput.end(), challenge.begin(), challenge.end());
    const TMd5Digest digest = Md5(digestInput);
    EXPECT_EQ(out[0].packet,
        Control(
            2, 0x44, Cat(Cat(B({ 16 }), TBytes(digest.begin(), digest.end())), B({ 'd', 'o', 'r', 'v', 'a', 'n' }))));
    (void)Give(kPppCHAP, Control(3, 0x44));
    EXPECT_FALSE(ppp->MustAuthenticate());

    // We challenge the caller: 16 random bytes, a new challenge at every try.
    auto challengeOf = [&]() {
        // Makes the next challenge due. The step may write other frames as well, so the last one
        // is taken.
        Run(8000);
        auto frames = StepAndTake();
        EXPECT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().protocol, kPppCHAP);
        // The size byte is at index 4, so the 16 challenge bytes are at 5 to 20, where the lines
        // below read them.
        EXPECT_EQ(frames.back().packet[4], 16);
        return frames.back().packet;
    };
    const TBytes first = challengeOf();
    const TBytes second = challengeOf();
    // Compared from index 5 on, so that a new identifier alone would not pass for a new challenge.
    EXPECT_NE(TBytes(first.begin() + 5, first.end()), TBytes(second.begin() + 5, second.end()));
    // Answers as the caller would: the digest is made from the identifier and the 16 bytes of the
    // given challenge, and the name follows it.
    auto answer = [&](const TBytes& ch, const std::string& name, const std::string& password, bool upper = false) {
        TBytes input { ch[1] };
        input.insert(input.end(), password.begin(), password.end());
        input.insert(input.end(), ch.begin() + 5, ch.begin() + 21);
        const TMd5Digest d = Md5(input);
        TBytes value(d.begin(), d.end());
        if (upper) value[0] ^= 0x20; // differs only as a letter's case would
        TBytes data = Cat(B({ 16 }), value);
        data.insert(data.end(), name.begin(), name.end());
        return Give(kPppCHAP, Control(2, ch[1], data));
    };
    // An old challenge's identifier, a wrong password, a changed digest, level 0, disabled: Failure.
    out = answer(first, "alice", "Secr3t!");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].packet[0], 4) << "old identifier";
    for (const auto& [who, password, upper] :
        std::vector<std::tuple<std::string, std::string, bool>> { { "alice", "wrong", false },
            { "alice", "Secr3t!", true }, { "guest0", "zero", false }, { "off", "offpw", false } }) {
        // All four answer the same challenge, and so does the correct one after them: a failure
        // doesn't use the challenge up.
        out = answer(second, who, password, upper);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].packet, Control(4, second[1])) << who;
    }
    EXPECT_TRUE(ppp->PeerMustAuthenticate());
    out = answer(second, "alice", "Secr3t!");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].packet, Control(3, second[1]));
    EXPECT_FALSE(ppp->PeerMustAuthenticate());
    for (const std::string& line : monitor) EXPECT_EQ(line.find("pw-of-the-program"), std::string::npos) << line;
}

TEST_F(Ppp, AuthenticationIsAskedOfCallersByDefault)
{
    Start(true);
    auto out = StepAndTake();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(TBytes(out[0].packet.begin() + 4, out[0].packet.begin() + 9), B({ 3, 5, 0xC2, 0x23, 5 }));
    // Refused CHAP: PAP is asked instead.
    (void)Give(kPppLCP, Control(4, out[0].packet[1], B({ 3, 5, 0xC2, 0x23, 5 })));
    // The Reject takes CHAP off the list, and the next step sends a new request at once with the
    // next method.
    out = StepAndTake();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(TBytes(out[0].packet.begin() + 4, out[0].packet.begin() + 8), B({ 3, 4, 0xC0, 0x23 }));
    // Refused again: nothing is left, the call is refused.
    (void)Give(kPppLCP, Control(4, out[0].packet[1], B({ 3, 4, 0xC0, 0x23 })));
    (void)StepAndTake();
    EXPECT_EQ(ppp->Phase(), TStatus::Refused);

    // The setting switches it off.
    ppp->Stop();
    (void)ppp->SetPropBool(TNodProtocolPPP::kPropAuthInOptional, true);
    Start(true);
    out = StepAndTake();
    ASSERT_EQ(out.size(), 1u);
    // The first option is now the protocol compression, at the place where the authentication
    // option stands in the requests above.
    EXPECT_EQ(out[0].packet[4], 7) << "no authentication option";
}

TEST_F(Ppp, IpControlAddressesDnsAndDatagramsThroughTheHub)
{
    (void)ppp->SetPropText(TNodProtocolPPP::kPropDestIP, "10.9.0.1");
    Start();
    // The peer asks for both compressions (7 and 8). Their Ack allows the link to shorten the
    // frames it sends from here on.
    OpenLcp(B({ 7, 2, 8, 2 }));
    ppp->Poll();
    ASSERT_EQ(ppp->PppPhase(), TPppPhase::IpControl);
    auto out = StepAndTake();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].protocol, kPppIPCP);
    // Only address and control are gone: 8021 doesn't fit in one byte, so the protocol keeps both.
    EXPECT_EQ(out[0].frame[0], 0x80) << "ACFC agreed: no address and control";
    const std::uint8_t id = out[0].packet[1];
    // Option 3 is the link's own address and 129 the primary DNS. Zeros ask the peer to fill them
    // in.
    EXPECT_EQ(out[0].packet, Control(1, id, B({ 3, 6, 0, 0, 0, 0, 129, 6, 0, 0, 0, 0 })));
    // The peer offers 0.0.0.0: a Nak with DestIP. Then its own address: Ack.
    out = Give(kPppIPCP, Control(1, 0x71, B({ 3, 6, 0, 0, 0, 0 })));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].packet, Control(3, 0x71, B({ 3, 6, 10, 9, 0, 1 })));
    out = Give(kPppIPCP, Control(1, 0x72, B({ 3, 6, 10, 9, 0, 1, 2, 6, 0, 0x2D, 0x0F, 0x01 })));
    ASSERT_EQ(out.size(), 1u);
    // A Reject lists only what is refused, so the acceptable address is not in it. The peer has to
    // ask again without the compression.
    EXPECT_EQ(out[0].packet, Control(4, 0x72, B({ 2, 6, 0, 0x2D, 0x0F, 0x01 }))) << "compression rejected";
    out = Give(kPppIPCP, Control(1, 0x73, B({ 3, 6, 10, 9, 0, 1 })));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].packet[0], 2);
    EXPECT_EQ(ppp->PeerAddress(), 0x0A090001u);
    // The provider gives our address and its DNS through a Nak: adopted, DNS no longer asked.
    (void)Give(kPppIPCP, Control(3, id, B({ 3, 6, 10, 9, 0, 2, 129, 6, 10, 9, 0, 53 })));
    out = StepAndTake();
    ASSERT_EQ(out.size(), 1u);
    // The address from the Nak is asked for again so that the peer can acknowledge it, while the
    // DNS option is gone.
    EXPECT_EQ(out[0].packet, Control(1, out[0].packet[1], B({ 3, 6, 10, 9, 0, 2 })));
    (void)Give(kPppIPCP, Control(2, out[0].packet[1], B({ 3, 6, 10, 9, 0, 2 })));
    ppp->Poll();
    ASSERT_EQ(ppp->PppPhase(), TPppPhase::Network);
    EXPECT_EQ(hub->WanDns(), 0x0A090035u);
    EXPECT_EQ(modem->Address(), 0x0A090002u);
    EXPECT_TRUE(modem->IsUp());

    // An echo request from the peer comes back through the hub as an echo reply, IP framed with ACFC+PFC.
    const std::string data = "ppp-ping";
    // Type 8 is an echo request. Bytes 2 and 3 hold the checksum and must be 0 while it is
    // computed; 1234 is the identifier and 1 the sequence number.
    TBytes icmp = B({ 8, 0, 0, 0, 0x12, 0x34, 0, 1 });
    icmp.insert(icmp.end(), data.begin(), data.end());
    std::uint32_t sum = 0;
    // The Internet checksum: 16-bit words are added high byte first, an odd last byte is padded
    // with 0, the carries are folded back in, and the complement is stored.
    for (std::size_t i = 0; i < icmp.size(); i += 2)
        sum += static_cast<std::uint32_t>(icmp[i] << 8 | (i + 1 < icmp.size() ? icmp[i + 1] : 0));
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    icmp[2] = static_cast<std::uint8_t>(~sum >> 8);
    icmp[3] = static_cast<std::uint8_t>(~sum);
    TBytes ip
        = B({ 0x45, 0, 0, static_cast<int>(20 + icmp.size()), 0, 7, 0, 0, 64, 1, 0, 0, 10, 9, 0, 1, 10, 9, 0, 2 });
    sum = 0;
    // Unlike ICMP's, this checksum covers the 20 header bytes only, so it is done before the ICMP
    // part is appended.
    for (std::size_t i = 0; i < 20; i += 2) sum += static_cast<std::uint32_t>(ip[i] << 8 | ip[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = static_cast<std::uint8_t>(~sum >> 8);
    ip[11] = static_cast<std::uint8_t>(~sum);
    ip.insert(ip.end(), icmp.begin(), icmp.end());
    // A frame in its shortest form: no address and control, and the protocol 0021 sent as 21.
    ppp->Dispatch(Cat(B({ 0x21 }), ip));
    EXPECT_TRUE(Logged("PPP/IPv4")) << ::testing::PrintToString(monitor);
    std::vector<TSentFrame> frames;
    // The reply is made by the hub and written by the link, so each round sweeps the one and polls
    // the other. It stops at the first frame, or after three rounds without one.
    for (int i = 0; i < 3 && frames.empty(); ++i) {
        hub->Sweep();
        ppp->Poll();
        frames = Take();
    }
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame[0], 0x21) << "ACFC and PFC: the frame starts with the protocol's low byte";
    IPv4Header header;
    ASSERT_TRUE(IPv4ReadHeader(frames[0].packet, header));
    // The reply swaps the request's addresses.
    EXPECT_EQ(header.source, 0x0A090002u);
    EXPECT_EQ(header.destination, 0x0A090001u);
    const TBytes reply(frames[0].packet.begin() + 20, frames[0].packet.end());
    // Type 0 is an echo reply. The data starts after the 8 bytes of the ICMP header.
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(TBytes(reply.begin() + 8, reply.end()), TBytes(data.begin(), data.end()));
    EXPECT_GT(ppp->BytesReceived(), 0u);
    EXPECT_GT(ppp->BytesSent(), 0u);
    // Nothing goes out while the transmit ring is short of room.
    room = 2999;
    // The same request that was answered above. The link sees the lower room through the callback
    // given to Attach.
    ppp->Dispatch(Cat(B({ 0x21 }), ip));
    hub->Sweep();
    for (int i = 0; i < 5; ++i) ppp->Poll();
    EXPECT_TRUE(Take().empty());
}

TEST_F(Ppp, MonitorLinesOfEachProtocol)
{
    struct TCase {
        std::uint16_t protocol;
        TBytes packet;
        const char* text;
    };
    const std::vector<TCase> cases {
        { kPppLCP, Control(1, 1, B({ 1, 4, 5, 0xDC, 5, 6, 1, 2, 3, 4, 0x40, 2 })),
            "PPP/LCP  Option!   Id:001 Len:00016 Options: MRU[05DC] MagicNumber[01020304] ???64 " },
        { kPppLCP, Control(9, 2, B({ 0, 0, 0, 0 })), "PPP/LCP  Echo!     Id:002 Len:00008 [00000000]" },
        { kPppLCP, Control(99, 2),
            "PPP/LCP  ?"
            "?(99)?"
            "?  Id:002 Len:00004 " },
        { kPppIPCP, Control(3, 4, B({ 3, 6, 10, 0, 0, 1, 129, 6, 8, 8, 8, 8, 2, 6, 0, 0x2D, 0x0F, 1 })),
            "PPP/IPCP OptionNAK Id:004 Len:00022 Options: IPAddress  [10.0.0.1] IPPrimDNS  [8.8.8.8] IPCompression "
            "[002D0F01] " },
        { kPppPAP, Control(1, 5, B({ 2, 'm', 'e', 3, 'p', 'w', 'd' })),
            "PPP/PAP  Request   Id:005 Len:00011 Log:\"me\" PSW:\"****\"" },
        { kPppPAP, Control(3, 5, B({ 2, 'n', 'o' })), "PPP/PAP  NAK       Id:005 Len:00007 Info:\"no\"" },
        { kPppCHAP, Control(1, 6, B({ 2, 0xAB, 0xCD, 'x' })),
            "PPP/CHAP  Challenge Id:006 Len:00008 Challenge:\"AB|CD\" Who:\"x\"" },
        { kPppCHAP, Control(4, 6, B({ 'n', 'o' })), "PPP/CHAP  Failure   Id:006 Len:00006 Echec:\"no\"" },
        { kPppCCP, B({ 1, 2 }), "PPP/CCP  [0102]" },
        { 0x1234, B({ 0xFF }), "PPP/???  [FF]" },
        { kPppIP, B({ 0x45, 0 }), "PPP/IP Error ####" },
    };
    for (const auto& c : cases) EXPECT_EQ(PppPacketText(c.protocol, c.packet), c.text);
}

TEST_F(Ppp, PropertiesAndLimits)
{
    EXPECT_EQ(TNod::ClassCode(TNodProtocolPPP::StaticClass()), 516);
    EXPECT_EQ(TNod::ClassCaption(TNodProtocolPPP::StaticClass()), "PPP Protocol");
    EXPECT_EQ(ppp->GetPropText(TNodProtocolPPP::kPropACCM), "000A0000");
    EXPECT_TRUE(ppp->GetPropBool(TNodProtocolPPP::kPropAddCompress));
    EXPECT_EQ(ppp->GetPropLong(TNodProtocolPPP::kPropTimeHoldOut), 45);
    EXPECT_EQ(ppp->GetPropLong(TNodProtocolPPP::kPropTimeHoldIn), 120);
    (void)ppp->SetPropText(TNodProtocolPPP::kPropTimeHoldOut, "0");
    // 0 doesn't mean hanging up at once: it becomes 32767, the longest time. Below, a time that is
    // too short is raised to 10.
    EXPECT_EQ(ppp->GetPropLong(TNodProtocolPPP::kPropTimeHoldOut), 32767);
    (void)ppp->SetPropText(TNodProtocolPPP::kPropTimeHoldIn, "3");
    EXPECT_EQ(ppp->GetPropLong(TNodProtocolPPP::kPropTimeHoldIn), 10);
    EXPECT_EQ(PppAccmFromText("000A0000"), 0x000A0000u);
    // Characters that are not hex digits are skipped, so this reads as ffff.
    EXPECT_EQ(PppAccmFromText("ff-ff"), 0xFFFFu);
    EXPECT_EQ(PppAccmFromText("800000001"), 0x80000000u) << "beyond 8 characters nothing is read";
    // The link was never started in this test, so this is also its state at rest.
    EXPECT_EQ(ppp->PhaseText(), "End");
}

TEST_F(Ppp, ReceivingFromTheSerialLine)
{
    Start();
    TSerial port(1, nullptr, 4096, 4096, 0, 0, 8, 1);
    const auto bytes = PppEncodeFrame(Frame(kPppLCP, Control(9, 3, B({ 1, 2, 3, 4 }))), 0xFFFFFFFF, true);
    TBytes line { 0x41, 0x42 }; // noise before the first flag makes a dropped frame
    line.insert(line.end(), bytes.begin(), bytes.end());
    for (std::uint8_t b : line) ASSERT_TRUE(port.PutRx(b));
    sent.clear();
    // Goes the whole way: the bytes come out of the port, through the reader and into the
    // dispatcher, which writes the Echo-Reply. The flag that ends the noise also opens the good
    // frame, so nothing is lost after it.
    ppp->OnReceive(port);
    const auto out = Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].packet[0], 10);
    EXPECT_TRUE(Logged("----4142")) << ::testing::PrintToString(monitor);
}

TEST(PppFraming, RandomAndMutatedLinesNeverBreakTheReader)
{
    std::vector<TBytes> seeds;
    // Valid frames of several protocols, so that the changed lines still get past the first checks
    // and into the parsers.
    for (const auto& frame :
        { Frame(kPppLCP, Control(1, 1, B({ 1, 4, 5, 0xDC, 2, 6, 0, 0, 0, 0, 3, 5, 0xC2, 0x23, 5 }))),
            Frame(kPppPAP, Control(1, 2, B({ 2, 'm', 'e', 2, 'p', 'w' }))),
            Frame(kPppCHAP, Control(1, 3, B({ 2, 1, 2 }))), Frame(kPppIPCP, Control(3, 4, B({ 3, 6, 1, 2, 3, 4 }))),
            Cat(B({ 0x21 }), TBytes(40, 0x45)) }) {
        const auto line = PppEncodeFrame(frame, 0xFFFFFFFF, true);
        seeds.emplace_back(line.begin(), line.end());
    }
    // The seed is fixed, so a failing round comes back at every run.
    std::mt19937 random(20261216);
    for (int round = 0; round < 3000; ++round) {
        TBytes bytes;
        // A third of the rounds are noise with many flags and escapes: about one byte in four is
        // 7E and nearly one in five 7D, which gives short and aborted frames far more often than
        // even chances would.
        if (round % 3 == 0) {
            bytes.resize(random() % 200);
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0x7E : random() % 4 == 0 ? 0x7D : random());
        } else {
            for (int n = 0; n < 3; ++n) bytes = Cat(bytes, seeds[random() % seeds.size()]);
            // The limit is drawn again at each pass, so between 0 and 5 bytes are changed.
            for (int n = 0; n < static_cast<int>(random() % 6); ++n)
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
            // Half of the changed lines are also cut at any point, even to nothing, which can
            // leave a frame or an escape open.
            if (round % 3 == 2) bytes.resize(random() % (bytes.size() + 1));
        }
        // No result is compared: the test passes if every call returns.
        FuzzPpp(bytes);
    }
}

TEST_F(Ppp, RandomPacketsInEveryPhaseNeverBreakTheLink)
{
    std::mt19937 random(20261217);
    const std::uint16_t protocols[] = { kPppLCP, kPppPAP, kPppCHAP, kPppIPCP, kPppIP, 0x8057 };
    for (int call = 0; call < 6; ++call) {
        // Odd calls are incoming, so the states in which the caller must authenticate are reached
        // too.
        Start(call % 2 == 1);
        for (int round = 0; round < 400; ++round) {
            TBytes packet(random() % 40);
            for (auto& b : packet) b = static_cast<std::uint8_t>(random());
            // Half of the packets long enough get a likely header: a code from 1 to 12 and a
            // length that is either true or anywhere from 0 to 59, so it may be under 4 or run
            // past the packet.
            if (packet.size() >= 4 && random() % 2) {
                packet[0] = static_cast<std::uint8_t>(1 + random() % 12);
                packet[2] = 0;
                packet[3] = static_cast<std::uint8_t>(random() % 2 ? packet.size() : random() % 60);
            }
            ppp->Dispatch(Frame(protocols[random() % 6], packet));
            // Eight times per call, so that retransmissions and phase changes mix with the random
            // input. A packet that ends the link leaves the rest of the call ignored, and the next
            // Start begins again.
            if (round % 50 == 0) {
                Run(3000);
                ppp->Poll();
            }
            // Whatever came in, each frame that goes out must be well formed; Decode checks this
            // and its result is not needed.
            for (const auto& raw : sent) (void)Decode(raw);
            sent.clear();
        }
        ppp->Stop();
    }
}

} // namespace

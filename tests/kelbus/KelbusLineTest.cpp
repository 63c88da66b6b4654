// The KelBUS line port: frames and their line form byte for byte, the receive automaton fed byte strings
// (its states, what it drops, what it hands to the handler), the answer sent within the same poll, frames
// that cannot be sent, and the statistics. The port has no device (port 0): the tests push bytes into its
// receive ring and read its transmit ring. Expected bytes come from the test's own CRC and stuffing.

#include "entries/FuzzKelbus.h"
#include "entries/FuzzSeeds.h"
#include "kelbus/Hard_KelBus.h"
#include "kernel/K2CodePath.h"
#include "kernel/K2Context.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

// CRC-16/MODBUS, bit by bit, as the line's description gives it.
std::uint16_t Crc(std::string_view bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int i = 0; i < 8; ++i) crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

std::string WithCrc(std::string frame)
{
    const std::uint16_t crc = Crc(frame);
    frame += static_cast<char>(crc & 0xFF);
    frame += static_cast<char>(crc >> 8);
    return frame;
}

// STX, bytes 2, 3 and 16 sent as DLE and the byte plus 0x80, ETX.
std::string Wire(std::string_view frameWithCrc)
{
    std::string wire = "\x02";
    for (char c : frameWithCrc) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == 2 || b == 3 || b == 16) {
            wire += '\x10';
            wire += static_cast<char>(b + 0x80);
        } else {
            wire += c;
        }
    }
    return wire + "\x03";
}

// The same with the frame's byte at `at` written as `form` (a loose escape, a doubled DLE).
std::string WireWith(std::string_view frameWithCrc, std::size_t at, std::string_view form)
{
    const std::string head = Wire(frameWithCrc.substr(0, at));
    const std::string tail = Wire(frameWithCrc.substr(at + 1));
    return head.substr(0, head.size() - 1) + std::string(form) + tail.substr(1);
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

std::string Hex(std::string_view bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

class KelbusLine : public ::testing::Test {
protected:
    void Make(TKelbusMode mode, std::uint32_t ownId = 0x102)
    {
        port = std::make_unique<TComKelBUS>(
            0,
            [this](std::string& next) {
                if (!toBuild.empty()) {
                    next = toBuild.front();
                    toBuild.erase(toBuild.begin());
                }
            },
            [this](std::string_view frame, std::string& reply) {
                handled.emplace_back(frame);
                reply = answer;
            },
            6, ownId);
        port->SetMode(mode);
        handled.clear();
    }
    void Feed(std::string_view bytes)
    {
        for (char c : bytes) ASSERT_TRUE(port->PutRx(static_cast<std::uint8_t>(c)));
        port->DataReceived();
    }
    std::string Sent()
    {
        std::string bytes;
        std::uint8_t b = 0;
        while (port->GetTx(b)) bytes += static_cast<char>(b);
        return bytes;
    }

    TKernelContext kernel;
    TFakeClock clock;
    std::unique_ptr<TComKelBUS> port;
    std::vector<std::string> handled;
    std::vector<std::string> toBuild;
    std::string answer;
};

TEST(KelbusFrame, LineFormOfTheWorkedVectors)
{
    struct TCase {
        std::string frame;
        std::string wire;
    };
    const std::vector<TCase> cases {
        // The identification broadcast: CRC 0xE019, low byte first.
        { Bytes({ 0x21, 0x00 }), Bytes({ 0x02, 0x21, 0x00, 0x19, 0xE0, 0x03 }) },
        // The start of identification.
        { Bytes({ 0x20, 0x00 }), Wire(WithCrc(Bytes({ 0x20, 0x00 }))) },
        // A data byte 0x10 goes as 10 90, identifier bytes 02 and 03 as 10 82 and 10 83.
        { Bytes({ 0x04, 0x05, 0x00, 0x00, 0x02, 0x03, 0x10 }),
            Wire(WithCrc(Bytes({ 0x04, 0x05, 0x00, 0x00, 0x02, 0x03, 0x10 }))) },
    };
    for (const TCase& c : cases) EXPECT_EQ(Hex(KelbusLineForm(c.frame)), Hex(c.wire)) << Hex(c.frame);
    EXPECT_NE(Wire(WithCrc(Bytes({ 0x04, 0x05, 0x00, 0x00, 0x02, 0x03, 0x10 }))).find("\x10\x90"), std::string::npos);

    // CRC bytes equal to 2, 3 or 16 are stuffed like data: find frames whose CRC has one, low and high.
    bool found = false;
    for (int b = 0; b < 65536 && !found; ++b) {
        const std::string frame = Bytes({ 0x44, 0x06, 0, 0, 0, 1, b >> 8, b & 0xFF });
        const std::uint16_t crc = Crc(frame);
        const int lo = crc & 0xFF;
        const int hi = crc >> 8;
        const auto special = [](int x) { return x == 2 || x == 3 || x == 16; };
        if (special(lo) && special(hi)) {
            found = true;
            EXPECT_EQ(Hex(KelbusLineForm(frame)), Hex(Wire(WithCrc(frame))));
            EXPECT_NE(KelbusLineForm(frame).find(Bytes({ 0x10, lo + 0x80, 0x10, hi + 0x80, 0x03 })), std::string::npos);
        }
    }
    EXPECT_TRUE(found);
}

TEST(KelbusFrame, MakeFrameAndIdentifiers)
{
    EXPECT_EQ(Hex(KelbusMakeFrame(0x01, 0x01020304, "")), "01 04 01 02 03 04");
    EXPECT_EQ(Hex(KelbusMakeFrame(0x04, 0xA0B0C0D0, "\x07")), "04 05 A0 B0 C0 D0 07");
    EXPECT_EQ(Hex(KelbusMakeBroadcast(0x0E, Bytes({ 1, 2 }))), "2E 02 01 02");
    EXPECT_EQ(KelbusStrToId(KelbusIdToStr(0xDEADBEEF)), 0xDEADBEEFu);
    EXPECT_EQ(KelbusStrToId("\x01\x02"), 0u);
    EXPECT_EQ(KelbusFrameId(KelbusMakeFrame(0x41, 0x102, "")), 0x102u);
    EXPECT_EQ(KelbusFrameId(Bytes({ 0x21, 0 })), 0u);
}

TEST(KelbusFrame, TooLongOnceStuffedIsNeverFramed)
{
    // Around the limit: a frame is framed exactly when STX, its stuffed bytes with CRC and ETX fit in 255.
    int framed = 0;
    int refused = 0;
    for (int n = 245; n <= 254; ++n) {
        for (const char filler : { 'A', '\x10' }) {
            std::string frame = Bytes({ 0x24, n - 2 }) + std::string(static_cast<std::size_t>(n - 2), 'A');
            frame[5] = filler;
            const std::string expected = Wire(WithCrc(frame));
            const std::string line = KelbusLineForm(frame);
            if (expected.size() > 255) {
                EXPECT_TRUE(line.empty()) << n;
                ++refused;
            } else {
                EXPECT_EQ(line, expected) << n;
                ++framed;
            }
        }
    }
    EXPECT_GT(framed, 0);
    EXPECT_GT(refused, 0);
}

// The line form written into one kept line, frame after frame, against the test's own CRC and stuffing: random
// frames of every length up to the longest, with bytes to stuff at their ends and in runs (alone, in pairs,
// filling a block), a shorter frame after a longer one (the line's former bytes must not show), and the frames
// too long once stuffed. The writer takes 16 bytes at a time where the processor can and 8 otherwise: both.
class KelbusLineForms : public ::testing::TestWithParam<TCodePath> {
protected:
    void SetUp() override { ForceCodePath(GetParam()); }
    void TearDown() override { ForceCodePath(TCodePath::Hardware); }
};

INSTANTIATE_TEST_SUITE_P(CodePaths, KelbusLineForms, ::testing::Values(TCodePath::Hardware, TCodePath::Portable),
    [](const auto& info) { return std::string(info.param == TCodePath::Hardware ? "Vector" : "Portable"); });

TEST_P(KelbusLineForms, IntoAKeptLineAgreesWithTheSimpleForm)
{
    std::mt19937 random(1010);
    std::string line;
    // An empty frame has the CRC of an empty text, 0, as the kernel gives it.
    ASSERT_TRUE(KelbusLineFormTo("", line));
    EXPECT_EQ(Hex(line), "02 00 00 03");
    for (int round = 0; round < 3000; ++round) {
        std::string frame(1 + random() % 254, '\0');
        const unsigned density = 1 + random() % 30;
        for (char& c : frame) c = static_cast<char>(random() % density == 0 ? "\x02\x03\x10"[random() % 3] : random());
        if (random() % 4 == 0) frame.front() = '\x10';
        if (random() % 4 == 0) frame.back() = '\x02';
        if (random() % 5 == 0) {
            // A stretch of bytes to stuff, across a block's end.
            const std::size_t at = random() % frame.size();
            for (std::size_t k = at; k < std::min(frame.size(), at + 1 + random() % 20); ++k)
                frame[k] = "\x02\x03\x10"[random() % 3];
        }
        const std::string expected = Wire(WithCrc(frame));
        const bool fits = KelbusLineFormTo(frame, line);
        ASSERT_EQ(fits, expected.size() <= 255) << Hex(frame);
        ASSERT_EQ(Hex(line), fits ? Hex(expected) : "") << Hex(frame);
        ASSERT_EQ(KelbusLineForm(frame), line);
    }
}

TEST(KelbusFrame, IdentityRecordRoundTrip)
{
    TKelbusIdentity id;
    id.id = 0x01020304;
    id.version = 0x21;
    id.di = 8;
    id.kind = 0x80;
    id.sub[15] = 5;
    const std::string record = id.Record();
    ASSERT_EQ(record.size(), 28u);
    EXPECT_EQ(Hex(record.substr(0, 6)), "04 03 02 01 21 08");
    TKelbusIdentity back;
    ASSERT_TRUE(back.FromRecord(record));
    EXPECT_EQ(back, id);
    EXPECT_FALSE(back.FromRecord(record.substr(1)));
    // An identification answer of 8 bytes leaves the rack places at 0.
    back.SetTail(Bytes({ 1, 2, 3, 4, 5, 6, 0xC0, 0 }));
    EXPECT_EQ(back.kind, 0xC0);
    EXPECT_TRUE(back.IsMaster());
    EXPECT_EQ(back.sub[15], 0);
}

// ---- Receiving

struct TRxCase {
    const char* name;
    TKelbusMode mode;
    std::string wire;
    std::vector<std::string> frames; // handed to the handler, CRC removed
    std::uint32_t crcErrors;
};

TEST_F(KelbusLine, ReceiveAutomaton)
{
    const std::string poll = KelbusMakeFrame(0x04, 0x102, Bytes({ 0x10, 0x02 }));
    const std::string other = KelbusMakeFrame(0x04, 0x103, "");
    const std::string answer41 = KelbusMakeFrame(0x41, 0x102, Bytes({ 0, 8, 0, 0, 0, 0, 0, 0 }));
    const std::string ab = KelbusMakeFrame(0x04, 0x102, "AB");
    std::string badCrc = WithCrc(poll);
    badCrc.back() = static_cast<char>(badCrc.back() ^ 1);
    std::string trailing = Wire(WithCrc(other));
    trailing.insert(trailing.size() - 1, "zz\x10");
    const std::vector<TRxCase> cases {
        { "broadcast with L 0 ends after its CRC", TKelbusMode::Slave, Wire(WithCrc(Bytes({ 0x21, 0 }))),
            { Bytes({ 0x21, 0 }) }, 0 },
        { "stuffed data come back", TKelbusMode::Slave, Wire(WithCrc(poll)), { poll }, 0 },
        { "another module's identifier is dropped", TKelbusMode::Slave, Wire(WithCrc(other)), {}, 0 },
        { "a master takes any identifier", TKelbusMode::Listening, Wire(WithCrc(other)), { other }, 0 },
        { "identifier with L 3 is dropped at the length", TKelbusMode::Listening,
            Wire(WithCrc(Bytes({ 0x04, 0x03, 0, 0, 1, 2, 0 }))), {}, 0 },
        { "bad CRC is counted, not handled", TKelbusMode::Slave, Wire(badCrc), {}, 1 },
        { "a raw STX inside a frame restarts reception", TKelbusMode::Slave,
            Wire(WithCrc(poll)).substr(0, 5) + Wire(WithCrc(poll)), { poll }, 0 },
        { "control bytes with bit 7 are ignored", TKelbusMode::Slave, "\x02\x84" + Wire(WithCrc(poll)).substr(1),
            { poll }, 0 },
        { "ETX alone returns to idle", TKelbusMode::Slave, Bytes({ 0x02, 0x21, 0x03, 0x00 }), {}, 0 },
        { "noise outside frames is ignored", TKelbusMode::Slave, "abc" + Wire(WithCrc(poll)), { poll }, 0 },
        { "a master listening hears answers", TKelbusMode::Listening, Wire(WithCrc(answer41)), { answer41 }, 0 },
        { "a DLE before a byte with bit 7 clear keeps the byte", TKelbusMode::Slave,
            WireWith(WithCrc(ab), 6,
                "\x10"
                "A"),
            { ab }, 0 },
        { "a DLE before a byte with bit 7 set clears the bit", TKelbusMode::Slave, WireWith(WithCrc(ab), 7, "\x10\xC2"),
            { ab }, 0 },
        { "a DLE after a DLE counts once", TKelbusMode::Slave, WireWith(WithCrc(poll), 6, "\x10\x10\x90"), { poll },
            0 },
        { "bytes between a frame's end and its ETX are skipped", TKelbusMode::Listening, trailing, { other }, 0 },
    };
    for (const TRxCase& c : cases) {
        Make(c.mode);
        handled.clear();
        Feed(c.wire);
        EXPECT_EQ(handled, c.frames) << c.name;
        EXPECT_EQ(port->LineStats().crc, c.crcErrors) << c.name;
        EXPECT_EQ(port->EventCounter(), c.crcErrors) << c.name;
        EXPECT_EQ(port->LineStats().rx, c.frames.size()) << c.name;
        EXPECT_EQ(port->RxState(), TKelbusRxState::Idle) << c.name;
    }
}

TEST_F(KelbusLine, SlaveAcceptsOnlyItsOwnIdentifierBytes)
{
    struct TCase {
        std::uint32_t frameId;
        bool accepted;
    };
    for (const TCase c : { TCase { 0x102, true }, TCase { 0x201, false }, TCase { 0x1000102, false },
             TCase { 0x103, false }, TCase { 0x00010200, false } }) {
        Make(TKelbusMode::Slave, 0x102);
        Feed(Wire(WithCrc(KelbusMakeFrame(0x1B, c.frameId, ""))));
        EXPECT_EQ(handled.size(), c.accepted ? 1u : 0u) << std::hex << c.frameId;
    }
}

TEST_F(KelbusLine, FrameOverTheLongestIsAbandoned)
{
    Make(TKelbusMode::Listening);
    // L = 255 announces 259 bytes: reception gives up at 255 and waits for the next STX.
    std::string frame = Bytes({ 0x24, 0xFF }) + std::string(255, 'x');
    Feed(Wire(WithCrc(frame)));
    EXPECT_TRUE(handled.empty());
    const std::string poll = KelbusMakeFrame(0x44, 0x5, "a");
    Feed(Wire(WithCrc(poll)));
    EXPECT_EQ(handled, std::vector<std::string> { poll });
}

TEST_F(KelbusLine, SlaveStopsReadingAtAnAnswer)
{
    Make(TKelbusMode::Slave);
    const std::string reply = Wire(WithCrc(KelbusMakeFrame(0x44, 0x555, "zz")));
    const std::string next = Wire(WithCrc(KelbusMakeFrame(0x04, 0x102, "")));
    Feed(reply + next);
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(port->RxState(), TKelbusRxState::Control);
    // The rest waits; the next polls take the answer's bytes as control candidates until its ETX, then the
    // request is read.
    for (int i = 0; i < 20 && handled.empty(); ++i) port->DataReceived();
    EXPECT_EQ(handled.size(), 1u);
}

TEST_F(KelbusLine, RequestHeardWhileHoldingIsACollision)
{
    Make(TKelbusMode::Holding);
    const std::string request = Wire(WithCrc(KelbusMakeFrame(0x04, 0x7, "")));
    Feed(request + request);
    EXPECT_TRUE(port->Collision());
    EXPECT_TRUE(handled.empty());
    EXPECT_GT(port->RxCount(), 0u); // reading stopped
    port->DataReceived();
    EXPECT_TRUE(handled.empty()); // control bytes ignored while the flag stands
    port->Listen();
    EXPECT_FALSE(port->Collision());
    EXPECT_EQ(port->Mode(), TKelbusMode::Listening);
    Feed(request);
    EXPECT_EQ(handled.size(), 1u);
}

// ---- Sending

TEST_F(KelbusLine, AnswerLeavesWithinTheSamePoll)
{
    Make(TKelbusMode::Slave);
    answer = KelbusMakeFrame(0x43, 0x102, "\x01");
    Feed(Wire(WithCrc(KelbusMakeFrame(0x1B, 0x102, ""))));
    EXPECT_EQ(Hex(Sent()), Hex(Wire(WithCrc(answer))));
    EXPECT_EQ(port->LineStats().tx, 1u);
    EXPECT_TRUE(port->Pending().empty());
}

TEST_F(KelbusLine, HoldingMasterAsksTheBuilderAfterAnAnswer)
{
    Make(TKelbusMode::Holding);
    toBuild = { KelbusMakeFrame(0x04, 0x9, "") };
    Feed(Wire(WithCrc(KelbusMakeFrame(0x44, 0x8, "ab"))));
    EXPECT_EQ(handled.size(), 1u);
    EXPECT_EQ(Hex(Sent()), Hex(Wire(WithCrc(KelbusMakeFrame(0x04, 0x9, "")))));
    // A bad frame gets no handler call, but the line still goes on.
    toBuild = { KelbusMakeFrame(0x04, 0xA, "") };
    Feed(Bytes({ 0x02, 0x44, 0x04, 0, 0, 0, 8, 0x12, 0x34, 0x03 }));
    EXPECT_EQ(Hex(Sent()), Hex(Wire(WithCrc(KelbusMakeFrame(0x04, 0xA, "")))));
    EXPECT_EQ(port->LineStats().crc, 1u);
}

TEST_F(KelbusLine, WritePortAsksTheBuilderWhenNothingWaits)
{
    Make(TKelbusMode::Holding);
    toBuild = { Bytes({ 0x21, 0 }) };
    (void)port->WritePort();
    EXPECT_EQ(Hex(Sent()), "02 21 00 19 E0 03");
    (void)port->WritePort();
    EXPECT_EQ(Sent(), "");
}

TEST_F(KelbusLine, FrameThatCannotBeSentIsCountedAsAnError)
{
    Make(TKelbusMode::Holding);
    // Too long once stuffed.
    toBuild = { KelbusMakeFrame(0x04, 0x1, std::string(245, '\x10')) };
    (void)port->WritePort();
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(port->LineStats().tx, 0u);
    EXPECT_EQ(port->LineStats().len, 1u);
    // No room in the transmit ring (no device drains it here).
    const std::string frame = KelbusMakeFrame(0x04, 0x1, std::string(200, 'a'));
    int sent = 0;
    for (int i = 0; i < 10; ++i) {
        toBuild = { frame };
        (void)port->WritePort();
        sent = static_cast<int>(port->LineStats().tx);
    }
    EXPECT_EQ(sent, static_cast<int>(TComKelBUS::kRingSize - 1) / static_cast<int>(Wire(WithCrc(frame)).size()));
    EXPECT_EQ(port->LineStats().overload, static_cast<std::uint32_t>(10 - sent));
    EXPECT_EQ(port->TxCount() % Wire(WithCrc(frame)).size(), 0u); // whole frames only
}

// ---- Statistics

// ---- The run-taking receiver against the byte-by-byte automaton it replaced

// The automaton one byte at a time, as the line's description gives it, over a queue of waiting bytes.
struct TSimpleReceiver {
    TKelbusMode mode = TKelbusMode::Slave;
    std::uint32_t ownId = 0x102;
    int state = 0;
    bool escape = false;
    bool collision = false;
    std::string frame;
    std::size_t expected = 0;
    std::string waiting;
    std::vector<std::pair<std::string, std::size_t>> handled; // frame, bytes still waiting when handed over
    std::uint32_t rx = 0;
    std::uint32_t crc = 0;
    std::int32_t lastActivity = 0; // uptime of the last control byte accepted

    void Run()
    {
        bool stop = false;
        while (!stop && !waiting.empty()) {
            const auto b = static_cast<std::uint8_t>(waiting[0]);
            waiting.erase(0, 1);
            Take(b, stop);
        }
    }
    void Take(std::uint8_t b, bool& stop)
    {
        if (b == 0x02 || b == 0x03) {
            state = b == 0x02 ? 1 : 0;
            escape = false;
            return;
        }
        if (b == 0x10) {
            escape = true;
            return;
        }
        if (escape) {
            escape = false;
            b &= 0x7F;
        }
        if (state == 1) {
            if (collision || (b & 0x80) != 0) return;
            if ((b & 0x40) == 0 && mode == TKelbusMode::Holding) {
                collision = true;
                stop = true;
                return;
            }
            if ((b & 0x40) != 0 && mode == TKelbusMode::Slave) {
                stop = true;
                return;
            }
            frame.assign(1, static_cast<char>(b));
            lastActivity = Uptime();
            state = 2;
        } else if (state == 2) {
            expected = b + 4u;
            frame += static_cast<char>(b);
            state = (frame[0] & 0x20) != 0 ? 4 : b < 4 ? 0 : 3;
        } else if (state == 3) {
            const std::size_t index = frame.size() - 2;
            if (mode == TKelbusMode::Slave && b != ((ownId >> (24 - 8 * index)) & 0xFF)) {
                state = 0;
                return;
            }
            frame += static_cast<char>(b);
            if (frame.size() == 6) state = 4;
        } else if (state == 4) {
            if (frame.size() >= 255) {
                state = 0;
                return;
            }
            frame += static_cast<char>(b);
            if (frame.size() != expected) return;
            state = 0;
            if (Crc(frame) == 0) {
                ++rx;
                handled.emplace_back(frame.substr(0, frame.size() - 2), waiting.size());
            } else {
                ++crc;
            }
        }
    }
};

// Streams where a run taker could slip: frames for this station and others, answers and requests, with and
// without identifier, bytes to stuff at their ends and in their headers, frames over the longest, cut short, with a
// flipped byte, bit-7 control bytes, lone STX, ETX and DLE, and noise between.
std::string RandomLine(std::mt19937& random)
{
    std::string line;
    const int parts = 1 + static_cast<int>(random() % 10);
    for (int i = 0; i < parts; ++i) {
        std::string piece;
        switch (random() % 11) {
        case 0:
        case 1:
        case 2: {
            std::string data(random() % 200, '\0');
            const unsigned density = 1 + random() % 40;
            for (char& c : data)
                c = static_cast<char>(random() % density == 0 ? "\x02\x03\x10"[random() % 3] : random());
            const std::uint8_t control = static_cast<std::uint8_t>((random() % 2 == 0 ? 0x40 : 0) | (random() % 32));
            const std::uint32_t id = random() % 3 == 0 ? 0x103 : random() % 4 == 0 ? 0x10000102 : 0x102;
            piece = random() % 4 == 0 ? KelbusMakeBroadcast(control, data) : KelbusMakeFrame(control, id, data);
            piece = Wire(WithCrc(piece));
            break;
        }
        case 3:
            piece = Wire(WithCrc(Bytes({ 0x24, static_cast<int>(240 + random() % 16) }) + std::string(255, '\x10')));
            break;
        case 4:
            piece = Bytes({ 0x02, static_cast<int>(0x80 | (random() % 128)) }) + Wire(WithCrc(Bytes({ 0x61, 0 })));
            break;
        case 5:
            piece = std::string(1, "\x02\x03\x10"[random() % 3]);
            break;
        case 6: {
            // A header to stuff: control byte, length (16, 3 or 2) and identifier bytes equal to line bytes.
            const std::uint8_t control
                = std::array<std::uint8_t, 6> { 0x02, 0x03, 0x10, 0x42, 0x43, 0x50 }[random() % 6];
            const std::string data(std::array<std::size_t, 3> { 12, 3, 2 }[random() % 3], static_cast<char>(random()));
            const std::uint32_t id = random() % 2 == 0 ? 0x102 : 0x02031002;
            piece = Wire(
                WithCrc(data.size() == 12 ? KelbusMakeFrame(control, id, data) : KelbusMakeBroadcast(control, data)));
            break;
        }
        case 8:
        case 9: {
            // A good frame written loosely: ordinary bytes sent after a DLE, with bit 7 as it is or set, a DLE
            // doubled before a pair. The automaton reads the byte with bit 7 cleared and drops a DLE that a DLE
            // follows: the frame comes out whole, as long as its bytes have bit 7 clear.
            std::string data(random() % 40, '\0');
            for (char& c : data) c = static_cast<char>(random() % 0x80);
            const std::uint32_t id = random() % 2 == 0 ? 0x102 : 0x02031002;
            const std::string frame = WithCrc(KelbusMakeFrame(0x44 | (random() % 2 == 0 ? 0 : 0x01), id, data));
            piece = "\x02";
            for (char c : frame) {
                const auto b = static_cast<std::uint8_t>(c);
                if (b == 0x02 || b == 0x03 || b == 0x10) {
                    if (random() % 4 == 0) piece += '\x10';
                    piece += '\x10';
                    piece += static_cast<char>(b | 0x80);
                } else if (b < 0x80 && random() % 6 == 0) {
                    piece += '\x10';
                    piece += static_cast<char>(random() % 2 == 0 ? b : b | 0x80);
                } else {
                    piece += c;
                }
            }
            piece += '\x03';
            break;
        }
        case 10: {
            // A frame whose line goes on past it: bytes (a DLE among them) before its ETX, or its ETX escaped.
            piece = Wire(WithCrc(KelbusMakeFrame(0x44, 0x102, std::string(random() % 30, 'k'))));
            piece.pop_back();
            piece += std::string(random() % 3, static_cast<char>(random() % 2 == 0 ? 0x10 : 0x55 + random() % 4));
            piece += '\x03';
            break;
        }
        default:
            piece = std::string(random() % 20, static_cast<char>(random()));
            break;
        }
        if (!piece.empty() && random() % 6 == 0)
            piece[random() % piece.size()] ^= static_cast<char>(1 + random() % 255);
        if (random() % 8 == 0) piece.resize(random() % (piece.size() + 1));
        line += piece;
    }
    return line;
}

// The receiver compares 16 bytes at a time where the processor can, and byte by byte otherwise: both against
// the simple automaton.
class KelbusLinePaths : public KelbusLine, public ::testing::WithParamInterface<TCodePath> {
protected:
    void SetUp() override
    {
        KelbusLine::SetUp();
        ForceCodePath(GetParam());
    }
    void TearDown() override
    {
        ForceCodePath(TCodePath::Hardware);
        KelbusLine::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(CodePaths, KelbusLinePaths, ::testing::Values(TCodePath::Hardware, TCodePath::Portable),
    [](const auto& info) { return std::string(info.param == TCodePath::Hardware ? "Vector" : "Portable"); });

TEST_P(KelbusLinePaths, RunTakingAgreesWithTheByteByByteAutomaton)
{
    std::mt19937 random(101);
    for (int round = 0; round < 400; ++round) {
        const auto mode = std::array { TKelbusMode::Slave, TKelbusMode::Listening, TKelbusMode::Holding }[round % 3];
        std::vector<std::pair<std::string, std::size_t>> got;
        TComKelBUS* self = nullptr;
        TComKelBUS receiver(
            0, [](std::string&) {},
            [&](std::string_view frame, std::string&) { got.emplace_back(std::string(frame), self->RxCount()); }, 6,
            0x102);
        self = &receiver;
        receiver.SetMode(mode);
        TSimpleReceiver simple;
        simple.mode = mode;
        // Pushed in pieces of random size, so that runs meet the ring's end and the end of what has come.
        const std::string line = RandomLine(random) + RandomLine(random);
        std::size_t fed = 0;
        for (int poll = 0; poll < 3000 && (fed < line.size() || receiver.RxCount() > 0); ++poll) {
            const std::size_t room = receiver.RxFree();
            const std::size_t n = std::min({ room, line.size() - fed, std::size_t { 1 + random() % 300 } });
            for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(receiver.PutRx(static_cast<std::uint8_t>(line[fed + i])));
            simple.waiting += line.substr(fed, n);
            fed += n;
            // Each poll a second later: a frame taken carries the time of its control byte's poll.
            clock.Jump(1000);
            receiver.DataReceived();
            simple.Run();
            ASSERT_EQ(got, simple.handled) << round << " poll " << poll;
            ASSERT_EQ(receiver.LastActivity(), simple.lastActivity) << round << " poll " << poll;
            ASSERT_EQ(receiver.RxCount(), simple.waiting.size()) << round << " poll " << poll;
            ASSERT_EQ(static_cast<int>(receiver.RxState()), simple.state) << round;
            ASSERT_EQ(receiver.Collision(), simple.collision) << round;
            ASSERT_EQ(receiver.LineStats().rx, simple.rx) << round;
            ASSERT_EQ(receiver.LineStats().crc, simple.crc) << round;
            ASSERT_EQ(receiver.EventCounter(), simple.crc) << round;
            // A holding master stays stopped by its collision until it listens again.
            if (mode == TKelbusMode::Holding && receiver.Collision() && random() % 4 == 0) {
                receiver.Listen();
                receiver.SetMode(TKelbusMode::Holding);
                simple.collision = false;
                simple.lastActivity = Uptime();
            }
        }
        ASSERT_EQ(fed, line.size()) << round;
    }
}

// Headers whose bytes are line bytes (stuffed, or every header byte sent after a DLE), lengths the rules refuse
// (below 4 with an identifier, past the longest frame), identifiers of this station and of others, in each mode:
// each line, followed by a good frame, is read in one piece as the automaton reads it byte by byte.
TEST_P(KelbusLinePaths, CraftedHeadersAgreeWithTheByteByByteAutomaton)
{
    const std::array<std::uint8_t, 9> controls { 0x44, 0x04, 0x24, 0x64, 0x02, 0x03, 0x10, 0x42, 0x50 };
    const std::array<std::uint8_t, 8> lengths { 0, 2, 3, 4, 0x10, 0x12, 251, 252 };
    const std::array<std::uint32_t, 4> ids { 0x102, 0x02031002, 0x10000102, 0x103 };
    for (const TKelbusMode mode : { TKelbusMode::Slave, TKelbusMode::Listening, TKelbusMode::Holding })
        for (const std::uint8_t control : controls)
            for (const std::uint8_t length : lengths)
                for (const std::uint32_t id : ids)
                    for (const bool loose : { false, true }) {
                        std::string frame = Bytes({ control, length });
                        const bool hasId = (control & 0x20) == 0;
                        if (hasId) frame += KelbusIdToStr(id);
                        const std::size_t data = hasId ? (length < 4 ? 0 : length - 4u) : length;
                        for (std::size_t k = 0; k < data; ++k) frame += static_cast<char>(k % 7 == 3 ? 0x10 : 0x41 + k);
                        frame = WithCrc(frame);
                        std::string line;
                        if (loose) {
                            const std::size_t head = hasId ? 6 : 2;
                            line = "\x02";
                            for (std::size_t k = 0; k < head; ++k) {
                                line += '\x10';
                                line += static_cast<char>(frame[k] | 0x80);
                            }
                            line += Wire(frame.substr(head)).substr(1);
                        } else {
                            line = Wire(frame);
                        }
                        line += Wire(WithCrc(KelbusMakeFrame(mode == TKelbusMode::Slave ? 0x04 : 0x44, 0x102, "ok")));
                        std::vector<std::pair<std::string, std::size_t>> got;
                        TComKelBUS* self = nullptr;
                        TComKelBUS receiver(
                            0, [](std::string&) {},
                            [&](std::string_view f, std::string&) {
                                got.emplace_back(std::string(f), self->RxCount());
                            },
                            6, 0x102);
                        self = &receiver;
                        receiver.SetMode(mode);
                        TSimpleReceiver simple;
                        simple.mode = mode;
                        for (char c : line) ASSERT_TRUE(receiver.PutRx(static_cast<std::uint8_t>(c)));
                        simple.waiting = line;
                        receiver.DataReceived();
                        simple.Run();
                        const std::string what = Hex(line);
                        ASSERT_EQ(got, simple.handled) << what;
                        ASSERT_EQ(receiver.RxCount(), simple.waiting.size()) << what;
                        ASSERT_EQ(static_cast<int>(receiver.RxState()), simple.state) << what;
                        ASSERT_EQ(receiver.Collision(), simple.collision) << what;
                        ASSERT_EQ(receiver.LineStats().rx, simple.rx) << what;
                        ASSERT_EQ(receiver.LineStats().crc, simple.crc) << what;
                    }
}

// The receiver may look at bytes of the ring past those that have come, but they never complete a frame: a line
// cut short, its end still in the ring from the same line read before, is taken only once its end arrives.
TEST_P(KelbusLinePaths, BytesLeftInTheRingNeverCompleteAFrame)
{
    const std::string frame
        = KelbusMakeFrame(0x44, 0x02031002, Bytes({ 0x10, 1, 2, 3, 0x40 }) + std::string(40, 'd') + "\x10");
    const std::string line = Wire(WithCrc(frame));
    // Up to the frame's last byte (the CRC's last, possibly escaped) and the ETX.
    for (std::size_t cut = 1; cut + 2 < line.size(); ++cut) {
        Make(TKelbusMode::Listening);
        Feed(line);
        ASSERT_EQ(handled.size(), 1u);
        Feed(line.substr(0, cut));
        EXPECT_EQ(handled.size(), 1u) << cut;
        Feed(line.substr(cut));
        ASSERT_EQ(handled.size(), 2u) << cut;
        EXPECT_EQ(handled.back(), frame) << cut;
        EXPECT_EQ(port->RxCount(), 0u) << cut;
        EXPECT_EQ(port->LineStats().crc, 0u) << cut;
    }
}

// A DLE that ends one of the 16-byte blocks the receiver looks at: the byte it stands before lies past the block,
// where it may not have come yet (an older byte in its place in the ring) or may be the line's ETX.
TEST_P(KelbusLinePaths, ADleEndingABlockIsReadWithTheByteAfterIt)
{
    // Control byte, length and identifier plain: the data start at the line's 8th byte, and data byte 15 is
    // the last of the first block.
    std::string data = "abcdefghijklmnopqrstuvwxyz";
    data[15] = '\x02';
    const std::string frame = KelbusMakeFrame(0x44, 0x04050607, data);
    const std::string line = Wire(WithCrc(frame));
    ASSERT_EQ(line.substr(22, 2), "\x10\x82");

    Make(TKelbusMode::Listening);
    Feed(std::string(line.size(), 'x')); // noise, left in the ring's memory
    Feed(line.substr(0, 23));
    EXPECT_TRUE(handled.empty());
    Feed(line.substr(23));
    EXPECT_EQ(handled, std::vector<std::string> { frame });
    EXPECT_EQ(port->LineStats().crc, 0u);

    // DLE then ETX: the ETX ends the line, and the frame with it.
    Make(TKelbusMode::Listening);
    Feed(WireWith(WithCrc(frame), 6 + 15, "\x10\x03"));
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(port->LineStats().crc, 0u);
    EXPECT_EQ(port->RxState(), TKelbusRxState::Idle);
}

// Frames whose line passes the receive ring's end, cut at every byte (in the header, between a DLE and its
// byte, in the CRC): each is handed over whole in the poll that brings it, as in one piece.
TEST_P(KelbusLinePaths, FrameAcrossTheRingsEndIsTakenWhole)
{
    const std::string first
        = KelbusMakeFrame(0x44, 0x02031002, Bytes({ 0x10, 1, 2, 3, 0x40, 0x41, 0x42 }) + std::string(40, 'd'));
    const std::string second = KelbusMakeFrame(0x44, 0x102, "ok");
    std::string bad = Wire(WithCrc(second));
    bad[bad.size() - 3] ^= 0x01;
    const std::string line = Wire(WithCrc(first)) + Wire(WithCrc(second)) + "noise" + bad;
    for (std::size_t cut = 1; cut < line.size(); ++cut) {
        Make(TKelbusMode::Listening);
        // Bytes read one at a time move the ring's read index on (a ring the receiver empties starts again at its
        // beginning).
        for (std::size_t k = 0; k < TComKelBUS::kRingSize - cut; ++k) {
            std::uint8_t b = 0;
            ASSERT_TRUE(port->PutRx('a'));
            ASSERT_EQ(port->ReadByte(b), TStatus::Ok);
        }
        ASSERT_EQ(port->RxCount(), 0u);
        Feed(line);
        EXPECT_EQ(handled, (std::vector<std::string> { first, second })) << cut;
        EXPECT_EQ(port->LineStats().rx, 2u) << cut;
        EXPECT_EQ(port->LineStats().crc, 1u) << cut;
        EXPECT_EQ(port->RxCount(), 0u) << cut;
        EXPECT_EQ(port->RxState(), TKelbusRxState::Idle) << cut;
    }
}

TEST(KelbusStatsTest, CountersStopAtFourThousandMillion)
{
    std::uint32_t counter = KelbusStats::kMax - 1;
    KelbusCount(counter);
    EXPECT_EQ(counter, KelbusStats::kMax);
    KelbusCount(counter);
    EXPECT_EQ(counter, KelbusStats::kMax);
}

TEST(KelbusStatsTest, Texts)
{
    KelbusStats stats;
    KelbusStatsReset(false, stats);
    stats.tx = 5;
    EXPECT_EQ(KelbusStatsText(stats, TKelbusStatsForm::Compact, true, true), "");
    KelbusStatsReset(true, stats);
    stats.tx = 12;
    stats.rx = 0;
    stats.crc = 3;
    stats.delayMax = 42;
    stats.wid = 1;
    EXPECT_EQ(KelbusStatsText(stats, TKelbusStatsForm::Compact, true, false), " TX:00000012");
    EXPECT_EQ(KelbusStatsText(stats, TKelbusStatsForm::Compact, true, true),
        " TX:00000012 CRC:00000003 Delay Max:0042 WID:00000001");
    EXPECT_EQ(KelbusStatsText(stats, TKelbusStatsForm::Long, false, true),
        "=> UC\rCRC         :00000003\rDelay Max   :0042\r=> Extension\rWID         :00000001\r");
    EXPECT_TRUE(KelbusStatsHasErrors(stats));
    KelbusStatsReset(true, stats);
    stats.delayMax = 100;
    stats.tx = 1;
    EXPECT_FALSE(KelbusStatsHasErrors(stats));
}

} // namespace

TEST(KelbusFuzz, RandomBytesNeverBreakTheReceiver)
{
    FuzzRandomRounds(FuzzKelbus, FuzzSeeds("fuzz_kelbus"), 20261215, 400);
}

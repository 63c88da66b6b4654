// The channel bytes of KelBUS requests and answers: the worked values of the digital and analogue channels,
// and the serial channel's blocks (the limit, "all fits", the toggle acknowledgement, settings, the slave's
// side), on a port of the kernel with its rings only.

#include "kelbus/KelBUS_IOCodec.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Checks the functions that turn channel values into request bytes and answer bytes into values,
// and the block exchange of a serial channel, with no site or network around them. The exchange
// tests write bytes to a port, let AppendData build the request part and give TakeAnswer a
// module's answer written by hand. The calls within such a test share the exchange's toggle and
// waiting block, so their order matters: bit 6 of an answer acknowledges only when it differs from
// the toggle just sent.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// A fresh port for each caller, so no bytes carry over from one test to the next.
std::unique_ptr<TSerial> Port() { return std::make_unique<TSerial>(1, nullptr, 8192, 8192, 6, 0, 1, 0); }

// Reading empties the port, so a second call returns only what came in since the first.
std::string Received(TSerial& port)
{
    std::string bytes;
    std::uint8_t b = 0;
    while (port.ReadByte(b) == TStatus::Ok) bytes += static_cast<char>(b);
    return bytes;
}

TEST(KelbusIOCodec, DigitalAndAnalogueValues)
{
    // The step is taken modulo 256: from 250 to 4 is 6 up to the wrap plus 4, so 10. Equal
    // readings give 0, not a full turn.
    EXPECT_EQ(KelbusCounterStep(250, 4), 10);
    EXPECT_EQ(KelbusCounterStep(4, 4), 0);
    EXPECT_EQ(KelbusCounterStep(0, 255), 255);
    // The number sits in bits 1-3 and the two flags in bits 0 and 4: 7 gives 0x0E, and both flags
    // make it 0x1F.
    EXPECT_EQ(KelbusDIRequestByte(7, true, true), 0x1F);
    EXPECT_EQ(KelbusDIRequestByte(2, false, false), 0x04);
    EXPECT_EQ(KelbusIntegrationMs(31, 7), 250);
    EXPECT_EQ(KelbusIntegrationMs(32, 7), 5000);
    EXPECT_EQ(KelbusIntegrationMs(32, 1), 50);

    struct TAiCase {
        int b0, b1;
        std::int32_t raw;
    };
    // Sign and magnitude, not two's complement: 0x81 0x00 is bit 7 for minus and 0x0100, so -256.
    // Bit 6 forces full scale whatever the low bits hold, as 0x40 0x12 shows.
    for (const TAiCase c : { TAiCase { 0xC0, 0x00, -16383 }, TAiCase { 0x40, 0x12, 16383 }, TAiCase { 0x01, 0x02, 258 },
             TAiCase { 0x81, 0x00, -256 }, TAiCase { 0x3F, 0xFF, 16383 }, TAiCase { 0x00, 0x00, 0 } })
        EXPECT_EQ(KelbusAIRaw(static_cast<std::uint8_t>(c.b0), static_cast<std::uint8_t>(c.b1)), c.raw) << c.b0;

    struct TAoCase {
        double percent;
        int byte;
    };
    // Limited to 0-100 first, then scaled by 2.55 and cut, not rounded: 50 gives 127.5, so 127.
    // NaN must come out as 0.
    for (const TAoCase c : { TAoCase { 50, 127 }, TAoCase { 100, 255 }, TAoCase { 0, 0 }, TAoCase { -5, 0 },
             TAoCase { 120, 255 }, TAoCase { 0.4, 1 }, TAoCase { std::nan(""), 0 } })
        EXPECT_EQ(KelbusPercentToByte(c.percent), c.byte) << c.percent;
}

TEST(KelbusIOCodec, SettingsBytes)
{
    struct TCase {
        std::uint8_t baud;
        int byte;
    };
    // Both halves of the byte carry the same code. Values without a code of their own (7, 9, 15)
    // fall back to the byte of 6, 9600 bauds.
    for (const TCase c : { TCase { 0, 0x11 }, TCase { 1, 0x44 }, TCase { 2, 0x55 }, TCase { 3, 0x66 },
             TCase { 4, 0x88 }, TCase { 5, 0x99 }, TCase { 6, 0xBB }, TCase { 7, 0xBB }, TCase { 8, 0xCC },
             TCase { 9, 0xBB }, TCase { 15, 0xBB } })
        EXPECT_EQ(KelbusComBaudByte(c.baud), c.byte) << int { c.baud };
    EXPECT_EQ(KelbusComFormatByte(2, 1, 0), 0x00); // 8 data bits, even, 1 stop bit
    // The last argument adds 0x40 to the 0x04 of no parity.
    EXPECT_EQ(KelbusComFormatByte(0, 1, 1), 0x44);
    EXPECT_EQ(KelbusComFormatByte(4, 0, 0), 0x08);
    EXPECT_EQ(KelbusComFormatByte(9, 0, 0), 0x07); // an unknown parity reads as none

    TKelbusComExchange com2;
    com2.Setup(2, TKelbusComExchange::kBlockMax);
    std::string request;
    com2.AppendSettings(request, 8, 2, 1, 0, false);
    EXPECT_EQ(request, Bytes({ 0xA0, 0xCC, 0x00, 0, 0, 0, 0, 0 }));
    // AppendSettings adds to the end of the string, so it is emptied between the two requests.
    request.clear();
    com2.AppendSettings(request, 6, 0, 1, 0, true);
    EXPECT_EQ(request, Bytes({ 0xA0, 0xBB, 0x04, 8, 0, 0, 0, 0 }));
}

TEST(KelbusIOCodec, BlocksUpToTheLimitWithTheirAcknowledgement)
{
    auto port = Port();
    TKelbusComExchange com;
    com.Setup(1, TKelbusComExchange::kBlockMax);
    ASSERT_EQ(port->WriteStr(std::string(200, 'x')), TStatus::Ok);

    std::string first;
    com.AppendData(first, true, port.get());
    ASSERT_EQ(first.size(), 121u);
    EXPECT_EQ(static_cast<std::uint8_t>(first[0]), 0x01); // bit 5 clear: 80 bytes are left
    // No acknowledgement (same toggle): the same block again, nothing more taken.
    ASSERT_FALSE(com.TakeAnswer(Bytes({ 0x00 }), 0, port.get()));
    std::string again;
    com.AppendData(again, true, port.get());
    EXPECT_EQ(again, first);
    // Acknowledged: the other 80, and now all fits.
    (void)com.TakeAnswer(Bytes({ 0x40, 'a', 'b' }), 0, port.get());
    // One answer can both acknowledge a block and bring data; its header byte must not reach the
    // port.
    EXPECT_EQ(Received(*port), "ab");
    std::string second;
    com.AppendData(second, true, port.get());
    ASSERT_EQ(second.size(), 81u);
    EXPECT_EQ(static_cast<std::uint8_t>(second[0]), 0x61); // toggle 1, all fits
    (void)com.TakeAnswer(Bytes({ 0x00 }), 0, port.get());
    std::string empty;
    com.AppendData(empty, true, port.get());
    // With nothing to send the header still goes out, its toggle back at 0 after the second
    // acknowledgement.
    EXPECT_EQ(empty, Bytes({ 0x21 }));

    // With 256 or more waiting, "all fits" stays clear until the last block.
    ASSERT_EQ(port->WriteStr(std::string(300, 'y')), TStatus::Ok);
    int blocks = 0;
    // The toggle stands at 0 here, so the first acknowledgement must be 0x40 and then alternate.
    // The limit of 5 ends the loop if blocks keep repeating.
    for (bool toggle = true; blocks < 5; toggle = !toggle) {
        std::string block;
        com.AppendData(block, true, port.get());
        ++blocks;
        // A short block marks the end only because 300 is no multiple of 120: the blocks are 120,
        // 120 and 60.
        const bool last = block.size() < 121;
        EXPECT_EQ((static_cast<std::uint8_t>(block[0]) & 0x20) != 0, last) << blocks;
        (void)com.TakeAnswer(Bytes({ toggle ? 0x40 : 0x00 }), 0, port.get());
        if (last) break;
    }
    EXPECT_EQ(blocks, 3);
}

TEST(KelbusIOCodec, ModuleBusyAsksSettingsAndDisabledDropsTheBlock)
{
    auto port = Port();
    TKelbusComExchange com;
    com.Setup(1, TKelbusComExchange::kVisualBlockMax);
    ASSERT_EQ(port->WriteStr(std::string(100, 'z')), TStatus::Ok);
    std::string request;
    com.AppendData(request, true, port.get());
    EXPECT_EQ(request.size(), 57u); // the terminal module's limit
    // Not ready (bit 3): the header alone; asking for settings (bit 4).
    (void)com.TakeAnswer(Bytes({ 0x18 }), 0, port.get());
    EXPECT_FALSE(com.ModuleReady());
    EXPECT_TRUE(com.SettingsWanted());
    request.clear();
    com.AppendData(request, true, port.get());
    EXPECT_EQ(request.size(), 1u);
    // 0x18 has bit 6 clear, the toggle that was sent, so it acknowledges nothing and the 56 bytes
    // are kept.
    EXPECT_EQ(com.Block().size(), 56u); // it waits
    request.clear();
    com.AppendData(request, false, port.get());
    EXPECT_TRUE(com.Block().empty());
    EXPECT_EQ(request, Bytes({ 0x21 }));
}

TEST(KelbusIOCodec, SlaveSideAnswersWithTheAcknowledgement)
{
    auto port = Port();
    ASSERT_EQ(port->WriteStr("pong"), TStatus::Ok);
    const std::string request = Bytes({ 0x04, 0x08, 0, 0, 1, 2, 0xC1, 'p', 'i', 'n' }) + "g";
    // The 6 is the header's place in the request. 0xC1 comes back as 0xA1: channel bit 7 kept,
    // toggle turned to 0, bit 5 set because "pong" fits whole.
    const std::string answer = TKelbusComExchange::SlaveExchange(request, 6, port.get());
    EXPECT_EQ(answer, Bytes({ 0x44, 0x09, 0, 0, 1, 2, 0xA1 }) + "pong");
    EXPECT_EQ(Received(*port), "ping");
    // Without a port: the header alone, bit 3 kept, no data.
    EXPECT_EQ(TKelbusComExchange::SlaveExchange(Bytes({ 0x04, 0x05, 0, 0, 1, 2, 0x08 }), 6, nullptr),
        Bytes({ 0x44, 0x05, 0, 0, 1, 2, 0x48 }));
    // A request that ends before its header byte gets an empty answer, not a frame.
    EXPECT_EQ(TKelbusComExchange::SlaveExchange(Bytes({ 0x04, 0x04, 0, 0, 1, 2 }), 6, port.get()), "");
}

TEST(KelbusIOCodec, TakeByteStopsAtTheEnd)
{
    const std::string answer = Bytes({ 7, 8 });
    std::size_t at = 1;
    EXPECT_EQ(KelbusTakeByte(answer, at), 8);
    // A 0 past the end looks like a real 0 byte; the position stays at the size, and one beyond
    // it, such as 99, is brought back there.
    EXPECT_EQ(KelbusTakeByte(answer, at), 0);
    EXPECT_EQ(at, 2u);
    at = 99;
    EXPECT_EQ(KelbusTakeByte(answer, at), 0);
    EXPECT_EQ(at, 2u);
}

} // namespace

// The bytes of the firmware loader: its unit frames against values worked out apart (a CRC-16/MODBUS
// and the STX/DLE stuffing written in python3), the pong check, XModem blocks, and the HEX image reader
// with its refusals; the reader's fuzz entry on random and mutated input.

#include "entries/FuzzLoader.h"
#include "line/Mess_LoaderFrames.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace LoaderFrames;

std::string Hex(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        // The cast to an unsigned byte matters where char is signed: 0xFE would otherwise shift to
        // a negative number and index before the digits.
        const auto b = static_cast<std::uint8_t>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string Unhex(std::string_view hex)
{
    std::string bytes;
    // A last digit without a partner is left out: "abc" gives the single byte 0xab. A pair such as
    // "zz" makes std::stoi throw, which fails the test.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

TEST(LoaderFrames, CommandsAreCrcFramedWithTheControlBytesEscaped)
{
    // The length byte 3 of "PC:" and the Driver frame's 0x10 and 0x02 go out as DLE and bit 7 inverted.
    EXPECT_EQ(Hex(UpDateFrame("PC:")), "02008006557044617465108350433aeb4103");
    // The length byte 0x13 goes out as it is here, unlike the 3 and the 0x10 of the other two
    // frames: being XOFF does not get a byte escaped.
    EXPECT_EQ(Hex(ResetFrame()), "020040133a53797374656d2e53747275632e5265736574815a6303");
    EXPECT_EQ(Hex(DriverFrame()), "02004010903a4e65742e436f6d312e4472764e756d108209498d03");
}

// CheckPong has three answers because its input grows as the line delivers: Incomplete means that
// later bytes may still finish a frame, while Good and Bad need the ETX to be in. Stuffing sends a
// 0x03 of the content or CRC as 0x10 0x83, so a raw 0x03 can only be the end.
TEST(LoaderFrames, PongIsJudgedOnceAWholeFrameIsIn)
{
    const std::string good = Unhex("02008004506f6e6740001083fe03"); // its CRC holds an escaped 0x03
    struct TCase {
        const char* name;
        std::string received;
        TPong expected;
    };
    // The Bad rows all have their STX and ETX, so waiting longer could not help them. Index 4 is
    // the P of Pong, and an X there no longer fits the CRC; in the last row the DLE has no byte
    // after it to restore.
    const TCase cases[] = {
        { "nothing", "", TPong::Incomplete },
        { "noise without STX", "\r\nOK\r\n", TPong::Incomplete },
        { "cut before its ETX", good.substr(0, good.size() - 1), TPong::Incomplete },
        { "whole", good, TPong::Good },
        { "after noise", "\x00\xfe#!" + good, TPong::Good },
        { "a byte changed", good.substr(0, 4) + "X" + good.substr(5), TPong::Bad },
        { "CRC alone", std::string("\x02\x12\x34\x03"), TPong::Bad },
        { "empty frame", std::string("\x02\x03"), TPong::Bad },
        { "escape before ETX", std::string("\x02\x41\x10\x03"), TPong::Bad },
    };
    for (const TCase& c : cases) EXPECT_EQ(CheckPong(c.received), c.expected) << c.name;
}

TEST(LoaderFrames, XModemBlocksArePaddedAndNumbered)
{
    std::string file(300, '\0');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7);
    // Starts as true, so that the false expected below must come from XModemBlock.
    bool last = true;
    const std::string first = XModemBlock(file, 0, 1, last);
    // 132 is three header bytes (0x01, the block number, its complement), 128 of data and one
    // checksum byte. The checksum is the sum of the data alone, modulo 256.
    ASSERT_EQ(first.size(), 132u);
    EXPECT_FALSE(last);
    EXPECT_EQ(first.substr(0, 3), std::string("\x01\x01\xfe"));
    EXPECT_EQ(first.substr(3, 128), file.substr(0, 128));
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 128; ++i) sum = static_cast<std::uint8_t>(sum + file[i]);
    EXPECT_EQ(static_cast<std::uint8_t>(first[131]), sum);

    // The last block of 300 bytes carries 44 of them and 84 bytes 0x1A.
    const std::string third = XModemBlock(file, 256, 3, last);
    EXPECT_TRUE(last);
    EXPECT_EQ(third.substr(3, 44), file.substr(256));
    EXPECT_EQ(third.substr(47, 84), std::string(84, '\x1a'));

    // After 255 comes 0, its complement 255.
    const std::string wrapped = XModemBlock(file, 0, 0, last);
    EXPECT_EQ(static_cast<std::uint8_t>(wrapped[1]), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(wrapped[2]), 255);

    // A file of exactly two blocks ends with its second, without a block of padding only.
    (void)XModemBlock(std::string(256, 'x'), 128, 2, last);
    // The call before left false here, as offset 0 of 300 bytes is not the last block. 128 + 128
    // reaches the size of 256 exactly, and that must already count as the end.
    EXPECT_TRUE(last);
}

TEST(HexImage, DataRecordsFillTheImageUnderTheBase)
{
    // In the first record 04, 00, 40, 00 and the data 01 to 04 add up to 0x4E; the checksum B2
    // brings that to 0x100, which is zero in a byte. The base of a type 04 record holds for the
    // records after it: 0x10000 + 0x0010 is where AA lands.
    THexImage image;
    EXPECT_EQ(image.Feed(":0400400001020304B2"), THexImage::TLine::Taken) << image.Reason();
    EXPECT_EQ(image.Feed(":020000040001F9"), THexImage::TLine::Taken) << image.Reason(); // base 0x10000
    EXPECT_EQ(image.Feed(":02001000AABB89"), THexImage::TLine::Taken) << image.Reason();
    EXPECT_EQ(image.Feed(":0400000300001234B3"), THexImage::TLine::Taken) << "a start address is passed over";
    EXPECT_EQ(image.Feed(":00000001FF"), THexImage::TLine::End);
    EXPECT_EQ(image.Image()[0x40], 1);
    EXPECT_EQ(image.Image()[0x43], 4);
    EXPECT_EQ(image.Image()[0x44], 0xFF);
    EXPECT_EQ(image.Image()[0x10010], 0xAA);
    EXPECT_EQ(image.Image()[0x10011], 0xBB);
    // The end is one past the highest byte stored: BB at 0x10011 gives 0x10012.
    EXPECT_EQ(image.End(), 0x10012u);

    // Bytes at or past 128 KiB are left out and do not move the end.
    EXPECT_EQ(image.Feed(":020000040002F8"), THexImage::TLine::Taken);
    EXPECT_EQ(image.Feed(":02000000CCDD55"), THexImage::TLine::Taken);
    EXPECT_EQ(image.End(), 0x10012u);
}

TEST(HexImage, BadLinesAreRefusedAndChangeNothing)
{
    struct TCase {
        const char* line;
        const char* reason;
    };
    // The reasons also fix the order of the checks: both byte count rows would fail the checksum
    // as well, yet the count is what they are refused for.
    const TCase cases[] = {
        { "", "empty line" },
        { "0400400001020304B2", "no ':' at the start of the line" },
        { ":0400400001020304B", "odd number of hexadecimal digits" },
        { ":04004000010203G4B2", "not a hexadecimal digit" },
        { ":0000", "record too short" },
        { ":0400400001020304", "byte count does not match the line" },
        { ":0500400001020304B2", "byte count does not match the line" },
        { ":0400400001020304B3", "checksum error" },
    };
    for (const TCase& c : cases) {
        THexImage image;
        EXPECT_EQ(image.Feed(c.line), THexImage::TLine::Bad) << c.line;
        EXPECT_EQ(image.Reason(), c.reason) << c.line;
        EXPECT_EQ(image.End(), 0u) << c.line;
        // The row ending in B3 carries readable data for 0x40, so nothing may be stored before the
        // checksum has been judged.
        EXPECT_EQ(image.Image()[0x40], 0xFF) << c.line;
    }
    THexImage image;
    // With its colon the line is one character longer than kLineMax.
    EXPECT_EQ(image.Feed(":" + std::string(THexImage::kLineMax, '0')), THexImage::TLine::Bad);
    EXPECT_EQ(image.Reason(), "line too long");
}

TEST(HexImage, CrcOfTheImageIsModbusOverTheRange)
{
    std::vector<std::uint8_t> image(200, 0xFF);
    for (std::size_t i = 0; i < 9; ++i) image[64 + i] = static_cast<std::uint8_t>('1' + i);
    // The end of the range is exclusive: 64 to 73 covers the nine digits. The 0xFF bytes on both
    // sides would change the CRC if the range slipped by one.
    EXPECT_EQ(HexImageCrc(image, 64, 73), 0x4B37); // CRC-16/MODBUS check value of "123456789"
    EXPECT_EQ(HexImageCrc(image, 190, 900), HexImageCrc(image, 190, 200)) << "limited to the image";
}

TEST(LoaderFuzz, RandomAndMutatedInputNeverBreaksTheReaders)
{
    std::mt19937 random(20261214);
    const std::string seeds[] = {
        ":0400400001020304B2\r\n:020000040001F9\r\n:02001000AABB89\r\n:00000001FF\r\n",
        Unhex("02008004506f6e6740001083fe03"),
        "\r\n657g00gg.Q2406B 1972992 102208 17:08\r\n\r\nOK\r\n",
    };
    for (int round = 0; round < 1000; ++round) {
        std::string bytes = seeds[static_cast<std::size_t>(round) % std::size(seeds)];
        const int edits = 1 + static_cast<int>(random() % 8);
        // Erasing can empty the string, and the modulo by its size would then divide by zero.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0:
                bytes[at] = static_cast<char>(random());
                break;
            case 1:
                bytes.erase(at, 1 + random() % 4);
                break;
            default:
                bytes.insert(at, 1, static_cast<char>(random()));
                break;
            }
        }
        // The + 1 allows the full length and keeps the modulo valid for an empty string. As 5 and
        // 3 share no factor, truncation reaches each of the three seeds in turn.
        if (round % 5 == 0) bytes.resize(random() % (bytes.size() + 1)); // truncated
        FuzzLoader({ reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() });
    }
    // Bytes without any structure, 0 to 699 of them. The test states no expectation of its own: it
    // passes when every FuzzLoader call returns.
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 700, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        FuzzLoader({ reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() });
    }
}

} // namespace

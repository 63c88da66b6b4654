/*
 * Checks how a structure or firmware image is cut into addressed frames and closed by an end frame
 * that carries the length and the CRC. The tests wrap source bytes in a buffer, build an image for
 * one link, call Convert, then read the frames with NextFrame or through Reassemble. Structure
 * sources are sent as they stand under two-byte addresses; firmware sources are Intel HEX text or
 * raw bytes and get four-byte addresses. When Convert refuses a source, the image must stay empty
 * and report a fault, so its result is checked before the frames are.
 */
#include "unitforms/OrvanFileTransfert.h"

#include "TransferImageTools.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Callers dereference the returned pointer inside the image's declaration, so the buffer is
// destroyed at the end of that statement. The image must have taken what it needs by then, because
// Convert runs later.
std::unique_ptr<TBuffer> BufferOf(const std::string& bytes)
{
    auto buffer = std::make_unique<TBuffer>(bytes.size() + 1, 64);
    buffer->AddStr(bytes);
    return buffer;
}

// Turns bytes into spaced pairs of digits, so that a failed comparison prints readable text. The
// cast to an unsigned byte keeps a char above 0x7F from giving a negative index.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[static_cast<std::uint8_t>(c) >> 4];
        text += digits[static_cast<std::uint8_t>(c) & 15];
    }
    return text;
}

// Four different bytes, so that a wrong byte order shows: the image must hold them as 78 56 34 12.
constexpr std::int32_t kStamp = 0x12345678;

} // namespace

TEST(TransferStructure, HundredBytesOverALocalLinkGiveThreeFramesAndTheEndFrame)
{
    std::string body;
    for (int i = 0; i < 100; ++i) body.push_back(static_cast<char>(i));
    TOrvanFileTransfert image(TImageKind::Structure, TFrameLink::Local, *BufferOf(body));
    EXPECT_EQ(image.FrameSize(), 48);
    ASSERT_TRUE(image.Convert());

    // CRC-16/MODBUS of the bytes 0..99 is 0x2BEB: sent low byte first.
    std::string expected;
    // The count byte does not count itself: 0x30 is 48, two address bytes plus 46 data bytes.
    expected += '\x30';
    // The explicit length 2 is needed because the literal holds zero bytes, where a plain C string
    // would end.
    expected += std::string("\x00\x00", 2) + body.substr(0, 46);
    expected += '\x30';
    // The address goes high byte first: 0x002E is 46, the offset of the second piece.
    expected += std::string("\x00\x2E", 2) + body.substr(46, 46);
    // The last piece holds the remaining 100 - 92 = 8 bytes, so its count is 2 + 8 = 10.
    expected += '\x0A';
    expected += std::string("\x00\x5C", 2) + body.substr(92, 8);
    // Count 6, the address 0xFFFF that marks the end, then length and CRC. Unlike the addresses,
    // the length goes low byte first: 64 00 is 100.
    expected += std::string("\x06\xFF\xFF\x64\x00\xEB\x2B", 7);
    EXPECT_EQ(Hex(image.ToString()), Hex(expected));

    // NextFrame gives a frame without its count byte, hence the substring from 1.
    EXPECT_EQ(Hex(image.NextFrame()), Hex(expected.substr(1, 48)));
    EXPECT_EQ(image.NextFrame().size(), 48u);
    EXPECT_EQ(image.NextFrame().size(), 10u);
    // The image is not done while the end frame is still to be fetched; afterwards NextFrame gives
    // an empty string until Rewind.
    EXPECT_FALSE(image.IsDone());
    EXPECT_EQ(Hex(image.NextFrame()), "FF FF 64 00 EB 2B");
    EXPECT_TRUE(image.IsDone());
    EXPECT_EQ(image.NextFrame(), "");
    image.Rewind();
    EXPECT_EQ(image.NextFrame().size(), 48u);
}

TEST(TransferStructure, AModemLinkCarriesSixtyTwoBytesAFrameAndASecondConvertChangesNothing)
{
    const std::string body = Pattern(200);
    TOrvanFileTransfert image(TImageKind::Structure, TFrameLink::Modem, *BufferOf(body));
    ASSERT_TRUE(image.Convert(kStamp));
    const std::string converted = image.ToString();
    // A repeated Convert must succeed and leave the stream as it was, not frame the frames again.
    EXPECT_TRUE(image.Convert(kStamp));
    EXPECT_EQ(image.ToString(), converted);
    TReassembly r = Reassemble(image);
    ASSERT_EQ(r.data.size(), 4u);
    EXPECT_EQ(r.data[0].second.size(), 62u);
    // Three full frames of 62 bytes cover 0 to 185, so the fourth starts at 186 and holds the last
    // 14 bytes.
    EXPECT_EQ(r.data[3].first, 186u);
    EXPECT_EQ(r.data[3].second.size(), 14u);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.length, 200u);
    EXPECT_EQ(r.crc, ModbusCrc(body));
}

TEST(TransferStructure, NothingIsSentForAnEmptyBodyOrOneAbove65535Bytes)
{
    TOrvanFileTransfert empty(TImageKind::Structure, TFrameLink::Local, *BufferOf(""));
    EXPECT_FALSE(empty.Convert(kStamp));
    EXPECT_EQ(empty.Fault(), TTransferFault::Empty);
    EXPECT_EQ(empty.Size(), 0u) << "an end frame alone would announce an empty image";
    EXPECT_EQ(empty.NextFrame(), "");
    EXPECT_EQ(TransferFaultText(empty), "Fichier Incompatible");

    // 65535 is the largest length the two length bytes of the end frame can hold. With 46 bytes a
    // frame, the last data frame starts at 65504 and holds 31 bytes, so its address stays clear of
    // the end mark 0xFFFF.
    TOrvanFileTransfert largest(TImageKind::Structure, TFrameLink::Local, *BufferOf(Pattern(65535)));
    ASSERT_TRUE(largest.Convert(kStamp));
    TReassembly r = Reassemble(largest);
    EXPECT_EQ(r.length, 65535u);
    EXPECT_EQ(r.data.back().first + r.data.back().second.size(), 65535u);

    TOrvanFileTransfert tooBig(TImageKind::Structure, TFrameLink::Local, *BufferOf(Pattern(65536)));
    EXPECT_FALSE(tooBig.Convert(kStamp));
    EXPECT_EQ(tooBig.Fault(), TTransferFault::TooBig);
    EXPECT_EQ(tooBig.Size(), 0u);
    EXPECT_NE(TransferFaultText(tooBig).find("Fichier Incompatible"), std::string::npos);
}

TEST(TransferFirmware, ContiguousRecordsFromTheBaseMakeOneSegmentWithFourByteAddresses)
{
    const std::string data = Pattern(150);
    const std::string text = DataRecords(0x40, data) + HexRecordLine(1, 0, "");
    TOrvanFileTransfert image(TImageKind::Firmware, TFrameLink::Local, *BufferOf(text));
    ASSERT_TRUE(image.Convert(kStamp));
    ASSERT_EQ(image.Segments().size(), 1u);
    EXPECT_EQ(image.Segments()[0].address, 0x40u);
    EXPECT_EQ(image.Segments()[0].length, 150u);
    TReassembly r = Reassemble(image);
    ASSERT_EQ(r.data.size(), 4u); // 44 + 44 + 44 + 18
    // Firmware addresses are the absolute ones of the records, high byte first. Four address bytes
    // leave 44 data bytes in a frame of 48.
    EXPECT_EQ(Hex(r.frames[0].substr(0, 4)), "00 00 00 40");
    EXPECT_EQ(r.frames[0].size(), 48u);
    EXPECT_EQ(r.data[1].first, 0x40u + 44);
    // End frame: four 0xFF, the length most significant first, the CRC least significant first; the image
    // holds a header at 0x60, so the CRC covers the stamp time written at 0x6A.
    std::string stamped = data;
    // The stamp lies at offsets 42 to 45 of the data, across the border between the first two
    // frames. It must therefore be in the image before the CRC is computed and the frames are cut.
    stamped.replace(0x6A - 0x40, 4, std::string("\x78\x56\x34\x12", 4));
    const std::uint16_t crc = ModbusCrc(stamped);
    EXPECT_EQ(Hex(r.frames.back()),
        Hex(std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x96", 8) + static_cast<char>(crc & 0xFF)
            + static_cast<char>(crc >> 8)));
}

// The gap runs from 0x1000 to 0x1FFF. It is left out of the frames but counted in the end frame:
// 4032 + 4096 + 128 = 8256 bytes. The source has no end record, and Convert must accept it all the
// same.
TEST(TransferFirmware, AGapMakesTwoSegmentsAndItsFillIsNeverSent)
{
    const std::string first = Pattern(0x1000 - 0x40, 1);
    const std::string second = Pattern(0x80, 2);
    const std::string text = DataRecords(0x40, first) + DataRecords(0x2000, second);
    TOrvanFileTransfert image(TImageKind::Firmware, TFrameLink::Local, *BufferOf(text));
    ASSERT_TRUE(image.Convert(kStamp));
    ASSERT_EQ(image.Segments().size(), 2u);
    EXPECT_EQ(image.Segments()[1].address, 0x2000u);
    TReassembly r = Reassemble(image);
    std::string sent;
    std::uint32_t last = 0;
    for (const auto& [address, bytes] : r.data) {
        EXPECT_GE(address, last) << "addresses never go backwards";
        // A frame must lie wholly on one side of the gap, so the cutting has to start afresh at
        // each segment.
        EXPECT_TRUE(address + bytes.size() <= 0x1000 || address >= 0x2000) << "a frame inside the gap";
        last = address;
        sent += bytes;
    }
    std::string stamped = first;
    stamped.replace(0x6A - 0x40, 4, std::string("\x78\x56\x34\x12", 4));
    EXPECT_EQ(sent, stamped + second);
    // The flat image holds the 0xFF fill: its length and CRC are those of the unit's memory image.
    const std::string flat = stamped + std::string(0x1000, '\xFF') + second;
    EXPECT_EQ(r.length, flat.size());
    EXPECT_EQ(r.crc, ModbusCrc(flat));
}

// One source text and the data that must survive it.
struct TDroppedCase {
    const char* name;
    std::string text;
    std::string kept; // the data that must be sent
};

// Usable addresses run from 0x40 up to, but not including, 0x20000. An extended address of 1 puts
// offset 0x0100 at 0x10100, which is kept; 2 puts it at 0x20100, which is dropped. In the
// backwards case the data already reaches 0x50, so the record at 0x48 goes as a whole, even its
// bytes past 0x50.
TEST(TransferFirmware, RecordsOutsideTheSpaceOrGoingBackwardsAreDropped)
{
    const std::string a = Pattern(16, 3);
    const std::string b = Pattern(16, 4);
    const std::vector<TDroppedCase> cases = {
        { "below 0x40", HexRecordLine(0, 0x30, b) + DataRecords(0x40, a), a },
        { "at 0x20000", DataRecords(0x40, a) + HexRecordLine(4, 0, "\x00\x02") + HexRecordLine(0, 0x0000, b), a },
        { "extended 0x0001 used",
            DataRecords(0x40, a) + HexRecordLine(4, 0, std::string("\x00\x01", 2)) + HexRecordLine(0, 0x0100, b),
            a + b },
        { "extended 0x0002 dropped",
            DataRecords(0x40, a) + HexRecordLine(4, 0, std::string("\x00\x02", 2)) + HexRecordLine(0, 0x0100, b), a },
        { "backwards", DataRecords(0x40, a) + HexRecordLine(0, 0x48, b), a },
        { "count 0", DataRecords(0x40, a) + HexRecordLine(0, 0x50, ""), a },
        { "other types",
            HexRecordLine(5, 0, "\x00\x00\x01\x00") + DataRecords(0x40, a) + HexRecordLine(3, 0, "\x01\x02\x03\x04"),
            a },
    };
    for (const TDroppedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TOrvanFileTransfert image(TImageKind::Firmware, TFrameLink::Local, *BufferOf(c.text));
        // A dropped record is not a fault: the conversion goes on with the others, whereas a
        // malformed line makes it fail.
        ASSERT_TRUE(image.Convert(kStamp));
        TReassembly r = Reassemble(image);
        std::string sent;
        for (const auto& frame : r.data) sent += frame.second;
        EXPECT_EQ(Hex(sent), Hex(c.kept));
    }
}

TEST(TransferFirmware, TheHeaderGetsTheStampTimeAndTheTailLength)
{
    // A header record at 0x60 naming the tail start 0x100, then data up to 0x180.
    std::string image(0x180 - 0x40, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i & 0x7F);
    const std::size_t header = 0x60 - 0x40;
    const std::string tail = std::string("\x00\x01\x00\x00", 4); // 0x100 least significant byte first
    // Offset 14 of the header is address 0x6E, which holds the tail start.
    image.replace(header + 14, 4, tail);
    TOrvanFileTransfert converted(TImageKind::Firmware, TFrameLink::Local, *BufferOf(DataRecords(0x40, image)));
    ASSERT_TRUE(converted.Convert(kStamp));
    TReassembly r = Reassemble(converted);
    std::string sent;
    for (const auto& frame : r.data) sent += frame.second;
    ASSERT_EQ(sent.size(), image.size());
    EXPECT_EQ(Hex(sent.substr(header + 10, 4)), "78 56 34 12");
    EXPECT_EQ(Hex(sent.substr(header + 14, 4)), "00 01 00 00");
    // The tail length is written least significant byte first at offset 18, and runs from the tail
    // start to the end of the image.
    EXPECT_EQ(Hex(sent.substr(header + 18, 4)), "80 00 00 00"); // 0x180 - 0x100
    // The CRC must match the bytes as sent, so both header fields are filled in before it is
    // computed.
    EXPECT_EQ(r.crc, ModbusCrc(sent));

    // A header whose image ends 22 bytes after it is left as it is.
    const std::string shortImage = image.substr(0, header + 22);
    // The header fields end at offset 21, so 22 bytes would hold them all, yet nothing may be
    // written until one more byte follows.
    TOrvanFileTransfert bare(TImageKind::Firmware, TFrameLink::Local, *BufferOf(DataRecords(0x40, shortImage)));
    ASSERT_TRUE(bare.Convert(kStamp));
    std::string bareSent;
    for (const auto& frame : Reassemble(bare).data) bareSent += frame.second;
    EXPECT_EQ(Hex(bareSent), Hex(shortImage));
    // 23 bytes are enough.
    TOrvanFileTransfert stamped(
        TImageKind::Firmware, TFrameLink::Local, *BufferOf(DataRecords(0x40, image.substr(0, header + 23))));
    ASSERT_TRUE(stamped.Convert(kStamp));
    std::string stampedSent;
    for (const auto& frame : Reassemble(stamped).data) stampedSent += frame.second;
    // Only the stamp is checked here: this image ends at 0x77, well before the tail start 0x100
    // that its header names.
    EXPECT_EQ(Hex(stampedSent.substr(header + 10, 4)), "78 56 34 12");
}

TEST(TransferFirmware, AModemFrameHoldsAtMostSixtyDataBytes)
{
    TOrvanFileTransfert image(TImageKind::Firmware, TFrameLink::Modem, *BufferOf(DataRecords(0x40, Pattern(200), 32)));
    ASSERT_TRUE(image.Convert(kStamp));
    TReassembly r = Reassemble(image);
    ASSERT_EQ(r.data.size(), 4u);
    EXPECT_EQ(r.data[0].second.size(), 60u);
    EXPECT_EQ(r.frames[0].size(), 64u);
    EXPECT_EQ(r.data[3].second.size(), 20u);
}

TEST(TransferFirmware, ARawFirmwareSourceIsCutLikeAStructureWithFourByteAddresses)
{
    // The first byte is not a colon, so the source is taken as raw bytes and not as HEX text.
    const std::string raw = "\x01\x02" + Pattern(100);
    TOrvanFileTransfert image(TImageKind::Firmware, TFrameLink::Local, *BufferOf(raw));
    ASSERT_TRUE(image.Convert(kStamp));
    TReassembly r = Reassemble(image);
    ASSERT_EQ(r.data.size(), 3u);
    // Raw bytes are addressed from 0, not from 0x40, so the second frame starts at 44. The 102
    // bytes make frames of 44, 44 and 14.
    EXPECT_EQ(r.data[1].first, 44u);
    EXPECT_EQ(r.length, raw.size());
    EXPECT_EQ(r.crc, ModbusCrc(raw));
}

TEST(TransferFirmware, UnixLineEndsAndBlankTailsReadEveryRecord)
{
    std::string text = DataRecords(0x40, Pattern(64));
    std::string unix;
    // Drops the carriage returns, leaving lines that end in a line feed alone.
    for (char c : text)
        if (c != '\r') unix += c;
    TOrvanFileTransfert image(TImageKind::Firmware, TFrameLink::Local, *BufferOf(unix));
    ASSERT_TRUE(image.Convert(kStamp));
    EXPECT_EQ(image.ImageLength(), 64u);
}

TEST(TransferFirmware, ABadLineSendsNothingAndNamesTheLine)
{
    std::string good = DataRecords(0x40, Pattern(64)); // four lines
    std::string badSum = HexRecordLine(0, 0x80, "abcd");
    // The third character from the end is the last checksum digit, before the line end. Replacing
    // it with 0, or with 1 if it was 0, always changes the sum and still leaves a valid digit.
    badSum[badSum.size() - 3] = badSum[badSum.size() - 3] == '0' ? '1' : '0';
    // 127 data bytes make a line of 265 characters: cut to 255, it loses its checksum.
    const std::string longLine = HexRecordLine(0, 0x80, Pattern(127));
    const std::string badDigit = ":04008000zz000000\r\n";
    // The count 0x10 announces 16 data bytes, but only three bytes follow.
    const std::string cut = ":10008000000102\r\n";
    for (const std::string& bad : { badSum, longLine, badDigit, cut }) {
        SCOPED_TRACE(bad.substr(0, 40));
        TOrvanFileTransfert image(TImageKind::Firmware, TFrameLink::Local, *BufferOf(good + bad + good));
        EXPECT_FALSE(image.Convert(kStamp));
        EXPECT_EQ(image.Fault(), TTransferFault::HexLine);
        EXPECT_EQ(image.FaultLine(), 5u);
        EXPECT_EQ(image.Size(), 0u);
        EXPECT_EQ(image.NextFrame(), "");
        EXPECT_EQ(TransferFaultText(image), "Fichier Incompatible (ligne 5)");
    }
    // A text of no usable record is no image either.
    TOrvanFileTransfert none(TImageKind::Firmware, TFrameLink::Local, *BufferOf(HexRecordLine(1, 0, "")));
    EXPECT_FALSE(none.Convert(kStamp));
    // An end record is well formed but carries no data, so the fault is Empty and not HexLine.
    EXPECT_EQ(none.Fault(), TTransferFault::Empty);
}

TEST(TransferRobustness, RandomHexTextAndBytesNeverGiveAnOversizeFrameOrABackwardAddress)
{
    // The fixed seed gives the same sequence of numbers in every run, so a failure can be
    // repeated.
    std::mt19937 random(90);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        // Mode 0 is a colon followed by random bytes, mode 1 holds intact records, and mode 2
        // damages about one record in eight.
        const int mode = round % 3;
        if (mode == 0) {
            const int n = static_cast<int>(random() % 600);
            text.push_back(':');
            for (int i = 0; i < n; ++i) text.push_back(static_cast<char>(random()));
        } else {
            // Plausible records at random addresses and types, some of them damaged.
            const int lines = static_cast<int>(random() % 30);
            for (int i = 0; i < lines; ++i) {
                const std::uint8_t type = static_cast<std::uint8_t>(random() % 6);
                std::string line
                    = HexRecordLine(type, static_cast<std::uint16_t>(random()), Pattern(random() % 40, random()));
                // The index starts at 1, so the leading colon survives and the text is still read
                // as HEX.
                if (mode == 2 && random() % 8 == 0)
                    line[1 + random() % (line.size() - 1)] = static_cast<char>(random());
                text += line;
            }
        }
        for (TFrameLink link : { TFrameLink::Local, TFrameLink::Modem }) {
            TOrvanFileTransfert image(TImageKind::Firmware, link, *BufferOf(text));
            const bool converted = image.Convert(kStamp);
            TReassembly r = Reassemble(image);
            // Frames must exist exactly when Convert succeeds: a refusal leaves none behind, and a
            // success has at least the end frame.
            EXPECT_EQ(converted, !r.frames.empty());
            // The first address after the data seen so far. Comparing with it forbids overlapping
            // frames as well as backward ones.
            std::uint32_t next = 0;
            for (const std::string& frame : r.frames)
                ASSERT_LE(frame.size(), static_cast<std::size_t>(image.FrameSize()));
            for (const auto& [address, bytes] : r.data) {
                ASSERT_GE(address, next);
                ASSERT_FALSE(bytes.empty());
                next = address + static_cast<std::uint32_t>(bytes.size());
                // The text is empty when no line was drawn; index 0 of an empty string then reads
                // as a zero character, which is valid.
                if (text[0] == ':') {
                    ASSERT_TRUE(address >= 0x40 && next <= 0x20000);
                }
            }
            if (converted) {
                ASSERT_TRUE(r.ended);
            }
        }
    }
}

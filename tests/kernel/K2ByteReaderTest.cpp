/*
 * Exercises a bounds-checked byte reader on seven known bytes, then the buffer reads that work
 * alongside it. One reader goes through sequential reads that advance its position, reads at fixed
 * places that leave it alone, and the cutting off of parts. Refusals are checked as closely as
 * successes: a refused reader call must return false and keep its state. The last test shows how a
 * buffer's own read position relates to a reader it has handed out.
 */
#include "kernel/K2ByteReader.h"

#include "kernel/K2Buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr std::array<std::uint8_t, 7> kBytes { 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE };

TEST(ByteReaderTest, NumbersInBothByteOrders)
{
    TByteReader reader(kBytes);
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    ASSERT_TRUE(reader.ReadU16BE(u16));
    EXPECT_EQ(u16, 0x1234);
    // The second pair is 56 78, and little-endian order makes 78 the high byte. The two reads
    // together leave the position at 4.
    ASSERT_TRUE(reader.ReadU16LE(u16));
    EXPECT_EQ(u16, 0x7856);
    EXPECT_EQ(reader.Pos(), 4u);
    ASSERT_TRUE(reader.Seek(0));
    ASSERT_TRUE(reader.ReadU32BE(u32));
    EXPECT_EQ(u32, 0x12345678u);
    ASSERT_TRUE(reader.Seek(1));
    ASSERT_TRUE(reader.ReadU32LE(u32));
    EXPECT_EQ(u32, 0x9A785634u);
    std::uint8_t u8 = 0;
    // The four-byte read from position 1 ended at 5, where BC lies, so only DE remains afterwards.
    ASSERT_TRUE(reader.ReadU8(u8));
    EXPECT_EQ(u8, 0xBC);
    EXPECT_EQ(reader.Remaining(), 1u);
}

// At every position, a read that needs more bytes than remain reads nothing and leaves the position and
// the output as they were; one that fits moves by its width.
TEST(ByteReaderTest, ReadPastTheEndMovesNothing)
{
    struct TWidthCase {
        std::size_t width;
        bool (*read)(TByteReader&);
    };
    // Each function returns true if the read succeeded or if it changed its output. Comparing that
    // one result with fits therefore also catches a refused read that wrote something.
    const TWidthCase cases[] = {
        { 1,
            [](TByteReader& r) {
                std::uint8_t v = 0x5A;
                return r.ReadU8(v) || v != 0x5A;
            } },
        { 2,
            [](TByteReader& r) {
                std::uint16_t v = 0x5A5A;
                return r.ReadU16BE(v) || v != 0x5A5A;
            } },
        { 2,
            [](TByteReader& r) {
                std::uint16_t v = 0x5A5A;
                return r.ReadU16LE(v) || v != 0x5A5A;
            } },
        { 4,
            [](TByteReader& r) {
                std::uint32_t v = 0x5A5A;
                return r.ReadU32BE(v) || v != 0x5A5A;
            } },
        { 4,
            [](TByteReader& r) {
                std::uint32_t v = 0x5A5A;
                return r.ReadU32LE(v) || v != 0x5A5A;
            } },
        { 3,
            [](TByteReader& r) {
                std::span<const std::uint8_t> s;
                return r.ReadBytes(3, s) || !s.empty();
            } },
        { 3, [](TByteReader& r) { return r.Skip(3); } },
    };
    for (const TWidthCase& c : cases)
        for (std::size_t start = 0; start <= kBytes.size(); ++start) {
            TByteReader reader(kBytes, start);
            // start is at most 7, so the subtraction cannot wrap. For width 3, start 4 leaves 3
            // bytes and fits, while start 5 leaves 2 and must stay at 5.
            const bool fits = kBytes.size() - start >= c.width;
            EXPECT_EQ(c.read(reader), fits) << "width " << c.width << " from " << start;
            EXPECT_EQ(reader.Pos(), fits ? start + c.width : start) << "width " << c.width << " from " << start;
        }
}

TEST(ByteReaderTest, FieldsAtFixedPlacesAreBoundedToo)
{
    const TByteReader reader(kBytes);
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint8_t u8 = 0;
    EXPECT_TRUE(reader.U16BEAt(5, u16));
    EXPECT_EQ(u16, 0xBCDE);
    EXPECT_TRUE(reader.U16LEAt(5, u16));
    EXPECT_EQ(u16, 0xDEBC);
    EXPECT_FALSE(reader.U16BEAt(6, u16));
    EXPECT_TRUE(reader.U32BEAt(3, u32));
    EXPECT_EQ(u32, 0x789ABCDEu);
    EXPECT_TRUE(reader.U32LEAt(3, u32));
    EXPECT_EQ(u32, 0xDEBC9A78u);
    EXPECT_FALSE(reader.U32LEAt(4, u32));
    // A position far beyond the end must not wrap around in the bound.
    EXPECT_FALSE(reader.U32BEAt(SIZE_MAX - 1, u32));
    EXPECT_FALSE(reader.U8At(7, u8));
    EXPECT_TRUE(reader.HasAt(1, "\x34\x56"));
    // The length is given because a plain literal would end at its zero byte and match DE alone.
    // With two bytes, the second lies past the end.
    EXPECT_FALSE(reader.HasAt(6, std::string_view("\xDE\x00", 2)));
    EXPECT_EQ(reader.Pos(), 0u);
}

TEST(ByteReaderTest, PartsAndPartialTakes)
{
    TByteReader reader(kBytes);
    TByteReader part;
    ASSERT_TRUE(reader.ReadPart(3, part));
    EXPECT_EQ(part.Size(), 3u);
    std::uint8_t first = 0;
    ASSERT_TRUE(part.PeekU8(first));
    EXPECT_EQ(first, 0x12);
    EXPECT_EQ(part.Pos(), 0u);
    // From position 3 only 4 bytes remain, so 5 are refused, whereas ReadUpTo(10) below hands over
    // the 4 there are.
    EXPECT_FALSE(reader.ReadPart(5, part));
    EXPECT_EQ(part.Size(), 3u) << "a refused part leaves the old one";
    EXPECT_EQ(reader.ReadUpTo(10).size(), 4u);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_TRUE(reader.ReadUpTo(1).empty());
    EXPECT_FALSE(reader.Seek(8));
    EXPECT_EQ(TByteReader(kBytes, 99).Pos(), kBytes.size()) << "a start past the end is the end";
}

// The buffer's sequential reads go through the reader from the buffer's own read position.
TEST(ByteReaderTest, BufferReadsFromItsReadPosition)
{
    TBuffer buffer;
    // The literal is split because a, b and c are hex digits and would be swallowed by the \x03
    // escape. The nine bytes are length 3, abc, the digits 4F, length 5 and xy.
    buffer.AddStr("\x03"
                  "abc"
                  "4F"
                  "\x05xy");
    buffer.Seek(0);
    std::string text;
    ASSERT_TRUE(buffer.ReadPStr(text));
    EXPECT_EQ(text, "abc");
    TByteReader reader = buffer.Reader();
    EXPECT_EQ(reader.Pos(), 4u);
    std::uint8_t byte = 0;
    ASSERT_TRUE(buffer.ReadHexByte(byte));
    EXPECT_EQ(byte, 0x4F);
    EXPECT_EQ(reader.Pos(), 4u) << "a reader handed out does not follow the buffer";
    EXPECT_FALSE(buffer.ReadPStr(text)) << "length 5, only 2 bytes";
    EXPECT_EQ(buffer.ReadPos(), 7u) << "the length byte was read";
    char two[2] = {};
    ASSERT_TRUE(buffer.Read(two, 2));
    EXPECT_FALSE(buffer.Read(two, 1));
    EXPECT_FALSE(buffer.ReadHexByte(byte));
    EXPECT_EQ(buffer.ReadPos(), 9u);
    EXPECT_FALSE(buffer.ReadByte(byte));
    // The earlier 0x4F is gone after the refused buffer reads, whereas a refused ReadU8 on the
    // reader keeps the old value.
    EXPECT_EQ(byte, 0);
}

} // namespace

/*
 * Holds the framing code (CRCs, line checks, line splitting, tab fields, byte stuffing, byte sums
 * and parity) to known values, to python and to plain byte-by-byte models. A typical test builds a
 * buffer from a string, lets the code append, strip or rewrite bytes in it, and compares the
 * content left. The suites run per code path force that path before a test and set Hardware again
 * afterwards, so the same expectations bind each path. Random inputs come from fixed seeds, so a
 * failing case comes back on the next run.
 */
#include "kernel/K2Frame.h"

#include "kernel/K2CodePath.h"
#include "kernel/K2ReferenceTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Takes byte values as numbers, so that 0 and values above 127 can stand next to letters and
// control codes in one list.
std::string S(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

std::unique_ptr<TBuffer> BufferOf(std::string_view bytes)
{
    auto buffer = std::make_unique<TBuffer>(16, 16);
    buffer->AddStr(bytes);
    return buffer;
}

// Only a view: the string must outlive the span. A temporary works where the span is used up
// within the same full expression, as in LineCheckCharOf(Span("@")).
std::span<const std::uint8_t> Span(const std::string& s)
{
    return { reinterpret_cast<const std::uint8_t*>(s.data()), s.size() };
}

// The CRCs run on the code this processor picks (carry-less multiplication where it has it) and on the
// portable sliced tables, forced; both must give the references' values.
class CrcPathTest : public ::testing::TestWithParam<TCodePath> {
protected:
    // The choice outlives the fixture, so TearDown has to undo it; otherwise the plain TEST cases
    // would run on whatever path came last.
    void SetUp() override { ForceCodePath(GetParam()); }
    void TearDown() override { ForceCodePath(TCodePath::Hardware); }
};

// Slices of one random area at odd offsets with random lengths up to 300 bytes, so that every tail the
// sliced and folded code can leave is met, written as a python list of (start, end) pairs.
struct TSlices {
    std::string area;
    // Half-open pairs, in the same order as in the python text, since the results of both sides
    // are compared as one joined string.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::string python;
};

// Starts are odd, from 1 to 79, and lengths reach 300, so no slice ends beyond 379 in the 400-byte
// area. The 17 fixed lengths mostly sit at or beside multiples of 16; random ones fill the list up
// to 100.
TSlices RandomSlices(unsigned seed)
{
    std::mt19937 random(seed);
    TSlices s;
    s.area = TReferenceTool::RandomBytes(random, 400);
    std::vector<std::size_t> lengths = { 0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 255, 256, 257, 300 };
    while (lengths.size() < 100) lengths.push_back(random() % 301);
    for (const std::size_t length : lengths) {
        const std::size_t start = 1 + 2 * (random() % 40);
        s.ranges.emplace_back(start, start + length);
        s.python += "(" + std::to_string(start) + "," + std::to_string(start + length) + "),";
    }
    return s;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Paths, CrcPathTest, ::testing::Values(TCodePath::Hardware, TCodePath::Portable),
    [](const ::testing::TestParamInfo<TCodePath>& info) {
        // The suffix shows the forced path in the test's name; gtest needs it to be unique within
        // the instantiation.
        return std::string(info.param == TCodePath::Hardware ? "Hardware" : "Portable");
    });

TEST_P(CrcPathTest, CheckValuesOfTheNineDigits)
{
    auto digits = BufferOf("123456789");
    EXPECT_EQ(StrCRC16("123456789"), 0x4B37); // CRC-16/MODBUS
    EXPECT_EQ(CRC16(*digits, TCrc16Start::Ones), 0x4B37);
    EXPECT_EQ(CRC16(*digits, TCrc16Start::Zero), 0xBB3D); // CRC-16/ARC
    EXPECT_EQ(CRC32(*digits), 0x340BC6D9u); // CRC-32/JAMCRC
    // An empty buffer gives 0, not the starting register of 0xFFFF or 0xFFFFFFFF.
    TBuffer empty;
    EXPECT_EQ(CRC16(empty, TCrc16Start::Ones), 0);
    EXPECT_EQ(CRC32(empty), 0u);
}

// JAMCRC is the standard CRC-32 without the final inversion: python's zlib must see the complement.
TEST_P(CrcPathTest, Crc32AgreesWithZlibOnRandomData)
{
    std::mt19937 random(21);
    for (std::size_t n : { 1u, 2u, 3u, 64u, 1000u, 65537u }) {
        const std::string bytes = TReferenceTool::RandomBytes(random, n);
        // Python prints the value in decimal, hence the comparison as text. The assertion on an
        // empty answer keeps a python that did not run apart from a wrong CRC.
        const std::string expected = TReferenceTool::Python("zlib.crc32(d) ^ 0xFFFFFFFF", bytes);
        ASSERT_FALSE(expected.empty()) << "python3 did not answer";
        EXPECT_EQ(std::to_string(Crc32Of(Span(bytes))), expected) << n;
    }
}

// The register run over random slices (including the empty one, which leaves it at 0xFFFFFFFF) against zlib,
// and the same register carried across a cut anywhere in the slice.
TEST_P(CrcPathTest, Crc32OfRandomLengthsAndOffsetsAgreesWithZlib)
{
    const TSlices s = RandomSlices(31);
    const std::string expected = TReferenceTool::Python(
        "' '.join(str(zlib.crc32(d[a:b]) ^ 0xFFFFFFFF) for a, b in [" + s.python + "])", s.area);
    ASSERT_FALSE(expected.empty()) << "python3 did not answer";
    std::string ours;
    std::mt19937 random(37);
    for (const auto& [start, end] : s.ranges) {
        const std::span<const std::uint8_t> bytes = Span(s.area).subspan(start, end - start);
        const std::uint32_t whole = Crc32Update(kCrc32Start, bytes);
        ours += (ours.empty() ? "" : " ") + std::to_string(whole);
        // The cut may be 0 or the full length, so one of the two parts can be empty and must then
        // leave the register as it was.
        const std::size_t cut = random() % (bytes.size() + 1);
        EXPECT_EQ(Crc32Update(Crc32Update(kCrc32Start, bytes.first(cut)), bytes.subspan(cut)), whole)
            << start << " " << end << " cut " << cut;
        // Crc32Of and the bare register differ on an empty slice: the first gives 0, while the
        // register stays 0xFFFFFFFF. The python expression gives 0xFFFFFFFF as well, because zlib
        // returns 0 for no bytes.
        EXPECT_EQ(Crc32Of(bytes), bytes.empty() ? 0u : whole);
    }
    EXPECT_EQ(ours, expected);
}

// CRC-16 has no hardware form; its sliced tables are checked against the bit-by-bit definition, computed by
// python over the same slices, for both starting values.
TEST(CrcTest, Crc16OfRandomLengthsAndOffsetsAgreesWithTheBitwiseDefinition)
{
    const TSlices s = RandomSlices(41);
    for (const auto& [start, startValue] :
        { std::pair { TCrc16Start::Ones, "0xFFFF" }, std::pair { TCrc16Start::Zero, "0" } }) {
        // The inner reduce shifts one byte through the register bit by bit, the outer one walks
        // the slice. The condition b > a repeats the rule that Crc16Of gives 0 for no bytes, where
        // the bare reduce would return the starting value.
        const std::string expected = TReferenceTool::Python(
            "' '.join(str(__import__('functools').reduce(lambda c, x: __import__('functools').reduce("
            "lambda r, _: (r >> 1) ^ 0xA001 if r & 1 else r >> 1, range(8), c ^ x), d[a:b], "
                + std::string(startValue) + ") if b > a else 0) for a, b in [" + s.python + "])",
            s.area);
        ASSERT_FALSE(expected.empty()) << "python3 did not answer";
        std::string ours;
        for (const auto& [from, to] : s.ranges)
            ours += (ours.empty() ? "" : " ") + std::to_string(Crc16Of(Span(s.area).subspan(from, to - from), start));
        EXPECT_EQ(ours, expected) << startValue;
    }
}

TEST_P(CrcPathTest, AppendedCrcChecksAndIsStrippedAndAnyFlipFails)
{
    std::mt19937 random(4);
    for (TCrc16Start start : { TCrc16Start::Ones, TCrc16Start::Zero }) {
        const std::string payload = TReferenceTool::RandomBytes(random, 40);
        auto buffer = BufferOf(payload);
        AddCRC16(*buffer, start);
        ASSERT_EQ(buffer->Size(), 42u);
        const std::string framed = buffer->ToString();
        // A passing check removes the two CRC bytes, taking the buffer from 42 bytes back to the
        // 40 of the payload. A failing one, in the loop below, leaves all 42.
        EXPECT_TRUE(CheckCRC16(*buffer, start));
        EXPECT_EQ(buffer->ToString(), payload);
        // Flips one bit in each byte in turn, the bit number going round with i. Bytes 40 and 41
        // are the CRC itself, so damage to it must be noticed too.
        for (std::size_t i = 0; i < framed.size(); ++i) {
            std::string damaged = framed;
            damaged[i] = static_cast<char>(damaged[i] ^ (1 << (i % 8)));
            auto bad = BufferOf(damaged);
            EXPECT_FALSE(CheckCRC16(*bad, start)) << i;
            EXPECT_EQ(bad->Size(), 42u);
        }
    }
    auto buffer = BufferOf("123456789");
    AddCRC32(*buffer);
    // The CRC is appended low byte first: 0x340BC6D9 becomes D9 C6 0B 34.
    EXPECT_EQ(buffer->ToString(), "123456789" + S({ 0xD9, 0xC6, 0x0B, 0x34 }));
    EXPECT_TRUE(CheckCRC32(*buffer));
    EXPECT_EQ(buffer->ToString(), "123456789");
    // This flip comes before the new CRC is appended, so it is simply other data. The flip of byte
    // 3 comes after it and is what the check must catch.
    buffer->Data()[0] ^= 1;
    AddCRC32(*buffer);
    buffer->Data()[3] ^= 0x40;
    EXPECT_FALSE(CheckCRC32(*buffer));

    // Both CRC checks accept an empty buffer, whereas the XOR and negated-sum checks refuse one.
    TBuffer empty;
    EXPECT_TRUE(CheckCRC16(empty, TCrc16Start::Ones));
    EXPECT_TRUE(CheckCRC32(empty));
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(StrCheckCRC16(StrAddCRC16("hello")));
    EXPECT_FALSE(StrCheckCRC16(StrAddCRC16("hello") + "x"));
}

TEST(LineCheckTest, CheckCharacterMakesTheSumAMultipleOf64)
{
    EXPECT_EQ(LineCheckCharOf(Span("@")), 64); // sum 64 -> 64
    auto abc = BufferOf("ABC");
    // A, B and C sum to 198, which is 6 above 192, so the character is 128 - 6 = 122. A sum
    // already on a multiple of 64, as for "@", gives 64 and not 128.
    EXPECT_EQ(LineCheckChar(*abc), 128 - 198 % 64);
    // The tab goes on first and counts in the sum: 198 + 9 = 207 leaves 15, and 128 - 15 = 113 is
    // 'q'.
    AddLineCheck(*abc, TLineFeed::Without, kCr);
    EXPECT_EQ(abc->ToString(), "ABC\tq\r");
    auto withLf = BufferOf("ABC");
    AddLineCheck(*withLf, TLineFeed::With, kEtx);
    EXPECT_EQ(withLf->ToString(), S({ 'A', 'B', 'C', 9, 'q', 3, 10 }));
    TBuffer empty;
    AddLineCheck(empty, TLineFeed::With, kCr);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(LineCheckChar(empty), 0);

    // The string form adds no tab, so its check character is 122 again.
    EXPECT_EQ(StrAddLineCheck("ABC", TLineFeed::Without), "ABC" + S({ 128 - 198 % 64, 13 }));
    EXPECT_EQ(StrAddLineCheck("ABC", TLineFeed::With), "ABC" + S({ 128 - 198 % 64, 13, 10 }));
    EXPECT_EQ(StrAddLineCheck("", TLineFeed::With), "");
    // Results stop at 255 bytes. With check character, CR and LF, 254 bytes would make 257 but
    // come back as 255; an input of 255 is returned as it was.
    EXPECT_EQ(StrAddLineCheck(std::string(255, 'x'), TLineFeed::With), std::string(255, 'x'));
    EXPECT_EQ(StrAddLineCheck(std::string(254, 'x'), TLineFeed::With).size(), 255u);
}

// CheckLine takes the check character and the terminator off but keeps the tab, whether the line
// is valid or not. ABC and a tab sum to 207; 'q' (113) brings that to 320, a multiple of 64, while
// 'r' makes 321 and fails.
TEST(LineCheckTest, CheckLineAcceptsGoodLinesAndBlankCheckedLines)
{
    auto good = BufferOf("ABC");
    AddLineCheck(*good, TLineFeed::With, kCr);
    EXPECT_TRUE(CheckLine(*good));
    EXPECT_EQ(good->ToString(), "ABC\t");

    struct TCase {
        std::string line;
        bool valid;
        std::string left;
    };
    const TCase cases[] = {
        { "ABC\tr\r", false, "ABC\t" }, // wrong check character
        { "ABC\t \r", true, "ABC\t" }, // a blank stands in for the check character
        { S({ 'A', 'B', 'C', 9, ' ', 3 }), false, "ABC\t" }, // ...but only before CR
        { "    \r", false, "   " }, // blanks only
        { "\r", false, "" }, // nothing kept
        { S({ 'A', 1, 'B', 'C', 9, 'q', 13 }), true, "ABC\t" }, // control bytes dropped from sum and text
    };
    for (const TCase& c : cases) {
        auto buffer = BufferOf(c.line);
        EXPECT_EQ(CheckLine(*buffer), c.valid) << TReferenceTool::Hex(c.line);
        EXPECT_EQ(buffer->ToString(), c.left) << TReferenceTool::Hex(c.line);
    }
}

struct TSplitCase {
    std::string input;
    bool result;
    std::string line;
    std::string left;
    bool garbage;
};

class SplitLineTest : public ::testing::TestWithParam<TSplitCase> { };

TEST_P(SplitLineTest, TakesCompleteLinesAndDropsWhatCannotBelong)
{
    const TSplitCase& c = GetParam();
    auto buffer = BufferOf(c.input);
    std::unique_ptr<TBuffer> line = std::make_unique<TBuffer>(); // a left-over line is freed on entry
    // Starts at true, so the cases that expect false prove that the call clears the flag itself.
    bool garbage = true;
    std::uint8_t terminator = 0;
    EXPECT_EQ(SplitLine(*buffer, line, garbage, TFit::Loose, terminator), c.result);
    EXPECT_EQ(line ? line->ToString() : std::string("<none>"), c.line);
    EXPECT_EQ(buffer->ToString(), c.left);
    EXPECT_EQ(garbage, c.garbage);
    if (c.result) {
        // The terminator comes back without its top bit: a line ending in 0x8D keeps that byte,
        // but 0x0D is reported.
        EXPECT_EQ(terminator, static_cast<std::uint8_t>(c.line.back()) & 0x7F);
    }
}

// Two characters ahead of the terminator are enough for a line, one is not. An unfinished line or
// escape sequence stays in the buffer to wait for more input. With A, 1, B, C, CR the call ends at
// the control byte, having dropped it and the A, and leaves the complete line BC unread.
INSTANTIATE_TEST_SUITE_P(Cases, SplitLineTest,
    ::testing::Values(TSplitCase { "ABC\rD", true, "ABC\r", "D", false },
        TSplitCase { "X\r", false, "<none>", "", false }, // too short: dropped
        TSplitCase { "X\rAB\x03Z", true, "AB\x03", "Z", false }, // scan restarts after the short line
        TSplitCase { S({ 27, 'W', '1' }), false, "<none>", S({ 27, 'W', '1' }), false }, // awaits one more
        TSplitCase { S({ 27, 'W', '1', '2', 'A', 'B', 13 }), true, "AB\r", "", false }, // ESC W x y skipped
        TSplitCase { S({ 27 }), false, "<none>", S({ 27 }), false },
        TSplitCase { S({ 27, 'Q', 'A' }), false, "<none>", "A", true }, // unknown escape: garbage
        TSplitCase { "AB\nCD\r", true, "CD\r", "", false }, // LF drops what precedes it
        TSplitCase { S({ 'A', 1, 'B', 'C', 13 }), false, "<none>", "BC\r", true },
        TSplitCase { S({ 'A', 'B', 0x8D }), true, S({ 'A', 'B', 0x8D }), "", false }, // low 7 bits classify
        TSplitCase { "partial", false, "<none>", "partial", false }, TSplitCase { "", false, "<none>", "", false }));

TEST(TabFieldTest, FieldsAndCommands)
{
    auto buffer = BufferOf("LIST\t42\tabc");
    EXPECT_EQ(TabFieldCount(*buffer), 3u);
    // Fields count from 1, so 2 is the number and 3 the last field.
    EXPECT_EQ(TabFieldInt(*buffer, 2), 42);
    std::string field;
    EXPECT_TRUE(GetTabField(*buffer, 3, TFieldMode::Copy, field));
    EXPECT_EQ(field, "abc");

    // An accepted field leaves the buffer together with its tab; a refused one leaves everything
    // in place. The accepted empty field and the refused LOST both return an empty text, so only
    // the remaining buffer tells them apart. Fields opening with a quote or a star are taken
    // without matching the expected word.
    struct TCase {
        std::string input, expected, text, left;
    };
    const TCase cases[] = {
        { "LIST\t42", "LIST", "LIST", "42" },
        { "li\t42", "LIST", "li", "42" }, // an abbreviation, any case
        { "\t42", "LIST", "", "42" }, // even an empty field
        { "LISTS\t42", "LIST", "", "LISTS\t42" }, // longer than the word
        { "LOST\t42", "LIST", "", "LOST\t42" },
        { "\"quoted\t42", "", "\"quoted", "42" },
        { "*star\t42", "LIST", "*star", "42" },
        { "LIST\t42", "", "", "LIST\t42" },
    };
    for (const TCase& c : cases) {
        auto b = BufferOf(c.input);
        EXPECT_EQ(TakeCommand(*b, c.expected), c.text) << c.input;
        EXPECT_EQ(b->ToString(), c.left) << c.input;
    }
}

TEST(StuffingTest, FrameAndUnescapeTheExample)
{
    // The offset is 128, so 2, 16 and 3 become the pairs 16 130, 16 144 and 16 131. Four bytes
    // grow to seven, and STX and ETX make nine.
    auto buffer = BufferOf(S({ 1, 2, 16, 3 }));
    Frame(*buffer, kDle, kStx, kEtx, kStuffOffset);
    EXPECT_EQ(buffer->ToString(), S({ 2, 1, 16, 130, 16, 144, 16, 131, 3 }));
    EXPECT_EQ(StrFrameStx(S({ 1, 2, 16, 3 })), buffer->ToString());
    // The length covers the stuffed payload without the two frame bytes, hence the + 2. The order
    // of the three control bytes does not change it; the test after this one passes them with DLE
    // first.
    EXPECT_EQ(StrStuffedLength(S({ 1, 2, 16, 3 }), kStx, kEtx, kDle) + 2, buffer->Size());

    // The frame bytes are cut off first, because Unescape would copy them into the payload.
    auto inner = BufferOf(buffer->ToString().substr(1, buffer->Size() - 2));
    EXPECT_TRUE(Unescape(*inner, kDle, kStuffOffset));
    EXPECT_EQ(inner->ToString(), S({ 1, 2, 16, 3 }));

    // An empty buffer gets no frame at all, although StrFrameStx returns STX and ETX for an empty
    // string.
    TBuffer empty;
    Frame(empty, kDle, kStx, kEtx, kStuffOffset);
    EXPECT_TRUE(empty.IsEmpty());

    // An escape with no byte after it fails the call, yet what was decoded before it, the 5, stays
    // in the buffer.
    auto dangling = BufferOf(S({ 5, 16 }));
    EXPECT_FALSE(Unescape(*dangling, kDle, kStuffOffset));
    EXPECT_EQ(dangling->ToString(), S({ 5 }));
}

// Every byte value, and runs made only of bytes to escape (the worst case, twice the size).
TEST(StuffingTest, RoundTripsEveryByteAndTheWorstCase)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (const std::string& payload : { all, std::string(300, '\x10'), std::string(1, '\x02') }) {
        auto buffer = BufferOf(payload);
        Frame(*buffer, kDle, kStx, kEtx, kStuffOffset);
        const std::string framed = buffer->ToString();
        // All 256 values stuff to 259 bytes and 300 DLE to 600, each with two more for the frame.
        ASSERT_EQ(framed.size(), StrStuffedLength(payload, kDle, kStx, kEtx) + 2);
        EXPECT_EQ(framed.front(), '\x02');
        EXPECT_EQ(framed.back(), '\x03');
        // No raw 2 or 3 may appear between the frame bytes, since they mark where a frame begins
        // and ends.
        EXPECT_EQ(framed.substr(1, framed.size() - 2).find_first_of(S({ 2, 3 })), std::string::npos);
        auto inner = BufferOf(framed.substr(1, framed.size() - 2));
        EXPECT_TRUE(Unescape(*inner, kDle, kStuffOffset));
        EXPECT_EQ(inner->ToString(), payload);
    }
}

// The byte-by-byte forms the run-scanning stuffing replaced: the differential tests below hold the fast
// code to them byte for byte.
std::string SimpleStuff(std::string_view bytes)
{
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == kStx || b == kEtx || b == kDle) {
            out += static_cast<char>(kDle);
            out += static_cast<char>(b + kStuffOffset);
        } else {
            out += c;
        }
    }
    return out;
}

// Clears whole only when the input ends in a lone escape, which then adds nothing to the output.
// Whatever follows an escape is taken as its second half, even another escape: 16 16 gives 16 -
// 128, stored as 144.
std::string SimpleUnescape(std::string_view bytes, bool& whole)
{
    std::string out;
    whole = true;
    for (std::size_t r = 0; r < bytes.size(); ++r) {
        if (static_cast<std::uint8_t>(bytes[r]) != kDle)
            out += bytes[r];
        else if (r + 1 < bytes.size())
            out += static_cast<char>(static_cast<std::uint8_t>(bytes[++r]) - kStuffOffset);
        else
            whole = false;
    }
    return out;
}

// The vector scan (64, 32 and 16 bytes at a time), the 128-bit vectors alone and the portable loop, forced.
class StuffPathTest : public CrcPathTest { };

INSTANTIATE_TEST_SUITE_P(Paths, StuffPathTest,
    ::testing::Values(TCodePath::Hardware, TCodePath::Narrow, TCodePath::Portable),
    [](const ::testing::TestParamInfo<TCodePath>& info) {
        switch (info.param) {
        case TCodePath::Hardware:
            return std::string("Hardware");
        case TCodePath::Narrow:
            return std::string("Narrow");
        case TCodePath::Portable:
            return std::string("Portable");
        }
        return std::string();
    });

// Payloads where a run scanner goes wrong if it goes wrong at all: bytes to escape at the start, at the end,
// at each side of a 16- and 32-byte block boundary, alone and in runs, every byte value, lengths 0, 1 and
// around the block sizes, and random bytes with and without many escapes.
std::vector<std::string> StuffCases()
{
    std::vector<std::string> cases { "", S({ 2 }), S({ 3 }), S({ 16 }), S({ 0x82 }), "A", S({ 16, 16 }),
        S({ 16, 2, 3 }) + "abc" + S({ 3 }) };
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    cases.push_back(all);
    cases.emplace_back(300, '\x10');
    // Each length carries a control byte at its start, middle and end in turn, once for each of
    // the three controls.
    for (std::size_t n : { 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 255, 4093 })
        for (std::size_t at : { std::size_t { 0 }, n / 2, n - 1 }) {
            for (char control : { '\x02', '\x03', '\x10' }) {
                std::string bytes(n, 'x');
                bytes[at] = control;
                cases.push_back(bytes);
            }
            // Two controls exactly 16 bytes apart hit the same place in successive blocks: with n
            // of 33 and at of 16 they fall on bytes 16 and 32.
            if (at + 16 < n) {
                std::string bytes(n, 'y');
                bytes[at] = '\x03';
                bytes[at + 16] = '\x02';
                cases.push_back(bytes);
            }
        }
    std::mt19937 random(2026);
    for (int round = 0; round < 300; ++round) {
        std::string bytes(random() % 600, '\0');
        // About one byte in density is a control. A density of 1 makes the payload nothing but
        // controls, while 64 leaves long plain runs between them.
        const unsigned density = 1 + random() % 64;
        for (char& c : bytes) c = static_cast<char>(random() % density == 0 ? "\x02\x03\x10"[random() % 3] : random());
        cases.push_back(bytes);
    }
    return cases;
}

TEST_P(StuffPathTest, StuffingAgreesWithTheByteByByteForm)
{
    for (const std::string& bytes : StuffCases()) {
        const std::string expected = SimpleStuff(bytes);
        // Stuffing at most doubles the input, so twice its length is room enough and the one extra
        // byte at the end must keep its 0xEE.
        std::string out(2 * bytes.size() + 1, '\xEE');
        const std::size_t n
            = StuffTo(Span(bytes), reinterpret_cast<std::uint8_t*>(out.data()), kDle, kStx, kEtx, kStuffOffset);
        ASSERT_EQ(out.substr(0, n), expected) << bytes.size();
        EXPECT_EQ(out.back(), '\xEE') << "written past its room";
        EXPECT_EQ(StrFrameStx(bytes), "\x02" + expected + "\x03");
        EXPECT_EQ(StrStuffedLength(bytes, kStx, kEtx, kDle), expected.size());
        // With no control present the scan returns the input's length, where find_first_of returns
        // npos.
        const std::size_t first = bytes.find_first_of(S({ 2, 3, 16 }));
        EXPECT_EQ(FindAnyOf(Span(bytes), kStx, kEtx, kDle), first == std::string::npos ? bytes.size() : first);
        // In place, in the buffer, as the frame builders use it.
        auto buffer = BufferOf(bytes);
        Frame(*buffer, kDle, kStx, kEtx, kStuffOffset);
        EXPECT_EQ(buffer->ToString(), bytes.empty() ? "" : "\x02" + expected + "\x03");
        // With the CRC run beside the stuffing, from a register already started.
        for (const std::uint16_t start : { kCrc16Ones, std::uint16_t { 0x1234 } }) {
            std::string withCrc(2 * bytes.size() + 1, '\xEE');
            std::uint16_t crc = start;
            const std::size_t m = StuffCrc16To(
                Span(bytes), reinterpret_cast<std::uint8_t*>(withCrc.data()), kDle, kStx, kEtx, kStuffOffset, crc);
            ASSERT_EQ(withCrc.substr(0, m), expected) << bytes.size();
            EXPECT_EQ(withCrc.back(), '\xEE') << "written past its room";
            EXPECT_EQ(crc, Crc16Update(start, Span(bytes))) << bytes.size();
        }
    }
}

TEST_P(StuffPathTest, UnescapingAgreesWithTheByteByByteForm)
{
    std::vector<std::string> cases = StuffCases();
    // Stuffed forms, and forms no stuffing makes: an escape at the end, escapes escaping escapes.
    for (std::size_t i = 0, n = cases.size(); i < n; ++i) cases.push_back(SimpleStuff(cases[i]));
    for (const std::string& extra : { S({ 16 }), S({ 5, 16 }), S({ 16, 16 }), S({ 16, 16, 16 }), S({ 16, 0 }) })
        cases.push_back(extra);
    // An escape on each side of a 16-byte block's end, escaping an escape there, runs of escapes, ending a run.
    for (std::size_t n : { 16, 17, 31, 32, 33, 48, 64, 65, 127, 128, 200 })
        for (std::size_t at : { std::size_t { 14 }, std::size_t { 15 }, std::size_t { 16 }, std::size_t { 62 },
                 std::size_t { 63 }, std::size_t { 64 }, n - 2, n - 1 }) {
            if (at >= n) continue;
            for (const std::string& pair : { S({ 16, 0x82 }), S({ 16, 16 }), S({ 16, 16, 16 }), S({ 16 }) }) {
                std::string bytes(n, 'z');
                // The inserted bytes are cut to the space left, which keeps the length at n. At
                // the last position only the 16 remains, a dangling escape.
                bytes.replace(at, std::min(pair.size(), n - at), pair.substr(0, n - at));
                cases.push_back(bytes);
            }
        }
    std::mt19937 random(1616);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 600, '\0');
        // From every byte down to about one in eight is an escape, so neighbouring escapes are
        // common here.
        const unsigned density = 1 + random() % 8;
        for (char& c : bytes) c = static_cast<char>(random() % density == 0 ? '\x10' : random());
        cases.push_back(bytes);
    }
    for (const std::string& bytes : cases) {
        bool simpleWhole = true;
        const std::string expected = SimpleUnescape(bytes, simpleWhole);
        // Unescaping never lengthens the data, so the input's length is room enough.
        std::string out(bytes.size(), '\0');
        bool whole = true;
        const std::size_t n
            = UnescapeTo(Span(bytes), reinterpret_cast<std::uint8_t*>(out.data()), kDle, kStuffOffset, whole);
        ASSERT_EQ(out.substr(0, n), expected) << bytes.size();
        EXPECT_EQ(whole, simpleWhole);
        auto buffer = BufferOf(bytes);
        EXPECT_EQ(Unescape(*buffer, kDle, kStuffOffset), simpleWhole);
        EXPECT_EQ(buffer->ToString(), expected);
        // With the CRC run over what is written, in the same pass.
        std::string withCrc(bytes.size() + 1, '\xEE');
        bool crcWhole = true;
        std::uint16_t crc = kCrc16Ones;
        // Here the register covers the output, so stuffing and unescaping both give the CRC of the
        // plain payload.
        const std::size_t m = UnescapeCrc16To(
            Span(bytes), reinterpret_cast<std::uint8_t*>(withCrc.data()), kDle, kStuffOffset, crcWhole, crc);
        ASSERT_EQ(withCrc.substr(0, m), expected) << bytes.size();
        EXPECT_EQ(withCrc.back(), '\xEE') << "written past its room";
        EXPECT_EQ(crcWhole, simpleWhole) << bytes.size();
        EXPECT_EQ(crc, Crc16Update(kCrc16Ones, Span(expected))) << bytes.size();
    }
}

TEST(CrcTest, Crc16InPiecesIsTheCrcOfTheWhole)
{
    std::mt19937 random(16);
    const std::string bytes = TReferenceTool::RandomBytes(random, 700);
    // The cuts at 0 and 700 leave one part empty, which must not disturb the register.
    for (std::size_t cut : { 0, 1, 5, 16, 17, 64, 350, 699, 700 }) {
        const std::uint16_t crc
            = Crc16Update(Crc16Update(kCrc16Ones, Span(bytes).first(cut)), Span(bytes).subspan(cut));
        EXPECT_EQ(crc, Crc16Of(Span(bytes), TCrc16Start::Ones)) << cut;
        // A register started at 0 matches TCrc16Start::Zero, so the first piece alone must equal
        // Crc16Of over it.
        EXPECT_EQ(
            Crc16Update(0, Span(bytes).first(cut)), cut == 0 ? 0 : Crc16Of(Span(bytes).first(cut), TCrc16Start::Zero));
    }
}

// A codec steps the register over pieces of 1 to 16 bytes as they come: any cut of a text into such pieces, from
// any register, gives what Crc16Update gives over the whole.
TEST(CrcTest, Crc16StepsOfOneToSixteenBytesAreTheCrcOfTheWhole)
{
    std::mt19937 random(1616);
    const TCrc16Slices& t = kCrc16Slices;
    for (int round = 0; round < 500; ++round) {
        const std::string bytes = TReferenceTool::RandomBytes(random, 1 + random() % 300);
        // Round 0 pins the usual start of 0xFFFF; later rounds keep the low 16 bits of a random
        // number.
        const auto start = static_cast<std::uint16_t>(round == 0 ? kCrc16Ones : random());
        std::uint16_t crc = start;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1 + random() % 16);
            const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
            // A full piece of 16 goes at random to Crc16Step16 or to Crc16Step, which must agree
            // on it; shorter pieces go to Crc16Step.
            crc = n == 16 && random() % 2 == 0 ? Crc16Step16(crc, p, t) : Crc16Step(crc, p, n, t);
            at += n;
        }
        ASSERT_EQ(crc, Crc16Update(start, Span(bytes))) << round;
    }
}

TEST(ByteCheckTest, XorAndSums)
{
    auto x = BufferOf("ABC");
    EXPECT_EQ(Xor8(*x), 'A' ^ 'B' ^ 'C');
    // The byte added is the XOR of the others, here 0x40, so the XOR over all four bytes is 0.
    AddXor8(*x);
    EXPECT_TRUE(CheckXor8(*x));
    EXPECT_EQ(x->Size(), 4u); // the check byte stays
    x->Data()[0] ^= 4;
    EXPECT_FALSE(CheckXor8(*x));
    TBuffer empty;
    EXPECT_FALSE(CheckXor8(empty));
    EXPECT_FALSE(CheckSum8Neg(empty));

    // A and B sum to 0x83, which follows them as the two digits 83. A passing check leaves the
    // digits in the buffer.
    auto hex = BufferOf("AB83");
    EXPECT_TRUE(CheckHexSum8(*hex));
    EXPECT_EQ(hex->Size(), 4u);
    // 0x7F + 0x2B is 0xAA. The digits are written in upper case, and the same value in lower case
    // is refused.
    auto upper = BufferOf(S({ 0x7F, 0x2B }));
    AddHexSum8(*upper);
    EXPECT_EQ(upper->ToString().substr(2), "AA");
    EXPECT_TRUE(CheckHexSum8(*upper));
    auto lower = BufferOf(S({ 0x7F, 0x2B, 'a', 'a' }));
    EXPECT_FALSE(CheckHexSum8(*lower));
    EXPECT_FALSE(CheckHexSum8(*BufferOf("A8")));

    // The letters of hello sum to 532, which is 20 in eight bits, so 236 is appended and the total
    // wraps to 0. Unlike the XOR and hex checks, a passing check here removes its byte.
    auto neg = BufferOf("hello");
    EXPECT_EQ(static_cast<std::uint8_t>(Sum8(*neg) + Sum8Neg(*neg)), 0);
    AddSum8Neg(*neg);
    EXPECT_EQ(Sum8(*neg), 0);
    EXPECT_TRUE(CheckSum8Neg(*neg));
    EXPECT_EQ(neg->ToString(), "hello");
    // Twice 0x80 wraps to 0, and the negated sum must then be 0 as well.
    auto zero = BufferOf(S({ 0x80, 0x80 }));
    EXPECT_EQ(Sum8Neg(*zero), 0);
}

TEST(ParityTest, EveryByteGetsEvenParity)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string even = StrSetEvenParity(all);
    // Bit 7 is set to whatever makes the number of one bits even, regardless of what it held: 0x01
    // becomes 0x81 and 0x80 becomes 0x00.
    for (std::size_t i = 0; i < even.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(even[i]);
        EXPECT_EQ(__builtin_parity(b), 0) << i;
        EXPECT_EQ(b & 0x7F, i & 0x7F);
    }
}

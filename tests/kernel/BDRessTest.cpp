/*
 * Exercises the functions that read texts, binary items and picture entries out of one resource
 * store shared by the whole process. A test makes a store current, by building a TTestStore from
 * small literals or by handing a descriptor to StoreSetDescriptor, and then calls free functions
 * that take little more than a number. Text and item numbers are byte positions counted from 1 in
 * their area, while picture entries are looked up by an index from 1 to 506. Numbers that lead
 * nowhere must give an empty or zero result. The tests that set a descriptor by hand put the
 * built-in one back at their end.
 */
#include "kernel/BDRess.h"

#include "StoreTestStore.h"
#include "kernel/K2Buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Copies by length, so zero bytes inside an item survive the comparison.
std::string Bytes(std::span<const std::uint8_t> span) { return std::string(span.begin(), span.end()); }

// Texts at 1 and 5 with a one-byte gap between them, items at 1 and 12.
class StoreReaderTest : public ::testing::Test {
protected:
    // Constructing the member already makes this store current, so the tests can call the free
    // functions at once. The text area is 16 bytes long and the binary area 22, and the limits
    // used in the tests below follow from these sizes.
    TTestStore m_store { { { 1, "ab", 1 }, { 5, "Oui|Yes||Si", 2 } },
        { { 1, "GIF89a", 1 }, { 12, "", 2 }, { 16, "xyz", 3 } } };
};

TEST_F(StoreReaderTest, AreasAreLaidOutAtTheirNumbers)
{
    // A text is one length byte followed by its characters: number 1 takes positions 1 to 3,
    // position 4 is the gap, and number 5 takes 5 to 16. The literals are split because "\x02ab"
    // would be read as a single hex escape, and the s suffix keeps the zero byte from ending the
    // string.
    EXPECT_EQ(m_store.TextArea(),
        "\x02"
        "ab"
        "\x00"
        "\x0B"
        "Oui|Yes||Si"s);
    // An item is a four-byte length, low byte first, followed by its data. Item 1 fills positions
    // 1 to 10, 11 is the gap, the empty item 12 is just its length at 12 to 15, and item 16 ends
    // at 22.
    EXPECT_EQ(m_store.BinaryArea(),
        "\x06\x00\x00\x00"
        "GIF89a"
        "\x00"
        "\x00\x00\x00\x00"
        "\x03\x00\x00\x00"
        "xyz"s);
}

TEST_F(StoreReaderTest, TextsByNumber)
{
    struct Case {
        std::int64_t number;
        std::string text;
    } cases[] = {
        { 1, "ab" },
        { 5, "Oui|Yes||Si" },
        { 4, "" }, // the gap reads as an empty text
        { 0, "" },
        { -1, "" },
        { 16, "" }, // the text-area size
        { 1000, "" },
    };
    for (const auto& c : cases) {
        // StoreText and StoreTextView must agree on each number, the invalid ones included.
        EXPECT_EQ(StoreText(c.number), c.text) << c.number;
        EXPECT_EQ(StoreTextView(c.number), c.text) << c.number;
    }
}

TEST_F(StoreReaderTest, ATextNeverRunsPastTheEndOfItsArea)
{
    // Position 2 holds 'a' (97) as a length byte: only the 14 bytes up to the end of the area are read.
    EXPECT_EQ(StoreText(2), "b\x00\x0BOui|Yes||Si"s);
    EXPECT_EQ(StoreTextView(2), "b\x00\x0BOui|Yes||Si"s);
}

TEST_F(StoreReaderTest, FieldsAndLanguages)
{
    // Fields are split at '|' and counted from 1. Field 3 is the empty one between the two
    // adjacent bars, and field 5 lies past the last.
    EXPECT_EQ(StoreTextField(5, 1), "Oui");
    EXPECT_EQ(StoreTextField(5, 3), "");
    EXPECT_EQ(StoreTextField(5, 4), "Si");
    EXPECT_EQ(StoreTextField(5, 5), "");
    EXPECT_EQ(StoreTextField(5, 0), "");
    // Languages count from 0, so language 1 is field 2.
    EXPECT_EQ(StoreTextInLanguage(5, 1), "Yes");
    EXPECT_EQ(StoreTextInLanguage(5, 0), "Oui");
}

TEST_F(StoreReaderTest, AppendKeepsAtMostTheMaximumLength)
{
    std::string text = "x";
    // The limit applies to the whole string, not to the appended part: "x" with a limit of 4
    // leaves room for three characters of "Oui|Yes||Si".
    StoreTextAppend(text, 4, 5);
    EXPECT_EQ(text, "xOui");
    StoreTextAppend(text, 4, 1);
    EXPECT_EQ(text, "xOui");
    StoreTextAppend(text, 10, 1);
    EXPECT_EQ(text, "xOuiab");
}

TEST_F(StoreReaderTest, ItemsByNumber)
{
    EXPECT_EQ(Bytes(StoreItem(1)), "GIF89a");
    EXPECT_EQ(Bytes(StoreItem(16)), "xyz");
    EXPECT_TRUE(StoreItem(12).empty());
    // The area is 22 bytes long, so 23 is the first position behind it.
    for (std::int64_t bad : { 0, -3, 23, 24, 100000 }) EXPECT_TRUE(StoreItem(bad).empty()) << bad;

    EXPECT_EQ(StoreByte(1, 0), 'G');
    EXPECT_EQ(StoreByte(1, 5), 'a');
    EXPECT_EQ(StoreByte(1, 6), 0); // past the item's data
    EXPECT_EQ(StoreByte(0, 0), 0);
}

TEST_F(StoreReaderTest, AnItemRunningPastTheEndOfTheAreaIsNil)
{
    // Makes the same area current again with a length of 21. The data of item 16 starts at
    // position 20, which leaves only positions 20 and 21; the item is then dropped whole rather
    // than shortened, unlike a text.
    m_store.Install(21); // item 16 claims 3 bytes, only 2 remain
    EXPECT_TRUE(StoreItem(16).empty());
    EXPECT_EQ(StoreByte(16, 0), 0);
    EXPECT_EQ(Bytes(StoreItem(1)), "GIF89a");
}

TEST_F(StoreReaderTest, ItemToBuffer)
{
    TBuffer buffer;
    buffer.AddStr(">");
    // The item is added behind what the buffer already holds. The failing calls below must leave
    // the buffer as it is, which the last check confirms.
    EXPECT_TRUE(StoreItemToBuffer(16, &buffer));
    EXPECT_EQ(buffer.ToString(), ">xyz");
    EXPECT_FALSE(StoreItemToBuffer(12, &buffer)); // empty item
    EXPECT_FALSE(StoreItemToBuffer(99, &buffer));
    EXPECT_FALSE(StoreItemToBuffer(1, nullptr));
    EXPECT_EQ(buffer.ToString(), ">xyz");
}

TEST(StoreReaderMissingAreas, ReadAsEmpty)
{
    StoreSetDescriptor({});
    EXPECT_EQ(StoreText(1), "");
    EXPECT_TRUE(StoreItem(1).empty());
    EXPECT_EQ(StoreImageItem(1), 0u);
    // Starting from 7 shows that a failed size lookup writes zeros instead of leaving the
    // arguments alone.
    std::uint32_t w = 7, h = 7;
    EXPECT_FALSE(StoreImageSize(1, w, h));
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    // The descriptor is process-wide, so the empty one would otherwise stay current for later
    // tests.
    StoreSetDescriptor(StoreBuiltIn());
}

// Picture headers, each held as item 1: the size comes from the one walk of the picture's structure
// (K2Picture), as far as the header goes, whether or not the rest of the file is there.
struct ImageCase {
    // Becomes part of the generated test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::string data;
    // The expected return value of StoreImageSize; where it is false, width and height are
    // expected to be 0.
    bool known;
    std::uint32_t width, height;
};

std::string Pad(std::string s, std::size_t size) { return s.resize(size, '\0'), s; }

// Start of image, an APP0 segment, the given segments, a scan and the end of image.
std::string Jpeg(std::vector<std::string> segments)
{
    // The APP0 length of 16 counts its own two bytes, the five of "JFIF" with its zero, and the
    // nine filler bytes. Added segments therefore start at offset 20.
    std::string s = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s + std::string(9, 'j');
    for (const auto& segment : segments) s += segment;
    return s + "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00"s + std::string(12, 'e') + "\xFF\xD9";
}

// Builds a 13-byte frame segment with one component. The four size bytes are high byte first with
// the height before the width: 01 E0 02 80 is 480 high and 640 wide.
std::string Frame(char marker, const std::string& heightWidth)
{
    return "\xFF"s + marker + "\x00\x0B\x08"s + heightWidth + "\x01\x01\x11\x00"s;
}

class StoreImageSizeTest : public ::testing::TestWithParam<ImageCase> { };

TEST_P(StoreImageSizeTest, ReadsTheHeader)
{
    const ImageCase& c = GetParam();
    TTestStore store({}, { { 1, c.data, 1 } });
    std::uint32_t width = 99, height = 99;
    EXPECT_EQ(StoreImageSize(1, width, height), c.known);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
}

// GIF and BMP sizes are stored low byte first, so 40 01 is 320, while PNG and JPEG store them high
// byte first. The GIF needs its full 13-byte header, so twelve bytes are refused although the size
// is already there. The cut JPEG keeps 29 bytes: 20 before the frame, then marker, length,
// precision and the four size bytes. FF C4 lies among the frame marker values but introduces
// Huffman tables, so it must not yield a size.
INSTANTIATE_TEST_SUITE_P(Formats, StoreImageSizeTest,
    ::testing::Values(ImageCase { "Gif",
                          "GIF89a\x40\x01\xC8\x00"
                          "\x00\x00\x00"s,
                          true, 320, 200 },
        ImageCase { "GifOfTwelveBytes", "GIF89a\x40\x01\xC8\x00\x00\x00"s, false, 0, 0 },
        ImageCase { "Bmp",
            Pad("BM"s + std::string(16, '\0')
                    + "\x00\x04\x00\x00"
                      "\x00\x03\x00\x00"s,
                26),
            true, 1024, 768 },
        ImageCase { "Png",
            "\x89PNG\r\n\x1A\n"
            "\x00\x00\x00\x0DIHDR"
            "\x00\x00\x02\x80"
            "\x00\x00\x01\xE0"
            "xx"s,
            true, 640, 480 },
        ImageCase { "PngWhoseFirstChunkIsNoHeader",
            "\x89PNG\r\n\x1A\n"
            "\x00\x00\x00\x0DtEXt"
            "\x00\x00\x02\x80"
            "\x00\x00\x01\xE0"
            "xx"s,
            false, 0, 0 },
        ImageCase { "BaselineJpeg", Jpeg({ Frame('\xC0', "\x01\xE0\x02\x80"s) }), true, 640, 480 },
        ImageCase { "ProgressiveJpeg", Jpeg({ Frame('\xC2', "\x00\x64\x00\xC8"s) }), true, 200, 100 },
        ImageCase { "FirstFrameGivesTheSize",
            Jpeg({ Frame('\xC0', "\x00\x10\x00\x20"s), Frame('\xC1', "\x00\x30\x00\x40"s) }), true, 32, 16 },
        // A frame marker inside another segment (a thumbnail in APP1) is no frame of the picture.
        ImageCase { "FrameInsideASegmentIsSkipped",
            Jpeg({ "\xFF\xE1\x00\x0D"s + Frame('\xC0', "\x00\x05\x00\x06"s).substr(0, 11),
                Frame('\xC0', "\x00\x10\x00\x20"s) }),
            true, 32, 16 },
        ImageCase {
            "JpegCutInsideItsFrame", Jpeg({ Frame('\xC0', "\x01\xE0\x02\x80"s) }).substr(0, 29), true, 640, 480 },
        ImageCase { "JpegWithoutFrame", Jpeg({ "\xFF\xC4\x00\x06\x08\x01\xE0\x02"s }), false, 0, 0 },
        ImageCase { "Unknown", std::string(40, 'z'), false, 0, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreImageTable, EntriesByIndex)
{
    // Entries 1 and 506 are the two ends of the table; index 2 was not given and reads as item 0.
    TTestStore store({}, { { 1, "a", 1 }, { 9, "b", 2 } }, { { 1, 9, 0x30205, 1 }, { 506, 1, 7, 2 } });
    std::uint32_t item = 0, descriptor = 0;
    StoreImageEntry(1, item, descriptor);
    EXPECT_EQ(item, 9u);
    EXPECT_EQ(descriptor, 0x30205u);
    EXPECT_EQ(StoreImageItem(506), 1u);
    EXPECT_EQ(StoreImageItem(2), 0u);
    // On the first pass both variables still hold 9 and 0x30205, so the zeros must come from the
    // call itself.
    for (std::int64_t bad : { 0, 507, -1 }) {
        StoreImageEntry(bad, item, descriptor);
        EXPECT_EQ(item, 0u) << bad;
        EXPECT_EQ(descriptor, 0u) << bad;
    }
}

TEST(StoreReaderRobustness, RandomAreasNeverReadOutside)
{
    // The fixed seed makes the rounds repeatable.
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> texts(random() % 64), items(random() % 64), images(random() % 2 ? 0 : 506 * 8);
        for (auto& b : texts) b = static_cast<std::uint8_t>(random());
        // About two thirds of the bytes are kept below 8, since a length built from four fully
        // random bytes would almost never fit into an area of at most 63 bytes.
        for (auto& b : items) b = static_cast<std::uint8_t>(random() % 3 ? random() % 8 : random());
        for (auto& b : images) b = static_cast<std::uint8_t>(random());
        // The descriptor takes plain pointers into this round's vectors, so they must stay alive
        // and unresized while the reads below run.
        StoreSetDescriptor({ texts.data(), static_cast<std::uint32_t>(texts.size()), items.data(),
            static_cast<std::uint32_t>(items.size()), images.empty() ? nullptr : images.data(),
            images.empty() ? 0u : 506u });
        // Runs from below the first valid number to beyond the largest possible area of 63 bytes.
        for (std::int64_t n = -1; n < 70; ++n) {
            std::uint32_t w = 0, h = 0;
            (void)StoreText(n);
            (void)StoreTextField(n, 2);
            (void)StoreByte(n, 3);
            (void)StoreImageSize(n, w, h);
            (void)StoreImageItem(n);
            auto item = StoreItem(n);
            if (!item.empty()) {
                // A non-empty item must lie wholly inside the binary area, its end at most equal
                // to the area's end.
                EXPECT_GE(item.data(), items.data());
                EXPECT_LE(item.data() + item.size(), items.data() + items.size());
            }
        }
    }
    // The vectors of the last round are gone here, so the descriptor has to be replaced before
    // anything reads the store again.
    StoreSetDescriptor(StoreBuiltIn());
}

// The store built into the program from src/store/.
TEST(BuiltInStore, HoldsTheSpacerPictureAndTheKernelTexts)
{
    StoreSetDescriptor(StoreBuiltIn());
    std::uint32_t width = 0, height = 0;
    ASSERT_EQ(StoreImageItem(1), 4949u);
    EXPECT_TRUE(StoreImageSize(4949, width, height));
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 1u);
    EXPECT_EQ(StoreByte(4949, 0), 'G');

    EXPECT_EQ(StoreText(33001), "Francais|English|Deutsch|Italiano|Espagnol");
    EXPECT_EQ(StoreText(0), "");
    // The area size as a number addresses the last byte, which leaves no room for characters after
    // a length byte.
    EXPECT_EQ(StoreText(StoreGetDescriptor().textAreaSize), "");
}

TEST(BuiltInStore, TextsAreWindows1252Bytes)
{
    // Février, März, Miércoles: é is E9, ä is E4 in Windows-1252, one byte each.
    EXPECT_EQ(StoreTextInLanguage(33641, 0), "F\xE9vrier");
    EXPECT_EQ(StoreTextInLanguage(33705, 2), "M\xE4rz");
    EXPECT_EQ(StoreTextInLanguage(33257, 4), "Mi\xE9rcoles");
}

} // namespace

// The layout code of the store generator: conversion of the UTF-8 sources, parsing of the lists and the
// placing of texts, items and pictures at their numbers.
#include "store/StoreBuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct ConversionCase {
    const char* utf8;
    std::string windows1252;
};

// From A0 to FF the byte equals the code point, but the characters placed at 80 to 9F, such as the
// euro sign, have code points above U+00FF and need a mapping of their own.
TEST(StoreUtf8ToWindows1252, ConvertsEveryCharacterTheCodePageHolds)
{
    const ConversionCase cases[] = {
        { "plain ASCII|x", "plain ASCII|x" },
        { "é à ç ü ß", "\xE9 \xE0 \xE7 \xFC \xDF" },
        { "\u00A0\u00FF", "\xA0\xFF" },
        { "€", "\x80" },
        { "‚ƒ„…†‡ˆ‰Š‹Œ", "\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C" },
        { "Ž‘’“”•–—˜™š›œžŸ", "\x8E\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F" },
        { "", "" },
    };
    for (const auto& c : cases) {
        std::string out, error;
        EXPECT_TRUE(Utf8ToWindows1252(c.utf8, out, error)) << c.utf8 << ": " << error;
        EXPECT_EQ(out, c.windows1252) << c.utf8;
    }
}

TEST(StoreUtf8ToWindows1252, RefusesWhatItCannotHold)
{
    // A lone C3 ends before its second byte and counts as truncated, while E9 followed by "t" has
    // a wrong continuation byte and counts as invalid. The last case would encode U+110000, one
    // past the end of Unicode.
    const struct {
        std::string utf8;
        const char* why;
    } cases[] = {
        { "\u4E2D", "U+4E2D has no Windows-1252 byte" },
        { "\u0081", "U+0081 has no Windows-1252 byte" }, // a C1 control, not the byte 0x81
        { "\xC3", "truncated" },
        { "\xE9t\xE9", "invalid UTF-8" }, // Latin-1 bytes, not UTF-8
        { "\xC0\xAF", "invalid UTF-8" }, // overlong
        { "\xED\xA0\x80", "invalid UTF-8" }, // surrogate
        { "\xF4\x90\x80\x80", "invalid UTF-8" },
    };
    for (const auto& c : cases) {
        std::string out, error;
        EXPECT_FALSE(Utf8ToWindows1252(c.utf8, out, error)) << c.why;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

TEST(StoreTextList, ParsesNumberedLinesAndSkipsComments)
{
    std::vector<TStoreTextLine> lines;
    std::string error;
    ASSERT_TRUE(ParseTextLines("# a comment\n\n7|Oui|Yes\r\n9| trailing blank \n12|\n0x20|hex", lines, error)) << error;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].number, 7u);
    EXPECT_EQ(lines[0].text, "Oui|Yes");
    EXPECT_EQ(lines[0].sourceLine, 3);
    EXPECT_EQ(lines[1].text, " trailing blank ");
    EXPECT_EQ(lines[2].text, "");
    EXPECT_EQ(lines[3].number, 32u);
}

TEST(StoreTextList, NamesTheBadLine)
{
    const struct {
        std::string source;
        const char* why;
    } cases[] = {
        { "1|ok\nno number", "line 2: expected a number" },
        { "x1|text", "line 1: expected a number" },
        { "1|ok\n2|\xE9", "line 2: truncated UTF-8" },
        { "5|" + std::string(256, 'a'), "line 1: text of 256 bytes" },
    };
    for (const auto& c : cases) {
        std::vector<TStoreTextLine> lines;
        std::string error;
        EXPECT_FALSE(ParseTextLines(c.source, lines, error));
        // Searching backwards from position 0 can only match at the start, so the message must
        // begin with this text.
        EXPECT_EQ(error.rfind(c.why, 0), 0u) << error;
    }
    std::vector<TStoreTextLine> lines;
    std::string error;
    // 255 bytes is the longest text accepted, since the layout stores the length in a single byte.
    EXPECT_TRUE(ParseTextLines("5|" + std::string(255, 'a'), lines, error)) << error;
}

TEST(StoreTextLayout, PlacesTextsAtTheirNumbersInAnyOrder)
{
    std::string area, error;
    // A text's number is the position of its length byte, counted from 1. "abc" fills 1 to 4, byte
    // 5 is a zero filling the gap, and "xy" starts at 6. The empty text at 10 is only its length
    // byte, making ten bytes in all.
    ASSERT_TRUE(LayoutTextArea({ { 6, "xy", 1 }, { 1, "abc", 2 }, { 10, "", 3 } }, area, error)) << error;
    EXPECT_EQ(area,
        "\x03"
        "abc"
        "\x00"
        "\x02"
        "xy"
        "\x00"
        "\x00"s);
}

TEST(StoreTextLayout, OverlapsStopTheBuildNamingTheFirstFreeNumber)
{
    std::string area, error;
    EXPECT_FALSE(LayoutTextArea({ { 1, "abc", 4 }, { 4, "x", 9 } }, area, error));
    // Text 1 takes one length byte and three characters, so 1 + 1 + 3 = 5 is the next free number.
    EXPECT_EQ(error, "line 9: text 4 overlaps the text 1 of line 4; the first free number after it is 5");
    EXPECT_FALSE(LayoutTextArea({ { 3, "a", 1 }, { 3, "b", 2 } }, area, error));
    EXPECT_FALSE(LayoutTextArea({ { 0, "a", 1 } }, area, error));
    EXPECT_NE(error.find("number 0"), std::string::npos);
}

TEST(StoreItemList, RefusesNamesOutsideTheStoreFolder)
{
    std::vector<TStoreItemLine> lines;
    std::string error;
    ASSERT_TRUE(ParseItemLines("4949|items/dot.gif\n", lines, error)) << error;
    EXPECT_EQ(lines[0].number, 4949u);
    EXPECT_EQ(lines[0].fileName, "items/dot.gif");
    // An absolute path, one that climbs out through "..", and an empty name are each refused.
    for (const char* bad : { "1|/etc/passwd", "1|items/../../x", "1|" })
        EXPECT_FALSE(ParseItemLines(bad, lines, error));
}

TEST(StoreBinaryLayout, LengthWordsLeastSignificantByteFirst)
{
    std::string area, error;
    // 258 bytes need two non-zero length bytes, 02 then 01, so a wrong byte order would show.
    std::string big(0x0102, 'b');
    ASSERT_TRUE(LayoutBinaryArea({ { 1, "GIF", 1 }, { 9, big, 2 } }, area, error)) << error;
    EXPECT_EQ(area.substr(0, 12),
        "\x03\x00\x00\x00"
        "GIF"
        "\x00"
        "\x02\x01\x00\x00"s);
    EXPECT_EQ(area.size(), 8 + 4 + big.size());
    // The first item takes 4 + 3 = 7 bytes, numbers 1 to 7, so an item at 7 overlaps it and 8 is
    // the first free one.
    EXPECT_FALSE(LayoutBinaryArea({ { 1, "GIF", 1 }, { 7, "x", 2 } }, area, error));
    EXPECT_NE(error.find("first free number after it is 8"), std::string::npos) << error;
}

TEST(StoreImageLayout, TableOfFiveHundredSixEntries)
{
    std::vector<TStoreItem> items = { { 1, "GIF", 1 } };
    std::vector<TStoreImageLine> lines;
    std::string table, error;
    ASSERT_TRUE(ParseImageLines("2|1|0x0304\n", lines, error)) << error;
    ASSERT_TRUE(LayoutImageTable(lines, items, table, error)) << error;
    ASSERT_EQ(table.size(), 506u * 8);
    // Picture 1 is not listed, so its eight bytes stay zero. Picture 2 follows with its item
    // number and then 0x0304, both lowest byte first.
    EXPECT_EQ(table.substr(0, 16), std::string(8, '\0') + "\x01\x00\x00\x00\x04\x03\x00\x00"s);

    // Refused in turn: numbers below 1 and above 506, the same picture listed twice, and a picture
    // whose item does not exist.
    const std::vector<TStoreImageLine> bad[] = {
        { { 0, 1, 0, 1 } }, { { 507, 1, 0, 1 } }, { { 3, 1, 0, 1 }, { 3, 1, 0, 2 } },
        { { 3, 2, 0, 1 } }, // 2 is no item
    };
    for (const auto& b : bad) EXPECT_FALSE(LayoutImageTable(b, items, table, error));
    EXPECT_FALSE(ParseImageLines("1|2\n", lines, error));
}

} // namespace

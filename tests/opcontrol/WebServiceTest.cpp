// The data web service seen from the operating control: the service's path under a session and the readers
// of blocks and fields of its answers.

#include "opcontrol/CNWebSer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corvane {
namespace {

// Builds service answers from plain text and checks the service path, the tag search and the
// taking of blocks and fields. One table of answers feeds a single test body, which takes each
// content by copy, by move, into the source itself and into a new buffer, and expects the same
// bytes every time. A row that must not be found stops after the copy and the new buffer.
// WsFieldText is checked apart, because it cuts long values and clears its target on a miss.
std::unique_ptr<TBuffer> Answer(std::string_view text)
{
    auto buffer = std::make_unique<TBuffer>();
    buffer->AddStr(text);
    return buffer;
}

TEST(WebServicePath, SessionsAreTenDigitsUnderWSID)
{
    // Session 0 leaves the WSID segment out. The others are padded with zeros to ten digits, which
    // the largest signed 32-bit number fills exactly.
    EXPECT_EQ(WebServicePath(0), "/WEB/WebService");
    EXPECT_EQ(WebServicePath(7), "/WSID0000000007/WEB/WebService");
    EXPECT_EQ(WebServicePath(42), "/WSID0000000042/WEB/WebService");
    EXPECT_EQ(WebServicePath(12), "/WSID0000000012/WEB/WebService");
    EXPECT_EQ(WebServicePath(2147483647), "/WSID2147483647/WEB/WebService");
}

TEST(WsFind, TagsCompareIgnoringCase)
{
    const auto answer = Answer("x<data>\r\n<Data>y</DATA>");
    // The offset is that of the "<" at 1, although "data>" itself starts at 2.
    EXPECT_EQ(WsFindFirst(*answer, "DATA>"), 1U);
    EXPECT_EQ(WsFindFirst(*answer, "info"), std::nullopt);
    EXPECT_EQ(WsFindLast(*answer, "</data>", 0), 16U);
    // The third argument is the lowest offset a match may start at: the closing tag at 16 is still
    // found from 16, but not from 17.
    EXPECT_EQ(WsFindLast(*answer, "</data>", 16), 16U);
    EXPECT_EQ(WsFindLast(*answer, "</data>", 17), std::nullopt);
    EXPECT_EQ(WsFindLast(*answer, "", 0), std::nullopt);
    EXPECT_EQ(WsFindFirst(*Answer(""), "DATA"), std::nullopt);
}

struct TExtractCase {
    const char* answer;
    const char* name;
    TWsPart part;
    bool found;
    // Compared only when found is true; the rows that fail leave it empty.
    const char* content;
};

class WsExtractTest : public ::testing::TestWithParam<TExtractCase> { };

TEST_P(WsExtractTest, CopyMoveAndInPlaceTakeTheSameContent)
{
    const TExtractCase& c = GetParam();
    const auto sourceOwner = Answer(c.answer);
    const auto copyOwner = Answer("old");
    TBuffer& source = *sourceOwner;
    TBuffer& copy = *copyOwner;
    // The copy has to come first, since the move further down changes the source.
    ASSERT_EQ(WsExtract(&source, c.name, c.part, TWsTake::Copy, copy), c.found);
    EXPECT_EQ(source.View(), c.answer) << "a copy leaves the source";
    if (!c.found) {
        EXPECT_EQ(copy.View(), "old") << "nothing changes when nothing is found";
        EXPECT_EQ(WsExtractNew(&source, c.name, c.part, TWsTake::Copy), nullptr);
        return;
    }
    EXPECT_EQ(copy.View(), c.content);
    EXPECT_EQ(copy.Size(), std::string_view(c.content).size());

    TBuffer moved;
    ASSERT_TRUE(WsExtract(&source, c.name, c.part, TWsTake::Move, moved));
    EXPECT_EQ(moved.View(), c.content);
    std::string rest(c.answer);
    // Erases the first occurrence of the content, so a new row needs a content that does not
    // appear earlier in its answer. An empty content erases nothing.
    rest.erase(rest.find(c.content), std::string_view(c.content).size());
    EXPECT_EQ(source.View(), rest) << "a move takes the content out of the source";

    const auto inPlace = Answer(c.answer);
    // Source and target are one buffer here, and it must end up holding the content alone.
    ASSERT_TRUE(WsExtract(inPlace.get(), c.name, c.part, TWsTake::Copy, *inPlace));
    EXPECT_EQ(inPlace->View(), c.content);

    const auto again = Answer(c.answer);
    const auto made = WsExtractNew(again.get(), c.name, c.part, TWsTake::Copy);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->View(), c.content);
}

// A block starts two characters after its tag, whatever they are, and runs to the last closing
// tag, so "xxbody" gives "body". With a lone "\r" the second skipped character is the "<" of the
// closing tag, and nothing is found. A field starts one character after its name and ends at the
// next ">"; of two fields with one name the first counts, giving 600 and not 7.
INSTANTIATE_TEST_SUITE_P(Answers, WsExtractTest,
    ::testing::Values(TExtractCase { "<DATA>\r\nx</DATA>y</DATA>", "DATA", TWsPart::Block, true, "x</DATA>y" },
        TExtractCase { "head<list>\r\na\tb\r\n</LIST>\r\n", "LIST", TWsPart::Block, true, "a\tb\r\n" },
        TExtractCase { "<INFO>\n\nbody</INFO>", "info", TWsPart::Block, true, "body" },
        TExtractCase { "<INFO>xxbody</INFO>", "INFO", TWsPart::Block, true, "body" },
        TExtractCase { "<DATA>\r\n</DATA>", "DATA", TWsPart::Block, true, "" },
        TExtractCase { "<DATA>\r\nno closing", "DATA", TWsPart::Block, false, "" },
        TExtractCase { "<DATA>\r</DATA>", "DATA", TWsPart::Block, false, "" },
        TExtractCase { "<DATA>", "DATA", TWsPart::Block, false, "" },
        TExtractCase { "<DATAX>\r\nx</DATA>", "DATA", TWsPart::Block, false, "" },
        TExtractCase { "<!CMD\tSEEK_END>", "CMD", TWsPart::Field, true, "SEEK_END" },
        TExtractCase { "a<!nb_pas 600>b<!NB_PAS\t7>", "NB_PAS", TWsPart::Field, true, "600" },
        TExtractCase { "<!CMD\t>", "CMD", TWsPart::Field, true, "" },
        TExtractCase { "<!CMD\tno end", "CMD", TWsPart::Field, false, "" },
        TExtractCase { "<!CMD", "CMD", TWsPart::Field, false, "" },
        TExtractCase { "<CMD\tx>", "CMD", TWsPart::Field, false, "" },
        TExtractCase { "", "CMD", TWsPart::Field, false, "" },
        TExtractCase { "<!\tx>", "", TWsPart::Field, false, "" }));

TEST(WsExtract, AMissingSourceFindsNothing)
{
    TBuffer target;
    EXPECT_FALSE(WsExtract(nullptr, "DATA", TWsPart::Block, TWsTake::Copy, target));
}

TEST(WsFieldText, ValuesAreShortStrings)
{
    std::string value = "stale";
    const auto answer = Answer("<!HEADER\t" + std::string(300, 'h') + "><!DATE_END\t20010115102030>");
    EXPECT_TRUE(WsFieldText(answer.get(), "header", value));
    // The 300 characters are cut to 255, and the field after the long one is still found.
    EXPECT_EQ(value, std::string(255, 'h'));
    EXPECT_TRUE(WsFieldText(answer.get(), "DATE_END", value));
    EXPECT_EQ(value, "20010115102030");
    EXPECT_FALSE(WsFieldText(answer.get(), "SEEK_DATE", value));
    // Unlike WsExtract, which leaves its target alone on a miss, this one empties the value.
    EXPECT_EQ(value, "");
    EXPECT_FALSE(WsFieldText(nullptr, "CMD", value));
}

} // namespace
} // namespace corvane

// The Virel records against the worked examples of their check byte, the receive table (with the bare
// acknowledgement), the 140-byte event record with and without an event, and a round trip through the reader.

#include "telegestion/Mess_Virel.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(VirelCodec, TheCheckByteMakesTheSumAMultipleOfSixtyFour)
{
    EXPECT_EQ(VirelCheck("\x1B"
                         "5PN"s),
        'R');
    EXPECT_EQ(VirelCheck("\x1B"
                         "5R"s),
        '\x5E');
    // The poll as it leaves: even parity in bit 7 of every byte, CR included.
    EXPECT_EQ(VirelFrame("PN"),
        "\x1B"
        "5PN\xD2\x8D"s); // ESC, "5", "P", "N" have an even count of ones
    EXPECT_EQ(VirelFrame("PN", false),
        "\x1B"
        "5PNR\r"s);
}

TEST(VirelCodec, TheReaderTakesWholeRecordsByTheirLetter)
{
    const std::string poll = "\x1B"
                             "5PNR"s;
    const std::string ack = "\x1B"
                            "5R\x5E"s;
    struct Case {
        std::string input;
        std::vector<std::string> records;
        bool badCheck;
        std::string left;
    };
    for (const Case& c : {
             Case { poll + "\r" + ack + "\r", { poll, ack }, false, "" }, Case { "xx" + poll, { poll }, false, "" },
             Case { "\x1B"
                    "5\x06"s,
                 { "\x1B"
                   "5\x06"s },
                 false, "" }, // the bare acknowledgement
             Case { "\x1B"
                    "5PN"s,
                 {}, false,
                 "\x1B"
                 "5PN"s }, // not whole yet
             Case { "\x1B"
                    "5PNS\r"s
                     + ack,
                 {}, true, "" }, // a bad check throws the data away
             Case { "\x1B"
                    "5Z123"s,
                 {}, false,
                 "\x1B"
                 "5Z123"s }, // a letter outside the table waits
         }) {
        std::string input = c.input;
        std::vector<std::string> records;
        bool bad = false;
        bool sawBad = false;
        while (auto record = VirelNextRecord(input, bad)) records.push_back(record->bytes);
        sawBad = bad;
        EXPECT_EQ(records, c.records) << ::testing::PrintToString(c.input);
        EXPECT_EQ(sawBad, c.badCheck) << ::testing::PrintToString(c.input);
        EXPECT_EQ(input, c.left) << ::testing::PrintToString(c.input);
    }
    EXPECT_EQ(VirelRecordLength('F', 'N'), 248u);
    EXPECT_EQ(VirelRecordLength('F', 'X'), 127u);
    EXPECT_EQ(VirelRecordLength('?', 0), 0u);
}

TEST(VirelCodec, TheEventRecordAndItsReading)
{
    const std::string none = VirelEventRecord(nullptr);
    ASSERT_EQ(none.size(), 140u);
    EXPECT_EQ(none.substr(0, 10),
        "\x1B"
        "5QN[....]"s);
    EXPECT_EQ(none[139], VirelCheck(none.substr(0, 139)));
    const TVirelEvent event { "0042", "151226120304", 'A', '1', "007 Digital input", "On [x]", "Boiler \x03 pressure" };
    const std::string record = VirelEventRecord(&event);
    ASSERT_EQ(record.size(), 140u);
    EXPECT_EQ(record.substr(4, 6), "[0042]");
    EXPECT_EQ(record.substr(44, 9), "[D][A][1]");
    std::string input = record + "\r";
    bool bad = false;
    auto taken = VirelNextRecord(input, bad);
    ASSERT_TRUE(taken.has_value());
    auto read = VirelReadEvent(taken->bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->id, "0042");
    EXPECT_EQ(read->date, "151226120304");
    EXPECT_EQ(read->kind, 'A');
    EXPECT_EQ(VirelSourceNumber(read->source), 7);
    EXPECT_EQ(read->state, "On x            ") << "the field's brackets never come from a text";
    EXPECT_EQ(read->caption, "Boiler  pressure               ");
    EXPECT_FALSE(VirelReadEvent(none.substr(0, 139)).has_value());
    EXPECT_EQ(VirelSourceNumber("ab1 x"), -1);
}

} // namespace

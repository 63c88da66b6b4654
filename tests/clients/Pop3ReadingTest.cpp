// The POP3 resource's reading of a message (sender, filter, body), without a line; the whole POP3
// exchange against a POP3 server is in Pop3ResourceTest.cpp.

#include "clients/Ress_ScriptPOP3.h"

#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace {

// Feeds raw message text to Pop3Sender, Pop3FilterAccepts and Pop3Body and compares what they
// return. Fixed messages pin down exact results; then random texts built of protocol fragments
// check only the bounds that must hold on malformed input, and the sender found is passed on to
// the filter.
TEST(Pop3Reading, SenderFilterAndBody)
{
    EXPECT_EQ(Pop3Sender("Subject: x\r\nFrom: Boss <Boss@Plant.test>\r\n\r\nb"), "Boss@Plant.test");
    EXPECT_EQ(Pop3Sender("from:  a@b.test \r\n"), "a@b.test");
    // The header name has to match from the start of its line, so the From inside X-From gives no
    // sender.
    EXPECT_EQ(Pop3Sender("X-From: a@b.test\r\n"), "");
    EXPECT_EQ(Pop3Sender("Subject: x\r\n\r\n"), "");

    struct TCase {
        std::string_view filter;
        std::string_view sender;
        bool accepted;
    };
    const TCase cases[] = {
        { "boss@plant.test", "BOSS@plant.test", true },
        { "ops@plant.test, boss@plant.test", "boss@plant.test", true },
        { "ops@plant.test;boss@plant.test", "boss@plant.test", true },
        { "boss@plant.test", "s@plant.test", false }, // occurs in the filter, yet another address
        { "boss@plant.test", "boss@plant.test.evil", false },
        { "", "boss@plant.test", false }, // an empty filter accepts nothing
        { "boss@plant.test", "", false },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Pop3FilterAccepts(c.filter, c.sender), c.accepted) << c.filter << " / " << c.sender;

    // A line of a single dot ends the message and is left out; a doubled leading dot loses one, so
    // ..dot reads .dot.
    EXPECT_EQ(Pop3Body("From: a\r\n\r\nline 1\r\n..dot\r\n.\r\n"), "line 1\r\n.dot\r\n");
    EXPECT_EQ(Pop3Body("From: a\r\n\r\n.\r\n"), "");
}

TEST(Pop3Reading, RandomMessagesNeverCrashTheReaders)
{
    // The fixed seed builds the same messages on each run, so a failure can be repeated.
    std::mt19937 random(11);
    const std::string_view pieces[] = { "From:", "<", ">", "\r\n", ".", "..", " ", "a@b", "Subject:", "\r\n\r\n" };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
        const std::string sender = Pop3Sender(text);
        EXPECT_LE(sender.size(), 255u);
        EXPECT_EQ(sender.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_LE(Pop3Body(text).size(), text.size());
        (void)Pop3FilterAccepts(text, sender);
    }
}

} // namespace

// The script driver's buffers and the POP3 resource's reading of a message (sender, filter, body),
// without a line; the whole POP3 exchange against a POP3 server is in tests/tcpip.

#include "comm/Ress_Script.h"

#include "CommFixtures.h"

#include <iterator>
#include <random>

namespace {

class ScriptDriver : public TCommTest {
protected:
    TNodRessScriptDriver* Driver()
    {
        auto* driver = Add<TNodRessScriptDriver>(*root, "SD");
        driver->Command(TNodCommand::Start);
        return driver;
    }
    static void SetLong(TNod& node, std::int32_t id, std::int32_t value)
    {
        QodValue v;
        QodSetLong(v, value);
        ASSERT_TRUE(node.SetPropValue(id, v));
    }
};

TEST_F(ScriptDriver, StripKeepsTextTabAndCrOnlyAndDroppedBytesCountAsTaken)
{
    TNodRessScriptDriver* driver = Driver();
    SetLong(*driver, TScriptProp::RxStrip, 1);
    TBuffer block;
    block.AddStr("A\x07\r\n\tz");
    EXPECT_EQ(driver->OnReceive(block), TStatus::Ok);
    EXPECT_TRUE(block.IsEmpty());
    EXPECT_EQ(driver->RxBuffer()->ToString(), "A\r\tz");
}

TEST_F(ScriptDriver, TakesNoMoreThanTheRoomOfItsReceiveBufferAndLeavesTheRest)
{
    TNodRessScriptDriver* driver = Driver();
    SetLong(*driver, TScriptProp::RxSize, 100);
    TBuffer block;
    block.AddStr(std::string(150, 'x'));
    EXPECT_EQ(driver->OnReceive(block), TStatus::Ok);
    EXPECT_EQ(driver->RxBuffer()->Size(), 100u);
    EXPECT_EQ(block.Size(), 50u);
    SetLong(*driver, TScriptProp::RxSize, 5);
    EXPECT_EQ(driver->RxSize(), 100) << "limited to 100 .. 16777216";
}

TEST_F(ScriptDriver, WithoutBuffersItRefusesDataAndWithoutScriptItEndsTheLine)
{
    auto* driver = Add<TNodRessScriptDriver>(*root, "SD"); // never started: no buffers
    TBuffer block;
    block.AddStr("x");
    EXPECT_EQ(driver->OnReceive(block), TStatus::ErrorMemory);
    driver->Command(TNodCommand::Start);
    TBuffer* out = nullptr;
    EXPECT_FALSE(driver->GetTxBuffer(out));
    EXPECT_EQ(out, driver->TxBuffer());
}

TEST_F(ScriptDriver, AnEndRequestLetsTheQueuedTextGoFirstButNotForever)
{
    TNodRessScriptDriver* driver = Driver();
    TBuffer* out = nullptr;
    driver->TxBuffer()->AddStr("BYE\r");
    driver->RequestEnd();
    EXPECT_TRUE(driver->GetTxBuffer(out)) << "the goodbye queued before the request still goes out";
    EXPECT_EQ(out->ToString(), "BYE\r");
    out->Clear(); // the line took it
    EXPECT_FALSE(driver->GetTxBuffer(out)) << "then the conversation ends";
    EXPECT_FALSE(driver->GetTxBuffer(out)) << "without a script, as before";

    // A line that never takes the text ends all the same after a few seconds.
    driver->TxBuffer()->AddStr("stuck");
    driver->RequestEnd();
    EXPECT_TRUE(driver->GetTxBuffer(out));
    Run(1000);
    EXPECT_TRUE(driver->GetTxBuffer(out));
    Run(TNodRessScriptDriver::kActiveSeconds * 1000);
    EXPECT_FALSE(driver->GetTxBuffer(out));
}

TEST(Pop3Reading, SenderFilterAndBody)
{
    EXPECT_EQ(Pop3Sender("Subject: x\r\nFrom: Boss <Boss@Plant.test>\r\n\r\nb"), "Boss@Plant.test");
    EXPECT_EQ(Pop3Sender("from:  a@b.test \r\n"), "a@b.test");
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

    EXPECT_EQ(Pop3Body("From: a\r\n\r\nline 1\r\n..dot\r\n.\r\n"), "line 1\r\n.dot\r\n");
    EXPECT_EQ(Pop3Body("From: a\r\n\r\n.\r\n"), "");
}

TEST(Pop3Reading, RandomMessagesNeverCrashTheReaders)
{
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

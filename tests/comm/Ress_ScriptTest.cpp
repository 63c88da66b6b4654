// The script driver's buffers, without a line (the POP3 resource's reading and exchange are in
// tests/clients).

#include "comm/CommFixtures.h"
#include "comm/Ress_ScriptDriver.h"

namespace {

class ScriptDriver : public TCommTest {
protected:
    // A driver without its script task (the task's own side is in tests/script).
    TNodRessScriptDriver* Driver()
    {
        auto* driver = Add<TNodRessScriptDriver>(*root, "SD");
        (void)driver->DeleteChild(driver->TaskNod());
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
    (void)driver->DeleteChild(driver->TaskNod());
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

} // namespace

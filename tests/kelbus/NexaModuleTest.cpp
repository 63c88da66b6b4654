// The slot modules of a Nexa master without the master: the model table, the identify request and the
// identity answer, the power supplies' status bits and battery, the 20 s of connection after each accepted
// sub-reply on the fake clock, and the sub-replies refused for their length or an empty slot. The sub-reply
// reader's fuzz entry runs on random, truncated and mutated seeds.

#include "entries/FuzzNexa.h"
#include "entries/FuzzSeeds.h"
#include "kelbus/KelBUS.h"
#include "kelbus/Ress_Nexa.h"
#include "resources/RessFixtures.h"

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

class NexaModule : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        RegisterKelbusClasses(registry);
        PastStart();
    }
};

TEST_F(NexaModule, ModelTableBothWays)
{
    struct TCase {
        int index;
        std::int32_t code;
        std::uint8_t family;
    };
    for (const TCase& c : { TCase { 1, 199, TNexaFamily::Master }, TCase { 2, 200, TNexaFamily::Power },
             TCase { 4, 193, TNexaFamily::IO }, TCase { 7, 198, TNexaFamily::SecondaryPower },
             TCase { 8, 201, TNexaFamily::Power }, TCase { 12, 205, TNexaFamily::IO } }) {
        EXPECT_EQ(NexaModelCode(c.index), c.code);
        EXPECT_EQ(NexaModelIndex(c.code), c.index);
        EXPECT_EQ(NexaModelFamily(c.code), c.family);
    }
    EXPECT_EQ(NexaModelCode(13), 0);
    EXPECT_EQ(NexaModelCode(-1), 0);
    EXPECT_EQ(NexaModelIndex(565), 0);
    EXPECT_EQ(NexaModelFamily(0), TNexaFamily::None);
    EXPECT_EQ(IntlText(NexaModelCaption(4)), "NEXA501  4.0.0.0  (4 DI Opto.5-48v)");
    EXPECT_EQ(NexaVersionText(0xB123), "v1.2.3 Beta");
    EXPECT_EQ(NexaVersionText(0xA010), "v0.1.0 Alpha");
    EXPECT_EQ(NexaVersionText(0x0204), "v2.0.4");
}

TEST_F(NexaModule, PowerSupplyIdentifiesThenReportsItsStatus)
{
    auto* supply = Make<TNodRessNEXA508>("PS");
    ASSERT_NE(supply, nullptr);
    EXPECT_EQ(supply->ModelIndex(), 2);
    // Unconnected: the identify request with the stored WID (none yet).
    std::string request;
    ASSERT_TRUE(supply->MakeSubRequest(request));
    EXPECT_EQ(request, Bytes({ 6, 9, 0, 0, 0, 0 }));
    // The identity answer: 9 bytes, flags bit 0.
    ASSERT_TRUE(supply->TakeSubReply(Bytes({ 9, 1, 2, 0x23, 0xB1, 0x78, 0x56, 0x34, 0x12 })));
    EXPECT_TRUE(supply->Connected());
    EXPECT_EQ(supply->Identity().Wid(), 0x12345678u);
    EXPECT_EQ(supply->Identity().Version(), 0xB123);
    // Connected: the data request, with the user power asked for.
    Link(*supply, TNexaProp::UserPower, *variable);
    ASSERT_TRUE(variable->SetBool(true));
    ASSERT_TRUE(supply->MakeSubRequest(request));
    EXPECT_EQ(request, Bytes({ 3, 8, 16 }));
    // Status 0x28: fault and charging, no power flag; battery 12.5 V.
    ASSERT_TRUE(supply->TakeSubReply(Bytes({ 8, 0, 2, 0x28, 125, 0, 0, 0 })));
    EXPECT_TRUE(supply->Fault());
    EXPECT_TRUE(supply->Flag(TNexaProp::BattCharge));
    for (std::int32_t id : { TNexaProp::Power24v, TNexaProp::Power12v, TNexaProp::Batt, TNexaProp::UserPowerOn })
        EXPECT_FALSE(supply->Flag(id)) << id;
    EXPECT_DOUBLE_EQ(supply->GetPropDouble(TNexaProp::BattVolt), 12.5);
    ASSERT_TRUE(supply->TakeSubReply(Bytes({ 8, 0, 2, 0x17, 240, 0, 0, 0 })));
    for (std::int32_t id : { TNexaProp::Power24v, TNexaProp::Power12v, TNexaProp::Batt, TNexaProp::UserPowerOn })
        EXPECT_TRUE(supply->Flag(id)) << id;
    EXPECT_FALSE(supply->Fault());
    EXPECT_DOUBLE_EQ(supply->GetPropDouble(TNexaProp::UserPowerOn), 1.0);
}

TEST_F(NexaModule, RefusedSubRepliesRenewNothing)
{
    auto* supply = Make<TNodRessNEXA510>("PS");
    ASSERT_NE(supply, nullptr);
    EXPECT_EQ(supply->GetPropName(TNexaProp::Power24v), "Power230v");
    ASSERT_TRUE(supply->TakeSubReply(Bytes({ 8, 0, 8, 0x01, 100, 0, 0, 0 })));
    const std::int32_t deadline = supply->ConnectionDeadline();
    EXPECT_EQ(deadline, Uptime() + 20);
    Advance(5'000);
    const std::vector<std::string> refused = {
        Bytes({ 7, 0, 8, 0x02, 50, 0, 0 }), // the model's length is 8
        Bytes({ 8, 0, 8, 0x02, 50 }), // shorter than its length byte
        Bytes({ 9, 0, 8, 0x02, 50, 0, 0, 0, 0 }), // 9 without the identity flag
        Bytes({ 8, 1, 8, 0x02, 50, 0, 0, 0 }), // an identity answer of 8
        Bytes({ 2, 0 }),
        std::string(),
    };
    for (const std::string& reply : refused) {
        EXPECT_FALSE(supply->TakeSubReply(reply)) << reply.size();
        EXPECT_EQ(supply->ConnectionDeadline(), deadline);
        EXPECT_DOUBLE_EQ(supply->BatteryVolts(), 10.0);
    }
    // Silent for 20 s: unconnected, witness on (the module is active).
    Advance(15'500);
    EXPECT_FALSE(supply->Connected());
    EXPECT_TRUE(supply->WitnessInput());
    EXPECT_EQ(supply->GetValueText(), "Unconnected");
    // An empty slot reported while connected: gone at the next cycle.
    ASSERT_TRUE(supply->TakeSubReply(Bytes({ 8, 0, 8, 0x01, 100, 0, 0, 0 })));
    Advance(200);
    EXPECT_TRUE(supply->Connected());
    EXPECT_FALSE(supply->TakeSubReply(Bytes({ 3, 0, 0 })));
    Advance(200);
    EXPECT_FALSE(supply->Connected());
}

TEST_F(NexaModule, SecondarySupplyHidesItsBatteryAndPowerFlags)
{
    auto* supply = Make<TNodRessNEXA508S>("PS");
    ASSERT_NE(supply, nullptr);
    for (std::int32_t id : { TNexaProp::BattVolt, TNexaProp::BattCharge, TNexaProp::Batt, TNexaProp::Power12v })
        EXPECT_FALSE(IOIsEnabled(*supply->ChildById(id))) << id;
    EXPECT_TRUE(IOIsEnabled(*supply->ChildById(TNexaProp::Power24v)));
}

TEST(NexaFuzz, SubRepliesNeverBreakTheModule) { FuzzRandomRounds(FuzzNexa, FuzzSeeds("fuzz_nexa"), 20261215, 400); }

} // namespace

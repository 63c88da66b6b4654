// What a resource does with bad values and a missing neighbour: every write is clamped or cut, a value
// that is no number never reaches the output, and without attribute node, zone, equipment folder or
// journal the resource runs on.

#include "resources/RessFixtures.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

class RessEdge : public TRessTest { };

TEST_F(RessEdge, AnalogValuesThatAreNoNumbersNeverReachTheOutput)
{
    TNodRessAnalog* ress = Make<TNodRessAnalog>();
    Link(*ress, TRessAnalogProp::InLink, *number);
    ASSERT_TRUE(ress->SetPropDouble(TRessAnalogProp::MaxLimit, 100));
    PastStart();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (double x : { std::numeric_limits<double>::quiet_NaN(), kInf, -kInf, 1e308, -1e308 }) {
        ASSERT_TRUE(number->SetDouble(x));
        Advance(200);
        EXPECT_TRUE(std::isfinite(ress->Value())) << x;
        EXPECT_TRUE(std::isfinite(ress->Output())) << x;
        EXPECT_GE(ress->Value(), 0) << x;
        EXPECT_LE(ress->Value(), 100) << x;
        EXPECT_FALSE(ress->GetDisplayValue().empty()) << x;
    }
}

TEST_F(RessEdge, TextsAreCutWhereTheyEnter)
{
    TNodRessDIY* diy = Make<TNodRessDIY>();
    TNodRessString* text = Make<TNodRessString>();
    TNod* source = TNod::Create(TNodVarString::StaticClass(), "Long", *plant);
    source->Command(TNodCommand::Start);
    Link(*diy, TRessDIYProp::InStatus, *source);
    Link(*text, TRessStringProp::InLink, *source);
    PastStart();
    ASSERT_TRUE(source->SetValueText(std::string(255, 'x')));
    Advance(200);
    EXPECT_EQ(diy->StatusText().size(), 255u);
    EXPECT_EQ(text->Output().size(), 255u);
    ASSERT_TRUE(diy->SetPropText(TRessDIYProp::Status, std::string(300, 'y')));
    EXPECT_LE(diy->GetPropText(TRessDIYProp::Status).size(), 255u);
    ASSERT_TRUE(text->SetPropText(TRessStringProp::TrueStr, std::string(300, 'z')));
    EXPECT_LE(text->GetPropText(TRessStringProp::TrueStr).size(), 255u);
}

TEST_F(RessEdge, AZoneAliasOnSomethingElseCountsAsNoZone)
{
    TNodRessDigital* ress = Make<TNodRessDigital>();
    ASSERT_TRUE(ress->SetPropBool(TRessProp::WHZone, true));
    (void)ress->ChildById(TRessProp::Zone)->SetValueText(variable->GetRootPath());
    EXPECT_EQ(ress->GetZone(), nullptr);
    EXPECT_TRUE(ress->IsZoneInService());
    EXPECT_EQ(ress->GetZonePath(), "");
    Link(*ress, TRessDigitalProp::InLink, *variable);
    PastStart();
    ASSERT_TRUE(variable->SetBool(true));
    Advance(200);
    EXPECT_TRUE(ress->Witness()) << "not frozen: there is no zone";
}

// A tree with a resource folder but no attribute node (no groups, equipment or zones) and no journal.
TEST_F(RessEdge, WithoutAttributesOrJournalTheResourceRunsOn)
{
    ASSERT_TRUE(root->DeleteChild(attrib));
    attrib = nullptr;
    TNodRessDigital* ress = Make<TNodRessDigital>();
    ASSERT_NE(ress, nullptr);
    ASSERT_TRUE(ress->SetPropShort(TRessProp::Equipment, 3));
    ASSERT_TRUE(ress->SetPropShort(TRessProp::Class, 4));
    ASSERT_TRUE(ress->SetPropSmall(TRessProp::Jrnl, 5));
    ASSERT_TRUE(ress->SetPropBool(TRessProp::WAlarm, true));
    Link(*ress, TRessDigitalProp::InLink, *variable);
    PastStart();
    EXPECT_TRUE(ress->Active()) << "equipment 3 counts as in service without equipment folder";
    ASSERT_TRUE(variable->SetBool(true));
    Advance(200);
    EXPECT_EQ(ress->Status(), TRessStatus::Appeared);
    // Without group folder every id counts as defined: the class group stays.
    EXPECT_TRUE(AttribSetHas(ress->GetAttribSet(), kClassGroupFirst + 4));
    std::int32_t id = 7;
    EXPECT_FALSE(ress->JournalEvent(TRessEventKind::Pulse, "x", id, false));
    EXPECT_EQ(id, 0);
    ress->Acknowledge();
    EXPECT_EQ(ress->Status(), TRessStatus::Acknowledged);
}

// The folder stops and goes while the attribute node stays, and the other way round.
TEST_F(RessEdge, TheFolderAndTheAttributeNodeGoInEitherOrder)
{
    (void)Make<TNodRessDigital>();
    PastStart();
    EXPECT_NE(attrib->ResourceView(), nullptr);
    ASSERT_TRUE(root->DeleteChild(folder));
    folder = nullptr;
    EXPECT_EQ(attrib->ResourceView(), nullptr);
    attrib->RefreshStatus();
    Advance(2000);

    TearDown();
    SetUp();
    (void)Make<TNodRessDigital>();
    ASSERT_TRUE(root->DeleteChild(attrib));
    attrib = nullptr;
    PastStart();
    EXPECT_EQ(folder->RessCount(), 1);
}

} // namespace

/*
 * Drives TNodRess, through a small subclass whose input the test controls, from creation to
 * journal reference. Most tests create a resource under the fixture's plant, set properties, call
 * PastStart, change `input` and let Advance move the time. During that time Process hands the
 * input to SetWitnessInput, and the tests then read the witness, status or texts. A change of
 * `input` therefore shows only after time has advanced, whereas property writes, faults and
 * acknowledgements are checked directly after the call.
 */
#include "kernel/K2QOD.h"
#include "resources/RessFixtures.h"

#include <vector>

namespace {

// A resource whose witness input the test sets, with the class options it is given.
class TTestRess : public TNodRess {
public:
    DORVAN_NOD_CLASS(TTestRess);
    // CreateChild receives only the class and a name, so the options reach the constructor through
    // this static. It must be set before the creation.
    static inline std::uint16_t s_options = 0;
    TTestRess() { SetClassOptions(s_options); }
    void Process() override
    {
        // Counts the runs, so a test can tell a resource that did not run from one that ran
        // without changing its witness.
        ++processed;
        SetWitnessInput(input);
    }
    std::string GetValueText() override { return input ? "on" : "off"; }
    bool input = false;
    int processed = 0;
};
DORVAN_NOD_CLASS_DEF(TTestRess, TNodRess, ClassInfo(1, 9062, kDefaultIcon, 0))

class Ress : public TRessTest {
protected:
    void SetUp() override
    {
        TRessTest::SetUp();
        registry.Register(TTestRess::StaticClass());
    }
    // Sets the options for this one creation and puts them back to 0, so the next resource starts
    // without them. The result is not checked here; a null pointer passes through the cast
    // unchanged.
    TTestRess* MakeTest(std::uint16_t options = 0, std::string_view name = "Pump")
    {
        TTestRess::s_options = options;
        TNod* made = plant->CreateChild(TTestRess::StaticClass(), name, true);
        TTestRess::s_options = 0;
        return static_cast<TTestRess*>(made);
    }
    // Sets the input and runs until the witness follows it, at most `limitMs`; the time it took.
    static std::int64_t Until(TNodRess& ress, bool witness, std::int64_t limitMs, const std::function<void(int)>& step)
    {
        std::int64_t t = 0;
        // The witness is tested before each step, so 0 comes back when it already has the wanted
        // value. On a timeout the result is the limit rounded up to 10 ms, which looks like a late
        // success: callers must check the witness as well.
        while (ress.Witness() != witness && t < limitMs) {
            step(10);
            t += 10;
        }
        return t;
    }
    std::int64_t RunUntilWitness(TNodRess& ress, bool witness, std::int64_t limitMs)
    {
        // Binds the static loop to the fixture's Advance, giving a resolution of 10 ms.
        return Until(ress, witness, limitMs, [this](int ms) { Advance(ms); });
    }
};

TEST_F(Ress, TheClassOptionsSayWhichPropertiesExist)
{
    struct TCase {
        std::uint16_t options;
        bool witness;
        bool delays;
    };
    // The third row shows that NoWitness alone removes the delays too: its `delays` is false
    // although NoDelays is not set.
    for (const TCase& c : { TCase { 0, true, true }, TCase { TRessOption::NoDelays, true, false },
             TCase { TRessOption::NoWitness, false, false },
             TCase { TRessOption::NoWitness | TRessOption::NoDelays, false, false } }) {
        // The option value makes each name distinct, such as "R0" for the first case.
        TTestRess* ress = MakeTest(c.options, "R" + std::to_string(c.options));
        ASSERT_NE(ress, nullptr);
        for (std::int32_t id = 1; id <= TRessProp::QNVarLabel; ++id) {
            bool expected = id != TRessProp::Sprite; // made on demand, when the class has a sprite
            // The two range checks override the default set above. The delay range comes last, so
            // it decides for any ID that both ranges hold.
            if (id >= TRessProp::Witness && id <= TRessProp::WHZone) expected = c.witness;
            if (id >= TRessProp::WUpDelay && id <= TRessProp::WInterfDelay) expected = c.delays;
            EXPECT_EQ(ress->ChildById(id) != nullptr, expected) << "options " << c.options << ", ID " << id;
        }
    }
    TTestRess* ress = MakeTest(0, "Named");
    EXPECT_EQ(ress->GetPropName(TRessProp::WInterfDelay), "WInterfDelay");
    EXPECT_EQ(ress->GetPropName(TRessProp::QNVarLabel), "QNVarLabel");
    // The witness is drawn but offered to no link; the status, fault and synchro are offered.
    EXPECT_FALSE(IOIsEnabled(*ress->ChildById(TRessProp::Witness)));
    EXPECT_TRUE(IOIsEnabled(*ress->ChildById(TRessProp::StatusID)));
    EXPECT_TRUE(IOIsEnabled(*ress->ChildById(TRessProp::Fault)));
}

TEST_F(Ress, WritesAreClampedToTheirRanges)
{
    TTestRess* ress = MakeTest();
    struct TCase {
        std::int32_t id;
        std::string written;
        std::string read;
    };
    // Out-of-range numbers go to the nearest bound: 40000000 becomes 31536000, which is 365 days
    // of 86400 seconds. The label takes the digits found in the text, so "x7y" gives R007. The
    // rows share one resource and their order matters: "no digits" follows a row that left R999,
    // so reading "" shows that the write cleared the label.
    const std::vector<TCase> cases = {
        { TRessProp::Title, std::string(80, 'x'), std::string(63, 'x') },
        { TRessProp::Equipment, "-5", "-1" },
        { TRessProp::Equipment, "1500", "999" },
        { TRessProp::Class, "12", "9" },
        { TRessProp::Class, "-3", "-1" },
        { TRessProp::Jrnl, "9", "5" },
        { TRessProp::JrnlZone, "-1", "0" },
        { TRessProp::JrnlZone, "7", "2" },
        { TRessProp::WUpDelay, "-1", "0" },
        { TRessProp::WDownDelay, "40000000", "31536000" },
        { TRessProp::WInterfDelay, "31536000", "31536000" },
        { TRessProp::QNVarLabel, "x7y", "R007" },
        { TRessProp::QNVarLabel, "2000", "R999" },
        { TRessProp::QNVarLabel, "no digits", "" },
        { TRessProp::QNVarLabel, "-1", "" },
    };
    for (const TCase& c : cases) {
        (void)ress->SetPropText(c.id, c.written);
        // Only the value read back counts; the result of the write is ignored because these rows
        // are about clamping, not refusal.
        EXPECT_EQ(ress->GetPropText(c.id), c.read) << ress->GetPropName(c.id) << " written " << c.written;
    }
    // The status, the witness and the acknowledgement are the resource's own.
    EXPECT_FALSE(ress->SetPropText(TRessProp::StatusID, "3"));
    // The values tried are the opposite of the current ones, so the two reads below would reveal a
    // write that was refused but still took effect.
    EXPECT_FALSE(ress->SetPropBool(TRessProp::Witness, true));
    EXPECT_FALSE(ress->SetPropBool(TRessProp::WAck, false));
    EXPECT_FALSE(ress->Witness());
    EXPECT_TRUE(ress->WAck());
}

// The status of a resource in alarm mode (WAlarm) through appearances, acknowledgements and disappearances,
// and of one without.
TEST_F(Ress, StatusFollowsWitnessAcknowledgementFaultAndActivity)
{
    TTestRess* alarm = MakeTest(0, "Alarm");
    TTestRess* plain = MakeTest(0, "Plain");
    ASSERT_TRUE(alarm->SetPropBool(TRessProp::WAlarm, true));
    // Needed before the first step: until the start period is over no Process runs, and the input
    // would not reach the witness.
    PastStart();
    struct TStep {
        const char* what;
        std::function<void()> act;
        TRessStatus alarm;
        TRessStatus plain;
    };
    // Gives both resources the same input, then waits 200 ms, two run periods of 100 ms, so the
    // witness has followed before the status is read.
    const auto input = [&](bool on) {
        alarm->input = on;
        plain->input = on;
        Advance(200);
    };
    // Each step starts from the state the previous one left, so rows cannot be reordered or
    // removed alone. For example, "acknowledged after it" gives Resting only because the row
    // before it left the alarm Disappeared.
    const std::vector<TStep> steps = {
        { "appearance", [&] { input(true); }, TRessStatus::Appeared, TRessStatus::Resting },
        { "acknowledged", [&] { alarm->Acknowledge(); }, TRessStatus::Acknowledged, TRessStatus::Resting },
        { "disappearance", [&] { input(false); }, TRessStatus::Resting, TRessStatus::Resting },
        { "appearance again", [&] { input(true); }, TRessStatus::Appeared, TRessStatus::Resting },
        { "disappearance before acknowledgement", [&] { input(false); }, TRessStatus::Disappeared,
            TRessStatus::Resting },
        { "acknowledged after it", [&] { alarm->Acknowledge(); }, TRessStatus::Resting, TRessStatus::Resting },
        { "fault",
            [&] {
                alarm->SetFault(true);
                plain->SetFault(true);
            },
            TRessStatus::Fault, TRessStatus::Fault },
        { "disabled hides the fault",
            [&] {
                (void)alarm->SetBool(false);
                (void)plain->SetBool(false);
            },
            TRessStatus::Inactive, TRessStatus::Inactive },
        { "enabled again",
            [&] {
                (void)alarm->SetBool(true);
                (void)plain->SetBool(true);
                // The fault set two steps earlier is still to be cleared, and this row expects
                // Resting, so it is cleared here after enabling.
                alarm->SetFault(false);
                plain->SetFault(false);
            },
            TRessStatus::Resting, TRessStatus::Resting },
    };
    for (const TStep& step : steps) {
        step.act();
        EXPECT_EQ(alarm->Status(), step.alarm) << step.what;
        EXPECT_EQ(plain->Status(), step.plain) << step.what;
        // The StatusID property must carry the same number as Status() after each step.
        EXPECT_EQ(alarm->GetPropShort(TRessProp::StatusID), static_cast<int>(step.alarm)) << step.what;
    }
    // Without WAlarm every appearance is acknowledged at once.
    EXPECT_TRUE(plain->WAck());
    // Both resources are Resting by now, yet only the one with WAlarm gives a status image; the
    // plain one returns 0 for image and caption.
    EXPECT_EQ(alarm->GetStatusImage(), 1613570);
    EXPECT_EQ(plain->GetStatusImage(), 0);
    EXPECT_EQ(plain->GetStatusCaption(), 0);
}

TEST_F(Ress, NothingRunsInTheKernelsFirstThreeSeconds)
{
    TTestRess* ress = MakeTest();
    ress->input = true;
    // Stops 10 ms short of the three seconds; the next 20 ms cross the limit, reaching 3010 ms,
    // and must bring exactly one run.
    Advance(2990);
    EXPECT_EQ(ress->processed, 0);
    EXPECT_FALSE(ress->Witness());
    Advance(20);
    EXPECT_EQ(ress->processed, 1);
    EXPECT_TRUE(ress->Witness());
    // Then every 100 ms.
    Advance(1000);
    // One run at the start plus ten in 1000 ms makes 11.
    EXPECT_EQ(ress->processed, 11);
}

// The integration delays, from the moment the input changes (times in ms after the change).
TEST_F(Ress, IntegrationDelaysHoldTheWitnessBack)
{
    struct TCase {
        const char* what;
        std::int32_t up;
        std::int32_t down;
        std::int64_t onFor; // the input stays on this long, then goes off
        bool appears;
        std::int64_t appearsBefore; // when it appears: within this time of the change
    };
    const TCase cases[] = {
        { "no delay", 0, 0, 300, true, 200 },
        { "4 s of a 5 s delay", 5, 0, 4000, false, 0 },
        { "5 s of a 5 s delay", 5, 0, 6000, true, 5200 },
    };
    int n = 0;
    // Every case gets a new resource, so no delay or witness state carries over from the case
    // before.
    for (const TCase& c : cases) {
        TTestRess* ress = MakeTest(0, "D" + std::to_string(++n));
        ASSERT_TRUE(ress->SetPropLong(TRessProp::WUpDelay, c.up));
        ASSERT_TRUE(ress->SetPropLong(TRessProp::WDownDelay, c.down));
        PastStart();
        ress->input = true;
        // `onFor` is also the time limit. In the second case the wait ends at 4000 ms, before the
        // 5 s delay is over, and the witness must still be off.
        const std::int64_t took = RunUntilWitness(*ress, true, c.onFor);
        EXPECT_EQ(ress->Witness(), c.appears) << c.what;
        if (c.appears) {
            EXPECT_LE(took, c.appearsBefore) << c.what;
            if (c.up > 0) {
                // The lower bound allows one second less than the delay: with `up` at 5, the
                // witness must appear between 4000 and 5200 ms.
                EXPECT_GE(took, (c.up - 1) * 1000) << c.what;
            }
        }
        // Every case has a down delay of 0, so 2000 ms is ample. Where the witness never appeared,
        // the wait returns at once.
        ress->input = false;
        (void)RunUntilWitness(*ress, false, 2000);
        EXPECT_FALSE(ress->Witness()) << c.what;
    }
}

// With WInterfDelay 60 s, two appearances 10 s apart lock the anti-bounce: the following disappearance comes
// no earlier than 60 s after the second appearance.
TEST_F(Ress, AntiBounceHoldsTheDisappearanceAfterQuickAppearances)
{
    // Times run from the first input: on at 0, off at 200 ms, on again at 5200 ms, off at 10200
    // ms. Sixty seconds after the second appearance is about 65200 ms, so the witness holds for
    // about 55000 ms after the last change, hence the bounds of 54000 and 56000.
    TTestRess* ress = MakeTest();
    ASSERT_TRUE(ress->SetPropLong(TRessProp::WInterfDelay, 60));
    PastStart();
    ress->input = true;
    Advance(200);
    ASSERT_TRUE(ress->Witness());
    ress->input = false;
    Advance(5000);
    // The first appearance locked nothing: its disappearance came at once.
    ASSERT_FALSE(ress->Witness());
    ress->input = true;
    Advance(5000);
    ASSERT_TRUE(ress->Witness()); // the second appearance, 10 s after the first
    ress->input = false;
    // The limit of 70000 ms lies well above the expected hold, so a witness that stays locked
    // fails the checks below instead of ending the wait inside their range.
    const std::int64_t held = RunUntilWitness(*ress, false, 70000);
    EXPECT_FALSE(ress->Witness());
    EXPECT_GE(held, 54000);
    EXPECT_LE(held, 56000);
}

TEST_F(Ress, WHZoneFreezesTheWitnessWhileTheZoneIsOutOfService)
{
    TTestRess* ress = MakeTest();
    TNodFolderAttribZone* zones = AttribZoneFolder(root.get());
    ASSERT_NE(zones, nullptr);
    TNodAttribZone* zone = zones->CreateZone(*zones);
    ASSERT_NE(zone, nullptr);
    // The zone is linked by writing its root path as text; the two checks below confirm that it
    // resolves to the same node and reads back as the same path.
    ASSERT_TRUE(ress->ChildById(TRessProp::Zone)->SetValueText(zone->GetRootPath()));
    EXPECT_EQ(ress->GetZone(), zone);
    EXPECT_EQ(ress->GetZonePath(), zone->GetRootPath());
    ASSERT_TRUE(ress->SetPropBool(TRessProp::WHZone, true));
    // The zone goes out of service before the start period ends, so the resource cannot pick up
    // the input in an earlier run.
    ASSERT_TRUE(zone->SetBool(false));
    PastStart();
    ress->input = true;
    // Ten run periods: without the freeze the witness would long have followed, as it does within
    // 200 ms once the zone is back.
    Advance(1000);
    EXPECT_FALSE(ress->Witness());
    ASSERT_TRUE(zone->SetBool(true));
    Advance(200);
    EXPECT_TRUE(ress->Witness());
}

TEST_F(Ress, TheEquipmentDecidesActivity)
{
    TNodAttribFolderEquipment* equipment = AttribEquipmentFolder(root.get());
    ASSERT_NE(equipment, nullptr);
    // With a count of 3, number 2 is a real equipment and number 5 lies beyond the folder. `none`
    // keeps its default number.
    equipment->SetCount(3);
    TTestRess* none = MakeTest(0, "None");
    TTestRess* second = MakeTest(0, "Second");
    TTestRess* beyond = MakeTest(0, "Beyond");
    ASSERT_TRUE(second->SetPropShort(TRessProp::Equipment, 2));
    ASSERT_TRUE(beyond->SetPropShort(TRessProp::Equipment, 5));
    TNodAttrib* attribute = equipment->AttribById(2);
    ASSERT_NE(attribute, nullptr);
    ASSERT_TRUE(attribute->SetBool(false)); // equipment 2 out of service
    PastStart();
    EXPECT_TRUE(none->Active());
    EXPECT_FALSE(second->Active());
    EXPECT_EQ(second->Status(), TRessStatus::Inactive);
    // Being inactive also takes the resource off the run list, which is why its run count stands
    // still below.
    EXPECT_FALSE(second->InRunList());
    EXPECT_TRUE(beyond->Active()) << "a number beyond the folder's count is in service";
    // Kept to compare with twice: the count must be unchanged while equipment 2 is out and higher
    // once it is back.
    const int processed = second->processed;
    Advance(1000);
    EXPECT_EQ(second->processed, processed) << "an inactive resource does not run";
    // Only the equipment changes here; the resource must return to activity and to running without
    // being touched itself.
    ASSERT_TRUE(attribute->SetBool(true));
    Advance(200);
    EXPECT_TRUE(second->Active());
    EXPECT_GT(second->processed, processed);
}

TEST_F(Ress, ADuplicateOfPumpIsPumpPlusRightAfterIt)
{
    TTestRess* pump = MakeTest(0, "P1");
    // Created after P1 so that the copy has a neighbour to land before; with P1 alone, "right
    // after" and "at the end" would look the same.
    TTestRess* other = MakeTest(0, "P2");
    ASSERT_TRUE(pump->SetPropText(TRessProp::Title, "Pump"));
    TNod* copy = pump->Duplicate("P3");
    ASSERT_NE(copy, nullptr);
    auto* ress = copy->As<TNodRess>();
    ASSERT_NE(ress, nullptr);
    EXPECT_EQ(ress->Title(), "Pump+");
    EXPECT_EQ(copy->PrevSibling(), pump);
    EXPECT_EQ(copy->NextSibling(), other);
}

TEST_F(Ress, TheClassIsKeptInTheGroupSet)
{
    TNodAttribFolderGroup* groups = AttribGroupFolder(root.get());
    ASSERT_NE(groups, nullptr);
    TTestRess* ress = MakeTest();
    // The cast is unchecked and relies on the Group child being an attribute set.
    auto* group = static_cast<TNodPropAttribSet*>(ress->ChildById(TRessProp::Group));
    TAttribSet set {};
    (void)AttribSetPut(set, 3, true);
    (void)AttribSetPut(set, 12, true);
    ASSERT_TRUE(group->Assign(set));
    // Writing class 4 adds id 14 and drops id 12, which Assign had put there, while id 3 stays:
    // the class replaces the ids of its own range and leaves the other groups alone.
    ASSERT_TRUE(ress->SetPropShort(TRessProp::Class, 4));
    const TAttribSet result = ress->GetAttribSet();
    EXPECT_TRUE(AttribSetHas(result, 3));
    EXPECT_TRUE(AttribSetHas(result, 14));
    EXPECT_FALSE(AttribSetHas(result, 12));
    // Class -1 means no class, so no id from kClassGroupFirst to kClassGroupLast may remain.
    ASSERT_TRUE(ress->SetPropShort(TRessProp::Class, -1));
    for (int id = kClassGroupFirst; id <= kClassGroupLast; ++id) EXPECT_FALSE(AttribSetHas(ress->GetAttribSet(), id));
}

TEST_F(Ress, ViewAndCommandRightsFollowLevelAndGroups)
{
    TTestRess* ress = MakeTest();
    TAttribSet groups {};
    (void)AttribSetPut(groups, 2, true);
    ASSERT_TRUE(static_cast<TNodPropAttribSet*>(ress->ChildById(TRessProp::Group))->Assign(groups));
    // With null as the second argument the level alone decides: 3 passes, while 2 is refused on a
    // resource that belongs to group 2.
    EXPECT_TRUE(ress->CanView(3, nullptr));
    EXPECT_TRUE(ress->CanCommand(3, nullptr));
    EXPECT_FALSE(ress->CanView(2, nullptr));
    EXPECT_FALSE(ress->CanCommand(2, nullptr));
}

TEST_F(Ress, DisplayValueAndStateTexts)
{
    TTestRess* ress = MakeTest();
    EXPECT_EQ(ress->GetDisplayValue(), "off");
    ress->SetFault(true);
    EXPECT_EQ(ress->GetDisplayValue(), "##off##");
    EXPECT_EQ(ress->GetLabel16(), "##off##         ");
    EXPECT_EQ(ress->GetStateLine(0), ".\t##off##         ");
    EXPECT_EQ(ress->GetStateLine(1), "I");
    // With NoFaultFrame the value stays bare although the fault is set.
    TTestRess* framed = MakeTest(TRessOption::NoFaultFrame, "NoFrame");
    framed->SetFault(true);
    EXPECT_EQ(framed->GetDisplayValue(), "off");
}

TEST_F(Ress, JournalSourceReferences)
{
    struct TCase {
        std::string text;
        bool ok;
        std::string path;
        std::int32_t number;
        std::string label;
    };
    // The form is path?number&label. The number is held between 0 and 999, so 5000 gives 999 and
    // -4 gives 0, and a missing number gives 0. Empty text is the one failure here, and it still
    // sets the number to 999.
    const TCase cases[] = {
        { "/RESS/R00012?7&Pump", true, "/RESS/R00012", 7, "Pump" },
        { "", false, "", 999, "" },
        { "/RESS/R00012?5000&X", true, "/RESS/R00012", 999, "X" },
        { "/RESS/R00012?-4", true, "/RESS/R00012", 0, "" },
        { "/RESS/R00012", true, "/RESS/R00012", 0, "" },
    };
    for (const TCase& c : cases) {
        std::string path;
        std::string label;
        // No case expects -7, so a parse that leaves the number unwritten is noticed, even when it
        // returns false.
        std::int32_t number = -7;
        EXPECT_EQ(JrnlParseSourceURL(c.text, path, number, label), c.ok) << c.text;
        EXPECT_EQ(path, c.path) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
        EXPECT_EQ(label, c.label) << c.text;
    }
    // Building a reference without a source gives an empty string, the same text that the parser
    // refuses above.
    EXPECT_EQ(JrnlSourceURL(nullptr, 7, "Pump"), "");
    EXPECT_EQ(JrnlSourceURL(plant, 7, "Pump"), plant->GetURL() + "?7&Pump");
}

} // namespace

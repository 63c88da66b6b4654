/*
 * Drives an alarm resource through its states with a fake clock and checks state, count, display
 * text and journal. The inputs are plain variables linked to the resource's properties: a
 * detection loop, a tamper contact and, in one test, an inhibition. Arming is the boolean value of
 * a zone, which the resource finds by its path. A test sets its properties and links, calls
 * PastStart, then changes an input and lets time pass before reading the state, since the tests
 * look for a change only after the clock has moved.
 */
#include "resources/RessPageFixture.h"
#include "resources/Ress_Alarm.h"
#include "resources/Ress_Page.h"

#include <string>
#include <vector>

namespace {

namespace P = TRessAlarmProp;
namespace S = TRessAlarmState;

// An intrusion alarm on its zone (out of service), its loop on ":Plant.B", its tamper input on a second
// variable; the fake clock drives the delays.
class RessAlarm : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        TNodFolderAttribZone* zones = AttribZoneFolder(root.get());
        ASSERT_NE(zones, nullptr);
        zone = zones->CreateZone(*zones);
        ASSERT_NE(zone, nullptr);
        tamper = TNod::Create(TNodVarBoolean::StaticClass(), "T", *plant);
        tamper->Command(TNodCommand::Start);
        ress = Make<TNodRessAlarm>();
        ASSERT_NE(ress, nullptr);
        // The zone is given as path text; emptying this text later is what produces the
        // configuration error.
        ASSERT_TRUE(ress->ChildById(TRessProp::Zone)->SetValueText(zone->GetRootPath()));
        Link(*ress, P::InLink, *variable);
        Link(*ress, P::AutoProtect, *tamper);
    }
    // A failed ASSERT in a void helper only leaves the helper: the failure is recorded, but the
    // calling test goes on.
    void Loop(bool on) { ASSERT_TRUE(variable->SetBool(on)); }
    void Arm(bool on) { ASSERT_TRUE(zone->SetBool(on)); }
    // The state after the given time.
    std::int32_t After(std::int64_t ms)
    {
        // Moving the clock is what lets the resource see an input that has just changed.
        Advance(ms);
        return ress->State();
    }

    TNodAttribZone* zone = nullptr;
    TNod* tamper = nullptr;
    TNodRessAlarm* ress = nullptr;
};

TEST_F(RessAlarm, ExitAndEntryDelaysBeforeTheAlarm)
{
    ASSERT_TRUE(ress->SetPropShort(P::OutDelay, 30));
    ASSERT_TRUE(ress->SetPropShort(P::InDelay, 10));
    PastStart();
    EXPECT_EQ(After(200), S::Rest);
    EXPECT_EQ(ress->GetValueText(), "Rest");
    // A loop in detection while not armed is a fault.
    Loop(true);
    EXPECT_EQ(After(200), S::Fault);
    EXPECT_TRUE(ress->IsZoneAlarm());
    // Armed with the loop in detection: the exit delay, then the entry delay, then the alarm.
    Arm(true);
    // The exit delay of 30 s starts at arming. The readings that follow fall 0.2, 29.2 and 30.7 s
    // after it.
    EXPECT_EQ(After(200), S::ExitDelay);
    EXPECT_TRUE(ress->ChildById(P::OutDelayOn)->GetBool());
    EXPECT_EQ(After(29'000), S::ExitDelay);
    // The loop is still in detection when the exit delay ends, so the entry delay follows
    // directly, without passing through Sleep.
    EXPECT_EQ(After(1'500), S::EntryDelay);
    EXPECT_TRUE(ress->ChildById(P::InDelayOn)->GetBool());
    // Delays count whole seconds of uptime.
    EXPECT_EQ(After(8'000), S::EntryDelay);
    // The entry delay began between 29.2 and 30.7 s. The reading before this one came at 38.7 s,
    // at most 9.5 s into it; this one comes at 41.2 s, at least 10.5 s into it, so the 10 s are
    // over.
    EXPECT_EQ(After(2'500), S::Alarm);
    EXPECT_TRUE(ress->AlarmOn());
    EXPECT_TRUE(ress->WitnessInput());
    EXPECT_EQ(ress->AlarmCount(), 1);
    // The latch holds while the loop stays in detection; quiet, back to watching.
    EXPECT_EQ(After(5'000), S::Alarm);
    Loop(false);
    EXPECT_EQ(After(200), S::Sleep);
    EXPECT_FALSE(ress->WitnessInput());
    // The display text adds the alarm count in brackets once it is above zero, and keeps it after
    // the alarm has ended.
    EXPECT_EQ(ress->GetValueText(), "Sleep (1!)");
}

TEST_F(RessAlarm, WithoutEntryDelayADetectionAlarmsAtOnceAndTheCountInhibits)
{
    ASSERT_TRUE(ress->SetPropShort(P::AlarmMax, 2));
    PastStart();
    Arm(true);
    EXPECT_EQ(After(200), S::Sleep);
    std::vector<std::int32_t> states;
    // Each turn ends with 200 ms of quiet to release the latch, so that the next detection is a
    // new alarm and not the old one held. With a maximum of 2, the third detection is inhibited
    // and the count stays at 2.
    for (int n = 0; n < 3; ++n) {
        Loop(true);
        states.push_back(After(100));
        Loop(false);
        (void)After(200);
    }
    EXPECT_EQ(states, (std::vector<std::int32_t> { S::Alarm, S::Alarm, S::InhibitedByCount }));
    EXPECT_EQ(ress->AlarmCount(), 2);
    // The inhibition holds, tamper included, until the zone is armed again.
    ASSERT_TRUE(tamper->SetBool(true));
    EXPECT_EQ(After(300), S::InhibitedByCount);
    ASSERT_TRUE(tamper->SetBool(false));
    // The 200 ms out of service let the resource see the zone go off, so that arming it again
    // counts as a new start and clears the count.
    Arm(false);
    (void)After(200);
    Arm(true);
    EXPECT_EQ(After(200), S::Sleep);
    EXPECT_EQ(ress->AlarmCount(), 0);
}

TEST_F(RessAlarm, TamperCountsOnItsRiseAndInhibitionHidesIt)
{
    // The inhibition is driven by a number: 1 switches it on, 0 off.
    Link(*ress, P::Inhibition, *number);
    PastStart();
    ASSERT_TRUE(tamper->SetBool(true));
    // The zone was never armed: tampering raises its alarm regardless of arming.
    EXPECT_EQ(After(200), S::AutoProtection);
    EXPECT_EQ(ress->AlarmCount(), 1);
    EXPECT_TRUE(ress->WitnessInput());
    EXPECT_EQ(After(500), S::AutoProtection);
    // The contact is still held, and only its rise counts.
    EXPECT_EQ(ress->AlarmCount(), 1);
    ASSERT_TRUE(tamper->SetBool(false));
    EXPECT_EQ(After(200), S::Rest);
    // A tamper that begins during the inhibition counts once it ends.
    ASSERT_TRUE(number->SetDouble(1));
    EXPECT_EQ(After(200), S::ForcedInhibition);
    ASSERT_TRUE(tamper->SetBool(true));
    EXPECT_EQ(After(200), S::ForcedInhibition);
    ASSERT_TRUE(number->SetDouble(0));
    EXPECT_EQ(After(200), S::AutoProtection);
    // The contact rose during the inhibition and was held past its end; it is counted once, at the
    // end.
    EXPECT_EQ(ress->AlarmCount(), 2);
    EXPECT_EQ(ress->GetValueText(), "Autoprotection alarm (2!)");
}

TEST_F(RessAlarm, H24WatchesOutOfServiceAndNoZoneIsAConfigurationError)
{
    ASSERT_TRUE(ress->SetPropSmall(P::AlarmMode, 1));
    PastStart();
    // In this mode the resource watches although the zone is not armed, where the default mode
    // would rest.
    EXPECT_EQ(After(200), S::Sleep);
    Loop(true);
    EXPECT_EQ(After(200), S::Alarm);
    Loop(false);
    ASSERT_TRUE(ress->ChildById(TRessProp::Zone)->SetValueText(""));
    EXPECT_EQ(After(200), S::ConfigurationError);
    EXPECT_TRUE(ress->Fault());
    // Bounds on writing.
    ASSERT_TRUE(ress->SetPropShort(P::OutDelay, 5000));
    ASSERT_TRUE(ress->SetPropShort(P::AlarmMax, 500));
    ASSERT_TRUE(ress->SetPropSmall(P::AlarmMode, 7));
    EXPECT_EQ(ress->ChildById(P::OutDelay)->GetShort(), 900);
    EXPECT_EQ(ress->ChildById(P::AlarmMax)->GetShort(), 100);
    EXPECT_EQ(ress->ChildById(P::AlarmMode)->GetSmall(), 1);
}

TEST_F(RessAlarm, AnAlarmIsJournalled)
{
    TNodJrnl* journal = MakeJournal();
    ASSERT_TRUE(ress->SetPropSmall(TRessProp::Jrnl, 3));
    PastStart();
    ASSERT_TRUE(journal->JrnlReady());
    // Events up to this id are left out below, so anything journalled during the start does not
    // disturb the check.
    const std::int32_t before = journal->LastEventId();
    Arm(true);
    (void)After(200);
    Loop(true);
    (void)After(300);
    std::vector<std::string> states;
    // The walk goes from the oldest event to the newest, so the states come out in the order they
    // happened. The alarm lasts through the 300 ms and must leave a single entry.
    for (const TJrnlEvent* e = journal->OldestEvent(); e != nullptr; e = e->Newer())
        if (e->Id() > before) states.push_back(e->Record().State);
    EXPECT_EQ(states, (std::vector<std::string> { "Alarm (1!)" }));
    const std::string page = Page(Session(admin), *ress, TRessPage::Parameters);
    EXPECT_NE(page.find("H24"), std::string::npos);
}

} // namespace

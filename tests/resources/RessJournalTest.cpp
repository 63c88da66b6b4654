/*
 * Drives a digital resource through one linked boolean variable and checks which events it posts
 * to the journal. Resource() builds the resource with its class options and mode, and Cycle()
 * raises and lowers the variable and returns the events posted meanwhile. SetUp() makes the
 * journal that the helpers and tests share. Ready() has to come before a Cycle() whose events
 * count, because nothing is posted in the first three seconds. Tests that loop over cases delete
 * their resource after each one, since a survivor would answer the same variable.
 */
#include "resources/RessFixtures.h"

#include <vector>

namespace {

// A digital resource of the class options the test gives.
class TOptionRess : public TNodRessDigital {
public:
    DORVAN_NOD_CLASS(TOptionRess);
    // The constructor reads this while Make() builds the object, so it must be set before the
    // creation; changing it later does not touch a resource already made.
    static inline std::uint16_t s_options = 0;
    TOptionRess() { AddClassOptions(s_options); }
};
DORVAN_NOD_CLASS_DEF(TOptionRess, TNodRessDigital, ClassInfo(1, 9558, kDefaultIcon, 0))

// A digital resource on ":Plant.B", whose witness follows the variable.
class RessJournal : public TRessTest {
protected:
    struct TEvent {
        JrnlEventKind kind;
        bool diffused;
        bool operator==(const TEvent&) const = default;
    };
    TNodRessDigital* Resource(std::int8_t mode, std::uint16_t options = 0)
    {
        TOptionRess::s_options = options;
        TNodRessDigital* ress = Make<TOptionRess>();
        // Back to 0, so that a resource made later without Resource() does not inherit this test's
        // options.
        TOptionRess::s_options = 0;
        EXPECT_NE(ress, nullptr);
        Link(*ress, TRessDigitalProp::InLink, *variable);
        EXPECT_TRUE(ress->SetPropSmall(TRessProp::Jrnl, mode));
        return ress;
    }
    // An appearance and a disappearance; the events they posted, oldest first.
    std::vector<TEvent> Cycle()
    {
        // Event numbers grow, so the last one before the cycle separates this cycle's events from
        // those already in the journal.
        const std::int32_t before = journal->LastEventId();
        EXPECT_TRUE(variable->SetBool(true));
        // Gives the resource time to see the variable on; switched off at once, the appearance
        // could pass unseen.
        Advance(200);
        EXPECT_TRUE(variable->SetBool(false));
        Advance(200);
        std::vector<TEvent> events;
        for (const TJrnlEvent* e = journal->OldestEvent(); e != nullptr; e = e->Newer())
            if (e->Id() > before) events.push_back({ e->Record().Kind, e->Record().Diff });
        return events;
    }
    void SetUp() override
    {
        TRessTest::SetUp();
        journal = MakeJournal();
    }
    // A failed assertion in here leaves only this helper, not the test that called it.
    void Ready()
    {
        PastStart();
        ASSERT_TRUE(journal->JrnlReady());
    }
    TNodJrnl* journal = nullptr;
};

constexpr JrnlEventKind kPulse = JrnlEventKind::Pulse;
constexpr JrnlEventKind kA = JrnlEventKind::Appearance;
constexpr JrnlEventKind kD = JrnlEventKind::Disappearance;

TEST_F(RessJournal, ModesAndOptionsSayWhatIsJournalledAndDiffused)
{
    Ready();
    struct TCase {
        std::int8_t mode;
        std::uint16_t options;
        std::vector<TEvent> events;
    };
    // Modes 1 and 2 post one pulse, modes 3 to 5 an appearance and a disappearance. Diffusion
    // grows with the mode: in mode 4 the appearance alone is diffused, in mode 5 both.
    // PulseJournal turns the pair into one pulse but keeps the mode's diffusion, while
    // NoWitnessEvent and NoJournal silence even mode 5.
    const TCase cases[] = {
        { 0, 0, {} },
        { 1, 0, { { kPulse, false } } },
        { 2, 0, { { kPulse, true } } },
        { 3, 0, { { kA, false }, { kD, false } } },
        { 4, 0, { { kA, true }, { kD, false } } },
        { 5, 0, { { kA, true }, { kD, true } } },
        { 3, TRessOption::PulseJournal, { { kPulse, false } } },
        { 5, TRessOption::PulseJournal, { { kPulse, true } } },
        { 5, TRessOption::NoWitnessEvent, {} },
        { 5, TRessOption::NoJournal, {} },
    };
    for (const TCase& c : cases) {
        TNodRessDigital* ress = Resource(c.mode, c.options);
        Advance(200);
        EXPECT_EQ(Cycle(), c.events) << "mode " << int(c.mode) << ", options " << c.options;
        ASSERT_TRUE(folder->DeleteChild(ress));
    }
}

TEST_F(RessJournal, TheZoneConditionSaysWhenToJournal)
{
    Ready();
    TNodFolderAttribZone* zones = AttribZoneFolder(root.get());
    TNodAttribZone* zone = zones->CreateZone(*zones);
    ASSERT_NE(zone, nullptr);
    struct TCase {
        std::int8_t jrnlZone;
        bool hasZone;
        bool inService;
        bool journalled;
    };
    // JrnlZone 0 ignores the zone, 1 journals while the zone is in service and 2 while it is out
    // of service.
    const TCase cases[] = {
        { 0, true, false, true },
        { 1, true, true, true },
        { 1, true, false, false },
        { 2, true, true, false },
        { 2, true, false, true },
        { 1, false, false, true }, // without zone it counts as in service
        { 2, false, false, false },
    };
    for (const TCase& c : cases) {
        // Mode 3 posts two events a cycle, hence the 2 or 0 expected below.
        TNodRessDigital* ress = Resource(3);
        ASSERT_TRUE(ress->SetPropSmall(TRessProp::JrnlZone, c.jrnlZone));
        if (c.hasZone) {
            ASSERT_TRUE(ress->ChildById(TRessProp::Zone)->SetValueText(zone->GetRootPath()));
        }
        ASSERT_TRUE(zone->SetBool(c.inService));
        Advance(200);
        EXPECT_EQ(Cycle().size(), c.journalled ? 2u : 0u)
            << "JrnlZone " << int(c.jrnlZone) << (c.hasZone ? " in zone " : " without zone ") << c.inService;
        ASSERT_TRUE(folder->DeleteChild(ress));
    }
}

TEST_F(RessJournal, TheEventCarriesTheResourcesIdentity)
{
    TNodAttribFolderEquipment* equipment = AttribEquipmentFolder(root.get());
    equipment->SetCount(4);
    TNodFolderAttribZone* zones = AttribZoneFolder(root.get());
    TNodAttribZone* zone = zones->CreateZone(*zones);
    ASSERT_TRUE(zone->SetBool(true));
    TNodRessDigital* ress = Resource(3);
    ASSERT_TRUE(ress->SetPropText(TRessProp::Title, "Pump"));
    ASSERT_TRUE(ress->SetPropShort(TRessProp::Equipment, 3));
    ASSERT_TRUE(ress->SetPropShort(TRessProp::Class, 2));
    ASSERT_TRUE(ress->ChildById(TRessProp::Zone)->SetValueText(zone->GetRootPath()));
    Ready();
    ASSERT_EQ(Cycle().size(), 2u);
    // The newest event is the disappearance, so the one before it is the appearance.
    const JrnlEventRecord& appeared = journal->NewestEvent()->Older()->Record();
    EXPECT_EQ(appeared.Caption, "Pump");
    EXPECT_EQ(appeared.State, "ON");
    EXPECT_EQ(appeared.Family, 3);
    EXPECT_EQ(appeared.Class, 2);
    EXPECT_EQ(appeared.Zones, zone->GetRootPath());
    EXPECT_EQ(appeared.ToDo, "A");
    EXPECT_TRUE(AttribSetHas(appeared.GroupSet, kClassGroupFirst + 2)) << "the class group";
    EXPECT_EQ(journal->NewestEvent()->Record().ToDo, ".");
    EXPECT_EQ(journal->NewestEvent()->Source(), ress);
    // An equipment number beyond the folder's count is journalled as none.
    equipment->SetCount(2);
    ASSERT_EQ(Cycle().size(), 2u);
    EXPECT_EQ(journal->NewestEvent()->Record().Family, -1);
}

TEST_F(RessJournal, AnExplicitEventIgnoresTheModeButNeedsAJournalAndAKind)
{
    TNodRessDigital* ress = Resource(0);
    Ready();
    std::int32_t id = 0;
    EXPECT_TRUE(ress->JournalEvent(TRessEventKind::System, "Restarted", id, true));
    EXPECT_EQ(id, journal->LastEventId());
    EXPECT_EQ(journal->FindEvent(id)->Record().State, "Restarted");
    EXPECT_FALSE(journal->FindEvent(id)->Record().Diff) << "a system event is never diffused";
    // Kind 0 is refused and the number is cleared, although it still held the previous event's.
    EXPECT_FALSE(ress->JournalEvent(0, "nothing", id, false));
    EXPECT_EQ(id, 0);
    ASSERT_TRUE(root->DeleteChild(journal));
    journal = nullptr;
    EXPECT_FALSE(ress->JournalEvent(TRessEventKind::Pulse, "no journal", id, false));
    // Without journal the witness still moves.
    ASSERT_TRUE(variable->SetBool(true));
    Advance(200);
    EXPECT_TRUE(ress->Witness());
}

// A reference without "?" names the resource by its path, read from the journal's tree.
TEST_F(RessJournal, ASourceReferenceWithoutNumberNamesTheResourceByItsPath)
{
    TNodRessDigital* ress = Resource(0);
    ASSERT_TRUE(ress->SetPropText(TRessProp::QNVarLabel, "7"));
    ASSERT_TRUE(ress->SetPropText(TRessProp::Title, "Pump"));
    std::string path;
    std::string label;
    std::int32_t number = 0;
    EXPECT_TRUE(JrnlParseSourceURL("/RESS/" + ress->GetName(), path, number, label));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(label, "Pump");
    // An unknown resource still parses; the number and label left from the first call (7 and
    // "Pump") are overwritten with 0 and an empty text.
    EXPECT_TRUE(JrnlParseSourceURL("/RESS/Nothing", path, number, label));
    EXPECT_EQ(number, 0);
    EXPECT_EQ(label, "");
}

TEST_F(RessJournal, DuringTheFirstThreeSecondsNoEventIsPosted)
{
    TNodRessDigital* ress = Resource(5);
    ASSERT_TRUE(variable->SetBool(true));
    const std::int32_t before = journal->LastEventId();
    Advance(2900);
    // The journal is already ready after 2900 ms, so the silence comes from the resource and not
    // from the journal.
    ASSERT_TRUE(journal->JrnlReady());
    EXPECT_FALSE(ress->Witness());
    EXPECT_EQ(journal->LastEventId(), before);
    Advance(200);
    EXPECT_TRUE(ress->Witness());
    // At 3100 ms the variable, on since the beginning, gives its one appearance: the change is
    // held back, not lost.
    EXPECT_EQ(journal->LastEventId(), before + 1);
}

} // namespace

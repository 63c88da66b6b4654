// Who may clear the journal and change its settings, whatever road the write takes: a session's write carries
// its user (TNodWriterScope), and the journal applies the same rule as its page; a write outside any session is
// the program's own. And what a full list lets go first: events no longer owed an acknowledgement.

#include "journal/JrnlFixture.h"
#include "tree/NodWriter.h"

#include <optional>
#include <string>
#include <vector>

namespace {

class JrnlRights : public TJrnlTest {
protected:
    void SetUp() override
    {
        TJrnlTest::SetUp();
        SetUserGroups(*installer, TUserProp::GroupJrnl, { 1 });
        ASSERT_NE(AddEvent(p1, "mine", { 1 }), nullptr);
        ASSERT_NE(AddEvent(p2, "theirs", { 2 }), nullptr);
    }
    // Writes the value to the journal's property as the writer would (nil: outside any session; the empty
    // optional: a session without user).
    bool WriteAs(std::optional<TNod*> writer, std::int32_t id, const QodValue& value)
    {
        TNod* property = journal->ChildById(id);
        if (property == nullptr) return false;
        if (!writer) return property->SetValue(value);
        const TNodWriterScope scope(*writer);
        return property->SetValue(value);
    }
    static QodValue Bool(bool on)
    {
        QodValue v;
        QodSetBool(v, on);
        return v;
    }
    static QodValue Long(std::int32_t n)
    {
        QodValue v;
        QodSetLong(v, n);
        return v;
    }
};

TEST_F(JrnlRights, TheClearCommandClearsWhatItsWriterMay)
{
    struct TCase {
        const char* who;
        std::optional<TNod*> writer;
        bool accepted;
        std::vector<std::string> left;
    };
    const std::vector<TCase> cases = {
        { "the program", std::nullopt, true, {} },
        { "an administrator's session", admin, true, {} },
        { "an installer's session: its groups only", installer, true, { "theirs" } },
        { "a session without user", nullptr, false, { "theirs", "mine" } },
        { "an operator's session: below the level", operatorUser, false, { "theirs", "mine" } },
        { "a guest's session", guest, false, { "theirs", "mine" } },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.who);
        journal->ClearAll();
        ASSERT_NE(AddEvent(p1, "mine", { 1 }), nullptr);
        ASSERT_NE(AddEvent(p2, "theirs", { 2 }), nullptr);
        EXPECT_EQ(WriteAs(c.writer, TJrnlProp::EventClear, Bool(true)), c.accepted);
        EXPECT_EQ(StatesNewestFirst(), c.left);
    }
    // An installer left with events it may not kill is refused: the write did nothing.
    const TNodWriterScope scope(installer);
    EXPECT_TRUE(journal->ChildById(TJrnlProp::EventClear)->SetValue(Bool(true)));
    EXPECT_FALSE(journal->ChildById(TJrnlProp::EventClear)->SetValue(Bool(true)));
    EXPECT_EQ(StatesNewestFirst(), (std::vector<std::string> { "theirs" }));
}

TEST_F(JrnlRights, SettingsAreTheProgramsAndTheAdministrators)
{
    struct TCase {
        const char* who;
        std::optional<TNod*> writer;
        bool accepted;
    };
    const TCase cases[] = {
        { "the program (a load)", std::nullopt, true },
        { "an administrator's session", admin, true },
        { "an installer's session", installer, false },
        { "a session without user", nullptr, false },
    };
    std::int32_t max = journal->EventMax();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.who);
        const std::int32_t wanted = max + 1;
        EXPECT_EQ(WriteAs(c.writer, TJrnlProp::EventMax, Long(wanted)), c.accepted);
        if (c.accepted) max = wanted;
        EXPECT_EQ(journal->EventMax(), max);
        for (std::int32_t id : { TJrnlProp::DateRecGMT, TJrnlProp::DataBase, TJrnlProp::EventOld }) {
            const bool before = journal->GetPropBool(id);
            EXPECT_EQ(WriteAs(c.writer, id, Bool(!before)), c.accepted) << id;
            EXPECT_EQ(journal->GetPropBool(id), c.accepted ? !before : before) << id;
            ASSERT_TRUE(WriteAs(std::nullopt, id, Bool(before)));
        }
    }
    // The journal's count and export stay read-only for everyone.
    EXPECT_FALSE(WriteAs(admin, TJrnlProp::EventCount, Long(0)));
}

// The command is saved as the plain command it derives from (the same bytes as before it checked its writer),
// and a journal loaded from those bytes, or from a tree saved before, still checks it.
TEST_F(JrnlRights, ALoadedJournalStillChecksItsClear)
{
    TBuffer saved(0, 1024);
    ASSERT_TRUE(journal->WriteQOD(saved, true));
    ASSERT_TRUE(journal->LoadFromBuffer(saved));
    TNod* command = journal->ChildById(TJrnlProp::EventClear);
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->IsOfClass(TNodPropJrnlClear::StaticClass()));
    EXPECT_EQ(command->Class().Info().code, TNodPropProcedure::StaticClass().Info().code);
    const TNodWriterScope scope(nullptr);
    EXPECT_FALSE(command->SetValue(Bool(true)));
    EXPECT_EQ(journal->EventCount(), 2);
}

TEST_F(JrnlRights, AUserThatGoesDuringTheWriteLeavesAWriteWithoutRights)
{
    TNodUser* doomed = users->CreateUser("Dora", TUserLevel::Administrator);
    ASSERT_NE(doomed, nullptr);
    const TNodWriterScope scope(doomed);
    ASSERT_TRUE(users->DeleteChild(doomed));
    ASSERT_NE(NodWriter(), nullptr);
    EXPECT_EQ(NodWriter()->user, nullptr);
    EXPECT_FALSE(journal->ChildById(TJrnlProp::EventClear)->SetValue(Bool(true)));
    EXPECT_FALSE(journal->ChildById(TJrnlProp::EventMax)->SetValue(Long(1)));
    EXPECT_EQ(journal->EventCount(), 2);
}

TEST_F(JrnlRights, ScopesNestAndEndWithTheirSession)
{
    EXPECT_EQ(NodWriter(), nullptr);
    {
        const TNodWriterScope outer(installer);
        {
            const TNodWriterScope inner(admin);
            EXPECT_EQ(NodWriter()->user, admin);
        }
        EXPECT_EQ(NodWriter()->user, installer);
    }
    EXPECT_EQ(NodWriter(), nullptr);
}

// ---- a full list

class JrnlFullList : public TJrnlTest {
protected:
    TJrnlEvent* Add(TNod* source, std::string_view state, JrnlEventKind kind, std::initializer_list<int> groups = { 1 })
    {
        JrnlEventRecord record;
        record.State = std::string(state);
        record.Kind = kind;
        record.GroupSet = Groups(groups);
        return journal->AddEvent(source, record);
    }
    int Count(std::string_view state) const
    {
        int n = 0;
        for (const std::string& s : StatesNewestFirst()) n += s == state ? 1 : 0;
        return n;
    }
};

TEST_F(JrnlFullList, AFloodOfNoticesNeverPushesOutTheAlarmsStillOwedAnAcknowledgement)
{
    journal->SetEventMax(5);
    ASSERT_NE(Add(p1, "alarm 1", JrnlEventKind::Appearance), nullptr);
    ASSERT_NE(Add(p2, "alarm 2", JrnlEventKind::Appearance, { 2, 3 }), nullptr);
    for (int i = 0; i < 500; ++i) {
        const JrnlEventKind kind = i % 3 == 0 ? JrnlEventKind::System
            : i % 3 == 1                      ? JrnlEventKind::Pulse
                                              : JrnlEventKind::Disappearance;
        ASSERT_NE(Add(journal, "notice " + std::to_string(i), kind), nullptr);
    }
    EXPECT_EQ(journal->EventCount(), 5);
    EXPECT_EQ(Count("alarm 1"), 1);
    EXPECT_EQ(Count("alarm 2"), 1);
    EXPECT_EQ(StatesNewestFirst().front(), "notice 499");
    EXPECT_EQ(journal->AlarmsDropped(), 0u);
    EXPECT_EQ(Count(std::string(TNodJrnl::kAlarmsDroppedText)), 0) << "nothing owed was lost";
}

TEST_F(JrnlFullList, AnAlarmAllItsGroupsAcknowledgedGoesBeforeOneStillOwed)
{
    journal->SetEventMax(3);
    SetUserGroups(*operatorUser, TUserProp::GroupJrnl, { 1 });
    TJrnlEvent* partly = Add(p1, "partly", JrnlEventKind::Appearance, { 1, 2 });
    TJrnlEvent* acked = Add(p2, "acked", JrnlEventKind::Appearance, { 1 });
    ASSERT_NE(Add(p3, "owed", JrnlEventKind::Appearance, { 2 }), nullptr);
    ASSERT_TRUE(journal->Acknowledge(partly->Id(), operatorUser));
    ASSERT_TRUE(journal->Acknowledge(acked->Id(), operatorUser));
    ASSERT_NE(Add(p1, "new", JrnlEventKind::Appearance, { 2 }), nullptr);
    EXPECT_EQ(StatesNewestFirst(), (std::vector<std::string> { "new", "owed", "partly" }))
        << "group 2 still owes the partly acknowledged one";
}

TEST_F(JrnlFullList, WhenOnlyAlarmsAreLeftTheOldestGoesAndTheJournalSaysSoOnce)
{
    journal->SetEventMax(10);
    for (int i = 0; i < 20; ++i) ASSERT_NE(Add(p1, "alarm " + std::to_string(i), JrnlEventKind::Appearance), nullptr);
    EXPECT_EQ(journal->EventCount(), 10);
    EXPECT_EQ(Count(std::string(TNodJrnl::kAlarmsDroppedText)), 1) << "kept as an alarm is";
    EXPECT_EQ(journal->AlarmsDropped(), 11u) << "10 to make room, one more for the note";
    EXPECT_EQ(StatesNewestFirst().front(), "alarm 19");
    // Said again once the journal was cleared and fills up again.
    journal->ClearAll();
    for (int i = 0; i < 12; ++i) ASSERT_NE(Add(p1, "again " + std::to_string(i), JrnlEventKind::Appearance), nullptr);
    EXPECT_EQ(Count(std::string(TNodJrnl::kAlarmsDroppedText)), 1);
}

TEST_F(JrnlFullList, ALowerMaximumTrimsTheNoticesFirst)
{
    for (int i = 0; i < 4; ++i) ASSERT_NE(Add(p1, "alarm " + std::to_string(i), JrnlEventKind::Appearance), nullptr);
    for (int i = 0; i < 4; ++i) ASSERT_NE(Add(p2, "pulse " + std::to_string(i), JrnlEventKind::Pulse), nullptr);
    journal->SetEventMax(5);
    ASSERT_NE(Add(p3, "last", JrnlEventKind::Pulse), nullptr);
    EXPECT_EQ(StatesNewestFirst(), (std::vector<std::string> { "last", "alarm 3", "alarm 2", "alarm 1", "alarm 0" }));
}

// Making room in a list full of alarms does not walk them again for each new event: the look starts after
// the alarms it already passed. Counted as the events EventToDrop reads, at two sizes of list.
TEST_F(JrnlFullList, MakingRoomAmongAlarmsCostsTheSameWhateverTheirNumber)
{
    auto costOf = [&](int alarms) {
        journal->ClearAll();
        journal->SetEventMax(alarms + 1);
        for (int i = 0; i < alarms; ++i) (void)Add(p1, "alarm", JrnlEventKind::Appearance);
        (void)Add(p2, "pulse", JrnlEventKind::Pulse);
        // The first pulse beyond the maximum finds the older pulse past the alarms; the next ones start there.
        (void)Add(p2, "pulse", JrnlEventKind::Pulse);
        const std::uint64_t before = journal->DropLooks();
        for (int i = 0; i < 100; ++i) (void)Add(p2, "pulse", JrnlEventKind::Pulse);
        return journal->DropLooks() - before;
    };
    const std::uint64_t small = costOf(100);
    const std::uint64_t large = costOf(10000);
    EXPECT_EQ(small, large);
    EXPECT_LE(large, 300u);
}

// A full list whose events each come from a source of their own (a storm of alarms over many resources): the
// event that leaves for a new one takes its source's last event with it, and the journal lets that source go
// without looking through the list for its events. Counted as the entries RemoveEventsOfNode reads, at two
// sizes of list; a source that goes with events in the list still takes them with it.
TEST_F(JrnlFullList, LettingGoOfASourceWithNoEventLeftReadsNoList)
{
    TNod* plant = p1->Parent();
    auto costOf = [&](int size) {
        journal->ClearAll();
        journal->SetEventMax(size);
        std::vector<TNod*> sources;
        for (int i = 0; i < size + 100; ++i)
            sources.push_back(TNod::Create(
                TNodVarBoolean::StaticClass(), "S" + std::to_string(size) + "_" + std::to_string(i), *plant));
        for (int i = 0; i < size; ++i) (void)Add(sources[i], "flip", JrnlEventKind::Disappearance);
        const std::uint64_t before = journal->SourceLooks();
        for (int i = size; i < size + 100; ++i)
            EXPECT_NE(Add(sources[i], "flip", JrnlEventKind::Disappearance), nullptr);
        const std::uint64_t looks = journal->SourceLooks() - before;
        EXPECT_EQ(journal->EventCount(), size);
        // The newest source goes: its event goes with it, the others stay.
        EXPECT_TRUE(plant->DeleteChild(sources.back()));
        EXPECT_EQ(journal->EventCount(), size - 1);
        EXPECT_EQ(StatesNewestFirst().size(), static_cast<std::size_t>(size - 1));
        for (int i = 0; i + 1 < size + 100; ++i) EXPECT_TRUE(plant->DeleteChild(sources[i]));
        EXPECT_EQ(journal->EventCount(), 0);
        return looks;
    };
    const std::uint64_t small = costOf(100);
    const std::uint64_t large = costOf(5000);
    EXPECT_EQ(small, 0u);
    EXPECT_EQ(large, 0u);
}

} // namespace

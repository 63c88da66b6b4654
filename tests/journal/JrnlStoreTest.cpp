// The journal with a store: nothing changes in memory that the store refused, ids come from the store and
// stop at 999,999,999, events come back from it at start, acknowledgements and purges reach it, and a
// store that goes empties the journal until it is back.

#include "journal/JrnlFixture.h"

#include <limits>

namespace {

// Sets withStore in the constructor because gtest calls SetUp only afterwards, so the base
// fixture's SetUp can already see the flag. The tests then steer the in-memory store through its
// public fields (maxId, down, refuseInsert, refuseUpdate, refuseDelete) and read events, updates
// and purged back from it. The store's state reaches the journal only when a call or a scheduler
// pass touches it, so the place of each RunFor matters.
class JrnlStore : public TJrnlTest {
protected:
    JrnlStore() { withStore = true; }
    // A scheduler pass at every 10 ms for that long.
    void RunFor(std::int64_t ms)
    {
        m_clock.Advance(ms, [this] { root->Run(); });
    }
};

TEST_F(JrnlStore, TheStoreGivesTheIds)
{
    // Numbering goes on from the highest id the store reports, so 700 makes the next two events
    // 701 and 702.
    store.maxId = 700;
    EXPECT_EQ(AddEvent(p1, "a")->Id(), 701);
    EXPECT_EQ(AddEvent(p1, "b")->Id(), 702);
    EXPECT_EQ(store.events.size(), 2u);
    EXPECT_EQ(store.events[701].State, "a");
    EXPECT_EQ(store.events[701].URL, "/Plant/P1") << "stored as the journal filled it";
}

TEST_F(JrnlStore, ARefusedEventChangesNothing)
{
    // The fault: the event was linked, the oldest trimmed and DateRecLast moved before the store refused.
    journal->SetEventMax(2);
    // Pulses owe no acknowledgement, so making room later drops "a" quietly; with alarms the
    // journal would add its own note about dropped ones and change the expected list.
    AddEvent(p1, "a", { 1 }, true, 0, JrnlEventKind::Pulse);
    AddEvent(p1, "b", { 1 }, true, 0, JrnlEventKind::Pulse);
    const std::string dateRecLast = journal->DateRecLastText();
    // Without this step a DateRecLast moved by the refused event could show the same text as
    // before, and the comparison would prove nothing.
    m_clock.Advance(5000);
    store.refuseInsert = true;
    JrnlEventRecord record;
    // A site of its own makes the record visible in MultiSite, which must stay false on the
    // refusal and turn true once the same record is accepted.
    record.Site = "ELSEWHERE";
    record.State = "c";
    EXPECT_EQ(journal->AddEvent(p1, record), nullptr);
    EXPECT_EQ(StatesNewestFirst(), (std::vector<std::string> { "b", "a" })) << "nothing linked, nothing trimmed";
    EXPECT_EQ(journal->EventCount(), 2);
    EXPECT_EQ(journal->DateRecLastText(), dateRecLast);
    EXPECT_FALSE(journal->MultiSite());
    store.refuseInsert = false;
    ASSERT_NE(journal->AddEvent(p1, record), nullptr);
    EXPECT_EQ(StatesNewestFirst(), (std::vector<std::string> { "c", "b" }));
    EXPECT_NE(journal->DateRecLastText(), dateRecLast);
    EXPECT_TRUE(journal->MultiSite());
}

TEST_F(JrnlStore, IdsStopAt999999999)
{
    // One below the limit, so exactly one id, 999,999,999, is left to give.
    store.maxId = kJrnlIdMax - 1;
    TJrnlEvent* last = AddEvent(p1, "last");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Id(), 999'999'999);
    EXPECT_EQ(AddEvent(p1, "one too many"), nullptr) << "refused, not wrapped";
    EXPECT_EQ(journal->EventCount(), 1);
}

TEST_F(JrnlStore, IdsStopAt999999999InMemoryToo)
{
    journal->SetStore(nullptr);
    RunFor(20);
    ASSERT_TRUE(journal->JrnlReady());
    JrnlEventRecord record;
    // A record that brings its own id keeps it, which puts the numbering at its end without a
    // store; the next event would need 1,000,000,000.
    record.Id = kJrnlIdMax;
    ASSERT_NE(journal->AddEvent(p1, record), nullptr);
    EXPECT_EQ(AddEvent(p1, "next"), nullptr);
    record.Id = kJrnlIdMax + 1;
    EXPECT_EQ(journal->AddEvent(p1, record), nullptr) << "a writer's id past the last is refused";
    record.Id = -3;
    EXPECT_EQ(journal->AddEvent(p1, record), nullptr);
}

TEST_F(JrnlStore, ARefusedAcknowledgementOrKillLeavesTheEventAsItWas)
{
    SetUserGroups(*installer, TUserProp::GroupJrnl, { 1 });
    TJrnlEvent* event = AddEvent(p1, "a");
    // The id is copied because the checks after the kill can no longer go through the event
    // pointer.
    const std::int32_t id = event->Id();
    store.refuseUpdate = true;
    EXPECT_FALSE(journal->Acknowledge(id, installer));
    EXPECT_TRUE(AttribSetIsEmpty(event->Record().AckGroup));
    EXPECT_EQ(event->Record().AckInfo, "");
    store.refuseUpdate = false;
    EXPECT_TRUE(journal->Acknowledge(id, installer));
    // No scheduler pass lies between the call and this check, so Acknowledge on the journal writes
    // to the store itself, unlike an acknowledgement made directly on the event.
    EXPECT_TRUE(AttribSetHas(store.events[id].AckGroup, 1)) << "the store has it at once";
    EXPECT_EQ(store.events[id].AckInfo, event->Record().AckInfo);

    store.refuseDelete = true;
    EXPECT_FALSE(journal->KillEventBy(id, installer));
    EXPECT_NE(journal->FindEvent(id), nullptr);
    store.refuseDelete = false;
    EXPECT_TRUE(journal->KillEventBy(id, installer));
    EXPECT_EQ(store.events.count(id), 0u);
}

TEST_F(JrnlStore, ClearAllEndsEvenWhenTheStoreRefuses)
{
    AddEvent(p1, "a");
    AddEvent(p1, "b");
    // Clearing must not depend on a delete succeeding: a loop that waited for the store to agree
    // would never finish here.
    store.refuseDelete = true;
    journal->ClearAll();
    EXPECT_EQ(journal->EventCount(), 0);
}

TEST_F(JrnlStore, EventsComeBackFromTheStoreNewestFirstWithinEventMax)
{
    // Even numbers go to P1 and odd ones to P2, so "4", the newest, belongs to P1, which is
    // checked after the restart.
    for (int i = 0; i < 5; ++i) AddEvent(i % 2 == 0 ? p1 : p2, std::to_string(i));
    JrnlEventRecord orphan;
    orphan.Id = 90;
    orphan.URL = "/Plant/Gone";
    orphan.State = "orphan";
    store.events[90] = orphan;
    // The orphan was put straight into the map, so the highest id has to be raised by hand; the
    // event added after the restart then gets 91.
    store.maxId = 90;
    // A new start of the tree: the journal reads its store again.
    root.reset();
    EXPECT_EQ(Journal(), nullptr);
    root = TNodRoot::Create(false);
    // The names repeat those of the first tree, since stored events find their source by URL;
    // /Plant/Gone has no node and its event is left out.
    plant = Add<TNodFolder>(*root, "Plant");
    p1 = Add<TNodVarBoolean>(*plant, "P1");
    p2 = Add<TNodVarBoolean>(*plant, "P2");
    journal = Add<TNodJrnl>(*root, "JRNL");
    journal->SetEventMax(4);
    // What the journal writes through this object lands in the fixture's store: event "5", added
    // below, is read back at the next start.
    journal->SetStore(std::make_unique<TMemoryJrnlStore>(store));
    root->Run();
    root->Run();
    ASSERT_TRUE(journal->JrnlReady());
    // The newest four rows are the orphan, "4", "3" and "2". The orphan uses up one of the four
    // places and "1" is not fetched instead.
    EXPECT_EQ(StatesNewestFirst(), (std::vector<std::string> { "4", "3", "2" }))
        << "the newest four stored, less the one whose source is gone (it stays stored)";
    EXPECT_EQ(journal->NewestEvent()->Source(), p1);
    EXPECT_EQ(store.events.count(90), 1u);
    EXPECT_EQ(AddEvent(p2, "5")->Id(), 91);

    // Whatever EventMax says, the start takes room only for a long run's list, not for EventMax events (the
    // largest would ask gigabytes of a store that holds six).
    root.reset();
    root = TNodRoot::Create(false);
    plant = Add<TNodFolder>(*root, "Plant");
    p1 = Add<TNodVarBoolean>(*plant, "P1");
    p2 = Add<TNodVarBoolean>(*plant, "P2");
    journal = Add<TNodJrnl>(*root, "JRNL");
    journal->SetEventMax(std::numeric_limits<std::int32_t>::max());
    journal->SetStore(std::make_unique<TMemoryJrnlStore>(store));
    root->Run();
    root->Run();
    ASSERT_TRUE(journal->JrnlReady());
    EXPECT_EQ(StatesNewestFirst(), (std::vector<std::string> { "5", "4", "3", "2", "1", "0" }));
}

TEST_F(JrnlStore, AStoreThatGoesEmptiesTheJournalAndEventsWaitUntilItIsBack)
{
    AddEvent(p1, "a");
    store.down = true;
    RunFor(600);
    EXPECT_FALSE(journal->JrnlReady());
    EXPECT_EQ(journal->EventCount(), 0);
    // A null result here does not mean the event is lost: it is queued, as PendingCount shows.
    EXPECT_EQ(AddEvent(p1, "w1"), nullptr);
    EXPECT_EQ(AddEvent(p2, "w2"), nullptr);
    EXPECT_EQ(AddEvent(p3, "w3"), nullptr);
    EXPECT_EQ(journal->PendingCount(), 3u);
    // The source of a waiting event that goes takes its event with it.
    ASSERT_TRUE(plant->DeleteChild(p3));
    p3 = nullptr;
    store.down = false;
    RunFor(600);
    ASSERT_TRUE(journal->JrnlReady());
    EXPECT_EQ(StatesNewestFirst(), (std::vector<std::string> { "w2", "w1", "a" })) << "stored in their order";
    // Waiting events get their ids only when stored: "a" keeps 1, w1 and w2 take 2 and 3, and w3
    // never used one.
    EXPECT_EQ(IdsNewestFirst(), (std::vector<std::int32_t> { 3, 2, 1 }));
    EXPECT_EQ(store.events.size(), 3u);
    EXPECT_EQ(journal->PendingCount(), 0u);
}

TEST_F(JrnlStore, AnEventTheStoreRefusesAsItGoesWaitsForItsReturn)
{
    // The fault: the journal was still ready when the store went under the insert (a file made read-only),
    // and the refused event was lost.
    AddEvent(p1, "a");
    store.down = true;
    store.refuseInsert = true;
    // No pass has run since the store went down, so the journal learns of it only from the failed
    // insert and must queue the event then.
    EXPECT_EQ(AddEvent(p1, "b"), nullptr);
    EXPECT_EQ(journal->PendingCount(), 1u);
    RunFor(600);
    EXPECT_FALSE(journal->JrnlReady());
    store.down = false;
    store.refuseInsert = false;
    RunFor(600);
    ASSERT_TRUE(journal->JrnlReady());
    EXPECT_EQ(StatesNewestFirst(), (std::vector<std::string> { "b", "a" }));
    EXPECT_EQ(store.events.size(), 2u);
}

TEST_F(JrnlStore, TheQueueOfWaitingEventsIsBoundedAndItsOverflowSaidOnce)
{
    store.down = true;
    RunFor(600);
    ASSERT_FALSE(journal->JrnlReady());
    ::testing::internal::CaptureStderr();
    // The first kPendingMax events wait and the last five are turned away, so the newest one
    // stored later is number kPendingMax - 1, not the last one added.
    for (std::size_t i = 0; i < TNodJrnl::kPendingMax + 5; ++i) AddEvent(p1, std::to_string(i));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(journal->PendingCount(), TNodJrnl::kPendingMax);
    EXPECT_EQ(journal->PendingLost(), 5u);
    EXPECT_NE(said.find("full"), std::string::npos) << said;
    EXPECT_EQ(said.find("full"), said.rfind("full")) << "said more than once: " << said;
    store.down = false;
    RunFor(600);
    ASSERT_TRUE(journal->JrnlReady());
    EXPECT_EQ(journal->NewestEvent()->Record().State, std::to_string(TNodJrnl::kPendingMax - 1));
    EXPECT_EQ(store.events.size(), TNodJrnl::kPendingMax);
}

TEST_F(JrnlStore, AcknowledgementsMadeOnTheEventReachTheStoreOnTheTicks)
{
    // The journal grid's acknowledge-all acknowledges the events themselves: the ticks bring them to the store.
    for (int i = 0; i < 25; ++i) AddEvent(p1, std::to_string(i));
    // Acknowledging the event directly bypasses the journal: the event is only marked dirty and
    // the store sees no update yet.
    for (TJrnlEvent* e = journal->NewestEvent(); e != nullptr; e = e->Older())
        ASSERT_TRUE(e->Acknowledge(Groups({ 1 }), "Admin:20070515053329"));
    EXPECT_TRUE(journal->NewestEvent()->Dirty());
    EXPECT_EQ(store.updates, 0);
    RunFor(100);
    // Ten passes bring all 25 events over, each written once; a repeated write would raise the
    // count.
    EXPECT_EQ(store.updates, 25);
    for (const auto& [id, record] : store.events) EXPECT_EQ(record.AckInfo, "Admin:20070515053329|") << id;
    EXPECT_FALSE(journal->NewestEvent()->Dirty());
}

TEST_F(JrnlStore, PendingAcknowledgementsReachTheStoreWhenTheJournalStops)
{
    AddEvent(p1, "a");
    ASSERT_TRUE(journal->NewestEvent()->Acknowledge(Groups({ 1 }), "Olga:20070515053329"));
    // Nothing runs the scheduler after the acknowledgement, so the update counted below can come
    // only from the stop itself.
    journal->Command(TNodCommand::Stop);
    EXPECT_EQ(store.updates, 1);
}

TEST_F(JrnlStore, TheStoredEventsOfANodeThatGoesArePurgedOnTheTicks)
{
    AddEvent(p1, "a");
    AddEvent(p2, "b");
    ASSERT_TRUE(plant->DeleteChild(p1));
    // The list in memory loses the event at once, while the stored rows wait for a later pass.
    EXPECT_EQ(journal->EventCount(), 1);
    RunFor(1100);
    EXPECT_EQ(store.purged, (std::vector<std::string> { "/Plant/P1" }));
}

} // namespace

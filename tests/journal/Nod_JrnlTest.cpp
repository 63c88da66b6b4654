// The journal in memory: ids, trimming, what the journal fills in, the walks, acknowledgements, kills,
// joint files, message templates, the kinds and the text export.

#include "journal/JrnlFixture.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolStr.h"
#include "support/TempFolder.h"
#include "tree/Nod_BDClass.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

namespace {

using Jrnl = TJrnlTest;

// A QorNet site and a QorNet resource, as the remote-site exchange will make them (their class codes are
// what SiteLastEventId looks at).
class TTestQorNetSite : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TTestQorNetSite);
};
// The class is still a folder underneath, so a resource can be added as its child, while its own
// class code lets SiteLastEventId tell it from the plant's ordinary nodes.
DORVAN_NOD_CLASS_DEF(TTestQorNetSite, TNodFolder, ClassInfoDefault(0, TNodJrnl::kClassQorNetSite))
class TTestQorNetRess : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS(TTestQorNetRess);
};
DORVAN_NOD_CLASS_DEF(TTestQorNetRess, TNodVarBoolean, ClassInfoDefault(1, TNodJrnl::kClassQorNetResource))

TEST_F(Jrnl, IdsStartAtOneAndFollowTheNewestAndTheJournalIsTheProcessChildClass)
{
    // The class code is checked as a literal, so a renumbering fails here instead of passing along
    // with the constant.
    EXPECT_EQ(TNodJrnl::StaticClass().Info().code, 304);
    // An empty journal reports 0 as its last id, which is why the first event gets 0 + 1 = 1.
    EXPECT_EQ(journal->LastEventId(), 0);
    EXPECT_EQ(AddEvent(p1, "ON")->Id(), 1);
    EXPECT_EQ(AddEvent(p2, "ON")->Id(), 2);
    // A writer's own id is kept; the next one follows it.
    JrnlEventRecord record;
    // 40 is above the newest id, 2, so the writer's number is accepted and numbering goes on from
    // it: the next event gets 41.
    record.Id = 40;
    record.State = "imported";
    ASSERT_NE(journal->AddEvent(p3, record), nullptr);
    EXPECT_EQ(AddEvent(p1, "OFF")->Id(), 41);
    // One not above them all would break their order (and could be one a reader already handled).
    record.Id = 5;
    // 5 is below the newest id, 41, so the event is still stored but under 42. A writer must read
    // the id from the returned event, not from its record.
    EXPECT_EQ(journal->AddEvent(p3, record)->Id(), 42);
    // Event 42 is the newest, so after this kill the list ends at 41. Numbering from the list
    // alone would hand out 42 a second time; the 43 below shows that the highest id given is
    // remembered apart from the list.
    ASSERT_TRUE(journal->KillEvent(42));
    EXPECT_EQ(AddEvent(p1, "after a kill")->Id(), 43) << "a killed id is not given again";
    EXPECT_EQ(IdsNewestFirst(), (std::vector<std::int32_t> { 43, 41, 40, 2, 1 }));
    EXPECT_EQ(journal->FindEvent(40)->Record().State, "imported");
    // 0 stands for no event, and 3 lies in the gap between 2 and 40. The lookup is exact: it does
    // not fall back to the nearest id held.
    EXPECT_EQ(journal->FindEvent(0), nullptr);
    EXPECT_EQ(journal->FindEvent(3), nullptr);
}

TEST_F(Jrnl, NothingIsAddedWithoutSourceOrBeforeTheJournalIsReady)
{
    EXPECT_EQ(AddEvent(nullptr, "ON"), nullptr);
    auto fresh = TNodRoot::Create(false);
    // This tree is built but not run, so its journal has not had the tick that makes it ready, and
    // even a valid source is refused.
    auto* other = static_cast<TNodJrnl*>(TNod::Create(TNodJrnl::StaticClass(), "J2", *fresh));
    EXPECT_FALSE(other->JrnlReady()) << "ready only at its first tick";
    JrnlEventRecord record;
    EXPECT_EQ(other->AddEvent(other, record), nullptr);
    EXPECT_EQ(Journal(), other) << "the newest journal is the one the program reaches";
    fresh.reset();
    // Destroying the newest journal leaves none reachable: Journal() does not fall back to the
    // fixture's own journal, although that one was made earlier and is still there.
    EXPECT_EQ(Journal(), nullptr);
}

TEST_F(Jrnl, EventMaxTrimsTheOldestAndKeepsTheNewestEvenAtZero)
{
    struct TCase {
        std::int32_t max;
        int adds;
        std::int32_t count;
        // Which add of the case survives as the oldest, counted from 1. It is a position, not an
        // id.
        std::int32_t oldest;
    };
    // The survivors are the last max adds, with at least one kept: 5 adds under a maximum of 3
    // lose the first two, so the oldest is the third. Maxima of 0 and -5 both act as 1, so the
    // event just added is there for its caller.
    const TCase cases[] = { { 1000, 1001, 1000, 2 }, { 3, 5, 3, 3 }, { 1, 4, 1, 4 }, { 0, 3, 1, 3 }, { -5, 2, 1, 2 } };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.max);
        journal->ClearAll();
        journal->SetEventMax(c.max);
        std::int32_t first = 0;
        for (int i = 0; i < c.adds; ++i) {
            // Pulses: no event of the list is owed an acknowledgement, so the oldest goes first.
            TJrnlEvent* event = AddEvent(p1, "S" + std::to_string(i), { 1 }, true, 0, JrnlEventKind::Pulse);
            ASSERT_NE(event, nullptr);
            // The first id is copied at once, because a later add may trim this event and reuse
            // its object. The checks then count from it: with first = f, the case { 3, 5, 3, 3 }
            // expects f + 2 as the oldest and f + 4 as the newest, whatever number the journal
            // goes on from after ClearAll.
            if (i == 0) first = event->Id();
        }
        EXPECT_EQ(journal->EventCount(), c.count);
        EXPECT_EQ(journal->OldestEvent()->Id(), first + c.oldest - 1);
        EXPECT_EQ(journal->NewestEvent()->Id(), first + c.adds - 1);
    }
}

TEST_F(Jrnl, AnEventThatTakesATrimmedEventsPlaceKeepsNothingOfIt)
{
    // A full journal gives the oldest event's place and memory to the new one (when it is no alarm still owed
    // an acknowledgement).
    journal->SetEventMax(2);
    SetUserGroups(*operatorUser, TUserProp::GroupJrnl, { 1 });
    TJrnlEvent* old = AddEvent(p1, "old state", { 1, 4 }, true, 0, JrnlEventKind::Pulse);
    ASSERT_NE(old, nullptr);
    // The next steps fill the places where leftovers could survive a reuse: the acknowledgement
    // groups and log, the ViewAck flag and the joint files. The checks on the new event then find
    // each of them empty.
    ASSERT_TRUE(journal->Acknowledge(old->Id(), operatorUser));
    // The operator acknowledged for group 1 alone, so a viewer of group 4 is still owed an
    // acknowledgement and the flag becomes true.
    old->UpdateViewAck(Groups({ 4 }));
    ASSERT_TRUE(old->ViewAck());
    TBuffer data;
    data.AddStr("x");
    ASSERT_TRUE(journal->AddJointFile(old->Id(), "old.txt", data));
    ASSERT_NE(AddEvent(p1, "second", { 2 }, true, 0, JrnlEventKind::Pulse), nullptr);

    // The third add under a maximum of 2 trims event 1. From here on the old pointer must not be
    // used, since its memory may now hold event 3. Diff is false this time, the opposite of the
    // old event, so a stale flag would show in the walks below.
    TJrnlEvent* event = AddEvent(p2, "new", { 3 }, false, 0, JrnlEventKind::Pulse);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(IdsNewestFirst(), (std::vector<std::int32_t> { 3, 2 }));
    EXPECT_EQ(journal->FindEvent(1), nullptr);
    EXPECT_EQ(event->Source(), p2);
    EXPECT_EQ(event->Record().State, "new");
    EXPECT_EQ(event->Record().GroupSet, Groups({ 3 }));
    EXPECT_EQ(event->Record().AckGroup, TAttribSet {});
    EXPECT_EQ(event->Record().AckInfo, "");
    EXPECT_TRUE(event->JointFiles().empty());
    EXPECT_FALSE(event->ViewAck());
    EXPECT_FALSE(event->Dirty());
    // The walks read its own groups and Diff flag.
    std::int32_t last = 0;
    EXPECT_EQ(journal->NextEventMatching(Groups({ 3 }), last, false), event);
    // The walk takes the last id by reference and may move it, so it is set back to 0 before each
    // call; otherwise a later call could start past the event and find nothing for the wrong
    // reason.
    last = 0;
    EXPECT_EQ(journal->NextEventMatching(Groups({ 1 }), last, false), nullptr) << "the old event's groups";
    last = 0;
    EXPECT_EQ(journal->NextEventToDiffuse(Groups({ 3 }), last), nullptr) << "not to be diffused";

    // An event of the same source takes the place of P2's only event: P2 stays watched, and its events go
    // with it; P1's last event was trimmed, and P1 can go without the journal.
    ASSERT_NE(AddEvent(p2, "newer", { 1 }, true, 0, JrnlEventKind::Pulse), nullptr);
    // These two adds get ids 4 and 5. Adding 4 trims event 2, the last one of P1; adding 5 trims
    // event 3 of P2. What stays is 5 and 4, both from P2.
    ASSERT_NE(AddEvent(p2, "newest", { 1 }, true, 0, JrnlEventKind::Pulse), nullptr);
    EXPECT_EQ(StatesNewestFirst(), (std::vector<std::string> { "newest", "newer" }));
    // No event refers to P1 any more, so its deletion leaves the count at 2. Deleting P2 must then
    // take both events, since an event may not outlive the source it points to.
    ASSERT_TRUE(plant->DeleteChild(p1));
    EXPECT_EQ(journal->EventCount(), 2);
    ASSERT_TRUE(plant->DeleteChild(p2));
    EXPECT_EQ(journal->EventCount(), 0);
}

TEST_F(Jrnl, TheJournalFillsDatesUrlSiteAndSeesOtherSites)
{
    SetKernelIdentityText("STATION-A");
    // A zone other than 0 makes local time and UTC differ, so the date checks can tell which of
    // the two the journal wrote.
    SetTimeZone(2);
    // The time is read once and the expected dates are worked out from it, so these checks need
    // the clock to stay within the same second until the events are added.
    const TKernelTime now = Now();
    TJrnlEvent* event = AddEvent(p1, "ON");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Record().DateOrg, static_cast<std::uint32_t>(UtcToLocal(now)));
    EXPECT_EQ(event->Record().DateRec, static_cast<std::uint32_t>(UtcToLocal(now))) << "local time by default";
    EXPECT_EQ(event->Record().URL, p1->GetURL());
    EXPECT_EQ(event->Record().URL, "/Plant/P1");
    EXPECT_EQ(event->Record().Site, "STATION-A");
    EXPECT_FALSE(journal->MultiSite()) << "the station's own name is not another site";
    EXPECT_EQ(journal->DateRecLastText(), SecondsToText(UtcToLocal(now), kDateCompactLong));
    QodValue value;
    ASSERT_TRUE(journal->GetPropValue(TJrnlProp::DateRecLast, value));
    EXPECT_EQ(QodValueToText(value), journal->DateRecLastText());

    QodValue on;
    QodSetBool(on, true);
    ASSERT_TRUE(journal->SetPropValue(TJrnlProp::DateRecGMT, on));
    JrnlEventRecord record;
    // A date and URL already in the record are kept as given, so an event from another station
    // keeps its origin. The reception date is still the journal's own.
    record.DateOrg = 1234;
    record.Site = "station-a"; // the same station, in another case
    record.URL = "http://peer/Plant/P1?3&Pump";
    TJrnlEvent* second = journal->AddEvent(p1, record);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Record().DateRec, static_cast<std::uint32_t>(now)) << "UTC when DateRecGMT is set";
    EXPECT_EQ(second->Record().DateOrg, 1234u);
    EXPECT_EQ(second->Record().URL, "http://peer/Plant/P1?3&Pump");
    EXPECT_FALSE(journal->MultiSite());
    record.Site = "FAR-AWAY";
    ASSERT_NE(journal->AddEvent(p1, record), nullptr);
    EXPECT_TRUE(journal->MultiSite());
    journal->ClearAll();
    // The multi-site mark goes with the events that caused it, so a cleared journal counts as
    // single-site again.
    EXPECT_FALSE(journal->MultiSite());
    // The zone and the identity are set through free functions, outside the fixture's journal, so
    // they are put back here for the tests that follow.
    SetTimeZone(0);
    SetKernelIdentityText("");
}

TEST_F(Jrnl, LongTextsAreCutToTheRecordsLimits)
{
    JrnlEventRecord record;
    record.Caption = std::string(300, 'c');
    record.State = std::string(300, 's');
    record.Site = std::string(100, 'x');
    record.URL = std::string(200, 'u');
    TJrnlEvent* event = journal->AddEvent(p1, record);
    ASSERT_NE(event, nullptr);
    // An overlong text does not make the journal refuse the event; each field is cut at its own
    // limit. The 300-character caption keeps 63, the state of the same length 255, the site 63 and
    // the URL 127.
    EXPECT_EQ(event->Record().Caption.size(), 63u);
    EXPECT_EQ(event->Record().State.size(), 255u);
    EXPECT_EQ(event->Record().Site.size(), 63u);
    EXPECT_EQ(event->Record().URL.size(), 127u);
}

TEST_F(Jrnl, ContainsEventComparesDateUrlAndStateExactly)
{
    JrnlEventRecord record;
    record.DateOrg = 5000;
    record.URL = "/Plant/P1";
    record.State = "Alarm ON";
    ASSERT_NE(journal->AddEvent(p1, record), nullptr);
    struct TCase {
        std::uint32_t date;
        const char* url;
        const char* state;
        bool found;
    };
    // One field differs in each failing row, so each comparison is proved on its own. Letter case
    // counts here, unlike in the site comparisons of MultiSite and SiteLastEventId.
    const TCase cases[] = {
        { 5000, "/Plant/P1", "Alarm ON", true },
        { 5000, "/Plant/P1", "alarm on", false },
        { 5000, "/plant/p1", "Alarm ON", false },
        { 5001, "/Plant/P1", "Alarm ON", false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.state);
        // The probe carries no id, so an event is recognised by its content even when it was
        // numbered differently.
        JrnlEventRecord probe;
        probe.DateOrg = c.date;
        probe.URL = c.url;
        probe.State = c.state;
        EXPECT_EQ(journal->ContainsEvent(probe), c.found);
    }
}

TEST_F(Jrnl, FirstEventFromStopsAtTheNewestWhenItIsOlderThanTheDate)
{
    ASSERT_NE(AddEvent(p1, "a", { 1 }, true, 300), nullptr); // older events may carry later origin dates
    ASSERT_NE(AddEvent(p1, "b", { 1 }, true, 100), nullptr);
    ASSERT_NE(AddEvent(p1, "c", { 1 }, true, 200), nullptr);
    // The origin dates run 300, 100, 200 in id order. The search looks at the newest first, and
    // 200 is before 250, so it gives up although event "a" would qualify.
    EXPECT_EQ(journal->FirstEventFrom(250), nullptr);
    // The date itself is included. Going back from the newest, "c" at 200 fits and "b" at 100 ends
    // the walk, so "c" is the answer and "a" at 300 is not reached. From 50 every event fits, so
    // the walk ends at the oldest, "a".
    EXPECT_EQ(journal->FirstEventFrom(200)->Record().State, "c");
    EXPECT_EQ(journal->FirstEventFrom(50)->Record().State, "a");
}

TEST_F(Jrnl, WalksFilterBySourceAndGroups)
{
    AddEvent(p1, "1", { 1 });
    AddEvent(p2, "2", { 2 });
    AddEvent(p1, "3", { 2, 3 });
    AddEvent(p3, "4", { 1 });
    const TAttribSet g1 = Groups({ 1 });
    const TAttribSet g2 = Groups({ 2 });
    const TAttribSet all = AttribSetFirst(1000);
    // A null start means the far end of the walk: NewerEvent begins at the oldest event and
    // OlderEvent at the newest. A null source means any source.
    EXPECT_EQ(journal->NewerEvent(nullptr, nullptr, g1)->Record().State, "1");
    EXPECT_EQ(journal->NewerEvent(journal->FindEvent(1), nullptr, g1)->Record().State, "4");
    // With a set that meets every event here, the source alone decides: event 2 belongs to P2 and
    // is passed over, giving event 3.
    EXPECT_EQ(journal->NewerEvent(journal->FindEvent(1), p1, all)->Record().State, "3");
    EXPECT_EQ(journal->NewerEvent(journal->FindEvent(3), p1, all), nullptr);
    // Event 4 is of group 1 and is skipped. Event 3 is of groups 2 and 3, and one group in common
    // is enough.
    EXPECT_EQ(journal->OlderEvent(nullptr, nullptr, g2)->Record().State, "3");
    EXPECT_EQ(journal->OlderEvent(journal->FindEvent(3), nullptr, g2)->Record().State, "2");
    EXPECT_EQ(journal->OlderEvent(journal->FindEvent(2), nullptr, g2), nullptr);
    EXPECT_EQ(journal->OlderEvent(nullptr, p2, g1), nullptr);
    EXPECT_EQ(journal->NewerEvent(nullptr, nullptr, TAttribSet {}), nullptr) << "no groups meet nothing";
}

TEST_F(Jrnl, NewerEventSinceStartsAfterTheIdOrFromTheDate)
{
    AddEvent(p1, "1", { 1 }, true, 100);
    AddEvent(p2, "2", { 1 }, true, 200);
    AddEvent(p1, "3", { 2 }, true, 300);
    AddEvent(p1, "4", { 1 }, true, 400);
    const TAttribSet g1 = Groups({ 1 });
    EXPECT_EQ(journal->NewerEventSince(1, 0, g1, nullptr)->Id(), 2);
    EXPECT_EQ(journal->NewerEventSince(2, 0, g1, nullptr)->Id(), 4) << "event 3 is of group 2 only";
    // Both filters apply together: event 2 fails on its source, event 3 on its group, and event 4
    // passes both.
    EXPECT_EQ(journal->NewerEventSince(1, 0, g1, p1)->Id(), 4);
    // An id that is not in the list ends this search. NextEventMatching behaves differently: it
    // goes on from the first event above the missing id.
    EXPECT_EQ(journal->NewerEventSince(99, 0, g1, nullptr), nullptr) << "an id no longer held";
    // With id 0 the search starts at the oldest event and the date decides: event 1 at 100 is too
    // early, event 2 at 200 is the first from 150 on.
    EXPECT_EQ(journal->NewerEventSince(0, 150, g1, nullptr)->Id(), 2);
    EXPECT_EQ(journal->NewerEventSince(0, 500, g1, nullptr), nullptr);
    EXPECT_EQ(journal->NewerEventSince(2, 450, g1, nullptr), nullptr) << "from the id, the date still filters";
}

// Diffusion: each user keeps the id of the last event it was sent; the journal gives the next one to send.
TEST_F(Jrnl, NextEventMatchingFromTheLastIdKilledTrimmedOrAhead)
{
    journal->SetEventMax(6);
    // Pulses are owed no acknowledgement, so the two adds beyond the maximum of 6 trim strictly
    // from the oldest end and leave 3 to 8.
    for (int i = 1; i <= 8; ++i) AddEvent(p1, std::to_string(i), { i == 5 ? 2 : 1 }, i != 6, 0, JrnlEventKind::Pulse);
    // Events 3 to 8 are in memory (1 and 2 trimmed); 5 is of group 2 only, 6 is not to be diffused.
    ASSERT_TRUE(journal->KillEvent(4));
    struct TCase {
        const char* what;
        std::int32_t lastIn;
        bool diffOnly;
        std::int32_t found; // 0: none
        // The last id as the call leaves it: moved over the events that were passed without a
        // match, but not onto the match. From 3 with the Diff filter, 5 fails on its group and 6
        // on Diff, so it becomes 6 and 7 is returned.
        std::int32_t lastOut;
    };
    // The list is now 3, 5, 6, 7, 8. In the last row an id of 50 is pulled back to 8; left at 50,
    // it would keep a reader from the events numbered 9 to 50.
    const TCase cases[] = {
        { "held: from its newer neighbour", 3, true, 7, 6 },
        { "held, without the Diff filter", 3, false, 6, 5 },
        { "trimmed (below the oldest): from the oldest", 1, true, 3, 1 },
        { "killed (inside the list): from the first above it", 4, true, 7, 6 },
        { "killed, without the Diff filter", 4, false, 6, 5 },
        { "the newest: nothing more", 8, true, 0, 8 },
        { "ahead of the newest: set to the newest", 50, true, 0, 8 },
    };
    const TAttribSet g1 = Groups({ 1 });
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::int32_t last = c.lastIn;
        TJrnlEvent* event = journal->NextEventMatching(g1, last, c.diffOnly);
        EXPECT_EQ(event != nullptr ? event->Id() : 0, c.found);
        EXPECT_EQ(last, c.lastOut);
    }
}

TEST_F(Jrnl, DiffusionSendsEveryEventOnceAcrossAKill)
{
    // The fault: a user whose last event was killed got every event of the journal again.
    for (int i = 1; i <= 5; ++i) AddEvent(p1, std::to_string(i));
    std::int32_t last = 0;
    std::vector<std::int32_t> sent;
    auto send = [&] {
        while (TJrnlEvent* event = journal->NextEventToDiffuse(Groups({ 1 }), last)) {
            sent.push_back(event->Id());
            // The caller has to move the id on once the event is sent. The call itself stops short
            // of the match, so without this line the loop would get the same event forever.
            last = event->Id();
        }
    };
    send();
    ASSERT_TRUE(journal->KillEvent(5));
    // The user's last id is 5, which is no longer in the list. The new event gets 6, the first
    // above it, so the second round sends that one alone.
    AddEvent(p1, "6");
    send();
    EXPECT_EQ(sent, (std::vector<std::int32_t> { 1, 2, 3, 4, 5, 6 }));
}

TEST_F(Jrnl, SiteLastEventIdLooksAtQorNetSourcesOnly)
{
    auto* site = Add<TTestQorNetSite>(*root, "QN1");
    auto* ress = Add<TTestQorNetRess>(*site, "R1");
    JrnlEventRecord record;
    // Blanks around the name and its letter case differ from the lookups below, which still find
    // it: the comparison ignores both.
    record.Site = " North ";
    ASSERT_NE(journal->AddEvent(site, record), nullptr); // 1
    ASSERT_NE(journal->AddEvent(ress, record), nullptr); // 2
    ASSERT_NE(journal->AddEvent(p1, record), nullptr); // 3: not a QorNet source
    record.Site = "South";
    ASSERT_NE(journal->AddEvent(ress, record), nullptr); // 4
    // Event 3 has the same site and a higher id, but its source P1 is of another class, so the
    // answer stays 2.
    EXPECT_EQ(journal->SiteLastEventId("north"), 2);
    EXPECT_EQ(journal->SiteLastEventId("  SOUTH"), 4);
    EXPECT_EQ(journal->SiteLastEventId("West"), 0);
}

TEST_F(Jrnl, AcknowledgeAddsTheUsersJournalGroupsOnceWithItsLog)
{
    SetUserGroups(*operatorUser, TUserProp::GroupJrnl, { 1, 2 });
    TJrnlEvent* event = AddEvent(p1, "ON", { 2, 3 });
    ASSERT_NE(event, nullptr);
    // The flag is worked out for one viewer's groups: the viewer has 1 and 2, the event 2 and 3,
    // and the shared group 2 has not acknowledged yet.
    event->UpdateViewAck(Groups({ 1, 2 }));
    EXPECT_TRUE(event->ViewAck());
    ASSERT_TRUE(journal->Acknowledge(event->Id(), operatorUser));
    // What is added is the overlap of the user's groups and the event's: { 1, 2 } and { 2, 3 }
    // give 2. Group 1 is not recorded, as the event is not addressed to it.
    EXPECT_EQ(AttribSetText(event->Record().AckGroup), "2;");
    const std::string log = "Olga:" + SecondsToText(NowLocal(), kDateCompactLong) + "|";
    EXPECT_EQ(event->Record().AckInfo, log);
    // ViewAck returns a stored result, so it is worked out again after the acknowledgement and for
    // each other set of viewer groups.
    event->UpdateViewAck(Groups({ 1, 2 }));
    EXPECT_FALSE(event->ViewAck());
    event->UpdateViewAck(Groups({ 3 }));
    EXPECT_TRUE(event->ViewAck()) << "group 3 has not acknowledged";

    EXPECT_FALSE(journal->Acknowledge(event->Id(), operatorUser)) << "twice with the same groups";
    EXPECT_EQ(event->Record().AckInfo, log) << "the second time adds nothing";
    EXPECT_FALSE(journal->Acknowledge(999, operatorUser));
}

TEST_F(Jrnl, AcknowledgeChecksTheUserItsLevelAndItsGroups)
{
    // Each refusal has one cause. The guest shares the event's group but lacks the level; the
    // operator, who may acknowledge in other tests, has the wrong group. The installer fails while
    // disabled and succeeds once enabled, which shows that the event could be acknowledged
    // throughout.
    SetUserGroups(*guest, TUserProp::GroupJrnl, { 1 });
    SetUserGroups(*operatorUser, TUserProp::GroupJrnl, { 5 });
    SetUserGroups(*installer, TUserProp::GroupJrnl, { 1 });
    TJrnlEvent* event = AddEvent(p1, "ON", { 1 });
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(journal->Acknowledge(event->Id(), nullptr));
    EXPECT_FALSE(journal->Acknowledge(event->Id(), p1)) << "not a user";
    EXPECT_FALSE(journal->Acknowledge(event->Id(), guest)) << "a guest only reads";
    EXPECT_FALSE(journal->Acknowledge(event->Id(), operatorUser)) << "its groups do not meet the event's";
    (void)installer->SetBool(false);
    EXPECT_FALSE(journal->Acknowledge(event->Id(), installer)) << "a disabled account";
    (void)installer->SetBool(true);
    EXPECT_TRUE(journal->Acknowledge(event->Id(), installer));
    EXPECT_TRUE(AttribSetHas(event->Record().AckGroup, 1));
}

TEST_F(Jrnl, AcknowledgementLogStopsGrowingButTheGroupsAreKept)
{
    SetUserGroups(*admin, TUserProp::GroupJrnl, { 1 });
    SetUserGroups(*installer, TUserProp::GroupJrnl, { 2 });
    JrnlEventRecord record;
    record.GroupSet = Groups({ 1, 2 });
    record.AckInfo = std::string(240, 'x');
    TJrnlEvent* event = journal->AddEvent(p1, record);
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(journal->Acknowledge(event->Id(), admin));
    // An entry that does not fit is left out whole rather than cut, so the log holds complete
    // entries. The groups are what counts as the acknowledgement, and they are stored all the
    // same.
    EXPECT_EQ(event->Record().AckInfo, std::string(240, 'x')) << "no room for the log text";
    EXPECT_TRUE(AttribSetHas(event->Record().AckGroup, 1));
    // The longest identity and its colon.
    installer->SetIdentityDirect(std::string(80, 'I'));
    // The record is used again, so its full log is emptied first; otherwise the second entry would
    // find no room either.
    record.AckInfo.clear();
    TJrnlEvent* second = journal->AddEvent(p1, record);
    ASSERT_TRUE(journal->Acknowledge(second->Id(), installer));
    // The identity of 80 characters is cut to 63 before the colon, so the date and the closing bar
    // stay whole.
    EXPECT_EQ(second->Record().AckInfo, std::string(63, 'I') + ":" + SecondsToText(NowLocal(), kDateCompactLong) + "|");
}

TEST_F(Jrnl, AcknowledgeSameSourceReachesEveryEventOfTheSource)
{
    SetUserGroups(*operatorUser, TUserProp::GroupJrnl, { 1 });
    AddEvent(p1, "a");
    AddEvent(p2, "b");
    AddEvent(p1, "c");
    AddEvent(p1, "d", { 4 });
    // Id 1 serves to name the source P1. Events 1 and 3 take group 1; event 2 is from P2, and
    // event 4 is of group 4, which the operator does not have.
    ASSERT_TRUE(journal->AcknowledgeSameSource(1, operatorUser));
    std::vector<bool> acked;
    for (std::int32_t id = 1; id <= 4; ++id)
        acked.push_back(AttribSetHas(journal->FindEvent(id)->Record().AckGroup, 1));
    EXPECT_EQ(acked, (std::vector<bool> { true, false, true, false }));
    EXPECT_FALSE(journal->AcknowledgeSameSource(3, operatorUser)) << "nothing left to acknowledge";
}

TEST_F(Jrnl, KillAndClearCheckTheUsersLevelAndGroups)
{
    // The operator has more groups than the installer, so its refusals below can come from its
    // level alone.
    SetUserGroups(*installer, TUserProp::GroupJrnl, { 1 });
    SetUserGroups(*operatorUser, TUserProp::GroupJrnl, { 1, 2 });
    AddEvent(p1, "1", { 1 });
    AddEvent(p1, "2", { 2 });
    AddEvent(p1, "3", { 1, 2 });
    AddEvent(p1, "4", {});
    EXPECT_FALSE(journal->KillEventBy(1, operatorUser)) << "a user below the installer's level";
    EXPECT_FALSE(journal->KillEventBy(2, installer)) << "an event of groups it does not have";
    EXPECT_FALSE(journal->KillEventBy(1, p1));
    EXPECT_TRUE(journal->KillEventBy(1, installer));
    EXPECT_FALSE(journal->KillEventBy(1, installer)) << "gone already";
    EXPECT_FALSE(journal->ClearAllBy(operatorUser));
    EXPECT_TRUE(journal->ClearAllBy(installer));
    // One shared group is enough for the installer's clear, so event 3 of groups 1 and 2 goes.
    // Event 2 is of group 2, and event 4 has no groups and so meets nobody's; it takes an
    // administrator to remove it.
    EXPECT_EQ(IdsNewestFirst(), (std::vector<std::int32_t> { 4, 2 })) << "the installer's clear takes its own";
    EXPECT_TRUE(journal->KillEventBy(4, admin)) << "an administrator kills any event";
    AddEvent(p1, "5", { 7 });
    ASSERT_TRUE(journal->ClearAllBy(admin));
    EXPECT_EQ(journal->EventCount(), 0);
}

TEST_F(Jrnl, ClearAllSetsEveryUsersLastEventIdAndTheCommandClears)
{
    QodValue v;
    // The user starts from 3, so the 0 read after the clear shows that ClearAll wrote it.
    QodSetLong(v, 3);
    ASSERT_TRUE(operatorUser->SetPropValue(TUserProp::LastEventId, v));
    AddEvent(p1, "1");
    AddEvent(p1, "2");
    journal->ClearAll();
    EXPECT_EQ(journal->EventCount(), 0);
    ASSERT_TRUE(operatorUser->GetPropValue(TUserProp::LastEventId, v));
    EXPECT_EQ(QodGetLong(v), 0) << "the journal's newest id, none left";
    AddEvent(p1, "3");
    QodValue on;
    QodSetBool(on, true);
    TNod* command = journal->ChildById(TJrnlProp::EventClear);
    ASSERT_NE(command, nullptr);
    // The clear command is a child node of the journal, and writing true to it runs the clear.
    ASSERT_TRUE(command->SetValue(on));
    EXPECT_EQ(journal->EventCount(), 0);
    ASSERT_TRUE(journal->GetPropValue(TJrnlProp::EventCount, v));
    EXPECT_EQ(QodGetLong(v), 0);
}

TEST_F(Jrnl, EventsOfANodeThatGoesAreForgottenAndTheirStoredRowsPurged)
{
    AddEvent(p1, "1");
    AddEvent(p2, "2");
    AddEvent(p1, "3");
    // The result tells whether anything was removed: the first call takes events 1 and 3, the
    // second finds none.
    EXPECT_TRUE(journal->RemoveEventsOfNode(*p1));
    EXPECT_FALSE(journal->RemoveEventsOfNode(*p1));
    EXPECT_EQ(IdsNewestFirst(), (std::vector<std::int32_t> { 2 }));
    // A source freed without telling the journal: the journal watches it and lets its events go.
    ASSERT_TRUE(plant->DeleteChild(p2));
    EXPECT_EQ(journal->EventCount(), 0);
}

TEST_F(Jrnl, JointFilesAreCopiesUnderCutNames)
{
    AddEvent(p1, "1");
    TBuffer data;
    data.AddStr("line 1\r\n");
    ASSERT_TRUE(journal->AddJointFile(1, std::string(130, 'n'), data));
    ASSERT_TRUE(journal->AddJointFile(1, "second.txt", data));
    // The caller's buffer is emptied before the files are read. Their text is still there, so each
    // joint file owns a copy and the caller may reuse its buffer.
    data.Clear();
    const TJrnlEvent* event = journal->FindEvent(1);
    ASSERT_EQ(event->JointFiles().size(), 2u);
    EXPECT_EQ(event->JointFiles()[0]->Name().size(), 127u);
    EXPECT_EQ(event->JointFiles()[1]->Name(), "second.txt");
    EXPECT_EQ(event->JointFiles()[1]->Data().ToString(), "line 1\r\n");
    EXPECT_EQ(event->JointFiles()[1]->ContentKind(), 2);
    EXPECT_FALSE(journal->AddJointFile(2, "x", data));
    EXPECT_TRUE(journal->FreeJointFiles(1));
    EXPECT_FALSE(journal->FreeJointFiles(1)) << "none left";
    // Event 2 does not exist. The result is false here as it is for an event without files, so a
    // caller cannot tell the two cases apart by it.
    EXPECT_FALSE(journal->FreeJointFiles(2));
}

TEST_F(Jrnl, TemplatesTakeTheEventsFields)
{
    SetKernelIdentityText("VEXO-1");
    JrnlEventRecord record;
    record.DateOrg = static_cast<std::uint32_t>(PartsToSeconds(2011, 3, 8, 14, 5, 9, 0));
    record.Site = "North";
    record.Caption = "Pump 1";
    record.State = "Fault";
    record.Kind = JrnlEventKind::Disappearance;
    record.URL = "http://st/Plant/P1";
    record.Id = 42;
    TJrnlEvent* event = journal->AddEvent(p1, record);
    ASSERT_NE(event, nullptr);
    struct TCase {
        const char* pattern;
        const char* expanded;
    };
    // The id is padded to ten digits. An unused number such as ^9 expands to nothing, while an
    // unknown letter such as ^x stays as written; ^L, ^T and ^R give a line feed, a tab and a
    // carriage return.
    const TCase cases[] = {
        { "^1", "0000000042" },
        { "^2", "08/03/2011 14:05:09" },
        { "^3/^4/^5", "North/Pump 1/Fault" },
        { "^6", "Disappearance" },
        { "^7", "http://st/Plant/P1" },
        { "^8", "VEXO-1" },
        { "[^9]", "[]" },
        { "a^Lb^Tc^Rd^x", "a\nb\tc\rd^x" },
    };
    for (const TCase& c : cases) EXPECT_EQ(JrnlEventExpandText(*event, c.pattern), c.expanded) << c.pattern;
    // The limit applies to the expanded text, so a long pattern is cut to 255 characters even when
    // it has no field in it.
    EXPECT_EQ(JrnlEventExpandText(*event, std::string(300, 'z')).size(), 255u);
    record.Kind = JrnlEventKind::None;
    // Id 0 lets the journal number this event itself, since 42 is taken by the first one.
    record.Id = 0;
    TJrnlEvent* none = journal->AddEvent(p1, record);
    EXPECT_EQ(JrnlEventExpandText(*none, "<^6>"), "<>");
    // The sample fills the event fields with fixed values, but ^8 is still the station's real
    // identity.
    EXPECT_EQ(JrnlExpandSample("^1 ^3 ^4 ^5 ^6 ^8"), "0000054728 Site Ress0001 ON Apparition VEXO-1");
    EXPECT_TRUE(JrnlExpandSample("^7").ends_with("/Vexo/Ress/Ress0001"));
    SetKernelIdentityText("");
}

TEST(JrnlKinds, CharactersAndConversions)
{
    EXPECT_EQ(JrnlKindChar(JrnlEventKind::None), '?');
    EXPECT_EQ(JrnlKindChar(JrnlEventKind::Pulse), '.');
    EXPECT_EQ(JrnlKindChar(JrnlEventKind::Appearance), 'A');
    EXPECT_EQ(JrnlKindChar(JrnlEventKind::Disappearance), 'D');
    EXPECT_EQ(JrnlKindChar(JrnlEventKind::System), '#');
    // A value outside the enumeration gives the same character as None, so a damaged kind can
    // still be shown.
    EXPECT_EQ(JrnlKindChar(static_cast<JrnlEventKind>(9)), '?');
    struct TCase {
        const char* text;
        JrnlEventKind table;
        JrnlEventKind letters;
    };
    using K = JrnlEventKind;
    // In the table column #, A and D have kinds of their own, any other character here is a Pulse,
    // and an empty text is None. The letters column groups characters differently: + and - are
    // both an Appearance and = is a Disappearance, so + and - must not be read as opposites.
    const TCase cases[] = {
        { "", K::None, K::None },
        { "?", K::Pulse, K::System },
        { ".", K::Pulse, K::Disappearance },
        { "#x", K::System, K::System },
        { "A", K::Appearance, K::Appearance },
        { "D", K::Disappearance, K::Disappearance },
        { "!", K::Pulse, K::Pulse },
        { "C", K::Pulse, K::Pulse },
        { "P", K::Pulse, K::Pulse },
        { "c", K::Pulse, K::Pulse },
        { "+", K::Pulse, K::Appearance },
        { "-", K::Pulse, K::Appearance },
        { "=", K::Pulse, K::Disappearance },
        { "a", K::Pulse, K::System },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        // With true, the characters that JrnlKindChar writes for Pulse, Appearance, Disappearance
        // and System read back as the same kind. The ? of None does not: it comes back as Pulse.
        EXPECT_EQ(JrnlKindFromStateText(c.text, true), c.table);
        EXPECT_EQ(JrnlKindFromStateText(c.text, false), c.letters);
    }
    // Columns are counted from 1 to 17. A number outside that range gives an empty name instead of
    // reading past the table.
    EXPECT_EQ(JrnlColumnName(1), "Id");
    EXPECT_EQ(JrnlColumnName(9), "GroupSet");
    EXPECT_EQ(JrnlColumnName(17), "Action");
    EXPECT_EQ(JrnlColumnName(0), "");
    EXPECT_EQ(JrnlColumnName(18), "");
}

TEST_F(Jrnl, EventTextsForPeers)
{
    JrnlEventRecord record;
    record.Site = "No\x01rth\tSite of the far north";
    record.DateOrg = static_cast<std::uint32_t>(PartsToSeconds(2020, 12, 31, 23, 59, 58, 0));
    TJrnlEvent* event = journal->AddEvent(p1, record);
    // Control characters are dropped before the cut, so the text begins "NorthSite of the" and its
    // first 15 characters end at "th". A short text is filled with blanks to the same 15, so a
    // peer gets a field of fixed width.
    EXPECT_EQ(event->SiteText15(), "NorthSite of th");
    EXPECT_EQ(event->DateOrgText(), "31/12/2020 23:59:58");
    record.Site = "S";
    EXPECT_EQ(journal->AddEvent(p1, record)->SiteText15(), "S              ");
}

TEST_F(Jrnl, ExportIsAHeaderLineThenOneLinePerEventNewestFirst)
{
    EXPECT_EQ(journal->ExportText(), "Origin Date\tSite\tLegend\tStatus\r\n") << "an empty journal: the header alone";
    JrnlEventRecord record;
    record.Site = "North";
    record.Caption = "Pump 1";
    record.State = "ON";
    record.DateOrg = static_cast<std::uint32_t>(PartsToSeconds(2011, 3, 8, 14, 5, 9, 0));
    ASSERT_NE(journal->AddEvent(p1, record), nullptr);
    record.State = "OFF";
    // One minute is added, giving 14:06:09 against 14:05:09, so the expected lines show the order
    // as well as the dates.
    record.DateOrg += 60;
    ASSERT_NE(journal->AddEvent(p1, record), nullptr);
    const std::string expected = "Origin Date\tSite\tLegend\tStatus\r\n"
                                 "08/03/2011 14:06:09\tNorth\tPump 1\tOFF\r\n"
                                 "08/03/2011 14:05:09\tNorth\tPump 1\tON\r\n";
    EXPECT_EQ(journal->ExportText(), expected);
    QodValue value;
    // The property hands out the same bytes as ExportText, in a buffer.
    ASSERT_TRUE(journal->GetPropValue(TJrnlProp::Export, value));
    const TBuffer* blob = QodValueToBuffer(value);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->ToString(), expected);
    TBuffer* none = nullptr;
    journal->WriteExportText(none); // nothing, no crash
    IntlSetLanguage(0);
    EXPECT_TRUE(journal->ExportText().starts_with("Date d'origine\tSite\tL")) << "headers in the current language";
    // The language is a setting of the program, not of this journal, so English is put back for
    // the tests that compare English texts.
    IntlSetLanguage(kLanguageEnglish);
}

TEST_F(Jrnl, ExportReadsBackWithPythonsCsvModuleAsFourColumnsPerEvent)
{
    JrnlEventRecord record;
    record.Site = "North";
    record.Caption = "Pump \"A\"";
    // A tab would start a new column and a line break a new row. The export writes a blank for
    // each such character, so the tab becomes one blank and the CR LF pair two, as the expected
    // "level 5  high" shows.
    record.State = "ON\tlevel 5\r\nhigh";
    record.DateOrg = static_cast<std::uint32_t>(PartsToSeconds(2011, 3, 8, 14, 5, 9, 0));
    ASSERT_NE(journal->AddEvent(p1, record), nullptr);
    record.Caption = "Valve";
    record.State = "\xC9tat bas"; // Windows-1252, as the program's texts are
    ASSERT_NE(journal->AddEvent(p1, record), nullptr);
    TTempFolder folder;
    folder.Write("export.txt", journal->ExportText());
    const std::string command = "/usr/bin/python3 -c 'import csv, io, sys\n"
                                "rows = csv.reader(io.open(sys.argv[1], encoding=\"cp1252\", newline=\"\"), "
                                "dialect=\"excel-tab\")\n"
                                "for row in rows: print(len(row), \"|\".join(row))' "
        + folder.File("export.txt") + " > " + folder.File("rows.txt");
    // The script's exit status is checked first, so a Python error is reported as such and not as
    // a difference in the rows.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Python decodes the file as cp1252 and prints UTF-8, so the single byte C9 comes back as C3
    // 89. The quotes in the caption come back unchanged.
    EXPECT_EQ(folder.Read("rows.txt"),
        "4 Origin Date|Site|Legend|Status\n"
        "4 08/03/2011 14:05:09|North|Valve|\xC3\x89tat bas\n"
        "4 08/03/2011 14:05:09|North|Pump \"A\"|ON level 5  high\n");
}

// The packed list and the captions follow every change of the list: adds that trim, adds as the oldest (a
// store read back), kills inside, a source that goes, a clear. Captions that differ only in case are one,
// in the caption filter's order, and a caption leaves with its last event.
TEST_F(Jrnl, TheListIndexAndTheCaptionsFollowEveryChange)
{
    // The seed is fixed and this generator gives the same numbers on every platform, so a failing
    // step can be reached again by its number.
    std::mt19937 random(53);
    const char* const captions[] = { "Pump", "pump", "Valve.North", "valve.north", "Tank", "", "Zeta", "alpha" };
    TNod* const sources[] = { p1, p2, p3 };
    auto check = [&](int step) {
        SCOPED_TRACE(step);
        const TNodJrnl::TListIndex& list = journal->ListIndex();
        std::vector<std::int32_t> ids;
        for (const TNodJrnl::TListEntry& entry : list) {
            // The index runs from oldest to newest. Each id is put in front, so the result can be
            // compared with the newest-first walk.
            ids.insert(ids.begin(), entry.id);
            const TJrnlEvent& event = *entry.event;
            ASSERT_EQ(entry.id, event.Id());
            // An entry repeats fields of its event so that a search need not visit the event
            // itself. A change to the list that fails to refresh them would make the index and the
            // event disagree.
            EXPECT_EQ(entry.groupWords, event.GroupWords());
            EXPECT_EQ(entry.groups0, event.Record().GroupSet[0]);
            EXPECT_EQ(entry.dateOrg, event.Record().DateOrg);
            EXPECT_EQ(entry.kind, event.Record().Kind);
            EXPECT_EQ(entry.diff, event.Record().Diff);
            EXPECT_EQ(entry.captionSlot, event.CaptionSlot());
            EXPECT_TRUE(StrSameText(journal->CaptionText(entry.captionSlot), event.Record().Caption));
        }
        ASSERT_EQ(ids, IdsNewestFirst());
        // The distinct captions, each once whatever its case, sorted as the filter sorts them.
        std::vector<std::string> expected;
        // The expected captions are collected afresh from the events themselves, without the
        // journal's slots, so a slot kept too long or freed too early shows up as a difference.
        for (const TJrnlEvent* e = journal->NewestEvent(); e != nullptr; e = e->Older()) {
            const std::string& caption = e->Record().Caption;
            if (std::none_of(
                    expected.begin(), expected.end(), [&](const std::string& t) { return StrSameText(t, caption); }))
                expected.push_back(caption);
        }
        // A result of 2 from StrCompareText is taken as "a comes before b". Equal texts must give
        // false here, as std::sort needs a strict order.
        std::sort(expected.begin(), expected.end(),
            [](const std::string& a, const std::string& b) { return StrCompareText(a, b) == 2; });
        const TNodJrnl::TCaptionOrder& order = journal->CaptionOrder();
        ASSERT_EQ(order.texts.size(), expected.size());
        std::set<std::uint32_t> slots;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Letter case is ignored because "Pump" and "pump" share one entry, and either
            // spelling may be the one kept. The next check is exact: the order and the slot must
            // hold the same spelling.
            EXPECT_TRUE(StrSameText(order.texts[i], expected[i])) << order.texts[i] << " / " << expected[i];
            EXPECT_EQ(journal->CaptionText(order.slots[i]), order.texts[i]);
            EXPECT_LT(order.slots[i], journal->CaptionSlots());
            EXPECT_TRUE(slots.insert(order.slots[i]).second) << "a slot names one caption";
        }
    };
    // About six steps in ten add an event, so 600 steps go well past 40 and trimming is exercised
    // too.
    journal->SetEventMax(40);
    for (int step = 0; step < 600; ++step) {
        const unsigned op = random() % 10;
        JrnlEventRecord record;
        JrnlEventClear(record);
        record.Caption = captions[random() % std::size(captions)];
        record.State = "S" + std::to_string(step);
        record.Kind = static_cast<JrnlEventKind>(1 + random() % 4);
        record.DateOrg = 1000 + static_cast<std::uint32_t>(random() % 500);
        record.Diff = random() % 2 == 0;
        // Groups 0 to 69 do not fit in 64 bits, so some events have their group beyond the first
        // word of the set, and an entry's groups0 alone does not describe them.
        ASSERT_TRUE(AttribSetPut(record.GroupSet, static_cast<int>(random() % 70), true));
        TNod* source = sources[random() % std::size(sources)];
        // Values 0 to 5 add; the other four each try one operation, and removals by source and
        // clears are held back further by the step number so that the list can fill up. A step
        // whose condition fails changes nothing but is still checked.
        if (op < 6) {
            ASSERT_NE(journal->AddEvent(source, record), nullptr);
        } else if (op == 6 && journal->OldestEvent() != nullptr && journal->OldestEvent()->Id() > 1) {
            // Read back as the oldest, from the oldest one's source (its URL names it).
            record.Id = journal->OldestEvent()->Id() - 1;
            record.URL = journal->OldestEvent()->Record().URL;
            TNodJrnl::TLoadSource last;
            ASSERT_TRUE(journal->LoadEvent(record, last));
        } else if (op == 7 && journal->EventCount() > 2) {
            const std::vector<std::int32_t> ids = IdsNewestFirst();
            ASSERT_TRUE(journal->KillEvent(ids[random() % ids.size()]));
        } else if (op == 8 && step % 7 == 0) {
            (void)journal->RemoveEventsOfNode(*source);
        } else if (op == 9 && step % 50 == 0) {
            journal->ClearAll();
        }
        check(step);
        // A fatal assertion inside the lambda leaves the lambda alone, so the loop has to stop
        // itself; otherwise one broken step would be followed by hundreds of further failures.
        if (HasFatalFailure()) return;
    }
}

} // namespace

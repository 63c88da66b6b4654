/*
 * Checks who is told when a node changes: the node's own reaction, its parent's, its subscribers
 * and the structure log. The fixture builds a running parent P with a child N, whose propChanged
 * lists record the reactions, while a TLog records the calls a subscriber gets. Subscribing is
 * itself a call, so a log holds one entry before the first change. From there the tests drive
 * direct changes, the Update stores that compare before they write, and subscriber lists that
 * grow, shrink or lose a destroyed member while they are being walked.
 */
#include "tree/Nod.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

class Notify : public TTreeTest {
protected:
    // Both nodes exist before Run, so they are started with the root. The clock moves afterwards,
    // so that a stamp written by a test differs from one taken while the tree was built.
    void SetUp() override
    {
        TTreeTest::SetUp();
        parent = Add(*root, "P");
        node = Add(*parent, "N");
        root->Run();
        clock.Advance(5000);
        root->UpdateClock();
    }
    // Records every call it receives.
    struct TLog {
        std::vector<std::pair<TNod*, TNodReason>> calls;
        // The callback holds the address of this TLog, so the object must stay where it was made.
        // It is declared after calls and therefore destroyed first, while the vector it writes to
        // still exists.
        TNodCallbackSubscriber subscriber { [this](TNod& n, TNodReason r) { calls.emplace_back(&n, r); } };
    };
    // Whether the write announced a change to the log's subscriber.
    static bool Announced(TLog& log, const std::function<void()>& write)
    {
        const std::size_t before = log.calls.size();
        write();
        return log.calls.size() > before;
    }
    TTestNod* parent = nullptr;
    TTestNod* node = nullptr;
};

TEST_F(Notify, ChangedRunsReactionsStampAndSubscribersOnlyWhenRunning)
{
    TLog log;
    ASSERT_TRUE(node->Subscribe(log.subscriber));
    std::uint32_t before = node->ChangeStamp();
    node->Changed();
    // The stamp is the root's local clock cut to 32 bits.
    EXPECT_EQ(node->ChangeStamp(), static_cast<std::uint32_t>(root->ClockLocal()));
    EXPECT_NE(node->ChangeStamp(), before);
    // One change gives two reactions: the node sees itself, and its parent sees the child that
    // changed.
    EXPECT_EQ(node->propChanged, (std::vector<TNod*> { node }));
    EXPECT_EQ(parent->propChanged, (std::vector<TNod*> { node }));
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].second, TNodReason::Subscribed);
    EXPECT_EQ(log.calls[1].second, TNodReason::Changed);

    TNod* fresh = Add(*parent, "Fresh"); // created, not started
    std::uint32_t stamp = fresh->ChangeStamp();
    // The clock moves on, so a stamp wrongly written to the unstarted node could not pass as the
    // old one.
    clock.Advance(3000);
    root->UpdateClock();
    fresh->Changed();
    EXPECT_EQ(fresh->ChangeStamp(), stamp);
    EXPECT_EQ(parent->propChanged, (std::vector<TNod*> { node })) << "its parent heard nothing";
}

TEST_F(Notify, PropChangedSeesIdZeroForTheNodeItself)
{
    node->SetID(7);
    // A value that is neither 7 nor 0, so a call that did not come cannot be taken for an ID.
    std::int32_t seen = -5;
    TNodCallbackSubscriber spy([&](TNod& n, TNodReason r) {
        if (r == TNodReason::Changed) seen = n.ID();
    });
    ASSERT_TRUE(node->Subscribe(spy));
    node->Changed();
    EXPECT_EQ(seen, 7) << "restored before the subscribers run";
    EXPECT_EQ(node->ID(), 7);
}

TEST_F(Notify, NoReentryForTheSameNodeButChangedForceRuns)
{
    int afterPlain = 0;
    int afterForced = 0;
    int changedCalls = 0;
    TNodCallbackSubscriber reentrant([&](TNod& n, TNodReason r) {
        if (r != TNodReason::Changed) return;
        // Ends the recursion: ChangedForce below is not held back by the announcement in progress,
        // so without this line the callback would call itself without end.
        if (++changedCalls > 1) return;
        n.Changed();
        afterPlain = changedCalls;
        n.ChangedForce();
        afterForced = changedCalls;
    });
    ASSERT_TRUE(node->Subscribe(reentrant));
    // Trace: this call raises changedCalls to 1; the inner Changed adds nothing, so afterPlain is
    // 1; the forced one enters the callback again and makes it 2 before returning, so afterForced
    // is 2.
    node->Changed();
    EXPECT_EQ(afterPlain, 1) << "no announcement inside its own";
    EXPECT_EQ(afterForced, 2) << "a forced one runs";
    node->Changed();
    EXPECT_EQ(changedCalls, 3) << "the in-progress bit was cleared afterwards";
}

TEST_F(Notify, MutedNodeIsSilent)
{
    TLog log;
    ASSERT_TRUE(node->Subscribe(log.subscriber));
    node->SetMuted(true);
    // The clock has moved since the node was built, so an unchanged stamp really means that the
    // muted node did not write it.
    std::uint32_t stamp = node->ChangeStamp();
    EXPECT_FALSE(Announced(log, [&] { node->Changed(); }));
    EXPECT_EQ(node->ChangeStamp(), stamp);
    node->SetMuted(false);
    EXPECT_TRUE(Announced(log, [&] { node->Changed(); }));
}

TEST_F(Notify, UpdateStoresNotifyOnlyOnARealChange)
{
    TLog log;
    ASSERT_TRUE(parent->Subscribe(log.subscriber));
    // Drops the Subscribed call, so the count at the end holds announcements alone.
    log.calls.clear();
    std::int32_t l = 5;
    EXPECT_FALSE(Announced(log, [&] { parent->UpdateLong(0, 5, l); }));
    EXPECT_TRUE(Announced(log, [&] { parent->UpdateLong(0, 6, l); }));
    EXPECT_EQ(l, 6);
    bool flag = false;
    EXPECT_FALSE(Announced(log, [&] { parent->UpdateBool(0, false, flag); }));
    EXPECT_TRUE(Announced(log, [&] { parent->UpdateBool(0, true, flag); }));
    std::int8_t s8 = -1;
    EXPECT_TRUE(Announced(log, [&] { parent->UpdateSmall(0, 3, s8); }));
    std::int16_t s16 = 300;
    EXPECT_FALSE(Announced(log, [&] { parent->UpdateShort(0, 300, s16); }));
    double d = 1.5;
    // NaN on either side counts as no change and nothing is stored: 1.5 stays when NaN arrives,
    // and a field that holds NaN keeps it when 2.0 arrives.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Announced(log, [&] { parent->UpdateDouble(0, 1.5, d); }));
    EXPECT_FALSE(Announced(log, [&] { parent->UpdateDouble(0, nan, d); }));
    EXPECT_EQ(d, 1.5);
    double dn = nan;
    EXPECT_FALSE(Announced(log, [&] { parent->UpdateDouble(0, 2.0, dn); }));
    EXPECT_TRUE(std::isnan(dn));
    std::string text = "abc";
    EXPECT_FALSE(Announced(log, [&] { parent->UpdateStr(0, "abc", 10, text); }));
    // The new text is cut to the limit before it is compared: twelve letters with a limit of 5
    // become "abcde". That is why the same long text passed again is no change.
    EXPECT_TRUE(Announced(log, [&] { parent->UpdateStr(0, "abcdefghijkl", 5, text); }));
    EXPECT_EQ(text, "abcde");
    EXPECT_FALSE(Announced(log, [&] { parent->UpdateStr(0, "abcdefghijkl", 5, text); }))
        << "the same text again is no change";
    EXPECT_TRUE(Announced(log, [&] { parent->UpdateStr(0, "ABCDE", 5, text); })) << "case counts";
    // The five are the long set to 6, the flag set to true, the small set to 3, the cut text and
    // the text in capitals.
    EXPECT_EQ(log.calls.size(), 5u);
}

TEST_F(Notify, UpdateByIdNotifiesTheProperty)
{
    // The first argument of an Update call picks who announces: 0 is the node itself, as in the
    // test above, another number is the child with that ID. The log therefore listens to the child
    // while the parent is written to.
    node->SetID(1);
    TLog log;
    ASSERT_TRUE(node->Subscribe(log.subscriber));
    std::int32_t field = 0;
    EXPECT_TRUE(Announced(log, [&] { parent->UpdateLong(1, 9, field); }));
    EXPECT_EQ(log.calls.back().second, TNodReason::Changed);
    EXPECT_FALSE(Announced(log, [&] { parent->UpdateLong(2, 10, field); })) << "no property 2: stored, nobody told";
    EXPECT_EQ(field, 10);
    EXPECT_FALSE(Announced(log, [&] { parent->ChangedById(-1); }));
    EXPECT_TRUE(Announced(log, [&] { parent->ChangedById(1); }));
}

TEST_F(Notify, SubscribeRules)
{
    TLog log;
    EXPECT_TRUE(node->Subscribe(log.subscriber));
    EXPECT_FALSE(node->Subscribe(log.subscriber)) << "the same pair twice";
    // The refused second attempt gives no Subscribed call either.
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(node->SubscriberCount(), 1u);
    // Positions count from 1, and one past the end gives null.
    EXPECT_EQ(node->GetSubscriber(1), &log.subscriber);
    EXPECT_EQ(node->GetSubscriber(2), nullptr);
    node->Unsubscribe(log.subscriber);
    EXPECT_EQ(log.calls.back().second, TNodReason::Unsubscribed);
    EXPECT_FALSE(node->HasSubscriberList()) << "the last one leaving frees the list";
    node->Command(TNodCommand::Stop);
    EXPECT_FALSE(node->Subscribe(log.subscriber)) << "refused on a stopped node";
}

TEST_F(Notify, ChildAddedAndRemovedReachTheParentsSubscribers)
{
    TLog log;
    ASSERT_TRUE(parent->Subscribe(log.subscriber));
    TNod* child = Add(*parent, "C");
    parent->FreeChild(*child);
    ASSERT_EQ(log.calls.size(), 3u);
    // The node handed over is the parent whose list changed, not the child. The cast makes the
    // pair's type equal to that of the recorded one, as pairs of different pointer types do not
    // compare.
    EXPECT_EQ(log.calls[1], std::make_pair(static_cast<TNod*>(parent), TNodReason::ChildAdded));
    EXPECT_EQ(log.calls[2], std::make_pair(static_cast<TNod*>(parent), TNodReason::ChildRemoved));
}

TEST_F(Notify, SubscribersMayLeaveDuringTheWalk)
{
    std::vector<int> order;
    // A pointer, because the callback of first is written before the subscriber it removes exists.
    // It is set before anyone subscribes.
    TNodCallbackSubscriber* second = nullptr;
    TNodCallbackSubscriber first([&](TNod& n, TNodReason r) {
        if (r != TNodReason::Changed) return;
        order.push_back(1);
        n.Unsubscribe(*second);
    });
    TNodCallbackSubscriber two([&](TNod&, TNodReason r) {
        if (r == TNodReason::Changed) order.push_back(2);
    });
    second = &two;
    TNodCallbackSubscriber third([&](TNod& n, TNodReason r) {
        if (r != TNodReason::Changed) return;
        order.push_back(3);
        // The callback names the variable it is stored in. That works because it runs after the
        // construction has ended.
        n.Unsubscribe(third); // itself
    });
    ASSERT_TRUE(node->Subscribe(first));
    ASSERT_TRUE(node->Subscribe(two));
    ASSERT_TRUE(node->Subscribe(third));
    node->Changed();
    // Subscriber 2 is removed before its turn and is skipped; 3 still gets its call although it
    // leaves during it. Just the first one remains.
    EXPECT_EQ(order, (std::vector<int> { 1, 3 }));
    EXPECT_EQ(node->SubscriberCount(), 1u);
    node->Unsubscribe(first);
    EXPECT_FALSE(node->HasSubscriberList());
}

TEST_F(Notify, DestructionTellsSubscribersLastFirst)
{
    std::vector<int> order;
    TNodCallbackSubscriber one([&](TNod&, TNodReason r) {
        if (r == TNodReason::Unsubscribed) order.push_back(1);
    });
    TNodCallbackSubscriber two([&](TNod&, TNodReason r) {
        if (r == TNodReason::Unsubscribed) order.push_back(2);
    });
    ASSERT_TRUE(node->Subscribe(one));
    ASSERT_TRUE(node->Subscribe(two));
    parent->FreeChild(*node);
    EXPECT_EQ(order, (std::vector<int> { 2, 1 }));
    // The subscribers outlive the node here, so they must not keep a pointer to it.
    EXPECT_TRUE(one.Targets().empty());
    EXPECT_TRUE(two.Targets().empty());
}

// Subscribers are called in the order of subscription however many there are; one subscribed from inside a call
// is reached by the same walk (after the others), and one that leaves is skipped, even when the list outgrows
// its first block or its array during the walk.
TEST_F(Notify, ManySubscribersKeepTheirOrderWhileTheListChangesDuringTheWalk)
{
    // The counts stand for a first block with room left, one exactly full, and a list that has
    // already outgrown it.
    for (const int count : { 3, 4, 9 }) {
        SCOPED_TRACE(count);
        std::vector<int> order;
        // Held by pointer: the node's list keeps the subscribers' addresses, which must not move
        // when these vectors grow.
        std::vector<std::unique_ptr<TNodCallbackSubscriber>> late;
        std::vector<std::unique_ptr<TNodCallbackSubscriber>> subscribers;
        // The tag is copied into the returned callback, which lives on after this call; the shared
        // order list is taken by reference.
        auto record = [&order](int tag) {
            return [&order, tag](TNod&, TNodReason r) {
                if (r == TNodReason::Changed) order.push_back(tag);
            };
        };
        for (int i = 1; i <= count; ++i) {
            subscribers.push_back(std::make_unique<TNodCallbackSubscriber>([&, i](TNod& n, TNodReason r) {
                if (r != TNodReason::Changed) return;
                order.push_back(i);
                // The check for an empty list keeps the second walk further down from adding five
                // more.
                if (i == 1 && late.empty()) {
                    // Five more at once: past the first block of four, and past the array of nine.
                    for (int k = 0; k < 5; ++k) {
                        late.push_back(std::make_unique<TNodCallbackSubscriber>(record(100 + k)));
                        ASSERT_TRUE(n.Subscribe(*late.back()));
                    }
                }
                // The last one leaves before its turn, so it is missing from the expected order.
                // In the second walk it has already left, and the repeated call changes nothing
                // the test counts.
                if (i == 2) n.Unsubscribe(*subscribers.back()); // the last of the first ones
            }));
        }
        for (auto& s : subscribers) ASSERT_TRUE(node->Subscribe(*s));
        node->Changed();
        // For a count of 3 this is 1, 2, 100, 101, 102, 103, 104: one of the first three gone, the
        // five late ones at the end.
        std::vector<int> expected;
        for (int i = 1; i < count; ++i) expected.push_back(i);
        for (int k = 0; k < 5; ++k) expected.push_back(100 + k);
        EXPECT_EQ(order, expected);
        ASSERT_EQ(node->SubscriberCount(), static_cast<std::size_t>(count - 1 + 5));
        EXPECT_EQ(node->GetSubscriber(1), subscribers[0].get());
        // With a count of 3, two of the first ones remain, so position 3 is the first late one,
        // position 7 the last, and position 8 is empty.
        EXPECT_EQ(node->GetSubscriber(count), late[0].get()) << "the holes are gone after the walk";
        EXPECT_EQ(node->GetSubscriber(count + 4), late[4].get());
        EXPECT_EQ(node->GetSubscriber(count + 5), nullptr);

        // Left one by one, middle first: the list goes when the last one leaves.
        order.clear();
        node->Unsubscribe(*late[2]);
        node->Changed();
        // For a count of 3: two first ones and four late ones make 6.
        EXPECT_EQ(order.size(), static_cast<std::size_t>(count - 1 + 4));
        for (auto& s : subscribers) node->Unsubscribe(*s);
        for (auto& s : late) node->Unsubscribe(*s);
        EXPECT_FALSE(node->HasSubscriberList());
    }
}

// A node's parent hears its changes whatever its class says of them, and a moved node tells its new parent, not
// the old one: a class that reacts by inheritance only (TTickerNod) reacts as its base does.
TEST_F(Notify, TheParentThatReactsIsToldAlsoAfterAMove)
{
    // Children made this way under a running parent are started at once, as the two state checks
    // below confirm. They have to run, or their changes would reach nobody.
    TNod* plain = root->CreateChild(TNodFolder::StaticClass(), "Plain", true);
    auto* heir = static_cast<TTickerNod*>(root->CreateChild(TTickerNod::StaticClass(), "Heir", true));
    TNod* moving = plain->CreateChild(TNodFolder::StaticClass(), "M", true);
    ASSERT_EQ(heir->State(), TNodState::Running);
    ASSERT_EQ(moving->State(), TNodState::Running);
    moving->Changed(); // a folder's parent: TNod's own reaction, nothing to see but the stamp
    EXPECT_EQ(moving->ChangeStamp(), static_cast<std::uint32_t>(root->ClockLocal()));

    ASSERT_TRUE(moving->MoveTo(parent, false, "M"));
    moving->Changed();
    EXPECT_EQ(parent->propChanged, (std::vector<TNod*> { moving }));
    ASSERT_TRUE(moving->MoveTo(heir, false, "M"));
    moving->Changed();
    EXPECT_EQ(heir->propChanged, (std::vector<TNod*> { moving }));
    EXPECT_EQ(parent->propChanged, (std::vector<TNod*> { moving })) << "the old parent hears no more";
    // Back under a plain folder, the heir's list must stay at its single entry, which shows that
    // it too is forgotten after the move.
    ASSERT_TRUE(moving->MoveTo(plain, false, "M"));
    moving->Changed();
    EXPECT_EQ(heir->propChanged, (std::vector<TNod*> { moving }));

    // The node's own reaction, inherited, runs as well.
    heir->propChanged.clear();
    heir->Changed();
    EXPECT_EQ(heir->propChanged, (std::vector<TNod*> { heir }));
}

// A subscriber destroyed while the node's walk is calling another subscriber.
TEST_F(Notify, SubscriberFreedDuringTheWalkIsSkipped)
{
    auto victim = std::make_unique<TNodCallbackSubscriber>([](TNod&, TNodReason) {});
    TNodCallbackSubscriber killer([&](TNod&, TNodReason r) {
        // The killer subscribed first, so the victim is destroyed before its turn in the same
        // walk. Its destruction must take it off the list, which the count below confirms.
        if (r == TNodReason::Changed) victim.reset();
    });
    ASSERT_TRUE(node->Subscribe(killer));
    ASSERT_TRUE(node->Subscribe(*victim));
    node->Changed(); // ASan: the freed subscriber must not be called
    EXPECT_EQ(node->SubscriberCount(), 1u);
}

TEST_F(Notify, StructureLogHearsUserNodesOnly)
{
    // Hides the fixture's TLog within this test. Each line holds the full path, so the deletion
    // entry also shows that the node still had its place in the tree when the log was told.
    struct TLog final : TNodStructureLog {
        std::vector<std::string> lines;
        void NodCreated(TNod& n) override { lines.push_back("create " + n.GetRootPath()); }
        void NodDeleted(TNod& n) override { lines.push_back("delete " + n.GetRootPath()); }
        void NodChanged(TNod& n) override { lines.push_back("change " + n.GetRootPath()); }
    } log;
    // P and N were made before the log was set, so they leave no creation lines.
    root->Context().SetStructureLog(&log);
    TNod* user = parent->CreateChild(TTestNod::StaticClass(), "ByUser", true);
    // Made by code with a tag and not by the user, so neither its creation nor its removal is
    // logged. The state check below rules out that it is silent for not running.
    TNod* code = parent->CreateChildTagged(TTestNod::StaticClass(), "ByCode", 3);
    ASSERT_EQ(code->State(), TNodState::Running);
    user->Changed();
    parent->FreeChild(*user);
    parent->FreeChild(*code);
    root->Context().SetStructureLog(nullptr); // the log goes before the tree
    EXPECT_EQ(log.lines, (std::vector<std::string> { "create :P.ByUser", "change :P.ByUser", "delete :P.ByUser" }));
}

TEST_F(Notify, RootClockDateFollowsLocalTime)
{
    clock.SetNow(234'567'890); // 2007-06-07 21:44:50 UTC
    // Two hours in seconds: 21:44:50 becomes 23:44:50 on the same day. The year is given as 7 for
    // 2007.
    clock.SetZone(7200);
    root->UpdateClock();
    const auto& d = root->ClockDate();
    EXPECT_EQ(d[0], 7);
    EXPECT_EQ(d[1], 6);
    EXPECT_EQ(d[2], 7);
    EXPECT_EQ(d[3], 23);
    EXPECT_EQ(d[4], 44);
    EXPECT_EQ(d[5], 50);
}

// A node that is also a subscriber. Its SubscriberNod gives the node itself, by which the scan for
// a class can find it; the notifications are ignored.
class TLinkNod : public TNodFolder, public TNodSubscriber {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TLinkNod", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9003),
            &MakeNod<TLinkNod> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void NodNotify(TNod&, TNodReason) override { }
    TNod* SubscriberNod() override { return this; }
};

TEST_F(Notify, NextSubscriberOfClassScansNodeSubscribers)
{
    // The links stand under the root and not under the watched node, so either side can be
    // destroyed while the other lives on.
    auto* l1 = static_cast<TLinkNod*>(TNod::Create(TLinkNod::StaticClass(), "L1", *root));
    TLog other;
    auto* l2 = static_cast<TLinkNod*>(TNod::Create(TLinkNod::StaticClass(), "L2", *root));
    ASSERT_TRUE(node->Subscribe(*l1));
    ASSERT_TRUE(node->Subscribe(*l2));
    // Puts the scan back to the start. Each call after it goes on from the previous match, in the
    // order of subscription, until it returns false and clears found.
    node->ResetSubscriberScan();
    TNod* found = nullptr;
    EXPECT_TRUE(node->NextSubscriberOfClass(TLinkNod::StaticClass(), found));
    EXPECT_EQ(found, l1);
    EXPECT_TRUE(node->NextSubscriberOfClass(TLinkNod::StaticClass(), found));
    EXPECT_EQ(found, l2);
    EXPECT_FALSE(node->NextSubscriberOfClass(TLinkNod::StaticClass(), found));
    EXPECT_EQ(found, nullptr);
    // The link node dies first: the watched node keeps no pointer to it.
    root->FreeChild(*l1);
    EXPECT_EQ(node->SubscriberCount(), 1u);
    parent->FreeChild(*node); // tells l2, which is still alive
    EXPECT_TRUE(l2->Targets().empty());
}

} // namespace

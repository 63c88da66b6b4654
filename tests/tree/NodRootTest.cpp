#include "tree/Nod.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Scheduler = TTreeTest;

TEST_F(Scheduler, FirstPassStartsAndTicksNothingSecondTicksAndResetsStatistics)
{
    auto* a = Add<TTickerNod>(*root, "A");
    auto* b = Add<TTickerNod>(*root, "B");
    Pass();
    EXPECT_EQ(a->ticks, 0);
    EXPECT_EQ(root->TickCount(), 2);
    Pass();
    EXPECT_EQ(a->ticks, 1);
    EXPECT_EQ(b->ticks, 1);
    EXPECT_EQ(a->RunCount(), 0u);
    EXPECT_EQ(a->LongestRun(), 0);
    EXPECT_EQ(root->MinCycle(), 10000);
    Pass();
    EXPECT_EQ(a->RunCount(), 1u);
}

TEST_F(Scheduler, NodeTicksOnlyWhenItsOwnDeadlineHasPassed)
{
    auto* a = Add<TTickerNod>(*root, "A");
    a->onTick = [](TTestNod& n) { n.TickIn(100); };
    Pass(2);
    ASSERT_EQ(a->ticks, 1);
    for (int i = 0; i < 9; ++i) Pass();
    EXPECT_EQ(a->ticks, 1) << "90 ms after the re-arm";
    Pass();
    EXPECT_EQ(a->ticks, 2) << "100 ms after";
}

TEST_F(Scheduler, APeriodicTickKeepsItsRhythmWhenPassesComeLate)
{
    // Passes every 13 ms: a deadline falls between two passes, so each tick comes up to 12 ms late. Re-armed
    // from its tick, a 100 ms timer drifts by that lateness every time; on its own rhythm it does not.
    auto* drifting = Add<TTickerNod>(*root, "A");
    drifting->onTick = [](TTestNod& n) { n.TickIn(100); };
    auto* steady = Add<TTickerNod>(*root, "B");
    std::uint64_t due = 0;
    steady->onTick = [&due](TTestNod& n) { n.TickEvery(100, due); };
    Pass(770, 13); // 10.01 s
    EXPECT_EQ(steady->ticks, 100);
    EXPECT_EQ(drifting->ticks, 97) << "one tick every 104 ms";
    // A stall of two seconds: one tick at the next pass, then the rhythm again from there, no catching up.
    const int before = steady->ticks;
    Pass(1, 2000);
    EXPECT_EQ(steady->ticks, before + 1);
    Pass(7, 13);
    EXPECT_EQ(steady->ticks, before + 1);
    Pass(1, 13);
    EXPECT_EQ(steady->ticks, before + 2);
}

TEST_F(Scheduler, DeadlineAcrossTheTickWrap)
{
    clock.Advance(60000 - 12345 - 30); // the tick now reads 59970
    auto* a = Add<TTickerNod>(*root, "A");
    a->onTick = [](TTestNod& n) { n.TickIn(50); };
    Pass(2);
    ASSERT_EQ(a->ticks, 1);
    Pass(4); // 59990 + 40 crosses 60000
    EXPECT_EQ(a->ticks, 1);
    Pass();
    EXPECT_EQ(a->ticks, 2);
}

TEST_F(Scheduler, NodeThatNeverRearmsTicksAtEveryPass)
{
    auto* a = Add<TTickerNod>(*root, "A");
    Pass(6);
    EXPECT_EQ(a->ticks, 5);
}

TEST_F(Scheduler, StoppedNodeStillListedIsNotTicked)
{
    auto* a = Add<TTestNod>(*root, "A");
    Pass();
    a->TickEnable(true);
    a->Command(TNodCommand::Stop); // no TickEnable(false) in this class
    Pass(3);
    EXPECT_EQ(a->ticks, 0);
    a->TickEnable(true); // on a stopped node: leaves the list
    EXPECT_FALSE(a->InRunList());
}

TEST_F(Scheduler, RunCountStopsAtFourBillion)
{
    auto* a = Add<TTickerNod>(*root, "A");
    Pass(2);
    a->ForceRunCount(kRunCountLimit - 1);
    Pass(3);
    EXPECT_EQ(a->RunCount(), 4'000'000'000u);
}

TEST_F(Scheduler, MeanCycleOverATenSecondWindow)
{
    Add<TTickerNod>(*root, "A");
    Pass(2); // start, then the resetting pass
    Pass(400, 25);
    EXPECT_EQ(root->MeanCycle(), 25);
}

TEST_F(Scheduler, PassDurationStatistics)
{
    auto* a = Add<TTickerNod>(*root, "A");
    a->onTick = [&](TTestNod&) { clock.Advance(7); };
    Pass(3);
    EXPECT_EQ(root->LastCycle(), 7);
    EXPECT_EQ(root->MinCycle(), 7);
    EXPECT_EQ(root->MaxCycle(), 7);
    EXPECT_EQ(a->LongestRun(), 7);
    EXPECT_EQ(root->CurrentNode(), nullptr);
}

TEST_F(Scheduler, NodesAddedDuringAPassWaitForTheNext)
{
    auto* a = Add<TTickerNod>(*root, "A");
    TTickerNod* born = nullptr;
    a->onTick = [&](TTestNod& n) {
        if (born == nullptr) born = static_cast<TTickerNod*>(n.CreateChild(TTickerNod::StaticClass(), "Born", true));
    };
    Pass(2);
    ASSERT_NE(born, nullptr);
    EXPECT_EQ(born->ticks, 0);
    Pass();
    EXPECT_EQ(born->ticks, 1);
}

TEST_F(Scheduler, NodesRemovedOrFreedDuringAPassAreSkipped)
{
    auto* a = Add<TTickerNod>(*root, "A");
    auto* b = Add<TTickerNod>(*root, "B");
    auto* c = Add<TTickerNod>(*root, "C");
    Pass(2);
    a->onTick = [&](TTestNod&) {
        if (b != nullptr) root->FreeChild(*b);
        b = nullptr;
    };
    c->onTick = [&](TTestNod& self) { self.Parent()->FreeChild(self); };
    Pass();
    EXPECT_EQ(root->ChildCount(), 1u);
    EXPECT_EQ(root->TickCount(), 3) << "emptied entries stay until the list is packed";
    Pass(1100); // past the 10-second window: packed
    EXPECT_EQ(root->TickCount(), 1);
    EXPECT_EQ(a->ticks, 1102);
}

TEST_F(Scheduler, TickMadeDueByAnEarlierTickRunsInTheSamePass)
{
    auto* a = Add<TTickerNod>(*root, "A");
    auto* b = Add<TTickerNod>(*root, "B");
    b->onTick = [](TTestNod& n) { n.TickIn(1000); };
    Pass(2);
    ASSERT_EQ(b->ticks, 1);
    a->onTick = [&](TTestNod&) { b->TickIn(0); };
    Pass();
    EXPECT_EQ(b->ticks, 2);
}

TEST_F(Scheduler, APassIsNotReentered)
{
    auto* a = Add<TTickerNod>(*root, "A");
    a->onTick = [&](TTestNod&) { root->Run(); };
    Pass(3);
    EXPECT_EQ(a->ticks, 2);
}

TEST_F(Scheduler, TicksRunInRunListOrder)
{
    std::vector<std::string> order;
    for (const char* name : { "C", "A", "B" }) {
        auto* n = Add<TTickerNod>(*root, name);
        n->onTick = [&](TTestNod& self) { order.push_back(self.GetName()); };
    }
    Pass(2);
    EXPECT_EQ(order, (std::vector<std::string> { "C", "A", "B" }));
}

TEST_F(Scheduler, OnlyDueNodesAreVisited)
{
    for (int i = 0; i < 50; ++i) {
        auto* n = Add<TTickerNod>(*root, "N" + std::to_string(i));
        n->onTick = [i](TTestNod& self) { self.TickIn(i < 5 ? 10 : 30000); };
    }
    Pass(2);
    EXPECT_EQ(root->DueCount(), 0u);
    clock.Advance(10);
    EXPECT_EQ(root->DueCount(), 5u);
}

// A node asleep keeps its place in the run list and is never ticked nor looked at until something wakes it; a
// wake makes it due at once (in the same pass when its entry is still ahead) and leaves any node with a deadline,
// or outside the run list, as it was.
TEST_F(Scheduler, ASleepingNodeRunsOnlyWhenWoken)
{
    auto* a = Add<TTickerNod>(*root, "A");
    auto* b = Add<TTickerNod>(*root, "B");
    auto* timed = Add<TTickerNod>(*root, "T");
    a->onTick = [](TTestNod& n) { n.TickSleep(); };
    b->onTick = [](TTestNod& n) { n.TickSleep(); };
    timed->onTick = [](TTestNod& n) { n.TickIn(1000); };
    Pass(2);
    ASSERT_EQ(a->ticks, 1);
    EXPECT_TRUE(a->TickAsleep());
    EXPECT_FALSE(timed->TickAsleep());
    EXPECT_EQ(root->TickCount(), 3) << "a sleeper keeps its entry";
    const std::uint64_t readBefore = NodWorkCounts().dueNodesRead;
    Pass(500);
    EXPECT_EQ(a->ticks, 1);
    EXPECT_EQ(b->ticks, 1);
    EXPECT_EQ(root->DueCount(), 0u);
    // Five seconds: the timed node ticked five times; the sleepers were never read.
    EXPECT_LE(NodWorkCounts().dueNodesRead - readBefore, 5u * 4u);

    a->TickWake();
    Pass();
    EXPECT_EQ(a->ticks, 2);
    EXPECT_EQ(b->ticks, 1);
    // Woken by a tick earlier in the same pass: it runs in that pass.
    a->onTick = [&](TTestNod& n) {
        n.TickSleep();
        b->TickWake();
    };
    a->TickWake();
    Pass();
    EXPECT_EQ(a->ticks, 3);
    EXPECT_EQ(b->ticks, 2);
    // A wake keeps a deadline where there is one, and leaves a node outside the run list out.
    const int timedTicks = timed->ticks;
    timed->TickWake();
    Pass();
    EXPECT_EQ(timed->ticks, timedTicks);
    b->TickEnable(false);
    b->TickWake();
    Pass();
    EXPECT_EQ(b->ticks, 2);
    EXPECT_FALSE(b->InRunList());
    // Enabled again, or re-armed, a sleeper runs as any node.
    a->onTick = [](TTestNod& n) { n.TickSleep(); };
    b->TickEnable(true);
    a->TickIn(20);
    Pass(2);
    EXPECT_EQ(b->ticks, 3);
    EXPECT_EQ(a->ticks, 4);
    // Freed while asleep: nothing of it stays in the scheduler.
    ASSERT_TRUE(root->DeleteChild(a));
    Pass(1100);
    EXPECT_EQ(root->TickCount(), 2);
}

// A pass reads the nodes it runs and the few its due index holds for the current slot: per tick, the same work
// for a tree of 1,000 periodic nodes as for one of 10,000 (the run list is never walked, and taking a node out
// of the index to run it moves no other node). Nodes of a 100 ms cycle, the resources' rhythm, spread over it.
TEST_F(Scheduler, APassReadsTheSameNodesPerTickAtAnySize)
{
    struct TSize {
        int nodes;
        double readsPerTick = 0;
    };
    TSize sizes[] = { { 1'000 }, { 10'000 } };
    for (TSize& size : sizes) {
        TNodRootOwner local = TNodRoot::Create(false);
        local->SetClock(clock);
        int ticks = 0;
        for (int i = 0; i < size.nodes; ++i) {
            auto* n = TNod::Create(TTickerNod::StaticClass(), "N" + std::to_string(i), *local)->As<TTickerNod>();
            // The first tick puts each node at its own place in the cycle, then it keeps a 100 ms rhythm.
            n->onTick = [&ticks, i](TTestNod& self) {
                ++ticks;
                self.TickIn(static_cast<std::uint16_t>(self.ticks == 1 ? 1 + i % 100 : 100));
            };
        }
        local->Run(); // start
        for (int i = 0; i < 30; ++i) {
            clock.Advance(10);
            local->Run();
        }
        ticks = 0;
        const std::uint64_t before = NodWorkCounts().dueNodesRead;
        for (int i = 0; i < 100; ++i) {
            clock.Advance(10);
            local->Run();
        }
        ASSERT_EQ(ticks, size.nodes * 10) << "every node ticked once in each 100 ms";
        size.readsPerTick = static_cast<double>(NodWorkCounts().dueNodesRead - before) / ticks;
        SCOPED_TRACE(std::to_string(size.nodes) + " nodes");
        // A node comes to the pass through the slot it waited in (its deadline read there once or twice) and is
        // taken once; moving the last node of a list into the place of one taken cost half a read more a tick.
        EXPECT_LE(size.readsPerTick, 1.5);
    }
    EXPECT_NEAR(sizes[1].readsPerTick, sizes[0].readsPerTick, 0.1 * sizes[0].readsPerTick);
}

// Deadlines short and long, beside each other, with passes at even and uneven steps and a stall of the
// program longer than any delay: every node ticks at the first pass at or after its own deadline, never
// before, whatever slot of the due index it waited in.
TEST_F(Scheduler, EveryDelayTicksAtTheFirstPassAfterItsDeadline)
{
    struct TCase {
        std::uint16_t delay;
        std::uint64_t stepMs;
    };
    const TCase cases[] = { { 1, 10 }, { 15, 10 }, { 16, 7 }, { 100, 10 }, { 1023, 10 }, { 1025, 13 }, { 2049, 10 },
        { 30000, 250 }, { 50000, 1000 }, { 60000, 1000 } };
    for (const TCase& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.delay) + " ms, passes every " + std::to_string(c.stepMs) + " ms");
        TNodRootOwner local = TNodRoot::Create(false);
        local->SetClock(clock);
        auto* n = TNod::Create(TTickerNod::StaticClass(), "N", *local)->As<TTickerNod>();
        std::uint64_t armedAt = 0;
        TNodRoot* localRoot = local.get();
        std::vector<std::uint64_t> ticks;
        n->onTick = [&](TTestNod& self) {
            ticks.push_back(localRoot->NowMs());
            armedAt = localRoot->NowMs();
            self.TickIn(c.delay);
        };
        local->Run(); // start
        local->Run();
        ASSERT_EQ(ticks.size(), 1u);
        const std::uint64_t delay = std::min<std::uint64_t>(c.delay, 50000); // the longest delay a node can ask
        for (int pass = 0; ticks.size() < 4 && pass < 100000; ++pass) {
            clock.Advance(c.stepMs);
            local->Run();
        }
        ASSERT_EQ(ticks.size(), 4u);
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            EXPECT_GE(ticks[i] - ticks[i - 1], delay);
            EXPECT_LT(ticks[i] - ticks[i - 1], delay + c.stepMs);
        }
        // A stall longer than any delay (and many turns of the index): due at the first pass after it.
        const std::uint64_t before = local->NowMs();
        clock.Advance(55000);
        local->Run();
        ASSERT_EQ(ticks.size(), 5u);
        EXPECT_EQ(armedAt, before + 55000);
    }
}

TEST_F(Scheduler, PassiveTreePostsEditsAndChangesToItsHandler)
{
    std::vector<TNodEvent> events;
    TNodRootOwner mirror = TNodRoot::Create(true, [&](TNodEvent& e) { events.push_back(e); });
    mirror->SetClock(clock);
    TNod* x = TNod::Create(TNodFolder::StaticClass(), "X", *mirror);
    mirror->Command(TNodCommand::MakePassive);
    ASSERT_EQ(x->State(), TNodState::Passive);

    TChangeCounter watch;
    ASSERT_TRUE(x->Subscribe(watch));
    x->Changed();
    EXPECT_TRUE(x->SetEnabled(true)); // posted, not applied
    EXPECT_EQ(x->Attrib() & kAttrEnabled, 0);
    EXPECT_TRUE(mirror->RequestDelete(*x, true));
    EXPECT_TRUE(mirror->RequestRename(*x, "Y z"));
    EXPECT_FALSE(mirror->RequestRename(*x, "X"));
    EXPECT_TRUE(mirror->RequestCreate(*mirror, "New", 36));
    EXPECT_FALSE(mirror->RequestCreate(*mirror, "x", 36));

    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, NodEvent::kChanged);
    EXPECT_EQ(events[0].node, x);
    EXPECT_EQ(watch.changes, 1);
    EXPECT_EQ(events[1].kind, NodEvent::kEnable);
    EXPECT_EQ(events[2].kind, NodEvent::kDelete);
    EXPECT_EQ(events[3].kind, NodEvent::kRename);
    EXPECT_EQ(events[3].text, "Y_z");
    EXPECT_EQ(events[4].kind, NodEvent::kCreate);
    EXPECT_EQ(events[4].node, mirror.get());
    EXPECT_EQ(events[4].value, 36);
    EXPECT_EQ(events[4].text, "New");
}

TEST_F(Scheduler, DuplicateRequestProposesAFreeName)
{
    std::vector<TNodEvent> events;
    TNodRootOwner mirror = TNodRoot::Create(true, [&](TNodEvent& e) { events.push_back(e); });
    TNod* pump = TNod::Create(TNodFolder::StaticClass(), "Pump_7", *mirror);
    TNod::Create(TNodFolder::StaticClass(), "Pump_1", *mirror);
    EXPECT_TRUE(mirror->RequestDuplicate(*pump, "", ""));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "Pump_2");
}

TEST_F(Scheduler, RequestsOnARootWithoutHandlerPostNothing)
{
    TNod* a = Add(*root, "A");
    EXPECT_TRUE(root->RequestDelete(*a, true));
    EXPECT_FALSE(root->RequestEnable(nullptr, true));
}

TEST_F(Scheduler, ClockStampFollowsTheKernelClock)
{
    clock.SetZone(3600);
    clock.Advance(2000);
    Pass();
    Pass();
    EXPECT_EQ(root->ClockLocal(), root->ClockUtc() + 3600);
    TNod* a = Add(*root, "A");
    EXPECT_EQ(a->ChangeStamp(), static_cast<std::uint32_t>(root->ClockLocal()));
}

} // namespace

namespace {

// A tick that throws reaches the main loop's exception box, which names the failing node; the scheduler
// must run again afterwards, and freeing the node must not leave the current node naming freed memory.
TEST_F(Scheduler, ATickThatThrowsLeavesTheSchedulerRunnableAndNamesTheNodeUntilItIsFreed)
{
    auto* a = Add<TTickerNod>(*root, "A");
    auto* b = Add<TTickerNod>(*root, "B");
    bool fail = true;
    a->onTick = [&](TTestNod&) {
        if (fail) throw std::runtime_error("boom");
    };
    Pass();
    EXPECT_THROW(Pass(), std::runtime_error);
    EXPECT_EQ(root->CurrentNode(), a);
    fail = false;
    Pass();
    EXPECT_EQ(a->ticks, 2);
    EXPECT_EQ(root->CurrentNode(), nullptr);

    fail = true;
    EXPECT_THROW(Pass(), std::runtime_error);
    ASSERT_TRUE(root->DeleteChild(a));
    EXPECT_EQ(root->CurrentNode(), nullptr);
    Pass();
    EXPECT_EQ(b->ticks, 2) << "a pass ends at the tick that threw; the nodes after it wait for the next pass";
}

// The pass takes its due nodes out of the index: those a throwing tick left unrun, and the one that threw,
// are due again, and run at the next pass.
TEST_F(Scheduler, NodesLeftByATickThatThrowsStayDue)
{
    bool fail = false;
    const auto cycle = [](TTestNod& n) { n.TickIn(100); };
    auto* a = Add<TTickerNod>(*root, "A");
    auto* b = Add<TTickerNod>(*root, "B");
    auto* c = Add<TTickerNod>(*root, "C");
    a->onTick = cycle;
    c->onTick = cycle;
    b->onTick = [&](TTestNod& n) {
        if (fail) throw std::runtime_error("boom");
        n.TickIn(100);
    };
    Pass(2);
    ASSERT_EQ(c->ticks, 1);
    fail = true;
    Pass(9);
    EXPECT_EQ(root->DueCount(), 0u);
    EXPECT_THROW(Pass(), std::runtime_error);
    EXPECT_EQ(root->DueCount(), 2u) << "B, which threw, and C, not run";
    fail = false;
    Pass();
    EXPECT_EQ(a->ticks, 2);
    EXPECT_EQ(b->ticks, 3);
    EXPECT_EQ(c->ticks, 2);
    EXPECT_EQ(root->DueCount(), 0u);
}

} // namespace

namespace {

using DeferredFree = TTreeTest;

// A node may ask for its own freeing (or an ancestor's) from inside its tick: it stays whole until the
// tick returned, and the next pass frees it before anything runs.
TEST_F(DeferredFree, MarkedNodesLiveUntilTheNextPassEvenWhenTheyAskInTheirOwnTick)
{
    auto* parent = Add<TTestNod>(*root, "P");
    auto* self = Add<TTickerNod>(*parent, "Self");
    auto* child = Add<TTestNod>(*self, "Child");
    int ticksAfterMark = 0;
    self->onTick = [&](TTestNod& n) {
        EXPECT_TRUE(n.FreeLater());
        EXPECT_TRUE(n.FreeLater()) << "a second mark is harmless";
        n.SetName("StillHere"); // the node is whole after its own mark
        ++ticksAfterMark;
    };
    Pass(2);
    EXPECT_EQ(ticksAfterMark, 1);
    EXPECT_TRUE(self->IsDoomed());
    EXPECT_EQ(parent->ChildByName("StillHere"), self);
    EXPECT_EQ(root->DoomedCount(), 1u);
    Pass();
    EXPECT_EQ(parent->FirstChild(), nullptr);
    EXPECT_EQ(ticksAfterMark, 1) << "freed before the pass ran it again";
    EXPECT_EQ(root->DoomedCount(), 0u);
    (void)child;
}

TEST_F(DeferredFree, NestedMarksAndAnEarlierFreeLeaveNoDanglingEntry)
{
    auto* a = Add<TTestNod>(*root, "A");
    auto* b = Add<TTestNod>(*a, "B");
    auto* c = Add<TTestNod>(*root, "C");
    EXPECT_TRUE(b->FreeLater());
    EXPECT_TRUE(a->FreeLater());
    EXPECT_TRUE(c->FreeLater());
    EXPECT_FALSE(root->FreeLater()) << "the root has no parent to free it";
    (void)root->DeleteChild(c); // freed at once before the reap
    EXPECT_EQ(root->DoomedCount(), 2u);
    root->ReapDoomed();
    EXPECT_EQ(root->FirstChild(), nullptr);
    EXPECT_EQ(root->DoomedCount(), 0u);
}

} // namespace

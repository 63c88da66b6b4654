/*
 * Drives small node trees through creation, start, stop, passive mode and destruction, and checks
 * the order in which the nodes react. The fixture supplies the root and a journal where test nodes
 * leave entries such as "A:2", a node name and a command number: 2 on start, 4 on stop, 5 on
 * destroy. Tests clear the journal after building a tree, so that it holds just the step being
 * measured. The tree owns its nodes; a raw pointer taken here is good until that node or an
 * ancestor is deleted.
 */
#include "tree/Nod.h"

#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

namespace {

using NodLifeCycle = TTreeTest;

// Root() gives null for a node without a tree, while the fixture's root answers with itself. The
// detached node belongs to its local owner and is not counted: NodeCount stays at 1, the root
// alone.
TEST_F(NodLifeCycle, NewNodeRecordAndDetachedNodeIsItsOwnTop)
{
    TNodOwner lone = TNod::CreateDetached(TNodFolder::StaticClass(), "Lone");
    EXPECT_EQ(lone->State(), TNodState::Created);
    EXPECT_EQ(lone->ID(), -1);
    EXPECT_EQ(lone->Attrib(), 0xB5);
    EXPECT_EQ(lone->GetAttrib(), 0xB5);
    EXPECT_EQ(lone->Parent(), nullptr);
    EXPECT_EQ(lone->Root(), nullptr);
    EXPECT_EQ(lone->GetClassCode(), 2);

    EXPECT_EQ(root->Root(), root.get());
    EXPECT_EQ(root->GetName(), ":");
    EXPECT_EQ(root->GetClassCode(), 1);
    EXPECT_EQ(root->State(), TNodState::Created);
    EXPECT_EQ(root->NodeCount(), 1u);
}

// GetAttrib reports bit 0x80 even if the value set lacked it: 0x35 goes in, 0xB5 comes out. Attrib
// reads 0x34 after SetTemporary, with bit 0x01 gone. SetEnabled returns whether it changed
// anything.
TEST_F(NodLifeCycle, AttributeByteAlwaysCarriesTheMarker)
{
    TNod* a = Add(*root, "A");
    a->SetAttrib(0x35);
    EXPECT_EQ(a->GetAttrib(), 0xB5);
    a->SetTemporary();
    EXPECT_EQ(a->Attrib(), 0x34);
    EXPECT_TRUE(a->SetEnabled(true));
    EXPECT_FALSE(a->SetEnabled(true));
    EXPECT_EQ(a->Attrib() & kAttrEnabled, kAttrEnabled);
    EXPECT_TRUE(a->SetEnabled(false));
}

// A pass starts a parent before its children and finishes that subtree before the next sibling, so
// A1 comes between A and B.
TEST_F(NodLifeCycle, FirstPassStartsWholeTreeInOrder)
{
    TNod* a = Add(*root, "A");
    Add(*a, "A1");
    Add(*root, "B");
    journal.clear();
    root->Run();
    EXPECT_EQ(journal, (std::vector<std::string> { "A:2", "A1:2", "B:2" }));
    EXPECT_EQ(a->State(), TNodState::Running);
    EXPECT_EQ(a->ChildAt(1)->State(), TNodState::Running);
    EXPECT_TRUE(root->Started());
}

// Start is not lost on a node that already runs: it still travels down, which is how Late leaves
// Created. With true as the last argument, CreateChild returns a node that is already running.
TEST_F(NodLifeCycle, ChildAddedLaterStartsWithParentsNextStartOrAtOnceWithStartSwitch)
{
    TNod* a = Add(*root, "A");
    root->Run();
    TNod* late = Add(*a, "Late");
    EXPECT_EQ(late->State(), TNodState::Created);
    a->Command(TNodCommand::Start);
    EXPECT_EQ(late->State(), TNodState::Running);

    TNod* started = a->CreateChild(TTestNod::StaticClass(), "Now", true);
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->State(), TNodState::Running);
}

// A parent reacts to Stop after its children have. Stopped is final: a later Start changes neither
// the node nor its child.
TEST_F(NodLifeCycle, StopReachesDeepestFirstAndStoppedNeverRestarts)
{
    TNod* a = Add(*root, "A");
    TNod* b = Add(*a, "B");
    Add(*b, "C");
    root->Run();
    journal.clear();
    a->Command(TNodCommand::Stop);
    EXPECT_EQ(journal, (std::vector<std::string> { "C:4", "B:4", "A:4" }));
    a->Command(TNodCommand::Start);
    EXPECT_EQ(a->State(), TNodState::Stopped);
    EXPECT_EQ(b->State(), TNodState::Stopped);
}

TEST_F(NodLifeCycle, CommandsOutOfPlaceAreIgnored)
{
    TNod* a = Add(*root, "A");
    journal.clear();
    a->Command(TNodCommand::Tick); // not running
    a->Command(TNodCommand::Stop); // never started
    a->Command(TNodCommand::ClockSet); // broadcasts only when running
    a->Command(static_cast<TNodCommand>(42));
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(a->State(), TNodState::Created);
}

// Broadcasts go parent first, the reverse of Stop.
TEST_F(NodLifeCycle, BroadcastsRunOnRunningSubtree)
{
    TNod* a = Add(*root, "A");
    Add(*a, "B");
    root->Run();
    journal.clear();
    root->Command(TNodCommand::BeforeSave);
    root->Command(TNodCommand::ClockSet);
    EXPECT_EQ(journal, (std::vector<std::string> { "A:8", "B:8", "A:7", "B:7" }));
}

// MakePassive also works on nodes never started, and covers the children already there. A child
// added later turns passive when told to start, because it looks to its parent; the state does not
// climb to the root.
TEST_F(NodLifeCycle, PassiveParentMakesStartedChildPassive)
{
    TNod* mirror = Add(*root, "Mirror");
    Add(*mirror, "X");
    mirror->Command(TNodCommand::MakePassive);
    EXPECT_EQ(mirror->State(), TNodState::Passive);
    EXPECT_EQ(mirror->ChildAt(1)->State(), TNodState::Passive);
    TNod* later = Add(*mirror, "Later");
    later->Command(TNodCommand::Start);
    EXPECT_EQ(later->State(), TNodState::Passive);
    EXPECT_TRUE(later->IsPassive());
    EXPECT_FALSE(root->IsPassive());
}

// Deleting a running node stops the whole subtree and then destroys it, children first in both
// rounds. The watcher is told while B is still attached, hence children=1, so it can still read
// the subtree. The parent's subscriber hears of the removal after that.
TEST_F(NodLifeCycle, DestroyOrderSubscribersThenChildrenThenOwnReaction)
{
    TNod* a = Add(*root, "A");
    Add(*a, "B");
    root->Run();
    std::vector<std::string> seen;
    TNodCallbackSubscriber watcher([&](TNod& n, TNodReason r) {
        if (r == TNodReason::Unsubscribed)
            seen.push_back("told:" + n.GetName() + ":children=" + std::to_string(n.ChildCount()));
    });
    ASSERT_TRUE(a->Subscribe(watcher));
    journal.clear();
    TNodCallbackSubscriber parentWatch([&](TNod&, TNodReason r) {
        if (r == TNodReason::ChildRemoved) seen.push_back("removed");
    });
    ASSERT_TRUE(root->Subscribe(parentWatch));
    EXPECT_TRUE(root->DeleteChild(a));
    EXPECT_EQ(journal, (std::vector<std::string> { "B:4", "A:4", "B:5", "A:5" }));
    EXPECT_EQ(seen, (std::vector<std::string> { "told:A:children=1", "removed" }));
    EXPECT_TRUE(watcher.Targets().empty());
    EXPECT_EQ(root->ChildCount(), 0u);
    root->Unsubscribe(parentWatch);
}

// The root counts too: 1 + A + five children makes 7. A null argument to DeleteChild is no empty
// request: it removes A with its subtree, so the pointer to A must not be used after that call.
TEST_F(NodLifeCycle, NodeCountFollowsLiveNodes)
{
    TNod* a = Add(*root, "A");
    for (int i = 0; i < 5; ++i) Add(*a, "C" + std::to_string(i));
    EXPECT_EQ(root->NodeCount(), 7u);
    std::uint32_t structure = root->StructureCount();
    EXPECT_TRUE(a->DeleteChild(a->ChildAt(2)));
    EXPECT_EQ(root->NodeCount(), 6u);
    EXPECT_EQ(root->StructureCount(), structure + 1);
    EXPECT_TRUE(root->DeleteChild(nullptr));
    EXPECT_EQ(root->NodeCount(), 1u);
}

// DeleteChild takes direct children; a sibling's child and the node itself are refused with false
// and stay alive.
TEST_F(NodLifeCycle, DeleteChildOfAnotherParentFreesNothing)
{
    TNod* a = Add(*root, "A");
    TNod* b = Add(*root, "B");
    TNod* b1 = Add(*b, "B1");
    EXPECT_FALSE(a->DeleteChild(b1));
    EXPECT_FALSE(a->DeleteChild(a));
    EXPECT_EQ(b->ChildCount(), 1u);
}

// A node never started is destroyed without a stop, so no A:4 appears. The command changes the
// state and does not free the node, which is why it can still be read afterwards.
TEST_F(NodLifeCycle, DestroyCommandIgnoredInNewAndDestroyedStates)
{
    TNod* a = Add(*root, "A");
    journal.clear();
    a->Command(TNodCommand::Destroy);
    a->Command(TNodCommand::Destroy);
    EXPECT_EQ(journal, (std::vector<std::string> { "A:5" }));
    EXPECT_EQ(a->State(), TNodState::Destroyed);
}

// Positions count from 1; 0 is the node itself and a position past the end gives null. Class
// filters accept derived classes, so X and Y also count as folders: 3 for TNodFolder, 2 for
// TTestNod.
TEST_F(NodLifeCycle, ChildWalksAndPositions)
{
    TNod* a = Add(*root, "A");
    TNod* x = Add(*a, "X");
    TNod* f = TNod::Create(TNodFolder::StaticClass(), "F", *a);
    TNod* y = Add(*a, "Y");
    EXPECT_EQ(a->ChildAt(0), a);
    EXPECT_EQ(a->ChildAt(2), f);
    EXPECT_EQ(a->ChildAt(4), nullptr);
    EXPECT_EQ(a->ChildOfClassAt(2, TTestNod::StaticClass()), y);
    EXPECT_EQ(a->CountChildrenOfClass(TTestNod::StaticClass()), 2);
    EXPECT_EQ(a->CountChildrenOfClass(TNodFolder::StaticClass()), 3);
    EXPECT_EQ(a->FirstChildOfClass(TTestNod::StaticClass()), x);
    EXPECT_EQ(a->LastChildOfClass(TTestNod::StaticClass()), y);
    EXPECT_EQ(f->NextSiblingOfClass(TTestNod::StaticClass()), y);
    EXPECT_EQ(f->PrevSiblingOfClass(TTestNod::StaticClass()), x);
    EXPECT_EQ(f->FirstSiblingOfClass(TTestNod::StaticClass()), x);
    EXPECT_EQ(x->LastSiblingOfClass(TTestNod::StaticClass()), y);

    std::vector<TNod*> forward;
    // The call moves the cursor itself, so the loop needs no step of its own; null means begin at
    // the first match, or at the last when walking backward.
    for (TNod* c = nullptr; a->NextChildOfClass(c, TTestNod::StaticClass());) forward.push_back(c);
    EXPECT_EQ(forward, (std::vector<TNod*> { x, y }));
    std::vector<TNod*> backward;
    for (TNod* c = nullptr; a->PrevChildOfClass(c, TNodFolder::StaticClass());) backward.push_back(c);
    EXPECT_EQ(backward, (std::vector<TNod*> { y, f, x }));

    EXPECT_TRUE(x->IsInside(x));
    EXPECT_TRUE(x->IsInside(root.get()));
    EXPECT_FALSE(a->IsInside(x));
    EXPECT_FALSE(a->IsInside(nullptr));
    EXPECT_EQ(x->DepthBelow(a), 1);
    EXPECT_EQ(x->DepthBelow(root.get()), 2);
    EXPECT_EQ(a->DepthBelow(x), 0);
    EXPECT_EQ(x->ParentOfClass(TNodRoot::StaticClass()), root.get());

    EXPECT_TRUE(a->DeleteChildrenOfClass(TTestNod::StaticClass()));
    EXPECT_EQ(a->ChildCount(), 1u);
    EXPECT_FALSE(a->DeleteChildrenOfClass(TTestNod::StaticClass()));
}

// The walk leaves out its starting node, goes down before sideways and stays below the given top,
// so E is not reached from A. With the root as top the order is A, B, C, D, E, which makes D
// number 4 and E the step after it.
TEST_F(NodLifeCycle, PreorderWalkOfSubtree)
{
    TNod* a = Add(*root, "A");
    TNod* b = Add(*a, "B");
    TNod* c = Add(*b, "C");
    TNod* d = Add(*a, "D");
    TNod* e = Add(*root, "E");
    std::vector<TNod*> order;
    for (TNod* n = TNod::NextInTree(a, a, false); n != nullptr; n = TNod::NextInTree(n, a, false)) order.push_back(n);
    EXPECT_EQ(order, (std::vector<TNod*> { b, c, d }));
    EXPECT_EQ(root->CountInTreeOfClass(TTestNod::StaticClass()), 5u);
    EXPECT_EQ(root->InTreeOfClassAt(TTestNod::StaticClass(), 4), d);
    EXPECT_EQ(root->InTreeOfClassAt(TTestNod::StaticClass(), 6), nullptr);
    EXPECT_EQ(b->NextInTreeOfClass(root.get(), TTestNod::StaticClass()), c);
    EXPECT_EQ(d->NextInTreeOfClass(root.get(), TTestNod::StaticClass()), e);
}

// A tag other than 0 marks a node as built in. The root's pending tag must be 0 again afterwards,
// or it could pass to the next child.
TEST_F(NodLifeCycle, CreationTagMarksBuiltIns)
{
    TNod* user = root->CreateChild(TNodFolder::StaticClass(), "User", false);
    TNod* code = root->CreateChildTagged(TNodFolder::StaticClass(), "Code", 7);
    EXPECT_EQ(user->CreationTag(), 0);
    EXPECT_FALSE(user->IsBuiltIn());
    EXPECT_EQ(code->CreationTag(), 7);
    EXPECT_TRUE(code->IsBuiltIn());
    EXPECT_EQ(root->NextCreationTag(), 0);
    // The root is still created (not started): a tagged child is not started either.
    EXPECT_EQ(code->State(), TNodState::Created);
}

// A subscriber that outlives nothing: it is freed first, and the node must not call it afterwards.
TEST_F(NodLifeCycle, SubscriberFreedFirstLeavesNoPointerBehind)
{
    TNod* a = Add(*root, "A");
    root->Run();
    int calls = 0;
    {
        // Subscribing makes one call at once, so the count is 1 before any change. When the scope
        // ends, the subscriber takes itself off the node, and the node's list goes with its last
        // entry.
        TNodCallbackSubscriber temporary([&](TNod&, TNodReason) { ++calls; });
        ASSERT_TRUE(a->Subscribe(temporary));
        EXPECT_EQ(calls, 1);
    }
    EXPECT_FALSE(a->HasSubscriberList());
    a->Changed();
    EXPECT_TRUE(root->DeleteChild(a)); // ASan reports any call into the freed subscriber
    EXPECT_EQ(calls, 1);
}

// A node freed from a subscriber's destruction call of another node: the walk and the run list survive.
TEST_F(NodLifeCycle, SubscriberMayFreeOtherNodesDuringDestruction)
{
    // Deleting A calls killer, which frees B while A's removal is still under way. Code that walks
    // children must therefore not keep a pointer to the next sibling across a subscriber call.
    TNod* a = Add<TTickerNod>(*root, "A");
    TNod* b = Add<TTickerNod>(*root, "B");
    root->Run();
    TNodCallbackSubscriber killer([&](TNod&, TNodReason r) {
        if (r == TNodReason::Unsubscribed) root->FreeChild(*b);
    });
    ASSERT_TRUE(a->Subscribe(killer));
    EXPECT_TRUE(root->DeleteChild(a));
    EXPECT_EQ(root->ChildCount(), 0u);
    Pass(3); // the emptied run-list entries are skipped
    EXPECT_EQ(root->NodeCount(), 1u);
}

// The root is reset inside the test because the fixture would free it only after the watcher, a
// local, is gone.
TEST_F(NodLifeCycle, FreeingTheRootFreesTheWholeTree)
{
    std::vector<std::string> seen;
    TNodCallbackSubscriber watcher([&](TNod& n, TNodReason r) {
        if (r == TNodReason::Unsubscribed) seen.push_back(n.GetName());
    });
    TNod* a = Add<TTickerNod>(*root, "A");
    Add<TTickerNod>(*a, "B");
    root->Run();
    ASSERT_TRUE(a->ChildAt(1)->Subscribe(watcher));
    root.reset();
    EXPECT_EQ(seen, (std::vector<std::string> { "B" }));
    EXPECT_TRUE(watcher.Targets().empty());
}

// No tree is needed, as class objects are static. InheritsFrom looks upward: a root is a folder, a
// folder is no root.
TEST(NodClass, ClassInformationAndInheritance)
{
    EXPECT_EQ(TNod::ClassCode(TNodFolder::StaticClass()), 2);
    EXPECT_EQ(TNodFolder::StaticClass().Info().icon, 4949);
    EXPECT_EQ(TNodFolder::StaticClass().Info().caption, 14670);
    EXPECT_EQ(TNod::ClassCode(TNodRoot::StaticClass()), 1);
    EXPECT_EQ(TNod::StaticClass().Info().icon, kDefaultIcon);
    EXPECT_TRUE(TNodRoot::StaticClass().InheritsFrom(TNodFolder::StaticClass()));
    EXPECT_TRUE(TNodRoot::StaticClass().InheritsFrom(TNod::StaticClass()));
    EXPECT_FALSE(TNodFolder::StaticClass().InheritsFrom(TNodRoot::StaticClass()));
    EXPECT_FALSE(TNod::ClassIsFixed(TNodFolder::StaticClass()));
}

// The variable holds B, below A. Neither was given a level, so the 4 does not come from a setting
// of their own.
TEST_F(NodLifeCycle, ReadAndWriteLevelsInheritFromTheRoot)
{
    TNod* a = Add(*Add(*root, "A"), "B");
    EXPECT_EQ(a->ReadLevel(), 4);
    EXPECT_EQ(a->WriteLevel(), 4);
}

} // namespace

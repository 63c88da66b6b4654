/*
 * Checks TObjQueue, a doubly linked list whose links live in the items themselves, so linking
 * allocates no nodes. There is no list object: the caller keeps a head pointer, and LinkTo, Unlink
 * and MoveTo take the old head and return the new one, which has to be stored each time. Any
 * linked item can answer for the whole list. Items must be unlinked before they are destroyed,
 * which the fixture does after each test and the death test leaves out.
 */
#include "kernel/K2Queue.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The two classes add nothing; they exist so that counting by class has a base and a derived type
// to tell apart.
class TPlainItem : public TObjQueue { };
class TDerivedItem : public TPlainItem { };

// Items and a head variable; every item is unlinked before the fixture frees it.
class ObjQueueTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Unlink is also called for items that are not in the list, and these must hand the head
        // back unchanged. At the end the head has to be nil, or an item would be destroyed while
        // linked.
        for (auto& item : items) head = item.Unlink(head);
        for (auto& item : derived) head = item.Unlink(head);
        EXPECT_EQ(head, nullptr);
    }
    // Appends the first n items in index order. n must not exceed the five items there are.
    void LinkAll(int n)
    {
        for (int i = 0; i < n; ++i) head = items[static_cast<std::size_t>(i)].LinkTo(head, TLinkAt::End);
    }
    std::array<TPlainItem, 5> items;
    std::array<TDerivedItem, 2> derived;
    TObjQueue* head = nullptr;
};

TEST_F(ObjQueueTest, LinkToNilHeadGivesAListOfOne)
{
    for (const TLinkAt at : { TLinkAt::End, TLinkAt::Front }) {
        // The second round links the same item again without an Unlink. That works here because a
        // lone item has no neighbours.
        TObjQueue* one = items[0].LinkTo(nullptr, at);
        EXPECT_EQ(one, &items[0]);
        EXPECT_EQ(items[0].Prev(), nullptr);
        EXPECT_EQ(items[0].Next(), nullptr);
        EXPECT_EQ(items[0].Count(), 1);
    }
}

TEST_F(ObjQueueTest, AppendAndPrependKeepLinksConsistent)
{
    LinkAll(2);
    // Either item gives the count of the whole list, not of the part behind it.
    EXPECT_EQ(items[0].Count(), 2);
    EXPECT_EQ(items[1].Count(), 2);
    EXPECT_EQ(items[0].Index(), 0);
    EXPECT_EQ(items[1].Index(), 1);
    head = items[2].LinkTo(head, TLinkAt::Front);
    EXPECT_EQ(head, &items[2]);
    EXPECT_EQ(items[0].Prev(), &items[2]);
    EXPECT_EQ(items[1].Last(), &items[1]);
    EXPECT_EQ(items[1].First(), &items[2]);
}

TEST_F(ObjQueueTest, UnlinkHeadMiddleAndLoneItem)
{
    LinkAll(3);
    // The result is kept apart from head, which is out of date until the item is put back in front
    // two steps on.
    TObjQueue* newHead = items[0].Unlink(head);
    EXPECT_EQ(newHead, &items[1]);
    EXPECT_EQ(items[1].Prev(), nullptr);
    head = items[0].LinkTo(newHead, TLinkAt::Front);

    head = items[1].Unlink(head); // the middle one
    EXPECT_EQ(head, &items[0]);
    EXPECT_EQ(items[0].Next(), &items[2]);
    EXPECT_EQ(items[2].Prev(), &items[0]);
    EXPECT_FALSE(items[1].IsLinked());

    head = items[2].Unlink(head);
    EXPECT_EQ(items[0].Unlink(head), nullptr);
    // The last item is out of the list, so the old head must not reach TearDown.
    head = nullptr;
}

TEST_F(ObjQueueTest, ItemAndStepGiveNilPastEitherEnd)
{
    LinkAll(4);
    // Item counts from the front of the list, whichever item is asked; Step counts from the item
    // itself.
    EXPECT_EQ(items[2].Item(-1), nullptr);
    EXPECT_EQ(items[2].Item(4), nullptr);
    EXPECT_EQ(items[2].Item(0), &items[0]);
    EXPECT_EQ(items[2].Item(3), &items[3]);
    EXPECT_EQ(items[1].Step(0), &items[1]);
    EXPECT_EQ(items[1].Step(2), &items[3]);
    EXPECT_EQ(items[1].Step(3), nullptr);
    EXPECT_EQ(items[0].Step(-1), nullptr);
    EXPECT_EQ(items[3].Step(-3), &items[0]);
    EXPECT_TRUE(items[3].Contains(&items[0]));
    EXPECT_FALSE(items[3].Contains(&items[4]));
    EXPECT_FALSE(items[3].Contains(nullptr));
}

// Moves to either end and past it; the order of the other items is kept.
TEST_F(ObjQueueTest, MoveToClampsAndKeepsOrder)
{
    struct TMoveCase {
        int item;
        int position;
        std::array<int, 4> order;
    };
    // The position is the one the item has after the move. Moving 3 to 1 leaves 0, 1, 2 and puts
    // it in at index 1, giving 0, 3, 1, 2. Positions beyond either end mean that end.
    const TMoveCase cases[] = {
        { 0, 99, { 1, 2, 3, 0 } },
        { 2, -3, { 2, 0, 1, 3 } },
        { 1, 1, { 0, 1, 2, 3 } },
        { 3, 1, { 0, 3, 1, 2 } },
        { 0, 2, { 1, 2, 0, 3 } },
        { 1, 3, { 0, 2, 3, 1 } },
    };
    for (const TMoveCase& move : cases) {
        // Empties the list first, so that each case starts from the order 0, 1, 2, 3.
        for (auto& item : items) head = item.Unlink(head);
        LinkAll(4);
        head = items[static_cast<std::size_t>(move.item)].MoveTo(head, move.position);
        for (int position = 0; position < 4; ++position)
            EXPECT_EQ(
                head->Item(position), &items[static_cast<std::size_t>(move.order[static_cast<std::size_t>(position)])])
                << "move " << move.item << " to " << move.position;
        // The walk above uses the order only; these checks make sure that both ends are closed.
        EXPECT_EQ(head->Prev(), nullptr);
        EXPECT_EQ(head->Last()->Next(), nullptr);
        EXPECT_EQ(head->Count(), 4);
    }
}

TEST_F(ObjQueueTest, MoveToOwnPositionReturnsHeadUnchanged)
{
    LinkAll(3);
    EXPECT_EQ(items[1].MoveTo(head, 1), head);
    EXPECT_EQ(items[0].Next(), &items[1]);
}

TEST_F(ObjQueueTest, ClassCountsIncludeDerivedClasses)
{
    LinkAll(2);
    head = derived[0].LinkTo(head, TLinkAt::End);
    head = items[2].LinkTo(head, TLinkAt::End);
    head = derived[1].LinkTo(head, TLinkAt::End);
    // The list is items 0 and 1, derived 0, item 2, derived 1. Among derived items the last one
    // has index 1, among plain ones 4, as a derived item also counts as plain.
    EXPECT_EQ(items[0].CountOfClass<TDerivedItem>(), 2);
    EXPECT_EQ(items[0].CountOfClass<TPlainItem>(), 5);
    EXPECT_EQ(derived[1].IndexOfClass<TDerivedItem>(), 1);
    EXPECT_EQ(derived[1].IndexOfClass<TPlainItem>(), 4);
}

TEST(ObjQueueDeathTest, FreeingALinkedItemStopsTheProgram)
{
    // gtest runs the block in a child process and looks for the text in its error output, so the
    // test program itself goes on. The delete comes while the item still has a neighbour.
    EXPECT_DEATH(
        {
            TPlainItem first;
            auto* second = new TPlainItem;
            TObjQueue* head = first.LinkTo(nullptr, TLinkAt::End);
            head = second->LinkTo(head, TLinkAt::End);
            delete second;
        },
        "still linked");
}

} // namespace

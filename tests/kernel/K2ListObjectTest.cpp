/*
 * Exercises the pointer list and its object variant: adding, removing, packing, moving, sorting
 * and walking. Positions count from 1, and a removed item can leave a hole that still counts until
 * the list is packed. Walks use one cursor stored in the list, so a nested walk would disturb the
 * outer one. The fixture compares the kernel's live block count before and after each of its tests
 * to catch leaks.
 */
#include "kernel/K2ListObject.h"

#include "kernel/K2Memory.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

class PtrListTest : public ::testing::Test {
protected:
    // The list member already exists here and still exists in TearDown, so blocks it has held
    // since its construction appear in both counts and cancel out.
    void SetUp() override { m_blocks = KernelLiveBlocks(); }
    void TearDown() override
    {
        // A test can end early at a failed ASSERT with the allocation failure still armed, so it
        // is switched off here before it can reach the next test.
        KernelAllocFailAfter(-1);
        EXPECT_EQ(KernelLiveBlocks(), m_blocks) << "a block leaked";
    }
    // Collects the items from first to last, without the holes. It restarts the list's own cursor,
    // so calling it inside another walk would lose that walk's place.
    std::vector<void*> Walk()
    {
        std::vector<void*> seen;
        void* item = nullptr;
        list.IterStart();
        while (list.IterNext(item)) seen.push_back(item);
        return seen;
    }
    std::array<int, 5> values { 10, 20, 30, 40, 50 };
    // The address of a fixture value serves as an item. Tests that add fewer than five use P(4) as
    // one the list does not hold.
    void* P(std::size_t i) { return &values[i]; }
    TPtrList list;

private:
    std::size_t m_blocks = 0;
};

TEST_F(PtrListTest, SlotsArePointerWide)
{
    list.Add(P(0));
    list.Add(P(1));
    EXPECT_EQ(list.Size(), 2 * sizeof(void*));
    EXPECT_EQ(list.Count(), 2u);
    // An address above 4 GiB survives intact.
    void* high = reinterpret_cast<void*>(std::uintptr_t { 0x7FFF12345678 });
    // This address is only stored and compared, never read through.
    list.Add(high);
    EXPECT_EQ(list.GetItem(3), high);
    EXPECT_EQ(*list.SlotAt(3), high);
    EXPECT_EQ(list.IndexOf(high), 3u);
}

TEST_F(PtrListTest, NilIsNeitherStoredNorFound)
{
    list.Add(nullptr);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.IndexOf(nullptr), 0u);
    // Removing nil succeeds because there is nothing to do, while removing a real pointer that is
    // not in the list fails, as the next test shows.
    EXPECT_TRUE(list.Remove(nullptr));
    EXPECT_TRUE(list.Delete(nullptr, TFit::Exact));
    EXPECT_EQ(list.GetItem(0), nullptr);
    EXPECT_EQ(list.GetItem(1), nullptr);
    EXPECT_EQ(list.SlotAt(1), nullptr);
    list.AddUnique(P(0));
    list.AddUnique(P(0));
    EXPECT_EQ(list.Count(), 1u);
}

TEST_F(PtrListTest, RemoveLeavesHoleThatWalksSkipAndPackCloses)
{
    for (std::size_t i = 0; i < 3; ++i) list.Add(P(i));
    EXPECT_TRUE(list.Remove(P(1)));
    EXPECT_FALSE(list.Remove(P(4)));
    // The hole keeps its place: the count stays 3 and item 2 reads as nil. Packing then moves P(2)
    // from position 3 to 2.
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.GetItem(2), nullptr);
    EXPECT_TRUE(list.PackPending());
    EXPECT_EQ(Walk(), (std::vector<void*> { P(0), P(2) }));
    list.Pack();
    EXPECT_FALSE(list.PackPending());
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.GetItem(1), P(0));
    EXPECT_EQ(list.GetItem(2), P(2));
}

TEST_F(PtrListTest, RemovingTheCurrentItemDuringAWalk)
{
    for (std::size_t i = 0; i < 5; ++i) list.Add(P(i));
    std::vector<void*> seen;
    void* item = nullptr;
    list.IterStart();
    while (list.IterNext(item)) {
        seen.push_back(item);
        if (item == P(1) || item == P(2)) {
            EXPECT_TRUE(list.Remove(item));
        }
    }
    // All five are seen because Remove leaves holes and shifts nothing under the cursor. Packing
    // waits until the walk is over.
    EXPECT_EQ(seen.size(), 5u);
    list.Pack();
    EXPECT_EQ(Walk(), (std::vector<void*> { P(0), P(3), P(4) }));
}

TEST_F(PtrListTest, DeleteClosesTheGap)
{
    for (std::size_t i = 0; i < 3; ++i) list.Add(P(i));
    EXPECT_TRUE(list.Delete(P(0), TFit::Exact));
    EXPECT_FALSE(list.PackPending());
    EXPECT_EQ(list.Count(), 2u);
    // An exact delete closes the gap at once, whereas a loose one leaves a hole and a pending
    // pack, like Remove.
    EXPECT_TRUE(list.Delete(P(2), TFit::Loose));
    EXPECT_TRUE(list.PackPending());
    EXPECT_EQ(list.GetItem(1), P(1));
    EXPECT_FALSE(list.Delete(P(4), TFit::Exact));
}

TEST_F(PtrListTest, MovesStopAtEitherEnd)
{
    for (std::size_t i = 0; i < 3; ++i) list.Add(P(i));
    EXPECT_FALSE(list.MoveUp(P(0)));
    EXPECT_FALSE(list.MoveDown(P(2)));
    EXPECT_FALSE(list.MoveUp(P(4)));
    EXPECT_TRUE(list.MoveUp(P(2)));
    EXPECT_TRUE(list.MoveDown(P(0)));
    // From 0 1 2, moving P(2) up gives 0 2 1, then moving P(0) down gives 2 0 1.
    EXPECT_EQ(Walk(), (std::vector<void*> { P(2), P(0), P(1) }));
}

TEST_F(PtrListTest, WalkBackwards)
{
    list.Add(P(0));
    list.Add(P(1));
    void* item = nullptr;
    list.IterEnd();
    EXPECT_TRUE(list.IterPrev(item));
    EXPECT_EQ(item, P(1));
    EXPECT_TRUE(list.IterPrev(item));
    EXPECT_EQ(item, P(0));
    EXPECT_FALSE(list.IterPrev(item));
    EXPECT_EQ(item, nullptr);
    // Running off the front leaves the cursor before the first item, so a step forward gives P(0)
    // again.
    EXPECT_TRUE(list.IterNext(item));
    EXPECT_EQ(item, P(0));
}

// The sort expects 0 for equal, 1 when the first value is greater and 2 when it is smaller, not
// the usual negative and positive results.
int CompareValues(const void* a, const void* b, std::intptr_t)
{
    const int x = *static_cast<const int*>(a);
    const int y = *static_cast<const int*>(b);
    return x == y ? 0 : (x > y ? 1 : 2);
}

TEST_F(PtrListTest, HeapSortBothOrders)
{
    values = { 30, 10, 50, 20, 40 };
    for (std::size_t i = 0; i < 5; ++i) list.Add(P(i));
    const auto valuesInOrder = [&] {
        std::vector<int> order;
        for (void* item : Walk()) order.push_back(*static_cast<int*>(item));
        return order;
    };
    list.Sort(0, 5, CompareValues, 0, TSortOrder::Ascending);
    EXPECT_EQ(valuesInOrder(), (std::vector<int> { 10, 20, 30, 40, 50 }));
    list.Sort(0, 5, CompareValues, 0, TSortOrder::Descending);
    EXPECT_EQ(valuesInOrder(), (std::vector<int> { 50, 40, 30, 20, 10 }));
    // The window is a start counted from 0 and a number of items, unlike the positions from 1
    // elsewhere. Here 40, 30, 20 are sorted and both ends stay put.
    list.Sort(1, 3, CompareValues, 0, TSortOrder::Ascending); // a window only
    EXPECT_EQ(valuesInOrder(), (std::vector<int> { 50, 20, 30, 40, 10 }));
    // Without a compare function, or with a window of 9 items from 3 in a list of 5, the order
    // stays as it was.
    list.Sort(0, 5, nullptr, 0, TSortOrder::Ascending);
    list.Sort(3, 9, CompareValues, 0, TSortOrder::Ascending); // past the end: refused
    EXPECT_EQ(valuesInOrder(), (std::vector<int> { 50, 20, 30, 40, 10 }));
}

TEST_F(PtrListTest, ClearShrinksToMinimumAndAMarkedRemovalNeedsNoMemory)
{
    for (std::size_t i = 0; i < 5; ++i) list.Add(P(i));
    // The very next allocation would fail, so this proves that Remove only marks the slot. The
    // marked slot still counts, hence 5 below.
    KernelAllocFailAfter(0);
    ASSERT_TRUE(list.Remove(P(0)));
    KernelAllocFailAfter(-1);
    EXPECT_EQ(list.Count(), 5u);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Capacity(), 16u);
    EXPECT_FALSE(list.PackPending());
}

class TShape : public TObjQueue { };
class TCircle : public TShape { };

TEST(ObjListTest, WalksByClass)
{
    TShape square;
    TCircle round;
    TShape triangle;
    TCircle ring;
    TObjList list;
    for (TObject* object : std::initializer_list<TObject*> { &square, &round, &triangle, &ring }) list.Add(object);
    TCircle* circle = nullptr;
    list.IterStart();
    // The type of the pointer passed in selects the class, and items of other classes are skipped.
    // Derived objects match too: the backward walk for TShape stops at ring, a TCircle.
    ASSERT_TRUE(list.IterNextOfClass(circle));
    EXPECT_EQ(circle, &round);
    ASSERT_TRUE(list.IterNextOfClass(circle));
    EXPECT_EQ(circle, &ring);
    EXPECT_FALSE(list.IterNextOfClass(circle));
    EXPECT_EQ(circle, nullptr);
    list.IterEnd();
    TShape* shape = nullptr;
    ASSERT_TRUE(list.IterPrevOfClass(shape));
    EXPECT_EQ(shape, &ring);
    EXPECT_EQ(list.GetItem(3), &triangle);
}

} // namespace

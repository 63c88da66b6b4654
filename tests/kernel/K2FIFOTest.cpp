/*
 * Checks a fixed-capacity ring of equal-sized records: a push into a full ring overwrites the
 * oldest one, and reads go by slot index, not by age. The write index names the next slot to fill,
 * which in a full ring also holds the oldest record. Rings can be chained in a list, and a ring
 * without storage refuses pushes and reads.
 */
#include "kernel/K2FIFO.h"

#include "kernel/K2Memory.h"

#include <gtest/gtest.h>

namespace {

TEST(FIFOTest, HighMarkAndWrap)
{
    TFIFO ring(sizeof(char), 3);
    ASSERT_TRUE(ring.Allocated());
    EXPECT_EQ(ring.BlockSize(), 19u); // 3 bytes after the block-size rule
    for (const char record : { 'A', 'B' }) ASSERT_TRUE(ring.Push(&record));
    EXPECT_EQ(ring.HighMark(), 2u);
    EXPECT_EQ(ring.WriteIndex(), 2u);
    char record = 'x';
    // Slot HighMark of a ring not yet full: the zero-filled unwritten record.
    EXPECT_TRUE(ring.Read(&record, 2));
    EXPECT_EQ(record, 0);
    // C fills slot 2 and D wraps onto slot 0 over A, leaving D, B, C with the write index at 1.
    for (const char next : { 'C', 'D' }) ASSERT_TRUE(ring.Push(&next));
    EXPECT_EQ(ring.HighMark(), 3u);
    EXPECT_EQ(ring.WriteIndex(), 1u);
    ASSERT_TRUE(ring.Read(&record, 0));
    EXPECT_EQ(record, 'D');
    ASSERT_TRUE(ring.Read(&record, ring.WriteIndex())); // the oldest
    EXPECT_EQ(record, 'B');
    EXPECT_FALSE(ring.Read(&record, 3));
    EXPECT_EQ(ring.SlotAddress(3), nullptr);
    EXPECT_NE(ring.ValidSlot(2), nullptr);
    ring.Clear();
    EXPECT_EQ(ring.HighMark(), 0u);
    EXPECT_EQ(ring.ValidSlot(1), nullptr);
    EXPECT_EQ(*ring.SlotAddress(0), 0);
}

TEST(FIFOTest, RecordsOfSeveralBytes)
{
    struct TSample {
        double value;
        int tick;
    };
    TFIFO ring(sizeof(TSample), 4);
    auto like = ring.CreateLike(sizeof(TSample), 2);
    // Two slots take six records: 4 ends in slot 0 and 5 in slot 1, so the write index is back at
    // 0, on tick 4.
    for (int i = 0; i < 6; ++i) {
        const TSample sample { i * 1.5, i };
        ASSERT_TRUE(like->Push(&sample));
    }
    TSample oldest {};
    ASSERT_TRUE(like->Read(&oldest, like->WriteIndex()));
    EXPECT_EQ(oldest.tick, 4);
    EXPECT_EQ(oldest.value, 6.0);
}

TEST(FIFOTest, FreedRingLeavesItsList)
{
    TFIFO first(4, 2);
    TObjQueue* head = first.LinkTo(nullptr, TLinkAt::End);
    {
        auto second = std::make_unique<TFIFO>(4, 2);
        TFIFO third(4, 2);
        head = second->LinkTo(head, TLinkAt::End);
        head = third.LinkTo(head, TLinkAt::End);
        // Destroying the middle ring must join its neighbours, or first would keep a pointer to
        // freed memory.
        second.reset();
        EXPECT_EQ(first.Next(), &third);
        EXPECT_EQ(third.Prev(), &first);
    }
    EXPECT_EQ(first.Count(), 1);
}

TEST(FIFOTest, UnallocatedRingRefusesEverything)
{
    const std::size_t blocks = KernelLiveBlocks();
    for (const auto& [size, capacity] : { std::pair<std::size_t, std::size_t> { 0, 4 }, { 4, 0 },
             { std::size_t { 1 } << 20, std::size_t { 1 } << 20 } }) {
        TFIFO ring(size, capacity);
        EXPECT_FALSE(ring.Allocated());
        const char record[8] = {};
        char out[8] = {};
        EXPECT_FALSE(ring.Push(record));
        EXPECT_FALSE(ring.Read(out, 0));
        EXPECT_EQ(ring.SlotAddress(0), nullptr);
    }
    // A count of 0 fails the next allocation; -1 ends the forced failures before later tests
    // allocate.
    KernelAllocFailAfter(0);
    TFIFO refused(4, 4);
    KernelAllocFailAfter(-1);
    EXPECT_FALSE(refused.Allocated());
    EXPECT_EQ(KernelLiveBlocks(), blocks);
}

} // namespace

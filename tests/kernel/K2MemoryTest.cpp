/*
 * Checks the kernel's allocator: block sizes, zero filling, resizing, live counts and the hook
 * that makes allocations fail on demand. Each block has one spare byte past its size, which is
 * kept at zero and left out of the reported size. The live counts cover the whole process, so
 * tests record them first and compare differences. The failure hook stays armed between calls and
 * must be switched off with -1.
 */
#include "kernel/K2Memory.h"

#include "platform/os/Memory.h"

#include <gtest/gtest.h>

namespace {

// Multiples of 16 stay as they are, while other requests grow, as 1 to 17 and 17 to 33. Results
// stop at 0x7FFFFFFF, so 0xFFFFFFFF gives that limit instead of wrapping.
TEST(KernelMemoryTest, BlockSizeRule)
{
    struct TCase {
        std::size_t request;
        std::size_t size;
    };
    for (const TCase& c : { TCase { 0, 0 }, TCase { 1, 17 }, TCase { 16, 16 }, TCase { 17, 33 }, TCase { 32, 32 },
             TCase { 0x7FFFFFF0, 0x7FFFFFF0 }, TCase { 0x7FFFFFFE, 0x7FFFFFFF }, TCase { 0x7FFFFFFF, 0x7FFFFFFF },
             TCase { 0xFFFFFFFF, 0x7FFFFFFF } })
        EXPECT_EQ(KernelRoundSize(c.request), c.size) << c.request;
}

TEST(KernelMemoryTest, AllocGivesZeroFilledBlockWithSpareByteAndCounts)
{
    const std::size_t blocks = KernelLiveBlocks();
    const std::size_t bytes = KernelLiveBytes();
    std::uint8_t* block = KernelAlloc(40);
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i <= 40; ++i) EXPECT_EQ(block[i], 0) << i; // the spare byte included
    EXPECT_EQ(KernelBlockSize(block), 40u);
    EXPECT_EQ(KernelLiveBlocks(), blocks + 1);
    EXPECT_EQ(KernelLiveBytes(), bytes + 40);
    TKernelMemStats stats;
    KernelMemStats(stats);
    EXPECT_EQ(stats.heapSize, OsMemoryFigures().totalBytes) << "the machine's memory, not a made-up figure";
    EXPECT_GT(stats.heapSize, 0u);
    EXPECT_EQ(stats.busyCount, KernelLiveBlocks());
    KernelFree(block);
    EXPECT_EQ(KernelLiveBlocks(), blocks);
    EXPECT_EQ(KernelLiveBytes(), bytes);
    const std::size_t blocksBefore = KernelLiveBlocks();
    KernelFree(nullptr);
    EXPECT_EQ(KernelLiveBlocks(), blocksBefore);
    EXPECT_EQ(KernelBlockSize(nullptr), 0u);
}

TEST(KernelMemoryTest, ResizeKeepsHeadAndZeroesTheRest)
{
    const std::size_t bytes = KernelLiveBytes();
    std::uint8_t* block = KernelAlloc(4);
    ASSERT_NE(block, nullptr);
    for (std::uint8_t i = 0; i < 5; ++i) block[i] = static_cast<std::uint8_t>(0xA0 + i); // the spare byte too
    block = KernelResize(block, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[3], 0xA3);
    // The loop starts at 4 because the old spare byte was set to 0xA4: growing must clear it along
    // with the new room, or stale data would appear inside the block.
    for (std::size_t i = 4; i <= 64; ++i) ASSERT_EQ(block[i], 0) << i;
    EXPECT_EQ(KernelLiveBytes(), bytes + 64);
    block = KernelResize(block, 2);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[1], 0xA1);
    // Cutting to 2 bytes makes index 2 the spare byte, so its old value 0xA2 must become 0.
    EXPECT_EQ(block[2], 0);
    EXPECT_EQ(KernelBlockSize(block), 2u);
    KernelAllocFailAfter(0);
    // A failed resize returns null and the old block still belongs to the caller. Assigning the
    // result to block here would lose it.
    EXPECT_EQ(KernelResize(block, 100), nullptr);
    KernelAllocFailAfter(-1);
    EXPECT_EQ(block[1], 0xA1); // the old block is untouched
    KernelFree(block);
    EXPECT_EQ(KernelLiveBytes(), bytes);
}

TEST(KernelMemoryTest, ABlockCutToASmallPartOfItselfLeavesItsWholeRoom)
{
    // A network link's rooms are emptied between its requests: the block that stays must not sit in
    // front of the room it gave back, which the next large block could then never take whole.
    const std::size_t bytes = KernelLiveBytes();
    for (const std::size_t small : { std::size_t { 0 }, std::size_t { 100 } }) {
        SCOPED_TRACE(small);
        std::uint8_t* block = KernelAlloc(9000);
        ASSERT_NE(block, nullptr);
        // The values run from 1 to 251 and never hit 0, so a zero in the spare byte after the cut
        // cannot be left over from this fill.
        for (std::size_t i = 0; i < 9000; ++i) block[i] = static_cast<std::uint8_t>(i % 251 + 1);
        // The address is kept as a number, because the old pointer may no longer be used once the
        // block has been resized.
        const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(block);
        std::uint8_t* cut = KernelResize(block, small);
        ASSERT_NE(cut, nullptr);
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(cut);
        // The whole new block, spare byte included, must lie before the old one or start behind
        // the old spare byte at 9000. A cut to 0 still gives a real block of one spare byte.
        EXPECT_TRUE(at + small < from || at > from + 9000) << "moved out of the room it freed";
        for (std::size_t i = 0; i < small; ++i) ASSERT_EQ(cut[i], i % 251 + 1) << i;
        EXPECT_EQ(cut[small], 0) << "the spare byte";
        EXPECT_EQ(KernelBlockSize(cut), small);
        EXPECT_EQ(KernelLiveBytes(), bytes + small);
        KernelFree(cut);
    }
    EXPECT_EQ(KernelLiveBytes(), bytes);
}

TEST(KernelMemoryTest, FailureHookRefusesAllocationsAndLeavesCounts)
{
    const std::size_t blocks = KernelLiveBlocks();
    // One allocation may still succeed and the one after it fails. The refused one must not change
    // the live count.
    KernelAllocFailAfter(1);
    std::uint8_t* first = KernelAlloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(KernelAlloc(8), nullptr);
    EXPECT_EQ(KernelLiveBlocks(), blocks + 1);
    KernelAllocFailAfter(-1);
    KernelFree(first);
    // The hook is off by now, so this refusal comes from the size limit alone.
    EXPECT_EQ(KernelAlloc(kMaxBlockSize + 1), nullptr);
    std::uint8_t* block = nullptr;
    EXPECT_FALSE(KernelFindBlock(1, block));
    EXPECT_TRUE(KernelCompactHeap());
}

} // namespace

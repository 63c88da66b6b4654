#include "kernel/K2Memory.h"

#include "platform/os/Memory.h"

#include <gtest/gtest.h>

namespace {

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
    for (std::size_t i = 4; i <= 64; ++i) ASSERT_EQ(block[i], 0) << i;
    EXPECT_EQ(KernelLiveBytes(), bytes + 64);
    block = KernelResize(block, 2);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[1], 0xA1);
    EXPECT_EQ(block[2], 0);
    EXPECT_EQ(KernelBlockSize(block), 2u);
    KernelAllocFailAfter(0);
    EXPECT_EQ(KernelResize(block, 100), nullptr);
    KernelAllocFailAfter(-1);
    EXPECT_EQ(block[1], 0xA1); // the old block is untouched
    KernelFree(block);
    EXPECT_EQ(KernelLiveBytes(), bytes);
}

TEST(KernelMemoryTest, FailureHookRefusesAllocationsAndLeavesCounts)
{
    const std::size_t blocks = KernelLiveBlocks();
    KernelAllocFailAfter(1);
    std::uint8_t* first = KernelAlloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(KernelAlloc(8), nullptr);
    EXPECT_EQ(KernelLiveBlocks(), blocks + 1);
    KernelAllocFailAfter(-1);
    KernelFree(first);
    EXPECT_EQ(KernelAlloc(kMaxBlockSize + 1), nullptr);
    std::uint8_t* block = nullptr;
    EXPECT_FALSE(KernelFindBlock(1, block));
    EXPECT_TRUE(KernelCompactHeap());
}

} // namespace

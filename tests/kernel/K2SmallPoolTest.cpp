#include "kernel/K2SmallPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

bool Pooled()
{
    // A build with AddressSanitizer passes every request on to operator new: nothing is held in the pool.
    void* probe = SmallPoolAlloc(24);
    const bool pooled = SmallPoolStats().inUse > 0;
    SmallPoolFree(probe, 24);
    return pooled;
}

TEST(K2SmallPool, BlocksAreAlignedForTheirSizeAndDoNotOverlap)
{
    // Sizes of every class kind: 8-byte multiples, 16-byte multiples (a type aligned to 16), odd ones, the
    // largest pooled and one past it.
    const std::size_t sizes[] = { 1, 8, 12, 16, 24, 40, 136, 152, 184, 296, 504, 1016, 1024, 1025, 4096 };
    std::vector<std::pair<std::uintptr_t, std::size_t>> blocks;
    for (int round = 0; round < 50; ++round)
        for (std::size_t n : sizes) {
            void* block = SmallPoolAlloc(n);
            ASSERT_NE(block, nullptr);
            const auto at = reinterpret_cast<std::uintptr_t>(block);
            EXPECT_EQ(at % (n % 16 == 0 ? 16 : 8), 0u) << n;
            std::memset(block, 0xA5, n);
            blocks.emplace_back(at, n);
        }
    std::set<std::pair<std::uintptr_t, std::size_t>> sorted(blocks.begin(), blocks.end());
    std::uintptr_t end = 0;
    for (const auto& [at, n] : sorted) {
        EXPECT_GE(at, end) << "a block overlaps the one before it";
        end = at + n;
    }
    for (const auto& [at, n] : blocks) SmallPoolFree(reinterpret_cast<void*>(at), n);
}

TEST(K2SmallPool, AFreedBlockServesTheNextOfItsSizeAndTheCountsFollow)
{
    if (!Pooled()) GTEST_SKIP() << "requests go to operator new in this build";
    const TSmallPoolStats before = SmallPoolStats();
    void* a = SmallPoolAlloc(152);
    void* b = SmallPoolAlloc(148); // the same class: rounded to 152
    EXPECT_EQ(SmallPoolStats().inUse, before.inUse + 2);
    EXPECT_EQ(SmallPoolStats().bytesInUse, before.bytesInUse + 304);
    SmallPoolFree(a, 152);
    EXPECT_EQ(SmallPoolAlloc(150), a) << "the freed block is taken again by its class";
    void* other = SmallPoolAlloc(160);
    EXPECT_NE(other, a);
    SmallPoolFree(a, 152);
    SmallPoolFree(b, 148);
    SmallPoolFree(other, 160);
    EXPECT_EQ(SmallPoolStats().inUse, before.inUse);
    EXPECT_EQ(SmallPoolStats().bytesInUse, before.bytesInUse);
    EXPECT_EQ(SmallPoolStats().allocations, before.allocations + 4);
}

TEST(K2SmallPool, ManyBlocksCostSlabsInProportionWithoutAHeaderEach)
{
    if (!Pooled()) GTEST_SKIP() << "requests go to operator new in this build";
    const TSmallPoolStats before = SmallPoolStats();
    std::vector<void*> blocks;
    for (int i = 0; i < 10'000; ++i) blocks.push_back(SmallPoolAlloc(152));
    const std::uint64_t slabs = SmallPoolStats().slabBytes - before.slabBytes;
    // 1.52 MB of blocks in 64 KiB slabs: no room beside each block, under one slab's end lost per slab (the
    // blocks the tests before freed are taken again first).
    EXPECT_GE(slabs, 9'000u * 152u);
    EXPECT_LE(slabs, 10'000u * 152u * 102 / 100 + 2 * 65'536u);
    for (void* block : blocks) SmallPoolFree(block, 152);
    // Given back, they serve the next ones: no more slabs.
    for (int i = 0; i < 10'000; ++i) blocks[static_cast<std::size_t>(i)] = SmallPoolAlloc(152);
    EXPECT_EQ(SmallPoolStats().slabBytes - before.slabBytes, slabs);
    for (void* block : blocks) SmallPoolFree(block, 152);
}

} // namespace

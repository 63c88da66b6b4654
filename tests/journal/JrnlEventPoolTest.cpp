// The memory of a journal's events: slots cut from blocks, a reserve that gives as many slots next to one another,
// slots given back taken again, and slots that never overlap whatever the order of takes and gives.

#include "journal/JrnlEventPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

struct alignas(16) TSlotContent {
    std::uint64_t words[45]; // an odd size, rounded up to the alignment
};

TEST(JrnlEventPoolTest, AReserveGivesItsSlotsNextToOneAnother)
{
    TJrnlEventPool pool(sizeof(TSlotContent), alignof(TSlotContent));
    pool.Reserve(1000);
    std::vector<void*> slots;
    for (int i = 0; i < 1000; ++i) slots.push_back(pool.Take());
    for (std::size_t i = 1; i < slots.size(); ++i)
        ASSERT_EQ(static_cast<std::byte*>(slots[i]) - static_cast<std::byte*>(slots[i - 1]),
            static_cast<std::ptrdiff_t>(sizeof(TSlotContent)))
            << i;
    EXPECT_EQ(pool.Live(), 1000u);
    for (void* slot : slots) pool.Give(slot);
    EXPECT_EQ(pool.Live(), 0u);
}

TEST(JrnlEventPoolTest, SlotsNeverOverlapAndFreedOnesAreTakenAgain)
{
    TJrnlEventPool pool(sizeof(TSlotContent), alignof(TSlotContent));
    std::mt19937 random(50);
    std::vector<std::pair<void*, std::uint64_t>> live; // slot, the mark written into all of it
    std::uint64_t mark = 0;
    const auto take = [&] {
        void* slot = pool.Take();
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(slot) % alignof(TSlotContent), 0u);
        ++mark;
        TSlotContent content;
        std::fill(std::begin(content.words), std::end(content.words), mark);
        std::memcpy(slot, &content, sizeof content); // the whole slot: AddressSanitizer sees any overrun
        live.emplace_back(slot, mark);
    };
    // Grown without a reserve past several blocks, then taken and given in random order, emptied twice (the blocks
    // go with the last event and come back with the next).
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 700; ++i) take();
        for (int step = 0; step < 5000; ++step) {
            if (live.empty() || random() % 2 == 0) {
                take();
                continue;
            }
            const std::size_t at = random() % live.size();
            pool.Give(live[at].first);
            live[at] = live.back();
            live.pop_back();
        }
        std::set<void*> distinct;
        for (const auto& [slot, written] : live) {
            ASSERT_TRUE(distinct.insert(slot).second) << "a slot handed out twice";
            TSlotContent content;
            std::memcpy(&content, slot, sizeof content);
            ASSERT_TRUE(std::all_of(std::begin(content.words), std::end(content.words), [&](std::uint64_t w) {
                return w == written;
            })) << "a slot written over by another";
        }
        EXPECT_EQ(pool.Live(), live.size());
        for (const auto& entry : live) pool.Give(entry.first);
        live.clear();
        EXPECT_EQ(pool.Live(), 0u);
    }
}

TEST(JrnlEventPoolTest, AFreedSlotIsTheNextOneTaken)
{
    TJrnlEventPool pool(sizeof(TSlotContent), alignof(TSlotContent));
    void* first = pool.Take();
    void* second = pool.Take();
    pool.Give(first);
    EXPECT_EQ(pool.Take(), first);
    pool.Give(first);
    pool.Give(second);
}

} // namespace

#pragma once

// The memory of a journal's events: slots of one size taken from a few large blocks instead of one allocation per
// event. A start reads thousands of events one after the other; their slots are cut from one block reserved for the
// count it reads, next to one another, and a slot freed (an event trimmed, killed, or whose source went) is taken
// again by the next event. The blocks are given back when the pool goes, or when it holds no event any more.
//
// Owns the blocks, never the events: the journal makes each event in a slot it took and destroys it before giving
// the slot back. Every slot must be back when the pool goes.

#include <cstddef>
#include <memory>
#include <vector>

class TJrnlEventPool {
public:
    TJrnlEventPool(std::size_t slotSize, std::size_t slotAlign);
    ~TJrnlEventPool();
    TJrnlEventPool(const TJrnlEventPool&) = delete;
    TJrnlEventPool& operator=(const TJrnlEventPool&) = delete;

    // Room for one event; a slot given back earlier is taken first.
    [[nodiscard]] void* Take();
    // A slot of this pool, its event destroyed.
    void Give(void* slot);
    // Room for this many more events in one block, so that as many Takes allocate nothing.
    void Reserve(std::size_t count);
    std::size_t Live() const { return m_live; }

private:
    struct TFreeSlot {
        TFreeSlot* next;
    };
    struct TBlockFree {
        void operator()(std::byte* block) const;
    };
    void AddBlock(std::size_t slots);
    void MapAhead();
    void ReleaseBlocks();

    std::size_t m_slotSize;
    std::size_t m_slotAlign;
    std::vector<std::unique_ptr<std::byte, TBlockFree>> m_blocks;
    TFreeSlot* m_free = nullptr;
    std::byte* m_next = nullptr; // the newest block's slots not yet taken: m_next up to m_end
    std::byte* m_end = nullptr;
    std::byte* m_mapped = nullptr; // the newest block's pages asked for up to here
    std::size_t m_live = 0;
};

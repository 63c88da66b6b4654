#include "journal/JrnlEventPool.h"

#include "platform/os/Check.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A block made when the pool has no room left and no reserve was asked: 64 KiB of slots, about a hundred and fifty
// events; the journal's own events come and go one at a time.
constexpr std::size_t kGrowthBytes = 64 * 1024;
// The stretch of a block whose pages are asked for at once (MapAhead).
constexpr std::size_t kMapAheadBytes = 256 * 1024;

} // namespace

void TJrnlEventPool::TBlockFree::operator()(std::byte* block) const
{
    ::operator delete(static_cast<void*>(block), std::align_val_t(alignof(std::max_align_t)));
}

TJrnlEventPool::TJrnlEventPool(std::size_t slotSize, std::size_t slotAlign)
    : m_slotSize((std::max(slotSize, sizeof(TFreeSlot)) + slotAlign - 1) / slotAlign * slotAlign)
    , m_slotAlign(slotAlign)
{
    Check(slotAlign <= alignof(std::max_align_t) && (slotAlign & (slotAlign - 1)) == 0,
        "TJrnlEventPool: a slot alignment the blocks do not give");
}

TJrnlEventPool::~TJrnlEventPool() { Check(m_live == 0, "TJrnlEventPool: freed while events still live in it"); }

void TJrnlEventPool::AddBlock(std::size_t slots)
{
    // The block is not filled: every slot is written by the event made in it.
    auto* block
        = static_cast<std::byte*>(::operator new(slots* m_slotSize, std::align_val_t(alignof(std::max_align_t))));
    m_blocks.emplace_back(block);
    Check(reinterpret_cast<std::uintptr_t>(block) % m_slotAlign == 0, "TJrnlEventPool: a block the slots cannot use");
    m_next = block;
    m_end = block + slots * m_slotSize;
    m_mapped = block;
}

void TJrnlEventPool::Reserve(std::size_t count)
{
    const auto room = static_cast<std::size_t>(m_end - m_next) / m_slotSize;
    if (count > room) AddBlock(count);
}

void* TJrnlEventPool::Take()
{
    ++m_live;
    if (m_free != nullptr) {
        TFreeSlot* slot = m_free;
        m_free = slot->next;
        return slot;
    }
    if (m_next == m_end) AddBlock(std::max<std::size_t>(1, kGrowthBytes / m_slotSize));
    if (m_next + m_slotSize > m_mapped) MapAhead();
    void* slot = m_next;
    m_next += m_slotSize;
    return slot;
}

void TJrnlEventPool::MapAhead()
{
    // A block's pages are new memory: each would cost a fault when its first event is written. They are asked
    // from the system a stretch at a time, just ahead of the slots taken, so that a start reading thousands of
    // events takes its pages in a few calls; no further, so that a reserve larger than the events read costs only
    // address space. A system that cannot do it gives its pages on the faults, as without the call.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(m_next) & ~(page - 1);
    const auto to
        = std::min(reinterpret_cast<std::uintptr_t>(m_next) + kMapAheadBytes, reinterpret_cast<std::uintptr_t>(m_end));
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    m_mapped = reinterpret_cast<std::byte*>(to);
}

void TJrnlEventPool::Give(void* slot)
{
    Check(m_live > 0, "TJrnlEventPool: a slot given back twice");
    --m_live;
    // With no event left (a clear, the store gone down) the blocks go too: the next reading reserves anew.
    if (m_live == 0) {
        ReleaseBlocks();
        return;
    }
    m_free = ::new (slot) TFreeSlot { m_free };
}

void TJrnlEventPool::ReleaseBlocks()
{
    m_free = nullptr;
    m_next = nullptr;
    m_end = nullptr;
    m_mapped = nullptr;
    m_blocks.clear();
}

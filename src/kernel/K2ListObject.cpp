/*
 * Stores plain pointers side by side in a TBuffer and lets entries be taken out during a walk.
 * Remove only blanks a slot, so the other items keep their positions and the cursor stays right;
 * lookups and walks pass over such holes until Pack squeezes them out. Delete closes the gap at
 * once instead. Count includes the holes, so it can exceed the number of items.
 */
#include "kernel/K2ListObject.h"

#include "kernel/K2HeapSort.h"

#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kSlot = sizeof(void*);

} // namespace

TPtrList::TPtrList()
    : TBuffer(16, 16)
{ }

void TPtrList::Clear()
{
    SetSize(0, TFit::Exact);
    m_packPending = false;
}

void TPtrList::Add(void* item)
{
    if (item != nullptr) Append(&item, kSlot);
}

void TPtrList::AddUnique(void* item)
{
    // Null is never contained, so it reaches Add, which drops it.
    if (!Contains(item)) Add(item);
}

std::size_t TPtrList::IndexOf(const void* item) const
{
    if (item == nullptr) return 0;
    const std::size_t count = Count();
    for (std::size_t position = 1; position <= count; ++position)
        if (GetItem(position) == item) return position;
    return 0;
}

void* TPtrList::GetItem(std::size_t position) const
{
    if (position == 0 || position > Count()) return nullptr;
    void* item = nullptr;
    std::memcpy(&item, Data() + (position - 1) * kSlot, kSlot);
    return item;
}

void** TPtrList::SlotAt(std::size_t position)
{
    if (position == 0 || position > Count()) return nullptr;
    return reinterpret_cast<void**>(Data() + (position - 1) * kSlot);
}

bool TPtrList::Remove(const void* item)
{
    // Null counts as already gone and gives true, while an item that is not in the list gives
    // false.
    if (item == nullptr) return true;
    const std::size_t position = IndexOf(item);
    if (position == 0) return false;
    *SlotAt(position) = nullptr;
    m_packPending = true;
    return true;
}

bool TPtrList::Delete(const void* item, TFit fit)
{
    if (item == nullptr) return true;
    const std::size_t position = IndexOf(item);
    if (position == 0) return false;
    TBuffer::Delete((position - 1) * kSlot, position * kSlot, fit);
    // No hole is left here, yet a loose fit still raises the flag, so that the owner's later Pack
    // applies an exact fit.
    if (fit == TFit::Loose) m_packPending = true;
    return true;
}

void TPtrList::Pack()
{
    const std::size_t count = Count();
    std::size_t kept = 0;
    for (std::size_t position = 1; position <= count; ++position) {
        void* item = GetItem(position);
        // kept never runs ahead of the slot being read, so packing in place overwrites nothing
        // unread: A, null, B becomes A, B with kept at 2.
        if (item != nullptr) std::memcpy(Data() + kept++ * kSlot, &item, kSlot);
    }
    SetSize(kept * kSlot, TFit::Exact); // shrinking: never fails
    m_packPending = false;
}

bool TPtrList::MoveUp(const void* item)
{
    const std::size_t position = IndexOf(item);
    if (position <= 1) return false;
    // The neighbour may be a hole; the item then trades places with it, and the answer is true
    // although no other item was passed.
    std::swap(*SlotAt(position), *SlotAt(position - 1));
    return true;
}

bool TPtrList::MoveDown(const void* item)
{
    const std::size_t position = IndexOf(item);
    if (position == 0 || position >= Count()) return false;
    std::swap(*SlotAt(position), *SlotAt(position + 1));
    return true;
}

void TPtrList::Reserve(std::size_t n) { TBuffer::Reserve(n * kSlot); }

bool TPtrList::IterNext(void*& item)
{
    // The count is read again at every step: the list may change during the walk.
    while (m_cursor < Count()) {
        ++m_cursor;
        item = GetItem(m_cursor);
        if (item != nullptr) return true;
    }
    item = nullptr;
    return false;
}

bool TPtrList::IterPrev(void*& item)
{
    if (m_cursor > Count() + 1) m_cursor = Count() + 1;
    while (m_cursor > 1) {
        --m_cursor;
        item = GetItem(m_cursor);
        if (item != nullptr) return true;
    }
    // With the cursor at 0, a following IterNext begins at the first slot again.
    m_cursor = 0;
    item = nullptr;
    return false;
}

void TPtrList::Sort(
    std::size_t start, std::size_t count, TPtrCompare compare, std::intptr_t userValue, TSortOrder order)
{
    if (compare == nullptr || count < 2) return;
    const std::size_t slots = Count();
    // Comparing with slots - start avoids a sum that could overflow: with 5 slots, start 2 and
    // count 4 are refused because only 3 remain.
    if (start >= slots || count > slots - start) return; // a range past the list is never sorted
    void** base = SlotAt(start + 1);
    // Indexes count from 0 at base, which points into the buffer, so compare must not change the
    // list while the sort runs.
    const auto compareAt = [&](std::size_t a, std::size_t b) { return compare(base[a], base[b], userValue); };
    const auto exchange = [&](std::size_t a, std::size_t b) { std::swap(base[a], base[b]); };
    HeapSort(count, order, compareAt, exchange);
}

/*
 * Keeps callback references, each a code pointer with its object, packed end to end in the byte
 * buffer inherited from TBuffer. Positions are 1-based and become byte offsets at each access,
 * which leaves 0 free to mean not found or before the first entry. Invalid methods are turned away
 * on entry, and both walk directions share one cursor.
 */
#include "kernel/K2ListMethod.h"

#include <cstring>

namespace {
constexpr std::size_t kEntry = sizeof(TMethod);
const TMethod kNoMethod {};
} // namespace

// Code addresses below 0x10000 are no method: no code lives in the first 64 KiB.
bool MethodValid(const TMethod& method) { return reinterpret_cast<std::uintptr_t>(method.code) >= 0x10000; }

bool SameMethod(const TMethod& a, const TMethod& b) { return a.code == b.code && a.data == b.data; }

TMethodeList::TMethodeList()
    : TBuffer(16, 16)
{ }

void TMethodeList::Clear() { SetSize(0, TFit::Exact); }

void TMethodeList::Add(const TMethod& method)
{
    if (MethodValid(method)) Append(&method, kEntry);
}

bool TMethodeList::AddUnique(const TMethod& method)
{
    // False means only that the method is invalid; one already in the list also gives true.
    if (!MethodValid(method)) return false;
    if (!Contains(method)) Add(method);
    return true;
}

std::size_t TMethodeList::IndexOf(const TMethod& method) const
{
    if (!MethodValid(method)) return 0;
    const std::size_t count = Count();
    for (std::size_t position = 1; position <= count; ++position)
        if (SameMethod(GetItem(position), method)) return position;
    return 0;
}

bool TMethodeList::Remove(TFit fit, const TMethod& method)
{
    if (!MethodValid(method)) return false;
    const std::size_t position = IndexOf(method);
    if (position == 0) return false;
    // Position 3 gives the bytes from 2 * kEntry up to 3 * kEntry. The cursor is not adjusted.
    Delete((position - 1) * kEntry, position * kEntry, fit);
    return true;
}

TMethod TMethodeList::GetItem(std::size_t position) const
{
    if (position == 0 || position > Count()) return kNoMethod;
    TMethod method;
    std::memcpy(&method, Data() + (position - 1) * kEntry, kEntry);
    return method;
}

bool TMethodeList::IterNext(TMethod& method)
{
    while (m_cursor < Count()) {
        ++m_cursor;
        method = GetItem(m_cursor);
        if (MethodValid(method)) return true;
    }
    method = kNoMethod;
    return false;
}

bool TMethodeList::IterPrev(TMethod& method)
{
    // Entries may have gone since IterEnd: with 5 entries the cursor is 6, and after two removals
    // it is cut to 4, so the walk goes on with entry 3.
    if (m_cursor > Count() + 1) m_cursor = Count() + 1;
    while (m_cursor > 1) {
        --m_cursor;
        method = GetItem(m_cursor);
        if (MethodValid(method)) return true;
    }
    m_cursor = 0;
    method = kNoMethod;
    return false;
}

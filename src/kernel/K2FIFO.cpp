#include "kernel/K2FIFO.h"

#include "kernel/K2Memory.h"

#include <cstring>

TFIFO::TFIFO(std::size_t recordSize, std::size_t capacity)
    : m_capacity(capacity)
    , m_recordSize(recordSize)
{
    // A ring too large for one block is refused like one whose block could not be had.
    const bool fits = recordSize == 0 || capacity <= kMaxBlockSize / recordSize;
    m_blockSize = fits ? KernelRoundSize(recordSize * capacity) : kMaxBlockSize;
    if (fits && recordSize != 0 && capacity != 0) m_data = KernelAlloc(m_blockSize);
    m_allocated = m_data != nullptr;
    Clear();
}

TFIFO::~TFIFO()
{
    // A ring inside a list leaves it, its neighbours joined. The first item of a longer list is
    // left linked on purpose: its owner's head would dangle, which the list item's own check reports.
    if (Prev() != nullptr) (void)Unlink(nullptr); // not the first item: the list's head stays as it is
    KernelFree(m_data);
}

std::unique_ptr<TFIFO> TFIFO::CreateLike(std::size_t recordSize, std::size_t capacity) const
{
    return std::make_unique<TFIFO>(recordSize, capacity);
}

void TFIFO::Clear()
{
    m_highMark = 0;
    m_writeIndex = 0;
    if (m_allocated) std::memset(m_data, 0, m_blockSize);
}

bool TFIFO::Push(const void* record)
{
    if (!m_allocated || record == nullptr) return false;
    std::memcpy(m_data + m_writeIndex * m_recordSize, record, m_recordSize);
    if (++m_writeIndex >= m_capacity) m_writeIndex = 0;
    if (m_highMark < m_capacity) ++m_highMark;
    return true;
}

bool TFIFO::Read(void* record, std::size_t slot) const
{
    if (!m_allocated || record == nullptr || slot > m_highMark || slot >= m_capacity) return false;
    std::memcpy(record, m_data + slot * m_recordSize, m_recordSize);
    return true;
}

std::uint8_t* TFIFO::SlotAddress(std::size_t slot)
{
    if (!m_allocated || slot >= m_capacity) return nullptr;
    return m_data + slot * m_recordSize;
}

std::uint8_t* TFIFO::ValidSlot(std::size_t slot) { return slot <= m_highMark ? SlotAddress(slot) : nullptr; }

#pragma once

#include "kernel/K2Queue.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// A ring of fixed-size records with explicit slot indexes. It never grows. Until the ring is
// full (HighMark below Capacity) the oldest record is in slot 0; once full, the oldest is in
// slot WriteIndex, about to be overwritten. A ring whose block could not be had refuses every
// push and read. Freed while in a list (not as its first item), it leaves the list.
class TFIFO : public TObjQueue {
public:
    TFIFO(std::size_t recordSize, std::size_t capacity);
    ~TFIFO() override;

    [[nodiscard]] virtual std::unique_ptr<TFIFO> CreateLike(std::size_t recordSize, std::size_t capacity) const;
    virtual void Clear();

    [[nodiscard]] bool Push(const void* record);
    // Copies a slot; false when not allocated or the slot is above HighMark or past the ring.
    [[nodiscard]] bool Read(void* record, std::size_t slot) const;
    std::uint8_t* SlotAddress(std::size_t slot);
    std::uint8_t* ValidSlot(std::size_t slot);

    std::size_t Capacity() const { return m_capacity; }
    std::size_t HighMark() const { return m_highMark; }
    std::size_t RecordSize() const { return m_recordSize; }
    std::size_t BlockSize() const { return m_blockSize; }
    std::size_t WriteIndex() const { return m_writeIndex; }
    [[nodiscard]] bool Allocated() const { return m_allocated; }

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_highMark = 0;
    std::size_t m_recordSize = 0;
    std::size_t m_blockSize = 0;
    std::size_t m_writeIndex = 0;
    bool m_allocated = false;
};

#pragma once

// The reassembly buffer of one fragmented datagram: the bytes written at their offsets into one
// growing block, and the ranges received so far (at most 32 separate ones), merged as they touch.
// A datagram cannot reassemble beyond the largest IPv4 datagram: a fragment that would end past it
// is refused, whatever its header claims.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TFragmentBuffer {
public:
    static constexpr std::size_t kRangeMax = 32;
    static constexpr std::size_t kSizeMax = 65535;

    struct TRange {
        std::uint32_t start = 0;
        std::uint32_t end = 0; // exclusive
    };

    TFragmentBuffer(std::size_t initialCapacity, std::size_t growStep);

    // Stores the bytes at the offset: false for no bytes, an end beyond kSizeMax, or a 33rd separate
    // range (the buffer is then left as it was).
    [[nodiscard]] bool Add(std::span<const std::uint8_t> bytes, std::size_t offset);

    [[nodiscard]] bool Complete() const { return m_complete; }
    std::size_t Size() const { return m_bytes.size(); }
    std::span<const std::uint8_t> Bytes() const { return m_bytes; }
    std::size_t RangeCount() const { return m_ranges.size(); }
    const TRange& Range(std::size_t i) const { return m_ranges[i]; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_growStep;
    std::vector<TRange> m_ranges;
    bool m_complete = false;
};

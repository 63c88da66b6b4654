#include "ipstack/TCPIP_FragBuf.h"

#include <algorithm>
#include <cstring>

TFragmentBuffer::TFragmentBuffer(std::size_t initialCapacity, std::size_t growStep)
    : m_growStep(growStep == 0 ? 1 : growStep)
{
    m_bytes.reserve(std::min(initialCapacity, kSizeMax));
}

bool TFragmentBuffer::Add(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    if (bytes.empty() || offset > kSizeMax || bytes.size() > kSizeMax - offset) return false;
    TRange range { static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(offset + bytes.size()) };
    auto touches = [](const TRange& a, const TRange& b) { return a.start <= b.end && b.start <= a.end; };

    // Where it lands: the first recorded range it overlaps or touches, or a new one.
    auto hit = std::find_if(m_ranges.begin(), m_ranges.end(), [&](const TRange& r) { return touches(r, range); });
    if (hit == m_ranges.end() && m_ranges.size() >= kRangeMax) return false;

    if (m_bytes.size() < range.end) {
        // The block grows by whole steps, as one growing buffer would.
        if (m_bytes.capacity() < range.end) {
            std::size_t want = m_bytes.capacity() + m_growStep;
            if (want < range.end) want = range.end;
            m_bytes.reserve(std::min(want, kSizeMax));
        }
        m_bytes.resize(range.end);
    }
    std::memcpy(m_bytes.data() + offset, bytes.data(), bytes.size());

    if (hit == m_ranges.end()) {
        m_ranges.push_back(range);
    } else {
        hit->start = std::min(hit->start, range.start);
        hit->end = std::max(hit->end, range.end);
        // The grown range may now reach others: each one it touches is absorbed and leaves the list.
        const TRange grown = *hit;
        TRange merged = grown;
        std::vector<TRange> rest;
        rest.reserve(m_ranges.size());
        for (const TRange& r : m_ranges) {
            if (&r == &*hit) continue;
            if (touches(r, merged)) {
                merged.start = std::min(merged.start, r.start);
                merged.end = std::max(merged.end, r.end);
            } else {
                rest.push_back(r);
            }
        }
        // A second pass catches ranges that only touch what an absorbed range added.
        bool changed = true;
        while (changed) {
            changed = false;
            for (auto it = rest.begin(); it != rest.end();) {
                if (touches(*it, merged)) {
                    merged.start = std::min(merged.start, it->start);
                    merged.end = std::max(merged.end, it->end);
                    it = rest.erase(it);
                    changed = true;
                } else {
                    ++it;
                }
            }
        }
        rest.insert(rest.begin(), merged);
        m_ranges = std::move(rest);
    }
    m_complete = m_ranges.size() == 1 && m_ranges[0].start == 0;
    return true;
}

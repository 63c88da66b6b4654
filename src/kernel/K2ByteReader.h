#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The one bounds-checked reader of bytes from outside: frames, messages, records and files. It reads
// a span it does not own, from a position that only moves forward by what was read; a read that
// would pass the end reads nothing, leaves the position where it was and answers false, so that a
// parser says "cut short" instead of reading past its input. Numbers come in both byte orders: the
// wire's big-endian and the files' little-endian. TBuffer hands out a reader over its contents from
// its own read position (TBuffer::Reader) and reads its sequential fields through one.
class TByteReader {
public:
    TByteReader() = default;
    explicit TByteReader(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    { }
    // From a position already reached (at most the end).
    TByteReader(std::span<const std::uint8_t> bytes, std::size_t pos)
        : m_bytes(bytes)
        , m_pos(pos < bytes.size() ? pos : bytes.size())
    { }
    explicit TByteReader(std::string_view bytes)
        : m_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())
    { }

    [[nodiscard]] std::size_t Pos() const { return m_pos; }
    [[nodiscard]] std::size_t Size() const { return m_bytes.size(); }
    [[nodiscard]] std::size_t Remaining() const { return m_bytes.size() - m_pos; }
    [[nodiscard]] bool AtEnd() const { return m_pos == m_bytes.size(); }
    // Everything, and what is left from the position.
    [[nodiscard]] std::span<const std::uint8_t> All() const { return m_bytes; }
    [[nodiscard]] std::span<const std::uint8_t> Rest() const { return m_bytes.subspan(m_pos); }

    // Moves to an absolute position (at most the end) or by n bytes; false, and no move, past the end.
    [[nodiscard]] bool Seek(std::size_t pos)
    {
        if (pos > m_bytes.size()) return false;
        m_pos = pos;
        return true;
    }
    [[nodiscard]] bool Skip(std::size_t n)
    {
        if (Remaining() < n) return false;
        m_pos += n;
        return true;
    }
    void SkipToEnd() { m_pos = m_bytes.size(); }

    [[nodiscard]] bool ReadU8(std::uint8_t& out)
    {
        if (m_pos >= m_bytes.size()) return false;
        out = m_bytes[m_pos++];
        return true;
    }
    [[nodiscard]] bool ReadU16BE(std::uint16_t& out)
    {
        if (!U16BEAt(m_pos, out)) return false;
        m_pos += 2;
        return true;
    }
    [[nodiscard]] bool ReadU16LE(std::uint16_t& out)
    {
        if (!U16LEAt(m_pos, out)) return false;
        m_pos += 2;
        return true;
    }
    [[nodiscard]] bool ReadU32BE(std::uint32_t& out)
    {
        if (!U32BEAt(m_pos, out)) return false;
        m_pos += 4;
        return true;
    }
    [[nodiscard]] bool ReadU32LE(std::uint32_t& out)
    {
        if (!U32LEAt(m_pos, out)) return false;
        m_pos += 4;
        return true;
    }
    // The next n bytes, in place.
    [[nodiscard]] bool ReadBytes(std::size_t n, std::span<const std::uint8_t>& out)
    {
        if (Remaining() < n) return false;
        out = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return true;
    }
    // The next n bytes as a reader of their own (a length-prefixed part, a sub-block).
    [[nodiscard]] bool ReadPart(std::size_t n, TByteReader& out)
    {
        std::span<const std::uint8_t> part;
        if (!ReadBytes(n, part)) return false;
        out = TByteReader(part);
        return true;
    }
    // Up to n bytes: fewer when the input ends first (data a viewer shows as far as it came).
    std::span<const std::uint8_t> ReadUpTo(std::size_t n)
    {
        const std::span<const std::uint8_t> out = m_bytes.subspan(m_pos, n < Remaining() ? n : Remaining());
        m_pos += out.size();
        return out;
    }
    // The next byte, not consumed.
    [[nodiscard]] bool PeekU8(std::uint8_t& out) const
    {
        if (m_pos >= m_bytes.size()) return false;
        out = m_bytes[m_pos];
        return true;
    }

    // Fields at an absolute position of a layout whose place is fixed (a header read out of order);
    // the position does not move.
    [[nodiscard]] bool U8At(std::size_t at, std::uint8_t& out) const
    {
        if (at >= m_bytes.size()) return false;
        out = m_bytes[at];
        return true;
    }
    [[nodiscard]] bool U16BEAt(std::size_t at, std::uint16_t& out) const
    {
        if (!Fits(at, 2)) return false;
        out = static_cast<std::uint16_t>(m_bytes[at] << 8 | m_bytes[at + 1]);
        return true;
    }
    [[nodiscard]] bool U16LEAt(std::size_t at, std::uint16_t& out) const
    {
        if (!Fits(at, 2)) return false;
        out = static_cast<std::uint16_t>(m_bytes[at] | m_bytes[at + 1] << 8);
        return true;
    }
    [[nodiscard]] bool U32BEAt(std::size_t at, std::uint32_t& out) const
    {
        if (!Fits(at, 4)) return false;
        out = static_cast<std::uint32_t>(m_bytes[at]) << 24 | static_cast<std::uint32_t>(m_bytes[at + 1]) << 16
            | static_cast<std::uint32_t>(m_bytes[at + 2]) << 8 | m_bytes[at + 3];
        return true;
    }
    [[nodiscard]] bool U32LEAt(std::size_t at, std::uint32_t& out) const
    {
        if (!Fits(at, 4)) return false;
        out = static_cast<std::uint32_t>(m_bytes[at]) | static_cast<std::uint32_t>(m_bytes[at + 1]) << 8
            | static_cast<std::uint32_t>(m_bytes[at + 2]) << 16 | static_cast<std::uint32_t>(m_bytes[at + 3]) << 24;
        return true;
    }
    // Whether the bytes at `at` start with the text.
    [[nodiscard]] bool HasAt(std::size_t at, std::string_view text) const
    {
        if (!Fits(at, text.size())) return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (m_bytes[at + i] != static_cast<std::uint8_t>(text[i])) return false;
        return true;
    }

private:
    [[nodiscard]] bool Fits(std::size_t at, std::size_t n) const
    {
        return at <= m_bytes.size() && n <= m_bytes.size() - at;
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

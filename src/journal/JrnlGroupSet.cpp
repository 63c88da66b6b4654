#include "journal/JrnlGroupSet.h"

#include "kernel/K2ToolNumber.h"

#include <algorithm>
#include <cstring>
#include <memory>

TJrnlGroupSet& TJrnlGroupSet::operator=(const TJrnlGroupSet& other)
{
    if (this == &other) return *this;
    // A full set keeps its memory for another full one (a record filled again and again).
    if (IsFull() && other.IsFull()) {
        *m_full = *other.m_full;
        m_words = other.m_words;
        return *this;
    }
    FreeFull();
    CopyFrom(other);
    return *this;
}

TJrnlGroupSet& TJrnlGroupSet::operator=(TJrnlGroupSet&& other) noexcept
{
    if (this == &other) return *this;
    FreeFull();
    TakeFrom(other);
    return *this;
}

void TJrnlGroupSet::CopyFrom(const TJrnlGroupSet& other)
{
    m_words = other.m_words;
    if (other.IsFull())
        m_full = std::make_unique<TAttribSet>(*other.m_full).release(); // owned by this set, freed by FreeFull
    else
        m_inline = other.m_inline;
}

void TJrnlGroupSet::TakeFrom(TJrnlGroupSet& other) noexcept
{
    m_words = other.m_words;
    if (other.IsFull())
        m_full = other.m_full;
    else
        m_inline = other.m_inline;
    other.m_words = 0;
    other.m_inline = {};
}

void TJrnlGroupSet::FreeFull()
{
    if (IsFull()) std::unique_ptr<TAttribSet> owned(m_full);
    m_words = 0;
    m_inline = {};
}

TAttribSet TJrnlGroupSet::Set() const
{
    if (IsFull()) return *m_full;
    TAttribSet set {};
    std::size_t next = 0;
    for (std::uint32_t words = m_words; words != 0; words &= words - 1)
        set[static_cast<std::size_t>(std::countr_zero(words))] = m_inline[next++];
    return set;
}

void TJrnlGroupSet::Assign(const TAttribSet& set)
{
    std::uint32_t words = 0;
    for (std::size_t i = 0; i < kAttribSetWords; ++i)
        if (set[i] != 0) words |= 1u << i;
    if (std::popcount(words) > kInlineWords) {
        if (IsFull())
            *m_full = set;
        else
            m_full = std::make_unique<TAttribSet>(set).release(); // owned by this set, freed by FreeFull
        m_words = words;
        return;
    }
    FreeFull();
    std::size_t next = 0;
    for (std::uint32_t rest = words; rest != 0; rest &= rest - 1)
        m_inline[next++] = set[static_cast<std::size_t>(std::countr_zero(rest))];
    m_words = words;
}

void TJrnlGroupSet::Clear() { FreeFull(); }

bool TJrnlGroupSet::Has(int id) const
{
    if (id < 0 || id > kAttribIdLast) return false;
    return ((*this)[static_cast<std::size_t>(id) / 32] >> (id % 32) & 1u) != 0;
}

bool TJrnlGroupSet::Put(int id, bool on)
{
    TAttribSet set = Set();
    if (!AttribSetPut(set, id, on)) return false;
    Assign(set);
    return true;
}

bool TJrnlGroupSet::Intersects(const TAttribSet& other) const
{
    for (std::uint32_t words = m_words; words != 0; words &= words - 1) {
        const auto word = static_cast<std::size_t>(std::countr_zero(words));
        if (((*this)[word] & other[word]) != 0) return true;
    }
    return false;
}

bool TJrnlGroupSet::operator==(const TJrnlGroupSet& other) const
{
    if (m_words != other.m_words) return false;
    if (IsFull()) return *m_full == *other.m_full;
    return m_inline == other.m_inline;
}

bool TJrnlGroupSet::operator==(const TAttribSet& other) const
{
    for (std::size_t i = 0; i < kAttribSetWords; ++i)
        if ((*this)[i] != other[i]) return false;
    return true;
}

bool AttribSetPut(TJrnlGroupSet& set, int id, bool on) { return set.Put(id, on); }

void AttribSetFill(TJrnlGroupSet& set)
{
    TAttribSet full = set.Set();
    AttribSetFill(full);
    set.Assign(full);
}

void AttribSetFromHex(std::string_view text, TJrnlGroupSet& set) { set.AssignHex(text); }

void TJrnlGroupSet::AssignHex(std::string_view text) { (void)ReadHex<THexText::Any>(text); }

bool TJrnlGroupSet::AssignPlainHex(std::string_view text)
{
    // What a field reader hands unchanged: at most 255 characters, none a control character or beyond ASCII, no
    // blank at the end (it would be trimmed).
    if (text.size() > kAttribSetWords * 8 - 1 || (!text.empty() && text.back() == ' ')) return false;
    return ReadHex<THexText::Plain>(text);
}

template <TJrnlGroupSet::THexText kText> bool TJrnlGroupSet::ReadHex(std::string_view text)
{
    // As AttribSetFromHex reads it (pieces of 8 digits, the last of 7; words the text does not reach are 0), but
    // only the words that hold an id are kept: most of a stored set is "00000000", known eight characters at once.
    constexpr std::uint64_t kZeros = 0x3030303030303030ULL; // "00000000", whatever the byte order
    // A byte below 32 borrows into its high bit when 32 is taken from it, a byte of 128 and up has it: one test for
    // eight characters (a borrow only starts at a byte that is not plain).
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::array<std::uint32_t, kAttribSetWords> values;
    std::uint32_t words = 0;
    const std::size_t pieces = std::min(kAttribSetWords, (text.size() + 7) / 8);
    for (std::size_t word = 0; word < pieces; ++word) {
        // Four empty words (32 characters) passed over at once while four whole pieces remain.
        while (word + 4 < pieces) {
            std::uint64_t four[4];
            std::memcpy(four, text.data() + word * 8, sizeof four);
            if (((four[0] ^ kZeros) | (four[1] ^ kZeros) | (four[2] ^ kZeros) | (four[3] ^ kZeros)) != 0) break;
            word += 4;
        }
        const std::string_view piece = text.substr(word * 8, word + 1 < kAttribSetWords ? 8 : 7);
        if (piece.size() == 8) {
            std::uint64_t digits = 0;
            std::memcpy(&digits, piece.data(), 8);
            if (digits == kZeros) continue;
            if (kText == THexText::Plain && ((digits | (digits - kBlanks)) & kHighBits) != 0) return false;
        } else if (kText == THexText::Plain) {
            for (const char c : piece)
                if (static_cast<signed char>(c) < 32) return false;
        }
        const std::uint32_t value = HexToInt(piece);
        if (value == 0) continue;
        values[word] = value;
        words |= 1u << word;
    }
    if (std::popcount(words) > kInlineWords) {
        TAttribSet full {};
        for (std::uint32_t rest = words; rest != 0; rest &= rest - 1) {
            const auto word = static_cast<std::size_t>(std::countr_zero(rest));
            full[word] = values[word];
        }
        Assign(full);
        return true;
    }
    FreeFull();
    std::size_t next = 0;
    for (std::uint32_t rest = words; rest != 0; rest &= rest - 1)
        m_inline[next++] = values[static_cast<std::size_t>(std::countr_zero(rest))];
    m_words = words;
    return true;
}

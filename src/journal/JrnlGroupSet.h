#pragma once

// The attribute sets of an event record (its groups, the groups that acknowledged it), held compactly: an event
// belongs to a few groups, almost always within one or two words of the 32 of a full set, and a journal keeps
// tens of thousands of events. The set keeps the mask of its non-empty words and, when at most two words hold an
// id, those words in place; a set spread over more words keeps a full set of its own. Either way it reads as the
// full set it stands for (word by word, by id, or converted to a TAttribSet), so that readers of a record see
// exactly what they would see in a plain set.
//
// Owns its full set when it has one; copies copy it.

#include "tree/Nod_AttribSet.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

class TJrnlGroupSet {
public:
    TJrnlGroupSet() = default;
    // Implicit both ways: writers assign their sets, readers hand the record's to functions taking a set.
    TJrnlGroupSet(const TAttribSet& set) { Assign(set); } // NOLINT(google-explicit-constructor)
    TJrnlGroupSet(const TJrnlGroupSet& other) { CopyFrom(other); }
    TJrnlGroupSet(TJrnlGroupSet&& other) noexcept { TakeFrom(other); }
    TJrnlGroupSet& operator=(const TJrnlGroupSet& other);
    TJrnlGroupSet& operator=(TJrnlGroupSet&& other) noexcept;
    TJrnlGroupSet& operator=(const TAttribSet& set)
    {
        Assign(set);
        return *this;
    }
    ~TJrnlGroupSet() { FreeFull(); }

    operator TAttribSet() const { return Set(); } // NOLINT(google-explicit-constructor)
    TAttribSet Set() const;
    // Word i of the set (ids 32i to 32i+31); 0 outside the set's 32 words.
    std::uint32_t operator[](std::size_t word) const
    {
        if (word >= kAttribSetWords || (m_words >> word & 1u) == 0) return 0;
        if (IsFull()) return (*m_full)[word];
        return m_inline[static_cast<std::size_t>(std::popcount(m_words & ((1u << word) - 1u)))];
    }
    // Bit i set when word i holds an id.
    std::uint32_t Words() const { return m_words; }
    [[nodiscard]] bool IsEmpty() const { return m_words == 0; }
    [[nodiscard]] bool Has(int id) const;
    // Puts or removes one id; false, nothing changed, outside 0 to 999.
    [[nodiscard]] bool Put(int id, bool on);
    [[nodiscard]] bool Intersects(const TAttribSet& other) const;
    void Assign(const TAttribSet& set);
    // The hexadecimal form of a database column (AttribSetFromHex's), read without a full set in between.
    void AssignHex(std::string_view text);
    // The same for a text as the database holds it, when it is the text a field reader (TSQLCmd::GetStringView)
    // would hand unchanged: at most 255 characters, all printable ASCII, no blank at the end; checked while it is
    // read. False, the set unchanged, for any other text: the caller reads that one through the field reader.
    [[nodiscard]] bool AssignPlainHex(std::string_view text);
    void Clear();

    [[nodiscard]] bool operator==(const TJrnlGroupSet& other) const;
    [[nodiscard]] bool operator==(const TAttribSet& other) const;

private:
    static constexpr int kInlineWords = 2;
    enum class THexText : std::uint8_t {
        Any,
        Plain
    };
    // AssignHex's reading; for a Plain text, false (nothing changed) at the first character that is not plain.
    template <THexText kText> [[nodiscard]] bool ReadHex(std::string_view text);
    bool IsFull() const { return std::popcount(m_words) > kInlineWords; }
    void CopyFrom(const TJrnlGroupSet& other);
    void TakeFrom(TJrnlGroupSet& other) noexcept;
    void FreeFull();

    std::uint32_t m_words = 0;
    // The non-empty words in their order while there are at most two; else the full set, owned.
    union {
        std::array<std::uint32_t, kInlineWords> m_inline {};
        TAttribSet* m_full;
    };
};

// Two sets per event, tens of thousands of events: the point of the form.
static_assert(sizeof(TJrnlGroupSet) <= 16);

// The attribute-set operations on a record's sets, as on a plain set.
[[nodiscard]] bool AttribSetPut(TJrnlGroupSet& set, int id, bool on);
[[nodiscard]] inline bool AttribSetHas(const TJrnlGroupSet& set, int id) { return set.Has(id); }
[[nodiscard]] inline bool AttribSetIsEmpty(const TJrnlGroupSet& set) { return set.IsEmpty(); }
[[nodiscard]] inline bool AttribSetIntersects(const TJrnlGroupSet& a, const TAttribSet& b) { return a.Intersects(b); }
void AttribSetFill(TJrnlGroupSet& set);
// The hexadecimal form of a database column, read into a record's set.
void AttribSetFromHex(std::string_view text, TJrnlGroupSet& set);

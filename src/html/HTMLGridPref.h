#pragma once

// TNodPropGridPref: a property that stores how a user wants a table to look: which columns in which
// order (one column choice per slot) and whether its rows are written in small and bold text. It is
// saved with the tree as one text, "S;" and/or "B;", "|", then each chosen column's name and "|"
// ("S;|cIdentity|cLevel|"), and it has its own page, "Table set-up", where the columns are chosen from
// lists. A grid applies it with THTMLGrid::ApplyPref.
//
// The base class knows no columns: a derived class (one per kind of table) gives the number of column
// entries, their names (used in the saved text) and their captions, and sets its defaults when it is
// created. The set-up page changes the property only for a POST of its own form by a user whose level
// reaches the property's write level.

#include "tree/Nod_Property.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class THTMLBuffer;

// Store texts of the set-up page.
namespace TGridPrefText {
inline constexpr std::int32_t Caption = 94049; // "Table set-up"
inline constexpr std::int32_t TextStyle = 94161; // "Text style"
inline constexpr std::int32_t Small = 94241; // "Small"
inline constexpr std::int32_t Bold = 94289; // "Bold"
inline constexpr std::int32_t Columns = 94337; // "Columns"
inline constexpr std::int32_t Column = 94385; // "Column"
} // namespace TGridPrefText

// The icon of the set-up property.
inline constexpr std::int32_t kGridPrefIcon = 2085555;

class TNodPropGridPref : public TNodPropVirtualString {
public:
    DORVAN_NOD_CLASS(TNodPropGridPref);

    static constexpr std::size_t kMaxSlots = 30;
    static constexpr std::size_t kTextMax = 255;
    // Part flags: bit 0 hides the column part of the editor, bit 1 the text style part.
    static constexpr std::uint8_t kHideColumns = 0x01;
    static constexpr std::uint8_t kHideTextStyle = 0x02;

    // ---- The layout
    [[nodiscard]] bool Small() const { return m_small; }
    [[nodiscard]] bool Bold() const { return m_bold; }
    std::size_t SlotCount() const { return m_slotCount; }
    // The column entries including entry 0 (no column): choices run from 1 to ColumnCount() - 1.
    std::size_t ColumnCount() const { return m_columnCount; }
    // The choice of a 1-based slot, 0 for an empty slot or outside 1..SlotCount().
    std::uint8_t Slot(std::size_t slot) const;
    std::uint8_t PartFlags() const { return m_partFlags; }
    void SetPartFlags(std::uint8_t flags) { m_partFlags = flags; }

    // The saved text, and reading one back (names compared ignoring case; unknown names skipped).
    std::string Text() const;
    void ReadText(std::string_view text);

    // ---- What a derived class gives
    // The language-neutral name of a column choice (at most 19 characters); empty outside the table.
    virtual std::string GetColumnText(std::uint8_t /*choice*/) const { return {}; }
    // The translated text number of the caption that the lists show; 0 for none.
    virtual std::int32_t GetColumnCaptionId(std::uint8_t /*choice*/) const { return 0; }

    // ---- The editor
    // Applies the posted editor; nothing unless the request is a POST of the editor by a user who may
    // write this property. Answers whether it was applied.
    [[nodiscard]] bool ApplyPost(THTMLBuffer& html);
    void WriteEditor(THTMLBuffer& html, bool twoPerRow);

    // ---- TNod
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    void WriteHTMLPage(THTMLPage& html) override;

protected:
    // For derived classes at creation: the table's size and its default slots.
    void SetLayout(std::size_t columnCount, std::size_t slotCount, std::initializer_list<std::uint8_t> defaults,
        bool small, bool bold);
    void SetSlot(std::size_t slot, std::uint8_t choice);

private:
    // Notifies subscribers and marks the tree changed when the saved text differs from before.
    void ChangedFrom(const std::string& before);

    std::uint8_t m_partFlags = 0;
    std::array<std::uint8_t, kMaxSlots> m_slots {};
    std::size_t m_slotCount = 0;
    std::size_t m_columnCount = 0;
    bool m_small = false;
    bool m_bold = false;
};

// The control names of the editor: (1, 1) small, (1, 2) bold, (2, slot) the column of a slot, and
// (1, 0) the hidden field that says the editor was posted (an unticked box posts nothing).
inline constexpr std::int32_t kGridPrefStyleRow = 1;
inline constexpr std::int32_t kGridPrefSlotRow = 2;

void RegisterGridPrefClasses(TNodClassRegistry& registry);

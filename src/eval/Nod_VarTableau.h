#pragma once

// TNodVarTableau (class code 41, "Variable Tableau"): a variable holding a table of up to 1,000 columns by
// 10,000 rows of cells, each empty, a Boolean, a float or a text; a text that begins with "=" is a formula,
// evaluated in the context of the table when the cell is read (only the functions usable everywhere). The
// whole table is the variable's value, one BLOB, little-endian:
//
//     0  4  header, 0x01000000 while a table exists, 0 when empty
//     4  4  x count (columns)
//     8  4  y count (rows)
//    12     the cell records in row order (column x, row y is record (y - 1) * x count + (x - 1)), each:
//           2 data length n, 2 flags (bits 0-1 type: 0 empty, 1 Boolean, 2 float, 3 text; bit 2 formula),
//           n data bytes (Boolean 1 byte, float an 8-byte IEEE double, text a length byte and the characters)
//
// Safety: a loaded BLOB is never trusted: its counts are bounded to 0..1000 and 0..10000, a record is read
// only within the bytes there are (a record number beyond them, or a record whose data is shorter than its
// type needs, has no value), and the cells of one table hold at most kMaxCellBytes (a longer BLOB changes
// nothing, a write that would grow past it is refused). Reading a formula cell evaluates it with the
// evaluator's nesting bound, so a formula that reads its own cell ends in the error item.
//
// Owns its cell records and an index of every 8th record's place (rebuilt after a load, moved by writes).

#include "eval/Eval_Item.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TNodVarTableau : public TNodVar {
public:
    DORVAN_NOD_CLASS_PROPS(TNodVarTableau);

    static constexpr std::int32_t kClassCode = 41;
    static constexpr std::int32_t kPropSize = 1;
    static constexpr std::int32_t kPropXCount = 2;
    static constexpr std::int32_t kPropYCount = 3;
    static constexpr std::int32_t kMaxX = 1000;
    static constexpr std::int32_t kMaxY = 10000;
    static constexpr std::uint32_t kHeader = 0x01000000;
    // The cells of one table: every cell of the largest table empty (40 MB) with room for its texts.
    static constexpr std::size_t kMaxCellBytes = 64u << 20;
    // The error code of a formula cell whose text compiles to nothing.
    static constexpr std::uint8_t kFormulaError = 4;

    // Header, counts 0, no cells.
    void Reset();
    // A new table of x by y empty cells when 1 <= x <= 1000 and 1 <= y <= 10000; empty otherwise.
    bool Create(std::int32_t x, std::int32_t y);
    // Every cell emptied, the counts kept.
    void Clear() { (void)Create(m_xCount, m_yCount); }
    // The byte size of the cell records; 0 without a table.
    std::int32_t Size() const { return static_cast<std::int32_t>(m_cells.size()); }
    // What the table holds in memory: its records and the index of their places.
    std::size_t HeldBytes() const { return m_cells.capacity() + m_marks.capacity() * sizeof(std::uint32_t); }
    std::int32_t XCount() const { return m_xCount; }
    std::int32_t YCount() const { return m_yCount; }
    std::uint32_t Header() const { return m_header; }

    [[nodiscard]] bool CellIsSet(std::int32_t x, std::int32_t y) const;
    // The value of a cell: false (and nothing) when the cell does not exist. A formula cell gives "=" and
    // its text when formulaAsText is set, else the result of its evaluation.
    [[nodiscard]] bool GetCell(std::int32_t x, std::int32_t y, bool formulaAsText, TEvalItem& value);
    // Writes a cell: nothing (empty), a digital, an analog or a text value ("=..." a formula); false when the
    // cell does not exist, the value is of another kind, or the table would grow past kMaxCellBytes.
    [[nodiscard]] bool SetCell(std::int32_t x, std::int32_t y, const TEvalItem& value);
    // Sets the cells of columns x1..x2 and rows y1..y2 (those the table has) to the value, in one pass over the
    // records; false, and no cell changed, when x1 or y1 is below 1, a range is empty, the value is of another
    // kind or the table would grow past kMaxCellBytes.
    [[nodiscard]] bool FillRange(
        std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, const TEvalItem& value);
    [[nodiscard]] bool ClearRange(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
    {
        return FillRange(x1, y1, x2, y2, TEvalItem::MakeNothing());
    }

    // ---- TNod
    // The BLOB above, in the shared BLOB buffer.
    [[nodiscard]] bool GetValue(QodValue& value) override;
    // A BLOB of 12 bytes or more becomes the table (counts bounded); anything shorter changes nothing.
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    std::int32_t GetValueSize() override { return static_cast<std::int32_t>(12 + m_cells.size()); }
    // A change of XCount or YCount makes the table anew with every cell empty.
    void PropChanged(TNod& node) override;

private:
    // A read walks at most kMarkStep - 1 records from the nearest mark (each step waits for the length read
    // before): 8 keeps a read of the largest table under 100 ns for half a byte a cell.
    static constexpr std::size_t kMarkStep = 8;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::int32_t SizeValue() const { return Size(); }
    // The place of record `index` in the cells; kNone when there is no such record.
    std::size_t RecordAt(std::int32_t x, std::int32_t y) const;
    std::size_t FindRecord(std::size_t index) const;
    void BuildMarks() const;
    // After the record at `offset` (record `index`) changed its length by `delta`.
    void MoveMarks(std::size_t index, std::ptrdiff_t delta);
    void SetCounts(std::int32_t x, std::int32_t y);

    std::uint32_t m_header = 0;
    std::int32_t m_xCount = 0;
    std::int32_t m_yCount = 0;
    std::vector<std::uint8_t> m_cells;
    // Where every kMarkStep-th record starts, as far as the records go; rebuilt when not valid.
    mutable std::vector<std::uint32_t> m_marks;
    mutable bool m_marksValid = false;
    bool m_creating = false;
};

void RegisterTableClasses(TNodClassRegistry& registry);

/*
 * Keeps a table as one byte vector of packed records of varying length, in row order, which after
 * a 12-byte head is also the form in which the value is loaded and saved. A cell has no fixed
 * place, so reads and single writes go through RecordAt and FindRecord, which start at the nearest
 * mark and step over the records before the wanted one. Writes first encode the value, then resize
 * the bytes. SetCell shifts the later marks, while a new table, a load or a fill makes them
 * invalid and the next lookup rebuilds them. Counts change through SetCounts, which holds
 * m_creating so that PropChanged does not build another table meanwhile.
 */
#include "eval/Nod_VarTableau.h"

#include "eval/Eval.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::int32_t kIcon = 2264856;
constexpr std::int32_t kTextCaption = 2402000; // "Variable Tableau"

constexpr std::uint16_t kTypeEmpty = 0;
constexpr std::uint16_t kTypeBoolean = 1;
constexpr std::uint16_t kTypeFloat = 2;
constexpr std::uint16_t kTypeText = 3;
constexpr std::uint16_t kTypeMask = 3;
constexpr std::uint16_t kFormulaBit = 4;
// The head is the data length at offset 0 and the flags at offset 2, so the next record starts at
// the record's place + 4 + length.
constexpr std::size_t kRecordHead = 4;

// Read byte by byte because records start at odd places too: an empty cell takes 4 bytes, a
// Boolean 5.
std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Read32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
        | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Write16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Add32(TBuffer& buffer, std::uint32_t v)
{
    const std::uint8_t bytes[4] = { static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
        static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24) };
    buffer.Append(bytes, 4);
}

// A count read from a BLOB, bounded to what a table may have.
std::int32_t Bounded(std::uint32_t raw, std::int32_t max)
{
    // A raw count with its top bit set turns negative and gives 0, not the maximum: 0xFFFFFFFF
    // gives 0, while 5000 against a maximum of 1000 gives 1000.
    const auto value = static_cast<std::int32_t>(raw);
    return value < 0 ? 0 : std::min(value, max);
}

// The record of a value: its type, its formula bit and its data.
struct TCellData {
    std::uint16_t flags = kTypeEmpty;
    // Room for the longest data Encode makes: a length byte and 255 characters.
    std::uint8_t data[256] {};
    std::size_t length = 0;
};

// Sets the flags as a whole, so plain text written over a formula also loses the formula bit. A
// value of another kind returns false, and the callers then leave the table as it is.
bool Encode(const TEvalItem& value, TCellData& cell)
{
    switch (value.kind) {
    case TEvalKind::Nothing:
        cell.flags = kTypeEmpty;
        cell.length = 0;
        return true;
    case TEvalKind::Digital:
        cell.flags = kTypeBoolean;
        cell.data[0] = value.Digital() ? 1 : 0;
        cell.length = 1;
        return true;
    case TEvalKind::Analog: {
        cell.flags = kTypeFloat;
        // The bit pattern is stored, low byte first, and GetCell joins it again in the same order,
        // so a double comes back exactly.
        const auto bits = std::bit_cast<std::uint64_t>(value.Analog());
        for (int i = 0; i < 8; ++i) cell.data[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        cell.length = 8;
        return true;
    }
    case TEvalKind::Text:
    case TEvalKind::QuotedText: {
        std::string_view text = value.TextView();
        cell.flags = kTypeText;
        // The "=" becomes the formula bit and is not stored; GetCell puts it back for
        // formulaAsText. "=A+1" gives flags 7 (3 | 4), the length byte 3 and "A+1", so a data
        // length of 4.
        if (!text.empty() && text.front() == '=') {
            cell.flags |= kFormulaBit;
            text.remove_prefix(1);
        }
        // Cut after the "=" is gone, so a formula may have 255 characters besides it, and the size
        // fits its one byte.
        text = text.substr(0, 255);
        cell.data[0] = static_cast<std::uint8_t>(text.size());
        std::memcpy(cell.data + 1, text.data(), text.size());
        cell.length = 1 + text.size();
        return true;
    }
    default:
        return false;
    }
}

} // namespace

constinit const TNodPropDecl TNodVarTableau::kProps[] = {
    NodProp(kPropSize, "Size", TNodPropVirtualLong::StaticClass, 0x9F).Get<&TNodVarTableau::SizeValue>(),
    NodProp(kPropXCount, "XCount", TNodPropVirtualLong::StaticClass, 0xB7)
        .Member<&TNodVarTableau::m_xCount>()
        .Range(0, TNodVarTableau::kMaxX),
    NodProp(kPropYCount, "YCount", TNodPropVirtualLong::StaticClass, 0xB7)
        .Member<&TNodVarTableau::m_yCount>()
        .Range(0, TNodVarTableau::kMaxY),
};
DORVAN_NOD_CLASS_DEF(TNodVarTableau, TNodVar, ClassInfo(8, TNodVarTableau::kClassCode, kIcon, kTextCaption))

void TNodVarTableau::Reset()
{
    // Cells and marks go before SetCounts sends its notices, so no lookup made meanwhile finds an
    // old record. Changed is left to the callers, which call it once when the new state is
    // complete.
    m_header = 0;
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_marks.clear();
    m_marksValid = false;
    SetCounts(0, 0);
}

void TNodVarTableau::SetCounts(std::int32_t x, std::int32_t y)
{
    // Told through the properties, which do not make the table anew meanwhile.
    const bool creating = m_creating;
    // Without the flag, the notice for the first count would reach Create through PropChanged
    // while the second count still has its old value.
    m_creating = true;
    UpdateLong(kPropXCount, x, m_xCount);
    UpdateLong(kPropYCount, y, m_yCount);
    // The earlier value is put back, not false, so a nested call leaves the flag set for the outer
    // one.
    m_creating = creating;
}

bool TNodVarTableau::Create(std::int32_t x, std::int32_t y)
{
    // The old content goes even when the new counts are then refused. The arguments are copies, so
    // Clear can pass the two count fields although Reset sets them to 0.
    Reset();
    if (x < 1 || x > kMaxX || y < 1 || y > kMaxY) {
        Changed();
        return false;
    }
    // Four zero bytes are a complete empty record (length 0, type 0), so 3 by 2 cells need just 24
    // zero bytes.
    m_cells.assign(static_cast<std::size_t>(x) * static_cast<std::size_t>(y) * kRecordHead, 0);
    m_header = kHeader;
    SetCounts(x, y);
    Changed();
    return true;
}

void TNodVarTableau::PropChanged(TNod& node)
{
    if (node.Parent() == this && !m_creating && (node.ID() == kPropXCount || node.ID() == kPropYCount)) {
        (void)Create(m_xCount, m_yCount);
        return;
    }
    TNodVar::PropChanged(node);
}

// ---- records ---------------------------------------------------------------------------------------------

void TNodVarTableau::BuildMarks() const
{
    // Walks the records once and notes the place of records 0, 8, 16 and so on. The walk stops at
    // the first record that does not fit in the cells, so the marks of a damaged table end there
    // and later groups have no place.
    m_marks.clear();
    const std::size_t records = static_cast<std::size_t>(m_xCount) * static_cast<std::size_t>(m_yCount);
    m_marks.reserve(records / kMarkStep + 1);
    std::size_t at = 0;
    for (std::size_t index = 0; index < records; ++index) {
        if (at + kRecordHead > m_cells.size()) break;
        const std::size_t next = at + kRecordHead + Read16(m_cells.data() + at);
        if (next > m_cells.size()) break;
        // Noted only after the record's end was checked, so a mark points at a whole record.
        if (index % kMarkStep == 0) m_marks.push_back(static_cast<std::uint32_t>(at));
        at = next;
    }
    // Set also when the walk ended early; otherwise each read of a damaged table would walk it
    // again.
    m_marksValid = true;
}

std::size_t TNodVarTableau::FindRecord(std::size_t index) const
{
    if (index >= static_cast<std::size_t>(m_xCount) * static_cast<std::size_t>(m_yCount)) return kNone;
    if (!m_marksValid) BuildMarks();
    // Record 21 uses mark 2, the place of record 16, and steps over five records.
    const std::size_t mark = index / kMarkStep;
    if (mark >= m_marks.size()) return kNone;
    std::size_t at = m_marks[mark];
    // Every record from a mark to the next one lies wholly within the cells (BuildMarks walked them), but
    // the last mark's group may end early.
    for (std::size_t i = mark * kMarkStep; i < index; ++i) {
        if (at + kRecordHead > m_cells.size()) return kNone;
        at += kRecordHead + Read16(m_cells.data() + at);
    }
    // The wanted record itself must fit as well, so callers can read its head and its data length
    // without checking again.
    if (at + kRecordHead > m_cells.size() || at + kRecordHead + Read16(m_cells.data() + at) > m_cells.size())
        return kNone;
    return at;
}

std::size_t TNodVarTableau::RecordAt(std::int32_t x, std::int32_t y) const
{
    // Coordinates count from 1. Checked before the index is formed, because a column past the end
    // would otherwise name a cell of the next row.
    if (x < 1 || y < 1 || x > m_xCount || y > m_yCount || m_cells.empty()) return kNone;
    // With 10 columns, x = 3 and y = 2 give (2 - 1) * 10 + 2 = record 12.
    return FindRecord(
        static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(m_xCount) + static_cast<std::size_t>(x - 1));
}

void TNodVarTableau::MoveMarks(std::size_t index, std::ptrdiff_t delta)
{
    // Invalid marks need no shift, as the next lookup builds them from the cells as they then are.
    if (!m_marksValid || delta == 0) return;
    // The mark of the record's own group stays, because a resize moves only what comes after the
    // record: a change of record 5 shifts from mark 1, of record 8 from mark 2.
    for (std::size_t mark = index / kMarkStep + 1; mark < m_marks.size(); ++mark)
        m_marks[mark] = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(m_marks[mark]) + delta);
}

bool TNodVarTableau::CellIsSet(std::int32_t x, std::int32_t y) const
{
    const std::size_t at = RecordAt(x, y);
    // Looks at the type only, so a formula cell counts as set without being evaluated.
    return at != kNone && (Read16(m_cells.data() + at + 2) & kTypeMask) != kTypeEmpty;
}

bool TNodVarTableau::GetCell(std::int32_t x, std::int32_t y, bool formulaAsText, TEvalItem& value)
{
    // Set first, so each early return below leaves the value as nothing. The result tells whether
    // the cell exists, not whether it holds a value.
    value = TEvalItem::MakeNothing();
    const std::size_t at = RecordAt(x, y);
    if (at == kNone) return false;
    const std::uint8_t* record = m_cells.data() + at;
    const std::size_t length = Read16(record);
    const std::uint16_t flags = Read16(record + 2);
    const std::uint8_t* data = record + kRecordHead;
    // Data shorter than its type needs (a damaged BLOB) reads as an empty cell.
    switch (flags & kTypeMask) {
    case kTypeBoolean:
        if (length >= 1) value = TEvalItem::MakeDigital(data[0] != 0);
        return true;
    case kTypeFloat:
        if (length >= 8) {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(data[i]) << (8 * i);
            value = TEvalItem::MakeAnalog(std::bit_cast<double>(bits));
        }
        return true;
    case kTypeText: {
        // The zero test comes first because length - 1 would wrap. With a data length of 4, a text
        // of 3 characters is read and one that claims 4 is not.
        if (length < 1 || data[0] > length - 1) return true;
        // Copied out of the cells before the evaluation, which may write cells and so move the
        // bytes that data points to.
        const std::string text(reinterpret_cast<const char*>(data + 1), data[0]);
        if ((flags & kFormulaBit) == 0) {
            value = TEvalItem::MakeText(text);
            return true;
        }
        if (formulaAsText) {
            value = TEvalItem::MakeText("=" + text);
            return true;
        }
        // Evaluated in the table's context with the functions usable everywhere; the evaluator is this
        // read's own (the text may change the cells it reads).
        TEval formula(text, this, EvalCategoryBit(TEvalCategory::Everywhere));
        if (formula.Compiled().ItemCount() == 0) {
            value = TEvalItem::MakeError(kFormulaError);
            return true;
        }
        value = formula.Evaluate(nullptr, nullptr);
        return true;
    }
    default:
        return true;
    }
}

bool TNodVarTableau::SetCell(std::int32_t x, std::int32_t y, const TEvalItem& value)
{
    const std::size_t at = RecordAt(x, y);
    if (at == kNone) return false;
    TCellData cell;
    if (!Encode(value, cell)) return false;
    const std::size_t old = Read16(m_cells.data() + at);
    // Only growth is checked, so a value as long as the old one or shorter is still accepted in a
    // full table.
    if (cell.length > old && m_cells.size() + (cell.length - old) > kMaxCellBytes) return false;
    const std::size_t data = at + kRecordHead;
    // Resized in place: bytes inserted after the record's head, or removed from the start of its data.
    if (cell.length > old)
        m_cells.insert(m_cells.begin() + static_cast<std::ptrdiff_t>(data), cell.length - old, 0);
    else if (cell.length < old)
        m_cells.erase(m_cells.begin() + static_cast<std::ptrdiff_t>(data),
            m_cells.begin() + static_cast<std::ptrdiff_t>(data + old - cell.length));
    // Written through a place, not a kept pointer, because the insert above may have moved the
    // cells.
    Write16(m_cells.data() + at, static_cast<std::uint16_t>(cell.length));
    Write16(m_cells.data() + at + 2, cell.flags);
    if (cell.length > 0) std::memcpy(m_cells.data() + data, cell.data, cell.length);
    // The difference is signed: a 1-byte Boolean over an 8-byte float moves the later marks by -7.
    MoveMarks(static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(m_xCount) + static_cast<std::size_t>(x - 1),
        static_cast<std::ptrdiff_t>(cell.length) - static_cast<std::ptrdiff_t>(old));
    Changed();
    return true;
}

bool TNodVarTableau::FillRange(
    std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, const TEvalItem& value)
{
    if (x1 < 1 || y1 < 1 || x2 < x1 || y2 < y1) return false;
    // Only the cells the table has: a range beyond it costs nothing.
    x2 = std::min(x2, m_xCount);
    y2 = std::min(y2, m_yCount);
    // A range wholly outside the table is a success that changes nothing.
    if (x1 > x2 || y1 > y2 || m_cells.empty()) return true;
    TCellData cell;
    if (!Encode(value, cell)) return false;
    // The records made anew in one pass, in their order: a cell at a time would move every record after it
    // for each one (a whole table filled would take hours). Records missing from a damaged table stay missing.
    std::vector<std::uint8_t> out;
    out.reserve(m_cells.size());
    const std::size_t columns = static_cast<std::size_t>(m_xCount);
    const std::size_t records = columns * static_cast<std::size_t>(m_yCount);
    std::size_t at = 0;
    for (std::size_t index = 0; index < records && at + kRecordHead <= m_cells.size(); ++index) {
        const std::size_t next = at + kRecordHead + Read16(m_cells.data() + at);
        if (next > m_cells.size()) break;
        // The reverse of the index made in RecordAt: record 12 of a table with 10 columns is x =
        // 3, y = 2.
        const auto x = static_cast<std::int32_t>(index % columns) + 1;
        const auto y = static_cast<std::int32_t>(index / columns) + 1;
        if (x >= x1 && x <= x2 && y >= y1 && y <= y2) {
            const std::size_t head = out.size();
            out.resize(head + kRecordHead + cell.length);
            Write16(out.data() + head, static_cast<std::uint16_t>(cell.length));
            Write16(out.data() + head + 2, cell.flags);
            if (cell.length > 0) std::memcpy(out.data() + head + kRecordHead, cell.data, cell.length);
        } else {
            out.insert(out.end(), m_cells.begin() + static_cast<std::ptrdiff_t>(at),
                m_cells.begin() + static_cast<std::ptrdiff_t>(next));
        }
        at = next;
    }
    // Carries over what follows the last whole record; for a sound table this is nothing. The loop
    // moves on only to places within the cells, so the range is valid.
    out.insert(out.end(), m_cells.begin() + static_cast<std::ptrdiff_t>(at), m_cells.end());
    // All or nothing: a fill that would grow the table past its bound changes no cell.
    if (out.size() > m_cells.size() && out.size() > kMaxCellBytes) return false;
    // The reserve was for the old size, so clearing long texts can leave much unused room; more
    // than an eighth is given back.
    if (out.capacity() - out.size() > out.size() / 8) out.shrink_to_fit();
    m_cells.swap(out);
    // Many records may have moved by different amounts, so the marks are rebuilt, not shifted.
    m_marksValid = false;
    Changed();
    return true;
}

// ---- the value -------------------------------------------------------------------------------------------

bool TNodVarTableau::GetValue(QodValue& value)
{
    QodBlobBufferReset();
    TBuffer* buffer = QodBlobBuffer();
    if (buffer == nullptr) return false;
    // Order and width of these three fields must match what SetValue reads at offsets 0, 4 and 8.
    Add32(*buffer, m_header);
    Add32(*buffer, static_cast<std::uint32_t>(m_xCount));
    Add32(*buffer, static_cast<std::uint32_t>(m_yCount));
    if (!m_cells.empty()) buffer->Append(m_cells.data(), m_cells.size());
    QodSetBlob(value, buffer);
    return true;
}

bool TNodVarTableau::SetValue(const QodValue& value)
{
    const TBuffer* source = QodValueToBuffer(value);
    // Too short for the head: reported as handled, with the table unchanged. It also keeps the
    // subtraction below from wrapping.
    if (source == nullptr || source->Size() <= 11) return true;
    if (source->Size() - 12 > kMaxCellBytes) return false;
    const std::uint8_t* bytes = source->Data();
    const std::uint32_t header = Read32(bytes);
    const std::int32_t x = Bounded(Read32(bytes + 4), kMaxX);
    const std::int32_t y = Bounded(Read32(bytes + 8), kMaxY);
    // Everything needed is copied out of the source before Reset and SetCounts send notices, so
    // the buffer is not read after other code has run.
    std::vector<std::uint8_t> cells(bytes + 12, bytes + source->Size());
    Reset();
    m_header = header;
    // The records are not checked against the counts here. Reset made the marks invalid, so the
    // first lookup finds out how far the records go.
    m_cells = std::move(cells);
    SetCounts(x, y);
    Changed();
    return true;
}

void RegisterTableClasses(TNodClassRegistry& registry) { registry.Register(TNodVarTableau::StaticClass()); }

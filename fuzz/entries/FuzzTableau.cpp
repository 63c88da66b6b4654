/*
 * Loads the input as a saved table and, if the table accepts it, checks reading, saving and
 * writing of its cells. The loaded table is read through and saved, and the saved bytes are loaded
 * into a second table and saved again. The writes come last, because they change the cells that
 * the saved bytes are compared with.
 */
#include "entries/FuzzTableau.h"

#include "eval/Nod_VarTableau.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "platform/os/Check.h"
#include "tree/Nod.h"

#include <algorithm>
#include <string>

namespace {

// A full table has ten million cells, so the cap bounds the work on one input. Each call of
// ReadAll counts afresh.
constexpr std::int32_t kReadsMax = 2000;

std::string Saved(TNodVarTableau& table)
{
    QodValue value;
    Check(table.GetValue(value), "FuzzTableau: the table gives no value");
    const TBuffer* buffer = QodValueToBuffer(value);
    Check(buffer != nullptr && buffer->Size() >= 12, "FuzzTableau: a value shorter than its head");
    return std::string(buffer->View());
}

bool Load(TNodVarTableau& table, std::string_view bytes)
{
    TBuffer buffer(bytes.size() + 1, 64);
    buffer.AddStr(bytes);
    QodValue value;
    QodSetBlob(value, &buffer);
    return table.SetValue(value);
}

void ReadAll(TNodVarTableau& table)
{
    Check(table.XCount() >= 0 && table.XCount() <= TNodVarTableau::kMaxX, "FuzzTableau: x count unbounded");
    Check(table.YCount() >= 0 && table.YCount() <= TNodVarTableau::kMaxY, "FuzzTableau: y count unbounded");
    std::int32_t reads = 0;
    // Both loops go one past the counts, so missing cells are asked for too: a table of 2 by 2 is
    // read at 9 places.
    for (std::int32_t y = 1; y <= table.YCount() + 1 && reads < kReadsMax; ++y)
        for (std::int32_t x = 1; x <= table.XCount() + 1 && reads < kReadsMax; ++x, ++reads) {
            TEvalItem value;
            // The flag alternates from read to read, so both ways of reading a cell are used.
            const bool there = table.GetCell(x, y, reads % 2 == 0, value);
            Check(there || value.kind == TEvalKind::Nothing, "FuzzTableau: a missing cell gave a value");
            Check((x <= table.XCount() && y <= table.YCount()) || !there, "FuzzTableau: a cell outside the counts");
            Check(value.kind == TEvalKind::Nothing || value.kind == TEvalKind::Error || value.IsValue(),
                "FuzzTableau: a cell read neither a value, nothing nor the error item");
            if (!there) Check(!table.CellIsSet(x, y), "FuzzTableau: a missing cell is set");
        }
}

} // namespace

void FuzzTableau(std::span<const std::uint8_t> bytes)
{
    TNodRootOwner root = TNodRoot::Create(false);
    TNod* made = root->CreateChild(TNodVarTableau::StaticClass(), "Table", true);
    Check(made != nullptr, "FuzzTableau: the table could not be made");
    auto& table = *made->As<TNodVarTableau>();
    const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!Load(table, input)) return;
    ReadAll(table);
    // What was loaded saves back as it came (counts bounded), and loads again to the same bytes.
    const std::string saved = Saved(table);
    // The 12 bytes of the head are left out, since the counts may have been bounded on loading. A
    // shorter input has no cells to compare.
    if (input.size() >= 12)
        Check(saved.substr(12) == input.substr(12), "FuzzTableau: the cells saved differ from those loaded");
    TNod* other = root->CreateChild(TNodVarTableau::StaticClass(), "Other", true);
    auto& copy = *other->As<TNodVarTableau>();
    Check(Load(copy, saved) && Saved(copy) == saved, "FuzzTableau: a saved table does not load to itself");
    // Writes over the first cells keep every record readable.
    const std::int32_t x = std::min(table.XCount(), 3);
    const std::int32_t y = std::min(table.YCount(), 3);
    for (std::int32_t j = 1; j <= y; ++j)
        for (std::int32_t i = 1; i <= x; ++i) {
            // The sum of the indexes picks the kind: cell (1, 1) gets nothing, (1, 2) the text
            // "=1+1" and (2, 2) the number 22.
            const TEvalItem value = (i + j) % 3 == 0 ? TEvalItem::MakeText("=1+" + std::to_string(i))
                : (i + j) % 3 == 1                   ? TEvalItem::MakeAnalog(i * 10.0 + j)
                                                     : TEvalItem::MakeNothing();
            // A refused write is not a failure; the cell is left out of the comparison.
            if (!table.SetCell(i, j, value)) continue;
            TEvalItem back;
            // The read must succeed even where nothing was written, and the text "=1+1" must come
            // back as that text, not as 2.
            Check(table.GetCell(i, j, true, back), "FuzzTableau: a cell written reads nothing");
            Check(ItemToText(back) == ItemToText(value), "FuzzTableau: a cell written reads another value");
        }
    ReadAll(table);
}

/*
 * Holds the module catalogue as constant tables and converts between catalogue rows and identity
 * records. An identity is matched by its kind code first, then by its channel counts; the reverse
 * direction copies a row's counts and kind into a fresh identity. A row's number is its position
 * in the table, and both the count matching and the named row constants rely on it, so new rows
 * belong at the end. The remaining functions read the same rows for names, pictures and the HTML
 * selection list. Nothing here changes at run time.
 */
#include "kelbus/KelBUS_BD.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"

#include <array>

namespace {

// Texts are spaced 200 apart: row 1 is 3640201 and row 53 is 3650601. A row 54 would land on
// 3650801, which is already the first sub-module text.
constexpr std::int32_t Name(int row) { return TKelbusText::RowNames + 200 * row; }

// kind, name, DI, DO, AI, AO, COM, offered, picture
constexpr std::array<TKelbusModuleRow, kKelbusRowCount> kRows { {
    { 0, Name(0), 0, 0, 0, 0, 0, true, 0 },
    { 0, Name(1), 8, 0, 0, 0, 0, true, 0 },
    { 0x80, Name(2), 8, 0, 0, 0, 0, true, 0 },
    { 0, Name(3), 15, 0, 0, 0, 0, true, 0 },
    { 0, Name(4), 0, 8, 0, 0, 0, true, 0 },
    { 0, Name(5), 0, 0, 4, 0, 0, true, 0 },
    { 0, Name(6), 2, 2, 3, 1, 0, true, 0 },
    { 0, Name(7), 4, 4, 0, 0, 0, true, 0 },
    { 0, Name(8), 6, 2, 0, 0, 0, true, 0 },
    { 0, Name(9), 5, 1, 2, 0, 0, true, 0 },
    { 0, Name(10), 0, 3, 2, 0, 0, false, 0 },
    { 0, Name(11), 0, 0, 0, 4, 0, true, 0 },
    { 0, Name(12), 7, 2, 1, 0, 0, true, 0 },
    { 0, Name(13), 2, 5, 3, 0, 0, true, 0 },
    { 2, Name(14), 2, 0, 3, 1, 0, true, 0 },
    { 3, Name(15), 0, 0, 0, 0, 0, true, 0 },
    { 4, Name(16), 0, 0, 0, 0, 0, false, 0 },
    { 5, Name(17), 0, 0, 0, 0, 0, false, 0 },
    { 6, Name(18), 4, 0, 0, 0, 0, true, 0 },
    { 7, Name(19), 0, 0, 0, 0, 0, false, 0 },
    { 1, Name(20), 0, 0, 0, 0, 0, true, 0 },
    { 101, Name(21), 0, 0, 0, 0, 0, false, 0 },
    { 102, Name(22), 0, 0, 0, 0, 0, false, 0 },
    { 103, Name(23), 0, 0, 0, 0, 0, false, 0 },
    { 104, Name(24), 0, 0, 0, 0, 0, false, 0 },
    { 105, Name(25), 0, 0, 0, 0, 0, false, 0 },
    { 106, Name(26), 0, 0, 0, 0, 0, false, 0 },
    { 107, Name(27), 0, 0, 0, 0, 0, false, 0 },
    { 127, Name(28), 0, 0, 1, 0, 1, true, 0 },
    { 129, Name(29), 0, 0, 0, 0, 0, false, 0 },
    { 0, Name(30), 0, 0, 0, 0, 2, false, 0 },
    { 141, Name(31), 0, 0, 0, 0, 2, true, 0 },
    { 130, Name(32), 0, 0, 0, 0, 2, true, 0 },
    { 134, Name(33), 0, 0, 0, 0, 1, true, 0 },
    { 131, Name(34), 6, 0, 1, 0, 0, true, 0 },
    { 132, Name(35), 0, 0, 0, 0, 0, false, 0 },
    { 133, Name(36), 0, 0, 0, 0, 1, true, 0 },
    { 135, Name(37), 0, 0, 0, 0, 2, false, 0 },
    { 136, Name(38), 0, 0, 0, 0, 0, true, 0 },
    { 137, Name(39), 2, 6, 0, 0, 0, true, 0 },
    { 139, Name(40), 0, 0, 0, 0, 1, true, 0 },
    { 140, Name(41), 0, 0, 0, 0, 0, false, 0 },
    { 192, Name(42), 0, 0, 0, 0, 0, false, 0 },
    { 110, Name(43), 0, 0, 0, 0, 0, false, 0 },
    { 114, Name(44), 0, 0, 0, 0, 0, false, 0 },
    { 115, Name(45), 0, 0, 0, 0, 0, false, 0 },
    { 112, Name(46), 0, 0, 0, 0, 0, false, 0 },
    { 117, Name(47), 0, 0, 0, 0, 0, false, 0 },
    { 116, Name(48), 0, 0, 0, 0, 0, false, 0 },
    { 119, Name(49), 0, 0, 0, 0, 0, false, 0 },
    { 116, Name(50), 0, 0, 0, 0, 0, false, 0 },
    { 8, Name(51), 0, 0, 0, 0, 1, true, 0 },
    { 138, Name(52), 0, 0, 0, 0, 1, true, 0 },
    { 142, Name(53), 6, 1, 2, 0, 0, true, 0 },
} };

// Entry 0 borrows the name of module row 0, so the numbered sub-module texts start at entry 1.
constexpr std::array<TKelbusSubModuleRow, kKelbusSubModuleCount> kSubModules { {
    { 0, 0, 0, 0, Name(0) },
    { 4, 0, 0, 0, TKelbusText::SubModules },
    { 0, 4, 0, 0, TKelbusText::SubModules + 200 },
    { 0, 0, 4, 0, TKelbusText::SubModules + 400 },
    { 0, 0, 0, 4, TKelbusText::SubModules + 600 },
    { 0, 0, 0, 0, TKelbusText::SubModules + 800 },
} };

// Kind 0 modules are told apart by their counts.
int FindByCounts(const TKelbusIdentity& id)
{
    // Tested before the inputs because the two-COM row has no DI, DO or AI and would otherwise end
    // at row 11.
    if (id.com == 2) return kKelbusRowTwoCom;
    switch (id.di) {
    case 0:
        if (id.dout == 3) return 10;
        if (id.dout == 8) return 4;
        if (id.dout != 0) return 0;
        // The AO count is not read: no DI, DO or AI is enough for row 11.
        if (id.ai == 0) return 11;
        if (id.ai == 4) return 5;
        return 0;
    case 2:
        if (id.dout == 2) return 6;
        if (id.dout == 5) return 13;
        return 0;
    // From here the DI count alone decides; 4 DI gives row 7 whatever the other counts are.
    case 4:
        return 7;
    case 5:
        return 9;
    case 6:
        return 8;
    case 7:
        return 12;
    case 8:
        return 1;
    case 15:
        return 3;
    default:
        return 0;
    }
}

} // namespace

// An index outside the table falls back to row 0, so callers may pass an unchecked row. The
// reference points into the constant table and stays valid.
const TKelbusModuleRow& KelbusModuleRow(int row) { return kRows[row >= 0 && row < kKelbusRowCount ? row : 0]; }

const TKelbusSubModuleRow& KelbusSubModule(int row)
{
    return kSubModules[row >= 0 && row < kKelbusSubModuleCount ? row : 0];
}

std::uint8_t KelbusModuleKind(int row) { return KelbusModuleRow(row).kind; }

std::int32_t KelbusModulePicture(int row) { return KelbusModuleRow(row).picture; }

std::string KelbusModuleRowName(int row) { return IntlText(KelbusModuleRow(row).nameText); }

std::string KelbusModuleName(int row) { return IntlText(TKelbusText::Extension) + " " + KelbusModuleRowName(row); }

// The first row with the kind wins: 116 stands at rows 48 and 50 and gives 48. A non-zero kind
// absent from the table falls through to the counts, so an unlisted kind with 8 DI gives row 1.
int KelbusModuleFind(const TKelbusIdentity& identity)
{
    if (identity.kind != 0) {
        for (int row = 0; row < kKelbusRowCount; ++row)
            if (kRows[static_cast<std::size_t>(row)].kind == identity.kind) return row;
    }
    return FindByCounts(identity);
}

// An out-of-range row yields zero counts and kind 0, still with the given identifier.
TKelbusIdentity KelbusModuleIdentity(int row, std::uint32_t id)
{
    const TKelbusModuleRow& r = KelbusModuleRow(row);
    TKelbusIdentity identity;
    identity.id = id;
    identity.di = r.di;
    identity.dout = r.dout;
    identity.ai = r.ai;
    identity.ao = r.ao;
    identity.com = r.com;
    identity.kind = r.kind;
    return identity;
}

bool KelbusModuleOffered(int row, bool channelsOnly)
{
    if (row == 0) return true;
    // Needed although the row accessor clamps: a clamped row would read as row 0, which is
    // offered.
    if (row < 0 || row >= kKelbusRowCount) return false;
    const TKelbusModuleRow& r = kRows[static_cast<std::size_t>(row)];
    if (!r.present) return false;
    // With channelsOnly, row 15 drops out because all its counts are zero, while row 33 stays for
    // its single COM.
    return !channelsOnly || (r.di | r.dout | r.ai | r.ao | r.com) != 0;
}

void KelbusModuleSelect(THTMLPage& html, int selected, int field, bool channelsOnly)
{
    html.SelectBegin(0, 260, false, "BP_" + std::to_string(field));
    for (int row = 0; row < kKelbusRowCount; ++row) {
        // Skipped rows leave gaps, but the option value remains the catalogue row: 9 is followed
        // by 11. If the selected row is not offered, no option is marked.
        if (!KelbusModuleOffered(row, channelsOnly)) continue;
        html.WriteOption(std::to_string(row), KelbusModuleRowName(row), row == selected);
    }
    html.SelectEnd();
}

/*
 * Edits a function's table of up to 40 points, which the unit stores as five binary blocks of
 * eight x and f(x) pairs, and can fill it from a tab-separated text file. OwnRows declares one row
 * per block, but all five share a single grid, and the row's tag tells which lines belong to which
 * block. RefreshRow decodes a block into cells and FlushRow encodes the cells back. An import
 * writes only to the grid and turns on editing mode, so its points reach the nodes through the
 * same FlushRow. The point count sets how many grid lines are visible.
 */
#include "windows/WFormTable.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/Files.h"
#include "winframe/Win_DlgTools.h"

#include <algorithm>
#include <bit>
#include <cctype>

namespace {

constexpr std::uint32_t kTextNotFound = 9342000; // "Fichier non trouvé !"
constexpr std::uint32_t kTextNoX = 9342100; // "La colonne de x non trouvée !"
constexpr std::uint32_t kTextNoFx = 9342200; // "La colonne de f(x) non trouvée !"
constexpr std::uint32_t kTextApart = 9342300; // "Le numéro de ligne x et f(x) différent !"
constexpr std::uint32_t kTextReadError = 9342400; // "Erreur durant la lecture du Tableau !"
constexpr std::uint32_t kTextImported = 9342500; // "Import réussi !"
constexpr std::uint32_t kTextTooLarge = 9342600; // "Fichier trop grand !"

// Assembles the four bytes with the lowest first, so the result does not depend on the PC's byte
// order: 00 00 80 3F reads as 1.0. The caller must make sure that at + 3 lies within the block.
float SingleAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8
        | static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    return std::bit_cast<float>(bits);
}

void PutSingle(std::vector<std::uint8_t>& out, float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // Writes the lowest byte first, the exact reverse of SingleAt; the two must keep the same
    // order or saved tables would read back wrongly.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) {
        // tolower is defined only for values of an unsigned char, so a negative char, such as an
        // accented letter, has to be cast first.
        return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
    });
}

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        // Empty fields are kept so that column numbers stay aligned with the header: "1", two tabs
        // and "3" give three fields. An empty line gives one empty field. The views point into the
        // caller's text and must not outlive it.
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// The line holding a field equal to the header, and the header's column (from 0); -1 when none.
int FindHeader(const std::vector<std::string_view>& lines, std::string_view header, std::size_t& column)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = Fields(lines[i]);
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (SameText(fields[f], header)) {
                column = f;
                return static_cast<int>(i);
            }
    }
    return -1;
}

} // namespace

std::vector<TTablePoint> ReadTableBlock(std::span<const std::uint8_t> block)
{
    std::vector<TTablePoint> points;
    // Only complete pairs are read: a block of 20 bytes gives two points and its last 4 bytes are
    // ignored. Bytes beyond the block size are ignored as well.
    for (std::size_t at = 0; at + 8 <= std::min(block.size(), kTableBlockBytes); at += 8)
        points.push_back({ SingleAt(block, at), SingleAt(block, at + 4) });
    return points;
}

std::vector<std::uint8_t> WriteTableBlock(std::span<const TTablePoint> points)
{
    std::vector<std::uint8_t> out;
    out.reserve(kTableBlockBytes);
    // The block always gets its full number of points. Missing ones are written as 0 and 0, and
    // surplus ones are left out.
    for (int i = 0; i < kTablePointsPerBlock; ++i) {
        const TTablePoint point
            = static_cast<std::size_t>(i) < points.size() ? points[static_cast<std::size_t>(i)] : TTablePoint {};
        PutSingle(out, point.x);
        PutSingle(out, point.fx);
    }
    return out;
}

TTableImport ImportTable(std::string_view text, int count)
{
    TTableImport result;
    // The message is set before each step to the failure that step can cause, so every early
    // return already carries the right text.
    result.message = IntlText(kTextNotFound);
    if (text.empty()) return result;
    if (text.size() > kTableImportMaxBytes) {
        result.message = IntlText(kTextTooLarge);
        return result;
    }
    // Lines end at CR (dropped; a following LF stays at the start of the next line), at most 255 characters.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size() && lines.size() < kTableImportMaxLines) {
        const std::size_t cr = text.find('\r', start);
        const std::size_t end = cr == std::string_view::npos ? text.size() : cr;
        // The cut at 255 characters affects only what is kept; the next line still starts after
        // the CR, not after the cut.
        lines.push_back(text.substr(start, std::min<std::size_t>(end - start, 255)));
        // Without a further CR, end is the text's size and this steps past it, which ends the
        // loop.
        start = end + 1;
    }
    result.message = IntlText(kTextNoX);
    std::size_t xColumn = 0;
    const int xLine = FindHeader(lines, "x", xColumn);
    if (xLine < 0) return result;
    result.message = IntlText(kTextNoFx);
    std::size_t fxColumn = 0;
    const int fxLine = FindHeader(lines, "f(x)", fxColumn);
    if (fxLine < 0) return result;
    result.message = IntlText(kTextApart);
    // Both headers must stand on one line, because the data is taken from the lines below it with
    // the two column numbers.
    if (fxLine != xLine) return result;
    result.message = IntlText(kTextReadError);
    // Counts the points still wanted, at most 40. A count of 0 or less leaves nothing to read, and
    // the import then succeeds with no points.
    int remaining = std::clamp(count, 0, 40);
    for (std::size_t i = static_cast<std::size_t>(xLine) + 1; i < lines.size() && remaining > 0; ++i) {
        const std::vector<std::string_view> fields = Fields(lines[i]);
        const std::string x = xColumn < fields.size() ? StrKeepNumeric(fields[xColumn]) : std::string();
        // A line without a number in the x column is skipped and does not use up the count, so
        // blank lines between points do no harm. A missing f(x) is accepted as an empty text.
        if (x.empty()) continue;
        const std::string fx = fxColumn < fields.size() ? StrKeepNumeric(fields[fxColumn]) : std::string();
        result.points.push_back({ x, fx });
        --remaining;
    }
    // Success needs the full count. With 10 points wanted and 7 found, ok stays false and the
    // message reports a read error, but the 7 points are still returned.
    if (remaining == 0) {
        result.ok = true;
        result.message = IntlText(kTextImported);
    }
    return result;
}

// ---- the form -------------------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kTextParameters = 56200; // "Parameters"
constexpr std::uint32_t kTextInputLink = 9300900; // "Lien d'entrée"
constexpr std::uint32_t kTextDecimals = 9301900; // "Nombre de décimales"
constexpr std::uint32_t kTextSize = 9342700; // "Taille du tableau"
constexpr std::uint32_t kTextSizeUnit = 9342800; // "(De 2 à 40 Points)"
constexpr std::uint32_t kTextTable = 9342900; // "Tableau"
constexpr std::uint32_t kTextImportFile = 9343000; // "Fichier d'import Tableau"
constexpr std::uint32_t kTextSelect = 9343100; // "Sélection Fichier"
constexpr std::uint32_t kTextImport = 9343200; // "Import Fichier"

// These tags connect the rows of OwnRows to the overrides below. The block tags must stay
// consecutive, because the grid line is computed from their distance to the first.
constexpr std::uint32_t kTableDecimals = 2;
constexpr std::uint32_t kTablePoints = 3;
constexpr std::uint32_t kTableFirstBlock = 4;
constexpr std::uint32_t kTableLastBlock = 8;

ParamRow TR(TRowKind kind, std::uint32_t caption, std::string path, std::uint32_t id)
{
    ParamRow row = Row(kind, caption, std::move(path));
    row.tag = id;
    return row;
}

} // namespace

std::vector<ParamRow> TWFormFnct_Table::OwnRows(const std::vector<ParamRow>&)
{
    ParamRow link = TR(TRowKind::Link, kTextInputLink, "In.Link", 1);
    // The two options restrict which links the operator may choose as the table's input.
    link.options.nonBooleanOnly = 1;
    link.options.noReverse = 1;
    ParamRow decimals = TR(TRowKind::Number, kTextDecimals, "DecCount", kTableDecimals);
    decimals.options.max = 4;
    decimals.options.isUnsigned = 1;
    ParamRow points = TR(TRowKind::Number, kTextSize, "InCount", kTablePoints);
    points.options.min = 2;
    points.options.max = 40;
    points.options.isUnsigned = 1;
    points.unitText = kTextSizeUnit;
    std::vector<ParamRow> rows { Row(TRowKind::GroupBegin, kTextParameters, {}), link, decimals, points };
    for (std::uint32_t id = kTableFirstBlock; id <= kTableLastBlock; ++id) {
        // Tag 4 gives "Tb1" and tag 8 gives "Tb5". Only the first block has a caption, since the
        // five rows appear as one table.
        ParamRow block = TR(TRowKind::Custom, id == kTableFirstBlock ? kTextTable : 0,
            "Tb" + std::to_string(id - kTableFirstBlock + 1), id);
        block.options.fullWidth = id == kTableFirstBlock ? 0 : 1;
        rows.push_back(block);
    }
    rows.push_back(Row(TRowKind::GroupEnd, 0, {}));
    return rows;
}

void TWFormFnct_Table::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    if (row.tag < kTableFirstBlock || row.tag > kTableLastBlock) {
        TWFormFnct::CreateRowControl(row, x, parent, y);
        return;
    }
    // Whichever block row comes first builds the grid; the later ones only take the pointer.
    if (m_grid == nullptr) {
        TStringGrid& grid = Make<TStringGrid>();
        grid.SetParent(&parent);
        grid.SetBounds(x, y - 8, 220, 315);
        grid.SetColCount(3);
        // One header line plus 40 points. ShowPointCount later reduces this to the count in use.
        grid.SetRowCount(41);
        grid.SetDefaultRowHeight(20);
        grid.SetColWidth(0, 40);
        grid.SetColWidth(1, 80);
        grid.SetColWidth(2, 80);
        grid.SetColor(kClButtonFace);
        grid.SetCell(1, 0, "x");
        grid.SetCell(2, 0, "F(x)");
        for (int point = 1; point <= 40; ++point) grid.SetCell(0, point, std::to_string(point));
        // The operator types the points into the grid's cells: a typed cell puts the form in editing mode.
        grid.SetAlwaysShowEditor(true);
        grid.OnSetEditText = [this](int, int, const std::string&) {
            if (!EditMode()) SetEditMode(true);
        };
        m_grid = &grid;
    }
    row.control = m_grid;
    // The five block rows share the grid's height.
    if (row.tag == kTableLastBlock) row.extraHeight = 315 - 5 * 23 + 8;
}

void TWFormFnct_Table::RowsBuilt()
{
    // The base form goes first, as the lines added below must follow its own in the state box:
    // NodeToControls writes to them by fixed index.
    TWFormFnct::RowsBuilt();
    if (TStateBox* box = StateBox()) {
        (void)box->AddLine("x");
        (void)box->AddLine("F(x)");
    }
    if (m_grid == nullptr) return;
    TWinControl& parent = *m_grid->Parent();
    // The import controls are placed from the grid's final position, which is why they are made
    // here and not with the rows.
    const int top = m_grid->Top() + m_grid->Height() + 8;
    TLabel& label = Make<TLabel>();
    label.SetParent(&parent);
    label.SetCaption(IntlText(kTextImportFile));
    label.SetLeft(20);
    label.SetTop(top + 3);
    TEdit& name = Make<TEdit>();
    name.SetParent(&parent);
    name.SetBounds(m_grid->Left(), top, 280, 21);
    m_fileName = &name;
    TSpeedButton& select = Make<TSpeedButton>();
    select.SetParent(&parent);
    select.SetCaption(IntlText(kTextSelect));
    select.SetBounds(name.Left(), top + 25, 140, 23);
    // The dialog starts from the name already typed, and the edit changes only if the dialog
    // returns true.
    select.OnClick = [this] {
        std::string chosen = m_fileName->Text();
        if (DlgOpenFile(chosen, 255, "Updating", TxtFileFilter())) m_fileName->SetText(chosen);
    };
    TSpeedButton& import = Make<TSpeedButton>();
    import.SetParent(&parent);
    import.SetCaption(IntlText(kTextImport));
    import.SetBounds(select.Left() + select.Width() + 3, top + 25, 140, 23);
    import.OnClick = [this] { ImportFile();
};
m_import = &import;
// The parent only ever grows: the buttons end at top + 48, and a taller parent keeps its height.
parent.SetHeight(std::max(parent.Height(), top + 55));
}

void TWFormFnct_Table::ShowPointCount()
{
    // A count outside 2 to 40 leaves the visible lines as they are. A count of 12 gives 13 lines
    // with the header.
    if (m_grid == nullptr || m_points < 2 || m_points > 40) return;
    m_grid->SetRowCount(m_points + 1);
}

bool TWFormFnct_Table::RefreshRow(ParamRow& row)
{
    TNod* node = ResolveRowNode(row);
    // Both settings are noted here for the grid, and the rows then still go to the base form,
    // which fills their number controls. OwnRows lists them before the blocks, whose cells are
    // formatted with m_decimals.
    if (row.tag == kTableDecimals && node != nullptr) m_decimals = std::clamp<int>(node->GetSmall(), 0, 4);
    if (row.tag == kTablePoints && node != nullptr) {
        m_points = node->GetSmall();
        ShowPointCount();
    }
    if (row.tag < kTableFirstBlock || row.tag > kTableLastBlock) return TWFormFnct::RefreshRow(row);
    if (m_grid == nullptr || node == nullptr) return true;
    const int first = static_cast<int>(row.tag - kTableFirstBlock) * kTablePointsPerBlock + 1;
    TBuffer* blob = node->GetBLOB();
    const std::vector<TTablePoint> points
        = blob != nullptr ? ReadTableBlock(blob->Bytes()) : std::vector<TTablePoint> {};
    for (int i = 0; i < kTablePointsPerBlock; ++i) {
        const bool known = static_cast<std::size_t>(i) < points.size();
        // A block shorter than its eight points shows the missing ones empty.
        m_grid->SetCell(1, first + i, known ? FloatToStrDec(m_decimals, points[static_cast<std::size_t>(i)].x) : "");
        m_grid->SetCell(2, first + i, known ? FloatToStrDec(m_decimals, points[static_cast<std::size_t>(i)].fx) : "");
    }
    return true;
}

bool TWFormFnct_Table::FlushRow(ParamRow& row)
{
    if (row.tag < kTableFirstBlock || row.tag > kTableLastBlock) return TWFormFnct::FlushRow(row);
    TNod* node = ResolveRowNode(row);
    // A block that cannot be written is reported as handled, so the generic save does not try it
    // with the shared grid as its control.
    if (m_grid == nullptr || node == nullptr || !node->HasAttrib(kAttrWritable)) return true;
    const int first = static_cast<int>(row.tag - kTableFirstBlock) * kTablePointsPerBlock + 1;
    std::vector<TTablePoint> points;
    for (int i = 0; i < kTablePointsPerBlock; ++i) {
        // Points beyond the shown count are kept in the grid's cells and written too.
        const int line = first + i;
        const bool shown = line < m_grid->RowCount();
        points.push_back({ shown ? static_cast<float>(StrToFloatS(m_grid->Cell(1, line))) : 0.0f,
            shown ? static_cast<float>(StrToFloatS(m_grid->Cell(2, line))) : 0.0f });
    }
    const std::vector<std::uint8_t> bytes = WriteTableBlock(points);
    TBuffer block(kTableBlockBytes, 64);
    for (const std::uint8_t byte : bytes) block.AddByte(byte);
    (void)node->SetBLOB(&block);
    // The node is marked as changed only once its new block is in place.
    node->Changed();
    return true;
}

void TWFormFnct_Table::RowChanged(ParamRow& row)
{
    if (row.tag == kTablePoints) {
        if (auto* spin = dynamic_cast<TSpinEdit*>(row.control)) {
            // The value comes from the control, not the node, so the grid follows the operator's
            // choice before anything is saved.
            m_points = spin->Value();
            ShowPointCount();
        }
        return;
    }
    if (row.tag == kTableDecimals) {
        // The new number of decimals applies to later formatting; cells already filled keep their
        // text until they are refreshed.
        if (auto* spin = dynamic_cast<TSpinEdit*>(row.control)) m_decimals = std::clamp(spin->Value(), 0, 4);
        return;
    }
    TWFormFnct::RowChanged(row);
}

void TWFormFnct_Table::NodeToControls()
{
    TWFormFnct::NodeToControls();
    TStateBox* box = StateBox();
    TNod* node = Node();
    if (box == nullptr || node == nullptr || box->LineCount() < 3) return;
    for (const auto& [line, name] : { std::pair { 1, "In" }, std::pair { 2, "Out" } }) {
        TNod* value = node->ChildByName(name);
        box->SetValue(line, value != nullptr ? FloatToStrDec(m_decimals, value->GetSingle()) : std::string());
    }
}

void TWFormFnct_Table::ImportFile()
{
    std::string text;
    const std::string name = m_fileName != nullptr ? m_fileName->Text() : std::string();
    // A file above the cap is not read at all: the import then says so.
    const bool read = !name.empty() && OsReadFile(name, text, kTableImportMaxBytes + 1);
    if (!read) text.clear();
    // The number of points wanted is the one stored in the node, so a count changed in the form
    // but not yet saved is not used.
    TNod* count = Node() != nullptr ? Node()->ChildByName("InCount") : nullptr;
    const TTableImport import = ImportTable(text, count != nullptr ? count->GetSmall() : 0);
    if (m_grid != nullptr)
        for (std::size_t i = 0; i < import.points.size() && static_cast<int>(i) + 1 < 41; ++i) {
            const int line = static_cast<int>(i) + 1;
            // The grid may show fewer lines than the import brings, so it grows one line at a time
            // before the cells are set.
            if (line >= m_grid->RowCount()) m_grid->SetRowCount(line + 1);
            m_grid->SetCell(1, line, import.points[i].x);
            m_grid->SetCell(2, line, import.points[i].fx);
        }
    // The points exist only in the grid so far, and editing mode lets the operator save them. This
    // also holds for a partial import, whose points are shown together with the error message.
    if (!import.points.empty()) SetEditMode(true);
    DlgWarning(import.message);
    // The button is released by hand once the message has been shown, whatever the import's
    // outcome.
    if (m_import != nullptr) m_import->SetDown(false);
}

/*
 * Stores a period's figures as a matrix of doubles, kTracks values per time column, and turns it
 * into an HTML table, a TXT or CSV export and a binary property. WriteColumn fills the matrix and
 * SetRows says how far it is shown; the Data property carries the same matrix out and in as bytes.
 * Titles, number formats and colours are not held here: table and export ask the owning resource
 * and its tracks at each use, so a changed setting also alters how old records look. A second grid
 * lists the records of an archive folder.
 */
#include "resources/Ress_BilanRecord.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2ByteReader.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "resources/Ress_Bilan.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

namespace TRecordText {
inline constexpr std::int32_t Daily = 3700001; // "Daily Summary"
inline constexpr std::int32_t Weekly = 3700301; // "Weekly Summary"
inline constexpr std::int32_t Monthly = 3700601; // "Monthly Summary"
inline constexpr std::int32_t YearMonth = 3700901; // "Monthly annual summary"
inline constexpr std::int32_t YearDay = 3701201; // "Daily annual summary"
inline constexpr std::int32_t ExportTxt = 63585; // "Export to TXT format"
inline constexpr std::int32_t ExportCsv = 63841; // "Export to CSV format"
inline constexpr std::int32_t Date = 3705101; // "Date"
inline constexpr std::int32_t View = 3705401; // "View"
inline constexpr std::int32_t Name = 3705701; // "Name"
inline constexpr std::int32_t Cancel = 2906901; // "Cancel"
inline constexpr std::int32_t SeeSummary = 3706001; // "See summary"
} // namespace TRecordText

// Pictures of the record's page and lists.
constexpr std::int32_t kIconRecord = 2112074; // a table
constexpr std::int32_t kImageExport = 2107986;
constexpr std::int32_t kImageSee = 1612579;

// The window the records open in.
constexpr std::string_view kWindowName = "TGrid";
constexpr std::string_view kWindowFeatures
    = "width=950,height=600,resizable=yes,toolbar=no,scrollbars=yes,top=150,left=50";

enum class TFolderColumn : std::uint32_t {
    Icon = 1,
    Date = 2,
    View = 3,
    Name = 4,
    Kill = 5,
};
constexpr std::uint32_t Key(TFolderColumn column) { return static_cast<std::uint32_t>(column); }

// A field of an export: in CSV, a text holding the separator, a quote or a line end is quoted (its quotes
// doubled) so that a reader finds the same fields on every line; in TXT, such characters become blanks.
void AddField(TBuffer& out, std::string_view text, bool csv)
{
    if (text.find_first_of(csv ? std::string_view(";\"\r\n") : std::string_view("\t\r\n")) == std::string_view::npos) {
        out.AddStr(text);
        return;
    }
    if (!csv) {
        for (char c : text) out.AddByte(c == '\t' || c == '\r' || c == '\n' ? ' ' : static_cast<std::uint8_t>(c));
        return;
    }
    out.AddByte('"');
    for (char c : text) {
        // A quote is written twice, so 5"x becomes "5""x" with the outer pair.
        if (c == '"') out.AddByte('"');
        out.AddByte(static_cast<std::uint8_t>(c));
    }
    out.AddByte('"');
}

} // namespace

// ---- the record ----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodBilan::kProps[] = {
    NodProp(TBilanRecordProp::Date, "Date", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TNodBilan::m_date>(),
    NodProp(TBilanRecordProp::Rows, "Rows", TNodPropVirtualShort::StaticClass, 0xBF)
        .Member<&TNodBilan::m_rows>()
        .Range(0, 366),
    NodProp(TBilanRecordProp::Data, "Data", TNodPropVirtualBLOB::StaticClass, 0xBF)
        .Get<&TNodBilan::ReadData>()
        .Set<&TNodBilan::WriteData>(),
};
DORVAN_NOD_CLASS_DEF(TNodBilan, TNodForWEB, ClassInfoDefault(8, 0))
DORVAN_NOD_CLASS_DEF(TNodBilanDay, TNodBilan, ClassInfo(8, 73, kIconRecord, TRecordText::Daily))
DORVAN_NOD_CLASS_DEF(TNodBilanWeek, TNodBilan, ClassInfo(8, 74, kIconRecord, TRecordText::Weekly))
DORVAN_NOD_CLASS_DEF(TNodBilanMonth, TNodBilan, ClassInfo(8, 75, kIconRecord, TRecordText::Monthly))
DORVAN_NOD_CLASS_DEF(TNodBilanYearMonth, TNodBilan, ClassInfo(8, 76, kIconRecord, TRecordText::YearMonth))
DORVAN_NOD_CLASS_DEF(TNodBilanYearDay, TNodBilan, ClassInfo(8, 77, kIconRecord, TRecordText::YearDay))

void TNodBilan::EnsureMatrix()
{
    // A matrix of the right size is left alone, so the call can be repeated without losing values;
    // any other size is replaced by zeros.
    const std::size_t n = static_cast<std::size_t>(ColumnCount()) * kTracks;
    if (m_matrix.size() != n) m_matrix.assign(n, 0.0);
}

void TNodBilan::StateChanged(TNodCommand kind)
{
    TNodForWEB::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        EnsureMatrix();
        m_dataOut = std::make_unique<TBuffer>(0, 0);
    } else if (kind == TNodCommand::Start) {
        // The record's value is its export, made afresh whenever it is read: never saved.
        SetAttrib(static_cast<std::uint8_t>(Attrib() & ~kAttrWritable));
    } else if (kind == TNodCommand::Destroy) {
        m_dataOut.reset();
    }
}

void TNodBilan::SetDate(TKernelTime date) { UpdateLong(TBilanRecordProp::Date, date, m_date); }

void TNodBilan::SetRows(std::int16_t rows)
{
    // Clamped to the range the Rows property declares; 366 is the number of days in a leap year.
    UpdateShort(TBilanRecordProp::Rows, std::clamp<std::int16_t>(rows, 0, 366), m_rows);
}

// Columns count from FirstColumn and tracks from 1; a pair outside the matrix reads as 0. With a
// first column of 1, column 3 and track 2 lie at 2 * kTracks + 1.
double TNodBilan::Value(int column, int track) const
{
    const int index = column - FirstColumn();
    if (index < 0 || index >= ColumnCount() || track < 1 || track > kTracks) return 0;
    const std::size_t at = static_cast<std::size_t>(index) * kTracks + static_cast<std::size_t>(track - 1);
    // Also covers a matrix that has not been given its size yet, since this const method cannot
    // call EnsureMatrix.
    return at < m_matrix.size() ? m_matrix[at] : 0.0;
}

// Replaces all kTracks values of one column and ignores a column outside the class's range. m_rows
// is not touched, so the column stays out of table and export until SetRows reaches it.
void TNodBilan::WriteColumn(int column, const double (&values)[kTracks])
{
    const int index = column - FirstColumn();
    if (index < 0 || index >= ColumnCount()) return;
    EnsureMatrix();
    std::copy(std::begin(values), std::end(values), m_matrix.begin() + static_cast<std::ptrdiff_t>(index) * kTracks);
}

// m_rows is compared with column numbers, not with a count from FirstColumn. With columns 1 to 31,
// 12 rows end at column 12 and 40 rows end at 31.
int TNodBilan::LastShown() const { return std::min<int>(m_rows, FirstColumn() + ColumnCount() - 1); }

void TNodBilan::SaveData(TBuffer& out) const
{
    out.Clear();
    out.Reserve(m_matrix.size() * 8);
    for (double x : m_matrix) {
        const auto bits = std::bit_cast<std::uint64_t>(x);
        std::uint8_t bytes[8];
        // Shifting picks the bytes lowest first whatever the machine's own order: 1.0 has the bits
        // 3FF0000000000000 and is stored as six zero bytes, F0, 3F. LoadData relies on this order.
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        out.Append(bytes, 8);
    }
}

bool TNodBilan::LoadData(std::string_view bytes)
{
    // Only a matrix of this class's exact size is taken: a BLOB of another size (a damaged file, another
    // class's record) leaves the matrix as it is.
    if (bytes.size() != MatrixBytes()) return false;
    EnsureMatrix();
    TByteReader reader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    for (double& x : m_matrix) {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        if (!reader.ReadU32LE(low) || !reader.ReadU32LE(high)) return false;
        // The high half is widened before the shift, since a 32-bit value cannot be moved up by 32
        // bits; the shift binds tighter than the or, so no further brackets are needed.
        x = std::bit_cast<double>(static_cast<std::uint64_t>(high) << 32 | low);
    }
    return true;
}

bool TNodBilan::ReadData(QodValue& value)
{
    if (!m_dataOut) m_dataOut = std::make_unique<TBuffer>(0, 0);
    SaveData(*m_dataOut);
    QodSetBlob(value, m_dataOut.get());
    return true;
}

void TNodBilan::WriteData(const QodValue& value)
{
    const TBuffer* bytes = QodValueToBuffer(value);
    if (bytes == nullptr) return;
    // A write of another size is ignored, and still counts as accepted (a load goes on with the rest).
    (void)LoadData(bytes->View());
}

// One day per column, the first falling on the record's date itself: with a start on the 5th,
// column 3 is the 7th.
TKernelTime TNodBilan::ColumnTime(int column) const { return m_date + (column - 1) * kSecondsPerDay; }

// One hour per column and no step back by one: column 1 is an hour after the record's date, column
// 24 a full day after it.
TKernelTime TNodBilanDay::ColumnTime(int column) const { return Date() + column * 3600; }

// Moves on by calendar months, which have no fixed length in seconds. A start on 31 January gives
// 28 or 29 February for column 2, since the day is cut to the length of the month.
TKernelTime TNodBilanYearMonth::ColumnTime(int column) const
{
    DateRec d = SecondsToDate(Date());
    int month = d.month + column - 1;
    int year = d.year;
    // Taking 12 off once is enough for columns up to 13: a start in November gives 14 for column
    // 4, thus February of the following year.
    if (month > 12) {
        month -= 12;
        ++year;
    }
    return PartsToSeconds(
        2000 + year, month, std::min<int>(d.day, DaysInMonth(2000 + year, month)), d.hour, d.minute, d.second, 0);
}

// Searches the parents for the summary resource. Null means the record does not stand below one;
// export and table then write nothing, and the page uses the display name alone as its title.
TNodRessBilan* TNodBilan::Owner() const
{
    TNod* owner = ParentOfClass(TNodRessBilan::StaticClass());
    return owner != nullptr ? static_cast<TNodRessBilan*>(owner) : nullptr;
}

// Serves GetValue, with tabs, and the two export buttons of the page. Titles and rows walk the
// tracks in the same way and skip missing ones, so a title stays above its values.
void TNodBilan::WriteExport(TBuffer& out, bool csv)
{
    TNodRessBilan* owner = Owner();
    if (owner == nullptr) return;
    const char separator = csv ? ';' : '\t';
    if (owner->ColName()) {
        bool first = true;
        if (owner->RowName()) {
            // Leaves the field above the row times empty; without it the titles would stand one
            // column too far left.
            out.AddByte(static_cast<std::uint8_t>(separator));
        }
        for (int n = 1; n <= kTracks; ++n) {
            TNodPropIOInBilanTrack* track = owner->Track(n);
            if (track == nullptr) continue;
            // The separator goes before a track unless it is the first one present, which need not
            // be track 1: with tracks 2 and 5 alone, the titles are two fields with one separator
            // between them.
            if (!first) out.AddByte(static_cast<std::uint8_t>(separator));
            first = false;
            AddField(out, track->Title(n), csv);
        }
        out.AddByte(13);
    }
    for (int c = FirstShown(); c <= LastShown(); ++c) {
        if (owner->RowName()) {
            out.AddStr(SecondsToText(ColumnTime(c), kDateShort));
            out.AddByte(static_cast<std::uint8_t>(separator));
        }
        bool first = true;
        for (int n = 1; n <= kTracks; ++n) {
            TNodPropIOInBilanTrack* track = owner->Track(n);
            if (track == nullptr) continue;
            if (!first) out.AddByte(static_cast<std::uint8_t>(separator));
            first = false;
            AddField(out, track->ValueText(Value(c, n)), csv);
        }
        out.AddByte(13);
    }
}

bool TNodBilan::GetValue(QodValue& value)
{
    TBuffer* buffer = QodBlobBuffer();
    if (buffer == nullptr) return false;
    buffer->Clear();
    WriteExport(*buffer, false);
    QodSetBlob(value, buffer);
    return true;
}

// The export is a formatted view of the figures, so nothing is taken back from it; figures come in
// through WriteData.
bool TNodBilan::SetValue(const QodValue& /*value*/) { return false; }

std::string TNodBilan::ExportName() const
{
    std::string name = GetDisplayName();
    // Drops the last four characters of the display name, as SetAttachment gets the extension in
    // an argument of its own. A name of four or fewer becomes empty; the test keeps the unsigned
    // length from wrapping round.
    name.resize(name.size() > 4 ? name.size() - 4 : 0);
    return name;
}

void TNodBilan::WriteTable(THTMLPage& html, std::int32_t rowsPerPage, bool pager)
{
    TNodRessBilan* owner = Owner();
    if (owner == nullptr) return;
    auto& grid = html.MakeControl<THTMLGridBilan>(*this, *owner, rowsPerPage, pager);
    grid.Prepare();
    grid.Render();
}

std::string BilanOpenScript(THTMLPage& html, TNod& record)
{
    // The records share one window name, so a second record replaces the first in the same window,
    // and focus asks the browser to bring that window forward.
    return "window.open('" + HTMLSafeUrl(html.NodPageUrl(&record, 1, {})) + "','" + std::string(kWindowName) + "','"
        + std::string(kWindowFeatures) + "').focus();";
}

void TNodBilan::WriteHTMLPage(THTMLPage& html)
{
    const std::int32_t mode = html.PageMode();
    if (mode != 0 && mode != 1) {
        TNodForWEB::WriteHTMLPage(html);
        return;
    }
    if (html.BeginFormRead()) {
        // A download leaves the page in place, and with it the field of the button pressed before: the
        // button pressed last is the last one posted.
        std::string value;
        int code = 0;
        int pressed = 0;
        // Reads to the end instead of stopping at the first match: with TXT and then CSV posted,
        // CSV is sent.
        while (html.NextPostedAction(value, 31, code))
            if (code == kButtonTxt || code == kButtonCsv) pressed = code;
        if (pressed != 0) {
            const bool csv = pressed == kButtonCsv;
            TBuffer body(0, 4096);
            WriteExport(body, csv);
            // Empties the page first, so the file holds the export alone; the return below keeps
            // the page from being written after it.
            html.Clear();
            html.SetAttachment(2, ExportName(), false, csv ? "csv" : "txt");
            html.AppendRequestBytes(body.View());
            return;
        }
    }
    html.Clear();
    html.SetCompact();
    TNodRessBilan* owner = Owner();
    if (!html.Request().SmallScreen() && html.UserLevel() >= 2) {
        html.ToolbarAddPost(kImageExport, IntlText(TRecordText::ExportTxt), kButtonTxt);
        html.ToolbarAddPost(kImageExport, IntlText(TRecordText::ExportCsv), kButtonCsv);
    }
    std::string title = owner != nullptr ? owner->PeriodTitle(Period(), m_date) : std::string();
    title = title.empty() ? GetDisplayName() : title + " (" + GetDisplayName() + ")";
    html.FormBeginHeader(title, GetIcon(), HeaderButtons({}), mode, this);
    html.FillHeightTableBegin(0, 0);
    html.Tag("<tr><td valign=\"top\">");
    // With m_rows held to 366, 400 rows a page put the whole record on one page, so the pager is
    // switched off.
    WriteTable(html, 400, false);
    html.Tag("</td></tr>");
    html.FillHeightTableEnd();
}

// ---- the record's table --------------------------------------------------------------------------------

THTMLGridBilan::THTMLGridBilan(TNodBilan& record, TNodRessBilan& owner, std::int32_t rowsPerPage, bool pager)
    : THTMLGrid(&record, 0, 0, TGridSortLinks::No, rowsPerPage)
    , m_record(record)
    , m_owner(owner)
{
    // The text colour falls back to the skin's, and to -1 if that cannot be read either; the other
    // three fall back to -1 directly.
    m_text = HTMLParseColor(owner.TextColor(), HTMLParseColor(HTMLSkinColorText(1), -1));
    m_back = HTMLParseColor(owner.BackColor(), -1);
    m_below = HTMLParseColor(owner.ColorLevelMin(), -1);
    m_above = HTMLParseColor(owner.ColorLevelMax(), -1);
    SetFilterOn(false);
    SetPagerOn(pager);
    SetHeaderOn(owner.ColName());
    SetFillHeight(false);
    // RenderRow has to write its cells in the order of these columns: the row time first if
    // wanted, then the tracks present by number.
    if (owner.RowName()) AddColumn(0, TGridAlign::Center, "", false, false, 0);
    for (int n = 1; n <= TNodBilan::kTracks; ++n)
        if (TNodPropIOInBilanTrack* track = owner.Track(n))
            AddColumn(0, TGridAlign::None, track->Title(n), false, false, static_cast<std::uint32_t>(n));
}

void THTMLGridBilan::LoadRows()
{
    m_columns.clear();
    for (int c = m_record.FirstShown(); c <= m_record.LastShown(); ++c) m_columns.push_back(c);
    // The rows are pointers into m_columns, so the list is completed before the first address is
    // taken: a later push_back could move the numbers and leave the pointers dangling. For the
    // same reason m_columns must stay unchanged until the rows are rendered.
    for (int& c : m_columns) AddRow(&c);
}

void THTMLGridBilan::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    if (html == nullptr || row == nullptr) return;
    const int c = *static_cast<const int*>(row);
    const std::string textStyle = HTMLColorStyle(m_text, TColorUse::Text);
    RowBegin();
    if (m_owner.RowName()) {
        html->Tag("<td style=\"")
            .Text(textStyle + "font-weight:Bold;" + HTMLColorStyle(m_back, TColorUse::Background))
            .Tag("\"><nobr>")
            .Text(SecondsToText(m_record.ColumnTime(c), kDateShort))
            .Tag("</nobr></td>");
    }
    for (int n = 1; n <= TNodBilan::kTracks; ++n) {
        TNodPropIOInBilanTrack* track = m_owner.Track(n);
        if (track == nullptr) continue;
        const double x = m_record.Value(c, n);
        std::int32_t back = m_back;
        // Two thresholds of 0 switch the colouring off. With 10 and 50, 9 gets the lower colour,
        // 51 the upper one, and 10 and 50 themselves keep the normal background.
        if (track->MinLevel() != 0 || track->MaxLevel() != 0) {
            if (x < track->MinLevel())
                back = m_below;
            else if (x > track->MaxLevel())
                back = m_above;
        }
        html->Tag("<td style=\"")
            .Text(textStyle + HTMLColorStyle(back, TColorUse::Background))
            .Tag("\"><nobr>")
            .Text(track->ValueText(x))
            .Tag("</nobr></td>");
    }
    html->Tag("</tr>");
}

// ---- the archive list ----------------------------------------------------------------------------------

THTMLGridBilanFolder::THTMLGridBilanFolder(TNod& folder, TNodRessBilan& owner, bool manager)
    : THTMLGrid(&folder, 0, 0, TGridSortLinks::No, 8)
    , m_folder(folder)
    , m_owner(owner)
    , m_manager(manager)
{
    SetFilterOn(false);
    SetFillHeight(false);
    AddColumn(25, TGridAlign::Center, "", false, false, Key(TFolderColumn::Icon));
    AddColumn(150, TGridAlign::None, IntlText(TRecordText::Date), false, false, Key(TFolderColumn::Date));
    AddColumn(25, TGridAlign::Center, IntlText(TRecordText::View), false, false, Key(TFolderColumn::View));
    AddColumn(0, TGridAlign::None, IntlText(TRecordText::Name), false, false, Key(TFolderColumn::Name));
    // RenderRow tests the same flag before its kill cell; the two must agree, or headings and
    // cells no longer match.
    if (m_manager)
        AddColumn(25, TGridAlign::Center, IntlText(TRecordText::Cancel), false, false, Key(TFolderColumn::Kill));
}

void THTMLGridBilanFolder::LoadRows()
{
    // Records marked as doomed are left out although they are still linked in the folder. A row is
    // the record's own node, which CellText and RenderRow cast back to TNodBilan; the class filter
    // here is what makes that cast valid.
    for (TNod* child = m_folder.FirstChildOfClass(TNodBilan::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodBilan::StaticClass()))
        if (!child->IsDoomed()) AddRow(child);
}

std::string THTMLGridBilanFolder::CellText(void* row, std::uint32_t key)
{
    auto* record = static_cast<TNodBilan*>(row);
    if (record == nullptr) return {};
    // The date gets the same text as in RenderRow; the other keys, icon and tool columns included,
    // answer with the display name.
    if (key == Key(TFolderColumn::Date)) return TNodRessBilan::PeriodDateText(record->Period(), record->Date());
    return record->GetDisplayName();
}

void THTMLGridBilanFolder::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* record = static_cast<TNodBilan*>(row);
    if (html == nullptr || record == nullptr) return;
    RowBegin("BilanRecord");
    html->Tag("<td>");
    html->WriteLibImageAlt(record->GetIcon(), TNod::ClassCaption(record->Class()));
    html->Tag("</td><td><nobr>")
        .Text(TNodRessBilan::PeriodDateText(record->Period(), record->Date()))
        .Tag("</nobr></td>");
    html->WriteToolCellOnClick(kImageSee, BilanOpenScript(*html, *record), IntlText(TRecordText::SeeSummary), {});
    html->Tag("<td><nobr>").Text(record->GetDisplayName()).Tag("</nobr></td>");
    if (m_manager) html->WriteToolCellKill(record);
    html->Tag("</tr>");
}

// A new period class has to be added here as well as defined above; the base class TNodBilan is
// not registered here.
void RegisterBilanRecordClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodBilanDay::StaticClass());
    registry.Register(TNodBilanWeek::StaticClass());
    registry.Register(TNodBilanMonth::StaticClass());
    registry.Register(TNodBilanYearMonth::StaticClass());
    registry.Register(TNodBilanYearDay::StaticClass());
}

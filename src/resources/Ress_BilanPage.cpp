// The summary resource's own sections of its resource page (status, archives, parameters, track kinds, track
// settings, presentation) and its rows of the compact page.
//
// Safety: the two lists of the status and archive tabs are posted controls; what they choose is stored only
// for a user who may write the property (a POST of the page's form, as every change). Texts of the tree
// (track legends, units, record names) are escaped by the builder.

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "resources/Ress_Bilan.h"
#include "resources/Ress_BilanRecord.h"
#include "resources/Ress_PPC.h"
#include "resources/Ress_Page.h"

#include <cstdio>

namespace {

namespace TPageText {
inline constexpr std::int32_t TabTable = 3718001; // "Table"
inline constexpr std::int32_t TabColumns = 3718301; // "Columns"
inline constexpr std::int32_t TabPresentation = 3718601; // "Presentation"
inline constexpr std::int32_t Creation = 3707801; // "Summary creation"
inline constexpr std::int32_t MaxRecords = 3708101; // "Maximum number of summaries"
inline constexpr std::int32_t Event = 3708401; // "Event upon summary closing"
inline constexpr std::int32_t Attach = 3708701; // "Attach the summary to the event"
// Indexed by the period index k, as LastRecord and PeriodEnabled take it. The five texts have to
// stay in that order, or a heading would stand over another period's settings.
inline constexpr std::int32_t Heading[TBilanPeriod::Count] = { 3709001, 3709301, 3709601, 3709901, 3710201 };
// The position is the stored value: Entries(EventModes, 0) offers 0, 1 and 2, so a text put in the
// middle would change the meaning of values already stored.
inline constexpr std::int32_t EventModes[3] = { 3710501, 3710801, 3711101 }; // "No" .. "With diffusion"
inline constexpr std::int32_t JoinModes[4] = { 3710501, 3711401, 3711701, 3712001 }; // "No" .. "CSV format"
inline constexpr std::int32_t DayStart = 3712301;
inline constexpr std::int32_t WeekStart = 3712601;
inline constexpr std::int32_t MonthStart = 3712901;
inline constexpr std::int32_t YearStart = 3713201;
inline constexpr std::int32_t Configure = 3713501;
inline constexpr std::int32_t InputProcessing = 3713801;
inline constexpr std::int32_t MinimumValue = 3714101;
inline constexpr std::int32_t Maximum = 3714401;
inline constexpr std::int32_t OutputProcessing = 3714701;
inline constexpr std::int32_t Unit = 3612701;
inline constexpr std::int32_t IntegerQuantity = 3613001;
inline constexpr std::int32_t Decimal = 3715001;
inline constexpr std::int32_t MinimumThreshold = 3715301;
inline constexpr std::int32_t Format = 3715601;
inline constexpr std::int32_t ColumnTitles = 3715901;
inline constexpr std::int32_t RowTitles = 3716201;
inline constexpr std::int32_t HtmlView = 3716501;
inline constexpr std::int32_t TextColour = 3716801;
inline constexpr std::int32_t Background = 3717101;
inline constexpr std::int32_t BelowMinimum = 3717401;
inline constexpr std::int32_t MaximumThreshold = 3717701;
inline constexpr std::int32_t Column = 3705001;
// In the order of the track codes: text i belongs to the code TBilanTrackCode::Absolute + i, both
// when the list of kinds is filled and when a code is turned back into a text.
inline constexpr std::int32_t Kinds[4] = { 3706301, 3706601, 3706901, 3707201 };
} // namespace TPageText

constexpr std::int32_t kImageBiggerWindow = 1612579;
constexpr int kCommand = 7;
// The posted lists of the status and archive tabs (control numbers).
constexpr std::int32_t kListState = 1;
// HTMLCtrlName puts these numbers into the names of the two lists and OnWebCommand compares
// CommandA with them, so both sides have to use the same constants.
constexpr std::int32_t kListArchives = 2;

std::string T(std::int32_t text) { return IntlText(text); }

// Writes at least two digits: column 3 gives the caption followed by "03". snprintf cuts whatever
// would not fit the 8 bytes, end mark included.
std::string ColumnLabel(int n)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", n);
    return T(TPageText::Column) + " " + digits;
}

// A list for a Small or Long property, posted with the form; for a user who may not write it, the chosen
// entry's text alone.
void WriteChoice(THTMLPage& html, TNod* node, const std::vector<std::pair<std::int32_t, std::string>>& entries,
    bool editable, std::int32_t width)
{
    if (node == nullptr) return;
    const std::int32_t current = node->GetLong();
    // The caller's flag can withdraw the list but not grant it: with true, the property's own
    // right still decides through MayWrite. Without the right the current value is looked up among
    // the entries, and a value that is not among them shows nothing.
    if (!editable || !html.MayWrite(*node)) {
        for (const auto& [value, caption] : entries)
            if (value == current) html.WriteStyledText(caption, false, true);
        return;
    }
    html.SelectBegin(1, width, false, node->GetRootPath());
    for (const auto& [value, caption] : entries) html.WriteOption(std::to_string(value), caption, value == current);
    html.SelectEnd();
}

std::vector<std::pair<std::int32_t, std::string>> Entries(std::span<const std::int32_t> texts, std::int32_t first)
{
    std::vector<std::pair<std::int32_t, std::string>> entries;
    for (std::size_t i = 0; i < texts.size(); ++i)
        entries.emplace_back(first + static_cast<std::int32_t>(i), T(texts[i]));
    return entries;
}

} // namespace

void TNodRessBilan::WriteExtraActions(THTMLPage& html)
{
    // ParameterPage tests the same level for these four pages. If the limit is changed in one
    // place alone, a tab leads to the base class's page or a page loses its tab.
    if (html.UserLevel() < 3) return;
    html.WriteNodTabIntl(TPageText::TabTable, this, 0, "", kPageTable);
    html.WriteNodTabIntl(TPageText::TabColumns, this, 0, "", kPageColumns);
    html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
    html.WriteNodTabIntl(TPageText::TabPresentation, this, 0, "", kPagePresentation);
}

void TNodRessBilan::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    if (code == kCommand && html.CommandB() == 1
        && (html.CommandA() == kListState || html.CommandA() == kListArchives)) {
        // The number is clamped before it is narrowed to eight bits. A posted 258 would otherwise
        // be cut to 2 and pass for a valid choice; clamped, it becomes 127, which lies outside 0
        // to 5.
        TNod* property = ChildById(html.CommandA() == kListState ? TRessBilanProp::State : TRessBilanProp::Archives);
        // Stored like a property write: only 0 to 5 are kept.
        if (property != nullptr && html.MayWrite(*property))
            (void)property->SetSmall(static_cast<std::int8_t>(std::clamp<std::int32_t>(StrToIntS(text), -128, 127)));
        // Returns even when nothing was stored, so a command of these two lists does not reach the
        // base class.
        return;
    }
    TNodRess::OnWebCommand(html, text, code);
}

// Picks one section by page mode. The four setting pages also ask for level 3; below it their
// modes drop through to the last branch, together with the modes unknown here, and the base class
// answers.
void TNodRessBilan::ParameterPage(THTMLPage& html)
{
    const std::int32_t subPage = html.PageMode();
    const bool manager = html.UserLevel() >= 3;
    if (subPage == TRessPage::Status) {
        WriteStatusSection(html);
    } else if (subPage == TRessPage::Extra1) {
        WriteArchivesSection(html);
    } else if (subPage == TRessPage::Parameters && manager) {
        WriteParametersSection(html);
    } else if (subPage == kPageTable && manager) {
        WriteTableSection(html);
    } else if (subPage == kPageColumns && manager) {
        WriteColumnsSection(html);
    } else if (subPage == kPagePresentation && manager) {
        WritePresentationSection(html);
    } else {
        TNodRess::ParameterPage(html);
    }
}

// m_state holds the index of the chosen period plus one, with 0 for none. The list offers the
// periods that have a last record, and the chosen record's table is written below it.
void TNodRessBilan::WriteStatusSection(THTMLPage& html)
{
    // The range is tested before the value becomes an index: 3 asks for LastRecord(2), while 0
    // gives null and an empty table cell. Null also comes from a period without a record, so both
    // uses of shown further down test it.
    TNodBilan* shown = m_state >= 1 && m_state <= TBilanPeriod::Count ? LastRecord(m_state - 1) : nullptr;
    html.Tag("<table id=\"BilanStatus\" style=\"width:100%;height:100%;\"><tr><td>");
    html.SelectBegin(1, 250, true, HTMLCtrlName(kListState, 1));
    html.WriteOption("0", "---", m_state == 0);
    for (int k = 0; k < TBilanPeriod::Count; ++k)
        if (TNodBilan* last = LastRecord(k))
            html.WriteOption(std::to_string(k + 1), PeriodTitle(k, last->Date()), m_state == k + 1);
    html.SelectEnd();
    html.Tag("</td><td style=\"text-align:left;width:100%;\">&nbsp;");
    if (shown != nullptr)
        html.WriteImageOnClick(kImageBiggerWindow, BilanOpenScript(html, *shown), T(TRessPageText::BiggerWindow), {});
    html.Tag("</td></tr><tr><td colspan=\"2\" style=\"vertical-align:top;height:100%;\">");
    if (shown != nullptr) shown->WriteTable(html, 11, true);
    html.Tag("</td></tr></table>");
}

// Works like the status list, with m_archives in place of m_state, but offers the enabled periods
// that have a folder, whether or not a record lies in it, and lists the folder's records instead
// of drawing the last one.
void TNodRessBilan::WriteArchivesSection(THTMLPage& html)
{
    html.Tag("<div id=\"BilanArchives\">");
    html.SelectBegin(1, 250, true, HTMLCtrlName(kListArchives, 1));
    html.WriteOption("0", "---", m_archives == 0);
    for (int k = 0; k < TBilanPeriod::Count; ++k)
        if (TNodFolderWithLibelle* folder = PeriodEnabled(k) ? PeriodFolder(k) : nullptr)
            html.WriteOption(std::to_string(k + 1), folder->GetCaption(), m_archives == k + 1);
    html.SelectEnd();
    html.Tag("</div>");
    // Choice 2 gives index 1. Choice 0 gives -1, which PeriodEnabled has to answer with false;
    // PeriodFolder is asked after it has said yes.
    const int k = m_archives - 1;
    TNodFolderWithLibelle* folder = PeriodEnabled(k) ? PeriodFolder(k) : nullptr;
    if (folder == nullptr) return;
    auto& grid = html.MakeControl<THTMLGridBilanFolder>(*folder, *this, html.UserLevel() >= 3);
    grid.Prepare();
    grid.Render();
}

void TNodRessBilan::WriteParametersSection(THTMLPage& html)
{
    const bool editable = html.MayWrite(*this);
    // Collected before anything is written, because whole rows depend on it. A daily period
    // enabled with event mode 0 beside a disabled weekly one with mode 2 sets anyEnabled but not
    // anyEvent: the modes of disabled periods do not count.
    bool anyEnabled = false;
    bool anyEvent = false;
    for (int k = 0; k < TBilanPeriod::Count; ++k) {
        anyEnabled |= PeriodEnabled(k);
        anyEvent |= PeriodEnabled(k) && EventMode(k) != 0;
    }
    html.Tag("<table id=\"BilanPeriods\" class=\"Grid\" cellspacing=\"0\"><tr><td style=\"width:300px;\"></td>");
    for (int k = 0; k < TBilanPeriod::Count; ++k)
        html.Tag("<td style=\"text-align:center;\"><b>").Text(T(TPageText::Heading[k])).Tag("</b></td>");
    html.Tag("</tr><tr><td><b>").Text(T(TPageText::Creation)).Tag("</b></td>");
    for (int k = 0; k < TBilanPeriod::Count; ++k) {
        html.Tag("<td style=\"text-align:center;\">");
        html.WriteNodValue(ChildById(TRessBilanProp::Enable(k)), editable, 0);
        html.Tag("</td>");
    }
    html.Tag("</tr>");
    if (anyEnabled) {
        html.Tag("<tr><td><b>").Text(T(TPageText::MaxRecords)).Tag("</b></td>");
        for (int k = 0; k < TBilanPeriod::Count; ++k) {
            // The cell is written for a disabled period too, just empty, so the fields after it
            // stay under their own headings.
            html.Tag("<td style=\"text-align:center;\">");
            if (PeriodEnabled(k)) html.WriteNodValue(ChildById(TRessBilanProp::Max(k)), editable, 5);
            html.Tag("</td>");
        }
        html.Tag("</tr><tr><td><b>").Text(T(TPageText::Event)).Tag("</b></td>");
        for (int k = 0; k < TBilanPeriod::Count; ++k) {
            html.Tag("<td style=\"text-align:center;\">");
            if (PeriodEnabled(k))
                WriteChoice(html, ChildById(TRessBilanProp::Event(k)), Entries(TPageText::EventModes, 0), true, 130);
            html.Tag("</td>");
        }
        html.Tag("</tr>");
    }
    if (anyEvent) {
        html.Tag("<tr><td><b>").Text(T(TPageText::Attach)).Tag("</b></td>");
        for (int k = 0; k < TBilanPeriod::Count; ++k) {
            html.Tag("<td style=\"text-align:center;\">");
            if (PeriodEnabled(k) && EventMode(k) != 0)
                WriteChoice(html, ChildById(TRessBilanProp::Join(k)), Entries(TPageText::JoinModes, 0), editable, 130);
            html.Tag("</td>");
        }
        html.Tag("</tr>");
    }
    html.Tag("</table>");
    // Without an enabled period the start times have nothing to apply to, so the page ends after
    // the table, which then holds the creation row alone.
    if (!anyEnabled) return;
    html.FormTableBegin(300, 23);
    html.WriteSectionRowIntl(TRessPageText::TabParameters);
    html.WriteChildFieldRowIntl(TPageText::DayStart, TRessBilanProp::Hour);
    if (PeriodEnabled(TBilanPeriod::Week)) {
        std::vector<std::pair<std::int32_t, std::string>> days;
        for (int d = 1; d <= 7; ++d) days.emplace_back(d, IntlDayName(d));
        html.FieldRowBegin(T(TPageText::WeekStart));
        WriteChoice(html, ChildById(TRessBilanProp::DayOfWeek), days, true, 150);
        html.FieldRowEnd();
    }
    // The starting day of the month serves the monthly and both yearly kinds, so one enabled kind
    // of the three suffices; the month further down is asked for the two yearly ones. Enabling the
    // weekly period alone shows neither.
    if (PeriodEnabled(TBilanPeriod::Month) || PeriodEnabled(TBilanPeriod::YearDay)
        || PeriodEnabled(TBilanPeriod::YearMonth))
        html.WriteChildFieldRowIntl(TPageText::MonthStart, TRessBilanProp::Day);
    if (PeriodEnabled(TBilanPeriod::YearDay) || PeriodEnabled(TBilanPeriod::YearMonth)) {
        std::vector<std::pair<std::int32_t, std::string>> months;
        for (int m = 1; m <= 12; ++m) months.emplace_back(m, IntlMonthName(m));
        html.FieldRowBegin(T(TPageText::YearStart));
        WriteChoice(html, ChildById(TRessBilanProp::Month), months, true, 150);
        html.FieldRowEnd();
    }
    html.TableEnd();
}

// Lays the columns out two by two, 1 and 2 in the first row. A choice is stored in the column's TC
// property as 0 or as one of the four codes from TBilanTrackCode::Absolute on.
void TNodRessBilan::WriteTableSection(THTMLPage& html)
{
    std::vector<std::pair<std::int32_t, std::string>> kinds { { 0, "..." } };
    for (int i = 0; i < 4; ++i) kinds.emplace_back(TBilanTrackCode::Absolute + i, T(TPageText::Kinds[i]));
    html.Tag("<table id=\"BilanTracks\" cellspacing=\"4\">");
    for (int n = 1; n <= kBilanTracks; ++n) {
        // Odd numbers open a row and even ones close it, so kBilanTracks has to be even for the
        // last row to be closed.
        if (n % 2 == 1) html.Tag("<tr>");
        html.Tag("<td><b>").Text(ColumnLabel(n)).Tag("</b></td><td>");
        // Counts on the property ids following each other without a gap: column 4 uses TC01 + 3.
        WriteChoice(html, ChildById(TRessBilanProp::TC01 + n - 1), kinds, true, 330);
        html.Tag("</td>");
        if (n % 2 == 0) html.Tag("</tr>");
    }
    html.Tag("</table>");
}

// m_config is the number of the column being set up and is itself the property behind the list at
// the top. The fields below belong to that column's track and are left out when it has none.
void TNodRessBilan::WriteColumnsSection(THTMLPage& html)
{
    TNodPropIOInBilanTrack* track = Track(m_config);
    html.FormTableBegin(300, 23);
    html.FieldRowBegin(T(TPageText::Configure));
    if (TNod* config = ChildById(TRessBilanProp::Config); config != nullptr && html.MayWrite(*config)) {
        html.SelectBegin(1, 250, true, config->GetRootPath());
        // The configured column may have no track. A browser would then show the first entry as if
        // it were chosen, so an extra entry with the current number is written and selected.
        if (track == nullptr) html.WriteOption(std::to_string(m_config), "...", true);
        for (int n = 1; n <= kBilanTracks; ++n) {
            TNodPropIOInBilanTrack* present = Track(n);
            if (present == nullptr) continue;
            std::string caption = ColumnLabel(n);
            if (!present->Libelle().empty()) caption += " = " + present->Libelle();
            html.WriteOption(std::to_string(n), caption, n == m_config);
        }
        html.SelectEnd();
    }
    if (track != nullptr) {
        const std::int32_t code = TrackCode(m_config);
        // The code is turned into an index and tested at both ends before it reaches Kinds; a code
        // outside the four leaves the text after the colon empty.
        const int kind = code - TBilanTrackCode::Absolute;
        html.Text(" " + T(TRessPageText::Kind) + " : " + (kind >= 0 && kind < 4 ? T(TPageText::Kinds[kind]) : ""));
    }
    html.FieldRowEnd();
    if (track != nullptr) {
        // The field rows below name a child by its id alone and take the page's node as its
        // parent. The track therefore becomes the page's node for these rows, and the former one
        // is put back afterwards so that whatever is written next refers to the resource again.
        TNod* previous = html.PageNod();
        html.SetPageNod(track);
        html.WriteChildFieldRowIntl(TRessPageText::Legend, TBilanTrackProp::Libelle);
        html.WriteSectionRowIntl(TPageText::InputProcessing);
        html.MultiFieldRowBeginIntl(TPageText::MinimumValue);
        html.MultiFieldRowAddChild(0, TBilanTrackProp::MinLimit, false);
        html.MultiFieldRowAddChild(TPageText::Maximum, TBilanTrackProp::MaxLimit, true);
        html.WriteSectionRowIntl(TPageText::OutputProcessing);
        html.WriteChildFieldRowIntl(TPageText::Unit, TBilanTrackProp::Unit);
        html.MultiFieldRowBeginIntl(TPageText::IntegerQuantity);
        html.MultiFieldRowAddChild(0, TBilanTrackProp::Digit, false);
        html.MultiFieldRowAddChild(TPageText::Decimal, TBilanTrackProp::Decimal, true);
        html.MultiFieldRowBeginIntl(TPageText::MinimumThreshold);
        html.MultiFieldRowAddChild(0, TBilanTrackProp::MinLevel, false);
        html.MultiFieldRowAddChild(TPageText::Maximum, TBilanTrackProp::MaxLevel, true);
        html.SetPageNod(previous);
    }
    html.TableEnd();
}

// These settings take effect when a record is drawn or exported: the two title switches act on the
// table and on the TXT and CSV files, the four colours on the table alone.
void TNodRessBilan::WritePresentationSection(THTMLPage& html)
{
    html.FormTableBegin(300, 23);
    html.WriteSectionRowIntl(TPageText::Format);
    html.WriteChildFieldRowIntl(TPageText::ColumnTitles, TRessBilanProp::ColName);
    html.WriteChildFieldRowIntl(TPageText::RowTitles, TRessBilanProp::RowName);
    html.WriteSectionRowIntl(TPageText::HtmlView);
    html.WriteChildColorRow(TRessBilanProp::TextColor, TPageText::TextColour, 0, true, true);
    html.WriteChildColorRow(TRessBilanProp::BackColor, TPageText::Background, 0, true, true);
    html.WriteChildColorRow(TRessBilanProp::ColorLevelMin, TPageText::BelowMinimum, 0, true, true);
    html.WriteChildColorRow(TRessBilanProp::ColorLevelMax, TPageText::MaximumThreshold, 0, true, true);
    html.TableEnd();
}

// Adds a link and a dated title for a period with a last record and skips the others; a user who
// may not command the resource gets no rows at all.
void TNodRessBilan::WriteCompactRows(THTMLPage& html)
{
    if (!CanCommand(html.Request())) return;
    for (int k = 0; k < TBilanPeriod::Count; ++k) {
        TNodBilan* last = LastRecord(k);
        if (last == nullptr) continue;
        html.WriteNodLink(last, 1, 0, last->GetIcon(), {}, {}, {});
        html.WriteStyledText(PeriodTitle(k, last->Date()), true, false);
        PPCGridFullRow(html);
    }
}

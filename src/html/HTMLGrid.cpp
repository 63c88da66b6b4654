/*
 * Builds an HTML table of rows with sorting, paging, a filter by levels and a search box, and
 * keeps the user's choices in the session. A grid is first given its style, options and columns.
 * Preparation then reads the choices from the query or the session, loads the rows, drops those
 * the filter rejects and sorts the rest. Rendering writes header, rows, pager and filter selects
 * in that order, since the header step settles the rows per page that the later steps count with.
 * Links take their address from the buffer's current query, so parameters are set just before a
 * link is written and taken back afterwards.
 */
#include "html/HTMLGrid.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLGridPref.h"
#include "html/HTMLRaw.h"
#include "html/HTMLStore.h"
#include "html/HTMLTexts.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Tool.h"
#include "store/StoreItems.h"
#include "tree/Nod.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Pictures of the grid.
constexpr std::int32_t kImageSortAscending = 24740;
constexpr std::int32_t kImageSortDescending = 24816;
constexpr std::int32_t kImageBlank = 19299;
constexpr std::int32_t kImageSearchBox = 2084985;
constexpr std::int32_t kImageSearchCancel = 2085332;
constexpr std::int32_t kImageSearchEnable = 2085444;
// "La recherche s'effectue sur les colonnes", with its translations.
constexpr std::int32_t kTextSearchColumns = 2430000;

// The palette entry of the grid's table background (E1E1E1).
constexpr std::uint8_t kGridPalette = 23;

// Carries the grid and the column key through the single integer a list sort hands to its
// comparison. It lives on the stack of Sort, so the pointer is good only while that sort runs.
struct TCompareContext {
    THTMLGrid* grid;
    std::uint32_t key;
};

// Turns the integer back into the context and lets the grid's own CompareRows decide. The casts
// are there because CompareRows takes plain pointers.
int CompareByRows(const void* a, const void* b, std::intptr_t userValue)
{
    auto* context = reinterpret_cast<TCompareContext*>(userValue);
    return context->grid->CompareRows(const_cast<void*>(a), const_cast<void*>(b), context->key);
}

// Gives level n of a text whose levels are joined by the filter separator, counted from 1 by its
// callers and cut to kShortStringMax. The result is a view, so the text must outlive it. Row texts
// and the chosen filter both pass through here, so long levels are cut alike before they are
// compared.
std::string_view Field(std::string_view text, int n)
{
    return StrFieldView(text, n, THTMLGrid::kFilterSeparator).substr(0, kShortStringMax);
}

// Positions spread around the current page and filter value (see HTMLChoiceWindow): the page list keeps
// ten pages on each side, the filter select fifty values, and both ten landmarks.
constexpr std::int32_t kPageWindowHalf = 10;
constexpr std::int32_t kFilterWindowHalf = 50;
constexpr std::int32_t kChoiceLandmarks = 10;

// The element kind of an actor's item URL for the grid's own links (sort, pager).
constexpr std::int32_t kItemKindGrid = 3;

// The script string literal of a text inside a double-quoted attribute.
std::string ScriptLiteral(std::string_view text) { return HTMLAttrScriptEscape(JSStrEscape(text)); }

} // namespace

// Zero is a real colour in these fields: Render leaves out a border or frame only for -1.
THTMLGridStyle HTMLGridDefaultStyle()
{
    THTMLGridStyle style;
    style.style.textColour = 0;
    style.style.background = static_cast<std::int32_t>(HTMLDefaultPalette()[kGridPalette]);
    style.style.background2 = 0;
    style.style.fontSize = 8;
    style.frameColour = 0;
    style.backgroundImage = 0;
    return style;
}

// The frame takes the style's shadow colour, so a shadow of -1 gives a table without a frame line.
// With no background image, the header cells keep the header picture.
THTMLGridStyle HTMLGridActorStyle(const THTMLStyleRecord& style)
{
    THTMLGridStyle grid;
    grid.style = style;
    grid.frameColour = style.shadowColour;
    grid.backgroundImage = 0;
    return grid;
}

std::string HTMLGridStateId(std::string_view nodePathAndMode, int position)
{
    // FNV-1a: stable across runs, and no address of the program's memory reaches a page.
    std::uint32_t hash = 2166136261u;
    // Each character goes through an unsigned byte, because a negative char would be widened with
    // its sign and change the upper bits of the hash.
    for (char c : nodePathAndMode) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return IntToHexS(hash, 8) + "_" + std::to_string(position);
}

// Picks which of the positions 0 to last a select offers, sorted and without repeats. With current
// 50, last 200, half 10 and 10 landmarks the answer is 0, 40 to 60, the landmarks 18, 36, 54, 72,
// 90, 109, 127, 145, 163, 181, and 200; 54 already lies in the window, so 32 positions remain. A
// negative last gives an empty list.
std::vector<std::int32_t> HTMLChoiceWindow(
    std::int32_t current, std::int32_t last, std::int32_t half, std::int32_t landmarks)
{
    std::vector<std::int32_t> positions;
    if (last < 0) return positions;
    half = std::max(half, 0);
    landmarks = std::max(landmarks, 0);
    // A list no longer than the picked one could be is given whole: with half 10 and 10 landmarks
    // that is up to 33 positions. The sum is made in 64 bits, as last + 1 could overflow.
    if (static_cast<std::int64_t>(last) + 1 <= 2 * static_cast<std::int64_t>(half) + 1 + landmarks + 2) {
        for (std::int32_t i = 0; i <= last; ++i) positions.push_back(i);
        return positions;
    }
    // A caller without a choice passes -1, which becomes 0 and puts the window at the start of the
    // list.
    current = std::clamp(current, 0, last);
    positions.push_back(0);
    const auto from = static_cast<std::int32_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(current) - half));
    const auto to = static_cast<std::int32_t>(std::min<std::int64_t>(last, static_cast<std::int64_t>(current) + half));
    for (std::int32_t i = from; i <= to; ++i) positions.push_back(i);
    for (std::int32_t k = 1; k <= landmarks; ++k)
        positions.push_back(static_cast<std::int32_t>(static_cast<std::int64_t>(last) * k / (landmarks + 1)));
    positions.push_back(last);
    // The ends and landmarks can repeat positions of the window, and std::unique drops only
    // neighbours, so the sort must come first.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

// Takes the first parameter of that name out of the query and gives its decoded value. The other
// parts are kept as they were coded, each followed by an ampersand: taking K from "a=1&K=2&b=3"
// leaves "a=1&b=3&" and gives "2". When the name is missing the query stays untouched and the
// value is empty, so the return value is what tells a missing parameter from an empty one.
bool HTMLTakeRawQueryParam(std::string& query, std::string_view name, std::string& value)
{
    value.clear();
    bool found = false;
    std::string kept;
    std::size_t at = 0;
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string_view part = std::string_view(query).substr(at, end - at);
        const std::size_t equal = part.find('=');
        const std::string_view partName = part.substr(0, equal);
        if (!found && !part.empty() && StrSameText(partName, name)) {
            found = true;
            // A name without an equals sign counts as found, with an empty value.
            value = UrlDecode(equal == std::string_view::npos ? std::string_view() : part.substr(equal + 1));
            HTMLCut(value);
        } else if (!part.empty()) {
            kept += part;
            kept += '&';
        }
        if (end == query.size()) break;
        at = end + 1;
    }
    if (found) query = kept;
    return found;
}

// ---------------------------------------------------------------------------------------------------
// Creation and configuration

THTMLGrid::THTMLGrid(TNod* node, std::uint32_t filterColumnKey, std::int32_t defaultSort, TGridSortLinks sortLinks,
    std::int32_t rowsPerPage)
    : THTMLGridAbstract(node)
    , m_style(HTMLGridDefaultStyle())
    , m_rowsPerPage(rowsPerPage)
    , m_rowsAsked(rowsPerPage)
    , m_fitWanted(rowsPerPage < 1)
    , m_defaultSort(defaultSort)
    , m_noSortLinks(sortLinks == TGridSortLinks::No)
    , m_filterColumnKey(filterColumnKey)
{
    m_plainBackground = m_style.backgroundImage == 0;
}

THTMLGrid::~THTMLGrid() = default;

// Sets the flag for the plain background together with the style, because the header and footer
// test the flag, not the style.
void THTMLGrid::SetStyle(const THTMLGridStyle& style)
{
    m_style = style;
    m_plainBackground = style.backgroundImage == 0;
}

// Keeps the pointer, not a copy, so the options must live as long as the grid uses them. Passing
// null drops the options but leaves the style as last set.
void THTMLGrid::SetOptions(const THTMLGridOptions* options)
{
    m_options = options;
    if (options == nullptr) return;
    SetStyle(options->style);
    // The actor's frame gives the table its size: nothing fits the window.
    m_fitWanted = false;
    m_fillHeight = false;
    // The id depends on the actor in the options, so the next StateId call has to build it again.
    // State that LoadState has already read is not read again.
    m_stateId.clear();
}

// The order of the calls gives the columns their numbers, from 1 on. Columns past kMaxColumns are
// dropped without a sign to the caller, and long titles are cut.
void THTMLGrid::AddColumn(
    std::int32_t width, TGridAlign align, std::string_view title, bool sortable, bool filterable, std::uint32_t key)
{
    if (m_columnCount >= kMaxColumns) return;
    THTMLGridColumn& column = m_columns[m_columnCount++];
    column.width = width;
    column.align = align;
    column.title = std::string(title.substr(0, kTitleMax));
    column.sortable = sortable;
    column.filterable = filterable;
    column.key = key;
}

// Counts columns from 1, so a 0 from the Find methods is refused here. On a bad index the caller's
// column is reset to defaults rather than left with old values.
bool THTMLGrid::GetColumn(std::size_t index, THTMLGridColumn& column) const
{
    if (index < 1 || index > m_columnCount) {
        column = THTMLGridColumn {};
        return false;
    }
    column = m_columns[index - 1];
    return true;
}

// Gives the column's number from 1, or 0 when the key is unknown or the column cannot be sorted.
// With keys 5, 7 and 9, key 7 gives 2. The first column with the key decides, even if a later one
// shares it.
std::size_t THTMLGrid::FindSortColumn(std::uint32_t key) const
{
    for (std::size_t i = 0; i < m_columnCount; ++i)
        if (m_columns[i].key == key) return m_columns[i].sortable ? i + 1 : 0;
    return 0;
}

// Works as FindSortColumn does, but a column must be filterable to be found.
std::size_t THTMLGrid::FindFilterColumn(std::uint32_t key) const
{
    for (std::size_t i = 0; i < m_columnCount; ++i)
        if (m_columns[i].key == key) return m_columns[i].filterable ? i + 1 : 0;
    return 0;
}

// The sign carries the direction and the magnitude the column: -3 sorts by key 3 descending, 3
// ascending. A key of 0 means no sort is chosen, which LoadState answers with the default.
void THTMLGrid::SetSort(std::int32_t signedKey)
{
    m_descending = signedKey < 0;
    // The magnitude of the most negative number does not fit: it names no column anyway.
    m_sortKey = signedKey == INT32_MIN ? 0u : static_cast<std::uint32_t>(signedKey < 0 ? -signedKey : signedKey);
}

// ---------------------------------------------------------------------------------------------------
// State

const std::string& THTMLGrid::StateId()
{
    if (m_stateId.empty()) {
        const std::string& element = ElementId();
        // The number after the last underscore of the element id tells apart several grids of one
        // page; an id without an underscore counts as position 1.
        const std::size_t underscore = element.rfind('_');
        const int position = underscore == std::string::npos ? 1 : StrToIntS(element.substr(underscore + 1));
        if (m_options != nullptr && m_options->actor != nullptr) {
            // In an actor: the actor's grid, whichever sub-page of its synoptic page draws it (the view, its
            // refresh answer, a click), so that a page chosen in one is the page the others show.
            m_stateId = HTMLGridStateId(m_options->actor->GetPath() + "-actor", 1);
        } else {
            // The page mode is part of the id, so the same node shown in two modes keeps separate
            // state.
            std::string where = Nod() != nullptr ? Nod()->GetPath() : std::string();
            where += "-" + std::to_string(Builder() != nullptr ? Builder()->PageMode() : 0);
            m_stateId = HTMLGridStateId(where, position);
        }
    }
    return m_stateId;
}

void THTMLGrid::LoadState()
{
    // The work is done once for each grid object; later calls return here, so any method may call
    // LoadState before it uses the page, sort or filter.
    if (m_stateLoaded) return;
    m_stateLoaded = true;
    THTMLBuffer* html = Builder();
    // Without a page there is neither query nor session, so only the default sort applies.
    if (html == nullptr) {
        SetSort(m_defaultSort);
        return;
    }
    std::string query = html->Query();
    std::string value;

    // The filter first: a new filter starts again at the first page (unless a page is asked with it).
    bool filterChanged = false;
    // The stored filter is read before the query can replace it, so that sending the same filter
    // again does not count as a change and keeps the page.
    const std::string oldFilter = html->GetSessionVarText(FilterKey(), "");
    if (HTMLTakeRawQueryParam(query, FilterKey(), value)) {
        m_filterText = value;
        // The parameter leaves the query once it is read, so links built later from the query do
        // not repeat it.
        html->SetQuery(query);
        filterChanged = m_filterText != oldFilter;
        if (m_filterText.empty())
            (void)html->ClearSessionVar(FilterKey());
        else
            (void)html->SetSessionVarText(FilterKey(), m_filterText);
    } else {
        m_filterText = oldFilter;
    }

    if (HTMLTakeRawQueryParam(query, PageKey(), value)) {
        // Negative pages are raised to 0 here. The upper limit needs the row count and is left to
        // ClampPage.
        m_page = std::max(0, StrToIntS(value));
        html->SetQuery(query);
        (void)html->SetSessionVarInt(PageKey(), m_page);
    } else {
        // Page 4 of the old list means nothing in a newly filtered one, so a changed filter goes
        // to page 0 and stores that too.
        m_page = filterChanged ? 0 : std::max(0, html->GetSessionVarInt(PageKey(), 0));
        if (filterChanged) (void)html->SetSessionVarInt(PageKey(), 0);
    }

    // Zero stands for no order asked. Unlike the filter and the page, this parameter stays in the
    // query, and a new sort does not change the stored page.
    const std::int32_t asked = html->GetQueryParamInt("FieldOrder");
    if (asked != 0) {
        SetSort(asked);
        (void)html->SetSessionVarInt(SortSessionKey(), asked);
    } else {
        SetSort(html->GetSessionVarInt(SortSessionKey(), 0));
    }
    // Reached when neither query nor session names a key, or when the key could not be
    // represented. The default is not stored in the session.
    if (m_sortKey == 0) SetSort(m_defaultSort);
}

std::int32_t THTMLGrid::Page()
{
    LoadState();
    return m_page;
}

const std::string& THTMLGrid::FilterText()
{
    LoadState();
    return m_filterText;
}

// Read from the session at each call instead of being kept, so the text is current right after
// ApplyPost has stored or cleared it.
std::string THTMLGrid::SearchText()
{
    THTMLBuffer* html = Builder();
    return html != nullptr ? html->GetSessionVarText(SearchKey(), "") : std::string();
}

bool THTMLGrid::ApplyPost()
{
    // The box is switched on even when nothing was posted, so calling this method is also what
    // makes RenderHeader draw it.
    m_searchOn = true;
    THTMLBuffer* html = Builder();
    if (html == nullptr) return false;
    std::string value;
    if (html->FindPostedField(SearchKey(), value, kHTMLTextMax)) (void)html->SetSessionVarText(SearchKey(), value);
    std::string button;
    // Tested after the text was stored, because the cancel button posts the text field along with
    // it; in the other order the cancelled text would come back.
    if (html->FindPostedField(THTMLBuffer::ButtonName(kSearchCancel), button, 15))
        (void)html->ClearSessionVar(SearchKey());
    return false;
}

// Preference slots are counted from 1, and their columns are added behind those the grid already
// has. A null preference changes nothing.
void THTMLGrid::ApplyPref(const TNodPropGridPref* pref)
{
    if (pref == nullptr) return;
    m_smallText = pref->Small();
    m_boldText = pref->Bold();
    for (std::size_t slot = 1; slot <= pref->SlotCount(); ++slot) AddPrefColumn(pref->Slot(slot));
}

// ---------------------------------------------------------------------------------------------------
// Preparation

void THTMLGrid::Prepare()
{
    // The state comes first, since loading may depend on it. The filter runs before the sort, so
    // rows it drops cost no comparisons.
    LoadState();
    LoadRows();
    ApplyFilter();
    Sort();
}

// Makes both texts anew at each call, so a sort that goes through here pays for two CellText calls
// per comparison.
int THTMLGrid::CompareCellText(void* first, void* second, std::uint32_t key)
{
    return StrCompareText(CellText(first, key), CellText(second, key));
}

// Key 0 means no filter column was named, and a key must also belong to a filterable column.
bool THTMLGrid::FilterApplies() const
{
    return m_filterOn && m_filterColumnKey != 0 && FindFilterColumn(m_filterColumnKey) != 0;
}

// A filter matches whole levels from the left. Writing / for the separator, the filter A/B passes
// A/B and A/B/C but not A/BC, and an empty filter passes everything. A filter of the full
// kHTMLTextMax length may end inside a level, so the character after it is not tested.
bool THTMLGrid::FilterPasses(std::string_view text)
{
    const std::string& filter = FilterText();
    const std::size_t n = filter.size();
    if (n == 0) return true;
    return text.size() >= n && StrSameText(text.substr(0, n), filter)
        && (text.size() == n || n == kHTMLTextMax || text[n] == kFilterSeparator);
}

void THTMLGrid::ApplyFilter()
{
    LoadState();
    // Cleared before the early return, so an old result cannot remain when no filter applies.
    m_filterEmptied = false;
    TPtrList* rows = Rows();
    if (m_pageRowsOnly || !FilterApplies() || rows == nullptr) return;
    // Each row's text once, then sorted: a comparison that made both texts again would make them a
    // logarithm of the row count times over (many thousands of journal events).
    std::vector<std::pair<std::string, std::size_t>> texts;
    texts.reserve(rows->Count());
    for (std::size_t i = 1; i <= rows->Count(); ++i)
        if (void* row = rows->GetItem(i)) texts.emplace_back(CellText(row, m_filterColumnKey), i);
    std::stable_sort(texts.begin(), texts.end(),
        [](const auto& a, const auto& b) { return StrCompareText(a.first, b.first) == 2; }); // 2: a before b
    // The select needs each text once; a row the filter drops leaves a hole, packed after the walk.
    m_filterOwned.clear();
    for (auto& [text, position] : texts) {
        // The row is blanked at its old position rather than removed, because the texts are now in
        // another order and a removal would shift the positions still to come.
        if (!FilterPasses(text)) *rows->SlotAt(position) = nullptr;
        // Comparing with the last text alone is enough because the texts are sorted. Texts of
        // dropped rows are listed too, so the selects can still offer the other values. The move
        // comes last, after the filter test has used the text.
        if (m_filterOwned.empty() || !StrSameText(m_filterOwned.back(), text)) m_filterOwned.push_back(std::move(text));
    }
    // These are views into m_filterOwned, which must stay unchanged while they are in use.
    m_filterTexts = std::make_unique<std::vector<std::string_view>>(m_filterOwned.begin(), m_filterOwned.end());
    // The holes have to be packed before the count is taken, or an emptied list would still look
    // filled.
    rows->Pack();
    m_filterEmptied = rows->Count() == 0;
}

// Turns a grid that holds one page's rows into one that holds them all. The flag is cleared first,
// because ApplyFilter and Sort do nothing while it is set, and the old rows go so that they are
// not listed beside the newly loaded ones. The qualified call runs this class's preparation, not
// that of a derived class.
void THTMLGrid::PrepareAllRows()
{
    if (!m_pageRowsOnly) return;
    m_pageRowsOnly = false;
    m_filterTexts.reset();
    if (TPtrList* rows = Rows()) rows->Clear();
    THTMLGrid::Prepare();
}

// Used when the caller holds one page's rows: listed is the row count over all pages, which the
// pager needs. The texts are views whose owner must outlive the rendering, and they must be
// sorted, since RenderFilterRow merges only equal neighbours.
void THTMLGrid::SetPageRows(std::int32_t listed, std::vector<std::string_view> filterTexts)
{
    LoadState();
    m_pageRowsOnly = true;
    m_listed = std::max(listed, 0);
    m_filterEmptied = false;
    m_filterTexts.reset();
    if (!FilterApplies()) return;
    // Texts without listed rows mean that rows exist and the filter hid them; without texts there
    // was nothing to hide.
    m_filterEmptied = !filterTexts.empty() && m_listed == 0;
    m_filterTexts = std::make_unique<std::vector<std::string_view>>(std::move(filterTexts));
}

void THTMLGrid::Sort()
{
    LoadState();
    TPtrList* rows = Rows();
    // A key that names no sortable column leaves the rows in the order they were loaded.
    if (m_pageRowsOnly || rows == nullptr || FindSortColumn(m_sortKey) == 0) return;
    TCompareContext context { this, m_sortKey };
    // Rows often come in the asked order already (the journal's, newest first): one pass says so, where
    // the sort would take its full time again.
    const std::size_t count = rows->Count();
    bool sorted = true;
    for (std::size_t i = 2; i <= count && sorted; ++i) {
        // 1: the first is greater, 2: it is smaller.
        const int answer = CompareRows(rows->GetItem(i - 1), rows->GetItem(i), m_sortKey);
        // Only a pair in the wrong direction breaks the order, so equal neighbours pass: 3, 5, 5,
        // 9 is sorted when ascending, and 9, 5, 5, 3 when descending.
        sorted = answer != (m_descending ? 2 : 1);
    }
    if (sorted) return;
    rows->Sort(0, count, &CompareByRows, reinterpret_cast<std::intptr_t>(&context),
        m_descending ? TSortOrder::Descending : TSortOrder::Ascending);
}

// A rows-per-page value below 1 asks for as many rows as fit the window, less its magnitude. A
// window height of 800 with header and pager leaves 800 - 22 - 25 - 28 = 725; if a row took 25,
// that would be 29 rows for 0 and 27 for -2. Without a known height the count last stored in the
// session is used, or 20.
void THTMLGrid::FitRowsPerPage()
{
    THTMLBuffer* html = Builder();
    if (html == nullptr) {
        if (m_rowsPerPage < 1) m_rowsPerPage = 20;
        return;
    }
    if (m_rowsPerPage < 1 && html->WindowHeight() > 0 && kRowHeight != 0 && m_options == nullptr) {
        const std::int32_t room = std::clamp<std::int32_t>(
            html->WindowHeight() - 22 * (m_headerOn ? 1 : 0) - 25 - 28 * (m_pagerOn ? 1 : 0), 50, 5000);
        m_rowsPerPage += room / kRowHeight;
        // Stored so that later requests that bring no window height still get the fitted count.
        if (m_rowsPerPage >= 1) (void)html->SetSessionVarInt(FitKey(), m_rowsPerPage);
    }
    // A session value is ours, but a page never shows less than one row or more than a window can hold.
    if (m_rowsPerPage < 1) m_rowsPerPage = std::clamp<std::int32_t>(html->GetSessionVarInt(FitKey(), 20), 1, 5000);
}

// With one page's rows in memory the list's own count would be too small, so the count given to
// SetPageRows is used.
std::int32_t THTMLGrid::ListedRowCount() const
{
    return m_pageRowsOnly ? m_listed : static_cast<std::int32_t>(RowCount());
}

// The drop target row takes a place on the first page, so it counts as a row in all paging sums.
std::int32_t THTMLGrid::PagedRowCount() const { return ListedRowCount() + (m_dropRowText != 0 ? 1 : 0); }

// Brings back a page past the end, as happens when rows vanish between requests: page 7 of 25 rows
// at 10 per page becomes page 2. The new page is stored, so the next request starts from it. It
// needs the final rows per page and row count.
void THTMLGrid::ClampPage()
{
    LoadState();
    if (m_rowsPerPage < 1 || m_page <= LastPage()) return;
    m_page = LastPage();
    if (THTMLBuffer* html = Builder()) (void)html->SetSessionVarInt(PageKey(), m_page);
}

// Pages count from 0: at 10 rows per page, 20 rows give 1 and 21 give 2. An empty list gives 0.
std::int32_t THTMLGrid::LastPage() const
{
    const std::int32_t n = PagedRowCount();
    return m_rowsPerPage >= 1 && n > 0 ? (n - 1) / m_rowsPerPage : 0;
}

// n is the row's place from 1, with the drop target row counted. With 20 rows per page, page 2
// shows places 41 to 60. Without a pager only the first rows up to the limit are shown, and a
// limit of 0 or less shows them all.
bool THTMLGrid::RowVisible(std::int32_t n)
{
    LoadState();
    const std::int32_t r = m_rowsPerPage;
    if (m_pagerOn && r > 0) {
        // Multiplied in 64 bits, as the page number can come from the query and be very large.
        const std::int64_t first = static_cast<std::int64_t>(r) * m_page + 1;
        return first <= n && n < first + r;
    }
    return r <= 0 || n <= r;
}

// ---------------------------------------------------------------------------------------------------
// Rendering

std::string THTMLGrid::HeaderBackgroundUrl()
{
    std::string url = GUISkinValue(23);
    return url.empty() ? WebLibGifUrl(TStoreItem::GridHeaderBackground) : url;
}

// The address is made from the query as it stands at the call, so callers set or remove their
// parameter first. With options set, the actor's function makes the address, and without that
// function it is empty.
std::string THTMLGrid::PageUrl() const
{
    THTMLBuffer* html = Builder();
    if (html == nullptr) return {};
    if (m_options != nullptr) return m_options->itemUrl ? m_options->itemUrl(*html, kItemKindGrid) : std::string();
    return html->NodPageUrl(Nod(), html->PageMode(), html->Query());
}

// The result brings its own leading space and is empty for an empty style, so it can be written
// straight after a tag name.
std::string THTMLGrid::StyleAttrText(const THTMLStyleRecord& style) const
{
    const std::string css = HTMLStyleText(style, TStyleBackground::First);
    return css.empty() ? std::string() : " style=\"" + HTMLAttrValueText(css) + "\"";
}

void THTMLGrid::Render()
{
    THTMLBuffer* html = Builder();
    if (html == nullptr) return;
    LoadState();
    html->UseScriptLibs(THTMLLib::Grid);
    // This choice also decides the closing at the end: the table written by hand needs its own end
    // tag, the others need TableEnd.
    const bool framed = html->CompactLayout() || m_options != nullptr;
    if (framed) {
        html->Tag("<table width=\"100%\"");
        if (m_style.style.background2 != -1)
            THTMLWriter::Raw(*html, " border=\"1\" bordercolor=\"" + HTMLColorText(m_style.style.background2) + "\"");
        html->Tag(" style=\"border-collapse:collapse;");
        if (m_style.frameColour == -1)
            html->Tag("border-width:0px;");
        else
            THTMLWriter::Raw(
                *html, "border-width:1px;border-style:solid;border-color:" + HTMLColorText(m_style.frameColour) + ";");
        html->Tag("\">");
    } else if (m_fillHeight) {
        html->FillHeightTableBegin(kGridPalette, m_tableBorder);
    } else {
        html->TableBegin(kGridPalette, m_tableBorder, -100);
    }
    // The order matters: the header fits the rows per page, the rows step can correct the page
    // against it, and the pager then shows the corrected page.
    RenderHeader();
    RenderRows();
    RenderFooter();
    RenderFilterRow();
    RenderTrailer();
    if (framed)
        html->Tag("</table>");
    else
        html->TableEnd();
    // The browser reports its window height so that the rows fit it, when this session has none yet: the
    // script sends the size in the background when the fitted rows would show the first page otherwise.
    if (m_fitWanted && !html->HasSessionVar(FitKey()) && html->WindowHeight() == 0) {
        // The same sum as in FitRowsPerPage, 75 with header and pager. The two must agree, or the
        // browser would fit another number of rows than the server.
        const std::int32_t reserved = 22 * (m_headerOn ? 1 : 0) + 25 + 28 * (m_pagerOn ? 1 : 0);
        html->AddOnLoadScriptLine("WGridFit(" + std::to_string(PagedRowCount()) + "," + std::to_string(m_rowsPerPage)
            + "," + std::to_string(reserved) + "," + std::to_string(kRowHeight) + "," + std::to_string(m_rowsAsked)
            + ");");
    } else {
        html->AddOnLoadScriptLine("WGridInit();");
    }
}

void THTMLGrid::RenderHeader()
{
    THTMLBuffer* html = Builder();
    if (html == nullptr) return;
    // Done here even when the header itself is off, because the row and pager steps rely on a
    // settled count.
    FitRowsPerPage();
    if (m_columnCount > 0 && Nod() != nullptr) {
        html->Tag("<colgroup>");
        for (std::size_t i = 0; i < m_columnCount; ++i) {
            html->Tag("<col");
            THTMLWriter::Raw(*html, HTMLWidthAttrText(m_columns[i].width));
            THTMLWriter::Raw(*html, HTMLAlignAttrText(static_cast<std::uint8_t>(m_columns[i].align)));
            html->Tag(">");
        }
        html->Tag("</colgroup>");
    }
    if (m_searchOn) {
        const std::string search = SearchText();
        html->Tag("<tr");
        THTMLWriter::Raw(*html, StyleAttrText(m_style.style));
        html->Tag(">");
        html->Tag("<TD colspan=\"").Int(static_cast<std::int64_t>(m_columnCount));
        html->Tag("\" style=\"height:25px;line-height:25px;text-align:right;background:url('");
        THTMLWriter::Raw(*html, HTMLAttrValueText(HTMLSafeUrl(HeaderBackgroundUrl())));
        html->Tag("')\">");
        html->Tag("<div style=\"width:160px;height:21px;margin:2px;padding:0px;background:url('");
        THTMLWriter::Raw(*html, WebLibImageUrl(kImageSearchBox));
        html->Tag("') no-repeat;position:relative;float:right;\">");
        HTMLInputBegin(*html, 0);
        html->Tag(" style=\"position:absolute;left:24px;top:1px;width:100px;height:19px;line-height:19px;margin:0px;"
                  "padding:0px;font-size:12px;color:#000000;background:transparent;border:0px;\" ");
        HTMLNameAttr(*html, SearchKey());
        HTMLValueAttr(*html, search);
        html->Tag(">");
        // Enable before cancel in the page (they are placed by position): the Enter key of the text field
        // posts the form with its first button, which must search, not cancel.
        html->WriteImageButtonAtIntl("", kSearchEnable, 13, 13, 4, 141, THTMLTextNo::Validate, kImageSearchEnable);
        // Offered only while a search is active, since there is nothing to cancel otherwise.
        if (!search.empty())
            html->WriteImageButtonAtIntl("", kSearchCancel, 13, 13, 4, 125, THTMLTextNo::Cancel, kImageSearchCancel);
        html->Tag("</div>");
        // The searched columns are named by the page's own code; they are escaped all the same.
        html->Text(HTMLIntlText(kTextSearchColumns)).Text(": ").Text(m_searchableColumns);
        html->Tag("</td>").Tag("</tr>");
    }
    if (m_headerOn) {
        THTMLStyleRecord style = m_style.style;
        // Titles are a third larger than the cells, in whole numbers: 8 becomes 10 and 12 becomes
        // 16.
        style.fontSize = static_cast<std::int16_t>(style.fontSize * 4 / 3);
        style.fontStyle = 1;
        style.background = m_style.frameColour;
        html->Tag("<tr");
        THTMLWriter::Raw(*html, StyleAttrText(style));
        html->Tag(">");
        const std::string savedQuery = html->Query();
        for (std::size_t i = 1; i <= m_columnCount; ++i) {
            // The header picture is used only when the style names no background image of its own.
            if (m_plainBackground) {
                html->Tag("<TD").Attr("background", HeaderBackgroundUrl()).Tag(">");
            } else {
                html->Tag("<TD>");
            }
            RenderColumnHeader(i);
            html->Tag("</td>");
        }
        html->SetQuery(savedQuery);
        html->Tag("</tr>");
    }
}

// Writes the title as a link that sorts by this column, or as plain text when links are off or the
// column cannot be sorted. An unknown index writes nothing.
void THTMLGrid::RenderColumnHeader(std::size_t index)
{
    THTMLBuffer* html = Builder();
    THTMLGridColumn column;
    if (html == nullptr || !GetColumn(index, column)) return;
    if (!m_noSortLinks && column.sortable && LinksAllowed()) {
        const std::string savedQuery = html->Query();
        // The link reverses the grid's present direction for whichever column it stands on: while
        // the grid is descending, the column with key 5 links to 5, otherwise to -5.
        html->SetQueryParamInt("FieldOrder",
            m_descending ? static_cast<std::int32_t>(column.key) : -static_cast<std::int32_t>(column.key));
        std::int32_t image = 0;
        // Only the column now sorted by gets an arrow; 0 means no picture.
        if (column.key == m_sortKey) image = m_descending ? kImageSortDescending : kImageSortAscending;
        html->WriteLink(PageUrl(), column.title, 0, TLinkUnderline::No, 0, image, "");
        html->SetQuery(savedQuery);
    } else if (!column.title.empty()) {
        html->Text(column.title);
    }
}

void THTMLGrid::RenderRows()
{
    THTMLBuffer* html = Builder();
    if (html == nullptr) return;
    LoadState();
    if (m_pageRowsOnly) {
        // The derived class walked to this page and holds its rows alone.
        if (TPtrList* rows = Rows())
            for (std::size_t i = 1; i <= rows->Count(); ++i) RenderRow(rows->GetItem(i), i);
    } else if (TPtrList* rows = Rows()) {
        // The drop target row takes place 1, so at 10 rows per page the first page shows it and
        // nine rows.
        std::int32_t running = m_dropRowText != 0 ? 1 : 0;
        ClampPage();
        if (m_dropRowText != 0 && m_page == 0) {
            html->Tag("<tr bgcolor=");
            THTMLWriter::Raw(*html, HTMLAttrValueText(GUISkinValue(24)));
            THTMLWriter::Raw(*html, html->ElementStyle());
            html->Tag(">");
            HTMLDropTargetRow(*html, 0, 1, Nod(), m_dropRowText);
            html->Tag("</tr>");
        }
        for (std::size_t i = 1; i <= rows->Count(); ++i) {
            void* row = rows->GetItem(i);
            ++running;
            // In this mode all rows go to RowAction, whatever page is shown.
            if (m_rowActionMode)
                RowAction(row);
            else if (RowVisible(running))
                RenderRow(row, i);
        }
    }
    // A last empty row takes up the height that is left, so that the rows above it are not
    // stretched.
    if (!html->CompactLayout()) {
        html->Tag("<tr>").Tag("<TD height=100% colspan=").Int(static_cast<std::int64_t>(m_columnCount));
        html->Tag("></TD>").Tag("</tr>");
    }
}

// Opens the row only; cells and end tag are the caller's part. Outside an actor the text size is
// 10 or 12 by preference, while in an actor the size and weight of its style stand.
void THTMLGrid::RowBegin(std::string_view cssClass)
{
    THTMLBuffer* html = Builder();
    if (html == nullptr) return;
    THTMLStyleRecord style = m_style.style;
    if (m_options == nullptr) {
        style.fontSize = m_smallText ? 10 : 12;
        if (m_boldText) style.fontStyle = 1;
    }
    html->Tag("\r<tr border=\"1\"");
    if (!cssClass.empty()) html->Attr("class", cssClass);
    THTMLWriter::Raw(*html, StyleAttrText(style));
    html->Tag(">");
}

// Writes the opening of a select that loads another page when its choice changes; the caller adds
// the options and the end. The element style is changed for the select and put back before
// returning.
void THTMLGrid::WriteParamSelect(std::string_view key, std::int32_t width, bool enabled)
{
    THTMLBuffer* html = Builder();
    if (html == nullptr) return;
    html->Tag("<select");
    if (!enabled) html->Tag(" disabled");
    const std::string savedStyle = html->ElementStyle();
    html->SetElementStyle(9, 1, false, false, true);
    THTMLWriter::Raw(*html, html->ElementStyle());
    if (m_options != nullptr) HTMLNameAttr(*html, m_options->controlName);
    html->Tag(" size=\"1\"");
    std::string noted;
    (void)html->FindQueryParam(key, noted);
    // The parameter must be out of the query while the address is built, because the script
    // appends it with the chosen value and it would otherwise appear twice.
    html->RemoveQueryParam(key);
    std::string url = PageUrl();
    // The address has to end so that a parameter can follow directly: "p" becomes "p?" and "p?a=1"
    // becomes "p?a=1&".
    if (url.empty() || (url.back() != '?' && url.back() != '&')) url += url.find('?') == std::string::npos ? "?" : "&";
    // The script codes the chosen value for the query (see WGridGo in the grid script).
    THTMLWriter::Raw(*html,
        " onChange=\"WGridGo('" + ScriptLiteral(HTMLSafeUrl(url)) + "','" + ScriptLiteral(key) + "',this.value);\"");
    html->SetQueryParam(key, noted);
    THTMLWriter::StyleAttr(*html, HTMLWidthStyleText(width));
    html->Tag(">");
    html->SetElementStyleText(savedStyle);
}

// Writes one arrow of the pager. A disabled arrow becomes a blank picture, so the cell remains.
// The page parameter is in the query only while the link is built.
void THTMLGrid::WritePagerCell(std::int32_t image, std::int32_t targetPage, bool enabled)
{
    THTMLBuffer* html = Builder();
    if (html == nullptr) return;
    html->Tag("<td>");
    html->SetQueryParamInt(PageKey(), targetPage);
    if (enabled && LinksAllowed())
        html->WriteLink(PageUrl(), "", 0, TLinkUnderline::No, 0, image, "");
    else
        html->WriteLibImage(kImageBlank);
    html->Tag("</td>");
    html->RemoveQueryParam(PageKey());
}

// Writes a button that posts the surrounding form to an item's own address, as formaction replaces
// the form's action. The node path is put in the query only while the address is made. Without
// options or their address function nothing is written, and image 0 shows the title as text.
void THTMLGrid::WriteItemPostButton(
    std::int32_t kind, std::string_view nodePath, std::int32_t image, std::string_view title, std::string_view cssClass)
{
    THTMLBuffer* html = Builder();
    if (html == nullptr || m_options == nullptr || !m_options->itemUrl) return;
    const std::string savedQuery = html->Query();
    html->SetQueryParam("NOD", nodePath);
    const std::string url = m_options->itemUrl(*html, kind);
    html->SetQuery(savedQuery);
    html->Tag("<button type=\"submit\"");
    html->Attr("class", cssClass);
    html->Attr("formaction", url);
    html->Attr("title", title);
    html->Tag(" style=\"padding:0px 1px;border:0px;background:none;cursor:pointer;\">");
    if (image != 0)
        html->WriteLibImageAlt(image, title);
    else
        html->Text(title);
    html->Tag("</button>");
}

void THTMLGrid::RenderFooter()
{
    THTMLBuffer* html = Builder();
    if (html == nullptr || !m_pagerOn || Nod() == nullptr) return;
    LoadState();
    THTMLStyleRecord style = m_style.style;
    style.background = m_style.frameColour;
    html->CR().Tag("<tr");
    THTMLWriter::Raw(*html, HTMLPrintAttrText());
    html->Tag("><td align=\"center\" colspan=").Int(static_cast<std::int64_t>(m_columnCount));
    THTMLWriter::Raw(*html, HTMLHeightAttrText(5));
    THTMLWriter::Raw(*html, StyleAttrText(style));
    if (m_plainBackground)
        html->Attr("background", HeaderBackgroundUrl()).Tag(">");
    else
        html->Tag(">");
    html->CR();
    html->Tag("<table><tr>");
    PagerExtra();
    const std::int32_t n = PagedRowCount();
    if (!m_rowActionMode && n > 0) {
        const std::int32_t last = LastPage();
        WritePagerCell(TStoreItem::PageFirst, 0, m_page > 0);
        // The targets are clamped because the page may lie past the end when only one page's rows
        // are held, where RenderRows does not correct it.
        WritePagerCell(TStoreItem::PagePrevious, std::clamp(m_page - 1, 0, last), m_page > 0);
        html->Tag("<td>");
        // The select widens with the digits of the page count, since the chosen entry shows both
        // numbers.
        const std::int32_t width = last < 10 ? 80 : last < 100 ? 95 : last < 1000 ? 110 : 120;
        WriteParamSelect(PageKey(), width, LinksAllowed());
        const std::string page = HTMLIntlText(THTMLTextNo::Page);
        // A long list offers the pages around this one, the first, the last and landmarks between.
        for (std::int32_t i : HTMLChoiceWindow(m_page, last, kPageWindowHalf, kChoiceLandmarks)) {
            std::string caption = page + " " + std::to_string(i + 1);
            // Pages are sent from 0 but shown from 1, and only the chosen entry carries the total:
            // page 2 of 12 reads 3/12 after the word for page.
            if (i == m_page) caption += "/" + std::to_string(last + 1);
            html->WriteOption(std::to_string(i), caption, i == m_page);
        }
        html->SelectEnd();
        html->Tag("</td>");
        WritePagerCell(TStoreItem::PageNext, std::clamp(m_page + 1, 0, last), m_page < last);
        WritePagerCell(TStoreItem::PageLast, last, m_page < last);
    }
    html->Tag("</tr></table></td></tr>");
}

// Writes one select per filter level, each limited to the rows that share the levels chosen before
// it. Writing / for the separator, the texts A/x, A/y and B/z with filter A give a first select
// with A and B, then a second with x and y.
void THTMLGrid::RenderFilterRow()
{
    THTMLBuffer* html = Builder();
    if (html == nullptr) return;
    LoadState();
    if (!m_filterOn || m_filterColumnKey == 0 || m_filterTexts == nullptr) return;
    html->Tag("<tr>").Tag("<TD align=left colspan=").Int(static_cast<std::int64_t>(m_columnCount)).Tag(">");
    const std::size_t columnIndex = FindFilterColumn(m_filterColumnKey);
    if (columnIndex != 0) {
        html->Text(m_columns[columnIndex - 1].title);
        html->Tag("&nbsp;&nbsp;&nbsp;&nbsp;");
    }
    const std::vector<std::string_view>& texts = *m_filterTexts;
    const std::string& filter = m_filterText;
    // One level more than the filter has, so that the user can narrow the choice further.
    const int levels = filter.empty() ? 0 : StrFieldCount(filter, kFilterSeparator) + 1;
    // The texts [rangeStart, rangeEnd) share the levels chosen so far.
    std::size_t rangeStart = 0;
    std::size_t rangeEnd = texts.size();
    std::string prefix;
    for (int level = 1;; ++level) {
        std::vector<std::string_view> values; // this level's values in order, a value once where it repeats
        std::int32_t selected = -1;
        std::string_view last;
        bool marked = false;
        // The bounds are copied because the loop below already narrows the range for the next
        // level.
        const std::size_t from = rangeStart;
        const std::size_t to = rangeEnd;
        const std::string_view wanted = Field(filter, level);
        for (std::size_t i = from; i < to; ++i) {
            const std::string_view v = Field(texts[i], level);
            // Only the value before is compared, which finds all repeats because the texts are
            // sorted.
            if (v.empty() || StrSameText(v, last)) continue;
            last = v;
            // The first other value after the chosen one ends its range. If none follows, the old
            // end stays. In the example above, B at index 2 closes the range of A as [0, 2).
            if (marked) {
                rangeEnd = i;
                marked = false;
            }
            if (StrSameText(v, wanted)) {
                marked = true;
                rangeStart = i;
                selected = static_cast<std::int32_t>(values.size());
            }
            values.push_back(v);
        }
        // A level without a value writes no select, and the levels end there.
        if (values.empty()) break;
        WriteParamSelect(FilterKey(), 0, true);
        html->WriteOption(prefix, "...", false);
        // Thousands of values would make the page as long: the select offers those around the chosen one,
        // the first, the last and landmarks between; choosing one brings its neighbours.
        for (std::int32_t i : HTMLChoiceWindow(
                 selected, static_cast<std::int32_t>(values.size()) - 1, kFilterWindowHalf, kChoiceLandmarks)) {
            const std::string_view value = values[static_cast<std::size_t>(i)];
            // The option sends the whole path down to this level but shows only the level's own
            // value.
            html->WriteOption(prefix + std::string(value), value, i == selected);
        }
        html->SelectEnd();
        const std::string next = prefix + std::string(wanted);
        // Once the filter has left no rows, deeper selects are not written; the filter text is
        // shown in brackets instead.
        if (level >= levels || m_filterEmptied) break;
        prefix = next + kFilterSeparator;
    }
    if (m_filterEmptied) html->Text(" (" + filter + ")");
    html->Tag("</td>").Tag("</tr>");
}

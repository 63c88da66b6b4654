#pragma once

// THTMLGrid: the table control of the list pages. A derived class supplies the rows (usually nodes),
// writes one row and gives the text of a cell; the grid keeps the columns, the page, the sort order,
// the hierarchical filter and the search text, prepares the row list (load, filter, sort) and writes
// the table: column titles with sort links, the rows of the current page, the pager and the filter row.
//
// A grid lives for one request, made by the page it is written on (THTMLBuffer::MakeControl). Its state outlives the
// request in the user's session only, under keys made of a prefix and the grid's state id:
//   "GP_<id>"  page (0-based), set by the query parameter of the same name;
//   "GO_<id>"  sort order (signed column key), set by the query parameter "FieldOrder";
//   "GF_<id>"  filter text, set by the query parameter of the same name (taken out of the query, so the
//              page's links and its form never carry it);
//   "GS_<id>"  search text, set by the posted field of the same name;
//   "GC_<id>"  rows per page fitted to the height of the browser window.
// The state id is a hash of the node's path and the page mode, "_" and the control's position in the
// page: the same grid on the same page keeps its state for the whole session, another page's grid never
// shares it, and no address of the program's memory reaches the browser.
//
// Nothing here changes a node: sorting, paging, filtering and searching only choose what is shown.
// Every text a grid writes (titles, cells of derived classes through the builder, filter values, the
// search text) is escaped by the builder; filter values travel through the grid script (WGridGo), which
// codes every byte that the query decoding would otherwise take apart ("&", "=", "%", "#", accents).

#include "html/HTMLControl.h"
#include "html/HTMLText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TNodPropGridPref;

// Alignment codes of a column.
enum class TGridAlign : std::uint8_t {
    None = 0,
    Left = 1,
    Center = 2,
    Right = 3,
    Justify = 4,
};

struct THTMLGridColumn {
    std::int32_t width = 0; // pixels when positive, per cent when negative, none when 0
    TGridAlign align = TGridAlign::None;
    std::string title; // at most 31 characters
    bool sortable = false;
    bool filterable = false;
    std::uint32_t key = 0;
};

// The grid's look: the style record (text colour, background, second background = cell borders), the
// frame colour (also the background of the title and pager rows) and the background picture.
struct THTMLGridStyle {
    THTMLStyleRecord style;
    std::int32_t frameColour = 0;
    std::int32_t backgroundImage = 0;
};
THTMLGridStyle HTMLGridDefaultStyle();

// What a grid drawn inside a synoptic actor takes from the actor (the creator owns it and keeps it for the
// grid's life): the actor, whether links are off (no sort and no pager links), the element style of the table,
// the actor's item URL of an element kind with the request's query as the grid has just set it (the page's
// click sub-page naming the actor's element, so that sorting and paging, kind 3, come back through the page
// the actor is on), and the actor's element id of kind 3 (the pager select's name). With an options record the table is
// framed, its rows keep the style as given, the rows per page are never fitted to the window, and the grid's session
// state is the actor's own, the same in the page's every sub-page.
struct THTMLGridOptions {
    TNod* actor = nullptr;
    std::uint8_t linksDisabled = 0;
    THTMLGridStyle style;
    std::function<std::string(THTMLBuffer& html, std::int32_t kind)> itemUrl;
    std::string controlName;
};
// The grid style of an actor's effective style record: its colours and font; the frame colour is the record's
// fourth colour.
THTMLGridStyle HTMLGridActorStyle(const THTMLStyleRecord& style);

enum class TGridSortLinks : std::uint8_t {
    Yes,
    No
};

class THTMLGrid : public THTMLGridAbstract {
public:
    static constexpr std::size_t kMaxColumns = 30;
    static constexpr std::size_t kTitleMax = 31;
    static constexpr std::int32_t kRowHeight = 26;
    static constexpr char kFilterSeparator = '.';
    // The posted action of the search row's cancel and enable buttons.
    static constexpr int kSearchCancel = 10;
    static constexpr int kSearchEnable = 12;

    // filterColumnKey: the column whose texts the hierarchical filter walks (0 for none); defaultSort:
    // the signed key used when neither the query nor the session names one (negative: descending);
    // rowsPerPage: above 0 a fixed count, 0 or below fitted to the window (below 0 keeps that many rows
    // free for what the page writes besides the grid).
    THTMLGrid(TNod* node, std::uint32_t filterColumnKey, std::int32_t defaultSort, TGridSortLinks sortLinks,
        std::int32_t rowsPerPage);
    ~THTMLGrid() override;

    // ---- Configuration (before Prepare)
    void AddColumn(std::int32_t width, TGridAlign align, std::string_view title, bool sortable, bool filterable,
        std::uint32_t key);
    std::size_t ColumnCount() const { return m_columnCount; }
    // The column at a 1-based index; false and a zeroed record outside 1..count.
    [[nodiscard]] bool GetColumn(std::size_t index, THTMLGridColumn& column) const;
    std::size_t FindSortColumn(std::uint32_t key) const;
    std::size_t FindFilterColumn(std::uint32_t key) const;
    // Negative: descending.
    void SetSort(std::int32_t signedKey);
    std::uint32_t SortKey() const { return m_sortKey; }
    [[nodiscard]] bool Descending() const { return m_descending; }
    void SetHeaderOn(bool on) { m_headerOn = on; }
    void SetPagerOn(bool on) { m_pagerOn = on; }
    void SetFilterOn(bool on) { m_filterOn = on; }
    void SetFillHeight(bool on) { m_fillHeight = on; }
    void SetRowActionMode(bool on) { m_rowActionMode = on; }
    void SetDropRowText(std::int32_t textNumber) { m_dropRowText = textNumber; }
    void SetSearchableColumns(std::string_view text) { m_searchableColumns = text.substr(0, kHTMLTextMax); }
    void SetStyle(const THTMLGridStyle& style);
    const THTMLGridStyle& Style() const { return m_style; }
    // Draws the grid inside a synoptic actor (see THTMLGridOptions); nil draws it on the node's page. Before
    // the state is read (Prepare, Page).
    void SetOptions(const THTMLGridOptions* options);
    const THTMLGridOptions* Options() const { return m_options; }
    // Whether sort and pager links are written: always on a node's page, in an actor unless it turns them off.
    [[nodiscard]] bool LinksAllowed() const { return m_options == nullptr || m_options->linksDisabled == 0; }
    // In an actor: a button that posts the synoptic page's form to the actor's item URL of that kind with the
    // query parameter "NOD" naming a node (a followed link changes nothing; the actor's node acts on a POST).
    void WriteItemPostButton(std::int32_t kind, std::string_view nodePath, std::int32_t image, std::string_view title,
        std::string_view cssClass);
    [[nodiscard]] bool SmallText() const { return m_smallText; }
    [[nodiscard]] bool BoldText() const { return m_boldText; }

    // Turns the search row on and reads the posted search text (action 10 clears it). Call it before
    // the page is written: reading the posted form starts the page again when nothing was posted.
    [[nodiscard]] bool ApplyPost();
    // Columns from a table set-up: its text style, then AddPrefColumn for each slot in order.
    void ApplyPref(const TNodPropGridPref* pref);

    // ---- State (the session's, read at the first use)
    std::int32_t Page();
    std::int32_t RowsPerPage() const { return m_rowsPerPage; }
    const std::string& FilterText();
    std::string SearchText();
    [[nodiscard]] bool FilterEmptied() const { return m_filterEmptied; }
    const std::string& StateId();
    std::string PageKey() { return "GP_" + StateId(); }
    std::string FilterKey() { return "GF_" + StateId(); }
    std::string SearchKey() { return "GS_" + StateId(); }
    std::string FitKey() { return "GC_" + StateId(); }
    std::string SortSessionKey() { return "GO_" + StateId(); }

    // ---- Preparation and rendering
    void Prepare() override; // LoadRows, ApplyFilter, Sort
    void Render() override;
    void RenderHeader() override;
    void RenderRows() override;
    void RenderFooter() override; // the pager
    void RenderFilterRow();
    virtual void RenderTrailer() { }
    // Rows per page fitted to the window height (the header calls it).
    void FitRowsPerPage();
    // Whether the running row number n is on the current page.
    [[nodiscard]] bool RowVisible(std::int32_t n);
    // Opens a row of a derived class's RenderRow with the row style (and a class name a page's script or
    // test finds the row by, when one is given).
    void RowBegin(std::string_view cssClass = {});

    // The heap sort's and the filter's comparison: CellText of both, ignoring ASCII case.
    int CompareCellText(void* first, void* second, std::uint32_t key);
    void ApplyFilter();
    void Sort();

    // ---- What derived classes supply
    virtual void LoadRows() { }
    virtual void RenderRow(void* /*row*/, std::size_t /*index*/) { }
    virtual void RowAction(void* /*row*/) { }
    virtual int CompareRows(void* /*first*/, void* /*second*/, std::uint32_t /*key*/) { return 0; }
    virtual std::string CellText(void* /*row*/, std::uint32_t /*key*/) { return {}; }
    virtual void AddPrefColumn(std::uint8_t /*choice*/) { }
    virtual void PagerExtra() { }
    virtual void RenderColumnHeader(std::size_t index);
    // The rows as text lines (fields separated by the separator) for a download.
    virtual void ExportText(std::string& /*out*/, char /*separator*/) { }

    // A derived class that walks its source in the shown order itself, testing its filters on the way, may
    // hold only the current page's rows: it says how many rows the list has in all and, when the filter
    // column is on (FilterApplies), the distinct texts of that column over the list before the text filter,
    // in CompareCellText's order (views that outlive the request's rendering). Not with a drop row or in
    // row-action mode.
    void SetPageRows(std::int32_t listed, std::vector<std::string_view> filterTexts);
    [[nodiscard]] bool HoldsPageRowsOnly() const { return m_pageRowsOnly; }
    // Every row of the list loaded, filtered and sorted (after SetPageRows: for what acts on the whole list).
    void PrepareAllRows();
    [[nodiscard]] bool PagerOn() const { return m_pagerOn; }
    [[nodiscard]] bool RowActionMode() const { return m_rowActionMode; }
    [[nodiscard]] bool HasDropRow() const { return m_dropRowText != 0; }
    // Whether the text filter applies: it is on, and its column is shown.
    [[nodiscard]] bool FilterApplies() const;
    // Whether a text of the filter column passes the filter text (its levels, ignoring case).
    [[nodiscard]] bool FilterPasses(std::string_view text);
    // The current page brought back inside the list, when the list has shrunk below it.
    void ClampPage();
    // The rows of the list (those a page shows and those it does not).
    std::int32_t ListedRowCount() const;
    // The number of rows the pager counts (the drop row included).
    std::int32_t PagedRowCount() const;
    // The last page, (N - 1) / R (0 when R is below 1 or there is no row).
    std::int32_t LastPage() const;

protected:
    // A select whose choice reloads the page with the query parameter key set to the chosen value; the
    // caller writes the options and SelectEnd.
    void WriteParamSelect(std::string_view key, std::int32_t width, bool enabled);
    void WritePagerCell(std::int32_t image, std::int32_t targetPage, bool enabled);
    // The node's page in the current page mode with the current query; in an actor, its item URL.
    std::string PageUrl() const;
    // Skin picture 23 (the grid's header background), the store's own when no skin gives one.
    static std::string HeaderBackgroundUrl();

private:
    void LoadState();
    std::string StyleAttrText(const THTMLStyleRecord& style) const;

    THTMLGridStyle m_style;
    const THTMLGridOptions* m_options = nullptr;
    bool m_plainBackground = true;
    bool m_headerOn = true;
    bool m_pagerOn = true;
    bool m_filterOn = true;
    bool m_searchOn = false;
    std::string m_searchableColumns;
    std::int32_t m_rowsPerPage;
    std::int32_t m_rowsAsked; // as the page writer gave it
    bool m_fitWanted; // the rows fit the window rather than a fixed count
    std::int32_t m_dropRowText = 0;
    std::int32_t m_tableBorder = 1;
    // The filter column's distinct texts over the rows before the text filter, sorted; null when the filter
    // is off. Views into m_filterOwned, or into the derived class's texts (SetPageRows).
    std::unique_ptr<std::vector<std::string_view>> m_filterTexts;
    std::vector<std::string> m_filterOwned;
    bool m_pageRowsOnly = false;
    std::int32_t m_listed = 0;
    bool m_rowActionMode = false;
    std::array<THTMLGridColumn, kMaxColumns> m_columns {};
    std::size_t m_columnCount = 0;
    std::int32_t m_page = 0;
    std::uint32_t m_sortKey = 0;
    bool m_descending = false;
    std::int32_t m_defaultSort;
    bool m_noSortLinks;
    std::uint32_t m_filterColumnKey;
    std::string m_filterText;
    bool m_filterEmptied = false;
    bool m_fillHeight = true;
    bool m_smallText = false;
    bool m_boldText = false;
    bool m_stateLoaded = false;
    std::string m_stateId;
};

// A query with the parameter `name` taken out (split at "&" and "=" before decoding, so that a value
// coded by the grid script keeps its "&" and "="): the value decoded once, and whether the parameter
// was there.
[[nodiscard]] bool HTMLTakeRawQueryParam(std::string& query, std::string_view name, std::string& value);
// The positions of a long list of choices (0..last) that a select offers: the first and the last, a window
// of `half` on each side of the current one, and `landmarks` positions spread evenly between, so that any
// position is a few choices away while the select stays short; every position when they are few. Sorted.
std::vector<std::int32_t> HTMLChoiceWindow(
    std::int32_t current, std::int32_t last, std::int32_t half, std::int32_t landmarks);
// The grid state id of a node's page: 8 hexadecimal digits of a hash of the text, "_" and the position.
std::string HTMLGridStateId(std::string_view nodePathAndMode, int position);

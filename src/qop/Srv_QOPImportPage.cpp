// The page of the subscription directory, for installers (level 3 and above): the header "Subscription"
// with two tabs, the grid of the QOP import sites (sub-page 0) and the grid of their variables (1), both
// sortable and searched through the grid's search row. The page only shows: nothing in it changes the tree
// (the grids' search is a posted field of the page's own form, kept in the session).

#include "exchange/Ress_IE.h"
#include "exchange/Ress_IESiteTele.h"
#include "html/GUI_Menu.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLGrid.h"
#include "html/HTMLStore.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "qop/Srv_QOPImport.h"
#include "resources/Ress_Folder.h"
#include "store/StoreItems.h"

#include <string>

namespace {

// WriteHTMLPage and AddMenuEntry both use this level, so changing it here keeps the page's refusal
// and the menu entry in step.
constexpr std::uint8_t kPageLevel = 3;
constexpr std::int32_t kImageCheck = TStoreItem::ButtonValidate;
constexpr std::int32_t kImageFault = 35159;
constexpr std::int32_t kImageSubscription = 4878;

constexpr std::int32_t kTextStatus = 1612657;
constexpr std::int32_t kTextLegend = 2901501;

// These values are the column keys given to AddColumn, and they come back in CompareRows, CellText
// and RenderRow. The cells are chosen by key and not by position, so the AddColumn calls can be
// reordered without touching the row code.
enum class TSiteColumn : std::uint8_t {
    Icon = 1,
    Date,
    Site,
    Status,
    Connection,
    Transaction,
};
enum class TItemColumn : std::uint8_t {
    Icon = 1,
    Date,
    Site,
    Legend,
    Imported,
    Exported,
    Address,
    Write,
    Read,
    Fault,
};
// A scoped enum does not convert to an integer by itself, while the grid's keys are plain 32-bit
// numbers. The methods that receive a key cast it back to the enum.
template <class E> constexpr std::uint32_t Key(E column) { return static_cast<std::uint32_t>(column); }

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// A stamp of 0 means no date and gives an empty cell rather than the text of the zero second. The
// search tests this same text, so what it matches is what the cell shows.
std::string DateText(std::uint32_t localSeconds)
{
    return localSeconds != 0 ? SecondsToText(localSeconds, kDateLong) : std::string();
}

// A site without a target shows dashes, and since LoadRows searches this same text, the dashes
// take part in the search too.
std::string ConnectionText(TNodRessIESite& site)
{
    TNod* target = site.ConnexionTarget();
    return target != nullptr ? target->GetCaption() : std::string("---");
}

std::string AddressText(TNodRessImportExport& variable)
{
    TNodPropIEAddress* address = variable.AddressProp();
    return address != nullptr ? address->AddressText() : std::string();
}

// Answers null when no import site stands above the variable. Callers either test for null or
// compare the result with a site they already hold.
TNodRessIESite* SiteOf(TNod& variable)
{
    TNod* holder = variable.ParentOfClass(TNodRessIESiteTeleQOPImport::StaticClass());
    return holder != nullptr ? holder->As<TNodRessIESite>() : nullptr;
}

// Does nothing when there is no resource folder, which leaves the grid without rows. The next node
// is looked up from the one just visited, so the visitor must not delete or move the site it is
// given.
template <class F> void ForEachSite(F&& visit)
{
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr) return;
    for (TNod* node = folder->NextInTreeOfClass(folder, TNodRessIESiteTeleQOPImport::StaticClass()); node != nullptr;
         node = node->NextInTreeOfClass(folder, TNodRessIESiteTeleQOPImport::StaticClass()))
        if (auto* site = node->As<TNodRessIESite>()) visit(*site);
}

// The cell is written even when the image is not, so that the cells after it stay under their own
// headings.
void WriteImageCell(THTMLBuffer& html, bool on, std::int32_t image)
{
    html.Tag("<td align=\"center\">");
    if (on) html.WriteLibImage(image);
    html.Tag("</td>");
}

// A node whose icon number is 0 gets the default icon, so the link in the cell still has an image.
void WriteIconCell(THTMLBuffer& html, TNod& node)
{
    const std::int32_t icon = node.GetIcon() != 0 ? node.GetIcon() : TStoreItem::IconDefault;
    html.WriteToolCellImageLink(&node, 0, node.GetCaption(), icon, "");
}

// The sites of the subscriptions.
class THTMLGridQOPImportSite final : public THTMLGrid {
public:
    explicit THTMLGridQOPImportSite(TNodQOPImport& directory)
        : THTMLGrid(&directory, 0, Key(TSiteColumn::Site), TGridSortLinks::Yes, 0)
    {
        AddColumn(1, TGridAlign::Center, "", false, false, Key(TSiteColumn::Icon));
        AddColumn(0, TGridAlign::Left, "Date", true, false, Key(TSiteColumn::Date));
        AddColumn(200, TGridAlign::Left, "Site", true, false, Key(TSiteColumn::Site));
        AddColumn(200, TGridAlign::Left, T(kTextStatus), true, false, Key(TSiteColumn::Status));
        AddColumn(200, TGridAlign::Left, T(TQOPImportText::Connection), true, false, Key(TSiteColumn::Connection));
        AddColumn(0, TGridAlign::Right, T(TQOPImportText::Transaction), true, false, Key(TSiteColumn::Transaction));
        // These four titles match the four texts tested in LoadRows. A column added to one list
        // has to be added to the other, or the search row would announce something different from
        // what is searched.
        SetSearchableColumns("Date, Site, " + T(kTextStatus) + ", " + T(TQOPImportText::Connection));
    }
    void LoadRows() override
    {
        const std::string search = SearchText();
        ForEachSite([&](TNodRessIESite& site) {
            // A site is left out only when the search is not empty and none of the four texts
            // contains it; one match is enough to keep it. The return leaves the visitor alone, so
            // the walk goes on with the next site.
            if (!search.empty() && !StrContainsText(search, DateText(site.ChangeStamp()))
                && !StrContainsText(search, site.GetSiteLabel()) && !StrContainsText(search, site.GetValueText())
                && !StrContainsText(search, ConnectionText(site)))
                return;
            // The row is kept as an untyped pointer. It must be added as TNodRessIESite*, the
            // exact type the other methods cast it back to, because a void pointer carries no
            // adjustment between base and derived classes.
            AddRow(&site);
        });
    }
    int CompareRows(void* first, void* second, std::uint32_t key) override
    {
        // Counts are compared as numbers because as text "10" would come before "9".
        if (static_cast<TSiteColumn>(key) == TSiteColumn::Transaction) {
            const auto a = static_cast<TNodRessIESite*>(first)->CountExchange();
            const auto b = static_cast<TNodRessIESite*>(second)->CountExchange();
            // The answer is 0 for equal, 1 when the first is greater and 2 when it is smaller: 12
            // against 9 gives 1, 3 against 9 gives 2.
            return a == b ? 0 : a > b ? 1 : 2;
        }
        return CompareCellText(first, second, key);
    }
    std::string CellText(void* row, std::uint32_t key) override
    {
        auto* site = static_cast<TNodRessIESite*>(row);
        switch (static_cast<TSiteColumn>(key)) {
        case TSiteColumn::Date:
            return DateText(site->ChangeStamp());
        case TSiteColumn::Site:
            return site->GetSiteLabel();
        case TSiteColumn::Status:
            return site->GetValueText();
        case TSiteColumn::Connection:
            return ConnectionText(*site);
        case TSiteColumn::Transaction:
            return std::to_string(site->CountExchange());
        default:
            return {};
        }
    }
    void RenderRow(void* row, std::size_t /*index*/) override
    {
        THTMLBuffer* html = Builder();
        auto* site = static_cast<TNodRessIESite*>(row);
        // Tested before RowBegin, so that a row is never left half written.
        if (html == nullptr || site == nullptr) return;
        RowBegin("WQOPSite");
        // Column positions count from 1 up to and including ColumnCount.
        for (std::size_t i = 1; i <= ColumnCount(); ++i) {
            THTMLGridColumn column;
            if (!GetColumn(i, column)) continue;
            if (static_cast<TSiteColumn>(column.key) == TSiteColumn::Icon) {
                WriteIconCell(*html, *site);
                continue;
            }
            html->Tag("<td nowrap>");
            html->Text(CellText(site, column.key));
            html->Tag("</td>");
        }
        html->Tag("</tr>");
    }
};

// The subscribed variables of every QOP import site.
class THTMLGridQOPImportItem final : public THTMLGrid {
public:
    explicit THTMLGridQOPImportItem(TNodQOPImport& directory)
        : THTMLGrid(&directory, 0, Key(TItemColumn::Legend), TGridSortLinks::Yes, 0)
    {
        AddColumn(1, TGridAlign::Center, "", false, false, Key(TItemColumn::Icon));
        AddColumn(0, TGridAlign::Left, "Date", true, false, Key(TItemColumn::Date));
        AddColumn(0, TGridAlign::Left, "Site", true, false, Key(TItemColumn::Site));
        AddColumn(0, TGridAlign::Left, T(kTextLegend), true, false, Key(TItemColumn::Legend));
        AddColumn(80, TGridAlign::Left, T(TQOPImportText::Imported), false, false, Key(TItemColumn::Imported));
        AddColumn(80, TGridAlign::Left, T(TQOPImportText::Exported), false, false, Key(TItemColumn::Exported));
        AddColumn(0, TGridAlign::Left, T(TQOPImportText::Address), true, false, Key(TItemColumn::Address));
        AddColumn(15, TGridAlign::Center, "W", false, false, Key(TItemColumn::Write));
        AddColumn(15, TGridAlign::Center, "R", false, false, Key(TItemColumn::Read));
        AddColumn(15, TGridAlign::Center, "?", false, false, Key(TItemColumn::Fault));
        SetSearchableColumns("Date, Site, " + T(kTextLegend));
    }
    void LoadRows() override
    {
        const std::string search = SearchText();
        ForEachSite([&](TNodRessIESite& site) {
            for (TNod* node = site.NextInTreeOfClass(&site, TNodRessImportExport::StaticClass()); node != nullptr;
                 node = node->NextInTreeOfClass(&site, TNodRessImportExport::StaticClass())) {
                auto* variable = node->As<TNodRessImportExport>();
                // If one import site lies beneath another, the walk from the outer site also meets
                // the inner one's variables. With site B under site A, a variable of B is skipped
                // during A's walk, since SiteOf answers B, and is added during B's own, so it
                // appears once and is searched under the right label.
                if (variable == nullptr || SiteOf(*variable) != &site) continue;
                // The same rule as in the site grid, with the three texts named in
                // SetSearchableColumns; the address is shown but not searched.
                if (!search.empty() && !StrContainsText(search, DateText(variable->ChangeStamp()))
                    && !StrContainsText(search, site.GetSiteLabel())
                    && !StrContainsText(search, variable->GetCaption()))
                    continue;
                AddRow(variable);
            }
        });
    }
    int CompareRows(void* first, void* second, std::uint32_t key) override
    {
        return CompareCellText(first, second, key);
    }
    std::string CellText(void* row, std::uint32_t key) override
    {
        auto* variable = static_cast<TNodRessImportExport*>(row);
        switch (static_cast<TItemColumn>(key)) {
        case TItemColumn::Date:
            return DateText(variable->ChangeStamp());
        // The row holds only the variable, so its site is looked up again from the tree for each
        // cell.
        case TItemColumn::Site: {
            TNodRessIESite* site = SiteOf(*variable);
            return site != nullptr ? site->GetSiteLabel() : std::string();
        }
        case TItemColumn::Legend:
            return variable->GetCaption();
        case TItemColumn::Imported:
            return variable->GetImportText();
        case TItemColumn::Exported:
            return variable->GetExportText();
        case TItemColumn::Address:
            return AddressText(*variable);
        // The icon, W, R and fault columns have no text; RenderRow draws them as images.
        default:
            return {};
        }
    }
    void RenderRow(void* row, std::size_t /*index*/) override
    {
        THTMLBuffer* html = Builder();
        auto* variable = static_cast<TNodRessImportExport*>(row);
        if (html == nullptr || variable == nullptr) return;
        RowBegin("WQOPSubscribed");
        for (std::size_t i = 1; i <= ColumnCount(); ++i) {
            THTMLGridColumn column;
            if (!GetColumn(i, column)) continue;
            switch (static_cast<TItemColumn>(column.key)) {
            case TItemColumn::Icon:
                WriteIconCell(*html, *variable);
                break;
            case TItemColumn::Write:
                // Kind 0 ticks both W and R, kind 2 ticks W alone and kind 1 ticks R alone;
                // another kind leaves both cells empty.
                WriteImageCell(*html, variable->Kind() == 0 || variable->Kind() == 2, kImageCheck);
                break;
            case TItemColumn::Read:
                WriteImageCell(*html, variable->Kind() == 0 || variable->Kind() == 1, kImageCheck);
                break;
            case TItemColumn::Fault:
                WriteImageCell(*html, variable->Fault(), kImageFault);
                break;
            default:
                html->Tag("<td nowrap>");
                html->Text(CellText(variable, column.key));
                html->Tag("</td>");
                break;
            }
        }
        html->Tag("</tr>");
    }
};

} // namespace

void TNodQOPImport::WriteHTMLPage(THTMLPage& html)
{
    // A user of level 2 gets an emptied page and no grid is made; level 3 passes.
    if (html.UserLevel() < kPageLevel) {
        html.Clear();
        return;
    }
    // A mode other than Subscriptions falls back to Sites, and the result is stored back in the
    // page so that the mode, the header and the grid agree.
    const std::int32_t page
        = html.PageMode() == TQOPImportPage::Subscriptions ? TQOPImportPage::Subscriptions : TQOPImportPage::Sites;
    html.SetPageMode(page);
    THTMLGrid* grid = nullptr;
    if (page == TQOPImportPage::Sites)
        grid = &html.MakeControl<THTMLGridQOPImportSite>(*this);
    else
        grid = &html.MakeControl<THTMLGridQOPImportItem>(*this);
    (void)grid->ApplyPost();
    // The posted fields are applied before the grid is prepared, so that preparation sees the
    // search just sent.
    grid->Prepare();
    // Empties the page before the header is written. The grid made above is still used after this,
    // by the final Render.
    html.Clear();
    html.FormBeginHeader(
        T(TQOPImportText::Subscription), kImageSubscription, HeaderButtons({ THTMLButton::Refresh }), page, this);
    html.TabStripBegin();
    // Both tabs lead to this same node and differ only in the page number, the value that PageMode
    // is compared with above.
    html.WriteNodTabIntl(TQOPImportText::SiteList, this, 0, "", TQOPImportPage::Sites);
    html.WriteNodTabIntl(TQOPImportText::SubscriptionList, this, 0, "", TQOPImportPage::Subscriptions);
    html.TabStripEndForm(150);
    html.TableEnd();
    grid->Render();
}

void TNodRessIESiteQOP::WriteParameterRows(THTMLPage& html, bool editable)
{
    // The inherited rows come first, so the events check box is appended below them.
    TNodRessIESiteTeleQOPImport::WriteParameterRows(html, editable);
    html.WriteNodCheckBoxRow(T(TQOPImportText::EventsEnable), editable, ChildById(TQOPSiteProp::QOPEvtEnable));
}

void TNodQOPImport::AddMenuEntry()
{
    constexpr std::uint16_t kMenu = 2 * 256;
    // An entry already pointing at this node is left as it is, so repeated calls do not add a
    // second one.
    if (GUIMenuFindEntryByTarget(this, 0) == nullptr)
        (void)GUIMenuAddEntry(kMenu, kPageLevel, 0, nullptr, false, 0, this, TQOPImportText::Subscription);
}

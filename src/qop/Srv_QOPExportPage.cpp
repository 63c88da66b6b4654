// The page of the push publication directory: the operator's window on one publication. Sub-pages:
//   0 a frameset of the links frame (1) and the slide of variables (3);
//   1 the item list (the grid of the publication's items inside a drop target);
//   2 the last 50 records of the publication's ring;
//   3 the tree of published variables from which nodes are dragged onto the list;
//   4, 5 shown as 1 (older links that moved an item).
// The publication is the one named by "ITEM", kept in the session variable "QOPExport" for the frames.
//
// Safety: the page is written for installers (level 3 and above) only. The list changes (a dropped node,
// the move and delete buttons of a row, the toolbar buttons that excite the links or empty the list) only
// for a POST of the page's own form by a user whose level also reaches the publication's write level: a
// link, a reload or a query naming "NOD" or "KILL" only shows the page. Every text goes through the
// builder's escaping.

#include "comm/CommContext.h"
#include "exchange/Ress_IE.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLGrid.h"
#include "html/HTMLStore.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "qop/Srv_QOPExport.h"
#include "resources/Ress_Page.h"
#include "store/StoreItems.h"
#include "tree/NodText.h"
#include "web/Srv_Drop.h"
#include "web/WEB_HTMLExplore.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Gates the whole page, the toolbar window and the parameters tab, and is also the floor for the
// right to change the list. Raising it moves all of these together.
constexpr std::uint8_t kPageLevel = 3;
// Holds the root path of the publication last named by "ITEM". A path is kept rather than a
// pointer, so it is resolved again on each request.
constexpr std::string_view kSessionVar = "QOPExport";
constexpr std::string_view kMenuFrame = "FrQOPExportMenu";
constexpr std::string_view kSlideFrame = "FrQOPExportSlide";
// Counts ring positions visited, not rows written: positions without text use up a step too, so
// the table can hold fewer than 50 rows.
constexpr std::int32_t kLastRecords = 50;

constexpr std::int32_t kImageExcite = 29506;
constexpr std::int32_t kImageLinks = 24591;
constexpr std::int32_t kImageFault = 35159;
constexpr std::int32_t kImageCheck = TStoreItem::ButtonValidate;

constexpr std::int32_t kTextValue = 99776;
constexpr std::int32_t kTextLegend = 2901501;
constexpr std::int32_t kTextKind = 2905401;
constexpr std::int32_t kTextDelete = 2906901;

// Posted codes of the page.
constexpr int kCodeExcite = 2;
// The toolbar buttons are built with these codes and WriteHTMLPage compares them with the last
// code read from the form, so both ends must use the same constant.
constexpr int kCodeEmpty = 3;

// Commands of an item row, posted with the item's root path as the button's value.
namespace TItemOp {
// The number travels inside the button's field name and comes back through CommandA(). Zero stands
// for "no command" in WriteHTMLPage, so a new operation must not use 0.
inline constexpr std::int32_t Up = 1;
inline constexpr std::int32_t Down = 2;
inline constexpr std::int32_t Kill = 3;
} // namespace TItemOp

// Identifies a column independently of its position. Move and Kill exist only in an editable grid,
// so Icon is column 2 there and column 1 in a read-only one; code that draws cells must switch on
// this key, not on the index.
enum class TExportColumn : std::uint8_t {
    None = 0,
    Move,
    Icon,
    Date,
    Site,
    Address,
    Legend,
    Value,
    Kind,
    Write,
    Read,
    Kill,
};
constexpr std::uint32_t Key(TExportColumn column) { return static_cast<std::uint32_t>(column); }

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// Replaces each byte below 0x20 by a space, so "12", a tab and "5" become "12 5" and the length
// stays the same.
std::string WithoutControls(std::string text)
{
    // The cast matters where char is signed: a byte such as 0xE9 would read as -23 and be blanked,
    // damaging accented or multi-byte text.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return text;
}

std::int32_t ShownIcon(std::int32_t icon) { return icon != 0 ? icon : TStoreItem::IconDefault; }

// Expects local time; a caller holding UTC converts first, as WriteLastRecords does. Zero means no
// date and gives an empty cell instead of the start of the epoch.
std::string DateText(std::uint32_t localSeconds)
{
    return localSeconds != 0 ? SecondsToText(localSeconds, kDateLong) : std::string();
}

// The label of the site an item belongs to: the item itself when it is a site, the site that holds it, or
// the publication's identity for an item of the station's own tree.
std::string SiteLabelOf(TNod& item, const TNodRessQOPExport& publication)
{
    auto* site = item.As<TNodRessIESite>();
    // The cast comes first because a site does not count as its own parent here; a plain item
    // climbs to the site that holds it, and with none the identity is used.
    if (site == nullptr) {
        TNod* holder = item.ParentOfClass(TNodRessIESite::StaticClass());
        site = holder != nullptr ? holder->As<TNodRessIESite>() : nullptr;
    }
    return site != nullptr ? site->GetSiteLabel() : publication.Identity();
}

// The range test comes before the cast because the number may come from a character of a record's
// text. Anything outside 1 to 7 gives an empty name.
std::string TypeName(std::uint8_t type)
{
    return type >= 1 && type <= 7 ? QodTypeName(static_cast<TQodType>(type)) : std::string();
}

// The cell is written even when the mark is off, otherwise the cells after it would slide one
// column to the left.
void WriteImageCell(THTMLBuffer& html, bool on, std::int32_t image)
{
    html.Tag("<td align=\"center\">");
    if (on) html.WriteLibImage(image);
    html.Tag("</td>");
}

// A submit button of the page's form posting the command field "C_<op>0" with the item's path.
void WriteRowButton(THTMLBuffer& html, std::int32_t op, std::string_view caption, std::int32_t image,
    std::string_view question, std::string_view path)
{
    html.Tag("<button type=\"submit\" class=\"WQOPButton\"");
    // A browser submits only the button that was pressed, so one form can hold the buttons of
    // every row. Kill (3) is posted as "C_30".
    html.Attr("name", HTMLCtrlName(op, 0));
    // The path names the item itself, not its row number, so the command still reaches the right
    // item if the list was reordered after the page was shown.
    html.Attr("value", path);
    html.Attr("title", caption);
    // Two escapings are layered: JSStrEscape for the quoted script string, then Attr for the HTML
    // attribute around it. A refused confirmation returns false, which cancels the submit; an
    // empty question submits at once.
    if (!question.empty()) html.Attr("onclick", "return confirm('" + JSStrEscape(question) + "');");
    html.Tag(" style=\"padding:0px 2px;\">");
    html.WriteLibImageAlt(image, caption);
    html.Tag("</button>");
}

// The grid of a publication's items, in list order.
class THMLGridExport final : public THTMLGrid {
public:
    // The flag only decides which columns exist: 11 when editable, 9 otherwise. It grants nothing
    // by itself, since WriteHTMLPage tests the right again before it carries out a posted command.
    THMLGridExport(TNodQOPExport& directory, TNodRessQOPExport& publication, bool editable)
        : THTMLGrid(&directory, 0, 0, TGridSortLinks::No, 0)
        , m_publication(publication)
        , m_editable(editable)
    {
        if (m_editable) AddColumn(1, TGridAlign::Center, "", false, false, Key(TExportColumn::Move));
        AddColumn(1, TGridAlign::Center, "", false, false, Key(TExportColumn::Icon));
        AddColumn(0, TGridAlign::Left, "Date", false, false, Key(TExportColumn::Date));
        AddColumn(0, TGridAlign::Left, T(TQOPExportText::Site), false, false, Key(TExportColumn::Site));
        AddColumn(0, TGridAlign::Left, T(TQOPExportText::Address), false, false, Key(TExportColumn::Address));
        AddColumn(200, TGridAlign::Left, T(kTextLegend), false, false, Key(TExportColumn::Legend));
        AddColumn(200, TGridAlign::Left, T(kTextValue), false, false, Key(TExportColumn::Value));
        AddColumn(30, TGridAlign::Center, T(kTextKind), false, false, Key(TExportColumn::Kind));
        AddColumn(15, TGridAlign::Center, "W", false, false, Key(TExportColumn::Write));
        AddColumn(15, TGridAlign::Center, "R", false, false, Key(TExportColumn::Read));
        if (m_editable) AddColumn(1, TGridAlign::Center, "", false, false, Key(TExportColumn::Kill));
        // These three names must stay in step with the three texts that LoadRows compares with the
        // search.
        SetSearchableColumns(T(TQOPExportText::Site) + ", " + T(TQOPExportText::Address) + ", " + T(kTextLegend));
    }

    void LoadRows() override
    {
        const std::string search = SearchText();
        for (TNod* item : m_publication.Items()) {
            if (item == nullptr) continue;
            // A row is left out only when the site label, the path and the caption all fail to
            // contain the search text. An empty search keeps the full list.
            if (!search.empty() && !StrContainsText(search, SiteLabelOf(*item, m_publication))
                && !StrContainsText(search, item->GetRootPath()) && !StrContainsText(search, item->GetCaption()))
                continue;
            AddRow(item);
        }
    }
    // Returns 0 for equal, 1 when the first row comes after the second, and 2 when it comes
    // before. With the list A, B, C, comparing C with A gives 1 and A with C gives 2. Each call
    // searches the list twice from its start, so sorting cost grows quickly with long lists.
    int CompareRows(void* first, void* second, std::uint32_t /*key*/) override
    {
        // The list's own order: the order the records of a full build follow.
        const auto& items = m_publication.Items();
        const auto a = std::find(items.begin(), items.end(), static_cast<TNod*>(first));
        const auto b = std::find(items.begin(), items.end(), static_cast<TNod*>(second));
        return a == b ? 0 : a > b ? 1 : 2;
    }
    // Gives the text of the plain columns. The image and button columns fall to the default and
    // return nothing, because RenderRow draws them itself.
    std::string CellText(void* row, std::uint32_t key) override
    {
        auto* item = static_cast<TNod*>(row);
        if (item == nullptr) return {};
        switch (static_cast<TExportColumn>(key)) {
        case TExportColumn::Date:
            return DateText(item->ChangeStamp());
        case TExportColumn::Site:
            return SiteLabelOf(*item, m_publication);
        case TExportColumn::Address:
            return item->GetRootPath();
        case TExportColumn::Legend:
            return item->GetCaption();
        case TExportColumn::Value:
            return WithoutControls(item->GetValueText());
        case TExportColumn::Kind:
            return TypeName(item->Class().Info().kind);
        default:
            return {};
        }
    }
    // Follows the columns the constructor registered, so the order of cells is decided there. A
    // new text column needs a case in CellText only; one with images or buttons needs a case here
    // as well.
    void RenderRow(void* row, std::size_t /*index*/) override
    {
        THTMLBuffer* html = Builder();
        auto* item = static_cast<TNod*>(row);
        if (html == nullptr || item == nullptr) return;
        RowBegin("WQOPItem");
        const std::string path = item->GetRootPath();
        // Grid columns are numbered from 1, hence the inclusive upper bound.
        for (std::size_t i = 1; i <= ColumnCount(); ++i) {
            THTMLGridColumn column;
            if (!GetColumn(i, column)) continue;
            switch (static_cast<TExportColumn>(column.key)) {
            case TExportColumn::Move:
                html->Tag("<td nowrap>");
                WriteRowButton(*html, TItemOp::Up, "^", TStoreItem::MoveUp, {}, path);
                WriteRowButton(*html, TItemOp::Down, "v", TStoreItem::MoveDown, {}, path);
                html->Tag("</td>");
                break;
            case TExportColumn::Icon:
                html->Tag("<td>");
                html->WriteLibImageAlt(ShownIcon(item->GetIcon()), TNod::ClassCaption(item->Class()));
                html->Tag("</td>");
                break;
            case TExportColumn::Write:
                // Bit 0x20 of the attributes ticks the column headed "W", and bit 0x10 the one
                // headed "R".
                WriteImageCell(*html, (item->Attrib() & 0x20) != 0, kImageCheck);
                break;
            case TExportColumn::Read:
                WriteImageCell(*html, (item->Attrib() & 0x10) != 0, kImageCheck);
                break;
            case TExportColumn::Kill: {
                // Serves both as the button's tooltip and as the confirmation, so the user sees
                // which item is concerned before it leaves the list.
                const std::string question = T(kTextDelete) + ": " + item->GetCaption();
                html->Tag("<td>");
                WriteRowButton(*html, TItemOp::Kill, question, TStoreItem::ButtonDelete, question, path);
                html->Tag("</td>");
                break;
            }
            default:
                html->Tag("<td nowrap>");
                html->Text(CellText(item, column.key));
                html->Tag("</td>");
                break;
            }
        }
        html->Tag("</tr>");
    }

private:
    TNodRessQOPExport& m_publication;
    bool m_editable;
};

// The publication the page shows: named by "ITEM" (and then kept for the session), or the one kept.
TNodRessQOPExport* ShownPublication(THTMLBuffer& html, TNodQOPExport& directory)
{
    TNod* named = html.ItemNod(&TNodRessQOPExport::StaticClass());
    auto* publication = named != nullptr ? named->As<TNodRessQOPExport>() : nullptr;
    if (publication != nullptr) {
        (void)html.SetSessionVar(kSessionVar, publication->GetRootPath());
    } else {
        const std::string kept = html.GetSessionVarText(kSessionVar, "");
        // Looking the path up afresh means that a publication deleted or renamed since then yields
        // nil, and the caller closes the window, rather than a stale pointer being used.
        TNod* found = kept.empty() ? nullptr : directory.FindPath(kept);
        publication = found != nullptr ? found->As<TNodRessQOPExport>() : nullptr;
    }
    // Tested after both ways of finding the publication, so one remembered in the session is still
    // refused to a user below its read level.
    if (publication != nullptr && html.UserLevel() < publication->ReadLevel()) return nullptr;
    return publication;
}

std::string Title(TNodRessQOPExport& publication)
{
    return TNod::ClassCaption(publication.Class()) + " \"" + publication.GetCaption() + "\"";
}

void WriteFrameset(THTMLBuffer& html, TNodQOPExport& directory, TNodRessQOPExport& publication)
{
    // Drops whatever the builder already holds, because a frameset document needs its own doctype
    // and has no ordinary body.
    html.Clear();
    html.Tag("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" "
             "\"http://www.w3.org/TR/html4/frameset.dtd\">\r<html><head><title>")
        .Text(Title(publication))
        .Tag("</title></head>\r");
    // The slide of variables has a fixed width of 180 pixels and the list takes the rest.
    html.Tag("<frameset id=\"FrSWC\" cols=\"*,180\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r");
    // The frame addresses carry no "ITEM"; each frame finds the publication through the session
    // variable that ShownPublication set while serving the frameset.
    const auto frame = [&](std::string_view name, std::int32_t mode, std::string_view scrolling) {
        html.Tag("<frame")
            .Attr("name", name)
            .Tag(" frameborder=\"0\" framespacing=\"0\" marginheight=\"0\" marginwidth=\"0\"")
            .Attr("src", html.NodPageUrl(&directory, mode, ""))
            .Attr("scrolling", scrolling)
            .Tag(">\r");
    };
    frame(kMenuFrame, TQOPExportPage::Links, "auto");
    frame(kSlideFrame, TQOPExportPage::Variables, "no");
    html.Tag("</frameset>\r</html>\r");
}

// The last records of the ring, newest first.
void WriteLastRecords(THTMLBuffer& html, TNodRessQOPExport& publication)
{
    html.Tag("<table class=\"WQOPLast\" cellspacing=\"1\" cellpadding=\"2\" style=\"width:100%;\"><tr>");
    for (const std::string& title : { std::string("Date"), std::string("Name"), T(kTextLegend), T(kTextValue),
             T(kTextKind), std::string("R"), std::string("W"), std::string("F") })
        html.Tag("<th align=\"left\">").Text(title).Tag("</th>");
    html.Tag("</tr>");
    // The write position is the slot to be filled next, so the loop steps back before it reads.
    // With write at 20 it visits 19 down to 0, then wraps to 9999 and ends at 9970.
    std::int32_t position = publication.WritePos();
    for (std::int32_t n = 0; n < kLastRecords && publication.HasJournal(); ++n) {
        position = TNodRessQOPExport::PrevIndex(position);
        const std::string line = publication.RecordPushText(position);
        // A position without text is skipped but still counts as one of the fifty steps, which
        // bounds the loop even on an almost empty ring.
        if (line.empty()) continue;
        // Splits the line at tabs into date, name, legend, descriptor and value. Two tabs in a row
        // produce an empty field, which keeps the later fields in their places.
        std::vector<std::string> f;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // Guarantees that f[0] to f[4] exist for a short line; max keeps a longer line uncut.
        f.resize(std::max<std::size_t>(f.size(), 5));
        const std::string& descriptor = f[3];
        // The second character of the descriptor is the type digit: '6' gives 6. A missing digit
        // gives 0, and any other character falls outside 1 to 7, so TypeName shows nothing.
        const std::uint8_t type = descriptor.size() > 1 ? static_cast<std::uint8_t>(descriptor[1] - '0') : 0;
        // Checks the length first, so a short descriptor leaves the mark off instead of reading
        // past its end.
        const auto mark
            = [&](std::size_t at, char letter) { return descriptor.size() > at && descriptor[at] == letter; };
        // Records carry UTC while the page shows local time, hence the conversion below. A result
        // that is not positive leaves the date cell blank.
        const TKernelTime utc = TextToSeconds(f[0], kDateCompactLong);
        html.Tag("<tr class=\"WQOPRecord\">");
        html.Tag("<td nowrap>").Text(utc > 0 ? DateText(static_cast<std::uint32_t>(UtcToLocal(utc))) : "").Tag("</td>");
        html.Tag("<td nowrap>").Text(f[1]).Tag("</td>");
        html.Tag("<td nowrap>").Text(f[2]).Tag("</td>");
        html.Tag("<td nowrap>").Text(f[4]).Tag("</td>");
        html.Tag("<td align=\"center\">").Text(TypeName(type)).Tag("</td>");
        // The headings run R, W, F but the descriptor stores W at 2, before R at 3, so the indexes
        // 3, 2, 4 are intended.
        WriteImageCell(html, mark(3, 'R'), kImageCheck);
        WriteImageCell(html, mark(2, 'W'), kImageCheck);
        WriteImageCell(html, mark(4, 'F'), kImageFault);
        html.Tag("</tr>");
    }
    html.Tag("</table>");
}

void WriteVariables(THTMLBuffer& html, TNodQOPExport& directory)
{
    html.Clear();
    html.UseScriptLibs(THTMLLib::Drag);
    html.SetCompact();
    html.FormBeginPlain(T(TQOPExportText::Variables), &directory, 0, TQOPExportPage::Variables);
    html.FieldsetBegin(T(TQOPExportText::Variables), 0);
    // Without an explorer folder the frame shows an empty fieldset. The user's level is handed to
    // the tree along with the variable mask.
    if (TNodFolderExplore* explorer = ExplorerFolder()) {
        auto& tree = html.MakeControl<THTMLPublicVarTree>(*explorer, TExploreMask::VariableExplorer, html.UserLevel());
        tree.Render();
    }
    html.FieldsetEnd();
}

// A node dropped on the list: the posted "WDDV" (or an older form's "NOD" itself), taken out of the query.
bool TakeDroppedPath(THTMLBuffer& html, std::string& path)
{
    // Returns true as soon as "NOD" is present, even if no path can be found, so that the caller
    // can report a failed drop instead of ignoring it.
    if (!html.FindQueryParam("NOD", path, kNodPathMax)) return false;
    // WriteHTMLPage reuses the query for the next drop target, so a "NOD" left in it would be
    // carried into the following post.
    html.RemoveQueryParam("NOD");
    // An empty "NOD" only announces a drop; the path is then in the posted field.
    if (path.empty()) path = PostedDropPath(html);
    return true;
}

} // namespace

// Works in a fixed order: choose the publication, settle the sub-page, apply the posted changes,
// then write. Writing last is what makes the answer show the list as it stands after the change.
void TNodQOPExport::WriteHTMLPage(THTMLPage& html)
{
    if (html.UserLevel() < kPageLevel) {
        html.Clear();
        return;
    }
    TNodRessQOPExport* publication = ShownPublication(html, *this);
    if (publication == nullptr) {
        html.WriteCloseWindowPage();
        return;
    }
    std::int32_t page = html.PageMode();
    if (page == TQOPExportPage::MoveUp || page == TQOPExportPage::MoveDown) page = TQOPExportPage::Links;
    // The frameset and the slide return before any posted data is looked at, so a request for them
    // cannot change the list.
    if (page == TQOPExportPage::Frameset) return WriteFrameset(html, *this, *publication);
    if (page == TQOPExportPage::Variables) return WriteVariables(html, *this);
    // From here on the page is either Links or Last, and unknown numbers become Links. The grid
    // pointer further down relies on this.
    if (page != TQOPExportPage::Last) page = TQOPExportPage::Links;

    // The higher of the two levels applies: a publication with write level 1 still needs 3 here,
    // and one with write level 5 needs 5.
    const bool mayWrite = html.UserLevel() >= std::max(publication->WriteLevel(), kPageLevel);
    // mayWrite decides what is offered on the page, change decides what is carried out; a plain
    // GET by an entitled user shows the buttons but alters nothing.
    const bool change = mayWrite && html.IsPostRequest();
    html.SetEditMode(mayWrite);
    // A query's "KILL" never removes anything: removing is a row's posted button.
    (void)html.TakeKillPath();
    std::string dropped;
    TDropStatus drop = TDropStatus::None;
    if (TakeDroppedPath(html, dropped)) {
        TNod* node = dropped.empty() ? nullptr : FindPath(dropped);
        // The tests run from the request to the user to the node, and the first that fails gives
        // the status. The level test also makes a node the user may not read look the same as one
        // that does not exist.
        if (!html.IsPostRequest())
            drop = TDropStatus::NotPosted;
        else if (!mayWrite)
            drop = TDropStatus::NotAllowed;
        else if (node == nullptr || html.UserLevel() < node->ReadLevel())
            drop = TDropStatus::NotFound;
        else if (std::find(publication->Items().begin(), publication->Items().end(), node)
            != publication->Items().end())
            drop = TDropStatus::AlreadyMember;
        else {
            publication->AddItem(node);
            drop = TDropStatus::Added;
        }
    }
    if (html.PostedData()) {
        std::string value;
        int code = 0;
        int last = 0;
        std::int32_t op = 0;
        std::string itemPath;
        if (html.BeginFormRead())
            while (html.NextPostedAction(value, kHTMLTextMax, code)) {
                // Ends up as the final code of the form, which is what the two toolbar actions are
                // compared with. A row command is recognised separately, by its code, and brings
                // its path as the value.
                last = code;
                if (code == ButtonCodeOf(THTMLButton::Command)) {
                    op = html.CommandA();
                    itemPath = value;
                }
            }
        if (change) {
            TNod* item = op != 0 && !itemPath.empty() ? FindPath(itemPath) : nullptr;
            const auto& items = publication->Items();
            // Limits row commands to members of this publication. A button pressed on an outdated
            // page, whose item has already left the list, therefore does nothing.
            if (item != nullptr && std::find(items.begin(), items.end(), item) == items.end()) item = nullptr;
            if (item != nullptr && (op == TItemOp::Up || op == TItemOp::Down))
                (void)publication->MoveItem(item, op == TItemOp::Up ? -1 : 1);
            // Takes the node off the list only; the publication does not own its items, so the
            // node stays in the tree.
            if (item != nullptr && op == TItemOp::Kill) publication->RemoveItem(item);
            if (last == kCodeExcite) publication->RequestPushAll();
            if (last == kCodeEmpty) publication->ClearItems();
        }
    }
    // Stores the settled number, so that a request for 4 or 5 continues as page 1.
    html.SetPageMode(page);

    THMLGridExport* grid = nullptr;
    if (page == TQOPExportPage::Links) {
        // Made only after the posted changes, so LoadRows and CompareRows see the new membership
        // and order.
        grid = &html.MakeControl<THMLGridExport>(*this, *publication, mayWrite);
        (void)grid->ApplyPost();
        grid->Prepare();
    }
    html.Clear();
    if (mayWrite) {
        html.ToolbarAddPost(kImageExcite, T(TQOPExportText::Excite), kCodeExcite);
        html.ToolbarAddPostConfirm(TStoreItem::ButtonDelete, T(kTextDelete), T(kTextDelete) + " ?", kCodeEmpty);
    }
    html.FormBeginHeader(Title(*publication), publication->GetIcon(), THeaderButtons(), page, this);
    html.TabStripBegin();
    // The number is the length of the whole list, so it does not shrink when a search hides rows.
    html.WriteNodTab(T(TQOPExportText::Links) + " (" + std::to_string(publication->Items().size()) + ")", this, 0, "",
        TQOPExportPage::Links);
    html.WriteNodTabIntl(TQOPExportText::LastChanges, this, 0, "", TQOPExportPage::Last);
    html.TabStripEndForm(150);
    html.TableEnd();
    // The note says why a drop changed nothing; a node that joined the list shows in it.
    if (drop == TDropStatus::NotPosted || drop == TDropStatus::NotAllowed || drop == TDropStatus::NotFound)
        WriteDropNote(html, drop, 0);
    // The grid was not made for this page and its pointer is nil, so this return must stay ahead
    // of every use of it.
    if (page == TQOPExportPage::Last) return WriteLastRecords(html, *publication);
    // A reader without the right to write gets the bare grid, with neither drop target nor script
    // library.
    if (!mayWrite) return grid->Render();
    // Nodes dragged from the slide of variables (or from any page that offers them) post the form back here.
    std::string query = html.Query();
    // Leaves the query ready for another parameter: "a=1" becomes "a=1&", while an empty query
    // stays empty.
    if (!query.empty() && query.back() != '&') query += '&';
    html.UseScriptLibs(THTMLLib::Drag);
    // The minimum height leaves room to drop the first node on when the list has no rows.
    html.Tag("<table style=\"width:100%;\"><tr><td><div id=\"WQOPDrop\" style=\"min-height:300px;\"");
    HTMLDropSubmitAttr(html, this, TQOPExportPage::Links, query, "NOD");
    html.Tag(">");
    grid->Render();
    html.Tag("</div></td></tr></table>");
}

// ---- the publication's own page -------------------------------------------------------------------------------

void TNodRessQOPExport::WriteToolbar(THTMLPage& html)
{
    TNodRess::WriteToolbar(html);
    TNod* directory = CommContext().qopExportDirectory;
    // The window is served by the directory, so without one there is nothing to open. The level
    // matches the test in WriteHTMLPage, which would answer lower users with an empty page.
    if (directory == nullptr || html.UserLevel() < kPageLevel) return;
    // The window opens on the directory's frameset, with "ITEM" naming this publication; that
    // first request stores the path the two frames depend on.
    html.ToolbarAddWindow(kImageLinks, TQOPExportText::Links, TResizable::Yes, 700, 1000, "WQOPExport",
        UrlParamNod("ITEM", this), TQOPExportPage::Frameset, directory);
}

void TNodRessQOPExport::WriteExtraActions(THTMLPage& html)
{
    TNodRess::WriteExtraActions(html);
    // Must agree with the level test in ParameterPage, otherwise a tab would be offered that leads
    // back to the base page.
    if (html.UserLevel() >= kPageLevel)
        html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
}

void TNodRessQOPExport::ParameterPage(THTMLPage& html)
{
    // Any other sub-page, or a user below the level, is left to the base class.
    if (html.PageMode() != TRessPage::Parameters || html.UserLevel() < kPageLevel) {
        TNodRess::ParameterPage(html);
        return;
    }
    // Seeing the tab and changing its values are separate rights: an installer without write
    // access gets the same rows, not editable.
    const bool editable = html.MayWrite(*this);
    namespace P = TQOPExportProp;
    html.FormTableBegin(300, 23);
    html.WriteNodValueRow(T(TQOPExportText::Connection), 50, "", ChildById(P::PushCnx), editable, false);
    html.WriteNodCheckBoxRow(T(TQOPExportText::AutoStart), editable, ChildById(P::PushAutoStart));
    html.WriteNodValueRow(T(TQOPExportText::WatchDog), 6, "", ChildById(P::PushWatchDog), editable, false);
    // These options have no store text, so the property names serve as labels and are not
    // translated.
    for (const auto& [name, id] : { std::pair { "PushJrnl", P::PushJrnl }, { "PushRoute", P::PushRoute },
             { "PushOnCnx", P::PushOnCnx }, { "PushLast", P::PushLast }, { "TraceIdentExt", P::TraceIdentExt } })
        html.WriteNodCheckBoxRow(name, editable, ChildById(id));
    html.WriteSectionRow(T(TQOPExportText::Identity));
    html.WriteNodValueRow("PushIdentity", 40, "", ChildById(P::PushIdentity), editable, false);
    // Plain text rather than a field: it shows the result of Identity(), the same text SiteLabelOf
    // gives for items that belong to no site.
    html.WriteTextRow(T(TQOPExportText::Published), Identity());
    html.TableEnd();
}

// The pages of the standard terminal and of its module: the terminal's parameters (sub-page 34) and its
// journal group editor (35), shown on their own or inside the module's page; the module's tab of the sets
// offered by the "Status" menu (37). Every change comes from a POST of the page's own form by a user of
// level 3 who may write the node; the codes are password inputs that are never filled in.

#include "html/HTMLGrid.h"
#include "html/HTMLWriters.h"
#include "kelbus/Ress_Visual.h"
#include "kernel/K2Intl.h"
#include "resources/Ress_Page.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_Set.h"
#include "web/Srv_Attrib.h"
#include "web/Srv_Drop.h"
#include "web/Srv_Set.h"

#include <algorithm>

namespace {

namespace P = TVisualStdProp;

constexpr std::uint8_t kPageLevel = 3;
// The command of a set row's remove button: "C_<op><place>", place 1-based in the list.
constexpr std::int32_t kRemoveSetOp = 1;
constexpr std::int32_t kImageExplorer = 24591;
constexpr std::int32_t kExplorerKinds = 196559;

// The sets offered to the "Status" menu, with a button each that takes one out of the list.
class THTMLGridVisualSet : public THTMLGrid {
public:
    THTMLGridVisualSet(TNodRessKelBusVisual& module, bool editable)
        : THTMLGrid(&module, 0, 0, TGridSortLinks::No, 20)
        , m_module(module)
        , m_editable(editable)
    {
        AddColumn(10, TGridAlign::Center, "", false, false, 1);
        AddColumn(200, TGridAlign::Left, IntlText(TVisualText::Legend), false, false, 2);
        AddColumn(10, TGridAlign::Center, "", false, false, 3);
    }
    // The rows are the member nodes themselves, handed over as TNod pointers; CellText and
    // RenderRow cast the void pointer back to TNod, so AddRow must get that same type. Members
    // that are not a TNodSet get no row, so a row's position can differ from the member's place in
    // the list.
    void LoadRows() override
    {
        if (TNodSet* list = m_module.SetList())
            for (TNod* member : list->Members())
                if (member->As<TNodSet>() != nullptr) AddRow(member);
    }
    std::string CellText(void* row, std::uint32_t key) override
    {
        auto* set = static_cast<TNod*>(row);
        return set != nullptr && key == 2 ? set->GetCaption() : std::string();
    }
    void RenderRow(void* row, std::size_t /*index*/) override
    {
        THTMLBuffer* html = Builder();
        auto* set = static_cast<TNod*>(row);
        TNodSet* list = m_module.SetList();
        if (html == nullptr || set == nullptr || list == nullptr) return;
        const std::vector<TNod*>& members = list->Members();
        // The place counts every member, not just the rows: in a list of a set, another node and a
        // set, the last one is the second row but has place 3, and OnWebCommand then takes
        // members[2]. A set not found in the list gives the size plus 1, which OnWebCommand
        // refuses.
        const auto place
            = static_cast<std::int32_t>(std::find(members.begin(), members.end(), set) - members.begin()) + 1;
        RowBegin("WVisualSetRow");
        html->WriteToolCellImageLink(set, 0, set->GetCaption(), set->GetIcon(), "");
        html->Tag("<td nowrap>");
        html->WriteNodLink(set, 0, 0, 0, "", set->GetCaption(), "");
        html->Tag("</td><td>");
        if (m_editable) html->WriteCommandButton(kRemoveSetOp, place, 30, 0, "X");
        html->Tag("</td></tr>");
    }

private:
    TNodRessKelBusVisual& m_module;
    bool m_editable;
};

// The level and the write right decide whether the pages offer editing; a change needs a POST as
// well, so merely opening a link alters nothing through the handlers that ask here.
bool MayChange(THTMLPage& html, const TNod& node)
{
    return html.IsPostRequest() && html.UserLevel() >= kPageLevel && html.MayWrite(node);
}

} // namespace

// ---- the terminal --------------------------------------------------------------------------------------

void TNodVisualStd::WriteParameterPage(THTMLPage& html)
{
    // PageMode chooses what is written, so a caller must set it first: kPageGroups gives the group
    // table, anything else the parameter form.
    if (html.UserLevel() < kPageLevel) return;
    const bool editable = html.MayWrite(*this);
    if (html.PageMode() == kPageGroups) {
        TNodAttribFolderGroup* groups = AttribGroupFolder(this);
        if (groups == nullptr || groups->FirstChild() == nullptr) return;
        WriteSetCheckTable(html, *groups, ChildById(P::Group), editable, false);
        return;
    }
    html.FormTableBegin(250, 23);
    html.FieldRowBegin(IntlText(TVisualText::DisplayRow));
    const struct {
        std::int32_t text;
        std::int32_t id;
    } display[] = { { TVisualText::Log, P::JrnlEnabled }, { TVisualText::Zones, P::ZoneEnabled },
        { TVisualText::Status, P::EtatEnabled }, { TVisualText::Histories, P::TraceEnabled } },
      protect[] = { { TVisualText::Log, P::JrnlCodeProtect }, { TVisualText::Zones, P::ZoneCodeProtect },
          { TVisualText::Status, P::EtatCodeProtect }, { TVisualText::Histories, P::TraceCodeProtect } };
    for (const auto& box : display) {
        html.WriteNodCheckBox(editable, ChildById(box.id));
        html.Text(IntlText(box.text)).Tag("&nbsp; ");
    }
    html.FieldRowEnd();
    html.FieldRowBegin(IntlText(TVisualText::Protection));
    for (const auto& box : protect) {
        html.WriteNodCheckBox(editable, ChildById(box.id));
        html.Text(IntlText(box.text)).Tag("&nbsp; ");
    }
    html.FieldRowEnd();
    html.FieldRowBegin(IntlText(TVisualText::EventLogGroups));
    html.WriteNodWindowButton(this, kPageGroups, 100, 400, 600, IntlText(TVisualText::Edit), "WVisualGroups", "");
    html.FieldRowEnd();
    // The codes are never sent to the browser: an empty post keeps them.
    html.WriteNodValueRow(IntlText(TVisualText::ViewingPassword), 16, "", ChildById(P::CodeCons), editable, true);
    html.WriteNodValueRow(IntlText(TVisualText::ControlPassword), 16, "", ChildById(P::CodeComm), editable, true);
    // Only the first three characters serve as the unit: a text "Second" makes the label end in "
    // (Sec)".
    const std::string second = IntlText(TVisualText::Second);
    html.WriteNodValueRow(IntlText(TVisualText::Temporizing) + " (" + second.substr(0, 3) + ")", 4, "",
        ChildById(P::Delay), editable, false);
    if (editable) html.WriteButtonRow("", IntlText(TVisualText::Refresh), 100, kButtonRefresh);
    html.TableEnd();
}

void TNodVisualStd::WriteHTMLPage(THTMLPage& html)
{
    const std::int32_t page = html.PageMode();
    if (page != kPageParameters && page != kPageGroups) {
        TNodScreen::WriteHTMLPage(html);
        return;
    }
    if (html.BeginFormRead()) {
        // The group editor's check table, applied before the page shows it again.
        if (page == kPageGroups && MayChange(html, *this))
            if (TNodAttribFolderGroup* groups = AttribGroupFolder(this))
                AttribSetApplyForm(html, *groups, ChildById(P::Group));
        (void)html.BeginFormRead();
        std::string value;
        int code = 0;
        // The loop runs through all the posted actions and acts on Refresh alone, which attaches
        // this screen again on the terminals watching it.
        while (html.NextPostedAction(value, 255, code))
            if (code == kButtonRefresh && MayChange(html, *this)) NotifySessions(*this);
    }
    // Cleared after the post is applied, so the form below is written from the values as they are
    // now.
    html.Clear();
    const bool editable = html.UserLevel() >= kPageLevel && html.MayWrite(*this);
    html.SetEditMode(editable);
    html.FormBeginHeader(IntlText(Class().Info().caption) + " \"" + GetCaption() + "\"", GetIcon(),
        editable ? HeaderButtons({ THTMLButton::Validate, THTMLButton::Cancel }) : HeaderButtons({}), page, this);
    WriteParameterPage(html);
}

// ---- the module -------------------------------------------------------------------------------------

void TNodRessKelBusVisual::WriteExtraActions(THTMLPage& html)
{
    TNodRessKelBusSite::WriteExtraActions(html);
    // Leaving out the tabs does not close the pages: ParameterPage and OnWebCommand test the level
    // again, since a page mode can be asked for without its tab.
    if (html.UserLevel() < kPageLevel) return;
    html.WriteNodTabIntl(TVisualText::Parameters, this, 0, "", kTabParameters);
    html.WriteNodTabIntl(TVisualText::Sets, this, 0, "", kTabSets);
}

void TNodRessKelBusVisual::WriteToolbar(THTMLPage& html)
{
    TNodRessKelBusSite::WriteToolbar(html);
    if (html.PageMode() != kTabSets || html.UserLevel() < kPageLevel) return;
    if (TNod* explorer = ExplorerFolderOf(*this))
        html.ToolbarAddWindow(kImageExplorer, TDropText::VariableExplorer, TResizable::Yes, 800, 400, "WFExplorateur",
            "SET=" + std::to_string(kExplorerKinds) + "&", 0, explorer);
}

void TNodRessKelBusVisual::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    TNodRessKelBusSite::OnWebCommand(html, text, code);
    if (!MayChange(html, *this)) return;
    if (code == kButtonShow) {
        // Writing true to Show runs TNodScreen::WriteShow, which switches the watching terminals
        // to this screen; nothing is stored, so the same command works again next time.
        if (TNodVisualStd* terminal = Terminal()) (void)terminal->SetPropBool(TNodScreen::kPropShow, true);
        return;
    }
    if (code == kButtonDelete && Parent() != nullptr) {
        // The parent is fetched before FreeLater, as the redirect needs it once this node is on
        // its way out.
        TNod* parent = Parent();
        if (FreeLater()) html.WriteRedirectPage(parent, 0, {});
        return;
    }
    if (code == ButtonCodeOf(THTMLButton::Command) && html.CommandA() == kRemoveSetOp) {
        TNodSet* list = SetList();
        // The place comes from the request, so both ends are tested: with three members, 1 to 3
        // map to members 0 to 2, while 0 and 4 do nothing. A negative number becomes a huge one in
        // std::size_t and fails the upper bound.
        const std::size_t place = html.CommandB();
        if (list != nullptr && place >= 1 && place <= list->Members().size())
            (void)RemoveSet(list->Members()[place - 1]);
    }
}

void TNodRessKelBusVisual::ParameterPage(THTMLPage& html)
{
    const std::int32_t page = html.PageMode();
    TNodVisualStd* terminal = Terminal();
    if ((page == kTabParameters || page == TNodVisualStd::kPageGroups || page == kTabParameters + 2)
        && html.UserLevel() >= kPageLevel) {
        if (terminal == nullptr) return;
        // WriteParameterPage chooses by PageMode, so the module's tab number is replaced by
        // kPageParameters for the call and put back afterwards. kPageGroups already means the
        // right thing there and passes unchanged.
        if (page != TNodVisualStd::kPageGroups) html.SetPageMode(TNodVisualStd::kPageParameters);
        terminal->WriteParameterPage(html);
        html.SetPageMode(page);
        return;
    }
    if (page == kTabSets && html.UserLevel() >= kPageLevel) {
        const bool editable = html.MayWrite(*this);
        // A node dropped on the list: the posted "NOD" (or the library's "WDDV") names it.
        std::string path;
        if (html.FindQueryParam("NOD", path, kNodPathMax)) {
            // NOD is taken out because Query() below becomes the base of the next drop's query;
            // left in, the old node would be sent along with the new one.
            html.RemoveQueryParam("NOD");
            if (path.empty()) path = PostedDropPath(html);
            TNod* node = path.empty() || Root() == nullptr ? nullptr : Root()->FindPath(path);
            // Besides the right to change the module, the user needs the read level of the dropped
            // node, so a node above that level cannot be listed. This runs before the grid is
            // made, so a set just added already has its row.
            if (node != nullptr && MayChange(html, *this) && html.UserLevel() >= node->ReadLevel()) (void)AddSet(node);
        }
        auto& grid = html.MakeControl<THTMLGridVisualSet>(*this, editable);
        grid.Prepare();
        std::string query = html.Query();
        // A trailing "&" lets the next parameter follow directly: "A=1" becomes "A=1&", and an
        // empty query stays empty.
        if (!query.empty() && query.back() != '&') query += '&';
        html.UseScriptLibs(THTMLLib::Drag);
        html.Tag("<div id=\"WVisualSetDrop\" style=\"min-height:200px;\"");
        HTMLDropSubmitAttr(html, this, kTabSets, query, "NOD");
        html.Tag(">");
        grid.Render();
        html.Tag("</div>");
        return;
    }
    // Users below level 3 who ask for one of the tabs above also end here, as both tests fail for
    // them.
    TNodRessKelBusSite::ParameterPage(html);
}

// The telegestion pages: the folder's list of agents, an agent's page with its tabs, the grids of agents,
// targets and actions, and the agent select of the pages that point to an agent.

#include "telegestion/Tele_Page.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "telegestion/Tele_Agent.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Text.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <vector>

namespace {

// Builds the telegestion web pages: the folder page, its side menu, and an agent's page with tabs.
// Each page first handles what was posted, redirecting after a successful command, and then draws
// its forms and grids. A grid loads bare node or action pointers as rows, and the same pointers
// come back to its cell, comparison and row methods, which cast them to the type that was loaded.
// An action button posts the action's number, which TelePostedActionCommand reads on the folder
// page and on the agent page alike. For that reason the command has to run before a grid collects
// its rows.
constexpr std::uint32_t Key(TTeleColumn column) { return static_cast<std::uint32_t>(column); }
// Three-way comparison in the grids' own code: 0 for equal, 1 when a is larger, 2 when a is
// smaller. For example 3 against 5 gives 2, not a negative number, so the result can't be replaced
// by a subtraction.
int CompareNumbers(std::int64_t a, std::int64_t b) { return a == b ? 0 : a > b ? 1 : 2; }

constexpr std::int32_t kAgentRows = 20;
constexpr std::int32_t kActionRows = 10;
constexpr int kDateFormat = 2;
// Seconds between two reloads of an agent's Targets and Actions tabs; the Parameters tab gets no
// refresh.
constexpr std::uint16_t kRefreshSeconds = 10;
// The level that manages agents and actions.
constexpr std::uint8_t kManageLevel = 3;
// Longest posted value accepted by the two field reads. A 32-bit action number has at most 10
// digits, so 15 leaves room for it.
constexpr std::size_t kFieldMax = 15;
// The agent page's posted buttons: back to the folder.
constexpr int kButtonBack = 19;
// The folder page's creation button.
constexpr int kButtonCreate = 13;
// The pictures of an action's commands: abort a pending one, delete an ended one.
constexpr std::int32_t kAbortImage = 2476800;
constexpr std::int32_t kDeleteImage = 27062;

// The agent page's modes, as carried by its tabs and given back by PageMode. Parameters has to
// stay 0, because redirects and links with mode 0 are meant to open it. Agent classes may add
// modes of their own, so a value cast to this enum may match none of its names.
enum class TAgentPage : std::int32_t {
    Parameters = 0,
    Targets = 1,
    Actions = 2,
};

// A phase or result cell: its picture and its name; an empty name (a retry's "in progress") leaves it empty.
void WritePictureCell(THTMLBuffer& html, std::int32_t image, const std::string& text)
{
    // The cell is opened and closed even when the text is empty; without it the row's later cells
    // would move one column to the left.
    html.Tag("<td>");
    if (!text.empty()) {
        html.WriteLibImageAlt(image, text);
        html.Tag(" ").Text(text);
    }
    html.Tag("</td>");
}

// The agent's own word for its targets; without an agent, or when the agent's text number is 0,
// the general Customer text is used.
std::string TargetCaptionOf(const TNodAgentTelegestion* agent)
{
    return IntlText(
        agent != nullptr && agent->TargetCaptionText() != 0 ? agent->TargetCaptionText() : TTeleText::Customer);
}

// An action's number as posted: digits only, 32 bits; 0 (no action) otherwise.
std::uint32_t PostedNumber(std::string_view text)
{
    // An empty text never enters the loop and so gives 0, the same answer as a malformed one.
    std::uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so a step starts with at most 4294967295 and ten times that
        // still fits in 64 bits. "4294967296" is refused here at its last digit.
        if (number > UINT32_MAX) return 0;
    }
    return static_cast<std::uint32_t>(number);
}

// Gate for changes to a node: the request must be a POST, and the user needs both the fixed
// management level and the node's own write level. A node with write level 5 therefore refuses a
// level 4 user although 4 passes the first test.
bool MayManage(THTMLPage& html, const TNod& node)
{
    return html.IsPostRequest() && html.UserLevel() >= kManageLevel && html.UserLevel() >= node.WriteLevel();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Grids

THTMLGridTelegestion::THTMLGridTelegestion(TNodFolderTelegestion& folder)
    : THTMLGrid(&folder, 0, static_cast<std::int32_t>(Key(TTeleColumn::Legend)), TGridSortLinks::Yes, kAgentRows)
    , m_folder(folder)
{
    AddColumn(20, TGridAlign::Center, "", false, false, Key(TTeleColumn::Icon));
    AddColumn(-40, TGridAlign::Left, HTMLIntlText(TTeleText::Kind), true, false, Key(TTeleColumn::Kind));
    AddColumn(-60, TGridAlign::Left, HTMLIntlText(TTeleText::Legend), true, false, Key(TTeleColumn::Legend));
    SetFilterOn(false);
}

// Takes the folder's direct children that are agents. The row is stored as a TNod pointer, so the
// other methods must cast it back to TNod and not to the agent class: a void pointer keeps no type
// to adjust from.
void THTMLGridTelegestion::LoadRows()
{
    for (TNod* child = m_folder.FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->As<TNodAgentTelegestion>() != nullptr) AddRow(child);
}

// Plain text of a cell by column key; the icon column has none and gives an empty string.
std::string THTMLGridTelegestion::CellText(void* row, std::uint32_t key)
{
    auto* agent = static_cast<TNod*>(row);
    switch (static_cast<TTeleColumn>(key)) {
    case TTeleColumn::Kind:
        return TNod::ClassCaption(agent->Class());
    case TTeleColumn::Legend:
        return agent->GetCaption();
    default:
        return {};
    }
}

// Writes the cells by hand in the order in which the constructor added the columns: icon, kind,
// legend. A column added or moved there has to be added or moved here too.
void THTMLGridTelegestion::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* agent = static_cast<TNod*>(row);
    if (html == nullptr || agent == nullptr) return;
    RowBegin("TeleAgent");
    html->WriteToolCellNodLink(agent, 0, 0, agent->GetIcon(), {});
    html->WriteTextCell(CellText(row, Key(TTeleColumn::Kind)));
    html->Tag("<td>");
    html->WriteNodLink(agent, 0, 0, 0, {}, agent->GetCaption(), {});
    html->Tag("</td></tr>");
}

THTMLGridATClient::THTMLGridATClient(TNodAgentTelegestion& agent)
    : THTMLGrid(&agent, 0, static_cast<std::int32_t>(Key(TTeleColumn::Target)), TGridSortLinks::Yes, kActionRows)
    , m_agent(agent)
{
    AddColumn(20, TGridAlign::Center, "", false, false, Key(TTeleColumn::Icon));
    // The heading is the agent's own word for its targets, cut to the longest title a column
    // takes.
    AddColumn(
        -50, TGridAlign::Left, TargetCaptionOf(&agent).substr(0, kTitleMax), true, false, Key(TTeleColumn::Target));
    AddColumn(-50, TGridAlign::Left, HTMLIntlText(TTeleText::Action), true, false, Key(TTeleColumn::TargetAction));
    SetFilterOn(false);
}

// Finds the targets backwards, from the aliases that subscribe to the agent. Each alias leads to
// its nearest holder of the agent's target class, and that holder becomes the row.
void THTMLGridATClient::LoadRows()
{
    std::vector<TNod*> seen;
    // Subscriber positions start at 1 and the first null ends the list. The skips below use
    // continue, which still advances the position.
    for (int position = 1;; ++position) {
        TNodSubscriber* subscriber = m_agent.GetSubscriber(position);
        if (subscriber == nullptr) break;
        TNod* alias = subscriber->SubscriberNod();
        // Other kinds of subscribers may watch the agent as well; only an agent alias stands for a
        // target.
        if (alias == nullptr || !alias->IsOfClass(TNodAliasTeleAgent::StaticClass())) continue;
        TNod* target = alias->ParentOfClass(m_agent.TargetClass());
        // An alias outside a holder of the target class gives no row. A target with two aliases to
        // this agent is found twice but listed once.
        if (target == nullptr || std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
        seen.push_back(target);
        AddRow(target);
    }
}

std::string THTMLGridATClient::CellText(void* row, std::uint32_t key)
{
    auto* target = static_cast<TNod*>(row);
    switch (static_cast<TTeleColumn>(key)) {
    case TTeleColumn::Target:
        return target->GetCaption();
    case TTeleColumn::TargetAction: {
        const TNodFolderTelegestion* folder = TelegestionFolder();
        // Accepts an action in any phase, so an ended one still shows. No folder or no action
        // leaves the text empty.
        const TATAction* action = folder != nullptr ? folder->FindActionOf(&m_agent, target, kPhasesAny) : nullptr;
        return action != nullptr ? PhaseText(action->Phase()) : std::string();
    }
    default:
        return {};
    }
}

void THTMLGridATClient::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* target = static_cast<TNod*>(row);
    if (html == nullptr || target == nullptr) return;
    RowBegin("TeleTarget");
    html->WriteToolCellNodLink(target, 0, 0, target->GetIcon(), {});
    html->WriteTextCell(CellText(row, Key(TTeleColumn::Target)));
    const TNodFolderTelegestion* folder = TelegestionFolder();
    // Looked up again instead of going through CellText, because the picture needs the phase
    // itself and not just its text. Both lookups use the same arguments, so the row shows what
    // CellText reports.
    const TATAction* action = folder != nullptr ? folder->FindActionOf(&m_agent, target, kPhasesAny) : nullptr;
    if (action != nullptr)
        WritePictureCell(*html, PhaseImage(action->Phase()), PhaseText(action->Phase()));
    else
        html->WriteEmptyCell();
    html->Tag("</tr>");
}

// The columns depend on what is already fixed: an agent's page has no need of an Agent column, nor
// a target's page of a Target column. With an agent, no target and commands there are nine
// columns; with neither fixed there are ten. RenderRow follows the column list, so it needs no
// matching conditions.
THTMLGridATAction::THTMLGridATAction(TNod& page, TNodAgentTelegestion* agent, TNod* target, bool commands)
    : THTMLGrid(&page, 0, -static_cast<std::int32_t>(Key(TTeleColumn::Id)), TGridSortLinks::Yes, kActionRows)
    , m_agent(agent)
    , m_target(target)
    , m_commands(commands)
{
    AddColumn(0, TGridAlign::Right, HTMLIntlText(TTeleText::Id), true, false, Key(TTeleColumn::Id));
    if (agent == nullptr)
        AddColumn(0, TGridAlign::Left, HTMLIntlText(TTeleText::Agent), true, false, Key(TTeleColumn::Agent));
    if (target == nullptr)
        AddColumn(
            0, TGridAlign::Left, TargetCaptionOf(agent).substr(0, kTitleMax), true, false, Key(TTeleColumn::Target));
    AddColumn(0, TGridAlign::Left, "", true, false, Key(TTeleColumn::Phase));
    AddColumn(0, TGridAlign::Left, "", true, false, Key(TTeleColumn::Result));
    AddColumn(0, TGridAlign::Left, HTMLIntlText(TTeleText::Status), false, false, Key(TTeleColumn::Status));
    AddColumn(0, TGridAlign::Left, HTMLIntlText(TTeleText::StartingDate), true, false, Key(TTeleColumn::StartingDate));
    AddColumn(0, TGridAlign::Left, HTMLIntlText(TTeleText::StatusDate), true, false, Key(TTeleColumn::StatusDate));
    AddColumn(0, TGridAlign::Right, HTMLIntlText(TTeleText::Attempt), true, false, Key(TTeleColumn::Attempt));
    // This column alone decides whether buttons are drawn: RenderRow writes one where it meets the
    // Command key.
    if (commands) AddColumn(20, TGridAlign::Center, "", false, false, Key(TTeleColumn::Command));
    SetFilterOn(false);
}

// Keeps the actions whose agent and target are the very objects given to the constructor; a null
// one matches anything. Without a telegestion folder the grid stays empty.
void THTMLGridATAction::LoadRows()
{
    const TNodFolderTelegestion* folder = TelegestionFolder();
    if (folder == nullptr) return;
    folder->ForEachAction([&](const TATAction& action) {
        if (m_agent != nullptr && action.Agent() != m_agent) return;
        if (m_target != nullptr && action.Target() != m_target) return;
        // Rows are untyped, non-const pointers, hence the cast. They point straight at the
        // folder's actions, so no action may be freed between loading the rows and rendering them.
        AddRow(const_cast<TATAction*>(&action));
    });
}

// Text of a cell by column key. An action can have lost its agent or target, and "?" then stands
// in for the caption.
std::string THTMLGridATAction::CellText(void* row, std::uint32_t key)
{
    const auto* action = static_cast<const TATAction*>(row);
    switch (static_cast<TTeleColumn>(key)) {
    case TTeleColumn::Id:
        return IntToStrZero(static_cast<std::int64_t>(action->Number()), 10);
    case TTeleColumn::Agent:
        return action->Agent() != nullptr ? action->Agent()->GetCaption() : std::string("?");
    case TTeleColumn::Target:
        return action->Target() != nullptr ? action->Target()->GetCaption() : std::string("?");
    case TTeleColumn::Phase:
        return PhaseText(action->Phase());
    case TTeleColumn::Result:
        return ResultText(action->Result(), action->Phase());
    case TTeleColumn::Status:
        return action->GetStatusText() + action->PartsText();
    case TTeleColumn::StartingDate:
        return SecondsToText(action->CreatedAt(), kDateFormat);
    case TTeleColumn::StatusDate:
        return SecondsToText(action->PhaseAt(), kDateFormat);
    case TTeleColumn::Attempt:
        // An action that has not been attempted yet shows an empty cell rather than 0.
        return action->Attempts() == 0 ? std::string() : std::to_string(action->Attempts());
    default:
        return {};
    }
}

// Numbers and times are compared by value, since their text would sort wrongly: as text, attempt
// 10 comes before attempt 9. The agent, target and status columns fall through to a comparison of
// their cell text.
int THTMLGridATAction::CompareRows(void* first, void* second, std::uint32_t key)
{
    const auto* a = static_cast<const TATAction*>(first);
    const auto* b = static_cast<const TATAction*>(second);
    switch (static_cast<TTeleColumn>(key)) {
    case TTeleColumn::Id:
        return CompareNumbers(a->Number(), b->Number());
    case TTeleColumn::Phase:
        return CompareNumbers(PhaseNumber(a->Phase()), PhaseNumber(b->Phase()));
    case TTeleColumn::Result:
        return CompareNumbers(a->Result(), b->Result());
    case TTeleColumn::StartingDate:
        return CompareNumbers(a->CreatedAt(), b->CreatedAt());
    case TTeleColumn::StatusDate:
        return CompareNumbers(a->PhaseAt(), b->PhaseAt());
    case TTeleColumn::Attempt:
        return CompareNumbers(a->Attempts(), b->Attempts());
    default:
        return CompareCellText(first, second, key);
    }
}

void THTMLGridATAction::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* action = static_cast<TATAction*>(row);
    if (html == nullptr || action == nullptr) return;
    RowBegin(action->Pending() ? "TeleAction TelePending" : "TeleAction TeleEnded");
    // Column positions start at 1, so the last one is ColumnCount itself.
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (static_cast<TTeleColumn>(column.key)) {
        case TTeleColumn::Command:
            // Break leaves the switch and reaches the button code below the cases, while the other
            // cases finish their cell and continue with the next column. A new case that ends in
            // break would get a button as well.
            break;
        case TTeleColumn::Phase:
            WritePictureCell(*html, PhaseImage(action->Phase()), CellText(row, column.key));
            continue;
        case TTeleColumn::Result:
            WritePictureCell(*html, ResultImage(action->Result()), CellText(row, column.key));
            continue;
        default:
            html->WriteTextCell(CellText(row, column.key));
            continue;
        }
        // A button of the page's form: a pending action is aborted, an ended one deleted.
        html->Tag("<td><button type=\"submit\"");
        // A browser sends the name and value of the submit button that was pressed and not those
        // of the others. All rows can therefore share one field name, and the value tells which
        // action is meant.
        html->Attr("name", kActionField);
        html->Attr("value", std::to_string(action->Number()));
        const std::string title = IntlText(action->Pending() ? TTeleText::ResultManualAbort : TTeleText::Cancel);
        html->Attr("title", title);
        html->Tag(">");
        // Picture and title are chosen by the same Pending test that TelePostedActionCommand makes
        // when the button is posted. If the action has ended in between, the press acts on its
        // state at that time.
        html->WriteLibImageAlt(action->Pending() ? kAbortImage : kDeleteImage, title);
        html->Tag("</button></td>");
    }
    html->Tag("</tr>");
}

// Shared by the folder page and the agent page. A false result means that nothing was changed and
// the caller goes on with its normal page; after true the caller redirects, so that a reload
// doesn't post the command again.
bool TelePostedActionCommand(THTMLPage& html, TNodFolderTelegestion& folder)
{
    std::string posted;
    // The right to manage is tested first, so the field isn't even looked for on a GET or for a
    // user below the level.
    if (!MayManage(html, folder) || !html.FindPostedField(kActionField, posted, kFieldMax)) return false;
    // Malformed text arrives here as number 0. A number whose action is already gone ends at the
    // null test below, as happens when an old page is still open in a browser.
    TATAction* action = folder.FindAction(PostedNumber(posted));
    if (action == nullptr) return false;
    // A pending action is not freed but made to fail with Abort, so it passes through its normal
    // ending.
    if (action->Pending())
        action->Fail(TStatus::Abort);
    else
        folder.FreeActions(action->Agent() != nullptr ? action->Agent() : nullptr, action->Target());
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The folder's page

void TNodFolderTelegestion::WriteAgentSelect(
    THTMLPage& html, TNodAlias& alias, const TNodClass& cls, const TProtocolSet& protocols)
{
    // The node at the end of the alias, which is used both to preselect an option and for the link
    // after the list.
    TNod* current = AliasFinalTarget(&alias);
    html.Tag("<select");
    // The field is named after the alias's path and the values are agent paths, so the posted pair
    // says which alias is to point to which agent. The first option, 0, stands for no agent.
    html.Attr("name", alias.GetRootPath());
    html.Tag("><option value=\"0\">...</option>");
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* agent = child->As<TNodAgentTelegestion>();
        if (agent == nullptr || !agent->IsOfClass(cls)) continue;
        // An empty protocol set means no restriction on the agents.
        if (!protocols.IsEmpty()) {
            const TProtocolSet kinds = agent->GetActionKinds();
            bool shares = false;
            // One common protocol is enough: an agent with 1 and 3 is offered where 3 and 5 are
            // asked for. The bound is inclusive, so kProtocolMax itself is tested too.
            for (int n = 0; n <= kProtocolMax; ++n) shares = shares || (kinds.Contains(n) && protocols.Contains(n));
            if (!shares) continue;
        }
        html.Tag("<option");
        html.Attr("value", agent->GetRootPath());
        if (agent == current) html.Tag(" selected");
        html.Tag(">").Text(agent->GetCaption()).Tag("</option>");
    }
    html.Tag("</select>");
    // Written whenever the alias leads somewhere, even if the filters above left its agent out of
    // the list.
    if (current != nullptr) {
        html.Tag(" ");
        html.WriteNodLink(current, 0, 0, 0, {}, "->", {});
    }
}

void TNodFolderTelegestion::WriteHTMLPage(THTMLPage& html)
{
    // False on any GET, so the block below is the only part of this page that acts on a posted
    // command or class.
    const bool manage = MayManage(html, *this);
    if (manage) {
        // This goes before the class field, because the action buttons and the class select sit in
        // the same form. Pressing abort also posts the select's current value, and the return
        // below keeps a successful command from creating an agent too.
        if (TelePostedActionCommand(html, *this)) {
            html.WriteRedirectPage(this, html.PageMode(), {});
            return;
        }
        // A new agent of a class posted by the page's own form (a GET creates nothing).
        std::string posted;
        // An empty value or one that starts with ":" is not taken as a class code.
        if (html.FindPostedField(kAgentClassField, posted, kFieldMax) && !posted.empty() && posted[0] != ':') {
            const TNodClassRegistry* registry = Root() != nullptr ? Root()->Registry() : nullptr;
            const TNodClass* cls = registry != nullptr ? &registry->NodClassFromCode(StrToIntS(posted)) : nullptr;
            if (cls != nullptr) {
                // When no agent is made, control falls out of the block and the folder page is
                // drawn as usual.
                if (TNodAgentTelegestion* agent = CreateAgentChild(*cls)) {
                    html.WriteRedirectPage(agent, 0, {});
                    return;
                }
            }
        }
    }
    (void)html.ProcessPostedForm();
    // The control is made before the page is cleared and rendered after the form header, so its
    // output lands inside the form.
    auto& grid = html.MakeControl<THTMLGridTelegestion>(*this);
    // Two lists on one page: neither takes the window's height.
    grid.SetFillHeight(false);
    grid.Prepare();
    html.Clear();
    html.FormBeginHeader(IntlText(TTeleText::FolderTitle), GetIcon(), THeaderButtons(), html.PageMode(), this);
    grid.Render();
    // The agent classes this program has, to add one.
    const TNodClassRegistry* registry = Root() != nullptr ? Root()->Registry() : nullptr;
    // The same level tests as MayManage but without its POST condition, since the creation row
    // must also appear when the page is simply opened.
    if (registry != nullptr && html.UserLevel() >= kManageLevel && html.UserLevel() >= WriteLevel()) {
        std::vector<const TNodClass*> classes;
        registry->ForEachClass([&](std::int32_t code, const TNodClass& cls) {
            if (code != 0 && cls.InheritsFrom(TNodAgentTelegestion::StaticClass())) classes.push_back(&cls);
        });
        // Sorted by class code, so the options keep one order whatever order the registry visits
        // its classes in.
        std::sort(classes.begin(), classes.end(), [](auto* a, auto* b) { return a->Code() < b->Code(); });
        html.FormTableBeginDefault();
        html.FieldRowBegin(IntlText(TTeleText::AddAgent));
        html.Tag("<select id=\"TeleAgentClass\"");
        html.Attr("name", kAgentClassField);
        html.Tag(">");
        for (const TNodClass* cls : classes) {
            html.Tag("<option");
            html.Attr("value", std::to_string(cls->Code()));
            html.Tag(">").Text(TNod::ClassCaption(*cls)).Tag("</option>");
        }
        html.Tag("</select> ");
        html.WriteSubmitButton(kButtonCreate, "+", 30, 0);
        html.FieldRowEnd();
        html.TableEnd();
    }
    // Every action of every agent.
    auto& actions = html.MakeControl<THTMLGridATAction>(*this, nullptr, nullptr, html.UserLevel() >= kManageLevel);
    // As with the first grid, both lists have to share the page's height.
    actions.SetFillHeight(false);
    actions.Prepare();
    actions.Render();
}

// Draws the side menu: a link to the folder's page and a tree with one entry per agent. It changes
// nothing itself, and its links open in the frame "WMain". The output goes into the page buffer,
// so the returned string is empty.
std::string TNodFolderTelegestion::WriteHTMLMenu(THTMLPage& html)
{
    html.Clear();
    html.Tag("<div id=\"WTeleMenu\" style=\"background:#FFFFFF;padding:2px;font-weight:normal;color:#000000;\">");
    // A new agent is made on the folder's page, by its own form.
    html.Tag("<div id=\"WTeleAdd\" style=\"margin-bottom:4px;\">");
    html.WriteLink(WebNodUrl(this, 0), IntlText(TTeleText::AddAgent), 0, TLinkUnderline::No, 0, GetIcon(), "WMain");
    html.Tag("</div>");
    html.WriteStyledTextIntl(TTeleText::AgentTree, true, false);
    // The agents, each opening its page in the main frame.
    auto& tree = html.MakeControl<THTMLTree>(this, "WMain", false, false, "WTeleTree");
    tree.SetSelectColour(0xE1E1E1);
    // The node the request is about; its entry is marked as the selected one in the tree.
    const TNod* current = html.ItemNod();
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* agent = child->As<TNodAgentTelegestion>();
        // An agent marked as doomed gets no entry, so the menu doesn't lead to a page that is
        // about to go.
        if (agent == nullptr || agent->IsDoomed()) continue;
        std::int32_t icon = THTMLTree::ItemIcon(agent);
        // An icon number alone is not enough: if the store has no head for it, the default icon
        // replaces it, as it does for number 0.
        if (icon == 0 || HTMLStoreItemHead(icon).empty()) icon = kDefaultIcon;
        tree.AddItem(
            nullptr, agent->GetCaption(), agent->GetRootPath(), WebNodUrl(agent, 0), icon, 0, agent == current, false);
    }
    tree.Render();
    html.Tag("</div>");
    return {};
}

// ---------------------------------------------------------------------------------------------------
// The agent's page

void TNodAgentTelegestion::WriteHTMLPage(THTMLPage& html)
{
    // Made without the POST condition, because it also decides edit mode and the header buttons on
    // a plain GET. TelePostedActionCommand tests for a POST itself.
    const bool manage = html.UserLevel() >= kManageLevel && html.MayWrite(*this);
    html.SetEditMode(manage);
    // An action command needs two rights here: this agent must be writable, by the test above, and
    // so must the folder, by the command's own test.
    if (TNodFolderTelegestion* folder = TelegestionFolder();
        folder != nullptr && manage && TelePostedActionCommand(html, *folder)) {
        html.WriteRedirectPage(this, html.PageMode(), {});
        return;
    }
    // Handles the posted fields and returns the code of the pressed button, 0 when there is none
    // to act on.
    const int code = html.ProcessPostedForm();
    if (code == kButtonBack) {
        html.WriteRedirectPage(Parent(), 0, {});
        return;
    }
    // Any other button belongs to the agent's class. The page is then drawn in this same request,
    // so it shows the state after the command.
    if (code != 0) OnWebCommand(html, code);
    const auto mode = static_cast<TAgentPage>(html.PageMode());
    // These two tabs show running work. Parameters is left out because a reload would throw away
    // values being typed.
    if (mode == TAgentPage::Targets || mode == TAgentPage::Actions) html.SetRefreshInterval(kRefreshSeconds);
    html.Clear();
    html.FormBeginHeader(GetCaption(), GetIcon(),
        manage ? HeaderButtons({ THTMLButton::Validate, THTMLButton::Back }) : HeaderButtons({ THTMLButton::Back }),
        html.PageMode(), this);
    html.FormTableBeginDefault();
    html.WriteNodValueRow(IntlText(TTeleText::Enabled), 0, {}, this, true, false);
    html.WriteNodValueRow(IntlText(TTeleText::Legend), 60, {}, ChildById(TAgentProp::Title), true, false);
    html.WriteInfoRow(IntlText(TTeleText::Status), StateText());
    html.TableEnd();
    html.TabStripBegin();
    html.WriteNodTabIntl(TTeleText::Parameters, this, 0, "", static_cast<std::int32_t>(TAgentPage::Parameters));
    // A target class of plain TNod means that the agent has no particular kind of target, so there
    // is nothing to list.
    if (&TargetClass() != &TNod::StaticClass())
        html.WriteNodTab(TargetCaptionOf(this), this, 0, "", static_cast<std::int32_t>(TAgentPage::Targets));
    // The tab appears only while the agent has actions.
    if (ActionCount() != 0)
        html.WriteNodTabIntl(TTeleText::RunningActions, this, 0, "", static_cast<std::int32_t>(TAgentPage::Actions));
    // Hook for the tabs of derived classes; it has to stay between the begin and the end of the
    // tab strip.
    WriteMenuLinks(html);
    html.TabStripEndForm(150);
    html.TableEnd();
    WritePageBody(html);
}

// Draws the part below the tabs for the current mode. Derived classes extend it for modes of their
// own and call it for the rest.
void TNodAgentTelegestion::WritePageBody(THTMLPage& html)
{
    switch (static_cast<TAgentPage>(html.PageMode())) {
    case TAgentPage::Targets: {
        auto& grid = html.MakeControl<THTMLGridATClient>(*this);
        grid.Prepare();
        grid.Render();
        return;
    }
    case TAgentPage::Actions: {
        // Limited to this agent but to no target, so the grid drops its Agent column and shows the
        // Target one.
        auto& grid = html.MakeControl<THTMLGridATAction>(*this, this, nullptr, true);
        grid.Prepare();
        grid.Render();
        return;
    }
    case TAgentPage::Parameters:
        break;
    }
    // Parameters and unlisted modes both get here. A mode added by a derived class stops at this
    // test, so that the parameter rows don't appear under its tab.
    if (html.PageMode() != 0) return;
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(TTeleText::Limits);
    // Pairs of a label's text number and the property it describes; the rows appear in this order.
    const std::pair<std::int32_t, std::int32_t> rows[] = {
        { TTeleText::DelayOk, TAgentProp::DelayOk },
        { TTeleText::DelayError, TAgentProp::DelayError },
        { TTeleText::DelayTenta, TAgentProp::DelayTenta },
        { TTeleText::MaxTenta, TAgentProp::MaxTenta },
        { TTeleText::DelayDisabled, TAgentProp::DelayDisabled },
    };
    for (const auto& [text, id] : rows) html.WriteNodValueRow(IntlText(text), 10, {}, ChildById(id), true, false);
    // Hook for further rows of a derived class, called while the table is still open, so it should
    // write rows and not a table of its own.
    WriteExtraRows(html);
    html.WriteSectionRowIntl(TTeleText::ControlLinks);
    html.WriteNodValueRow(IntlText(TTeleText::Cancel), 40, {}, ChildById(TAgentProp::Abort), true, false);
    html.WriteNodValueRow(IntlText(TTeleText::Cancel), 40, {}, ChildById(TAgentProp::Reset), true, false);
    // Not every agent has this property; without it the row is left out.
    if (TNod* modemSet = ChildById(TAgentProp::ModemSet))
        html.WriteNodValueRow(IntlText(TTeleText::ModemSet), 40, {}, modemSet, true, false);
    html.TableEnd();
}

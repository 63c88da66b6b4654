/*
 * Shows the users folder in two ways, as a table whose columns each viewer chooses and as a tree
 * menu beside the main frame. One description table, indexed by choice number, feeds both the
 * saved layout and the grid. The same number becomes the column's key, by which cells are read,
 * compared and drawn. ApplyLayout supplies the columns and LoadRows the users that pass the
 * search; RenderRow then walks whichever columns were added. Both views name a user through the
 * same helper.
 */
#include "web/Srv_UserGrid.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Tool.h"
#include "tree/Nod_BDClass.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"

namespace {

// The position in kColumns is the TUserColumn value itself, so a new column goes at the same place
// in both, and kUserColumnEntries grows with them.
struct TUserColumnInfo {
    const char* name; // in the saved layout
    std::int32_t caption; // in the set-up lists
    std::int32_t title; // above the column, 0 for none
    std::int32_t width;
    TGridAlign align;
    bool sortable;
    bool filterable;
};

// By choice; entry 0 is "no column".
const TUserColumnInfo kColumns[kUserColumnEntries] = {
    { "", 0, 0, 0, TGridAlign::None, false, false },
    { "cIcon", TUserGridText::Icon, 0, 20, TGridAlign::Center, false, false },
    { "cDuplicate", kTextDuplicate, 0, 60, TGridAlign::Center, false, false },
    { "cIdentity", kTextLegendUsers, kTextLegendUsers, -30, TGridAlign::Left, true, false },
    { "cLevel", kTextAuthorization, kTextAuthorization, 0, TGridAlign::Left, true, true },
    { "cPlanning", kTextPlanning, kTextPlanning, 0, TGridAlign::Left, false, false },
    { "cName", TUserGridText::Name, TUserGridText::Name, 0, TGridAlign::Left, true, false },
    { "cMail", kTextMail, kTextMail, 0, TGridAlign::Left, true, false },
    { "cEnabled", kTextUserEnabled, kTextUserEnabled, 0, TGridAlign::Center, true, false },
    { "cRole", TUserGridText::Role, TUserGridText::Role, 0, TGridAlign::Left, true, false },
    { "cSessions", TUserGridText::Sessions, TUserGridText::Sessions, 0, TGridAlign::Right, true, false },
    { "cSessionTL", TUserGridText::SessionTL, TUserGridText::SessionTL, 0, TGridAlign::Right, true, false },
};

constexpr std::uint32_t Key(TUserColumn column) { return static_cast<std::uint32_t>(column); }

// Answers 0 for equal, 1 when a is greater and 2 when a is smaller: (5, 3) gives 1 and (3, 5)
// gives 2. The smaller case is not negative, so a test for "< 0" would not find it.
int CompareNumbers(std::int64_t a, std::int64_t b) { return a == b ? 0 : a > b ? 1 : 2; }

// The page of the sessions folder that lists the sessions.
constexpr std::int32_t kUserMenuSessionsPage = 2;

// A user as the list and the menu name it.
std::string CellTextOfUser(const TNodUser& user)
{
    // The anonymous account is shown by the text of level 0 in angle brackets in place of its
    // identity. The search compares with this text too, so what is read on the page can be found.
    return user.Role() == TUserRole::Anonymous ? "<" + UserLevelText(0) + ">" : user.Identity();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The layout

// Saved with the code of every table set-up: the user makes it, the loader finds it by its name.
DORVAN_NOD_CLASS_DEF(TNodPropGridPrefUsers, TNodPropGridPref, ClassInfo(7, 85, kGridPrefIcon, TGridPrefText::Caption))

void TNodPropGridPrefUsers::StateChanged(TNodCommand kind)
{
    TNodPropGridPref::StateChanged(kind);
    // Only a newly created layout gets the default columns; on any other state change the columns
    // already chosen are left alone. The five are the same as the ones ApplyLayout falls back to,
    // and the two lists should change together.
    if (kind == TNodCommand::Create)
        SetLayout(kUserColumnEntries, kUserColumnEntries - 1,
            { Key(TUserColumn::Icon), Key(TUserColumn::Duplicate), Key(TUserColumn::Identity), Key(TUserColumn::Level),
                Key(TUserColumn::Planning) },
            false, false);
}

std::string TNodPropGridPrefUsers::GetColumnText(std::uint8_t choice) const
{
    // Choice 0 and numbers from 12 up have no entry to show: they give an empty name, and the test
    // comes before the table is indexed.
    return choice >= 1 && choice < kUserColumnEntries ? kColumns[choice].name : std::string();
}

std::int32_t TNodPropGridPrefUsers::GetColumnCaptionId(std::uint8_t choice) const
{
    return choice >= 1 && choice < kUserColumnEntries ? kColumns[choice].caption : 0;
}

// ---------------------------------------------------------------------------------------------------
// The grid

THTMLGridUsers::THTMLGridUsers(TNodFolderUser& folder, bool admin)
    : THTMLGrid(
        &folder, Key(TUserColumn::Level), static_cast<std::int32_t>(Key(TUserColumn::Identity)), TGridSortLinks::Yes, 0)
    , m_folder(folder)
    , m_admin(admin)
{
    // This text tells the viewer what LoadRows compares with the search; a field added to or taken
    // from the search there must be changed here as well.
    SetSearchableColumns(
        HTMLIntlText(kTextLegendUsers) + ", " + HTMLIntlText(TUserGridText::Name) + ", " + HTMLIntlText(kTextMail));
}

void THTMLGridUsers::ApplyLayout(const TNodPropGridPref* pref)
{
    if (pref != nullptr) {
        ApplyPref(pref);
        return;
    }
    // The defaults also pass through AddPrefColumn, so a viewer who is not an administrator gets
    // four of these five columns, without the copy one.
    for (TUserColumn column :
        { TUserColumn::Icon, TUserColumn::Duplicate, TUserColumn::Identity, TUserColumn::Level, TUserColumn::Planning })
        AddPrefColumn(static_cast<std::uint8_t>(column));
}

void THTMLGridUsers::AddPrefColumn(std::uint8_t choice)
{
    if (choice == 0 || choice >= kUserColumnEntries) return;
    // Copying users is the administrator's: without the right the column is not offered.
    if (choice == Key(TUserColumn::Duplicate) && !m_admin) return;
    // A column chosen twice is shown once.
    if (FindSortColumn(choice) != 0 || FindFilterColumn(choice) != 0) return;
    // Compares the keys of the columns already there, counted from 1. This also catches a repeat
    // of a column that is neither sortable nor filterable, such as the planning one.
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (GetColumn(i, column) && column.key == choice) return;
    }
    const TUserColumnInfo& info = kColumns[choice];
    // The choice is handed over as the column's key, which lets CellText, CompareRows and
    // RenderRow cast it back to TUserColumn. A title of 0 gives an empty heading.
    AddColumn(info.width, info.align, info.title != 0 ? HTMLIntlText(info.title) : std::string(), info.sortable,
        info.filterable, choice);
}

void THTMLGridUsers::LoadRows()
{
    // An empty search keeps every user. Otherwise a match in one of identity, name or mail is
    // enough.
    const std::string search = SearchText();
    for (TNod* child = m_folder.FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* user = child->As<TNodUser>();
        if (user == nullptr) continue;
        if (!search.empty()) {
            const bool found = StrContainsText(search, CellText(user, Key(TUserColumn::Identity)))
                || StrContainsText(search, user->GetName()) || StrContainsText(search, user->Mail());
            if (!found) continue;
        }
        // Rows travel as void pointers, and the other methods cast them straight back to TNodUser,
        // so nothing but a TNodUser may be added. The user stays in the tree; the row only points
        // to it.
        AddRow(user);
    }
}

std::string THTMLGridUsers::CellText(void* row, std::uint32_t key)
{
    auto* user = static_cast<TNodUser*>(row);
    if (user == nullptr) return {};
    switch (static_cast<TUserColumn>(key)) {
    case TUserColumn::Identity:
        return CellTextOfUser(*user);
    case TUserColumn::Level:
        return UserLevelText(user->Kind());
    case TUserColumn::Planning:
        return user->PlanningArgLabel();
    case TUserColumn::Name:
        return user->GetName();
    case TUserColumn::Mail:
        return user->Mail();
    case TUserColumn::Enabled:
        return HTMLIntlText(user->Enabled() ? TUserGridText::Yes : TUserGridText::No);
    case TUserColumn::Role:
        // The role texts lie 256 numbers apart in the store, in the order of TUserRole: the role
        // with value 2 reads kTextRoleFirst + 512. Reordering the roles would show the wrong
        // texts.
        return IntlText(kTextRoleFirst + 256 * static_cast<int>(user->Role()));
    case TUserColumn::Sessions:
        return std::to_string(user->SessionCount());
    case TUserColumn::SessionTL:
        return std::to_string(user->SessionTL());
    case TUserColumn::None:
    case TUserColumn::Icon:
    case TUserColumn::Duplicate:
        // The icon and copy columns have no text of their own; RenderRow draws them itself.
        return {};
    }
    // Reached by a key that is not a TUserColumn value.
    return {};
}

int THTMLGridUsers::CompareRows(void* first, void* second, std::uint32_t key)
{
    const auto* a = static_cast<const TNodUser*>(first);
    const auto* b = static_cast<const TNodUser*>(second);
    // Numbers are compared as numbers, since as text "10" would come before "9". The level goes by
    // its number and not by its translated label. The remaining columns compare the text they
    // show. Both rows must be users, as they are used without a null test.
    switch (static_cast<TUserColumn>(key)) {
    case TUserColumn::Level:
        return CompareNumbers(a->Kind(), b->Kind());
    case TUserColumn::Sessions:
        return CompareNumbers(a->SessionCount(), b->SessionCount());
    case TUserColumn::SessionTL:
        return CompareNumbers(a->SessionTL(), b->SessionTL());
    default:
        return CompareCellText(first, second, key);
    }
}

void THTMLGridUsers::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* user = static_cast<TNodUser*>(row);
    if (html == nullptr || user == nullptr) return;
    RowBegin();
    // Each column read here writes exactly one cell, an empty one where there is no button, so
    // that the cells after it stay under their headings.
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (static_cast<TUserColumn>(column.key)) {
        case TUserColumn::Icon:
            html->WriteToolCellNodLink(user, 0, 0, user->GetIcon(), {});
            break;
        case TUserColumn::Duplicate:
            // Only ordinary accounts get the copy button; any other role gets the empty cell.
            if (m_admin && user->Role() == TUserRole::Ordinary) {
                // A button that posts the page's form to the user's sub-page 7: copying is never a link.
                html->Tag("<td><button type=\"submit\"");
                html->Attr("name", kDuplicateField);
                // A button's formaction replaces the form's own address for that button alone, so
                // the page's other buttons still post to the page itself.
                html->Attr("formaction", html->NodPageUrl(user, 7, "ID=" + user->GetPath() + "&"));
                html->Tag(">");
                html->Text(HTMLIntlText(kTextDuplicate));
                html->Tag("</button></td>");
            } else {
                html->WriteEmptyCell();
            }
            break;
        case TUserColumn::Identity:
            html->Tag("<td>");
            html->WriteNodLink(user, 0, 0, 0, "", CellText(user, column.key), "");
            html->Tag("</td>");
            break;
        default:
            html->WriteTextCell(CellText(user, column.key));
            break;
        }
    }
    html->Tag("</tr>");
}

// ---------------------------------------------------------------------------------------------------
// The menu of the users folder in the browser shell's choice panel

std::string TNodFolderUser::WriteHTMLMenu(THTMLPage& html)
{
    // The menu is written into html after clearing what it held, and the returned string stays
    // empty.
    html.Clear();
    const std::uint8_t level = html.UserLevel();
    html.Tag("<div id=\"WUserMenu\" style=\"background:#FFFFFF;padding:2px;font-weight:normal;color:#000000;\">");
    // The sessions list is the administrator's.
    TNodSessionFolder* sessions = SessionFolder();
    // Two limits apply together: the viewer must reach the administrator level and also the read
    // level of the sessions folder, whichever is higher.
    if (level >= LevelNumber(TUserLevel::Administrator) && sessions != nullptr && level >= sessions->ReadLevel()) {
        html.Tag("<div id=\"WSessionsLink\" style=\"margin-bottom:4px;\">");
        html.WriteLink(WebNodUrl(sessions, kUserMenuSessionsPage), IntlText(kTextSession), 0, TLinkUnderline::No, 0,
            sessions->GetIcon(), "WMain");
        html.Tag("</div>");
    }
    // The users, each opening its page in the main frame.
    auto& tree = html.MakeControl<THTMLTree>(this, "WMain", false, false, "WUserTree");
    tree.SetSelectColour(0xE1E1E1);
    const TNod* current = html.ItemNod();
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        auto* user = child->As<TNodUser>();
        // Users marked as doomed are left out, and so are those whose read level is above the
        // viewer's.
        if (user == nullptr || user->IsDoomed() || level < user->ReadLevel()) continue;
        std::int32_t icon = THTMLTree::ItemIcon(user);
        if (icon == 0 || HTMLStoreItemHead(icon).empty()) icon = TStoreItem::IconDefault;
        const std::string caption = CellTextOfUser(*user);
        tree.AddItem(nullptr, caption, user->GetRootPath(), WebNodUrl(user, 0), icon, 0, user == current, false);
    }
    // Items were added in the order of the folder's children, so sorting has to wait until the
    // last one is in and come before Render.
    tree.SortItems(nullptr, false);
    tree.Render();
    html.Tag("</div>");
    return {};
}

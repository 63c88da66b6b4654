/*
 * Draws the web pages of a folder of keys and carries out the changes posted from them. Each
 * request gets its own TEKeyPages object, whose Write picks the work by page mode: frameset, side
 * panel and upload form come first, then actions that change one key and redirect, then the tabbed
 * page. On the tabbed page posted changes are applied before anything is drawn, so the lists and
 * the editor show the new state. The grid and the tree both read the key box by index and hold no
 * copy of the keys.
 */
#include "access/Srv_EKeyPage.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Folder.h"
#include "store/StoreItems.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <memory>

namespace {

// Store texts of the pages.
namespace TEKeyText {
inline constexpr std::int32_t KeysBox = 4691600; // "Keys Box"
inline constexpr std::int32_t Code = 3526601;
inline constexpr std::int32_t Legend = 48969;
inline constexpr std::int32_t User = 60769;
inline constexpr std::int32_t UnselectAll = 72618;
inline constexpr std::int32_t Activated = 6710001; // "Keys activated"
inline constexpr std::int32_t Disactivated = 6710201;
inline constexpr std::int32_t NewKeys = 6710401;
inline constexpr std::int32_t OldKeys = 6710601;
inline constexpr std::int32_t Keys = 6710801;
inline constexpr std::int32_t Management = 6711001;
inline constexpr std::int32_t Key = 6711201;
inline constexpr std::int32_t ListOfKeys = 6711401;
inline constexpr std::int32_t Groups = 6711601;
inline constexpr std::int32_t KeysReader = 6711801;
inline constexpr std::int32_t ExportAll = 6712001;
inline constexpr std::int32_t Export = 6712201;
inline constexpr std::int32_t ImportFolder = 6712401; // "Export a folder of cards"
inline constexpr std::int32_t Import = 6712601;
inline constexpr std::int32_t Status = 6712801;
inline constexpr std::int32_t Owner = 6713001;
inline constexpr std::int32_t Application = 6713201;
inline constexpr std::int32_t Duplex = 6713401;
inline constexpr std::int32_t Suppression = 6713601;
inline constexpr std::int32_t Usage = 6713801;
inline constexpr std::int32_t OutputManagement = 6714001;
inline constexpr std::int32_t PassingManagement = 6714201;
inline constexpr std::int32_t AreaManagement = 6714401;
inline constexpr std::int32_t Validity = 6714601;
inline constexpr std::int32_t ValidityBegin = 6714801;
inline constexpr std::int32_t ValidityEnd = 6715001;
inline constexpr std::int32_t UseLimit = 6715201;
inline constexpr std::int32_t UseCount = 6715401;
inline constexpr std::int32_t KeyGroups = 6715601;
inline constexpr std::int32_t Initialization = 6715801;
inline constexpr std::int32_t LastZone = 6716001;
inline constexpr std::int32_t ValidationDate = 6716201;
inline constexpr std::int32_t ValidationCount = 6716401;
inline constexpr std::int32_t Cancel = 6716601;
inline constexpr std::int32_t NewKey = 6716801; // "New key"
inline constexpr std::int32_t AddGroup = 6717001; // "Add the group"
inline constexpr std::int32_t CodeTaken = 6717201; // "Code already used by another key"
} // namespace TEKeyText

// The user level needed to change keys. Editor() also asks for a POST and for write access to the
// folder.
constexpr std::uint8_t kEditLevel = 4;
constexpr std::uint8_t kStatusLinkLevel = 3;
constexpr std::int32_t kFolderRows = 20;
constexpr std::int32_t kReaderClassCode = 344;
// The editor's fields.
constexpr std::int32_t kFieldStatus = 1;
constexpr std::int32_t kFieldLabel = 2;
constexpr std::int32_t kFieldCode = 3;
constexpr std::int32_t kFieldOwner = 4;
constexpr std::int32_t kFieldBirth = 5;
constexpr std::int32_t kFieldDeath = 6;
constexpr std::int32_t kFieldLimit = 7;
constexpr std::int32_t kFieldGroup = 8;
constexpr std::int32_t kFieldRightD = 9; // 9 to 13: D, K, C, A, Z
// Sits in the editor's status list beside the real statuses, but choosing it clears the use count
// and leaves the status alone. Being negative, it cannot be mistaken for a status from 1 to 4.
constexpr std::int32_t kInitialization = -1;

std::string T(std::int32_t number) { return HTMLIntlText(number); }
std::string Field(std::int32_t n) { return HTMLCtrlName(0, n); }

// The closing "&" lets a caller append another parameter: slot 12 gives "ID=12&", and the group
// links add "GROUPID=3&" behind it.
std::string IdQuery(std::int32_t slot) { return "ID=" + std::to_string(slot) + "&"; }

// The status of a list tab (1-4); 0 for the other sub-pages.
std::uint8_t TabStatus(std::int32_t tab)
{
    switch (tab) {
    case TEKeyPage::Activated:
        return TKeyStatus::Enabled;
    case TEKeyPage::Disactivated:
        return TKeyStatus::Disabled;
    case TEKeyPage::NewKeys:
        return TKeyStatus::New;
    case TEKeyPage::OldKeys:
        return TKeyStatus::Obsolete;
    default:
        // The grid's LoadRows takes 0 as "no status filter".
        return 0;
    }
}

std::string OwnerCaption(const TEKeyRecord& key)
{
    return key.KeyOwner != nullptr ? key.KeyOwner->GetCaption() : std::string();
}

std::string ZoneCaption(const TEKeyRecord& key)
{
    return key.LastZone != nullptr ? key.LastZone->GetCaption() : std::string();
}

// A key never presented (or whose zone was forgotten) has no last use: it reads "Never", not 01/01/2000.
std::string LocalText(std::uint32_t utc)
{
    // Zero bypasses the conversion to local time, because a time zone offset could turn it into an
    // ordinary-looking moment instead of "Never".
    return HTMLTimeTextOrNever(utc == 0 ? 0 : static_cast<std::int32_t>(UtcToLocal(utc)), 2);
}

// Returns 0 when equal, 1 when a is larger and 2 when b is larger, not the usual negative, zero or
// positive: 5 against 3 gives 1, 3 against 5 gives 2. The 64-bit parameters take unsigned 32-bit
// times without a change of sign.
int CompareNumbers(std::int64_t a, std::int64_t b) { return a == b ? 0 : a > b ? 1 : 2; }

// The nodes that may own keys: the users and the badge readers.
bool MayOwnKeys(const TNod& node)
{
    return node.IsOfClass(TNodUser::StaticClass()) || node.GetClassCode() == kReaderClassCode;
}

// Walks the whole tree under the resource folder, not just its direct children, and leaves out
// nodes marked as doomed. Without a resource folder the list is empty. The pointers are borrowed
// from the tree, and the list is built anew at each call.
std::vector<TNod*> BadgeReaders()
{
    std::vector<TNod*> readers;
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr) return readers;
    for (TNod* node = TNod::NextInTree(folder, folder, false); node != nullptr;
         node = TNod::NextInTree(node, folder, false))
        if (node->GetClassCode() == kReaderClassCode && !node->IsDoomed()) readers.push_back(node);
    return readers;
}

} // namespace

// Status 0 or an unknown one gives the general caption for keys, which suits a tree folder made
// with status 0, as that one lists keys of all statuses.
std::string EKeyStatusCaption(std::uint8_t status)
{
    switch (status) {
    case TKeyStatus::New:
        return T(TEKeyText::NewKeys);
    case TKeyStatus::Enabled:
        return T(TEKeyText::Activated);
    case TKeyStatus::Disabled:
        return T(TEKeyText::Disactivated);
    case TKeyStatus::Obsolete:
        return T(TEKeyText::OldKeys);
    default:
        return T(TEKeyText::Keys);
    }
}

std::int32_t EKeyStatusImage(std::uint8_t status)
{
    switch (status) {
    case TKeyStatus::New:
        return TStoreItem::ButtonAdd;
    case TKeyStatus::Enabled:
        return TStoreItem::ButtonValidate;
    case TKeyStatus::Disabled:
        return TStoreItem::ButtonCancel;
    case TKeyStatus::Obsolete:
        return TStoreItem::ButtonClose;
    default:
        return TStoreItem::IconDefault;
    }
}

// Pads the slot to as many digits as the capacity has: with a capacity of 5000, slot 42 reads
// "0042". Numbers of one box therefore line up in the grid and look the same in the editor's
// title.
std::string EKeySlotText(const TEKeyBox& box, std::int32_t slot)
{
    return IntToStrZero(slot, static_cast<int>(std::to_string(box.Capacity()).size()));
}

// ---- the grid -----------------------------------------------------------------------------------------

THTMLGridEKey::THTMLGridEKey(TNod* node, TNodEKeyFolder& folder, std::uint8_t status, const TNod* owner,
    const TNod* zone, std::uint32_t columns, std::uint8_t level, std::int32_t rowsPerPage)
    : THTMLGrid(node, 0, static_cast<std::int32_t>(TEKeyColumn::Id), TGridSortLinks::Yes, rowsPerPage)
    , m_folder(folder)
    , m_status(status)
    , m_owner(owner)
    , m_zone(zone)
    , m_level(level)
{
    using namespace TEKeyColumn;
    // The columns argument is a bit mask. The last argument of each AddColumn is the key by which
    // CellText, CompareRows and RenderRow recognise the column, so a new column has to be handled
    // there too.
    const auto on = [&](std::uint32_t column) { return (columns & Bit(column)) != 0; };
    if (on(Id)) AddColumn(0, TGridAlign::Right, "ID", true, false, Id);
    if (on(Tool)) AddColumn(20, TGridAlign::Center, "", false, false, Tool);
    if (on(Code)) AddColumn(0, TGridAlign::Left, T(TEKeyText::Code), true, false, Code);
    if (on(Legend)) AddColumn(-30, TGridAlign::Left, T(TEKeyText::Legend), true, false, Legend);
    // A grid limited to one owner drops this column, since each row would repeat the same name.
    // The zone column below follows the same rule.
    if (on(Owner) && owner == nullptr) AddColumn(0, TGridAlign::Left, T(TEKeyText::Owner), true, false, Owner);
    if (on(LastZone) && zone == nullptr) AddColumn(0, TGridAlign::Left, T(TEKeyText::LastZone), true, false, LastZone);
    if (on(ValidationDate)) AddColumn(0, TGridAlign::Left, T(TEKeyText::ValidationDate), true, false, ValidationDate);
    if (on(ValidationCount))
        AddColumn(0, TGridAlign::Right, T(TEKeyText::ValidationCount), true, false, ValidationCount);
    if (on(Status)) AddColumn(20, TGridAlign::Center, T(TEKeyText::Status), true, false, Status);
    if (on(Delete)) AddColumn(20, TGridAlign::Center, "", false, false, Delete);
    SetFilterOn(false);
}

// Adds the records that pass all the filters; a status of 0 or a null owner or zone switches that
// filter off. Rows are plain pointers into the box, so keys must not be deleted between loading
// and drawing.
void THTMLGridEKey::LoadRows()
{
    TEKeyBox* box = m_folder.Box();
    if (box == nullptr) return;
    // Indexes run from 1 up to and including HighMark. An index without a key yields null and is
    // skipped, so gaps left in the box do no harm.
    for (std::int32_t n = 1; n <= box->HighMark(); ++n) {
        TEKeyRecord* key = box->KeyByIndex(n);
        if (key == nullptr) continue;
        if (m_status != 0 && key->KeyStatus != m_status) continue;
        if (m_owner != nullptr && key->KeyOwner != m_owner) continue;
        if (m_zone != nullptr && key->LastZone != m_zone) continue;
        AddRow(key);
    }
}

// Gives the plain text of a cell. RenderRow uses it for the columns it does not draw itself; the
// Tool and Delete columns have no text and come back empty.
std::string THTMLGridEKey::CellText(void* row, std::uint32_t key)
{
    const auto* record = static_cast<const TEKeyRecord*>(row);
    TEKeyBox* box = m_folder.Box();
    if (record == nullptr || box == nullptr) return {};
    switch (key) {
    case TEKeyColumn::Id:
        return EKeySlotText(*box, record->Slot);
    case TEKeyColumn::Code:
        return "[" + record->Code + "]";
    case TEKeyColumn::Legend:
        return record->Label;
    case TEKeyColumn::Owner:
        return OwnerCaption(*record);
    case TEKeyColumn::LastZone:
        return ZoneCaption(*record);
    case TEKeyColumn::ValidationDate:
        return LocalText(record->LastUse);
    case TEKeyColumn::ValidationCount:
        return std::to_string(record->KeyUseCount);
    case TEKeyColumn::Status:
        return std::string(KeyStatusName(record->KeyStatus));
    default:
        return {};
    }
}

// Numbers and dates are compared by their stored values, because as text "10" would come before
// "9" and a formatted date would not sort by time. The remaining columns are compared by their
// cell text.
int THTMLGridEKey::CompareRows(void* first, void* second, std::uint32_t key)
{
    const auto* a = static_cast<const TEKeyRecord*>(first);
    const auto* b = static_cast<const TEKeyRecord*>(second);
    switch (key) {
    case TEKeyColumn::Id:
        return CompareNumbers(a->Slot, b->Slot);
    case TEKeyColumn::ValidationDate:
        return CompareNumbers(a->LastUse, b->LastUse);
    case TEKeyColumn::ValidationCount:
        return CompareNumbers(a->KeyUseCount, b->KeyUseCount);
    case TEKeyColumn::Status:
        return CompareNumbers(a->KeyStatus, b->KeyStatus);
    default:
        return CompareCellText(first, second, key);
    }
}

void THTMLGridEKey::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* key = static_cast<TEKeyRecord*>(row);
    if (html == nullptr || key == nullptr) return;
    RowBegin("WEKeyRow");
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        // Columns are counted from 1, so the loop includes ColumnCount() itself.
        if (!GetColumn(i, column)) continue;
        switch (column.key) {
        case TEKeyColumn::Tool:
            html->WriteToolCellImageLink(
                &m_folder, TEKeyPage::Key, T(TEKeyText::Key), TStoreItem::SlideDetails, IdQuery(key->Slot));
            break;
        case TEKeyColumn::Status:
            html->Tag("<td align=center>");
            // An obsolete key gets a plain image without a link, because the NextStatus action
            // leaves such a key as it is.
            if (m_level >= kStatusLinkLevel && key->KeyStatus != TKeyStatus::Obsolete) {
                html->WritePostImage(html->NodPageUrl(&m_folder, TEKeyPage::NextStatus, IdQuery(key->Slot)),
                    EKeyStatusImage(key->KeyStatus), std::string(KeyStatusName(key->KeyStatus)), {});
            } else {
                html->WriteLibImageAlt(EKeyStatusImage(key->KeyStatus), std::string(KeyStatusName(key->KeyStatus)));
            }
            html->Tag("</td>");
            break;
        case TEKeyColumn::Delete: {
            // The title names the key by its label, or by its code when the label is empty, so the
            // user can tell which key the button concerns.
            const std::string title = T(TEKeyText::Cancel) + ": " + (key->Label.empty() ? key->Code : key->Label);
            html->Tag("<td align=center>");
            html->WritePostImage(html->NodPageUrl(&m_folder, TEKeyPage::Delete, IdQuery(key->Slot)),
                TStoreItem::ButtonDelete, title, title + " ?");
            html->Tag("</td>");
            break;
        }
        default:
            html->WriteTextCell(CellText(key, column.key));
            break;
        }
    }
    html->Tag("</tr>");
}

// ---- the tree -----------------------------------------------------------------------------------------

THTMLTreeItem* THTMLTreeEKey::AddStatusFolder(THTMLTreeItem* parent, TNodEKeyFolder& folder, std::int32_t selected,
    const TNod* zone, const TNod* owner, std::uint8_t status, bool withLinks)
{
    // The status folder itself has no link; the keys hang below it. When the folder has no box,
    // the empty item is still returned so that the tree keeps its shape.
    THTMLTreeItem* top = AddItem(parent, EKeyStatusCaption(status), "", "", EKeyStatusImage(status), 0, false, true);
    TEKeyBox* box = folder.Box();
    if (top == nullptr || box == nullptr) return top;
    for (std::int32_t n = 1; n <= box->HighMark(); ++n) {
        const TEKeyRecord* key = box->KeyByIndex(n);
        // Status 0 lets keys of all statuses through; a null owner or zone on the next line
        // likewise means no filter.
        if (key == nullptr || (status != 0 && key->KeyStatus != status)) continue;
        if ((owner != nullptr && key->KeyOwner != owner) || (zone != nullptr && key->LastZone != zone)) continue;
        // A key without a label is shown by its code in square brackets, the same form as in the
        // grid's code column.
        const std::string caption = key->Label.empty() ? "[" + key->Code + "]" : key->Label;
        const std::string url = withLinks ? WebNodUrl(&folder, TEKeyPage::Key) + "?" + IdQuery(n) : std::string();
        (void)AddItem(top, caption, std::to_string(n), url, EKeyStatusImage(key->KeyStatus), 0, n == selected, false);
    }
    return top;
}

// ---- the folder's pages -------------------------------------------------------------------------------

namespace {

// Serves a single request. It refers to the page and the folder without owning them, so both must
// outlive it.
class TEKeyPages {
public:
    TEKeyPages(THTMLPage& html, TNodEKeyFolder& folder)
        : m_html(html)
        , m_folder(folder)
        , m_box(folder.Box())
    { }

    void Write();

private:
    // The gate for all changes to keys. Asking for a POST means that merely opening a link with an
    // action's address changes nothing.
    [[nodiscard]] bool Editor() const
    {
        return m_html.IsPostRequest() && m_html.UserLevel() >= kEditLevel && m_html.MayWrite(m_folder);
    }
    // Tells whether the form was sent with this button, by the presence of the button's field; its
    // value is not looked at.
    [[nodiscard]] bool Posted(int code)
    {
        std::string value;
        return m_html.IsPostRequest() && m_html.FindPostedField(THTMLBuffer::ButtonName(code), value, 255);
    }
    // Finds the key named by the "ID" parameter, or null when there is no box, no parameter or no
    // key at that index. Links are written with the key's Slot and read back here as an index, so
    // the two must stay the same number. The lookup is repeated at each call, so a call made after
    // a deletion sees the new state.
    TEKeyRecord* SelectedKey()
    {
        std::string id;
        if (m_box == nullptr || !m_html.FindQueryParam("ID", id)) return nullptr;
        return m_box->KeyByIndex(StrToIntS(id));
    }
    void WriteFrames();
    void WriteSide();
    void WriteUpload();
    [[nodiscard]] bool DoAction(std::int32_t action, TEKeyRecord& key);
    void ApplyEditor(TEKeyRecord& key);
    void WriteMain(std::int32_t tab);
    void WriteEditor(TEKeyRecord& key);
    void WriteManagement();

    THTMLPage& m_html;
    TNodEKeyFolder& m_folder;
    // Fetched once from the folder and possibly null. A key returned by SelectedKey proves that
    // the box exists, which is why DoAction can use it without a test.
    TEKeyBox* m_box;
    // Set by ApplyEditor when a new code is refused and read by WriteEditor. It lives for one
    // request only, so the editor has to be drawn in the same request and not through a redirect.
    bool m_codeTaken = false;
};

// The order matters: special pages return first, actions end in a redirect, and posted buttons and
// fields are handled before the final tab is chosen and drawn.
void TEKeyPages::Write()
{
    std::int32_t tab = m_html.PageMode();
    switch (tab) {
    case TEKeyPage::Frames:
        return WriteFrames();
    case TEKeyPage::Side:
        return WriteSide();
    case TEKeyPage::Upload:
        return WriteUpload();
    default:
        break;
    }
    // Relies on the action modes standing side by side in TEKeyPage, from SetOwner to RemoveGroup.
    // A new action must fall within this range and get its case in DoAction, which answers false
    // to modes it does not know.
    if (tab >= TEKeyPage::SetOwner && tab <= TEKeyPage::RemoveGroup) {
        // The actions: only from a POST of an editor, on a key in use; then back to the key's page.
        TEKeyRecord* key = SelectedKey();
        // The order of the tests protects the call: the key is checked before it is dereferenced,
        // and the user's rights before anything is changed.
        const bool done = key != nullptr && Editor() && DoAction(tab, *key);
        // After a successful deletion the record must not be touched again, so this branch leaves
        // for the list before the code below reads key->Slot. A failed action still returns to the
        // key's page.
        if (key == nullptr || (tab == TEKeyPage::Delete && done)) {
            m_html.WriteRedirectPage(&m_folder, TEKeyPage::Activated, {});
            return;
        }
        m_html.WriteRedirectPage(&m_folder, TEKeyPage::Key, IdQuery(key->Slot));
        return;
    }
    if (m_box != nullptr && Editor()) {
        if (Posted(TEKeyButton::Export)) {
            TBuffer text(0, 0);
            (void)m_box->ExportText(nullptr, text);
            // Clears what the page already holds, so that the download contains nothing but the
            // exported text. The return keeps the tabbed page from being added behind it.
            m_html.Clear();
            m_html.SetAttachment(2, IntlText(TEKeyText::KeysBox), false, "Txt");
            m_html.AppendRequestBytes(text.View());
            return;
        }
        TNodFolderUser* users = UsersFolder();
        // The upload form posts to the Management mode, so this is where its file arrives. A post
        // without a file yields a null pointer and imports nothing. There is no return here: the
        // page is drawn afterwards, and its title counts the imported keys.
        if (tab == TEKeyPage::Management && users != nullptr) {
            std::string name;
            if (std::unique_ptr<TBuffer> file = m_html.ExtractUploadedFile(name, 255))
                (void)m_box->ImportText(users->AdminUser(), *file);
        }
        if (Posted(TEKeyButton::NewKey)) {
            // A key still coded "?" from an earlier use of the button is taken again.
            if (TEKeyRecord* key = m_box->FindOrAddKey("?", m_html.UserNod())) {
                key->KeyStatus = TKeyStatus::New;
                // The slot number makes the first label distinct: slot 12 gets the word for "key"
                // followed by 12, cut to the longest label allowed. If no key could be had, the
                // code goes on and draws the page as usual.
                key->Label = StrCut(T(TEKeyText::Key) + " " + std::to_string(key->Slot), TEKeyRecord::kLabelMax);
                m_html.WriteRedirectPage(&m_folder, TEKeyPage::Key, IdQuery(key->Slot));
                return;
            }
        }
        // Despite its name, the Unselect button deletes the selected key. WriteMain offers it on
        // this tab when a key is selected.
        if (tab == TEKeyPage::OldKeys && Posted(TEKeyButton::Unselect))
            if (TEKeyRecord* key = SelectedKey()) (void)m_box->DeleteKey(key->Slot);
        // The fields are applied before WriteMain runs, so the editor is filled from the updated
        // record.
        if (tab == TEKeyPage::Key)
            if (TEKeyRecord* key = SelectedKey()) ApplyEditor(*key);
    }
    // These three tests turn a tab that cannot be shown into the first list: the key page without
    // a key, management below the edit level, and modes outside the tabs. They come after the
    // changes above, since a deletion may have removed the selected key.
    if (tab == TEKeyPage::Key && SelectedKey() == nullptr) tab = TEKeyPage::Activated;
    if (tab == TEKeyPage::Management && m_html.UserLevel() < kEditLevel) tab = TEKeyPage::Activated;
    if (tab < TEKeyPage::Activated || tab > TEKeyPage::Key || tab == TEKeyPage::Upload) tab = TEKeyPage::Activated;
    // Stores the corrected tab in the page, so that later code asking for the page mode does not
    // see the one first requested.
    m_html.SetPageMode(tab);
    WriteMain(tab);
}

void TEKeyPages::WriteFrames()
{
    // A frameset is a whole document of its own, so anything already written to the page has to go
    // first.
    m_html.Clear();
    m_html
        .Tag("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" "
             "\"http://www.w3.org/TR/html4/frameset.dtd\">\r<html><head><title>")
        .Text(T(TEKeyText::KeysBox))
        .Tag("</title></head>\r");
    // The side panel takes 200 pixels on the right and the main page gets the remaining width.
    m_html.Tag("<frameset cols=\"*,200\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r");
    // WriteSide passes this same frame name to the tree of keys, so that its links open here. Both
    // places must change together.
    m_html.Tag("<frame name=\"FrEKeyMain\" frameborder=\"0\" scrolling=\"auto\" src=\"")
        .Text(m_html.NodPageUrl(&m_folder, TEKeyPage::Activated, ""))
        .Tag("\">\r");
    m_html.Tag("<frame name=\"FrEKeySlide\" frameborder=\"0\" scrolling=\"no\" src=\"")
        .Text(m_html.NodPageUrl(&m_folder, TEKeyPage::Side, ""))
        .Tag("\">\r");
    m_html.Tag("</frameset></html>\r");
}

void TEKeyPages::WriteSide()
{
    m_html.Clear();
    m_html.PageBegin(T(TEKeyText::KeysBox), 0);
    std::int32_t selected = 0;
    const TNod* owner = nullptr;
    // The selected key is marked in the tree and its owner is shown in bold among the users or
    // readers. WriteFrames opens the panel without an ID, so nothing is marked at first.
    if (TEKeyRecord* key = SelectedKey()) {
        selected = key->Slot;
        owner = key->KeyOwner;
    }
    m_html.SlideBoxBegin(-100, -100, 0);
    m_html.SlideGroupBeginIntl(TEKeyText::ListOfKeys, m_folder.GetIcon(), 0, true);
    auto& keys = m_html.MakeControl<THTMLTreeEKey>(&m_folder, "FrEKeyMain", true, false, "WEKeyTree");
    for (const std::uint8_t status :
        { TKeyStatus::Enabled, TKeyStatus::Disabled, TKeyStatus::New, TKeyStatus::Obsolete })
        (void)keys.AddStatusFolder(nullptr, m_folder, selected, nullptr, nullptr, status, true);
    keys.Render();
    m_html.SlideGroupEnd();
    m_html.SlideGroupBeginIntl(TEKeyText::Groups, m_folder.GetIcon(), 0, false);
    // The items of this tree and of the two below carry no address. They hold a group id or a
    // node's path as their value instead.
    auto& groups = m_html.MakeControl<THTMLTree>(&m_folder, "", true, false, "WEKeyGroups");
    // Group ids start at 0, unlike key indexes, which start at 1. An id without a group gives null
    // and is passed over.
    if (TNodAttribFolderGroup* folder = AttribGroupFolder(&m_folder))
        for (int id = 0; id < folder->Count(); ++id)
            if (TNodAttrib* group = folder->AttribById(id))
                (void)groups.AddItem(
                    nullptr, group->GetCaption(), std::to_string(id), "", group->GetIcon(), 0, false, false);
    groups.Render();
    m_html.SlideGroupEnd();
    m_html.SlideGroupBeginIntl(TEKeyText::User, m_folder.GetIcon(), 0, false);
    auto& users = m_html.MakeControl<THTMLTree>(&m_folder, "", true, false, "WEKeyUsers");
    // Looks at direct children of the users folder only, and skips those that are not users.
    if (TNodFolderUser* folder = UsersFolder())
        for (TNod* child = folder->FirstChild(); child != nullptr; child = child->NextSibling())
            if (child->IsOfClass(TNodUser::StaticClass()))
                (void)users.AddItem(nullptr, child->GetCaption(), child->GetRootPath(), "", child->GetIcon(),
                    child == owner ? THTMLTreeStyle::Bold : 0, child == owner, false);
    users.Render();
    m_html.SlideGroupEnd();
    m_html.SlideGroupBeginIntl(TEKeyText::KeysReader, m_folder.GetIcon(), 0, false);
    auto& readers = m_html.MakeControl<THTMLTree>(&m_folder, "", true, false, "WEKeyReaders");
    for (TNod* reader : BadgeReaders())
        (void)readers.AddItem(nullptr, reader->GetCaption(), reader->GetRootPath(), "", reader->GetIcon(),
            reader == owner ? THTMLTreeStyle::Bold : 0, reader == owner, false);
    readers.Render();
    m_html.SlideGroupEnd();
    m_html.SlideBoxEnd();
}

// Fills the inner frame that WriteManagement places on its page. The form posts to the Management
// mode, where Write picks up the file. Below the edit level the frame stays empty.
void TEKeyPages::WriteUpload()
{
    m_html.Clear();
    if (m_html.UserLevel() < kEditLevel) return;
    m_html.WriteUploadForm(TEKeyText::ImportFolder, &m_folder, true, 0, TEKeyText::Import, 0, 0, TEKeyPage::Management);
}

// Changes one key and tells whether it worked. The caller has already checked the user's rights
// and the key; of the results, only that of Delete alters where the user is sent next.
bool TEKeyPages::DoAction(std::int32_t action, TEKeyRecord& key)
{
    switch (action) {
    case TEKeyPage::SetOwner: {
        TNod* node = m_html.ItemNod();
        // The node comes from the request, so a missing one, one of the wrong kind or one marked
        // as doomed is refused and the old owner stays.
        if (node == nullptr || !MayOwnKeys(*node) || node->IsDoomed()) return false;
        key.KeyOwner = node;
        return true;
    }
    case TEKeyPage::NextStatus:
        // New and disabled keys become enabled, enabled ones disabled. The "else" is essential:
        // without it a new key would be enabled and then disabled again in the same call. An
        // obsolete key keeps its status.
        if (key.KeyStatus == TKeyStatus::New || key.KeyStatus == TKeyStatus::Disabled)
            key.KeyStatus = TKeyStatus::Enabled;
        else if (key.KeyStatus == TKeyStatus::Enabled)
            key.KeyStatus = TKeyStatus::Disabled;
        return true;
    case TEKeyPage::Delete:
        // On success the reference to the key must not be used any more; Write relies on the
        // result to know this.
        return m_box->DeleteKey(key.Slot);
    case TEKeyPage::AddGroup:
    case TEKeyPage::RemoveGroup: {
        std::string id;
        if (!m_html.FindQueryParam("GROUPID", id)) return false;
        // One call serves both actions, as the last argument is true to add the group and false to
        // remove it.
        return AttribSetPut(key.Group, StrToIntS(id), action == TEKeyPage::AddGroup);
    }
    default:
        return false;
    }
}

// Takes over the posted fields one by one. A field missing from the post leaves its part of the
// key unchanged, and a refused value does not stop the fields after it.
void TEKeyPages::ApplyEditor(TEKeyRecord& key)
{
    std::string value;
    if (m_html.FindPostedField(Field(kFieldStatus), value, 15)) {
        const std::int32_t status = StrToIntS(value);
        if (status == kInitialization) {
            key.KeyUseCount = 0;
        } else {
            // Keeps the posted number within the four statuses: 0 becomes 1 and 9 becomes 4.
            const auto wanted = static_cast<std::uint8_t>(std::clamp(status, 1, 4));
            // A limit of 0 means no limit. With a limit of 10 and 10 uses the key is used up and
            // cannot be switched to Enabled; the count must first be cleared through
            // Initialization, or the limit raised in an earlier post.
            const bool usedUp = key.KeyUseLimit != 0 && key.KeyUseCount >= key.KeyUseLimit;
            if (wanted != key.KeyStatus && !(wanted == TKeyStatus::Enabled && usedUp)) key.KeyStatus = wanted;
        }
    }
    // Control characters are removed before the cut, so they do not take up room in the label.
    if (m_html.FindPostedField(Field(kFieldLabel), value, 255))
        key.Label = StrCut(StrRemoveCtrl(value), TEKeyRecord::kLabelMax);
    // The form sends the code each time, so it is compared in its cleaned form and SetKeyCode is
    // called only for a real change. A refusal is remembered for the message in WriteEditor.
    if (m_html.FindPostedField(Field(kFieldCode), value, 255) && KeyCodeClean(value) != key.Code)
        m_codeTaken = !m_box->SetKeyCode(key, value);
    // The first entry of the owner list is empty and means "keep the present owner". The path is
    // looked up from the site's root first, then from the folder's own root.
    if (m_html.FindPostedField(Field(kFieldOwner), value, 255) && !value.empty() && m_html.SiteRoot() != nullptr) {
        TNod* node = m_html.SiteRoot()->FindPath(value);
        if (node == nullptr && m_folder.Root() != nullptr) node = m_folder.Root()->FindPath(value);
        if (node != nullptr && MayOwnKeys(*node)) key.KeyOwner = node;
    }
    // A missing field keeps the old date, while an emptied one sets 0, meaning no date. Other text
    // is read as local time and stored as UTC, the reverse of what WriteEditor does to show it.
    const auto readDate = [&](std::int32_t field, std::uint32_t& target) {
        if (!m_html.FindPostedField(Field(field), value, 31)) return;
        value = StrTrim(value);
        target = value.empty() ? 0 : static_cast<std::uint32_t>(LocalToUtc(TextToSeconds(value, 2)));
    };
    readDate(kFieldBirth, key.GMTBirthTime);
    readDate(kFieldDeath, key.GMTDeadTime);
    // Needs both dates, so it runs after both are read. An end before the beginning is moved up to
    // it: 2000 and 1500 become 2000 and 2000. A date of 0 is left out of the comparison because it
    // means that none is set.
    if (key.GMTBirthTime != 0 && key.GMTDeadTime != 0 && key.GMTDeadTime < key.GMTBirthTime)
        key.GMTDeadTime = key.GMTBirthTime;
    // A negative number becomes 0, which stands for no limit; without this the cast would turn it
    // into a huge one.
    if (m_html.FindPostedField(Field(kFieldLimit), value, 15))
        key.KeyUseLimit = static_cast<std::uint32_t>(std::max(StrToIntS(StrTrim(value)), 0));
    // The list can only add a group, and its empty first entry adds none. Removal goes through the
    // RemoveGroup action.
    if (m_html.FindPostedField(Field(kFieldGroup), value, 15) && !StrTrim(value).empty())
        (void)AttribSetPut(key.Group, StrToIntS(value), true);
    // The rights' checkboxes (each posts "1" ticked or "0" through its twin); a right the form did not show
    // is left as it is.
    std::uint8_t rights = key.KeyApplic;
    // The index gives both the field and the bit: 2 means field 11 and mask 4. With rights of 1, a
    // posted "1" there gives 5, and a posted "0" brings 5 back to 1.
    for (int i = 0; i < 5; ++i) {
        if (!m_html.FindPostedField(Field(kFieldRightD + i), value, 3)) continue;
        const auto bit = static_cast<std::uint8_t>(1u << i);
        rights = value == "1" ? (rights | bit) : (rights & static_cast<std::uint8_t>(~bit));
    }
    // Compares with the rights still stored in the key, so KeyApplic may be assigned only
    // afterwards. The rule acts when the right is newly granted, not when the key already had it.
    if ((rights & TKeyRight::Suppress) != 0 && (key.KeyApplic & TKeyRight::Suppress) == 0)
        rights = TKeyRight::Suppress; // granting K takes every other right
    key.KeyApplic = rights;
}

void TEKeyPages::WriteMain(std::int32_t tab)
{
    const bool editor = m_html.UserLevel() >= kEditLevel && m_html.MayWrite(m_folder);
    // Looked up again after the posted changes, so a key just deleted does not appear as selected.
    TEKeyRecord* selected = SelectedKey();
    m_html.Clear();
    std::string title = TNod::ClassCaption(m_folder.Class());
    // Shows the number of keys and the room in the box, such as "(12/500)".
    if (m_box != nullptr)
        title += " (" + std::to_string(m_box->Count()) + "/" + std::to_string(m_box->Capacity()) + ")";
    THeaderButtons buttons = HeaderButtons({ THTMLButton::Refresh });
    if (editor && tab == TEKeyPage::Key) buttons |= HeaderButtons({ THTMLButton::Validate });
    if (editor) m_html.ToolbarAddPost(TStoreItem::ButtonAdd, T(TEKeyText::NewKey), TEKeyButton::NewKey);
    if (editor && tab == TEKeyPage::OldKeys && selected != nullptr)
        m_html.ToolbarAddPost(TStoreItem::ButtonDelete, T(TEKeyText::UnselectAll), TEKeyButton::Unselect);
    m_html.FormBeginHeader(title, m_folder.GetIcon(), buttons, tab, &m_folder);
    m_html.TabStripBegin();
    // Each tab link carries the selected key's ID, so the selection survives a change of tab and
    // the key's own tab stays available.
    const std::string query = selected != nullptr ? IdQuery(selected->Slot) : std::string();
    m_html.WriteNodTabIntl(TEKeyText::Activated, &m_folder, 0, query, TEKeyPage::Activated);
    m_html.WriteNodTabIntl(TEKeyText::Disactivated, &m_folder, 0, query, TEKeyPage::Disactivated);
    m_html.WriteNodTabIntl(TEKeyText::NewKeys, &m_folder, 0, query, TEKeyPage::NewKeys);
    m_html.WriteNodTabIntl(TEKeyText::OldKeys, &m_folder, 0, query, TEKeyPage::OldKeys);
    if (m_html.UserLevel() >= kEditLevel)
        m_html.WriteNodTabIntl(TEKeyText::Management, &m_folder, 0, query, TEKeyPage::Management);
    if (selected != nullptr) m_html.WriteNodTabIntl(TEKeyText::Key, &m_folder, 0, query, TEKeyPage::Key);
    m_html.TabStripEndForm(150);
    m_html.TableEnd();
    // Without a box the user still gets the header and the tabs, but no content below them.
    // WriteEditor depends on this test, as it uses the box unchecked.
    if (m_box == nullptr) return;
    if (tab == TEKeyPage::Key && selected != nullptr) return WriteEditor(*selected);
    if (tab == TEKeyPage::Management) return WriteManagement();
    using namespace TEKeyColumn;
    std::uint32_t columns = Bit(Id) | Bit(Tool) | Bit(Code) | Bit(Legend) | Bit(Owner) | Bit(LastZone)
        | Bit(ValidationDate) | Bit(ValidationCount);
    // Users at the edit level also get the status and delete columns.
    if (m_html.UserLevel() >= kEditLevel) columns |= Bit(Status) | Bit(Delete);
    // The tab decides the status filter. Owner and zone are null, so keys are not filtered by them
    // and both columns remain.
    auto& grid = m_html.MakeControl<THTMLGridEKey>(
        &m_folder, m_folder, TabStatus(tab), nullptr, nullptr, columns, m_html.UserLevel(), kFolderRows);
    // Prepare has to come before Render.
    grid.Prepare();
    grid.Render();
}

void TEKeyPages::WriteManagement()
{
    m_html.FormTableBeginDefault();
    m_html.WriteSectionRowIntl(TEKeyText::Management);
    m_html.FieldRowBegin(T(TEKeyText::ExportAll));
    // The press is handled near the top of Write, which answers with the text file in place of
    // this page.
    m_html.WritePostButton(TEKeyButton::Export, T(TEKeyText::Export));
    m_html.FieldRowEnd();
    m_html.TableEnd();
    // The upload form is a page of its own inside this frame, which keeps it apart from the form
    // of the surrounding page.
    m_html.WriteNodIFrame(&m_folder, TEKeyPage::Upload, "", 0);
}

// The field numbers used here are the ones ApplyEditor reads, so a field added or renumbered must
// change in both. Users who may not edit get the text inputs and checkboxes locked.
void TEKeyPages::WriteEditor(TEKeyRecord& key)
{
    const bool editor = m_html.UserLevel() >= kEditLevel && m_html.MayWrite(m_folder);
    const std::string slotUrlQuery = IdQuery(key.Slot);
    m_html.TitleBoxBegin("ID: " + EKeySlotText(*m_box, key.Slot), EKeyStatusImage(key.KeyStatus));
    m_html.TitleBoxEnd();
    // The code input below shows what the record holds, not the refused text that was typed.
    if (m_codeTaken) m_html.Tag("<p id=\"WEKeyCodeTaken\"><b>").Text(T(TEKeyText::CodeTaken)).Tag("</b></p>");
    m_html.FormTableBeginDefault();
    m_html.FieldRowBegin(T(TEKeyText::Status));
    m_html.SelectBegin(1, 0, false, Field(kFieldStatus));
    for (const std::uint8_t status :
        { TKeyStatus::Enabled, TKeyStatus::Disabled, TKeyStatus::New, TKeyStatus::Obsolete })
        m_html.WriteOption(std::to_string(status), EKeyStatusCaption(status), key.KeyStatus == status);
    // Never preselected, so an ordinary save does not clear the use count.
    m_html.WriteOption(std::to_string(kInitialization), T(TEKeyText::Initialization), false);
    m_html.SelectEnd();
    m_html.FieldRowEnd();
    m_html.FieldRowBegin(T(TEKeyText::Legend));
    m_html.WriteTextInput(32, false, key.Label, Field(kFieldLabel), {}, !editor);
    m_html.FieldRowEnd();
    m_html.FieldRowBegin(T(TEKeyText::Code));
    m_html.WriteTextInput(32, false, key.Code, Field(kFieldCode), {}, !editor);
    m_html.FieldRowEnd();
    m_html.FieldRowBegin(T(TEKeyText::Owner));
    m_html.Tag("<span id=\"WEKeyOwner\">")
        .Text(key.KeyOwner != nullptr ? key.KeyOwner->GetCaption() : std::string("---"))
        .Tag("</span> ");
    if (editor) {
        m_html.SelectBegin(1, 0, false, Field(kFieldOwner));
        // Preselected and empty, so saving without a choice keeps the owner. The present owner is
        // left out of the list and shown in the text before it.
        m_html.WriteOption("", "", true);
        if (TNodFolderUser* users = UsersFolder())
            for (TNod* child = users->FirstChild(); child != nullptr; child = child->NextSibling())
                if (child->IsOfClass(TNodUser::StaticClass()) && child != key.KeyOwner)
                    m_html.WriteOption(child->GetRootPath(), child->GetCaption(), false);
        for (TNod* reader : BadgeReaders())
            if (reader != key.KeyOwner) m_html.WriteOption(reader->GetRootPath(), reader->GetCaption(), false);
        m_html.SelectEnd();
    }
    m_html.FieldRowEnd();
    m_html.TableEnd();

    // Writes the checkbox of one right, with the same link between index, field and bit as in
    // ApplyEditor: index 3 gives field 12 and mask 8.
    const auto right = [&](std::int32_t text, int index) {
        const auto bit = static_cast<std::uint8_t>(1u << index);
        m_html.WriteCheckBox(Field(kFieldRightD + index), T(text), editor, key.Has(bit));
        m_html.Tag("<br>");
    };
    m_html.FieldsetBegin(T(TEKeyText::Application), TStoreItem::IconDefault);
    m_html.FormTableBeginDefault();
    m_html.FieldRowBegin(T(TEKeyText::Management));
    // The two rights exclude each other on the form: holding one hides the box of the other, and a
    // key with neither shows both. A hidden box posts nothing, so ApplyEditor leaves that right as
    // it is.
    if (!key.Has(TKeyRight::Suppress)) right(TEKeyText::Duplex, 0);
    if (!key.Has(TKeyRight::Duplicate)) right(TEKeyText::Suppression, 1);
    m_html.FieldRowEnd();
    if (!key.Has(TKeyRight::Suppress)) {
        m_html.FieldRowBegin(T(TEKeyText::Usage));
        right(TEKeyText::OutputManagement, 2);
        right(TEKeyText::PassingManagement, 3);
        right(TEKeyText::AreaManagement, 4);
        m_html.FieldRowEnd();
    }
    m_html.TableEnd();
    m_html.FieldsetEnd();

    m_html.FieldsetBegin(T(TEKeyText::Validity), TStoreItem::IconDefault);
    m_html.FormTableBeginDefault();
    // As in LocalText, 0 must stay 0 and not pass through the time zone conversion, so that an
    // unset date remains unset.
    const auto local = [](std::uint32_t utc) { return utc == 0 ? 0 : static_cast<std::int32_t>(UtcToLocal(utc)); };
    m_html.FieldRowBegin(T(TEKeyText::ValidityBegin));
    m_html.WriteDateInput(Field(kFieldBirth), local(key.GMTBirthTime), true, true);
    m_html.FieldRowEnd();
    m_html.FieldRowBegin(T(TEKeyText::ValidityEnd));
    m_html.WriteDateInput(Field(kFieldDeath), local(key.GMTDeadTime), true, true);
    m_html.FieldRowEnd();
    m_html.FieldRowBegin(T(TEKeyText::UseLimit));
    // No limit is shown as an empty input and not as 0.
    m_html.WriteTextInput(10, false, key.KeyUseLimit == 0 ? std::string() : std::to_string(key.KeyUseLimit),
        Field(kFieldLimit), {}, !editor);
    m_html.FieldRowEnd();
    // Plain text without a field: in the editor the count changes only through the Initialization
    // entry of the status list.
    m_html.WriteTextRow(T(TEKeyText::UseCount), std::to_string(key.KeyUseCount));
    m_html.TableEnd();
    m_html.FieldsetEnd();

    m_html.FieldsetBegin(T(TEKeyText::KeyGroups), TStoreItem::IconDefault);
    TNodAttribFolderGroup* groups = AttribGroupFolder(&m_folder);
    if (editor && groups != nullptr) {
        m_html.FormTableBeginDefault();
        m_html.FieldRowBegin(T(TEKeyText::AddGroup));
        m_html.SelectBegin(1, 0, false, Field(kFieldGroup));
        m_html.WriteOption("", "", true);
        // Groups the key already belongs to are not offered again.
        for (int id = 0; id < groups->Count(); ++id)
            if (TNodAttrib* group = groups->AttribById(id); group != nullptr && !AttribSetHas(key.Group, id))
                m_html.WriteOption(std::to_string(id), group->GetCaption(), false);
        m_html.SelectEnd();
        m_html.FieldRowEnd();
        m_html.TableEnd();
    }
    m_html.Tag("<table id=\"WEKeyGroups\" border=0 cellpadding=2 cellspacing=0>");
    // Runs over all possible ids and not just those of the group folder. A key may still hold the
    // id of a group that cannot be found; it is then listed by its number and can still be
    // removed.
    for (int id = 0; id < kAttribIdCount; ++id) {
        if (!AttribSetHas(key.Group, id)) continue;
        TNodAttrib* group = groups != nullptr ? groups->AttribById(id) : nullptr;
        m_html.Tag("<tr><td>").Text(group != nullptr ? group->GetCaption() : std::to_string(id)).Tag("</td><td>");
        // The link names both the key and the group, for example "ID=12&GROUPID=3&", which are the
        // parameters SelectedKey and DoAction look for.
        if (editor)
            m_html.WritePostImage(m_html.NodPageUrl(&m_folder, TEKeyPage::RemoveGroup,
                                      slotUrlQuery + "GROUPID=" + std::to_string(id) + "&"),
                TStoreItem::ButtonDelete, T(TEKeyText::Cancel), {});
        m_html.Tag("</td></tr>");
    }
    m_html.Tag("</table>");
    m_html.FieldsetEnd();
}

} // namespace

// Entry point for the folder's pages. The helper is created afresh for each call, so no selection
// or message carries over from one request to the next.
void TNodEKeyFolder::WriteHTMLPage(THTMLPage& html)
{
    TEKeyPages pages(html, *this);
    pages.Write();
}

#include "system/Main_ExplorePage.h"

#include "blocks/Fnct_Page.h"
#include "comm/NodSecret.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2QK2.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Folder.h"
#include "store/StoreItems.h"
#include "system/Srv_Process.h"
#include "system/SystemContext.h"
#include "tree/NodSavingScope.h"
#include "tree/NodText.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "web/Srv_User.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Sub-pages of the item actions (the explored node's URL with "-<n>").
constexpr std::int32_t kMoveUp = 1;
constexpr std::int32_t kMoveDown = 2;
constexpr std::int32_t kDuplicate = 3;
constexpr std::int32_t kDelete = 4;
// TNod::MoveInSiblings: one place up, one place down.
constexpr int kSiblingUp = 1;
constexpr int kSiblingDown = 2;

// Posted codes.
constexpr int kExportButton = 1;
constexpr int kValueExportButton = 2;
constexpr int kNewFolderButton = 13;
constexpr int kNewResourceButton = 14;
constexpr int kReturnButton = 19;
constexpr int kAddButton = 1;
constexpr int kReplaceButton = 2;
// The two controls of the node table: the name (1, 1) and the public flag (1, 2).
constexpr std::int32_t kControlGroup = 1;
constexpr std::int32_t kNameControl = 1;
constexpr std::int32_t kPublicControl = 2;
// The class of the resource that "New resource" makes in a resource folder (1, 3).
constexpr std::int32_t kResourceClassControl = 3;

// The query parameter of the upload form's Replace button (the Add button posts without it).
constexpr std::string_view kReplaceParam = "Replace";

// Pictures of the resource store.
constexpr std::int32_t kMarkImage = 34979;
constexpr std::int32_t kDuplicateImage = 29343;
constexpr std::int32_t kDeleteImage = 27062;
constexpr std::int32_t kMoveUpImage = 24740;
constexpr std::int32_t kMoveDownImage = 24816;
constexpr std::int32_t kStructureExportImage = 2107986;
constexpr std::int32_t kValueExportImage = 33986;

// The node table's "Public" box is the node's on/off switch (attribute bit 6); nodes that are no link
// target (bit 3) have none.
constexpr std::uint8_t kAttrPublic = kAttrEnabled;
constexpr std::uint8_t kAttrNoPublic = kAttrNoDynamicLink;

constexpr std::size_t kValueExportNameMax = 23;
constexpr std::string_view kMasked = "********";
constexpr std::uint8_t kContentOctetStream = 1;
constexpr std::uint8_t kContentPlainText = 2;

// A value that must never be shown: the users' passwords and every property named like a password.
bool IsSecret(const TNod& node)
{
    if (NodIsSecret(node) || node.IsOfClass(TNodPropUserPassword::StaticClass())) return true;
    const std::string name = StrUpper(node.GetName());
    return name.find("PSW") != std::string::npos || name.find("PASSW") != std::string::npos;
}

// The node's icon, or the default one where its class shows none (a link must have something to click).
std::int32_t IconOf(const TNod& node)
{
    const std::int32_t icon = node.GetIcon();
    return icon == 0 || icon == TStoreItem::Spacer ? kDefaultIcon : icon;
}

// The value kind of the node's class (0 none, 1 to 8 the QOD types).
std::uint8_t ValueKindOf(const TNod& node) { return node.Class().Info().kind; }

// Made by the program or by its parent: neither moved, duplicated, renamed by the table nor deleted.
bool IsFixed(const TNod& node) { return node.IsBuiltIn() || (node.Attrib() & kAttrByParent) != 0; }

// Whether the request's user may change the node: at least its write level, and the node's parent's
// (the place the change is made in) when it has one.
bool MayChange(const THTMLRequest& request, const TNod& node)
{
    if (request.UserLevel() < node.WriteLevel()) return false;
    return node.Parent() == nullptr || request.UserLevel() >= node.Parent()->WriteLevel();
}

// A folder may be made below folders (the root among them) whose user may write them.
bool MayAddFolder(const THTMLRequest& request, const TNod& node)
{
    return node.IsOfClass(TNodFolder::StaticClass()) && MayChange(request, node);
}

// The node lies inside the request's site (the root node of the pages served).
bool InsideSite(const THTMLRequest& request, const TNod* node)
{
    return node != nullptr && (request.SiteRoot() == nullptr || node->IsInside(request.SiteRoot()));
}

std::string ThousandsText(std::int64_t n)
{
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), " ");
    return digits;
}

// A file name and a header value: no folder separators, no quotes, no control characters.
std::string CleanFileName(std::string_view name)
{
    std::string out;
    for (char c : name) {
        const auto b = static_cast<std::uint8_t>(c);
        const bool bad = b < 0x20 || b == 0x7F || std::string_view("\\/:*?\"<>|;").find(c) != std::string_view::npos;
        out += bad ? '_' : c;
    }
    return out;
}

// The whole body must be one well-formed subtree: read it from the start to the end without a fault.
bool HoldsOneSubtree(TBuffer& body, QodValue& first)
{
    body.Seek(0);
    if (body.Size() == 0 || !QodPeek(body, first)) return false;
    const bool whole = QodSkipSubtree(body);
    body.Seek(0);
    return whole;
}

TNodImportStatus StatusOfContainer(TQK2Status status)
{
    switch (status) {
    case TQK2Status::Correct:
        return TNodImportStatus::Ok;
    case TQK2Status::Damaged:
        return TNodImportStatus::Damaged;
    case TQK2Status::OtherPlatform:
        return TNodImportStatus::OtherPlatform;
    case TQK2Status::NewerVersion:
        return TNodImportStatus::NewerVersion;
    case TQK2Status::NotQK2:
        return TNodImportStatus::NotQK2;
    case TQK2Status::OtherBody:
        return TNodImportStatus::OtherBody;
    }
    return TNodImportStatus::Damaged;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Import and export

std::string NodImportStatusText(TNodImportStatus status)
{
    switch (status) {
    case TNodImportStatus::Ok:
        return {};
    case TNodImportStatus::NoFile:
        return "Error: no file (nothing changed)";
    case TNodImportStatus::Damaged:
        return "Error: damaged or truncated file (nothing changed)";
    case TNodImportStatus::NotQK2:
        return "Error: not a QK2 file (nothing changed)";
    case TNodImportStatus::OtherBody:
        return "Error: the file holds no object tree (nothing changed)";
    case TNodImportStatus::OtherPlatform:
        return "Error: file written for another platform (nothing changed)";
    case TNodImportStatus::NewerVersion:
        return "Error: Later Version File (Possible incompatibility): refused, nothing changed";
    case TNodImportStatus::WrongKey:
        return "Error: file written with another key (nothing changed)";
    case TNodImportStatus::NoTree:
        return "Error: the file holds no object that can be read (nothing changed)";
    case TNodImportStatus::Refused:
        return "Error: the object was refused (nothing changed)";
    case TNodImportStatus::NotAllowed:
        return "Error: not allowed (nothing changed)";
    }
    return "Error";
}

TNodImportStatus NodImportQK2(TNod& parent, const TBuffer* file, bool replace, std::uint8_t userLevel, TNod** made)
{
    if (made != nullptr) *made = nullptr;
    if (file == nullptr || file->Size() == 0) return TNodImportStatus::NoFile;

    // The container's own check first (CRC, header, version): a damaged file says so before its key is
    // tried, so that "damaged" and "another key" stay apart.
    {
        TQK2 probe(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 65536, file->Size());
        probe.AddStr(file->View());
        const TNodImportStatus verified = StatusOfContainer(probe.Verify());
        if (verified != TNodImportStatus::Ok) return verified;
    }
    TQK2 container(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 65536, file->Size());
    container.AddStr(file->View());
    const bool unpacked = container.Unpack();
    if (!unpacked || container.Status() != TQK2Status::Correct) {
        const TNodImportStatus status = StatusOfContainer(container.Status());
        return status == TNodImportStatus::Damaged ? TNodImportStatus::WrongKey : status;
    }
    TBuffer* body = container.Body();
    QodValue first;
    if (body == nullptr || !HoldsOneSubtree(*body, first)) return TNodImportStatus::WrongKey;
    const std::string name = NodText::CleanName(first.name);
    if (name.empty()) return TNodImportStatus::NoTree;

    TNod* existing = parent.ChildByName(name);
    if (existing != nullptr && existing->IsDoomed()) existing = nullptr;
    if (replace && existing != nullptr && (IsFixed(*existing) || userLevel < existing->WriteLevel()))
        return TNodImportStatus::NotAllowed;

    // The subtree is made beside the tree's children under a name of its own; only once it stands whole
    // does it take the place (and the name) of the child it replaces.
    const bool replacing = replace && existing != nullptr;
    const std::string madeName = parent.ChildByName(name) == nullptr ? name : parent.UniqueChildName("Nod_");
    if (madeName.empty()) return TNodImportStatus::Refused;
    TNod* child = parent.ImportChild(*body, madeName, false);
    BufferCompactAll();
    if (child == nullptr) return TNodImportStatus::Refused;
    if (replacing) {
        (void)child->MoveBefore(existing);
        // The old child may be in use by this very request: it goes at the safe point, and the new one
        // takes its name now (lookups by name find the first, which is the new one).
        (void)existing->FreeLater();
        child->SetName(name);
    }
    if (made != nullptr) *made = child;
    return TNodImportStatus::Ok;
}

bool NodSubtreeQK2(TNod& node, std::string& bytes)
{
    BufferCompactAll();
    const TNodRoot* root = node.Root();
    const std::size_t capacity = root != nullptr ? root->SavedSize() : 0;
    TQK2 container(kQK2BodyQod, ConfigurationKey(), kQK2Aes, 1'000'000, capacity);
    bool ok;
    {
        const TNodSavingScope saving(node);
        ok = node.SaveToQK2(container, true);
    }
    if (ok) bytes.assign(container.View());
    BufferCompactAll();
    return ok;
}

std::string NodExportName(std::string_view suffix)
{
    std::string name = KernelIdentityText();
    if (name.empty()) name = "Dorvan-Tool";
    if (!suffix.empty()) name += "-" + std::string(suffix);
    return CleanFileName(name);
}

bool NodExportQK2(THTMLPage& html, TNod& node, std::string_view suffix)
{
    std::string bytes;
    if (!NodSubtreeQK2(node, bytes)) {
        if (TNodRoot* root = node.Root()) root->SetSavedSize(0);
        html.Clear();
        html.PageBegin("Object Exploration", 0);
        html.Text("Error: the export could not be made (nothing saved below this object, or no memory)");
        return false;
    }
    html.Clear();
    html.SetAttachment(kContentOctetStream, NodExportName(suffix), true, "QK2");
    html.AppendRequestBytes(bytes);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The page

namespace {

// The state of one explorer request.
struct TExplore {
    THTMLBuffer& html;
    TNod& node;
    TNodImportStatus importStatus = TNodImportStatus::Ok;
    bool importTried = false;
    std::string note; // what the page says about the last action (refusals)
    std::int32_t resourceCode = 0; // the posted class of a new resource
    bool newResource = false;
};

// Resources are made in the resource folder and its user folders, by users who may change them.
bool MayAddResource(const THTMLRequest& request, TNod& node)
{
    if (ResourceFolder() == nullptr || !MayChange(request, node)) return false;
    return node.As<TNodFolderRessource>() != nullptr || node.As<TNodRessFolder>() != nullptr;
}

// A posted submit button of the page's own form.
void WriteSubmit(THTMLBuffer& html, int code, std::string_view caption, std::int32_t width)
{
    html.Tag("<input type=\"submit\"");
    html.Attr("name", THTMLBuffer::ButtonName(code));
    html.Attr("value", caption);
    if (width > 0) html.Tag(" style=\"width:").Int(width).Tag("px\"");
    html.Tag(">");
}

// A picture button of an item action: it posts the page's form to the explored node's sub-page, with
// the item in the query (a link would change the tree on a GET).
void WriteItemButton(TExplore& x, std::int32_t subPage, std::int32_t image, std::string_view alt,
    std::string_view query, std::string_view confirm)
{
    HTMLItemPostButton(
        x.html, WebNodUrl(&x.node, subPage) + "?" + std::string(query), image, alt, "WExploreItem", confirm);
}

// The value of a node in a cell or row: masked for a password, editable by type otherwise.
void WriteValue(THTMLBuffer& html, TNod& node, std::int32_t size)
{
    if (IsSecret(node)) {
        if (html.MayWrite(node)) {
            // A new password may be typed; the stored one never travels to the browser.
            html.WriteTextInput(size, true, {}, node.GetRootPath(), {}, false);
        } else {
            html.WriteStyledText(kMasked, false, true);
        }
        return;
    }
    html.WriteNodValue(&node, html.MayWrite(node), size);
}

void WriteImportForm(TExplore& x)
{
    THTMLBuffer& html = x.html;
    std::string query = html.Query();
    const std::string base = WebNodUrl(&x.node, 0);
    const std::string addAction = base + (query.empty() ? std::string() : "?" + query);
    html.SetQueryParam(kReplaceParam, "1");
    const std::string replaceAction = base + "?" + html.Query();
    html.RemoveQueryParam(kReplaceParam);
    html.Tag("<form name=\"upform\" method=\"post\" enctype=\"multipart/form-data\"");
    html.Attr("action", addAction);
    html.Tag(">");
    html.Text("File *.QK2: ");
    html.Tag("<input type=\"file\" name=\"Import\" size=\"30\" accept=\".QK2,.qk2\">");
    html.Tag(" ");
    WriteSubmit(html, kAddButton, "Add", 0);
    html.Tag(" <input type=\"submit\"");
    html.Attr("name", THTMLBuffer::ButtonName(kReplaceButton));
    html.Attr("value", "Replace");
    html.Attr("formaction", replaceAction);
    html.Tag(">");
    if (x.importTried && x.importStatus != TNodImportStatus::Ok) {
        html.Tag(" <span id=\"ImportNote\" style=\"color:red\">");
        html.Text(NodImportStatusText(x.importStatus));
        html.Tag("</span>");
    }
    html.Tag("</form>");
}

// One row of the children's table.
void WriteChildRow(TExplore& x, TNod& child, std::size_t index, std::size_t count)
{
    THTMLBuffer& html = x.html;
    const bool editable = !IsFixed(child) && MayChange(html.Request(), child);
    html.SetQueryParam("ITEM", child.GetRootPath());
    const std::string query = html.Query();
    html.Tag("<tr class=\"WExploreRow\"");
    html.Attr("data-name", child.GetName());
    html.Tag(">");
    // Row number, as wide as the count asks.
    const int digits = count < 10 ? 1 : count < 100 ? 2 : 3;
    char number[16];
    std::snprintf(number, sizeof number, "%0*zu", digits, index + 1);
    html.Tag("<td align=center>").Text(number).Tag("</td>");
    html.Tag("<td align=center><nobr>");
    if (editable) {
        WriteItemButton(x, kMoveUp, kMoveUpImage, "Up", query, {});
        WriteItemButton(x, kMoveDown, kMoveDownImage, "Down", query, {});
    }
    html.Tag("</nobr></td>");
    html.Tag("<td align=center bgcolor=\"#D0D0D0\">");
    html.WriteNodLink(&child, 0, 0, IconOf(child), {}, {}, html.Query());
    html.Tag("</td>");
    html.Tag("<td align=center>");
    if (editable) WriteItemButton(x, kDuplicate, kDuplicateImage, "Duplicate", query, {});
    html.Tag("</td>");
    html.Tag("<td align=left>");
    html.WriteNodLink(&child, 0, 0, 0, {}, child.GetName(), html.Query());
    html.Tag("</td>");
    html.Tag("<td align=left>");
    if (ValueKindOf(child) != 0) WriteValue(html, child, 20);
    html.Tag("</td>");
    html.Tag("<td align=left>").Text(child.GetCaption()).Tag("</td>");
    html.Tag("<td align=left>").Text(HTMLIntlText(child.GetCaptionId())).Tag("</td>");
    html.Tag("<td align=right>");
    if (const std::int32_t size = child.GetValueSize(); size > 0) html.Text(ThousandsText(size));
    html.Tag("</td>");
    for (std::uint8_t bit : { kAttrReadable, kAttrWritable, kAttrPublic }) {
        html.Tag("<td align=center>");
        if ((child.Attrib() & bit) != 0) html.WriteLibImage(kMarkImage);
        html.Tag("</td>");
    }
    html.Tag("<td align=center>");
    if (editable)
        WriteItemButton(x, kDelete, kDeleteImage, "Cancel: " + child.GetCaption(), query,
            "Delete \"" + child.GetName() + "\" and everything below it?");
    html.Tag("</td>");
    html.Tag("<td align=center>");
    if (child.ChildCount() > 0) html.Int(static_cast<std::int64_t>(child.ChildCount()));
    html.Tag("</td></tr>\r");
}

void WriteChildTable(TExplore& x)
{
    THTMLBuffer& html = x.html;
    std::size_t count = 0;
    for (TNod* child = x.node.FirstChild(); child != nullptr; child = child->NextSibling())
        if (!child->IsDoomed()) ++count;
    html.Tag("<table id=\"WExploreChildren\" border=1 cellspacing=0 cellpadding=2 width=100%>");
    html.Tag("<tr bgcolor=\"#E0E0F0\"><th width=10></th><th width=20></th><th width=1></th><th width=1></th>");
    html.Tag("<th width=75 align=left>Label</th><th width=33% align=left>Value</th>");
    html.Tag("<th width=33% align=left>Legend</th><th width=33% align=left>Kind</th>");
    html.Tag("<th width=15 align=right>byte</th><th width=15>Rd</th><th width=15>Wr</th><th width=15>P.</th>");
    html.Tag("<th width=1></th><th width=1>Child</th></tr>\r");
    std::size_t index = 0;
    for (TNod* child = x.node.FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->IsDoomed()) continue;
        WriteChildRow(x, *child, index++, count);
    }
    html.RemoveQueryParam("ITEM");
    html.Tag("</table>");
}

// Step 3: the item actions of the table's buttons, done only for a POST of the page's form.
void DoItemAction(TExplore& x, std::int32_t subPage)
{
    THTMLBuffer& html = x.html;
    TNod* item = html.ItemNod();
    html.RemoveQueryParam("ITEM");
    if (item == nullptr || item->Parent() != &x.node || item->IsDoomed() || IsFixed(*item)) return;
    if (!MayChange(html.Request(), *item)) {
        x.note = "Not allowed";
        return;
    }
    const std::int32_t steps = std::max<std::int32_t>(html.TakeQueryParamInt("UpDown"), 1);
    switch (subPage) {
    case kMoveUp:
    case kMoveDown:
        (void)item->MoveInSiblingsBy(subPage == kMoveUp ? kSiblingUp : kSiblingDown, steps);
        break;
    case kDuplicate: {
        const std::string name = x.node.UniqueChildName("Nod_");
        const TNodSavingScope saving(*item);
        if (name.empty() || item->Duplicate(name) == nullptr) x.note = "Error: the copy was refused";
        break;
    }
    case kDelete:
        // The node may be in use by this very request (a connection, a form): it goes at the safe point.
        (void)item->FreeLater();
        break;
    default:
        break;
    }
}

// Step 5: the posted actions of the page's form. Answers true when the request has been answered
// (an export or a redirect) and the page is not to be written.
bool DoPostedActions(TExplore& x)
{
    THTMLBuffer& html = x.html;
    TNod& node = x.node;
    if (!html.BeginFormRead()) return false;
    std::string name;
    std::string value;
    while (html.ReadNextPair(name, kHTMLTextMax, kHTMLTextMax, value)) {
        const int code = THTMLBuffer::ButtonCode(name);
        if (code == 0) {
            // A field that edits a node (checked there: level and writable). A password input comes empty
            // unless a new password is typed: empty, it leaves the password as it is.
            TNod* target = html.SiteRoot() != nullptr ? html.SiteRoot()->FindPath(name) : nullptr;
            if (target != nullptr && IsSecret(*target) && value.empty()) continue;
            (void)html.ApplyPostedField(name, value);
            continue;
        }
        if (code == ButtonCodeOf(THTMLButton::Command)) {
            const THTMLCtrlNameParts control = HTMLCtrlNameParse(name);
            if (!control.found || control.a != kControlGroup) continue;
            if (control.b == kNameControl) {
                const std::string newName = NodText::CleanName(value);
                if (node.Parent() == nullptr || newName.empty() || newName == node.GetName()) continue;
                if (!node.IsOfClass(TNodMajor::StaticClass()) || IsFixed(node) || !MayChange(html.Request(), node)) {
                    x.note = "Not allowed";
                    continue;
                }
                // A name that a sibling already bears (ignoring case) is refused; Rename checks it.
                if (!node.Rename(newName))
                    x.note = "Error: the name \"" + newName + "\" is in use";
                else
                    node.Changed();
            } else if (control.b == kResourceClassControl) {
                x.resourceCode = StrToIntS(value);
            } else if (control.b == kPublicControl) {
                if (!MayChange(html.Request(), node) || (node.Attrib() & kAttrNoPublic) != 0) continue;
                if (node.SetEnabled(StrToBool(value))) node.Changed();
            }
            continue;
        }
        switch (code) {
        case kExportButton: {
            const std::string path = node.GetRootPath();
            const std::size_t colon = path.find(':');
            (void)NodExportQK2(html, node, colon == std::string::npos ? std::string() : path.substr(colon + 1));
            return true;
        }
        case kValueExportButton: {
            html.Clear();
            const std::string fileName = NodText::Cut("Nod_" + node.GetName(), kValueExportNameMax);
            html.SetAttachment(kContentPlainText, CleanFileName(fileName), true, "Txt");
            if (IsSecret(node)) {
                html.AppendRequestBytes(kMasked);
            } else if (ValueKindOf(node) == static_cast<std::uint8_t>(TQodType::Blob)) {
                if (const TBuffer* blob = node.GetBLOB()) html.AppendRequestBytes(blob->View());
            } else if (ValueKindOf(node) != 0) {
                html.AppendRequestBytes(node.GetValueText());
            }
            return true;
        }
        case kNewFolderButton:
            if (!MayAddFolder(html.Request(), node)) {
                x.note = "Not allowed";
            } else {
                const std::string folderName = node.UniqueChildName("Nod_");
                if (folderName.empty() || node.CreateChild(TNodFolder::StaticClass(), folderName, true) == nullptr)
                    x.note = "Error: the folder was refused";
            }
            break;
        case kNewResourceButton:
            x.newResource = true;
            break;
        case kReturnButton:
            if (node.Parent() != nullptr && InsideSite(html.Request(), node.Parent())) {
                html.WriteRedirectPage(node.Parent(), html.PageMode(), html.Query());
                return true;
            }
            break;
        default:
            break;
        }
    }
    // The class comes with the button's form, wherever the browser puts it among the fields.
    if (x.newResource) {
        TNodFolderRessource* folder = ResourceFolder();
        if (!MayAddResource(html.Request(), node) || folder == nullptr)
            x.note = "Not allowed";
        else if (folder->CreateByCode(x.resourceCode, &node) == nullptr)
            x.note = "Error: the resource was refused";
    }
    return false;
}

// The choice of a resource class from the folder's catalogue, and the button that makes one.
void WriteNewResource(THTMLBuffer& html)
{
    TNodFolderRessource* folder = ResourceFolder();
    if (folder == nullptr) return;
    html.Tag("<select");
    html.Attr("name", HTMLCtrlName(kControlGroup, kResourceClassControl));
    html.Tag(">");
    for (const TRessCatalogEntry& entry : folder->Catalogue()) {
        html.Tag("<option");
        html.Attr("value", std::to_string(entry.code));
        html.Tag(">");
        html.Text(HTMLIntlText(entry.caption));
        html.Tag("</option>");
    }
    html.Tag("</select> ");
    WriteSubmit(html, kNewResourceButton, HTMLIntlText(TRessText::NewResource), 150);
}

void WriteNodeTable(TExplore& x, int& counted)
{
    THTMLBuffer& html = x.html;
    TNod& node = x.node;
    html.FormTableBeginDefault();
    const std::string kind = HTMLIntlText(node.GetCaptionId());
    if (!kind.empty()) {
        html.WriteTextRow("Kind", kind);
        ++counted;
    }
    const std::string caption = node.GetCaption();
    if (!caption.empty() && !StrSameText(caption, node.GetRootPath())) {
        html.WriteTextRow("Legend", "\"" + caption + "\"");
        ++counted;
    }
    html.FieldRowBegin("Label");
    if (node.IsOfClass(TNodMajor::StaticClass()) && node.Parent() != nullptr && !IsFixed(node)
        && MayChange(html.Request(), node))
        html.WriteTextInput(19, false, node.GetName(), HTMLCtrlName(kControlGroup, kNameControl), {}, false);
    else
        html.WriteStyledText(node.GetName(), false, true);
    html.FieldRowEnd();
    const std::uint8_t kindOfValue = ValueKindOf(node);
    if (kindOfValue >= 1 && kindOfValue <= 8) {
        html.FieldRowBegin("Value");
        WriteValue(html, node, 40);
        html.FieldRowEnd();
        ++counted;
        if ((node.Attrib() & kAttrNoPublic) == 0) {
            html.FieldRowBegin("Public");
            const std::string name = HTMLCtrlName(kControlGroup, kPublicControl);
            const bool checked = (node.Attrib() & kAttrPublic) != 0;
            if (MayChange(html.Request(), node)) {
                // The hidden "0" comes first, the box's "1" after it: the last value posted counts.
                html.Tag("<input type=\"hidden\" value=\"0\"");
                html.Attr("name", name);
                html.Tag("><input type=\"checkbox\" value=\"1\"");
                html.Attr("name", name);
                if (checked) html.Tag(" checked");
                html.Tag(">");
            } else {
                html.Text(checked ? "Yes" : "No");
            }
            html.FieldRowEnd();
            ++counted;
        }
    }
    html.TableEnd();
}

void WritePage(TExplore& x)
{
    THTMLBuffer& html = x.html;
    TNod& node = x.node;
    html.Clear();
    html.RemoveQueryParam("ITEM");
    html.SetPageMode(0);
    const bool parentInSite = node.Parent() != nullptr && InsideSite(html.Request(), node.Parent());
    THeaderButtons buttons = HeaderButtons({ THTMLButton::Refresh, THTMLButton::Cancel, THTMLButton::Validate });
    if (parentInSite) buttons.set(static_cast<std::size_t>(kReturnButton));
    html.ToolbarAddPost(kStructureExportImage, "Structure exportation", kExportButton);
    html.ToolbarAddPost(kValueExportImage, "Value exportation", kValueExportButton);
    html.FormBeginHeader("Object Exploration \"" + node.GetRootPath() + "\"", IconOf(node), buttons, 0, &node);
    if (!x.note.empty()) {
        html.Tag("<p id=\"ExploreNote\" style=\"color:red\">");
        html.Text(x.note);
        html.Tag("</p>");
    }
    int counted = 0;
    WriteNodeTable(x, counted);
    const bool mayImport = parentInSite && MayChange(html.Request(), node);
    if (node.ChildCount() > 0) {
        html.Tag("<div style=\"color:#808080;font-style:italic;font-size:20pt\">");
        html.Text("Children (" + std::to_string(node.ChildCount()) + ")");
        html.Tag("</div>");
        WriteChildTable(x);
    }
    if (parentInSite || MayAddFolder(html.Request(), node)) {
        html.Tag("<p>");
        if (parentInSite) WriteSubmit(html, kExportButton, "Export", 150);
        if (MayAddFolder(html.Request(), node)) {
            html.Tag(" ");
            WriteSubmit(html, kNewFolderButton, "New folder", 150);
        }
        html.Tag("</p>");
    }
    if (MayAddResource(html.Request(), node)) {
        html.Tag("<p>");
        WriteNewResource(html);
        html.Tag("</p>");
    }
    html.Tag("</form>");
    if (mayImport) WriteImportForm(x);
}

} // namespace

void WriteNodExplorePage(THTMLPage& html, TNod& node)
{
    if (html.UserLevel() < kUserLevelMax) {
        html.Clear();
        return;
    }
    TExplore x { html, node };
    // Nothing of a GET changes the tree: its sub-page and posted-looking parameters are ignored.
    const bool post = html.IsPostRequest();
    std::string fileName;
    std::unique_ptr<TBuffer> file = post ? html.ExtractUploadedFile(fileName, 255) : nullptr;
    const bool replace = html.HasQueryParam(kReplaceParam);
    html.RemoveQueryParam(kReplaceParam);
    if (file != nullptr) {
        x.importTried = true;
        if (!MayChange(html.Request(), node) || node.Parent() == nullptr)
            x.importStatus = TNodImportStatus::NotAllowed;
        else
            x.importStatus = NodImportQK2(node, file.get(), replace, html.UserLevel());
        file.reset();
        WritePage(x);
        return;
    }
    const std::int32_t subPage = html.PageMode();
    if (subPage >= kMoveUp && subPage <= kDelete) {
        if (post) DoItemAction(x, subPage);
        WritePage(x);
        return;
    }
    html.SetPageMode(0);
    if (post && DoPostedActions(x)) return;
    WritePage(x);
}

// ---------------------------------------------------------------------------------------------------
// The page writer

namespace {

class TExplorePageWriter : public TNodPageWriter {
public:
    explicit TExplorePageWriter(TNodPageWriter* next)
        : m_next(next)
    { }
    void WriteDefaultPage(THTMLPage& html, TNod& node) override
    {
        if (m_next != nullptr) m_next->WriteDefaultPage(html, node);
    }
    void WriteFolderPage(THTMLPage& html, TNodFolder& folder) override
    {
        if (FnctIsBlockFolder(folder)) {
            FnctWriteFolderPage(html, folder);
            return;
        }
        if (m_next != nullptr) m_next->WriteFolderPage(html, folder);
    }
    void WriteExplorePage(THTMLPage& html, TNod& node) override { WriteNodExplorePage(html, node); }
    void WriteWebActor(TNod& node, TWebActorContext& actor) override
    {
        if (m_next != nullptr) m_next->WriteWebActor(node, actor);
    }
    void WritePlainTextPage(THTMLPage& html, TNod& node, const TBuffer* text) override
    {
        if (m_next != nullptr) m_next->WritePlainTextPage(html, node, text);
    }
    void WriteFilePage(THTMLPage& html, TNod& node, std::string_view fileName) override
    {
        if (m_next != nullptr) m_next->WriteFilePage(html, node, fileName);
    }

private:
    TNodPageWriter* m_next;
};

} // namespace

void InstallExplorerPages(TTreeContext& tree, TSystemContext& system)
{
    if (system.explorePageWriter != nullptr && tree.PageWriter() == system.explorePageWriter.get()) return;
    TNodPageWriter* previous = tree.PageWriter();
    auto writer = std::make_unique<TExplorePageWriter>(previous);
    tree.SetPageWriter(writer.get());
    system.explorePageWriter = std::move(writer);
}

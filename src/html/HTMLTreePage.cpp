// The object tree page: the subtree of a node as a folding tree, on its own ("?WTree") or in the choice
// panel of the browser shell (items open their node's page, or its explorer view, in the main frame).
// Changes come only from a POST of the page's own form: a drop of one item onto another (a move) and a new
// folder under the chosen item.

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "tree/Nod.h"
#include "tree/NodText.h"

#include <cstdint>
#include <string>

namespace {

// Texts of the page (src/store/texts.txt).
constexpr std::int32_t kTextTreeTitle = 95001; // "Object tree"
constexpr std::int32_t kTextNewFolder = 95094; // "New folder"
constexpr std::int32_t kTextMoved = 95171; // "Object moved"
constexpr std::int32_t kTextRefused = 95255; // "Refused"
constexpr std::int32_t kTextFolderMade = 95308; // "Folder created"
constexpr std::int32_t kTextMoveNotAllowed = 95391; // "Move refused: not allowed"
constexpr std::int32_t kTextMoveIntoItself = 95576; // "Move refused: into itself"
constexpr std::int32_t kTextMoveBuiltIn = 95764; // "Move refused: built-in object"

// The frame where the items' pages open (the browser shell's main frame).
constexpr std::string_view kTargetFrame = "WMain";

std::int32_t DropText(TTreeDropResult result)
{
    switch (result) {
    case TTreeDropResult::Moved:
        return kTextMoved;
    case TTreeDropResult::NotAllowed:
        return kTextMoveNotAllowed;
    case TTreeDropResult::IntoItself:
        return kTextMoveIntoItself;
    case TTreeDropResult::BuiltIn:
        return kTextMoveBuiltIn;
    case TTreeDropResult::BadText:
    case TTreeDropResult::NotFound:
    case TTreeDropResult::SamePlace:
        return kTextRefused;
    }
    return kTextRefused;
}

// A new folder under the chosen node (the top when none is chosen); nullptr when it is refused.
TNod* MakeFolder(THTMLBuffer& html, TNod& top)
{
    std::string parentPath;
    std::string name;
    (void)html.FindPostedField(kTreeChoiceField, parentPath, kNodPathMax);
    (void)html.FindPostedField(kTreeNewNameField, name, kNodNameMax);
    TNod* parent = &top;
    if (!parentPath.empty()) {
        TNod* root = top.Root() != nullptr ? static_cast<TNod*>(top.Root()) : &top;
        parent = parentPath.front() == ':' ? root->FindPath(parentPath) : nullptr;
    }
    const std::uint8_t level = html.UserLevel();
    if (parent == nullptr || !parent->IsInside(&top) || level < parent->ReadLevel() || level < parent->WriteLevel())
        return nullptr;
    const std::string clean = NodText::CleanName(name);
    if (clean.empty() || parent->ChildByName(clean) != nullptr) return nullptr;
    return parent->CreateChild(TNodFolder::StaticClass(), clean, true);
}

// The picture of a node's item: its class's icon where the store has that picture, else the default one,
// so that the page never asks for a picture that is not there.
std::int32_t ShownIcon(std::int32_t icon)
{
    return icon != 0 && !HTMLStoreItemHead(icon).empty() ? icon : TStoreItem::IconDefault;
}

// What a POST of the tree's form did: the note shown above the tree and the node to mark.
struct TTreePost {
    TNod* current = nullptr;
    std::int32_t note = 0;
    bool noteIsError = false;
    bool changed = false;
};

// On a POST of the page's own form, the drop or the new folder it carries.
TTreePost ApplyTreePost(THTMLBuffer& html, TNod& top)
{
    const std::uint8_t level = html.UserLevel();
    TTreePost post;
    post.current = html.ItemNod();
    // A GET never changes the tree: a link, a reload or the back button only shows it.
    if (html.IsPostRequest()) {
        std::string drop;
        std::string newFolder;
        if (html.FindPostedField(kTreeDropField, drop, 2 * kNodPathMax + 1) && !drop.empty()) {
            TNod* moved = nullptr;
            const TTreeDropResult result = TreeDropMoveChecked(top, drop, level, &moved);
            post.note = DropText(result);
            post.noteIsError = result != TTreeDropResult::Moved;
            post.changed = !post.noteIsError;
            if (moved != nullptr) post.current = moved;
        } else if (html.FindPostedField(kTreeNewFolderField, newFolder, kHTMLTextMax)) {
            TNod* folder = MakeFolder(html, top);
            post.note = folder != nullptr ? kTextFolderMade : kTextRefused;
            post.noteIsError = folder == nullptr;
            post.changed = !post.noteIsError;
            if (folder != nullptr) post.current = folder;
        }
    }
    return post;
}

// The tree of `top` with the note of the post and, for a user who may write, the new-folder box.
void WriteNodTree(THTMLBuffer& html, TNod& top, TTreeItemLinks links, const TTreePost& post)
{
    const std::uint8_t level = html.UserLevel();
    TNod* current = post.current;
    if (post.note != 0) {
        html.Tag("<div id=\"WTreeNote\" style=\"margin:2px 0 4px 0;font-size:12px;color:");
        if (post.noteIsError)
            html.Tag("#B00000");
        else
            html.Tag("#006020");
        html.Tag(";\">").Text(HTMLIntlText(post.note)).Tag("</div>");
    }

    auto& tree = html.MakeControl<THTMLTree>(&top, kTargetFrame, level > 0, false, kTreeChoiceField);
    tree.SetSelectColour(0xE1E1E1);
    const bool explore = links == TTreeItemLinks::Explore;
    // An item opens its node's own page, or its explorer view.
    auto itemUrl = [explore](const TNod& node) {
        std::string url = WebNodUrl(&node, 0);
        if (explore) url += "?Explore";
        return url;
    };
    // The top itself is the one root item, open; below it every object the user may read. The virtual
    // properties (values kept by their parent, shown on its page) are fields, not objects: they stay out.
    THTMLTreeItem* topItem = tree.AddItem(nullptr, top.Parent() == nullptr ? std::string(":") : top.GetDisplayName(),
        top.GetRootPath(), itemUrl(top), ShownIcon(THTMLTree::ItemIcon(&top)), 0, current == &top, true);
    tree.AddNodTree(
        topItem, &top,
        [&itemUrl](TNod& node, THTMLTreeItem& item) {
            item.caption = node.GetDisplayName().substr(0, THTMLTree::kCaptionMax);
            item.icon = ShownIcon(item.icon);
            item.url = itemUrl(node).substr(0, kHTMLTextMax);
        },
        [level](TNod& node) { return level >= node.ReadLevel() && !node.IsOfClass(TNodPropVirtual::StaticClass()); },
        current, true, &TNod::StaticClass(), nullptr);
    tree.Render();

    if (level > 0) {
        // Narrow enough for the choice panel: the button goes below the name when the panel is narrow.
        html.Tag("<div style=\"margin-top:6px;font-size:12px;\">");
        html.WriteTextInput(12, false, "", kTreeNewNameField, "", false);
        html.Tag(" ");
        html.WriteStyledInput(kTreeNewFolderField, HTMLIntlText(kTextNewFolder), 0, TInputKind::Submit);
        html.Tag("</div>");
    }
}

} // namespace

void HTMLWriteTreePage(THTMLPage& html, TNod& top)
{
    const TTreePost post = ApplyTreePost(html, top);
    html.Clear();
    html.SetPageNod(&top);
    const std::string title = HTMLIntlText(kTextTreeTitle);
    html.FormBeginPlain(title, &top, 0, 0);
    html.FieldsetBegin(title, 0);
    WriteNodTree(html, top, TTreeItemLinks::Page, post);
    html.FieldsetEnd();
}

bool HTMLWriteTreeMenu(THTMLPage& html, TNod& top, TTreeItemLinks links)
{
    const TTreePost post = ApplyTreePost(html, top);
    html.Tag("<div id=\"WTreeMenu\" style=\"background:#FFFFFF;padding:2px;font-weight:normal;color:#000000;\">");
    WriteNodTree(html, top, links, post);
    html.Tag("</div>");
    return post.changed;
}

/*
 * Lets an editor pick a node, a type or a picture for a form field. A field writer puts out a text
 * input beside an icon: a click on the icon opens a window to choose from, and an entry dragged
 * onto it fills the input. The explorer folder answers with a tree, filled in one walk under a
 * section mask and the user's level, or with a table of pictures. Creating that folder stores it
 * in the web context and installs the page builder's callbacks; without it the field writers write
 * nothing.
 */
#include "web/WEB_HTMLExplore.h"

#include "html/GUI_Skin.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "kernel/K2QOD.h"
#include "store/StoreItems.h"
#include "tree/NodPathStamp.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"
#include "web/K2QIL.h"
#include "web/Mess_HTTP.h"
#include "web/Srv_SecretFields.h"
#include "web/WEB_KeptPages.h"
#include "web/WebContext.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace {

// Children of the process folder (the explorer's parent) that the sections read, by their property IDs.
constexpr std::int32_t kProcessGraph = 8;
// These IDs are looked up under the explorer's parent, so the sections are found while the
// explorer folder is a direct child of the process folder.
constexpr std::int32_t kProcessRess = 9;
constexpr std::int32_t kProcessSet = 10;
constexpr std::int32_t kProcessSyn = 11;
// Children of the system node.
constexpr std::int32_t kSystemUsers = 17;
// This node and the users folder have sections of their own, which is why the "System" section
// leaves both out.
constexpr std::int32_t kSystemAttributes = 21;
// The last code ClassTree asks the registry for, itself included; a class with a higher code gets
// no entry in the tree.
constexpr std::int32_t kHighestClassCode = 1024;

// Pictures of the store.
constexpr std::int32_t kIconExplorer = 24591; // the picker's drop icon, also the link's
constexpr std::int32_t kIconResource = 1614745;
constexpr std::int32_t kIconPictures = 1611423;
constexpr std::int32_t kIconNotInverted = 1619966;
constexpr std::int32_t kIconInverted = 1620047;
constexpr std::int32_t kIconFolder = 1588600;
constexpr std::int32_t kIconParent = 24740;

// Texts of the store.
constexpr std::int32_t kTextExplorer = 93748; // "Explorer"
constexpr std::int32_t kTextPictureExplorer = 92159; // "Picture Explorer"
constexpr std::int32_t kTextPictureLibrary = 92111; // "Picture library"
constexpr std::int32_t kTextKind = 69000; // "Kind"
constexpr std::int32_t kTextClickToReverse = 1672601; // "Click to Reverse"
constexpr std::int32_t kTextFtpAccess = 4690000; // "FTP server access"
constexpr std::int32_t kTextConnected = 4690400; // "See the Conected Ressources"

// The explorer's windows.
constexpr std::string_view kPickerWindow = "WFExplorateur";
// A browser reuses a window by its name, so the link explorer and the pickers have separate names
// and one can stay open beside the other.
constexpr std::string_view kLinkWindow = "_Explore";

// The picture explorer's tables.
constexpr int kFolderCellsPerRow = 5;
constexpr int kPicturesPerRow = 10;

// Returns a reference to the slot in the web context, so the same call reads the current explorer
// and replaces it. Nil means that there is none.
TNodFolderExplore*& ExplorerRef() { return WebContext().explorerFolder; }

// A query value percent-coded outside "0" to "z" (the request parser decodes it back).
std::string QueryValue(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // The cast makes bytes above 127 positive, so they fail the range test and b >> 4 is an
        // index from 0 to 15.
        const auto b = static_cast<unsigned char>(c);
        // The range alone would let through the marks between the digits and the letters, so those
        // with a meaning in a query or in markup are listed and coded too. "/WEB/a b" becomes
        // "%2FWEB%2Fa%20b", since the slash and the space lie below "0".
        if (b >= '0' && b <= 'z' && std::string_view("&=?#%+;<>[\\]^`").find(c) == std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// The picture of an item: the icon where the store has that picture, else the default one.
std::int32_t ShownIcon(std::int32_t icon)
{
    return icon != 0 && !HTMLStoreItemHead(icon).empty() ? icon : TStoreItem::IconDefault;
}

// The script that opens a page of the explorer (or of another node) in a window of its own.
std::string OpenScript(THTMLBuffer& html, TNod* node, std::int32_t subPage, int width, int height,
    std::string_view window, std::string_view query)
{
    // Callers give the width before the height and this call hands them on the other way round;
    // changing the order on one side alone would turn the windows on their side.
    return html.NodWindowOpenScript(node, subPage, TResizable::Yes, height, width, window, query);
}

// The drop icon of a picker: its id is the field's, dragging onto it fills the field "<id>_".
void WriteDropIcon(
    THTMLBuffer& html, const std::string& id, std::int32_t icon, std::string_view title, const std::string& script)
{
    html.Tag("<img style=\"cursor:hand;\"");
    if (!title.empty()) html.Attr("title", title);
    // Icon 0 stands for the explorer's own picture; callers without a picture of their own pass
    // it.
    html.Attr("id", id).Attr("src", WebLibImageUrl(icon != 0 ? icon : kIconExplorer));
    html.Attr("onclick", script);
    html.Tag(" class=\"WDDIconDrop\" ondragover=\"WDD2()\" ondrop=\"WDD3()\"></img>");
}

// The shape every picker field shares: the text input and the drop icon side by side, and the shown text
// in small print after them.
void WritePickerShape(THTMLBuffer& html, TNod& node, std::int32_t size, std::int32_t icon, std::string_view title,
    std::string_view shown, const std::string& script)
{
    // One id serves two elements: with "WID_7" the icon is "WID_7" and the input "WID_7_".
    const std::string id = ExploreFieldId(node);
    html.CR().Tag("<table cellspacing=0 cellpadding=0><tr><td>");
    // The input's name is the node's root path, so a posted value says which node it is for; the
    // hashed id is there for the page's scripts.
    html.Tag("<input type=\"text\"").Attr("id", id + "_").Attr("name", node.GetRootPath());
    html.Attr("value", node.GetValueText());
    if (size > 0) html.Tag(" size=").Int(size);
    html.Tag("></td><td>");
    WriteDropIcon(html, id, icon, title, script);
    if (!shown.empty()) {
        html.Tag("</td><td><span style=\"font-size:10px;color:#606060\">");
        html.Text("(" + HTMLIntlText(kTextKind) + ": " + std::string(shown) + ")");
        html.Tag("</span>");
    }
    html.Tag("</td></tr></table>").CR();
}

// The page node's child by its ID, nil without either.
TNod* PageChild(THTMLBuffer& html, std::int32_t childId)
{
    TNod* page = html.PageNod();
    return page != nullptr ? page->ChildById(childId) : nullptr;
}

// ---- The tree of choosable objects

} // namespace

// One entry per node the walk may show, in depth-first order; the entries of a node's subtree follow it,
// up to `end`.
struct TNodFolderExplore::TResourceShape {
    // The kind decides the tests in Entry: folders and resources are choosable by separate mask
    // bits, while an InOut is a leaf that must be enabled.
    enum TKind : std::uint8_t {
        Folder,
        Resource,
        InOut
    };
    // The node pointer is bare, so entries may be followed only after Fits has accepted the shape
    // or MakeShape has just built it. An entry without children has an `end` one past its own
    // index.
    struct TEntry {
        TNod* node;
        TKind kind;
        std::uint32_t end;
    };
    const TNodRoot* root = nullptr;
    std::uint64_t generation = 0;
    std::shared_ptr<const TExploreHooks> hooks; // held: a new set of hooks never takes the old one's place
    TNod* folder = nullptr;
    bool withIO = false;
    bool valid = false;
    std::vector<TEntry> entries;

    // Compares what MakeShape built on: the root and its path generation, the folder, the hooks
    // and whether inputs and outputs were collected. The user's level and the other mask bits are
    // left out on purpose of this test, because Entry applies them on each walk; one shape can
    // serve users of different levels.
    bool Fits(const TNod& from, const std::shared_ptr<const TExploreHooks>& withHooks, bool io) const
    {
        const TNodRoot* r = from.Root();
        return valid && r == root && r != nullptr && r->PathGeneration() == generation && withHooks == hooks
            && &from == folder && io == withIO;
    }
};

// Made at the first use and then kept with the folder. A fresh shape has `valid` false, so Fits
// refuses it and the first walk fills it.
TNodFolderExplore::TResourceShape& TNodFolderExplore::ResourceShape()
{
    if (!m_resourceShape) m_resourceShape = std::make_unique<TResourceShape>();
    return *m_resourceShape;
}

namespace {

using TResourceShape = TNodFolderExplore::TResourceShape;

// Takes its own share of the hooks when constructed, so a set installed during the walk neither
// changes nor frees the one in use.
class TPublicVarFiller {
public:
    TPublicVarFiller(THTMLTree& tree, std::uint32_t mask, std::uint8_t level)
        : m_tree(tree)
        , m_mask(mask)
        , m_level(level)
        , m_hooks(WebContext().exploreHooks)
    { }

    // The sections stand in the tree in the order of these calls. Folders may be nil here, because
    // Children, Resources and Histories each test for it.
    void Fill(TNod& explorer)
    {
        TNod* process = explorer.Parent();
        TNod* root = explorer.Root();
        if (process == nullptr || root == nullptr) return;
        // Without a "System" node the attribute sections, the users and the system section drop
        // out, and the others are still written.
        TNod* system = root->ChildByName("System");
        TNod* attributes = system != nullptr ? system->ChildById(kSystemAttributes) : nullptr;
        auto* sets = attributes != nullptr ? attributes->As<TNodAttribFolderSet>() : nullptr;
        TNod* users = system != nullptr ? system->ChildById(kSystemUsers) : nullptr;

        TNod* resources = process->ChildById(kProcessRess);
        // One of the two bits is enough for the walk. With resources alone asked for, their
        // folders still appear, in italics, and cannot be chosen.
        if (Has(TExploreMask::Resources | TExploreMask::ResourceFolders)) Resources(resources, explorer);
        if (Has(TExploreMask::Histories)) Histories(resources);
        if (sets != nullptr) {
            // The empty caption makes Children use the folder's own display name as the heading.
            if (Has(TExploreMask::Groups)) Children({}, sets->GroupFolder(), {});
            if (Has(TExploreMask::Classes)) Children({}, sets->ClassFolder(), {});
            if (Has(TExploreMask::Equipment)) Children({}, sets->EquipmentFolder(), {});
            if (Has(TExploreMask::Zones)) Children({}, sets->ZoneFolder(), {});
        }
        if (Has(TExploreMask::Users)) Children("Users", users, {});
        if (Has(TExploreMask::Synoptics)) Children("Synoptics", process->ChildById(kProcessSyn), {});
        // The left-out list may hold nil when a node was not found; nil matches no child.
        if (Has(TExploreMask::System)) Children("System", system, { attributes, users });
        if (Has(TExploreMask::Network)) Children("Network", root->ChildByName("Net"), {});
        if (Has(TExploreMask::Sets)) Children("Sets", process->ChildById(kProcessSet), {});
        // "Custom graph" (0x20000) lists the graph preparations, which this program does not make yet.
        if (Has(TExploreMask::Others)) {
            // Takes what remains of the process folder: the children with a section of their own
            // are left out, and so are the graph folder and the explorer itself.
            Children("Others", process,
                { process->ChildById(kProcessSyn), process->ChildById(kProcessRess), process->ChildById(kProcessSet),
                    &explorer, process->ChildById(kProcessGraph) });
        }
        if (Has(TExploreMask::ResourceTypes)) ResourceTypes();
        if (Has(TExploreMask::ClassTree)) ClassTree(*explorer.Root());
    }

private:
    bool Has(std::uint32_t bits) const { return (m_mask & bits) != 0; }
    bool Shows(const TNod& node) const
    {
        // A virtual property is hidden whatever the level. The walks stop at a node that fails
        // here, so its children are hidden with it even if their own read level is lower.
        return m_level >= node.ReadLevel() && !node.IsOfClass(TNodPropVirtual::StaticClass());
    }

    // A node that is not choosable is still added, in italics and with an empty value, because
    // choosable nodes below it need a parent. A nil item from the tree is handed back for the
    // caller to test.
    THTMLTreeItem* Add(THTMLTreeItem* parent, TNod& node, bool choosable)
    {
        // The tree cuts the caption to its width; the value, the node's root path, is moved into the item
        // and cut there (a tree of 10,000 resources makes as many paths).
        THTMLTreeItem* item = m_tree.AddItem(parent, node.GetDisplayName(), {}, {},
            ShownIcon(THTMLTree::ItemIcon(&node)), choosable ? 0 : THTMLTreeStyle::Italic, false, false);
        if (item != nullptr && choosable) {
            item->value = node.GetRootPath();
            if (item->value.size() > THTMLTree::kValueMax) item->value.resize(THTMLTree::kValueMax);
        }
        return item;
    }

    // A heading has no value, so it names no node to a field; the node passed in serves for the
    // icon alone.
    THTMLTreeItem* Heading(std::string_view caption, const TNod* node)
    {
        return m_tree.AddItem(nullptr, caption.substr(0, THTMLTree::kCaptionMax), {}, {},
            ShownIcon(THTMLTree::ItemIcon(node)), THTMLTreeStyle::Bold, false, false);
    }

    // Accepts the result of Add as it comes: a nil item ends the branch here, so callers can nest
    // the two calls without a test between them.
    void Subtree(THTMLTreeItem* item, TNod& node)
    {
        if (item == nullptr) return;
        TNod* child = nullptr;
        while (node.NextChild(child))
            if (Shows(*child)) Subtree(Add(item, *child, true), *child);
    }

    // A section: a heading (the folder's own name when no caption is given) and the folder's readable
    // children but the left-out ones, each with its subtree; nothing when the folder holds none of them.
    void Children(std::string_view caption, TNod* folder, std::initializer_list<const TNod*> leftOut)
    {
        if (folder == nullptr || !Shows(*folder)) return;
        THTMLTreeItem* heading = nullptr;
        TNod* child = nullptr;
        while (folder->NextChild(child)) {
            if (!Shows(*child) || std::find(leftOut.begin(), leftOut.end(), child) != leftOut.end()) continue;
            // The heading waits for the first child that passes, so a folder with nothing to show
            // leaves no empty heading behind.
            if (heading == nullptr) {
                heading = Heading(caption.empty() ? folder->GetDisplayName() : std::string(caption), folder);
                if (heading == nullptr) return;
            }
            Subtree(Add(heading, *child, true), *child);
        }
    }

    // The resource folder: resource folders (plain folders) and resources, each choosable when the mask
    // names its kind, and under a resource its public inputs and outputs when the mask names them. The
    // walk follows the folder's shape (kept by the explorer folder while the tree's paths stay), which
    // leaves out the many children of a resource that never show here.
    void Resources(TNod* folder, TNod& explorer)
    {
        if (folder == nullptr || !Shows(*folder)) return;
        // Unlike in Children, this heading is written before the walk and stays even when no entry
        // follows.
        THTMLTreeItem* heading = Heading("Ressource", folder);
        if (heading == nullptr) return;
        // Used when the explorer is not a TNodFolderExplore and has nowhere to keep a shape; it is
        // then built again on the next call.
        TResourceShape local;
        auto* owner = explorer.As<TNodFolderExplore>();
        TResourceShape& shape = owner != nullptr ? owner->ResourceShape() : local;
        if (!shape.Fits(*folder, m_hooks, Has(TExploreMask::ResourceIO))) MakeShape(shape, *folder);
        const std::uint32_t end = static_cast<std::uint32_t>(shape.entries.size());
        // Steps from sibling to sibling by `end`. Take folder F holding resource R with input X,
        // followed by resource S: the entries F, R, X, S have the ends 3, 3, 3, 4, so the loop
        // visits 0 and 3 and stops at 4.
        for (std::uint32_t i = 0; i < end; i = shape.entries[i].end) Entry(shape, i, heading);
    }
    // An entry of the shape under the item, with its subtree.
    void Entry(const TResourceShape& shape, std::uint32_t at, THTMLTreeItem* parent)
    {
        const TResourceShape::TEntry& entry = shape.entries[at];
        TNod& node = *entry.node;
        if (entry.kind == TResourceShape::InOut) {
            // The enabled bit and the read level are tested here and not in MakeShape, because the
            // shape outlives the request and both may differ at the next one.
            if ((node.Attrib() & kAttrEnabled) != 0 && Shows(node)) (void)Add(parent, node, true);
            return;
        }
        // Returning here drops the whole subtree, since the caller goes on at this entry's `end`.
        if (!Shows(node)) return;
        const bool folder = entry.kind == TResourceShape::Folder;
        THTMLTreeItem* item = Add(parent, node, Has(folder ? TExploreMask::ResourceFolders : TExploreMask::Resources));
        if (item == nullptr) return;
        // Children start right after their parent's entry. For a leaf, `end` is at + 1 and the
        // loop does not run.
        for (std::uint32_t i = at + 1; i < entry.end; i = shape.entries[i].end) Entry(shape, i, item);
        // Trace blocks are not in the shape. They are looked up on each walk and follow the
        // resource's inputs, outputs and inner resources.
        if (!folder && Has(TExploreMask::ResourceTraces))
            for (TNod* block : TraceBlocks(node)) (void)Add(item, *block, true);
    }
    // Under a folder: plain folders and resources; under a resource: its inputs and outputs (when the mask
    // shows them) and the resources it holds. Without the hooks every other child is taken for a resource.
    void MakeShape(TResourceShape& shape, TNod& folder)
    {
        shape.entries.clear();
        const bool withIO = Has(TExploreMask::ResourceIO);
        // `inResource` tells what the parent is: under a resource it admits inputs and outputs,
        // outside one it admits plain folders.
        const std::function<void(TNod&, bool)> add = [&](TNod& node, bool inResource) {
            TNod* child = nullptr;
            while (node.NextChild(child)) {
                TResourceShape::TKind kind;
                if (inResource && child->IsOfClass(TNodPropIO::StaticClass())) {
                    if (!withIO) continue;
                    kind = TResourceShape::InOut;
                } else if (!inResource && &child->Class() == &TNodFolder::StaticClass()) {
                    // The class is compared exactly, so a class derived from TNodFolder is no
                    // plain folder and must pass IsResource to be taken.
                    kind = TResourceShape::Folder;
                } else if (IsResource(*child)) {
                    kind = TResourceShape::Resource;
                } else {
                    continue;
                }
                // Kept as an index and not as a reference, because the recursion pushes more
                // entries and may move the vector's storage.
                const std::size_t at = shape.entries.size();
                shape.entries.push_back({ child, kind, 0 });
                if (kind != TResourceShape::InOut) add(*child, kind == TResourceShape::Resource);
                // The end is known once the subtree is in. If the 0 pushed above stayed, the walks
                // would jump back to the first entry and not finish.
                shape.entries[at].end = static_cast<std::uint32_t>(shape.entries.size());
            }
        };
        add(folder, false);
        const TNodRoot* root = folder.Root();
        shape.root = root;
        shape.generation = root != nullptr ? root->PathGeneration() : 0;
        shape.hooks = m_hooks;
        shape.folder = &folder;
        // Without a root there is no path generation to compare later, so the shape serves the
        // present walk and Fits refuses it afterwards.
        shape.valid = root != nullptr;
        shape.withIO = withIO;
    }
    bool IsResource(const TNod& node) const
    {
        // Without the hook the answer is yes for every node, which is why MakeShape and Histories
        // single out plain folders by class before they rely on it.
        return m_hooks == nullptr || !m_hooks->isResource || m_hooks->isResource(node);
    }
    // The trace blocks of a resource: in its folders (its blocks' folder), not in the resources it holds.
    std::vector<TNod*> TraceBlocks(TNod& resource) const
    {
        std::vector<TNod*> blocks;
        if (m_hooks == nullptr || !m_hooks->isTraceBlock) return blocks;
        // Looks into folders, but stops at a trace block and at a folder that is itself a
        // resource; the blocks of such a resource are collected when it has its own turn. The
        // blocks come back in depth-first order.
        const std::function<void(TNod&)> look = [&](TNod& node) {
            TNod* child = nullptr;
            while (node.NextChild(child)) {
                if (!Shows(*child)) continue;
                if (m_hooks->isTraceBlock(*child))
                    blocks.push_back(child);
                else if (child->IsOfClass(TNodFolder::StaticClass()) && !IsResource(*child))
                    look(*child);
            }
        };
        look(resource);
        return blocks;
    }

    // "Histories": every trace block of the resources, under its resource (which is not chosen itself).
    void Histories(TNod* folder)
    {
        if (folder == nullptr || !Shows(*folder) || m_hooks == nullptr || !m_hooks->isTraceBlock) return;
        THTMLTreeItem* heading = nullptr;
        // The result is flat: a resource held by another stands beside it under the heading, and
        // the folders on the way get no item.
        const std::function<void(TNod&)> walk = [&](TNod& node) {
            TNod* child = nullptr;
            while (node.NextChild(child)) {
                if (!Shows(*child)) continue;
                const bool resource = &child->Class() != &TNodFolder::StaticClass() && IsResource(*child);
                if (!resource) {
                    if (&child->Class() == &TNodFolder::StaticClass()) walk(*child);
                    continue;
                }
                const std::vector<TNod*> blocks = TraceBlocks(*child);
                if (!blocks.empty()) {
                    if (heading == nullptr) heading = Heading("Histories", folder);
                    THTMLTreeItem* item = heading != nullptr ? Add(heading, *child, false) : nullptr;
                    if (item == nullptr) return;
                    for (TNod* block : blocks) (void)Add(item, *block, true);
                }
                // Goes on below the resource even when it had no blocks, since a resource that it
                // holds may have some.
                walk(*child);
            }
        };
        walk(*folder);
    }

    // The resource type catalogue: each family a heading, its types under it (a type of no family stands
    // alone); the value of a type is its class code.
    void ResourceTypes()
    {
        if (m_hooks == nullptr || !m_hooks->resourceTypes) return;
        THTMLTreeItem* family = nullptr;
        std::int32_t familyText = -1;
        for (const TExploreResourceType& type : m_hooks->resourceTypes()) {
            // A heading opens whenever the family differs from that of the type before, so the
            // catalogue has to come grouped. The families 5, 5, 0, 5 give a heading with two
            // types, a type standing alone, then a second heading for 5.
            if (type.family == 0) {
                family = nullptr;
                familyText = 0;
            } else if (family == nullptr || type.family != familyText) {
                familyText = type.family;
                family = m_tree.AddItem(nullptr, HTMLIntlText(type.family).substr(0, THTMLTree::kCaptionMax), {}, {},
                    TStoreItem::IconDefault, THTMLTreeStyle::Bold, false, false);
                if (family == nullptr) return;
            }
            (void)m_tree.AddItem(family, HTMLIntlText(type.caption).substr(0, THTMLTree::kCaptionMax),
                std::to_string(type.code), {}, ShownIcon(type.icon), 0, false, false);
        }
    }

    // The node classes that have a caption, each under the nearest base class that has one, depth first in
    // code order; the value of an item is its class code on four digits.
    void ClassTree(TNodRoot& root)
    {
        const TNodClassRegistry* registry = root.Registry();
        if (registry == nullptr) return;
        std::vector<const TNodClass*> classes;
        for (std::int32_t code = 1; code <= kHighestClassCode; ++code) {
            if (code == 67 || code == 68) continue;
            const TNodClass& cls = registry->NodClassFromCode(code);
            // The registry returns a reference whatever code is asked for, so the code is compared
            // to see whether this is the class meant. Classes without a caption are not listed,
            // but shownBase still climbs through them.
            if (cls.Code() == code && cls.Info().caption != 0) classes.push_back(&cls);
        }
        // If C derives from B and B from A, and B alone has no caption, the result for C is A. A
        // captioned base that is not in the list gives nil, which puts the class directly under
        // the top item instead of losing it.
        const auto shownBase = [&classes](const TNodClass& cls) -> const TNodClass* {
            for (const TNodClass* base = cls.Base(); base != nullptr; base = base->Base())
                if (base->Info().caption != 0)
                    return std::find(classes.begin(), classes.end(), base) != classes.end() ? base : nullptr;
            return nullptr;
        };
        THTMLTreeItem* top
            = m_tree.AddItem(nullptr, "Nod", {}, {}, TStoreItem::IconDefault, THTMLTreeStyle::Bold, false, false);
        // Scans the full list for the classes whose shown base is `base`, then does the same below
        // each of them. The recursion ends because each step goes to a class derived from the one
        // before.
        const std::function<void(THTMLTreeItem*, const TNodClass*)> addUnder
            = [&](THTMLTreeItem* parent, const TNodClass* base) {
                  for (const TNodClass* cls : classes) {
                      if (shownBase(*cls) != base) continue;
                      char code[12];
                      // Code 7 becomes "0007" and 1024 keeps its four digits. Twelve bytes hold
                      // the longest 32-bit number with its sign and the closing zero.
                      std::snprintf(code, sizeof code, "%04d", static_cast<int>(cls->Code()));
                      THTMLTreeItem* item
                          = m_tree.AddItem(parent, "[" + std::string(code) + "] " + HTMLIntlText(cls->Info().caption),
                              code, {}, ShownIcon(cls->Info().icon), 0, false, false);
                      if (item == nullptr) return;
                      addUnder(item, cls);
                  }
              };
        // Starting with a nil base picks the classes for which shownBase found no listed base.
        addUnder(top, nullptr);
    }

    THTMLTree& m_tree;
    std::uint32_t m_mask;
    std::uint8_t m_level;
    std::shared_ptr<const TExploreHooks> m_hooks;
};

// ---- The explorer window

struct TExplorerView {
    std::string title;
    // With a mask of 0 no section is asked for and the tree stays empty.
    std::uint32_t mask = 0;
};

// Turns the request into a title and a mask. SET counts on the prompt page and in the default
// case; modes 2 to 6 bring a mask of their own. A negative SET becomes 0 before the cast, so -1
// does not turn into a mask with every bit set.
TExplorerView ExplorerView(const THTMLBuffer& html)
{
    std::string set;
    const bool hasSet = html.FindQueryParam("SET", set, 12) && !set.empty();
    const std::uint32_t asked = hasSet ? static_cast<std::uint32_t>(std::max(0, html.GetQueryParamInt("SET"))) : 0;
    switch (html.PageMode()) {
    case TExplorePage::Prompt: {
        std::string prompt;
        // ExploreRenderPickerField sends PROMPT empty when it has no text to show, and the window
        // then takes the standard title.
        if (!html.FindQueryParam("PROMPT", prompt, 63) || prompt.empty()) prompt = HTMLIntlText(kTextExplorer);
        return { prompt, asked };
    }
    case 2:
        return { "Resources explorer",
            TExploreMask::Resources | TExploreMask::ResourceFolders | TExploreMask::ResourceIO };
    case 3:
        return { "Resources explorer", TExploreMask::Resources };
    case 4:
        return { "Resource folders explorer", TExploreMask::ResourceFolders };
    case 5:
        return { "Resource types explorer", TExploreMask::ResourceTypes };
    case 6:
        return { "Sets explorer", TExploreMask::Sets };
    default:
        // The set page names its kinds (the object picker's) on the window it opens.
        return { "Variable Explorer", asked != 0 ? asked : TExploreMask::VariableExplorer };
    }
}

void WriteVariableWindow(THTMLBuffer& html, TNodFolderExplore& folder)
{
    const TExplorerView view = ExplorerView(html);
    // Posted fields of the window's form are applied (the form road checks the user's levels); a GET
    // applies nothing.
    (void)html.ProcessPostedForm();
    html.Clear();
    html.UseScriptLibs(128);
    html.FocusWindowOnLoad();
    html.SetCompact();
    html.FormBeginPlain(view.title, &folder, 0, html.PageMode());
    // The header picture is a real one (a picture without source would ask for this page again).
    html.FieldsetBegin(view.title, kIconExplorer);
    // Items are dragged out of this window onto the page that opened it; nothing moves inside it.
    auto& tree = html.MakeControl<THTMLPublicVarTree>(folder, view.mask, html.UserLevel());
    // The tree was filled in its constructor, from the mask and the user's level, so it only has
    // to be written here.
    tree.Render();
    html.FieldsetEnd();
}

// ---- The picture explorer

// The host the browser used, as far as it can name an FTP server (a name, an IPv4 address or a bracketed
// IPv6 address, with a port): anything else gives the loopback address.
std::string FtpHost(const THTMLBuffer& html)
{
    // "plant:8080" becomes "plant", while "[::1]" has its last colon inside the address and stays
    // whole. "my_host" fails the check below because of the underscore, so the loopback address is
    // used.
    std::string host = html.Host();
    if (const std::size_t colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
        host.resize(colon); // the web server's port is not the FTP server's
    const bool sane = !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
            || c == '[' || c == ']' || c == ':';
    });
    return sane ? host : std::string("127.0.0.1");
}

// Shows the folder named by FOLDER if it is the web folder or lies inside it and the user may read
// it. Otherwise the request is passed over without a message and "IMG" is taken; nil when the web
// folder has no such child.
TNod* PictureFolder(THTMLBuffer& html, TNod& web)
{
    TNod* folder = nullptr;
    std::string path;
    if (html.FindQueryParam("FOLDER", path, 255) && !path.empty()) {
        TNod* named = web.Root() != nullptr ? web.Root()->FindPath(path) : nullptr;
        if (named != nullptr && (named == &web || named->IsInside(&web)) && html.UserLevel() >= named->ReadLevel())
            folder = named;
    }
    if (folder == nullptr) folder = web.ChildByName("IMG");
    return folder;
}

// Closes the row before, except ahead of the first one, so the caller has to close the last row
// itself.
void NewRow(THTMLBuffer& html, bool first)
{
    if (!first) html.Tag("</tr>");
    html.Tag("<tr>");
}

// Plain folders are matched by their exact class; another class derived from TNodFolder counts
// only if it is one of the two web kinds.
bool IsPictureFolderKind(TNod& node)
{
    return node.As<TNodWEBFolder>() != nullptr || node.As<TNodFolderWEB>() != nullptr
        || &node.Class() == &TNodFolder::StaticClass();
}

std::string FolderName(TNod& folder)
{
    if (const auto* web = folder.As<TNodForWEB>()) return web->GetWebName();
    return folder.GetDisplayName();
}

// `cells` runs on across the callers, so different kinds of cell fill the same rows. With five to
// a row, cell 0 opens the first row, and cells 5 and 10 each close one and open the next.
void WriteFolderCell(THTMLBuffer& html, TNodFolderExplore& explorer, TNod& folder, std::string_view caption,
    std::int32_t icon, int& cells)
{
    if (cells % kFolderCellsPerRow == 0) NewRow(html, cells == 0);
    ++cells;
    html.Tag("<td width=100 style=\"text-align:center;\"><a class=\"WPicFolder\"");
    // The link comes back to the picture page with this folder in FOLDER, where PictureFolder
    // checks it again.
    html.Attr("href", html.NodPageUrl(&explorer, TExplorePage::Pictures, "FOLDER=" + QueryValue(folder.GetRootPath())));
    html.Tag("><img border=0").Attr("src", WebLibImageUrl(icon));
    // A folder can be dragged too: its path is the value (the FTP resource's local folder takes one).
    html.Attr("value", folder.GetRootPath()).Tag(" ondragstart=\"WDD1()\"><br>").Text(caption).Tag("</a></td>");
}

// The page is cleared before the folder is looked up, so a missing web folder or picture folder
// gives an empty page.
void WritePictureExplorer(THTMLBuffer& html, TNodFolderExplore& explorer)
{
    html.Clear();
    TNod* root = explorer.Root();
    TNod* web = root != nullptr ? root->ChildByName("WEB") : nullptr;
    TNod* folder = web != nullptr ? PictureFolder(html, *web) : nullptr;
    if (folder == nullptr) return;
    html.FocusWindowOnLoad();
    html.SetCompact();
    // The address leads to the image folder whichever folder is shown. It ends up inside a quoted
    // script string, hence the escaping in the next call.
    const std::string ftp = "ftp://" + FtpHost(html) + "/WEB/IMG/";
    html.ToolbarAdd(kIconFolder, HTMLIntlText(kTextFtpAccess), "window.open('" + JSStrEscape(ftp) + "','_blank');");
    const std::string title = HTMLIntlText(kTextPictureExplorer) + " \"" + FolderName(*folder) + "\"";
    html.FormBeginPlain(title, &explorer, 0, TExplorePage::Pictures);
    html.FieldsetBegin(title, kIconPictures);
    html.Tag("<table id=\"WPicFolders\" cellspacing=2 cellpadding=2>");
    int cells = 0;
    // The way up ends at the web folder: when that folder itself is shown, its parent lies outside
    // and gets no cell.
    if (TNod* parent = folder->Parent(); parent != nullptr && (parent == web || parent->IsInside(web)))
        WriteFolderCell(html, explorer, *parent, "..", kIconParent, cells);
    // The library's cell is written here because its link goes to the library node and not to a
    // folder of this explorer. It counts in `cells` like the others, so the rows stay even.
    if (cells % kFolderCellsPerRow == 0) NewRow(html, cells == 0);
    ++cells;
    html.Tag("<td width=100 style=\"text-align:center;\"><a");
    TNod* library = web->ChildByName("QIL~GIF");
    html.Attr("href", library != nullptr ? html.NodPageUrl(library, 0, "") : std::string("#"));
    html.Tag("><img border=0").Attr("src", WebLibImageUrl(kTextPictureLibrary == 0 ? 0 : 1611423));
    html.Tag("><br>").Text(HTMLIntlText(kTextPictureLibrary)).Tag("</a></td>");
    TNod* child = nullptr;
    while (folder->NextChild(child)) {
        if (!IsPictureFolderKind(*child) || child->GetName() == "QIL" || html.UserLevel() < child->ReadLevel())
            continue;
        WriteFolderCell(html, explorer, *child, FolderName(*child), kIconFolder, cells);
    }
    if (cells > 0) html.Tag("</tr>");
    html.Tag("</table><hr><table id=\"WPicFiles\" cellspacing=2 cellpadding=2>");
    int pictures = 0;
    // Back to nil, so that the second pass starts at the first child again; folders and pictures
    // go into separate tables.
    child = nullptr;
    while (folder->NextChild(child)) {
        auto* picture = child->As<TNodWEBFileImg>();
        if (picture == nullptr || html.UserLevel() < picture->ReadLevel()) continue;
        // Picture 0 opens the first row and picture 10 closes it and opens the second. A folder
        // without pictures opens no row, which is why the count is tested before the last row is
        // closed.
        if (pictures % kPicturesPerRow == 0) {
            if (pictures != 0) html.Tag("</tr>");
            html.Tag("<tr class=\"WPicRow\">");
        }
        ++pictures;
        html.Tag("<td style=\"width:100px;height:100px;text-align:center;border-style:dotted;\">");
        ExplorePictureImg(
            html, *picture, true, 100, picture->GetDisplayName() + " = \"" + picture->GetWebName() + "\"");
        html.Tag("</td>");
    }
    if (pictures > 0) html.Tag("</tr>");
    html.Tag("</table>");
    html.FieldsetEnd();
}

// ---- Hooks of the page builder

bool LinkedValueEditor(THTMLBuffer& html, TNod& node, std::int32_t size, int option)
{
    // False means that nothing was written, so the caller is still free to write the field in its
    // own way.
    if (ExplorerFolder() == nullptr) return false;
    // An alias is edited directly as the link. Another node needs a TNodLinkR as its child
    // kLinkId, and then shows that link and its own value side by side.
    if (node.As<TNodAlias>() != nullptr) {
        ExploreRenderLinkEditor(html, node, false, option);
        return true;
    }
    TNod* link = node.ChildById(kLinkId);
    if (link == nullptr || link->As<TNodLinkR>() == nullptr) return false;
    html.PlainTableBegin(0);
    html.Tag("<tr><td>");
    ExploreRenderLinkEditor(html, *link, true, option);
    html.Tag("</td><td>");
    // The holder's own value may be typed only while its link designates nothing.
    const bool free = link->As<TNodLinkR>()->HeldTarget() == nullptr && link->As<TNodLinkR>()->PendingPath().empty();
    // A pending path counts as a designation too, so the value stays locked while the link has a
    // path but no held target.
    html.WriteNodValue(&node, free, size);
    html.Tag("</td></tr>");
    html.TableEnd();
    return true;
}

bool PickerInput(THTMLBuffer& html, TNod& node, std::int32_t size)
{
    if (ExplorerFolder() == nullptr) return false;
    ExploreRenderPickerInput(html, node, size);
    return true;
}

// The id is used as it is, so the caller must have written the input under the same id with "_" at
// its end.
void PictureDropIcon(THTMLBuffer& html, std::string_view id)
{
    TNodFolderExplore* explorer = ExplorerFolder();
    if (explorer == nullptr) return;
    const std::string title = HTMLIntlText(kTextPictureExplorer);
    WriteDropIcon(html, std::string(id), 0, title,
        OpenScript(html, explorer, TExplorePage::Pictures, 800, 600, kPickerWindow, "PROMPT=" + QueryValue(title)));
}

// Only a picture file of the web folder, by its path there, for a reader of its level.
bool WebPictureBytes(std::string_view path, std::uint8_t level, std::string& bytes)
{
    // Emptied first, so that a false result does not leave an earlier picture's bytes with the
    // caller.
    bytes.clear();
    TNodFolderExplore* explorer = ExplorerFolder();
    TNod* root = explorer != nullptr ? explorer->Root() : nullptr;
    TNod* web = root != nullptr ? root->ChildByName("WEB") : nullptr;
    if (web == nullptr || !path.starts_with("/WEB/")) return false;
    TNod* node = WebFindPageNod(*web, path);
    // The path may lead to something other than a picture, so the class is tested on the node
    // found, and then its read level against the caller's.
    auto* picture = node != nullptr ? node->As<TNodWEBFileImg>() : nullptr;
    if (picture == nullptr || level < picture->ReadLevel()) return false;
    const std::span<const std::uint8_t> content = picture->Bytes();
    bytes.assign(reinterpret_cast<const char*>(content.data()), content.size());
    return true;
}

// 32-bit FNV-1a, with the products wrapping modulo 2^32 as unsigned arithmetic does. The same text
// gives the same number on every run, which the field ids rely on; an empty text gives the start
// value, 2166136261.
std::uint32_t Fnv1a(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        // Where char is signed, a byte above 127 would be negative without the cast, and its sign
        // bits would alter the upper part of the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The explorer folder

DORVAN_NOD_CLASS_DEF(TNodFolderExplore, TNodFolder, ClassInfo(1, 546, TStoreItem::IconDefault, kTextExplorer))

TNodFolderExplore* ExplorerFolder() { return ExplorerRef(); }

// Makes a new object and swaps the pointer. A walk under way keeps the old set, and a kept shape
// no longer fits because Fits compares the pointers, so the next walk builds it anew.
void ExploreInstallHooks(TExploreHooks hooks)
{
    WebContext().exploreHooks = std::make_shared<const TExploreHooks>(std::move(hooks));
}

namespace {

// Has to clear the same entries that StateChanged sets on Create; one left out would stay
// installed with no explorer behind it.
void ForgetHooks()
{
    THTMLEnvironment& environment = HTMLEnvironment();
    environment.linkedValueEditor = nullptr;
    environment.pickerInput = nullptr;
    environment.pictureDropIcon = nullptr;
    environment.webPictureBytes = nullptr;
}

} // namespace

// Covers a folder that goes without a Destroy command. After Destroy, or when a newer explorer
// holds the slot, the test fails and nothing is touched.
TNodFolderExplore::~TNodFolderExplore()
{
    if (ExplorerRef() == this) {
        ExplorerRef() = nullptr;
        ForgetHooks();
    }
}

void TNodFolderExplore::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create: {
        // The newest is the one the pages reach.
        ExplorerRef() = this;
        THTMLEnvironment& environment = HTMLEnvironment();
        environment.linkedValueEditor = LinkedValueEditor;
        environment.pickerInput = PickerInput;
        environment.pictureDropIcon = PictureDropIcon;
        environment.webPictureBytes = WebPictureBytes;
        break;
    }
    case TNodCommand::Destroy:
        // An older explorer that goes must not unhook a newer one, so the slot is compared with
        // this folder first.
        if (ExplorerRef() == this) {
            ExplorerRef() = nullptr;
            ForgetHooks();
        }
        break;
    default:
        break;
    }
}

void TNodFolderExplore::WriteWindow(THTMLPage& html)
{
    // The picture page has a mode of its own; the other modes, unknown ones included, go to the
    // variable window, where ExplorerView tells them apart.
    if (html.PageMode() == TExplorePage::Pictures) {
        WritePictureExplorer(html, *this);
        return;
    }
    WriteVariableWindow(html, *this);
}

// ---- Kept pages

void TNodFolderExplore::WriteHTMLPage(THTMLPage& html)
{
    // Tested before the kept pages are asked, so a user below the folder's level gets an empty
    // page even when an answer is at hand.
    if (html.UserLevel() < kLevel) {
        html.Clear();
        return;
    }
    // Made at the first page that passes the level test; until then the two counters below give 0.
    if (!m_keptPages) m_keptPages = std::make_unique<TKeptPages>(kKeptPagesMax, kKeptBytesMax);
    // Nothing but the tree and the request: no extra key.
    m_keptPages->Answer(html, *this, {}, [this](THTMLPage& page) { WriteWindow(page); });
}

std::size_t TNodFolderExplore::KeptPageCount() const { return m_keptPages ? m_keptPages->Count() : 0; }

std::uint64_t TNodFolderExplore::KeptPageAnswers() const { return m_keptPages ? m_keptPages->Answers() : 0; }

void TNodFolderExplore::ForgetKeptPages()
{
    if (m_keptPages) m_keptPages->Forget();
}

THTMLPublicVarTree::THTMLPublicVarTree(TNod& explorer, std::uint32_t mask, std::uint8_t level, std::string_view name)
    : THTMLTree(&explorer, "", true, false, name)
{
    // The walk runs inside the constructor, so the mask and the level have to be final by then;
    // the object keeps neither for later.
    TPublicVarFiller(*this, mask, level).Fill(explorer);
}

// The same path gives the same id on each page, and a node that is moved or renamed gets another.
// The form "WID_" plus digits also spares scripts the special characters of a path.
std::string ExploreFieldId(const TNod& node) { return "WID_" + std::to_string(Fnv1a(node.GetRootPath())); }

// ---------------------------------------------------------------------------------------------------
// Field writers

void ExploreToolbarButton(THTMLBuffer& html, std::int32_t icon, std::string_view caption, std::uint32_t mask)
{
    TNodFolderExplore* explorer = ExplorerFolder();
    if (explorer == nullptr) return;
    // SET carries the mask as a decimal number, which ExplorerView reads back on the prompt page.
    html.ToolbarAdd(icon != 0 ? icon : kIconExplorer, caption.empty() ? HTMLIntlText(kTextExplorer) : caption,
        OpenScript(html, explorer, TExplorePage::Prompt, 400, 800, kPickerWindow, "SET=" + std::to_string(mask)));
}

void ExploreRenderPickerField(
    THTMLBuffer& html, TNod& node, std::int32_t icon, std::string_view shown, std::int32_t size, std::uint32_t mask)
{
    TNodFolderExplore* explorer = ExplorerFolder();
    if (explorer == nullptr) return;
    // `shown` is the window's title, the icon's hint and the small print after the field. When it
    // is empty, the window takes its standard title and the other two are left out.
    const std::string query = "PROMPT=" + QueryValue(shown) + "&SET=" + std::to_string(mask);
    WritePickerShape(html, node, size, icon, shown, shown,
        OpenScript(html, explorer, TExplorePage::Prompt, 400, 400, kPickerWindow, query));
}

void ExploreRenderPicker(THTMLBuffer& html, std::string_view label, std::int32_t childId, std::int32_t icon,
    std::string_view shown, std::int32_t size, std::uint32_t mask)
{
    TNod* child = PageChild(html, childId);
    // Tested before the row begins, because the field writer writes nothing without an explorer
    // and would leave a label with no field.
    if (child == nullptr || ExplorerFolder() == nullptr) return;
    html.FieldRowBegin(label);
    ExploreRenderPickerField(html, *child, icon, shown, size, mask);
    html.FieldRowEnd();
}

void ExploreRenderTypePicker(
    THTMLBuffer& html, std::string_view label, std::int32_t childId, std::int32_t icon, std::uint32_t mask)
{
    TNod* child = PageChild(html, childId);
    if (child == nullptr || ExplorerFolder() == nullptr) return;
    std::string shown;
    const std::int32_t code = child->GetLong();
    const TNodClassRegistry* registry = child->Root() != nullptr ? child->Root()->Registry() : nullptr;
    // Codes of 0 and below are not looked up. For the others the code of the class returned is
    // compared below, since a reference comes back whatever was asked for.
    const TNodClass* cls = registry != nullptr && code > 0 ? &registry->NodClassFromCode(code) : nullptr;
    // A class without a caption is treated like an unknown code. Drawing the row can therefore
    // change the node: its value goes to 0 before the field is written.
    if (cls != nullptr && cls->Code() == code && cls->Info().caption != 0) {
        shown = HTMLIntlText(cls->Info().caption);
    } else if (code != 0) {
        (void)child->SetLong(0); // a code no class answers to is forgotten
    }
    html.FieldRowBegin(label);
    ExploreRenderPickerField(html, *child, icon, shown, 5, mask);
    html.FieldRowEnd();
}

void ExploreRenderObjTypePicker(THTMLBuffer& html, std::string_view label, std::int32_t childId)
{
    // The window offers the tree of ClassTree, whose values are four-digit class codes; the type
    // picker turns the stored code back into a caption for the small print.
    ExploreRenderTypePicker(html, label.empty() ? "Object type explorer" : label, childId, 0, TExploreMask::ClassTree);
}

void ExploreRenderRessTypePicker(THTMLBuffer& html, std::string_view label, std::int32_t childId)
{
    ExploreRenderTypePicker(
        html, label.empty() ? "Resource type explorer" : label, childId, 0, TExploreMask::ResourceTypes);
}

void ExploreRenderObjPicker(THTMLBuffer& html, std::string_view label, std::int32_t childId)
{
    // The standard text replaces an empty label in the row, in the window's title and in the small
    // print alike.
    const std::string_view shown = label.empty() ? "Object explorer" : label;
    ExploreRenderPicker(html, shown, childId, 0, shown, 40, TExploreMask::ObjectPicker);
}

void ExploreRenderRessPicker(THTMLBuffer& html, std::string_view label, std::int32_t childId)
{
    const std::string_view shown = label.empty() ? "Resource explorer" : label;
    // Both bits are set, so a plain folder of resources can be chosen as well as a resource.
    ExploreRenderPicker(html, shown, childId, 0, shown, 40, TExploreMask::Resources | TExploreMask::ResourceFolders);
}

void ExploreRenderLibPicker(THTMLBuffer& html, std::string_view label, std::int32_t childId)
{
    TNod* child = PageChild(html, childId);
    if (child == nullptr || ExplorerFolder() == nullptr) return;
    html.FieldRowBegin(label);
    ExploreLibPickerField(html, *child);
    html.FieldRowEnd();
}

void ExploreRenderUrlPicker(THTMLBuffer& html, std::string_view label, std::int32_t childId)
{
    TNod* child = PageChild(html, childId);
    if (child == nullptr || ExplorerFolder() == nullptr) return;
    html.FieldRowBegin(label);
    ExploreUrlPickerField(html, *child);
    html.FieldRowEnd();
}

void ExploreImagePickerField(THTMLBuffer& html, TNod& node, std::int32_t size)
{
    TNodFolderExplore* explorer = ExplorerFolder();
    if (explorer == nullptr) return;
    const std::string title = HTMLIntlText(kTextPictureExplorer);
    // The empty text leaves out the small print; the title serves as the icon's hint and as the
    // window's PROMPT.
    WritePickerShape(html, node, size, 0, title, {},
        OpenScript(html, explorer, TExplorePage::Pictures, 800, 600, kPickerWindow, "PROMPT=" + QueryValue(title)));
}

void ExploreLibPickerField(THTMLBuffer& html, TNod& node)
{
    TNodFolderExplore* explorer = ExplorerFolder();
    TNod* root = node.Root();
    // The library is found from the root of the node being edited, and the window opens page 1 of
    // the library node, not a page of the explorer.
    TNod* library = root != nullptr ? root->FindPath(":WEB.QIL~GIF") : nullptr;
    if (explorer == nullptr || library == nullptr) return;
    const std::string title = HTMLIntlText(kTextPictureLibrary);
    WritePickerShape(html, node, 40, 0, title, {},
        OpenScript(html, library, 1, 800, 600, kPickerWindow, "PROMPT=" + QueryValue(title)));
}

void ExploreUrlPickerField(THTMLBuffer& html, TNod& node)
{
    TNodFolderExplore* explorer = ExplorerFolder();
    // The window is page 6 of the synoptics folder, found beside the explorer under the same
    // parent; without that folder no field is written.
    TNod* process = explorer != nullptr ? explorer->Parent() : nullptr;
    TNod* synoptics = process != nullptr ? process->ChildById(kProcessSyn) : nullptr;
    if (synoptics == nullptr) return;
    WritePickerShape(
        html, node, 50, 0, "Explorateur d'URL", {}, OpenScript(html, synoptics, 6, 600, 600, kPickerWindow, {}));
}

void ExploreLibPickerPreset(THTMLBuffer& html, TNod& node, std::int32_t size, std::int32_t animation,
    std::int32_t domains, std::int32_t kind, std::int32_t style)
{
    if (ExplorerFolder() == nullptr) return;
    // The filters travel in session variables and not in the window's query. A 0 is skipped and
    // does not clear a filter set earlier: a size of 3 with zeros elsewhere sets WIFSize to "3"
    // and leaves the other four as they were.
    const std::pair<std::string_view, std::int32_t> filters[] = { { "WIFSize", size }, { "WIFMovie", animation },
        { "WIFDomain", domains }, { "WIFKind", kind }, { "WIFQIZ", style } };
    for (const auto& [name, value] : filters)
        if (value != 0) (void)html.SetSessionVar(name, std::to_string(value));
    ExploreLibPickerField(html, node);
}

// Writes one table row without the table around it; the caller opens and closes that, as
// ExploreRenderLinkEditor does.
void ExploreRenderLinkPicker(THTMLBuffer& html, TNod& link, bool grey, bool inversion)
{
    TNodFolderExplore* explorer = ExplorerFolder();
    if (explorer == nullptr) return;
    auto* alias = link.As<TNodAlias>();
    TNod* target = alias != nullptr ? alias->GetTarget() : nullptr;
    const std::string id = ExploreFieldId(link);
    html.Tag("<tr><td>");
    html.Tag("<input type=\"text\"").Attr("id", id + "_").Attr("name", link.GetRootPath());
    // A node that is not an alias shows its plain value. It has no target either, so its resource
    // cell stays without a link.
    html.Attr("value", alias != nullptr ? alias->GetTargetPath() : link.GetValueText());
    // The target's caption only for a user who may read it.
    if (target != nullptr && html.UserLevel() >= target->ReadLevel())
        html.Attr("title", "\"" + target->GetCaption() + "\"");
    if (grey) html.Tag(" style=\"background-color:#C0C0C0;\"");
    html.Tag(" size=20></td><td><img Border=\"0\"").Attr("id", id).Attr("src", WebLibImageUrl(kIconExplorer));
    html.Tag(" style=\"cursor:hand;\" class=\"WDDIconDrop\" ondragover=\"WDD2();\" ondrop=\"WDD3();\"");
    html.Attr(
        "onclick", OpenScript(html, explorer, 0, 400, 800, kLinkWindow, "ITEM=" + QueryValue(link.GetRootPath())));
    html.Tag("></td><td>");
    // Starts at the target itself and climbs to the first resource, so an input deep inside a
    // resource leads to that resource's page. With no target, or no resource above it, the result
    // is nil.
    TNod* resource = target;
    while (resource != nullptr && !NodIsResource(resource)) resource = resource->Parent();
    // A resource above the user's level is drawn like a missing one, so its caption and address do
    // not appear.
    if (resource != nullptr && html.UserLevel() >= resource->ReadLevel()) {
        html.Tag("<a target=\"WChoice\"").Attr("href", html.NodPageUrl(resource, 0, ""));
        html.Attr("title", resource->GetCaption());
        html.Tag("><img border=0").Attr("src", WebLibImageUrl(kIconResource)).Tag("></a>");
    } else {
        html.Tag("<img border=0").Attr("src", WebLibImageUrl(kIconResource)).Tag(">");
    }
    if (inversion) {
        html.Tag("</td><td>");
        // The flag is child 1 of a TNodLinkRCplDyn. For other links, or when the flag is missing,
        // the plain icon fills the cell and cannot be clicked.
        TNod* flag = link.As<TNodLinkRCplDyn>() != nullptr ? link.ChildById(1) : nullptr;
        if (flag != nullptr) {
            const bool inverted = flag->GetBool();
            // The link leads to the page being shown, in its present mode, with the flag's path in
            // Inv. Writing it changes nothing; the icon shows the flag's state at this moment.
            html.Tag("<a").Attr(
                "href", html.NodPageUrl(html.PageNod(), html.PageMode(), "Inv=" + QueryValue(flag->GetRootPath())));
            html.Attr("title", HTMLIntlText(kTextClickToReverse));
            html.Tag("><img border=0").Attr("src", WebLibImageUrl(inverted ? kIconInverted : kIconNotInverted));
            html.Tag("></a>");
        } else {
            html.Tag("<img border=0").Attr("src", WebLibImageUrl(kIconNotInverted)).Tag(">");
        }
    }
    html.Tag("</td></tr>");
}

void ExploreRenderLinkEditor(THTMLBuffer& html, TNod& node, bool /*linkChild*/, int /*option*/)
{
    if (ExplorerFolder() == nullptr) return;
    html.PlainTableBegin(0);
    // The inversion cell is asked for only where the link's class can carry the flag. The last two
    // parameters have no influence on the output.
    ExploreRenderLinkPicker(html, node, false, node.As<TNodLinkRCplDyn>() != nullptr);
    html.TableEnd();
}

void ExploreRenderPickerInput(THTMLBuffer& html, TNod& node, int size)
{
    TNodFolderExplore* explorer = ExplorerFolder();
    if (explorer == nullptr) return;
    const std::string title = HTMLIntlText(kTextPictureExplorer);
    // The target's position is not tested here: PictureFolder reads FOLDER and falls back on "IMG"
    // when the path lies outside the web folder or may not be read.
    std::string query = "PROMPT=" + QueryValue(title);
    // The window opens on the folder the field names when it lies in the web folder.
    if (auto* alias = node.As<TNodAlias>(); alias != nullptr && alias->GetTarget() != nullptr)
        query += "&FOLDER=" + QueryValue(alias->GetTarget()->GetRootPath());
    WritePickerShape(html, node, size > 0 ? size : 40, 0, title, {},
        OpenScript(html, explorer, TExplorePage::Pictures, 600, 800, kPickerWindow, query));
}

void ExploreRenderConnectedRow(THTMLBuffer& html, TNod& node)
{
    if (ExplorerFolder() == nullptr) return;
    html.PlainTableBegin(0);
    html.Tag("<tr><td>").Text(node.GetCaption()).Tag("</td><td>");
    const std::uint8_t family = QodTypeFamily(static_cast<TQodType>(node.Class().Info().kind));
    html.WriteLibImage(static_cast<std::int32_t>(QodFamilyIcon(family, 0)));
    html.Tag("</td><td>");
    TNod* resource = &node;
    while (resource != nullptr && !NodIsResource(resource)) resource = resource->Parent();
    bool connected = false;
    if (resource != nullptr) {
        // Subscribers are numbered from 1 and the first nil ends the list. From each one the climb
        // goes up to a resource or past the root, and a single hit ends both loops.
        for (int i = 1; !connected; ++i) {
            TNodSubscriber* subscriber = node.GetSubscriber(i);
            if (subscriber == nullptr) break;
            for (TNod* up = subscriber->SubscriberNod(); up != nullptr && !connected; up = up->Parent())
                connected = NodIsResource(up);
        }
    }
    // `connected` becomes true only inside the test for `resource`, so the pointer needs no test
    // of its own here.
    if (connected) {
        html.Tag("<img style=\"cursor:hand;\"").Attr("src", WebLibImageUrl(kIconResource));
        html.Attr("title", HTMLIntlText(kTextConnected));
        html.Attr("onclick",
            html.NodWindowOpenScript(
                resource, 15, TResizable::Yes, 0, 0, "WMain", "ITEM=" + QueryValue(node.GetRootPath())));
        html.Tag(">");
    } else {
        html.WriteLibImage(kIconResource);
    }
    html.Tag("</td><td>").Text(node.GetValueText()).Tag("</td></tr>");
    html.TableEnd();
}

void ExploreIconImg(THTMLBuffer& html, TNod& node, bool absolute, std::int32_t icon)
{
    if (ExplorerFolder() == nullptr) return;
    html.Tag("<img border=0 draggable=\"true\" ondragstart=\"WDD1()\"");
    // A given icon is used as it is; the one derived from the node goes through ShownIcon and may
    // become the default picture.
    html.Attr("src", WebLibImageUrl(icon != 0 ? icon : ShownIcon(THTMLTree::ItemIcon(&node))));
    // The value is what a drop puts into a field, so `absolute` decides which of the node's two
    // paths the field receives.
    html.Attr("value", absolute ? node.GetPath() : node.GetRootPath());
    html.Attr("title", node.GetCaption()).Tag(">");
}

void ExplorePictureImg(THTMLBuffer& html, TNod& node, bool absolute, std::int32_t width, std::string_view title)
{
    if (ExplorerFolder() == nullptr) return;
    html.Tag("<img border=0 draggable=\"true\" ondragstart=\"WDD1()\"");
    // With a width of 0 or less the attribute is left out and the browser uses the picture's own
    // size.
    if (width > 0) html.Tag(" width=").Int(width);
    // The picture's web path makes both its source and, when absolute, its value.
    const std::string path = node.GetPath();
    html.Attr("src", WebNodPathUrl(path, 0) + html.QueryWithBack(""));
    html.Attr("value", absolute ? path : node.GetRootPath());
    if (!title.empty()) html.Attr("title", title);
    html.Tag(">");
}

void RegisterExploreClasses(TNodClassRegistry& registry) { registry.Register(TNodFolderExplore::StaticClass()); }

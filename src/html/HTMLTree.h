#pragma once

// THTMLTree: the folding tree control of the pages. The server builds a list of items (from nodes, from
// classes or by hand), writes it as one compact text and hands it, in the page's load script, to the
// served script function WTreeExecute (store item 1928910), which draws the tree into the empty table
// "Menu<name>", folds and unfolds it, marks the chosen item, copies its value into the hidden input
// <name>, follows its URL in the target frame and, when asked, lets the user drag an item onto another.
//
// The tree owns its items, in pools of 100 that are freed together with the tree (items are never freed
// one by one). It never owns nodes: items keep texts (caption, URL, value), not node pointers.
//
// What a drop asks for is done by TreeDropMoveChecked, which checks the user's rights and the shape of the
// move; TreeDropMove is the unchecked form for callers that have checked already.

#include "html/HTMLControl.h"
#include "tree/Forward.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Item styles, one bit each.
namespace THTMLTreeStyle {
inline constexpr std::uint8_t Italic = 0x01;
inline constexpr std::uint8_t Bold = 0x02;
inline constexpr std::uint8_t Grey = 0x04;
} // namespace THTMLTreeStyle

struct THTMLTreeItem {
    THTMLTreeItem* parent = nullptr;
    THTMLTreeItem* firstChild = nullptr;
    THTMLTreeItem* previous = nullptr;
    THTMLTreeItem* next = nullptr;
    THTMLTreeItem* lastChild = nullptr;
    std::string caption; // at most 63 characters
    std::string url; // at most 255 characters
    std::int32_t icon = 0; // library picture
    bool selected = false;
    bool open = false;
    std::string value; // at most 127 characters, usually the node's root path
    std::uint8_t style = 0; // THTMLTreeStyle bits
};

// 100 items and the next pool.
struct THTMLTreeItemLst {
    static constexpr std::size_t kItems = 100;
    std::array<THTMLTreeItem, kItems> items;
    std::unique_ptr<THTMLTreeItemLst> next;
};

class THTMLTree : public THTMLControl {
public:
    // Bounds the memory a page's tree may take (a tree of the whole configuration stays far below).
    static constexpr std::size_t kMaxItems = 50000;
    static constexpr std::size_t kCaptionMax = 63;
    static constexpr std::size_t kValueMax = 127;
    // The library pictures of the toggles: an open folder, a closed folder, no folder; the spacer.
    static constexpr std::int32_t kOpenFolderImage = 2085719;
    static constexpr std::int32_t kClosedFolderImage = 2085799;
    static constexpr std::int32_t kNoFolderImage = 2085876;
    static constexpr std::int32_t kTransparentImage = 19299;

    using TFilter = std::function<bool(TNod& node)>;
    using TAfterAdd = std::function<void(TNod& node, THTMLTreeItem& item)>;

    THTMLTree(TNod* node, std::string_view targetFrame, bool dragDrop, bool autoSend, std::string_view name);
    ~THTMLTree() override;

    // ---- Items
    // A zeroed item; nullptr when the tree holds kMaxItems already.
    THTMLTreeItem* NewItem();
    // Appended as the last child of the parent (the last root item for nullptr); nullptr when no item is left.
    THTMLTreeItem* AddItem(THTMLTreeItem* parent, std::string_view caption, std::string_view value,
        std::string_view url, std::int32_t icon, std::uint8_t style, bool selected, bool open);
    // An item that is linked nowhere yet (LinkChild links it).
    THTMLTreeItem* MakeItem(
        std::string_view caption, std::string_view url, std::uint8_t style, std::string_view value, std::int32_t icon);
    void LinkChild(THTMLTreeItem* parent, THTMLTreeItem* item);
    static std::int32_t ItemIcon(const TNod* node);

    // ---- Filling from nodes and classes
    // The chain of siblings that starts at the node (at its first child with fromChildren), with
    // AddMatchingNods; the callbacks apply for this call only.
    void AddNodTree(THTMLTreeItem* parent, TNod* node, TAfterAdd afterAdd, TFilter filter, const TNod* current,
        bool fromChildren, const TNodClass* classA, const TNodClass* classB);
    // The node and its following siblings: a node of class A or B is taken with its root path as value; a
    // node of neither class is taken, italic and without value, only when its subtree holds one.
    void AddMatchingNods(
        THTMLTreeItem* parent, TNod* first, const TNod* current, const TNodClass* classA, const TNodClass* classB);
    struct TNodFilter {
        bool enabledOnly = false;
        std::uint32_t kinds = 0; // bit n: class kind n; 0 for any kind
        const TNodClass* cls = nullptr; // nullptr for any class
    };
    THTMLTreeItem* AddFilteredNod(bool asRoot, TNod* node, const TNodFilter& filter);
    void AddFilteredNodUnder(THTMLTreeItem* parent, TNod* node, const TNodFilter& filter);
    void AddClassTree(THTMLTreeItem* parent, TNod* folder, const TNod* current, const TNodClass& childClass,
        const TNodClass& itemClass);
    // Every class of the registry (codes 1 to 1024) that inherits from the class and is not built in.
    void AddClassList(THTMLTreeItem* parent, const TNodClassRegistry& registry, const TNodClass& cls);
    // Orders the children of the parent (the root items for nullptr) by caption, ignoring ASCII case.
    void SortItems(THTMLTreeItem* parent, bool recursive);

    // ---- Output
    struct TData {
        std::string text; // as written between the quotes of the script call
        int depth = 0;
        std::string openedPath;
    };
    TData BuildData() const;
    void Render() override;

    // ---- Settings
    const std::string& Name() const { return m_name; }
    THTMLTreeItem* FirstRoot() const { return m_firstRoot; }
    std::size_t ItemCount() const { return m_itemCount; }
    std::size_t PoolCount() const;
    void SetDoubleClickScript(std::string_view script) { m_doubleClickScript = std::string(script.substr(0, 255)); }
    void SetItemContextMenu(std::string_view menu) { m_itemContextMenu = std::string(menu.substr(0, 255)); }
    void SetRootContextMenu(std::string_view menu) { m_rootContextMenu = std::string(menu.substr(0, 255)); }
    void SetDragPrefix(std::string_view prefix) { m_dragPrefix = std::string(prefix.substr(0, 15)); }
    void SetSelectColour(std::uint32_t rgb) { m_selectColour = rgb & 0xFFFFFF; }
    void SetImageWidth(std::int16_t width) { m_imageWidth = width; }
    void SetSameAs(std::string_view name) { m_sameAs = std::string(name.substr(0, 255)); }

private:
    [[nodiscard]] bool Matches(const TNod& node, const TNodClass* classA, const TNodClass* classB) const;
    [[nodiscard]] bool SubtreeMatches(const TNod& node, const TNodClass* classA, const TNodClass* classB) const;
    void WriteContextMenuScript(THTMLBuffer& builder) const;

    std::string m_name;
    bool m_autoSend = false;
    std::unique_ptr<THTMLTreeItemLst> m_pools; // newest first
    THTMLTreeItem* m_freeItems = nullptr; // chained through `next`
    THTMLTreeItem* m_firstRoot = nullptr;
    THTMLTreeItem* m_lastRoot = nullptr;
    TFilter m_filter;
    TAfterAdd m_afterAdd;
    std::string m_targetFrame;
    bool m_dragDrop = false;
    std::size_t m_itemCount = 0;
    std::size_t m_madeCount = 0;
    std::string m_doubleClickScript;
    std::string m_itemContextMenu;
    std::string m_rootContextMenu;
    std::string m_dragPrefix;
    std::uint32_t m_selectColour = 0xC0C0C0;
    std::int16_t m_imageWidth = 0;
    std::string m_sameAs;
};

// ---- Drops of one tree item onto another: "source path^destination path"

// Moves the source node under the destination without checks but the tree's own (the node is not built in,
// the destination is not inside it, both are in one tree); false only for a text that is not two fields.
[[nodiscard]] bool TreeDropMove(TNod& root, std::string_view text);
// The destination path, "." and the source's last name: where the moved node lands before any renaming.
std::string TreeDropTargetPath(std::string_view text);

// Why a checked drop did not move.
enum class TTreeDropResult : std::uint8_t {
    Moved,
    BadText, // not two "^"-separated fields
    NotFound, // a path names no node, or a node outside the tree shown
    NotAllowed, // the user may not write the source, its parent or the destination
    BuiltIn, // the source is made by the program and stays where it is
    IntoItself, // the destination is the source or lies inside it
    SamePlace, // the destination is the source's parent already
};
// The move a drop asks for, for a user of the level, confined to the subtree of `top`: both nodes must be
// readable and writable for the user (and the source's present parent writable too), the source must not
// be built in, the top itself, or an ancestor of the destination.
TTreeDropResult TreeDropMoveChecked(TNod& top, std::string_view text, std::uint8_t userLevel, TNod** moved = nullptr);

// ---- The object tree page

// The query key that asks for the tree page of a node: "/<node path>?WTree". Page 0 of the node otherwise
// stays as it is.
inline constexpr std::string_view kTreePageKey = "WTree";
// Posted fields of the tree page.
inline constexpr std::string_view kTreeDropField = "WTreeDrop";
inline constexpr std::string_view kTreeChoiceField = "WTreeSel";
inline constexpr std::string_view kTreeNewNameField = "WTreeName";
inline constexpr std::string_view kTreeNewFolderField = "WTreeNewFolder";
// Writes the tree page of `top` on the page: the subtree the user may read, folding, with
// drag and drop and a new-folder box for a user who may write; a POST of the page's form carries the
// drop or the new folder, a GET changes nothing.
void HTMLWriteTreePage(THTMLPage& html, TNod& top);
// Where the items of an object tree lead, in the main frame of the browser shell.
enum class TTreeItemLinks : std::uint8_t {
    Page, // the node's own page
    Explore, // the node's explorer view
};
// The same tree as the menu of the shell's choice panel, written on the page without a frame
// or a form of its own (the panel's form carries the drop and the new folder); true when a POST changed
// the tree.
[[nodiscard]] bool HTMLWriteTreeMenu(THTMLPage& html, TNod& top, TTreeItemLinks links);

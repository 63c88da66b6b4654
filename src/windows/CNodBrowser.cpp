/*
 * Shows a tree of nodes in two views, a technical tree that mirrors the node structure and a
 * friendly one sorted into categories. Each listed node has a TNodBrowseItem that subscribes to it
 * and passes its events to ItemEvent, which adds, renames or removes entries. The technical tree
 * holds the real selection: a choice in the friendly tree is forwarded to it, and it opens the
 * parameter form. Commands and creations are sent as requests to the node root. Work that can't be
 * done inside a notification, such as freeing items or sorting new nodes into categories, waits
 * for the Refresh step.
 */
#include "windows/CNodBrowser.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Dorvan.h"
#include "windows/BDImage.h"
#include "windows/DragDrop.h"
#include "windows/WinText.h"
#include "winframe/Win_DlgTools.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

constexpr std::int32_t kTextSystem = 56700;
constexpr std::int32_t kTextNetwork = 56800;
constexpr std::int32_t kTextResources = 56900;
constexpr std::int32_t kTextIO = 57000;
constexpr std::int32_t kTextFunctions = 57100;
constexpr std::int32_t kTextHistories = 57200;
constexpr std::int32_t kTextDiffusions = 57300;
constexpr std::int32_t kTextEnterLabel = 57400;
// Palette masks with bit n for category n: 510 sets bits 1 to 8, and 508 leaves out bit 1.
constexpr std::uint16_t kMaskEvery = 510;
constexpr std::uint16_t kMaskNoOthers = 508;

std::string Win(std::string_view utf8) { return Win1252(utf8); }

// Compares byte by byte without regard to case. The casts to unsigned char matter, as std::tolower
// is undefined for the negative values that accented characters can give.
bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The slot is the category's value less one. None has no slot, so Category answers it before
// calling this.
std::size_t CategorySlot(TBrowseCategory category) { return static_cast<std::size_t>(category) - 1; }

// EntryDeleted asks this before it frees a node, so that one already stopped or destroyed isn't
// deleted a second time.
bool Alive(const TNod& node) { return node.State() != TNodState::Stopped && node.State() != TNodState::Destroyed; }

} // namespace

// ---- items --------------------------------------------------------------------------------------------

TNodBrowseItem::TNodBrowseItem(TNodBrowseFiche& explorer, TNod& node)
    : m_explorer(explorer)
    , m_lastCode(node.GetClassCode())
{
    (void)node.Subscribe(*this);
    m_node = &node;
    // The friendly caption depends on the label child, so that node is watched too. If the label
    // doesn't exist yet, ItemEvent subscribes to it when it turns up.
    if (TNod* label = LabelChild(&node)) {
        m_label = label;
        (void)label->Subscribe(*this);
    }
}

TNodBrowseItem::~TNodBrowseItem() { Unwatch(); }

// Ends both subscriptions. Each pointer is cleared before its Unsubscribe and the flag is raised,
// so a notification sent back during the call is ignored. Otherwise an Unsubscribed event would
// reach ItemEvent, which would remove the entries and retire the item.
void TNodBrowseItem::Unwatch()
{
    // The earlier value is put back at the end rather than false, so a nested call doesn't lower
    // the flag of the outer one.
    const bool saved = m_unwatching;
    m_unwatching = true;
    if (m_label != nullptr) {
        TNod* label = m_label;
        m_label = nullptr;
        label->Unsubscribe(*this);
    }
    if (m_node != nullptr) {
        TNod* node = m_node;
        m_node = nullptr;
        node->Unsubscribe(*this);
    }
    m_unwatching = saved;
}

// Events of the label are settled here and touch only the friendly caption; events of the node
// itself go to the explorer, which owns the entries.
void TNodBrowseItem::NodNotify(TNod& node, TNodReason reason)
{
    if (reason == TNodReason::Subscribed || m_unwatching) return;
    if (&node == m_label) {
        if (reason == TNodReason::Unsubscribed) m_label = nullptr;
        if (reason == TNodReason::Changed && m_node != nullptr)
            if (m_friendly != nullptr) m_friendly->SetText(NodCaption(m_node));
        return;
    }
    m_explorer.ItemEvent(*this, node, reason);
}

// ---- the explorer -------------------------------------------------------------------------------------

TNodBrowseFiche::TNodBrowseFiche(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm,
    const TNodClassRegistry& registry, TPaletteUnit unit, const TBDImageFiche* images)
    : TWActiveForm(owner, parentControl, ownerForm)
    , Panel(Make<TPanel>())
    , ToolBar(Make<TPanel>())
    , KillBp(Make<TSpeedButton>())
    , RenameBp(Make<TSpeedButton>())
    , DupliqueBp(Make<TSpeedButton>())
    , FreeBP(Make<TSpeedButton>())
    , MoveFirstBp(Make<TSpeedButton>())
    , MovePrevBp(Make<TSpeedButton>())
    , MoveNextBp(Make<TSpeedButton>())
    , MoveLastBp(Make<TSpeedButton>())
    , Panel1(Make<TPanel>())
    , TreeViewUserFriendly(Make<TTreeView>())
    , BrowserNod(Make<TTreeView>())
    , BrowserSplit(Make<TPanel>())
    , PanelNod(Make<TPanel>())
    , PanelNodInfo(Make<TPanel>())
    , TxtFullName(Make<TLabel>())
    , TxtType(Make<TLabel>())
    , BrowserChild(Make<TPanel>())
    , m_registry(registry)
    , m_unit(unit)
    , m_images(images)
{
    if (parentControl != nullptr) {
        SetParent(parentControl);
        SetAlign(TAlign::Client);
        SetBorderStyle(TFormBorderStyle::None);
    }
    SetBounds(0, 0, 914, 826);
    Panel.SetParent(this);
    Panel.SetBounds(0, 0, 914, 50);
    Panel.SetAlign(TAlign::Top);
    Panel.SetShowHint(true);
    ToolBar.SetParent(&Panel);
    ToolBar.SetBounds(0, 0, 103, 50);
    ToolBar.SetAlign(TAlign::Left);
    ToolBar.SetCursor(1);
    int index = 0;
    for (TSpeedButton* button :
        { &KillBp, &RenameBp, &DupliqueBp, &FreeBP, &MoveFirstBp, &MovePrevBp, &MoveNextBp, &MoveLastBp }) {
        button->SetParent(&ToolBar);
        // Lays the buttons out in two rows of four: index 5 falls in column 1 of row 1, at left 25
        // and top 25.
        button->SetBounds((index % 4) * 25, (index / 4) * 25, 25, 25);
        button->SetImageIndex(index + 1);
        button->SetShowHint(true);
        // Hidden until ShowTools finds a selected node that the commands apply to.
        button->Hide();
        button->OnClick = [this, button] { BpClick(*button); };
        ++index;
    }
    FreeBP.SetEnabled(false);
    Panel1.SetParent(this);
    Panel1.SetBounds(0, 50, 221, 776);
    Panel1.SetAlign(TAlign::Left);
    // Both trees fill the same panel, so one has to be hidden for the other to be seen;
    // SetViewMode and PageControlBrowserChange see to that.
    for (TTreeView* tree : { &TreeViewUserFriendly, &BrowserNod }) {
        tree->SetParent(&Panel1);
        tree->SetAlign(TAlign::Client);
        TFont font = tree->Font();
        font.name = "Arial";
        font.size = 12;
        tree->SetFont(font);
        tree->OnDeletion = [this](TTreeNode& entry) { EntryDeleted(entry); };
        tree->OnChange = [this, tree](TTreeNode&) { SelectionChanged(*tree); };
    }
    BrowserNod.SetColor(kClWhite);
    BrowserNod.SetCursor(1);
    // An entry without text is never selected; the form's own selections below leave such a refusal as it is
    // (the selection stays where it was), hence their (void).
    BrowserNod.OnChanging = [](TTreeNode* entry, bool& allow) { allow = entry == nullptr || !entry->Text().empty(); };
    // A class dragged from the palette is dropped on the node under the mouse.
    const auto nodeAt = [this](int x, int y) -> TNod* {
        TTreeNode* entry = BrowserNod.ItemAt(x, y);
        // The data of an entry is its item, or null for an entry that has been detached, so both
        // the item and its node are tested.
        auto* item = entry != nullptr ? static_cast<TNodBrowseItem*>(entry->Data()) : nullptr;
        return item != nullptr ? item->Node() : nullptr;
    };
    BrowserNod.OnDragOver = [this, nodeAt](int x, int y) {
        TNod* target = nodeAt(x, y);
        return target != nullptr && UserDragOver(*target);
    };
    BrowserNod.OnDragDrop = [this, nodeAt](int x, int y) {
        if (TNod* target = nodeAt(x, y)) UserDrop(*target);
    };
    // A node of the technical tree is dragged from its line (onto a value cell of a parameter grid, which
    // decides what it takes).
    BrowserNod.OnStartDrag = [this, nodeAt](int x, int y) {
        TNod* source = nodeAt(x, y);
        if (source == nullptr) return false;
        UserStartDrag(*source);
        return true;
    };
    // The Delete key on either tree destroys the selected object.
    for (TTreeView* tree : { &TreeViewUserFriendly, &BrowserNod })
        tree->OnKeyDown = [this](TKeyCode key, TShiftState, bool& handled) {
            if (key != kVkDelete) return;
            UserKeyDelete();
            handled = true;
        };
    // An entry shows the icon of its node's class as it is now: a node is listed while it is being
    // made, before it has its class.
    if (m_images != nullptr)
        for (TTreeView* tree : { &TreeViewUserFriendly, &BrowserNod }) {
            tree->SetImages(&m_images->BDNodIcon);
            tree->OnGetImageIndex = [this](TTreeNode& entry) {
                auto* item = static_cast<TNodBrowseItem*>(entry.Data());
                TNod* node = item != nullptr ? item->Node() : nullptr;
                return node != nullptr ? m_images->ImageIndexOfCode(node->GetClassCode()) : entry.ImageIndex();
            };
        }
    BrowserSplit.SetParent(this);
    BrowserSplit.SetWidth(5);
    BrowserSplit.SetAlign(TAlign::Left);
    PanelNod.SetParent(this);
    PanelNod.SetAlign(TAlign::Client);
    PanelNodInfo.SetParent(&PanelNod);
    PanelNodInfo.SetHeight(36);
    PanelNodInfo.SetAlign(TAlign::Top);
    TxtFullName.SetParent(&PanelNodInfo);
    TFont bold = TxtFullName.Font();
    bold.name = "Arial";
    bold.size = 12;
    bold.bold = true;
    TxtFullName.SetFont(bold);
    TxtFullName.SetBounds(4, 2, 300, 18);
    TxtType.SetParent(&PanelNodInfo);
    TFont small = TxtType.Font();
    small.name = "Arial";
    small.size = 11;
    TxtType.SetFont(small);
    TxtType.SetBounds(4, 18, 300, 16);
    TxtType.Hide();
    BrowserChild.SetParent(&PanelNod);
    BrowserChild.SetBevel(false);
    BrowserChild.SetAlign(TAlign::Client);
}

TNodBrowseFiche::~TNodBrowseFiche()
{
    // The trees belong to the form as components and outlive this body, while their entries still
    // point to items. The flag and the emptied handlers keep the later removal of entries from
    // reaching items that are already freed.
    m_tearingDown = true;
    TreeViewUserFriendly.OnDeletion = {};
    BrowserNod.OnDeletion = {};
    m_items.clear();
    m_garbage.clear();
}

void TNodBrowseFiche::Step(TFormStep kind)
{
    TWActiveForm::Step(kind);
    switch (kind) {
    case TFormStep::Build: {
        const std::int32_t texts[]
            = { kTextSystem, kTextNetwork, kTextResources, kTextFunctions, kTextHistories, kTextDiffusions };
        const TBrowseCategory categories[]
            = { TBrowseCategory::System, TBrowseCategory::Network, TBrowseCategory::Resources,
                  TBrowseCategory::Functions, TBrowseCategory::Traces, TBrowseCategory::Diffusions };
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            TTreeNode& entry = TreeViewUserFriendly.AddChild(nullptr, IntlText(texts[i]));
            m_categories[CategorySlot(categories[i])] = &entry;
            // The IO category gets its entry under Resources instead of at the top level.
            if (categories[i] == TBrowseCategory::Resources)
                m_categories[CategorySlot(TBrowseCategory::IO)]
                    = &TreeViewUserFriendly.AddChild(&entry, IntlText(kTextIO));
        }
        return;
    }
    case TFormStep::Refresh:
        // SelectionChanged makes the parameter form without building it; it is built and shown
        // here.
        if (m_container != nullptr && !m_container->Built()) m_container->ShowForm();
        // Items retired by ItemEvent are freed now, when their own notification is no longer
        // running.
        m_garbage.clear();
        // Placement has waited until now because a new node may not have had its class when it was
        // added, and the category depends on the class code. The loop runs over a copy, so an
        // event that erases from m_pending doesn't upset it.
        for (TNodBrowseItem* item : std::vector<TNodBrowseItem*>(m_pending)) PlaceFriendly(*item);
        m_pending.clear();
        return;
    case TFormStep::Stop:
        // From here on, entries that disappear no longer take their nodes with them.
        m_tearingDown = true;
        CloseContainer();
        return;
    case TFormStep::Free:
        m_pending.clear();
        m_garbage.clear();
        return;
    case TFormStep::Load:
    case TFormStep::Flush:
        return;
    }
}

void TNodBrowseFiche::Translate()
{
    TWActiveForm::Translate();
    // The order must match that of the buttons below; the empty text belongs to FreeBP.
    const char* hints[]
        = { "Détruire l'objet", "Renommer l'objet", "Dupliquer l'objet", "", "Déplacer l'objet en premier",
              "Déplacer l'objet vers le début", "Déplacer l'objet vers la fin", "Déplacer l'objet en dernier" };
    TSpeedButton* buttons[]
        = { &KillBp, &RenameBp, &DupliqueBp, &FreeBP, &MoveFirstBp, &MovePrevBp, &MoveNextBp, &MoveLastBp };
    for (std::size_t i = 0; i < std::size(hints); ++i) buttons[i]->SetHint(Win(hints[i]));
}

void TNodBrowseFiche::ChildFormRemoved(TWActiveForm& child)
{
    // Forgets a parameter form that has gone, so that CloseContainer doesn't touch it afterwards.
    if (&child == m_container) m_container = nullptr;
}

TTreeNode* TNodBrowseFiche::Category(TBrowseCategory category) const
{
    return category == TBrowseCategory::None ? nullptr : m_categories[CategorySlot(category)];
}

// Makes the technical entry and its item and links them both ways. The item is held by a
// unique_ptr, so the raw pointer kept in the entry stays valid while m_items grows.
TNodBrowseItem& TNodBrowseFiche::MakeItem(TNod& node, TTreeNode* parentEntry, std::size_t index)
{
    std::string text = node.GetName();
    if (parentEntry == nullptr && text == ":") text = "Dorvan-Tool";
    TTreeNode& entry = BrowserNod.InsertChild(parentEntry, index, text);
    m_items.push_back(std::make_unique<TNodBrowseItem>(*this, node));
    TNodBrowseItem& item = *m_items.back();
    item.m_technical = &entry;
    entry.SetData(&item);
    entry.SetImageIndex(m_images != nullptr ? m_images->ImageIndexOfCode(node.GetClassCode()) : 0);
    return item;
}

void TNodBrowseFiche::SetRoot(TNod* node)
{
    // The children of the current root are freed even when the same node is passed again; in that
    // case the root's own entry and item stay.
    if (m_root != nullptr) m_root->FreeChildren();
    if (node != m_root) {
        // Clear removes entries, and without the flag EntryDeleted would free the nodes behind
        // them.
        m_tearingDown = true;
        BrowserNod.Clear();
        m_tearingDown = false;
        // The items go after the entries that point to them, and m_pending is emptied because it
        // holds raw pointers to the same items.
        m_items.clear();
        m_pending.clear();
        m_root = node;
        if (node == nullptr) {
            SetCaption("");
        } else {
            SetCaption(
                node->Parent() == nullptr ? std::string("Explorer") : "Explorer \"" + node->GetRootPath() + "\"");
            // Only the root gets its entry here; those below it are made when ChildAdded events
            // arrive.
            MakeItem(*node, nullptr, 0);
        }
    }
    if (BrowserNod.TopCount() > 0) (void)BrowserNod.Select(&BrowserNod.TopItem(0));
    UpdateInfoPanel();
}

TNod* TNodBrowseFiche::SelectedNode() const
{
    TTreeNode* entry = BrowserNod.Selected();
    auto* item = entry != nullptr ? static_cast<TNodBrowseItem*>(entry->Data()) : nullptr;
    return item != nullptr ? item->Node() : nullptr;
}

// Searches the items in turn and gives null for a node that isn't listed. ChildAdded relies on
// this to avoid a second entry for the same node.
TTreeNode* TNodBrowseFiche::EntryOf(const TNod& node) const
{
    for (const auto& item : m_items)
        if (item->Node() == &node) return item->Technical();
    return nullptr;
}

void TNodBrowseFiche::ItemEvent(TNodBrowseItem& item, TNod& node, TNodReason reason)
{
    switch (reason) {
    case TNodReason::Unsubscribed: {
        // Cleared first, so that Unwatch ends just the label's subscription; the one to the node
        // is already over.
        item.m_node = nullptr;
        item.Unwatch();
        // The Refresh step would otherwise go through a pointer to an item that may be freed by
        // then.
        std::erase(m_pending, &item);
        if (TTreeNode* entry = item.m_technical) {
            item.m_technical = nullptr;
            // With the data gone, EntryDeleted returns at once and doesn't try to free the node.
            entry->SetData(nullptr);
            BrowserNod.Delete(*entry);
        }
        if (TTreeNode* entry = item.m_friendly) {
            item.m_friendly = nullptr;
            entry->SetData(nullptr);
            TreeViewUserFriendly.Delete(*entry);
        }
        auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& held) { return held.get() == &item; });
        if (it != m_items.end()) {
            // The item is still handling its own notification, so it is set aside and destroyed at
            // the next Refresh.
            m_garbage.push_back(std::move(*it));
            m_items.erase(it);
        }
        return;
    }
    case TNodReason::Changed:
        if (item.m_technical != nullptr) item.m_technical->SetText(node.GetName());
        if (item.m_friendly != nullptr) item.m_friendly->SetText(NodCaption(&node));
        // The label may be created after its parent was listed, so a missing one is looked for at
        // every change.
        if (item.m_label == nullptr)
            if (TNod* label = LabelChild(&node)) {
                item.m_label = label;
                (void)label->Subscribe(item);
            }
        // A node can be listed before it has its class. Once the code changes, the parameter form
        // is made anew, for the current selection, whichever node changed.
        if (node.GetClassCode() != item.m_lastCode) {
            item.m_lastCode = node.GetClassCode();
            SelectionChanged(BrowserNod);
        }
        return;
    case TNodReason::ChildAdded: {
        TNod* child = nullptr;
        // The event names the parent and not the child, so the newcomer is found by its state. The
        // last child that is New or Created wins; with none, the last child of all is taken. Among
        // a running A, a new B and a running C, B is chosen.
        for (TNod* walk = node.FirstChild(); walk != nullptr; walk = walk->NextSibling())
            if (walk->State() == TNodState::New || walk->State() == TNodState::Created) child = walk;
        if (child == nullptr) child = node.LastChild();
        if (child == nullptr || item.m_technical == nullptr || EntryOf(*child) != nullptr) return;
        // Using the child's index in its parent keeps the entries in the order of the nodes.
        TNodBrowseItem& added = MakeItem(*child, item.m_technical, child->IndexInParent());
        m_pending.push_back(&added);
        if (item.m_label == nullptr && LabelChild(&node) == child) {
            item.m_label = child;
            (void)child->Subscribe(item);
        }
        std::size_t count = 0;
        BrowserNod.ForEach([&count](TTreeNode&) { ++count; });
        // Two entries mean the root and its first child, so the root is opened once at that
        // moment. Later additions leave the folding to the operator.
        if (count == 2) BrowserNod.TopItem(0).SetExpanded(true);
        return;
    }
    case TNodReason::Subscribed:
    case TNodReason::ChildRemoved:
        return;
    }
}

// Serves both trees and tells them apart by comparing the entry with the two the item holds. The
// links are cut in every case, so the item never points to an entry that is gone.
void TNodBrowseFiche::EntryDeleted(TTreeNode& entry)
{
    auto* item = static_cast<TNodBrowseItem*>(entry.Data());
    if (item == nullptr) return;
    entry.SetData(nullptr);
    if (item->m_technical == &entry) item->m_technical = nullptr;
    if (item->m_friendly == &entry) item->m_friendly = nullptr;
    TNod* node = item->m_node;
    // The node is left alone during teardown, when it has already stopped, or when it has no
    // parent that could delete it.
    if (m_tearingDown || node == nullptr || !Alive(*node) || node->Parent() == nullptr) return;
    // The explorer owns what it shows: an entry taken away frees its node.
    item->Unwatch();
    (void)node->Parent()->DeleteChild(node);
}

// Sorts by class code first and by place in the tree second. Without a node, as when the palette
// asks, the code alone decides. A node that ends up as None gets no entry in the friendly tree.
TBrowseCategory TNodBrowseFiche::CategoryOf(std::int32_t code, TNod* node) const
{
    if (code >= 768 && code <= 815) return TBrowseCategory::Resources;
    // This test must precede the next one, whose range contains it: 850 is a function, while 816
    // and 870 are diffusions.
    if (code >= 848 && code <= 862) return TBrowseCategory::Functions;
    if (code >= 816 && code <= 891) return TBrowseCategory::Diffusions;
    if (code >= 892 && code <= 895) return TBrowseCategory::Traces;
    if (code == 80) return TBrowseCategory::System;
    if (node == nullptr) return TBrowseCategory::None;
    if (node->Parent() != nullptr && SameText(node->Parent()->GetName(), "IO")) return TBrowseCategory::IO;
    const std::string path = node->GetRootPath();
    // Whole paths are compared, not prefixes, so a node below :System isn't taken for a system
    // entry unless its own path is in the list.
    for (const char* system : { ":System", ":System.Crisis", ":Energy", ":System.Struc" })
        if (SameText(path, system)) return TBrowseCategory::System;
    if (SameText(path, ":Appoint") || SameText(path, ":Net.GSM")) return TBrowseCategory::Network;
    return TBrowseCategory::None;
}

// Finds the node under which a new object of the category is created, which depends on the unit's
// family: resources go to :vexo.Ress for families 2 and 3 and to :Ress for family 4. Null means
// that nothing can be created there, and PaletteClick then stops.
TNod* TNodBrowseFiche::CategoryFolder(TBrowseCategory category) const
{
    if (m_root == nullptr) return nullptr;
    const std::uint8_t family = m_unit.family;
    switch (category) {
    case TBrowseCategory::Resources:
        if (family == 2 || family == 3) return m_root->FindPath(":vexo.Ress");
        return family == 4 ? m_root->FindPath(":Ress") : nullptr;
    case TBrowseCategory::Functions:
        return family == 4 ? m_root->FindPath(":Fnct") : nullptr;
    case TBrowseCategory::Diffusions:
        return family == 4 ? m_root->FindPath(":Diff") : nullptr;
    case TBrowseCategory::Traces:
        return family == 4 ? m_root->FindPath(":Trace") : nullptr;
    case TBrowseCategory::None:
    case TBrowseCategory::System:
    case TBrowseCategory::Network:
    case TBrowseCategory::IO:
        return nullptr;
    }
    return nullptr;
}

void TNodBrowseFiche::PlaceFriendly(TNodBrowseItem& item)
{
    TNod* node = item.Node();
    // An item is placed once; an existing friendly entry is left where it is.
    if (node == nullptr || item.m_friendly != nullptr) return;
    const TBrowseCategory category = CategoryOf(node->GetClassCode(), node);
    TTreeNode* parent = Category(category);
    if (parent == nullptr) return;
    std::size_t index = parent->Count();
    // Looks for the first entry that the node should precede; system entries are simply appended.
    // With siblings of index 0 and 2 already listed, a node of index 1 goes between them.
    if (category != TBrowseCategory::System)
        for (std::size_t i = 0; i < parent->Count(); ++i) {
            auto* other = static_cast<TNodBrowseItem*>(parent->Item(i).Data());
            TNod* otherNode = other != nullptr ? other->Node() : nullptr;
            // An entry without a node also stops the search, so resources are placed before the IO
            // folder that shares their parent entry.
            const bool after = otherNode == nullptr || otherNode->Parent() != node->Parent()
                || otherNode->IndexInParent() > node->IndexInParent();
            if (after) {
                index = i;
                break;
            }
        }
    TTreeNode& entry = TreeViewUserFriendly.InsertChild(parent, index, NodCaption(node));
    entry.SetData(&item);
    entry.SetImageIndex(m_images != nullptr ? m_images->ImageIndexOfCode(node->GetClassCode()) : 0);
    item.m_friendly = &entry;
    // The node may have been selected in the technical tree before it had a friendly entry, so the
    // friendly selection catches up here. The m_selecting flag keeps that from being taken for an
    // operator's choice.
    if (BrowserNod.Selected() == item.m_technical && item.m_technical != nullptr) {
        m_selecting = true;
        (void)TreeViewUserFriendly.Select(&entry);
        m_selecting = false;
    }
}

// The pointer is cleared before the form goes, so a call back into the explorer finds no
// container. A form that was built is asked to close; one still waiting to be built is freed
// directly.
void TNodBrowseFiche::CloseContainer()
{
    if (m_container == nullptr) return;
    TWParamFormStd* container = m_container;
    m_container = nullptr;
    if (container->Built())
        container->RequestClose();
    else
        TWForm::FreeForm(*container);
}

// Choosing a technical entry replaces the parameter form and mirrors the choice in the friendly
// tree. Choosing a friendly entry just selects its technical counterpart, whose own change event
// does the rest. The m_selecting flag stops the two trees from answering each other endlessly.
void TNodBrowseFiche::SelectionChanged(TTreeView& tree)
{
    if (m_selecting || m_tearingDown) return;
    if (&tree == &BrowserNod) {
        CloseContainer();
        if (TNod* node = SelectedNode()) {
            // Building is put off to the Refresh step, so a form replaced before then never gets
            // built.
            m_container = &CreateActiveForm<TWParamFormStd>(
                &BrowserChild, this, TFormBuild::Later, nullptr, node, m_viewMode == 2);
            TTreeNode* selected = BrowserNod.Selected();
            auto* item = static_cast<TNodBrowseItem*>(selected->Data());
            m_selecting = true;
            (void)TreeViewUserFriendly.Select(item != nullptr ? item->m_friendly : nullptr);
            m_selecting = false;
        }
    } else if (TTreeNode* entry = TreeViewUserFriendly.Selected()) {
        auto* item = static_cast<TNodBrowseItem*>(entry->Data());
        // A category entry has no item, so the first entry below it that has one is used: clicking
        // the resources category selects its first resource.
        if (item == nullptr && entry->Count() > 0)
            for (std::size_t i = 0; i < entry->Count() && item == nullptr; ++i)
                item = static_cast<TNodBrowseItem*>(entry->Item(i).Data());
        if (item != nullptr && item->m_technical != nullptr) (void)BrowserNod.Select(item->m_technical);
    }
    UpdateInfoPanel();
}

void TNodBrowseFiche::UpdateInfoPanel()
{
    TNod* node = SelectedNode();
    if (node == nullptr) {
        PanelNod.Hide();
        return;
    }
    if (BrowserNod.Visible()) TxtFullName.SetCaption(node->GetRootPath());
    TBuffer scratch(0, 4096);
    // The node is written to a scratch buffer merely to learn its size, and a failed write counts
    // as 0. The figure is displayed only while the technical tree is visible.
    const std::size_t size = node->WriteQOD(scratch, true) ? scratch.Size() : 0;
    std::string caption = TNod::ClassCaption(m_registry.NodClassFromCode(node->GetClassCode()));
    if (BrowserNod.Visible()) caption += " ( QODSize=" + std::to_string(size) + ")";
    TxtType.SetCaption(caption);
    TxtType.Show();
    PanelNod.Show();
}

// The technical view puts the text after the node's path, as in ":System (text)", and does nothing
// without a selection. The friendly view shows the text alone.
void TNodBrowseFiche::SetTitle(std::string_view text)
{
    if (BrowserNod.Visible()) {
        TNod* node = SelectedNode();
        if (node == nullptr) return;
        std::string title = node->GetRootPath();
        if (!text.empty()) title += " (" + std::string(text) + ")";
        TxtFullName.SetCaption(title);
    } else {
        TxtFullName.SetCaption(std::string(text));
    }
}

void TNodBrowseFiche::SetViewMode(std::uint8_t mode)
{
    // Other modes leave the visible tree as it is.
    if (mode == 1 || mode == 2) {
        TreeViewUserFriendly.Show();
        BrowserNod.Hide();
    }
    // Stored before SelectionChanged, which passes on whether the mode is 2 to the new parameter
    // form.
    m_viewMode = mode;
    SelectionChanged(BrowserNod);
    RebuildPalette();
}

void TNodBrowseFiche::PageControlBrowserChange(bool technical)
{
    BrowserNod.SetVisible(technical);
    TreeViewUserFriendly.SetVisible(!technical);
    // The tree being left is passed, so that its selection is carried over to the one now shown.
    SelectionChanged(technical ? TreeViewUserFriendly : BrowserNod);
    RebuildPalette();
}

void TNodBrowseFiche::SetToolsDisabled(bool disabled)
{
    if (disabled == m_toolsDisabled) return;
    m_toolsDisabled = disabled;
    // The buttons are hidden whether the tools are being disabled or enabled again; in the second
    // case the next click on a tree brings them back through ShowTools.
    for (TSpeedButton* button : { &KillBp, &RenameBp, &DupliqueBp, &MovePrevBp, &MoveNextBp }) button->Hide();
}

void TNodBrowseFiche::RebuildPalette()
{
    if (m_palette != nullptr) {
        TBDClassFiche* old = m_palette;
        m_palette = nullptr;
        TWForm::FreeForm(*old);
    }
    if (BrowserNod.Visible()) {
        // The empty handler is what makes this palette one to drag from; the friendly view passes
        // a handler and so gets one to click.
        m_palette = &CreateClassPalette(&Panel, m_registry, m_images, kMaskEvery, m_unit, {});
        TxtFullName.Show();
    } else {
        m_palette = &CreateClassPalette(&Panel, m_registry, m_images, kMaskNoOthers, m_unit,
            [this](TSpeedButton& button) { PaletteClick(button); });
    }
    TNod* selected = SelectedNode();
    // With nothing selected, or just the root, the selection moves to :System, provided that node
    // exists and is listed.
    if ((selected == nullptr || selected == m_root) && m_root != nullptr)
        if (TNod* system = m_root->FindPath(":System"))
            if (TTreeNode* entry = EntryOf(*system)) (void)BrowserNod.Select(entry);
    UpdateInfoPanel();
}

// The nodes watched by the open parameter form come first, from a read list built afresh at each
// call. Without such a form, or when it has no node to give, the selected node is read.
TNod* TNodBrowseFiche::ExplorerNextNodeToRead()
{
    TWActiveNodExplore* form = m_container != nullptr ? m_container->KindForm() : nullptr;
    if (form != nullptr) {
        form->BuildReadList();
        if (TNod* node = form->NextWatchedNode()) return node;
    }
    return SelectedNode();
}

bool TNodBrowseFiche::ExplorerHasMoreToRead() const
{
    TWActiveNodExplore* form = m_container != nullptr ? m_container->KindForm() : nullptr;
    return form != nullptr && form->HasMoreToRead();
}

void TNodBrowseFiche::BpClick(TSpeedButton& sender)
{
    // Ties each button to its command number. FreeBP isn't in the table, so a click on it would
    // have no effect.
    const std::pair<TSpeedButton*, std::uint8_t> kinds[] = { { &KillBp, 2 }, { &RenameBp, 3 }, { &DupliqueBp, 4 },
        { &MoveFirstBp, 5 }, { &MovePrevBp, 6 }, { &MoveNextBp, 7 }, { &MoveLastBp, 8 } };
    for (const auto& [button, kind] : kinds)
        if (button == &sender) ObjectCommand(kind);
}

// Sends the command for the selected node to its root. The trees aren't touched here; they follow
// what the nodes report afterwards.
void TNodBrowseFiche::ObjectCommand(std::uint8_t kind)
{
    TNod* node = SelectedNode();
    if (node == nullptr || node->Root() == nullptr) return;
    TNodRoot& root = *node->Root();
    switch (kind) {
    case 2:
        (void)root.RequestDelete(*node, false);
        return;
    case 3:
        (void)root.RequestRename(*node, {});
        return;
    case 4:
        (void)root.RequestDuplicate(*node, {}, {});
        return;
    // The four moves have no request of their own: the command number itself is posted as the
    // event.
    case 5:
    case 6:
    case 7:
    case 8:
        root.PostEvent(node, kind, 0, {});
        return;
    default:
        return;
    }
}

// Counts up from the number given until the parent has no child of that name, and leaves number at
// the value used so the caller can go on from there. If Ress already has a child Ress_1, the
// result is Ress_2 and number is 2.
std::string TNodBrowseFiche::ProposeName(TNod& parent, int& number) const
{
    for (;; ++number) {
        std::string name = parent.GetName() + "_" + std::to_string(number);
        // Cuts from the front, so that the number, which makes the name unique, survives.
        if (name.size() > kNodNameMax) name = name.substr(name.size() - kNodNameMax);
        if (parent.ChildByName(name) == nullptr) return name;
    }
}

// In the technical view the request goes out with an empty name and no question. In the friendly
// view the operator is asked for a label if the class has a label child and a dialogue exists, and
// otherwise for the name itself.
void TNodBrowseFiche::CreateObject(TNod* parent, std::int32_t classCode)
{
    if (parent == nullptr || parent->Root() == nullptr) return;
    std::string name;
    TParamDialogue* dialogue = ParamDialogue();
    if (!BrowserNod.Visible()) {
        const std::string labelName = LabelChildName(m_registry.NodClassFromCode(classCode));
        int number = 1;
        if (!labelName.empty() && dialogue != nullptr) {
            name = ProposeName(*parent, number);
            std::string label;
            if (!DlgInput(Win("Veuillez saisir le libellé"), label, 255, false, 255)) return;
            const auto labelPath = [&] { return parent->GetRootPath() + "." + name + "." + labelName; };
            // A pending value on this path means that an earlier creation has already claimed the
            // name, although its node isn't in the tree yet and ProposeName can't see it.
            while (dialogue->HasPendingValue(labelPath())) {
                ++number;
                name = ProposeName(*parent, number);
            }
            // The label is queued under the path its node will have, because that node doesn't
            // exist until the creation has been carried out.
            dialogue->QueuePendingValue(labelPath(), label);
        } else {
            std::string typed;
            // Unlike the label question above, cancelling here doesn't give up the creation: a
            // cancelled or empty entry falls back on a proposed name.
            if (!DlgInput(IntlText(kTextEnterLabel), typed, 255, false, 255) || typed.empty())
                typed = ProposeName(*parent, number);
            name = typed.substr(0, std::min(typed.size(), kNodNameMax));
            // A name whose path is already queued is dropped for a proposed one, starting at
            // number 2, until a path is found that isn't queued.
            if (dialogue != nullptr)
                while (dialogue->IsPathQueued(parent->GetRootPath() + "." + name)) {
                    ++number;
                    name = ProposeName(*parent, number);
                }
        }
    }
    (void)parent->Root()->RequestCreate(*parent, name, classCode);
}

void TNodBrowseFiche::PaletteClick(TSpeedButton& button)
{
    const auto code = static_cast<std::int32_t>(button.Tag());
    // No node exists yet, so the category comes from the code alone. Code 850 gives Functions,
    // whose folder is :Fnct in family 4; in another family there is no folder and the click does
    // nothing.
    const TBrowseCategory category = CategoryOf(code, nullptr);
    TNod* folder = CategoryFolder(category);
    if (folder == nullptr) return;
    CreateObject(folder, code);
    if (TTreeNode* entry = Category(category)) entry->SetExpanded(true);
}

void TNodBrowseFiche::UserSelect(TNod& node)
{
    if (TTreeNode* entry = EntryOf(node)) (void)BrowserNod.Select(entry);
}

void TNodBrowseFiche::UserSelectEntry(TTreeView& tree, TTreeNode* entry) { (void)tree.Select(entry); }

void TNodBrowseFiche::ShowTools(TTreeView& tree)
{
    TNod* node = nullptr;
    if (&tree == &BrowserNod) {
        node = SelectedNode();
    } else if (TTreeNode* entry = TreeViewUserFriendly.Selected()) {
        auto* item = static_cast<TNodBrowseItem*>(entry->Data());
        node = item != nullptr ? item->Node() : nullptr;
    }
    // The commands are offered for nodes of an object class only, and not while the tools are
    // disabled.
    const bool show = node != nullptr && !m_toolsDisabled && IsDorvanObjectClass(node->RegisteredClass());
    for (TSpeedButton* button : { &DupliqueBp, &KillBp, &RenameBp, &MovePrevBp, &MoveNextBp }) button->SetVisible(show);
    MoveFirstBp.Hide();
    MoveLastBp.Hide();
}

void TNodBrowseFiche::UserClickTree(TTreeView& tree) { ShowTools(tree); }

// Works from either tree, since a choice in the friendly tree is carried to the technical one,
// where ObjectCommand looks for the node.
void TNodBrowseFiche::UserKeyDelete() { ObjectCommand(2); }

void TNodBrowseFiche::UserStartDrag(TNod& source) { DragSetNode(&source); }

// Accepts a dragged class code, not a dragged node, and only over a node that has the kAttrMajor
// attribute.
bool TNodBrowseFiche::UserDragOver(TNod& target) { return DragHasCode() && target.HasAttrib(kAttrMajor); }

void TNodBrowseFiche::UserDrop(TNod& target)
{
    if (DragHasCode()) CreateObject(&target, DragCode());
}

TNodBrowseFiche& CreateNodBrowseFiche(TWinControl* sheet, TWActiveForm* ownerForm, const TNodClassRegistry& registry,
    TPaletteUnit unit, const TBDImageFiche* images, TNod* node)
{
    // The form is built at once, so the category entries exist before SetRoot brings in nodes to
    // be sorted under them.
    TNodBrowseFiche& explorer
        = CreateActiveForm<TNodBrowseFiche>(sheet, ownerForm, TFormBuild::Now, registry, unit, images);
    explorer.SetRoot(node);
    return explorer;
}

#pragma once

// The structure explorer of a remote unit: the unit's mirror tree in two views (the technical tree of
// every node by name, and the user-friendly tree of the unit's objects under fixed categories), the
// parameter container of the selected node, the object tool bar (destroy, rename, duplicate, move) and the
// class palette that creates objects. Object commands are posted to the tree root's requests, which the
// parametering window carries out for the unit; nothing is changed here.
//
// The explorer owns the entries and their items; the nodes belong to the tree. An entry removed while its
// node is alive frees that node (the explorer owns what it shows of the unit); when the explorer itself
// goes, its trees are emptied without touching the nodes.

#include "platform/vcl/VclComCtrls.h"
#include "platform/vcl/VclStdCtrls.h"
#include "windows/BDClassPalette.h"
#include "windows/Exp_Nod2UI.h"
#include "winframe/WActive.h"

#include <memory>
#include <string>
#include <vector>

class TNodBrowseFiche;
class TNodClassRegistry;
class TBDImageFiche;

enum class TBrowseCategory : std::uint8_t {
    None,
    System,
    Network,
    IO,
    Resources,
    Functions,
    Diffusions,
    Traces,
};

// One shown node: its entries in both trees. It watches the node and the node's label child.
class TNodBrowseItem : public TNodSubscriber {
public:
    TNodBrowseItem(TNodBrowseFiche& explorer, TNod& node);
    ~TNodBrowseItem() override;
    [[nodiscard]] TNod* Node() const { return m_node; }
    [[nodiscard]] TTreeNode* Technical() const { return m_technical; }
    [[nodiscard]] TTreeNode* Friendly() const { return m_friendly; }
    void NodNotify(TNod& node, TNodReason reason) override;

private:
    friend class TNodBrowseFiche;
    void Unwatch();
    TNodBrowseFiche& m_explorer;
    TNod* m_node = nullptr;
    TNod* m_label = nullptr;
    TTreeNode* m_technical = nullptr;
    TTreeNode* m_friendly = nullptr;
    std::int32_t m_lastCode = 0;
    bool m_unwatching = false; // its own unsubscriptions call it back: those calls are ignored
};

class TNodBrowseFiche : public TWActiveForm, public TParamContainerOwner {
public:
    TNodBrowseFiche(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm,
        const TNodClassRegistry& registry, TPaletteUnit unit, const TBDImageFiche* images);
    ~TNodBrowseFiche() override;

    TPanel& Panel;
    TPanel& ToolBar;
    TSpeedButton& KillBp;
    TSpeedButton& RenameBp;
    TSpeedButton& DupliqueBp;
    TSpeedButton& FreeBP;
    TSpeedButton& MoveFirstBp;
    TSpeedButton& MovePrevBp;
    TSpeedButton& MoveNextBp;
    TSpeedButton& MoveLastBp;
    TPanel& Panel1;
    TTreeView& TreeViewUserFriendly;
    TTreeView& BrowserNod;
    TPanel& BrowserSplit;
    TPanel& PanelNod;
    TPanel& PanelNodInfo;
    TLabel& TxtFullName;
    TLabel& TxtType;
    TPanel& BrowserChild;

    void SetRoot(TNod* node);
    [[nodiscard]] TNod* Root() const { return m_root; }
    void SetViewMode(std::uint8_t mode);
    [[nodiscard]] std::uint8_t ViewMode() const { return m_viewMode; }
    void PageControlBrowserChange(bool technical);
    void SetToolsDisabled(bool disabled);
    void SetTitle(std::string_view text);
    void RebuildPalette();
    [[nodiscard]] TBDClassFiche* Palette() const { return m_palette; }
    [[nodiscard]] TWParamFormStd* Container() const { return m_container; }
    [[nodiscard]] TNod* SelectedNode() const;
    [[nodiscard]] TTreeNode* Category(TBrowseCategory category) const;
    [[nodiscard]] TTreeNode* EntryOf(const TNod& node) const;

    [[nodiscard]] TNod* ExplorerNextNodeToRead();
    [[nodiscard]] bool ExplorerHasMoreToRead() const;
    void BpClick(TSpeedButton& sender);
    void ObjectCommand(std::uint8_t kind);
    void CreateObject(TNod* parent, std::int32_t classCode);
    void PaletteClick(TSpeedButton& button);
    [[nodiscard]] TBrowseCategory CategoryOf(std::int32_t code, TNod* node) const;
    [[nodiscard]] TNod* CategoryFolder(TBrowseCategory category) const;

    // The operator's actions on the trees.
    void UserSelect(TNod& node);
    void UserSelectEntry(TTreeView& tree, TTreeNode* entry);
    void UserClickTree(TTreeView& tree);
    void UserKeyDelete();
    // A drag from the technical tree carries the node of the line it starts on.
    void UserStartDrag(TNod& source);
    [[nodiscard]] bool UserDragOver(TNod& target);
    void UserDrop(TNod& target);

    // TParamContainerOwner
    [[nodiscard]] bool ExpertMode() const override { return m_viewMode == 2; }
    [[nodiscard]] bool TechnicalTreeVisible() const override { return BrowserNod.Visible(); }
    void TechnicalTreeChanged(bool technical) override { PageControlBrowserChange(technical); }
    void ChildFormRemoved(TWActiveForm& child) override;
    void Translate() override;

protected:
    void Step(TFormStep kind) override;

private:
    friend class TNodBrowseItem;
    TNodBrowseItem& MakeItem(TNod& node, TTreeNode* parentEntry, std::size_t index);
    void ItemEvent(TNodBrowseItem& item, TNod& node, TNodReason reason);
    void EntryDeleted(TTreeNode& entry);
    void PlaceFriendly(TNodBrowseItem& item);
    void SelectionChanged(TTreeView& tree);
    void UpdateInfoPanel();
    void CloseContainer();
    void ShowTools(TTreeView& tree);
    [[nodiscard]] std::string ProposeName(TNod& parent, int& number) const;

    const TNodClassRegistry& m_registry;
    TPaletteUnit m_unit;
    const TBDImageFiche* m_images;
    TNod* m_root = nullptr;
    std::vector<std::unique_ptr<TNodBrowseItem>> m_items;
    std::vector<std::unique_ptr<TNodBrowseItem>> m_garbage;
    std::vector<TNodBrowseItem*> m_pending;
    TBDClassFiche* m_palette = nullptr;
    TTreeNode* m_categories[8] = {};
    TWParamFormStd* m_container = nullptr;
    std::uint8_t m_viewMode = 0;
    bool m_toolsDisabled = false;
    bool m_tearingDown = false;
    bool m_selecting = false;
};

// Makes the explorer inside the tab sheet (in the application's main form without one) and roots it.
TNodBrowseFiche& CreateNodBrowseFiche(TWinControl* sheet, TWActiveForm* ownerForm, const TNodClassRegistry& registry,
    TPaletteUnit unit, const TBDImageFiche* images, TNod* node);

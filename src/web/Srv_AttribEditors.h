#pragma once

// The other web controls of the attributes, beside the check table and the picker (Srv_Attrib.h): the
// set editor block, the pair editor of two linked rights (a user's view and command groups, journal and
// broadcast groups), the single choice of one attribute, the list box of a set, the group items of a
// tree, the grid and tree of groups of the badge pages, and the sets as items of a tree.
//
// Safety: a posted editor changes a set property only when the request may write that property (level
// and writable bit) and only from a POST; ids the folder does not define are neither shown nor touched.

#include "html/HTMLGrid.h"
#include "html/HTMLTree.h"
#include "tree/Nod_AttribSet.h"

#include <cstdint>
#include <string>
#include <string_view>

class THTMLBuffer;
class TNodAttribFolder;
class TNodAttribFolderGroup;

// Posted codes of the pair editor: select all and unselect all of each column; 12 stores.
namespace TAttribPairCode {
inline constexpr int SelectAllA = 1;
inline constexpr int UnselectAllA = 2;
inline constexpr int SelectAllB = 3;
inline constexpr int UnselectAllB = 4;
inline constexpr int Store = 12;
} // namespace TAttribPairCode

inline constexpr int kAttribPairPageSize = 40;

// A compact block: the folder's icon and the title (the folder's caption when empty) over the check table,
// the attributes paged by rows of five, pageSize rows to a page.
void AttribWriteHTMLSetEditor(THTMLBuffer& html, TNodAttribFolder& folder, TNod* setProperty, std::string_view title,
    int pageSize, bool editable, bool classGroupsEditable);

// Two rights side by side per attribute, four attributes to a row, 40 to a page; set B implies set A.
void AttribWriteHTMLSetPairEditor(THTMLBuffer& html, TNodAttribFolder& folder, TNod* setA, TNod* setB,
    std::int32_t imageA, std::int32_t imageB, std::string_view textA, std::string_view textB);
// Applies a posted pair editor: each id posts A then B; B set also sets A.
void AttribSetPairApplyForm(THTMLBuffer& html, TNodAttribFolder& folder, TNod* setA, TNod* setB);

// A form row choosing one attribute of the folder into a Long property (-1 for none when allowNone);
// allowed: the ids offered (nil: every attribute).
void AttribWriteHTMLSelect(THTMLBuffer& html, TNodAttribFolder* folder, TNod* valueProperty, const TAttribSet* allowed,
    bool editable, bool allowNone, std::string_view label);

// A list box of four lines, width pixels wide, of the captions of the attributes the set holds; nothing
// for an empty set.
void AttribWriteHTMLSetList(THTMLBuffer& html, TNodAttribFolder* folder, const TAttribSet& set, std::int32_t width);

// One tree item per group of the set: its caption, its id as value, the group icon.
void AttribTreeAddGroups(THTMLTree& tree, THTMLTreeItem* parent, TNodAttribFolderGroup* groups, const TAttribSet& set);

// The tree class of the group trees of the badge pages.
class THTMLTreeGroup : public THTMLTree {
public:
    using THTMLTree::THTMLTree;
};

// The groups of a set as a grid: icon, "Group", and, with a kill target, a link that takes one group out
// (the kill target's page in the kill sub-page with the kill query and "GROUPID=<id>&"; that page checks
// the rights).
class THTMLGridGroup : public THTMLGrid {
public:
    THTMLGridGroup(TNod* owner, const TAttribSet& set, bool withIcon, std::string_view killQuery, std::int32_t killPage,
        TNod* killTarget, std::int32_t pageSize);

    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    std::string CellText(void* row, std::uint32_t key) override;

private:
    TNod* m_killTarget;
    std::int32_t m_killPage;
    std::string m_killQuery;
    bool m_withIcon;
    TAttribSet m_set;
};

// The sets of the folder of sets as tree items: a branch "Sets" on the first one, then one item per set
// whose "UsePPC" (pocket) or "UseIE" (browser) is set, each linking to the page node's sub-page with the
// parameter set to the set's path.
void HTMLTreeAddSets(const THTMLPage& html, THTMLTree& tree, THTMLTreeItem* parent, const TNod* current,
    std::string_view parameter, std::int32_t subPage, TNod* pageNode, bool pocketSets, bool browserSets);

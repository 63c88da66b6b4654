#pragma once

// The drop-down menu actor (539): the page's menu library draws the menu; the actor writes the library's
// settings (from its effective style), the items of its tree of menu elements (540) below its items folder,
// and the init call. Items are separators, links (answered by the page's click sub-page, to which the item
// posts the page's form) and variable items that toggle a Boolean node: the item posts its own control of
// the page's form, and the actor writes only the node that item names, at the node's right.
//
// The actor owns its items folder (a property child); the nodes the items name are the tree's.

#include "synoptic/Syn_Acteur.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNodWebActMenuItem;

// The items folder "Item" of a menu actor: its caption is the actor's; its page, "Items Structure", lists the
// items in pre-order and adds, moves, duplicates and deletes them (posts of its own form, at the item's right).
class TNodWebActMenuFolderItem : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodWebActMenuFolderItem);
    std::string GetCaption() const override;
    void WriteHTMLPage(THTMLPage& html) override;
    // Every item below the folder in pre-order, shown or not.
    std::vector<TNodWebActMenuItem*> AllItems();
    // A name "ITEM_" + number that no item of the folder bears.
    std::string NewItemName();

private:
    TNodWebActMenuItem* CurrentItem(THTMLPage& html, const std::vector<TNodWebActMenuItem*>& items);
    [[nodiscard]] bool ApplyItemOperation(THTMLPage& html);
    void ApplyItemDrop(THTMLPage& html);
};

// The sub-pages of the items folder's page: the row operations (posted) and the item's own page.
namespace TMenuFolderPage {
inline constexpr std::int32_t Delete = 1;
inline constexpr std::int32_t MoveUp = 2;
inline constexpr std::int32_t MoveDown = 3;
inline constexpr std::int32_t Duplicate = 4;
inline constexpr std::int32_t OpenItem = 5;
} // namespace TMenuFolderPage

namespace TMenuItemProp {
inline constexpr std::int32_t Kind = 1;
inline constexpr std::int32_t Enabled = 2;
inline constexpr std::int32_t Title = 3;
inline constexpr std::int32_t Link = 4;
inline constexpr std::int32_t Param = 5;
inline constexpr std::int32_t Frame = 6;
inline constexpr std::int32_t Icon = 7;
inline constexpr std::int32_t IconFalse = 8;
inline constexpr std::int32_t Selected = 9;
inline constexpr std::int32_t Path = 10;
inline constexpr std::int32_t Height = 11;
inline constexpr std::int32_t Width = 12;
} // namespace TMenuItemProp

class TNodWebActMenuItem : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActMenuItem);
    static constexpr std::int32_t kClassCode = 540;
    std::int8_t Kind() const { return m_kind; }
    bool ItemEnabled() const { return m_enabled; }
    const std::string& Title() const { return m_title; }
    const std::string& Link() const { return m_link; }
    const std::string& Param() const { return m_param; }
    const std::string& Frame() const { return m_frame; }
    const std::string& Icon() const { return m_icon; }
    const std::string& IconFalse() const { return m_iconFalse; }
    const std::string& WinHeight() const { return m_height; }
    const std::string& WinWidth() const { return m_width; }
    bool Selected();
    // The Boolean node a variable item toggles, nil when none.
    TNod* Variable();
    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    // The item's page: its kind, legend, link or variable, by a post of its form, closed after it.
    void WriteHTMLPage(THTMLPage& html) override;
    void WriteParamRows(THTMLPage& html);

private:
    [[nodiscard]] bool WriteFrame(std::int32_t id, const QodValue& value);
    std::int8_t m_kind = 1;
    bool m_enabled = true;
    std::string m_title;
    std::string m_link;
    std::string m_param;
    std::string m_frame;
    std::string m_icon;
    std::string m_iconFalse;
    std::string m_height;
    std::string m_width;
};

class TNodWebActMenu : public TNodWebActeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodWebActMenu);
    static constexpr std::int32_t kClassCode = 539;
    std::uint8_t ClassFlags() const override
    {
        return TActorFlag::NoLibAlign | TActorFlag::NoHint | TActorFlag::NoFlags | TActorFlag::NoFlagLinks
            | TActorFlag::NoBackground;
    }
    bool ChecksNodeRights() const override { return true; }
    TNodWebActMenuFolderItem* Items();
    // The shown items (Visible), in pre-order below the actor.
    std::vector<TNodWebActMenuItem*> ShownItems();
    // The item record of the menu library for the shown item at the position.
    std::string ItemRecord(THTMLPage& html, TNodWebActMenuItem& item, std::size_t position, bool active);
    void StateChanged(TNodCommand kind) override;
    void WriteParamRows(THTMLPage& html) override;
    void RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style) override;
    void WriteValueScript(THTMLPage& html, const WebStyleRec& style) override;
    void SetParam(THTMLPage& html, std::int16_t kind, std::string_view text) override;
    void GetEventScript(THTMLPage& html, std::int32_t kind, std::string& script) override;

private:
    [[nodiscard]] bool WriteFrame(std::int32_t id, const QodValue& value);
    bool m_horizontal = false;
    bool m_floatable = false;
    bool m_popUp = false;
    std::string m_frame;
};

// The click statement of a menu item to its URL in the target; empty for an empty URL or a target that is no
// frame name. The URL stays inside its script string.
std::string SynMenuClickScript(std::string_view url, std::string_view frame, std::string_view windowName,
    std::string_view height, std::string_view width);

class TNodClassRegistry;
void RegisterMenuActorClasses(TNodClassRegistry& registry);

#pragma once

// The web menus of the browser shell: up to five top menus of up to twenty entries each, shown in the top
// frame. Entries are not configured by users: the subsystems register them at start (GUIMenuAddEntry) with
// a caption, a target node, a page mode, the user level they need and optional conditions (expert users
// only, a Boolean node that must be true). Clicking an entry loads the entry's own page into the choice
// panel, which lets the target write its menu there, and sends the main frame to the target's page, which the
// entry's cell names: the main page loads first, alone, and the panel (with "Refr", which leaves the main
// frame) once it has loaded (the frameset's WMenuOpen), so that the page asked for never waits for the
// panel's tree and pictures. Loaded alone (a link or a reload of the panel), the panel sends the main frame
// there itself. The top frame also watches the connection to the server (the ping), when the preferences
// ask for it.
//
// Safety: a user whose level is below an entry's (or its top menu's) never sees it listed and never
// reaches its page: the entry's read level is its user level, which the web server checks before any
// page is written; an entry for experts only, or whose condition is false, refuses its page to the others
// too. The target's own page keeps its own levels. Every text the menus write is escaped for where it
// goes (HTML text, attribute, script literal).
//
// Top menus and entries are temporary nodes: never saved, made again at every start.

#include "tree/Nod.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class THTMLBuffer;
class TNodGUIMenu;
class TNodGUISubMenu;

inline constexpr int kGUIMenuCount = 5;
inline constexpr int kGUIMenuEntryCount = 20;
// The start entry set at every start: menu 1, entry 5.
inline constexpr std::int32_t kGUIDefaultStartEntry = 261;

// A top menu or an entry; its Boolean value says whether it is shown.
class TNodGUIMenuAbstract : public TNodPropBoolean {
public:
    DORVAN_NOD_CLASS(TNodGUIMenuAbstract);
    void StateChanged(TNodCommand kind) override;
    std::uint8_t ReadLevel() const override { return m_level; }

    std::uint16_t EntryId() const { return m_entryId; }
    std::uint8_t Level() const { return m_level; }
    std::int32_t Caption() const { return m_caption; }
    TNod* Target() const { return m_target; }
    std::int32_t TargetPageMode() const { return m_pageMode; }
    [[nodiscard]] bool ExpertOnly() const { return m_expertOnly; }
    TNod* Condition() const { return m_condition; }
    std::uint8_t Section() const { return m_section; }
    void Setup(std::uint16_t entryId, std::uint8_t level, std::int32_t caption, TNod* target, std::int32_t pageMode,
        bool expertOnly, TNod* condition, std::uint8_t section);
    void SetLevel(std::uint8_t level)
    {
        if (level == m_level) return;
        m_level = level;
        ShownChanged();
    }
    // Shown, and the condition node (when there is one) true.
    [[nodiscard]] bool Shown();
    // Whether a request of that level and expertise may see and use it.
    [[nodiscard]] bool Allowed(std::uint8_t userLevel, bool expert);

private:
    // Follows its target and condition so that it never points at a freed node.
    class TWatch final : public TNodSubscriber {
    public:
        explicit TWatch(TNodGUIMenuAbstract& owner)
            : m_owner(owner)
        { }
        void NodNotify(TNod& node, TNodReason reason) override;

    private:
        TNodGUIMenuAbstract& m_owner;
    };
    TWatch m_watch { *this };
    std::uint16_t m_entryId = 0;
    std::uint8_t m_level = 0;
    std::int32_t m_caption = 0;
    TNod* m_target = nullptr;
    std::int32_t m_pageMode = 0;
    bool m_expertOnly = false;
    TNod* m_condition = nullptr;
    std::uint8_t m_section = 0;
};

// A top menu with its table of entries.
class TNodGUIMenu : public TNodGUIMenuAbstract {
public:
    DORVAN_NOD_CLASS(TNodGUIMenu);
    std::string GetPropName(std::int32_t id) const override { return "MS" + std::to_string(id); }
    TNodGUISubMenu* Entry(int index) const
    {
        return index >= 1 && index <= kGUIMenuEntryCount ? m_entries[static_cast<std::size_t>(index - 1)] : nullptr;
    }
    void SetEntry(int index, TNodGUISubMenu* entry)
    {
        if (index >= 1 && index <= kGUIMenuEntryCount) m_entries[static_cast<std::size_t>(index - 1)] = entry;
    }

private:
    std::array<TNodGUISubMenu*, kGUIMenuEntryCount> m_entries {};
};

// An entry; its page is the choice panel.
class TNodGUISubMenu : public TNodGUIMenuAbstract {
public:
    DORVAN_NOD_CLASS(TNodGUISubMenu);
    void WriteHTMLPage(THTMLPage& html) override;
    // Lets the target write its menu into the response; answers the main frame's URL ("#": leave it).
    std::string WriteChoiceContent(THTMLPage& html);
    // The page the main frame shows beside the entry's panel when the target's menu names none: the target's
    // page in the entry's page mode (its explorer view for a negative mode) or the page the target names
    // (MenuMainPage); without a target, the welcome page. It ends in "?" or "&", for "SCD" to follow.
    std::string MainPageUrl(const THTMLBuffer& html);
};

// The menu folder: its value is the start entry (0 for the welcome page).
class TNodGUIMenuFolder : public TNodVarLong {
public:
    DORVAN_NOD_CLASS(TNodGUIMenuFolder);
    ~TNodGUIMenuFolder() override;
    void StateChanged(TNodCommand kind) override;
    std::string GetPropName(std::int32_t id) const override { return "MM" + std::to_string(id); }
    // The top menu frame (page mode 0 or a menu's id) and the ping page (page mode 1).
    void WriteHTMLPage(THTMLPage& html) override;
    TNodGUIMenu* Menu(int number) const
    {
        return number >= 1 && number <= kGUIMenuCount ? m_menus[static_cast<std::size_t>(number - 1)] : nullptr;
    }
    void SetMenu(int number, TNodGUIMenu* menu)
    {
        if (number >= 1 && number <= kGUIMenuCount) m_menus[static_cast<std::size_t>(number - 1)] = menu;
    }

private:
    void WriteEntryCells(THTMLPage& html, TNodGUIMenu& menu, std::uint8_t section);
    void WriteTopCell(THTMLPage& html, TNodGUIMenu& menu, bool selected);
    std::array<TNodGUIMenu*, kGUIMenuCount> m_menus {};
};

// The tree's menu folder, nullptr when none.
TNodGUIMenuFolder* GUIMenuFolder();

// Registers an entry in top menu (entryId >> 8); answers its id, or 0 (no menu folder, a menu number
// outside 1..5, no target, or the menu full).
std::uint16_t GUIMenuAddEntry(std::uint16_t entryId, std::uint8_t userLevel, std::uint8_t section, TNod* condition,
    bool expertOnly, std::int32_t pageMode, TNod* target, std::int32_t caption);
// The entry of that id, or the top menu itself when the low byte is outside 1..20.
TNodGUIMenuAbstract* GUIMenuFindEntry(std::uint16_t entryId);
[[nodiscard]] bool GUIMenuRemoveEntry(std::uint16_t entryId);
TNodGUISubMenu* GUIMenuFindEntryByTarget(const TNod* target, std::int32_t pageMode);
// The URL of the entry page for the target (page mode 0) with "ITEM" set to the node; empty when none.
std::string GUIMenuNodUrl(TNod* target, TNod* node);
void GUIMenuNodLink(
    THTMLPage& html, TNod* target, TNod* node, std::string_view caption, std::int32_t image, std::int32_t altText);
void GUIMenuLoadChoice(THTMLPage& html, TNod* target, TNod* node);
// The choice panel around the menu markup given: the user's name, which opens his page, and the log-off
// button over the menu. Every page of the panel has them, the empty one before any choice too, so that
// logging off is there whenever the panel is opened.
void GUIWriteChoicePanel(THTMLBuffer& html, std::string_view menu);
void GUIMenuReloadChoice(THTMLPage& html);
void GUIMenuToolbarButton(THTMLPage& html, TNod* target, TNod* node, std::int32_t image, std::int32_t captionText);
// The select of the start entry (preferences): the welcome page and every entry below the node.
void GUIMenuWriteStartSelect(THTMLPage& html, TNod* node);

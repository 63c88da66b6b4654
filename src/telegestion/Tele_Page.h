#pragma once

// The telegestion pages' grids: the agents of the folder, the targets of an agent, and the actions (of an
// agent, of a target, or all). Every change they offer (deleting or aborting an action) is a button of the
// page's own form, posted with the action's number under kActionField, and done by the page that reads it
// (TelePostedActionCommand) for a user who may write the folder.

#include "html/HTMLGrid.h"

#include <cstdint>
#include <string>
#include <string_view>

class TATAction;
class TNodAgentTelegestion;
class TNodFolderTelegestion;
class TNod;

// The posted field of an action's delete or abort button: the action's number.
inline constexpr std::string_view kActionField = "ATCmd";
// The posted field of the folder page's creation of an agent: a class code.
inline constexpr std::string_view kAgentClassField = "QODClass";

// Columns of the grids (keys).
enum class TTeleColumn : std::uint8_t {
    None = 0,
    Icon,
    Kind,
    Legend,
    Target,
    TargetAction,
    Id,
    Agent,
    Phase,
    Result,
    Status,
    StartingDate,
    StatusDate,
    Attempt,
    Command,
};

// The agents of the folder: icon, "Kind", "Legend"; 20 rows a page.
class THTMLGridTelegestion : public THTMLGrid {
public:
    explicit THTMLGridTelegestion(TNodFolderTelegestion& folder);
    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    std::string CellText(void* row, std::uint32_t key) override;

private:
    TNodFolderTelegestion& m_folder;
};

// The targets of an agent (the holders of its TNodAliasTeleAgent subscribers of its target class): icon,
// the target caption, the phase of its newest action; 10 rows a page.
class THTMLGridATClient : public THTMLGrid {
public:
    explicit THTMLGridATClient(TNodAgentTelegestion& agent);
    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    std::string CellText(void* row, std::uint32_t key) override;

private:
    TNodAgentTelegestion& m_agent;
};

// The folder's actions matching an agent and a target (nil: any); with commands, a delete button per ended
// action and an abort button per pending one. 10 rows a page.
class THTMLGridATAction : public THTMLGrid {
public:
    THTMLGridATAction(TNod& page, TNodAgentTelegestion* agent, TNod* target, bool commands);
    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    std::string CellText(void* row, std::uint32_t key) override;
    int CompareRows(void* first, void* second, std::uint32_t key) override;

private:
    TNodAgentTelegestion* m_agent;
    TNod* m_target;
    bool m_commands;
};

// A posted delete or abort of an action: an ended action is freed, a pending one ends with 17 "Manual
// abort". Only from a POST by a user of level 3 or more who may write the folder; true when one was done.
bool TelePostedActionCommand(THTMLPage& html, TNodFolderTelegestion& folder);

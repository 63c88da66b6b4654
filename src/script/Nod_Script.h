#pragma once

// Script nodes: a node of the tree that holds one compiled script (TScript), shows its source as the
// property "Script" and writes the script's pages (editor, listing, information, routine list, side
// panel, value monitor). Three kinds:
//
//   TNodScriptTsk      (3)  the task of a script resource: run one slice per resource cycle through the
//                           resource (script/Ress_Script.h); a script driver hands it its line.
//   TNodScriptRoutine  (6)  a routine of the library folder "LIB", called by name from any expression
//                           (the evaluator reaches it through TEvalRoutine).
//   TNodScriptSyn      (11) the script of a synoptic page, run once per page event, with the actor
//                           context in seven properties.
//
// Ownership: a script node owns its current script and the last rejected one. Writing "Script" compiles
// a new script; the current one stays in service until a compile succeeds, so a failed edit never stops
// a running script. The context node (the node itself, or its parent script resource) is not owned.

#include "eval/Eval.h"
#include "eval/Eval_Functions.h"
#include "html/HTMLGrid.h"
#include "html/HTMLTree.h"
#include "script/Script.h"
#include "tree/Nod.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TNodClassRegistry;

// Property IDs of the script nodes.
namespace TScriptNodProp {
inline constexpr std::int32_t Script = 1;
inline constexpr std::int32_t Library = 2; // routine
inline constexpr std::int32_t ActorPath = 2; // synoptic
inline constexpr std::int32_t ActorLabel = 3;
inline constexpr std::int32_t ActorValue = 4;
inline constexpr std::int32_t ActorID = 5;
inline constexpr std::int32_t ActorX = 6;
inline constexpr std::int32_t ActorY = 7;
inline constexpr std::int32_t SynURL = 8;
} // namespace TScriptNodProp

// Sub-pages of a script node.
namespace TScriptPage {
inline constexpr std::int32_t Frameset = 0;
inline constexpr std::int32_t Menu = 1;
inline constexpr std::int32_t EditorMenu = 2;
inline constexpr std::int32_t InfoMenu = 3;
inline constexpr std::int32_t RoutinesMenu = 4;
inline constexpr std::int32_t Listing = 5;
inline constexpr std::int32_t Editor = 6;
inline constexpr std::int32_t Info = 7;
inline constexpr std::int32_t Routines = 8;
inline constexpr std::int32_t Side = 9;
inline constexpr std::int32_t Monitor = 10;
} // namespace TScriptPage

inline constexpr int kScriptNewRoutineButton = 13;

class TNodScript : public TNodMajor {
public:
    DORVAN_NOD_CLASS_PROPS(TNodScript);
    ~TNodScript() override;

    void StateChanged(TNodCommand kind) override;
    void WriteHTMLPage(THTMLPage& html) override;

    TScript* Script() const { return m_script.get(); }
    TScript* Rejected() const { return m_rejected.get(); }
    TNod* ContextNode() const { return m_context; }
    std::uint8_t Categories() const { return m_categories; }
    [[nodiscard]] bool ShowCounts() const { return m_showCounts; }
    void SetShowCounts(bool on) { m_showCounts = on; }

    // The plain listing of the current script (the saved source).
    std::string SourceText() const;
    // Compiles a new script from the text: it replaces the current one when it compiles, else it is kept
    // as the rejected script (for the editor). Reports the change.
    [[nodiscard]] bool SetSource(std::string_view text);

    [[nodiscard]] virtual bool IsRoutine() const { return false; }
    [[nodiscard]] virtual bool IsSynchronous() const { return true; }

protected:
    void MakeScript();
    // Puts a script compiled while the current one ran into service, once that run is over.
    void AdoptPending();
    void SetCategoriesOnly(std::uint8_t categories) { m_categories = categories; }

    std::unique_ptr<TScript> m_script;
    std::unique_ptr<TScript> m_rejected;
    std::unique_ptr<TScript> m_pending;
    TNod* m_context = nullptr;
    std::uint8_t m_categories = kScriptCategories;
    bool m_showCounts = false;

private:
    void WriteFrameset(THTMLPage& html);
    void WriteMenu(THTMLPage& html, std::int32_t page);
    void WriteListingPage(THTMLPage& html);
    void WriteEditor(THTMLPage& html);
    void WriteInfo(THTMLPage& html);
    void WriteRoutines(THTMLPage& html);
    void WriteSide(THTMLPage& html);
    void WriteMonitor(THTMLPage& html);
    void ApplyInfoPost(THTMLPage& html);
    void CreateRoutine(THTMLPage& html);
};

// The "Script" property: it holds no text of its own, it reads and writes its node's script.
class TNodScriptSource : public TNodProperty {
public:
    DORVAN_NOD_CLASS(TNodScriptSource);
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
};

class TNodScriptTsk : public TNodScript {
public:
    DORVAN_NOD_CLASS(TNodScriptTsk);

    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    [[nodiscard]] bool IsSynchronous() const override { return false; }

    void SetCategories(std::uint8_t categories);
    void SetLineContext(char lineEnd, TBuffer* rxBuffer, TBuffer* txBuffer);
    const TEvalCommContext& LineContext() const { return m_line; }
    // Runs one slice with the line context in place.
    void Run();

    // The script resource's side.
    // Adds option flags (a script driver adds kScriptTaskLineOption: its script may use the line).
    void AddOptions(std::uint8_t flags) { SetCategories(static_cast<std::uint8_t>(m_categories | flags)); }
    // The line: the terminator code of received lines and the two buffers (nil: no line). The resource
    // never lets the task keep buffers longer than it keeps them (it hands nil ones before freeing them).
    void SetLink(char terminator, TBuffer* rxBuffer, TBuffer* txBuffer)
    {
        SetLineContext(terminator, rxBuffer, txBuffer);
    }
    // The line carried an exchange in the last 3 s.
    void SetLinkActive(bool on) { m_line.connected = on; }
    // Reads and clears the script's request to end the conversation.
    [[nodiscard]] bool TakeEndRequest();
    // Runs one time slice of the task's script.
    void RunSlice() { Run(); }

private:
    TEvalCommContext m_line;
};

class TNodScriptRoutine : public TNodScript, public TEvalRoutine {
public:
    DORVAN_NOD_CLASS_PROPS(TNodScriptRoutine);

    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool IsRoutine() const override { return true; }

    std::string ResultText() const;
    std::string LibraryText();
    TEvalItem RunRoutine(TPileEvalArg& stack, int top, int lowest, TNod* context) override;
};

class TNodScriptSyn : public TNodScript, public TEvalEventSource {
public:
    DORVAN_NOD_CLASS_PROPS(TNodScriptSyn);

    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;

    // Runs the script for a page event (2 to 6) with the actor (nil for none); the value text comes back
    // as the script left .ActorValue (cut to valueMax); the answer is the address the script set in .SynURL.
    std::string RunEvent(std::uint8_t event, std::uint16_t actorId, TNod* actor, std::string& value,
        std::size_t valueMax, std::int16_t x, std::int16_t y);

    const std::string& ActorValue() const { return m_actorValue; }
    // The page event being run (2 OnDrawBack to 6 OnClick), 0 between events: what the event tests answer.
    int CurrentEvent() const override { return m_event; }

private:
    std::int32_t ActorIdNumber() const { return m_actorId; }
    // The texts the script hands back (.ActorValue, .SynURL): kept as written, cut, told to no one.
    template <std::string TNodScriptSyn::*Text> void WriteActorText(const QodValue& value);

    std::string m_actorPath;
    std::string m_actorLabel;
    std::string m_actorValue;
    std::string m_synUrl;
    std::uint16_t m_actorId = 0;
    std::int16_t m_actorX = 0;
    std::int16_t m_actorY = 0;
    std::uint8_t m_event = 0;
};

// The routine library folder of the node's tree, and its routines.
TNod* ScriptRoutineFolder(TNod* node);

// ---- Help controls of the script pages

// The side panel's routines: those of the library folder that a user of the level may read, sorted by
// their "Library" text ignoring case, a branch (captioned with that text) each time the text changes, and
// under it one item per routine: caption its call form ("Scale(TheX;TheY)"), value its name, which a
// double click inserts.
class THTMLTreeScriptRoutine : public THTMLTree {
public:
    using THTMLTree::THTMLTree;
    void Fill(TNod* folder, std::uint8_t userLevel);
};

// The side panel's properties of a synoptic script: one root item with the script node's name and under
// it each property after "Script", valued "." and its name (how a script reads or assigns it).
class THTMLTreeScriptProperty : public THTMLTree {
public:
    using THTMLTree::THTMLTree;
    void Fill(TNodScript& script);
};

// The routine list: one row per routine of the library folder that the user may read (doomed ones left
// out), with a picture opening the routine's page in its own window, its call form, family ("Library"),
// last result and executions, and for a user who may delete it a delete cell (a confirmed POST of the
// page with "KILL"), left empty for the routine whose page lists them.
enum class TRoutineColumn : std::uint8_t {
    Open = 1,
    Label = 2,
    Family = 3,
    LastResult = 4,
    RunCount = 5,
    Spare = 6,
    Delete = 7,
};

class THTMLGridScriptRoutine : public THTMLGrid {
public:
    THTMLGridScriptRoutine(TNodScript& page, TNod* folder);

    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    std::string CellText(void* row, std::uint32_t key) override;
    int CompareRows(void* first, void* second, std::uint32_t key) override;

private:
    TNodScript& m_page;
    TNod* m_folder;
};

void RegisterScriptNodeClasses(TNodClassRegistry& registry);

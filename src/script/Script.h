#pragma once

// The script language: a compiled script (TScript) is a pack of fixed-size instructions made from a
// line-oriented source text, plus its declared variables. The compiler (Compile), the program listing
// that is also the saved source (WriteListing) and the interpreter that runs the pack in slices
// (ScriptRunTask, ScriptRunRoutine, ScriptRunSynEvent) live here; the script nodes (Nod_Script.h) hold
// one script each and give it a context node.
//
// Ownership: a script owns its pack (and through it every instruction's evaluators and texts) and its
// variables. It never owns its context node, nor the BLOB, table or set it has selected: it subscribes
// to a selected node, so that the node's going away clears the selection.
//
// Scripts never hang the program: a task runs at most about 10 ms per call and keeps its place; a
// routine or synoptic run is abandoned after 5000 ms ("Endless Loop"); frames and loops are bounded;
// a routine that is running refuses to be called again, so recursion through routines stops at once.

#include "eval/Eval.h"
#include "eval/Eval_Functions.h"
#include "eval/Eval_Item.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Time.h"
#include "tree/Nod.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class THTMLTree;
class TNodSet;

// Opcodes of the instructions.
namespace TScriptOp {
inline constexpr std::uint8_t None = 0; // no instruction (past the end of the pack)
inline constexpr std::uint8_t ErrorLine = 1;
inline constexpr std::uint8_t Comment = 2;
inline constexpr std::uint8_t Break = 4;
inline constexpr std::uint8_t If = 5;
inline constexpr std::uint8_t Repeat = 7;
inline constexpr std::uint8_t Until = 8;
inline constexpr std::uint8_t While = 9;
inline constexpr std::uint8_t EndWhile = 10;
inline constexpr std::uint8_t Expression = 12;
inline constexpr std::uint8_t Assign = 13;
inline constexpr std::uint8_t Result = 14;
inline constexpr std::uint8_t Exit = 15;
inline constexpr std::uint8_t Wait = 16;
inline constexpr std::uint8_t Raz = 17;
} // namespace TScriptOp

// Run states of a script, also the statuses of its instructions, numbered as their texts in the store.
enum class TScriptState : std::uint8_t {
    NeverRun,
    Ok,
    Suspended, // a task waits (WAIT) or its slice ran out: the next run resumes where it stopped
    UnknownDestination,
    Evaluation,
    EndlessLoop, // a synchronous script ran past its deadline: the next run starts from the top
    MemoryError,
};

// Compile errors (kept in the script; the pages show only the rejected text).
namespace TScriptError {
inline constexpr std::uint8_t None = 0;
inline constexpr std::uint8_t IfWithoutCondition = 1;
inline constexpr std::uint8_t BlockWithoutEnd = 2;
inline constexpr std::uint8_t UntilOutsideBlock = 3;
inline constexpr std::uint8_t RepeatWithoutUntil = 4;
inline constexpr std::uint8_t BadDeclaration = 5;
inline constexpr std::uint8_t BadVariable = 6;
// Beyond what a pack can number (32767 instructions) or nested deeper than kScriptNestMax blocks.
inline constexpr std::uint8_t TooLarge = 7;
} // namespace TScriptError

inline constexpr std::uint32_t kScriptCountMax = 999999999;
inline constexpr int kScriptFrameMax = 50;
inline constexpr int kScriptLoopMax = 50;
inline constexpr std::size_t kScriptInstructionMax = 32767;
// Blocks nested deeper than this fail the compile: the interpreter runs at most kScriptFrameMax frames
// anyway, and the compiler's recursion stays small.
inline constexpr int kScriptNestMax = 200;
inline constexpr std::uint16_t kScriptTaskSliceMs = 10;
inline constexpr std::uint16_t kScriptSyncSliceMs = 5000;
// Function categories of the three kinds, and the bit a script driver adds to its task.
inline constexpr std::uint8_t kScriptCategories = 6;
inline constexpr std::uint8_t kScriptSynCategories = 14;
inline constexpr std::uint8_t kScriptCommCategory = 0x10;

// One instruction. Operand A is an evaluator (condition, expression, computed target) or a text (a
// comment, a plain assignment target); operand B the right-hand side of an assignment.
struct ScriptInstruction {
    std::unique_ptr<TEval> a;
    std::optional<std::string> text;
    std::unique_ptr<TEval> b;
    std::uint32_t count = 0;
    std::int16_t jump1 = 0;
    std::int16_t jump2 = 0;
    std::int16_t jump3 = 0;
    std::uint8_t opcode = TScriptOp::None;
    TScriptState status = TScriptState::NeverRun;
};

// The compiled instructions, numbered from 0; reached by number, never by pointer across appends.
class TScriptPack {
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    // The instruction numbered n; nil when n is negative or past the last one.
    ScriptInstruction* Item(int n) { return n >= 0 && n < Count() ? &m_items[static_cast<std::size_t>(n)] : nullptr; }
    const ScriptInstruction* Item(int n) const
    {
        return n >= 0 && n < Count() ? &m_items[static_cast<std::size_t>(n)] : nullptr;
    }
    // The opcode of instruction n; 0 (none) out of range.
    std::uint8_t Opcode(int n) const;
    // Appends with an execution count of 0; answers its number.
    int Append(ScriptInstruction instruction);
    void Clear() { m_items.clear(); }
    void Compact() { m_items.shrink_to_fit(); }

private:
    std::vector<ScriptInstruction> m_items;
};

// The run-state texts, as the listing's status images and the pages show them: the store's in the
// reader's language, or the built-in names ("Waiting for processing", "Ok", "Run...", ...).
std::string ScriptStateText(TScriptState state);

class TScript : public TEvalScript {
public:
    TScript(TNod* context, bool routine, bool synchronous, std::uint8_t categories);
    TScript(const TScript&) = delete;
    TScript& operator=(const TScript&) = delete;
    ~TScript() override;

    // Compiles the whole text; nil compiles an empty script. The caller keeps the buffer.
    [[nodiscard]] bool Compile(const TBuffer* source);
    [[nodiscard]] bool Compile(std::string_view source);
    // Writes the listing (plain: the saved source; HTML: the page's listing). Always answers 3.
    int WriteListing(TBuffer& out, bool html, bool counts) const;
    std::string Listing() const;
    // The argument names in declaration order joined by ";".
    std::string ArgNames() const;

    TNod* Context() const { return m_context; }
    [[nodiscard]] bool IsRoutine() const { return m_routine; }
    [[nodiscard]] bool IsSynchronous() const { return m_synchronous; }
    std::uint8_t Categories() const { return m_categories; }
    // Expressions compiled afterwards get the new set.
    void SetCategories(std::uint8_t categories) { m_categories = categories; }
    std::uint8_t ErrorCode() const { return m_error; }
    // The rejected text of a failed compile; nil otherwise.
    const TBuffer* RejectedText() const { return m_rejected.get(); }
    const TScriptPack& Pack() const { return m_pack; }
    TScriptPack& Pack() { return m_pack; }

    // Variables.
    TMathArg* Variables() const { return m_variables.First(); }
    const TMathArgList& VariableList() const { return m_variables; }
    TMathArg* FindVariable(std::string_view name) const;
    // Declares a variable (names adjusted by scope); false when the name is unusable.
    [[nodiscard]] bool DeclareVariable(
        std::int32_t scope, TMathArgKind kind, std::string_view initial, std::string_view name);

    // Run state.
    TScriptState RunState() const { return m_runState; }
    std::uint16_t LastRunTime() const { return m_lastTime; }
    std::uint16_t LongestRunTime() const { return m_longestTime; }
    std::uint16_t ShortestRunTime() const { return m_shortestTime; }
    std::uint32_t RunCount() const { return m_runCount; }
    [[nodiscard]] bool Running() const { return m_running; }
    std::int32_t WakeTime() const { return m_wakeTime; }
    std::uint8_t EventNumber() const { return m_event; }
    const std::string& ResultText() const { return m_result; }
    int FrameDepth() const { return m_depth; }
    // OnInit: true once after each compile.
    [[nodiscard]] bool TakeFirstRun();
    [[nodiscard]] bool TakeFirstInit() override { return TakeFirstRun(); }
    // The buffer of the selected BLOB (a node's or a variable's); nil when none.
    TBuffer* CurrentBLOB() override;
    [[nodiscard]] bool SelectBLOBNode(TNod* node) override { return BlobSelect(node); }
    [[nodiscard]] bool SelectBLOBVariable(TMathArg* variable) override { return BlobSelect(variable); }
    // Without a set: ends any scan.
    [[nodiscard]] bool SelectSet(TNod* set) override { return SetSelect(set); }
    TNodSet* CurrentSet() override { return SelectedSet(); }
    std::int32_t TakeSetScan() override { return m_setScan++; }
    [[nodiscard]] bool SelectTable(TNod* table) override { return TableSelect(table); }
    TNodVarTableau* CurrentTable() override;

    // Selections of the BLOB, table and set functions.
    [[nodiscard]] bool BlobSelect(TNod* node);
    [[nodiscard]] bool BlobSelect(TMathArg* variable);
    void BlobRelease();
    TNod* BlobNode() const { return m_blobNode; }
    TMathArg* BlobVariable() const { return m_blobVariable; }
    [[nodiscard]] bool TableSelect(TNod* node);
    TNod* TableNode() const { return m_tableNode; }
    [[nodiscard]] bool SetSelect(TNod* node);
    TNodSet* SelectedSet() const;
    std::int32_t SetScanPosition() const { return m_setScan; }
    void SetScanAdvance() { ++m_setScan; }

private:
    friend class TScriptRunner;
    friend class TScriptCompiler;
    friend void ScriptRunTask(TScript& script, TScript* context);
    friend TEvalItem ScriptRunRoutine(TScript& script, TPileEvalArg& stack, int top, int base, TScript* context);
    friend void ScriptRunSynEvent(TScript& script, std::uint8_t event);
    class TSelection;

    void NoteRunTime(std::uint16_t elapsed);
    void Reset();
    void FreeVariables();
    void SyncIOProperties();
    void WriteInstructions(TBuffer& out, bool html, bool counts, int from, int to, int level) const;

    TNod* m_context;
    bool m_routine;
    bool m_synchronous;
    std::uint8_t m_categories;
    std::unique_ptr<TBuffer> m_rejected;
    TScriptPack m_pack;
    std::uint8_t m_error = 0;

    TScriptState m_runState = TScriptState::NeverRun;
    std::uint16_t m_lastTime = 0;
    std::uint16_t m_longestTime = 0;
    std::uint16_t m_shortestTime = 0;
    std::uint32_t m_runCount = 0;
    bool m_firstRun = false;
    bool m_running = false;
    std::int32_t m_wakeTime = 0;
    std::int16_t m_depth = 0;
    struct TFrame {
        std::int16_t next = 0;
        std::int16_t last = 0;
    };
    std::array<TFrame, kScriptFrameMax + 1> m_frames {};
    // Open loops: the instruction after the loop and the frame depth at which it started.
    struct TLoop {
        std::int16_t following = 0;
        std::int16_t depth = 0;
    };
    std::array<TLoop, kScriptLoopMax> m_loops {};
    std::int16_t m_loopCount = 0;
    std::uint8_t m_event = 0;
    std::string m_result;

    std::unique_ptr<TSelection> m_blob;
    std::unique_ptr<TSelection> m_table;
    std::unique_ptr<TSelection> m_set;
    TNod* m_blobNode = nullptr;
    TMathArg* m_blobVariable = nullptr;
    TNod* m_tableNode = nullptr;
    TNod* m_setSlot = nullptr;
    std::int32_t m_setScan = 0;

    TMathArgList m_variables { this };
};

// The interpreter's entries. The context is the script that the evaluations see as the running one.
// Runs from the current frames until they are exhausted, suspended or abandoned, or EXIT or RAZ.
void ScriptRun(TScript& script, TScript* context);
// A task: resumes a suspended run, else starts a new one; nothing before the wake time.
void ScriptRunTask(TScript& script, TScript* context);
// A routine: binds the arguments (stack items from top down to base) to the ARG variables, runs to the
// end and answers the result text; nothing (kind 0) when the routine is running already.
TEvalItem ScriptRunRoutine(TScript& script, TPileEvalArg& stack, int top, int base, TScript* context);
// A synoptic page event (2 to 6), run with the script itself as context; dropped while it runs.
void ScriptRunSynEvent(TScript& script, std::uint8_t event);

// The structure tree beside the editor: statement templates (each begins with a CR).
struct TScriptTemplate {
    std::string caption;
    std::string text;
};
std::vector<TScriptTemplate> ScriptStructureTemplates(bool routine, bool notTask);
void FillStructureTree(THTMLTree& tree, bool routine, bool notTask);

// Store texts of the script language.
inline constexpr std::int32_t kTextScriptStates = 2420000; // seven run-state texts, 200 numbers apart

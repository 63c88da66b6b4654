#pragma once

// The built-in function library of the expression language: 255 functions numbered 1 to 255 in one
// static table (name, context, group, signature), the lookup by name within a category set, the one
// executor that runs a function by number, the argument protocol that functions read their arguments
// with, the help tree of functions shown beside the editors, and the communication line context that
// the "Communication" functions of a script driver work on.
//
// Functions never raise: a function that cannot do its work leaves its result as the error item, or
// answers false, 0 or an empty text where the table says so.

#include "eval/Eval.h"
#include "html/HTMLTree.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class TBuffer;
class TNod;
class TNodSet;
class TNodVarTableau;
class TScript;

constexpr int kEvalFunctionCount = 255;

// The built-in functions by number (1 to 255), named as their table (Eval_Functions.def) names them.
enum class TEvalFunction : std::uint8_t {
    None = 0,
#define EVAL_FUNCTION(name, context, group, signature) name,
#include "eval/Eval_Functions.def"
#undef EVAL_FUNCTION
};
static_assert(static_cast<int>(TEvalFunction::Select) == kEvalFunctionCount);

// What the built-in functions need of the running script. The compiled script (TScript) derives from it
// and hands itself to TEval::Evaluate; the functions see none outside scripts.
class TEvalScript {
public:
    virtual ~TEvalScript() = default;
    // OnInit: true on the first call within the running script (its InitDone is then set), false after.
    [[nodiscard]] virtual bool TakeFirstInit() = 0;
    // The script's current BLOB (selected by the BLOB function); nil when none.
    virtual TBuffer* CurrentBLOB() = 0;
    // Makes a BLOB variable or BLOB property node, or a BLOB script variable, the current BLOB; false (and
    // no current BLOB) for anything else. A script that selects nothing answers false.
    [[nodiscard]] virtual bool SelectBLOBNode(TNod* /*node*/) { return false; }
    [[nodiscard]] virtual bool SelectBLOBVariable(TMathArg* /*variable*/) { return false; }
    // The set of the process's set folder that SETScanInit chose (nil when none), and its scan: the
    // selection restarts the scan, TakeSetScan answers the member index to read next and advances it.
    [[nodiscard]] virtual bool SelectSet(TNod* /*set*/) { return false; }
    virtual TNodSet* CurrentSet() { return nullptr; }
    virtual std::int32_t TakeSetScan() { return 0; }
    // The table variable that TABLE made current (nil when none); a node of another class selects nothing.
    [[nodiscard]] virtual bool SelectTable(TNod* /*table*/) { return false; }
    virtual TNodVarTableau* CurrentTable() { return nullptr; }
};

// What the event tests (OnDrawBack to OnClick) ask of the context node: a synoptic script node implements
// it with the number of the event it is running (2 OnDrawBack, 3 OnDrawActor, 4 OnRefreshActor, 5 OnSubmit,
// 6 OnClick; 0 between events).
class TEvalEventSource {
public:
    virtual ~TEvalEventSource() = default;
    virtual int CurrentEvent() const = 0;
};

// The function number (1 to 255) of the first function, in table order, whose context is in the
// categories and whose name equals the name ignoring ASCII case; 0 when none.
std::uint8_t EvalFindFunction(std::string_view name, TEvalCategories categories);

// The table's entries by number (1 to 255), for help texts and listings: an empty name or signature, context
// 0 and an empty caption outside the table. The group caption is the translated text.
std::string_view EvalFunctionName(int number);
std::uint8_t EvalFunctionContext(int number);
std::string_view EvalFunctionSignature(int number);
std::string EvalFunctionGroupCaption(int number);

// One call of a built-in function: where its arguments lie and what it runs with. The arguments are the
// items of `pending` from index `top` down to index `lowest`, in source order; `current` is the argument
// NextArg made current.
struct TEvalCall {
    TPileEvalArg& pending;
    int top = 0;
    int lowest = 0;
    int position = 0; // the index NextArg reads next; starts at top
    // Or the arguments in place, first first (the direct run of an evaluator): `listed` of them from
    // `list`, the one NextArg reads next at `listPosition`. Below 0: the arguments are those of `pending`.
    const TEvalItem* const* list = nullptr;
    int listed = -1;
    int listPosition = 0;
    TEvalItem current; // the current argument, "nothing" before the first NextArg and after the last
    TEvalScript* script = nullptr; // the running script, nil outside scripts
    TNod* context = nullptr; // the evaluator's context node
    TMathArg* variables = nullptr; // the first variable of the running script, nil without one
    std::uint8_t readLevel = kEvalTreeReader; // the evaluation's reader: the nodes an argument may name

    TEvalCall(TPileEvalArg& stack, int topIndex, int lowestIndex, TEvalScript* runningScript, TNod* contextNode,
        TMathArg* firstVariable)
        : pending(stack)
        , top(topIndex)
        , lowest(lowestIndex)
        , position(topIndex)
        , script(runningScript)
        , context(contextNode)
        , variables(firstVariable)
    { }
};

// Runs function `number`: the result starts as the error item (general error) and stays so when the
// function does not write it. `variables` is the running script's first variable (nil without one);
// `readLevel` the evaluation's reader (TEval::Evaluate).
void EvalCallFunction(std::uint8_t number, TPileEvalArg& pending, int top, TEvalItem& result, TEvalScript* script,
    TNod* context, int lowest, TMathArg* variables = nullptr, std::uint8_t readLevel = kEvalTreeReader);
// The same with the arguments where they lie, first first: what the function reads of them is what it reads
// of the same items on a stack, and none is copied before it asks for it.
void EvalCallFunction(std::uint8_t number, std::span<const TEvalItem* const> arguments, TEvalItem& result,
    TEvalScript* script, TNod* context, TMathArg* variables, std::uint8_t readLevel);

// Makes the next argument that is a value (kinds 4 to 7) current, skipping punctuation and any other
// item; when none is left the current argument becomes "nothing" and the answer is false.
[[nodiscard]] bool NextArg(TEvalCall& call);

// ---- object arguments: texts naming a node or a script variable ---------------------------------------

// How a path argument is read: trimmed of blanks and resolved with TNod::FindByPath, or as written with
// TNod::FindPath (the functions of the families that use it).
enum class TArgPath : std::uint8_t {
    Trimmed,
    AsWritten,
};

// What a path-or-variable argument names: a node, a script variable, or nothing.
struct TArgObject {
    TNod* node = nullptr;
    TMathArg* variable = nullptr;
    [[nodiscard]] bool IsNothing() const { return node == nullptr && variable == nullptr; }
};

// The node the current argument's text names from the call's context node; nil when none, and for a node
// the call's reader may not read.
TNod* ArgPath(const TEvalCall& call, TArgPath how = TArgPath::Trimmed);
// A text beginning with "." or ":" is a path; any other text names a variable of the running script.
TArgObject ArgPathOrVariable(const TEvalCall& call, TArgPath how = TArgPath::Trimmed);
// The buffer behind the current argument: a BLOB variable node, a BLOB property node or a BLOB script
// variable; nil for anything else. Not owned.
TBuffer* ArgBlobBuffer(const TEvalCall& call);

// ---- the help tree of functions ----------------------------------------------------------------------

// The tree of functions shown beside the formula and script editors; a tree control with nothing of its own.
class THTMLTreeFonction : public THTMLTree {
public:
    using THTMLTree::THTMLTree;
};

// Fills the tree with the functions whose context is in the categories, in table order: one branch per
// group (translated caption), under it one leaf per function ("Name(signature)", or the name alone); the
// group branches are then sorted by caption.
void FillFunctionTree(THTMLTree& tree, TEvalCategories categories);

// ---- the communication line of a script driver ------------------------------------------------------

// The line a script driver hands its task script: valid only when both buffers exist. Not an owner.
struct TEvalCommContext {
    bool valid = false;
    char lineEnd = 0; // the line end character of RxLine and RxBLOB
    TBuffer* rxBuffer = nullptr; // received bytes
    TBuffer* txBuffer = nullptr; // bytes to send
    bool connected = false;
    bool closeRequest = false; // set by Disconnect
};

// The line the "Communication" functions work on: the record of the script driver's task being run, made
// the evaluation context's line by a TEvalLineScope for one run of its script (closeRequest is then set in
// the task's own record); nil outside such a run, where the functions find no line.
TEvalCommContext* EvalCommContext();
class TEvalLineScope {
public:
    explicit TEvalLineScope(TEvalCommContext& line);
    ~TEvalLineScope();
    TEvalLineScope(const TEvalLineScope&) = delete;
    TEvalLineScope& operator=(const TEvalLineScope&) = delete;

private:
    TEvalCommContext* m_outer;
};
// valid when both buffers exist (the character and the buffers are then stored), else everything
// cleared; connected and closeRequest start false.
void CommContextInit(char lineEnd, TBuffer* rxBuffer, TBuffer* txBuffer, TEvalCommContext& record);
// Everything zero.
void CommContextClear(TEvalCommContext& record);

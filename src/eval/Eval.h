#pragma once

// The expression evaluator: the one expression language of formulas, table cells, scripts and synoptic
// pages. A TEval compiles its text (at most 255 characters) once into a postfix sequence of value items
// and evaluates it as often as asked, in the context of one node of the tree.
//
// An evaluator owns its compiled sequence and the room it evaluates in, and nothing else: its context
// node, the variables and the running script it is handed belong to its owner. It keeps the nodes its paths
// named (not an owner) for as long as the tree says that paths name what they did (tree/NodPathStamp.h). Bad text never
// raises and never crashes: every failure is the error item (kind 1), and EvalLastError() tells the caller right after
// the evaluation.
//
// Names the evaluator resolves: "#" constants (eval/Eval_Const.h), script variables (TMathArg), node
// paths beginning with "." or ":" (the node's published value), built-in functions (EvalFindFunction,
// eval/Eval_Functions.h) and script routines, found by name in the routine library folder of the
// context's tree and called through the TEvalRoutine port that a routine node implements.

#include "eval/Eval_Item.h"
#include "tree/Forward.h"
#include "tree/NodPathStamp.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TScript;
// What the built-in functions see of the running script (eval/Eval_Functions.h); the script class
// derives from it. Nil outside scripts.
class TEvalScript;

// A stack of value items. Item N (1-based) is the N-th record held; the count says how many of them are
// on the stack. Records above the count stay readable by index: the evaluator leaves a call's arguments
// there (Drop) for the function to read with Peek. A push at an index inside the records held replaces
// that record; a push past the end appends one.
class TPileEvalArg {
public:
    // Empties the stack (count 0, no records; the room is kept).
    void Clear()
    {
        m_items.clear();
        m_count = 0;
    }
    // The count from the records held.
    void Recount() { m_count = RecordCount(); }
    int ItemCount() const { return m_count; }
    [[nodiscard]] bool IsEmptyStack() const { return m_count == 0; }
    // Frees the room that the records held do not use.
    void Compact() { m_items.shrink_to_fit(); }

    void Push(TEvalItem&& item)
    {
        if (static_cast<std::size_t>(m_count) < m_items.size())
            m_items[static_cast<std::size_t>(m_count++)] = std::move(item);
        else
            Append(std::move(item));
    }
    void Push(const TEvalItem& item) { Push(TEvalItem(item)); }
    // The top item, moved out of the stack (its record is left as "nothing"); the error item (general
    // error) when the stack is empty.
    TEvalItem Pop()
    {
        if (m_count <= 0) return TEvalItem::MakeError(TEvalError::General);
        TEvalItem& top = m_items[static_cast<std::size_t>(--m_count)];
        TEvalItem item = std::move(top);
        top.kind = TEvalKind::Nothing;
        return item;
    }
    // Lowers the count to the given one (never below 0, never up): the records above stay whole.
    void Drop(int count) { m_count = std::clamp(count, 0, m_count); }
    // A copy of item N whatever the count says; the error item when N is 0 or beyond the records.
    TEvalItem Peek(int index) const
    {
        const TEvalItem* item = ItemAt(index);
        return item != nullptr ? *item : TEvalItem::MakeError(TEvalError::General);
    }
    // Item N in place, nil when N is 0 or beyond the records. Valid until the next push.
    TEvalItem* ItemAt(int index)
    {
        return index >= 1 && index <= RecordCount() ? &m_items[static_cast<std::size_t>(index - 1)] : nullptr;
    }
    const TEvalItem* ItemAt(int index) const
    {
        return index >= 1 && index <= RecordCount() ? &m_items[static_cast<std::size_t>(index - 1)] : nullptr;
    }
    // The records held, whatever the count says.
    int RecordCount() const { return static_cast<int>(m_items.size()); }
    // The records in place, item N at N - 1: for a reader that walks them all without asking for each.
    const TEvalItem* Records() const { return m_items.data(); }

private:
    // Past the records held: appends one, and the count is their number again.
    void Append(TEvalItem&& item);

    std::vector<TEvalItem> m_items;
    int m_count = 0;
};

// Built-in function categories as a bit set: bit n admits the functions of context n.
using TEvalCategories = std::uint8_t;
namespace TEvalCategory {
inline constexpr std::uint8_t Acting = 1; // they change the tree, files, the journal, the script's objects
inline constexpr std::uint8_t Everywhere = 2; // usable everywhere, table cells included
inline constexpr std::uint8_t Session = 3; // synoptic events and web session
inline constexpr std::uint8_t Line = 4; // the communication line of a script driver
} // namespace TEvalCategory
constexpr TEvalCategories EvalCategoryBit(std::uint8_t category)
{
    return category < 8 ? static_cast<TEvalCategories>(1u << category) : 0;
}
[[nodiscard]] constexpr bool EvalCategoryAdmits(TEvalCategories set, std::uint8_t category)
{
    return (set & EvalCategoryBit(category)) != 0;
}
// The sets the callers use: formula properties, task scripts and routines {1, 2}; table cells {2};
// synoptic scripts {1, 2, 3}; the task of a script driver {1, 2, 4}.
inline constexpr TEvalCategories kEvalFormulaCategories = 0x06;
inline constexpr TEvalCategories kEvalCellCategories = 0x04;
inline constexpr TEvalCategories kEvalSynopticCategories = 0x0E;
inline constexpr TEvalCategories kEvalLineCategories = 0x16;

// A script routine as an expression calls it. The routine node implements it; the evaluator finds it by
// name among the children of the routine library folder (EvalFindRoutine) at compile time and again at
// every call, so a routine deleted meanwhile gives the error item.
class TEvalRoutine {
public:
    virtual ~TEvalRoutine() = default;
    // Runs the routine with the call's arguments: the items of the stack from index top down to index
    // lowest, first argument first (off the stack already: read them with TPileEvalArg::Peek). Answers
    // the result text (kind 6), or nothing (kind 0) when the routine is running already or has no
    // compiled script.
    virtual TEvalItem RunRoutine(TPileEvalArg& stack, int top, int lowest, TNod* context) = 0;
};

// Where the routine library lies: the folder "LIB" of the process folder, from the tree's root.
inline constexpr std::string_view kEvalRoutineFolderPath = ":vexo.LIB";
// The routine library folder of the node's tree; nil when there is none.
TNod* EvalRoutineFolder(TNod* context);
// The routine named so (ignoring ASCII case) in the routine library of the context's tree; nil when none.
TEvalRoutine* EvalFindRoutine(TNod* context, std::string_view name);

// Who reads the tree through an evaluation. A path (and a function argument naming a node) answers only for
// a node whose read level the reader reaches; anything else is the error item, as for a node that is not
// there. A web user evaluates with the level of the session's user; the tree itself (a block in its
// resource cycle, a script task, a routine) reads every node.
inline constexpr std::uint8_t kEvalTreeReader = 0xFF;

// The value a path to the node reads: digital, analog or text as the node publishes it; the error item
// (unresolved) for nil, a node the reader may not read, or one without a value.
TEvalItem EvalNodeItem(TNod* node, std::uint8_t readLevel);
// The same written over `item`.
void EvalNodeItem(TNod* node, std::uint8_t readLevel, TEvalItem& item);

// Whether the last evaluation, by any evaluator, gave the error item. Valid until the next evaluation.
[[nodiscard]] bool EvalLastError();
void SetEvalLastError(bool error);

class TEval {
public:
    // Limits that keep the program's stack safe: nesting of the parser (parentheses and calls; no text of
    // 255 characters reaches it), and evaluations running inside one another (a function or routine that
    // evaluates other expressions, which may call it again). Beyond them the result is the error item.
    static constexpr int kMaxNesting = 256;
    static constexpr int kMaxDepth = 16;

    TEval(std::string_view text, TNod* context, TEvalCategories categories);
    ~TEval();
    TEval(const TEval&) = delete;
    TEval& operator=(const TEval&) = delete;

    // Stores the text (cut to 255 characters) and compiles it.
    void SetText(std::string_view text);
    // Compiles Text() again into Compiled(); Work and Pending come back on the next evaluation.
    void Compile();

    // Runs the compiled items with the script's variables (the first of its list, or nil) and the running
    // script (nil outside scripts; TScript passes itself); both are handed on to functions. The reader's
    // level bounds the nodes that paths may read (kEvalTreeReader: all of them). Sets EvalLastError.
    TEvalItem Evaluate(TMathArg* variables, TEvalScript* script, std::uint8_t readLevel = kEvalTreeReader);
    [[nodiscard]] bool EvalBoolean(TMathArg* variables, TEvalScript* script, std::uint8_t readLevel = kEvalTreeReader);
    std::int32_t EvalInteger(TMathArg* variables, TEvalScript* script, std::uint8_t readLevel = kEvalTreeReader);
    double EvalFloat(TMathArg* variables, TEvalScript* script, std::uint8_t readLevel = kEvalTreeReader);
    std::string EvalString(TMathArg* variables, TEvalScript* script, std::uint8_t readLevel = kEvalTreeReader);

    const std::string& Text() const { return m_text; }
    TNod* Context() const { return m_context; }
    void SetContext(TNod* context) { m_context = context; }
    TEvalCategories Categories() const { return m_categories; }
    // Takes effect at the next SetText or Compile (the categories choose functions when compiling).
    void SetCategories(TEvalCategories categories) { m_categories = categories; }
    // The compiled postfix sequence (never nil after construction).
    const TPileEvalArg& Compiled() const { return m_compiled->items; }

private:
    class TParser;
    // The compiled sequence and what the compiler learnt of it.
    struct TCompiled {
        TPileEvalArg items;
        // One expression of values, names, constants, operators (each with its two operands) and calls
        // (each argument one such expression, no argument empty): the sequence is run without the walk's
        // stacks (RunDirect), at most `depth` operands waiting at a time within one argument.
        bool direct = false;
        int depth = 0;
        // For the opening item of a call (by index, from 1), the index of its callee; 0 elsewhere.
        std::vector<int> callees;
        // The node each path of the sequence named when it was last resolved, by item index, kept while
        // the context node and its path stamp are the ones they were found from: an evaluation then reads
        // the values without walking the names again. Under any other they are resolved afresh.
        struct TPathRef {
            TNod* node = nullptr; // nil: the path names no node
            bool found = false; // resolved from pathContext under pathStamp
        };
        const TNod* pathContext = nullptr;
        TNodPathStamp pathStamp;
        std::vector<TPathRef> paths;
    };
    void Analyse(TCompiled& compiled) const;
    TEvalItem Run(TCompiled& compiled, TMathArg* variables, TEvalScript* script);
    TEvalItem RunDirect(TCompiled& compiled, TMathArg* variables, TEvalScript* script);
    // Applies the operators of items from..to (a whole argument list, or the whole sequence) to the values
    // in place, a call's span standing for its result. The value of each argument but the last goes to
    // m_arguments, first first; the answer is the last one (nil for an empty list).
    const TEvalItem* RunForwards(const TCompiled& compiled, int from, int to);
    // The value of an item: a constant's or a name's (the error item when it has none), else the item.
    // `index` is the item's place in the compiled sequence, where the node its path names is kept; 0 for
    // an item that is not there (a result).
    TEvalItem Resolved(const TEvalItem& item, TMathArg* variables, TCompiled& compiled, int index) const;
    // The value of a constant or a name (item), written over `value`.
    void Resolve(const TEvalItem& item, TMathArg* variables, TCompiled& compiled, int index, TEvalItem& value) const;
    // The node a path names from the context node, as FindPath answers it.
    TNod* PathNode(std::string_view path, TCompiled& compiled, int index) const;
    TEvalItem Call(const TEvalItem& callee, int top, int lowest, TMathArg* variables, TEvalScript* script);

    std::string m_text;
    TNod* m_context;
    TEvalCategories m_categories;
    std::unique_ptr<TCompiled> m_compiled;
    // A compile made while this evaluator runs (by a function it called) leaves the sequence that runs
    // here until the run ends.
    std::unique_ptr<TCompiled> m_retired;
    std::unique_ptr<TPileEvalArg> m_work;
    std::unique_ptr<TPileEvalArg> m_pending;
    // RunDirect's room: the values of names, constants, operators and calls by index, the operands
    // waiting, the values of the arguments of the call being made.
    std::vector<TEvalItem> m_values;
    std::vector<const TEvalItem*> m_operands;
    std::vector<const TEvalItem*> m_arguments;
    bool m_running = false;
    std::uint8_t m_readLevel = kEvalTreeReader; // the reader of the evaluation that runs
};

// The operators on two value items (left, right), as the evaluator applies them.
TEvalItem EvalApplyOperator(std::uint8_t op, const TEvalItem& left, const TEvalItem& right);
// The same, written over `result` (an item that is neither operand).
void EvalApplyOperatorTo(std::uint8_t op, const TEvalItem& left, const TEvalItem& right, TEvalItem& result);

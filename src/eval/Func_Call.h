#pragma once

// One call of a built-in function, as the families of the function library see it: the argument protocol
// of the executor (NextArg over the evaluator's pending stack) with the conversions the families read
// their arguments with, and the result item, which starts as the error item.
//
// The call owns nothing: the stack, the result item, the running script and the context node belong to
// the evaluator that made the call.

#include "eval/Eval.h"
#include "eval/Eval_Functions.h"

#include <cstdint>
#include <string>
#include <string_view>

class TFuncCall {
public:
    TFuncCall(TEvalCall& arguments, TEvalItem& result)
        : m_arguments(arguments)
        , m_result(result)
    { }

    // Takes the next argument that is a value and makes it current; false, with the current argument
    // "nothing", when none is left.
    [[nodiscard]] bool Next() { return NextArg(m_arguments); }
    const TEvalItem& Arg() const { return m_arguments.current; }

    // The next argument read as the item conversions read it; a missing one reads as false, 0, 0.0 or an
    // empty text. `present` (when given) tells whether there was one.
    [[nodiscard]] bool NextDigital(bool* present = nullptr);
    std::int32_t NextInteger(bool* present = nullptr);
    std::int8_t NextSmall(bool* present = nullptr);
    double NextFloat(bool* present = nullptr);
    std::string NextText(bool* present = nullptr);
    // The first character of the next argument's text (character 0 for an empty text); `missing` when
    // there is no argument.
    char NextChar(char missing, bool* present = nullptr);

    // The node the next argument names (ArgPath); nil without one. The buffer behind the next argument
    // (ArgBlobBuffer); nil without one.
    TNod* NextNode(TArgPath how = TArgPath::Trimmed) { return Next() ? ArgPath(m_arguments, how) : nullptr; }
    TBuffer* NextBlob() { return Next() ? ArgBlobBuffer(m_arguments) : nullptr; }
    // The same for a BLOB the function writes into: a node's only when the evaluation may change the node.
    TBuffer* NextBlobTarget();
    // Whether the evaluation may change the node: its reader reaches the node's write level (the tree
    // itself changes every node).
    [[nodiscard]] bool MayWrite(const TNod& node) const;

    void SetDigital(bool value) { m_result = TEvalItem::MakeDigital(value); }
    void SetAnalog(double value) { m_result = TEvalItem::MakeAnalog(value); }
    void SetText(std::string_view value) { m_result = TEvalItem::MakeText(value); }
    void SetItem(const TEvalItem& item) { m_result = item; }

    TEvalCall& Arguments() { return m_arguments; }
    TEvalScript* Script() const { return m_arguments.script; }
    // The running script's current BLOB; nil outside scripts or when it has none.
    TBuffer* ScriptBLOB() const;
    TNod* Context() const { return m_arguments.context; }

private:
    [[nodiscard]] bool Take(bool* present);

    TEvalCall& m_arguments;
    TEvalItem& m_result;
};

// The families. Each answers whether the function is one of its own (the result is then written, or left
// as the error item where the function says so).
[[nodiscard]] bool FuncCallOnEvent(TEvalFunction function, TFuncCall& call);
[[nodiscard]] bool FuncCallValues(
    TEvalFunction function, TFuncCall& call); // OnEvent, Conversion, Digital, Analogic, Others
[[nodiscard]] bool FuncCallString(TEvalFunction function, TFuncCall& call);
[[nodiscard]] bool FuncCallMath(TEvalFunction function, TFuncCall& call); // Trigonometry, Logarithmic
[[nodiscard]] bool FuncCallDate(TEvalFunction function, TFuncCall& call);
[[nodiscard]] bool FuncCallComm(TEvalFunction function, TFuncCall& call); // Communication
[[nodiscard]] bool FuncCallBlob(TEvalFunction function, TFuncCall& call); // Blob, Table, Set
[[nodiscard]] bool FuncCallTree(TEvalFunction function, TFuncCall& call); // Object, QOD
[[nodiscard]] bool FuncCallFile(TEvalFunction function, TFuncCall& call); // File
[[nodiscard]] bool FuncCallSession(TEvalFunction function, TFuncCall& call); // Session

// The file functions' names: relative to the file folder (EvalContext().fileFolder) below the root of
// script files ("Files/" beside the program unless the setting [SCRIPT] FileRoot names another), "\\" or
// "/" between folders. A name that is empty, absolute, or climbs with ".." is refused (false); else the
// path the system opens.
[[nodiscard]] bool EvalFilePath(std::string_view name, std::string& path);
// The root of script files, ending with "/".
std::string EvalFileRoot();

// The largest BLOB the functions make: a script cannot grow a buffer past it.
inline constexpr std::size_t kEvalBlobMax = 10485760;

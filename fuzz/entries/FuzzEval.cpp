/*
 * Compiles arbitrary bytes as a formula, evaluates it twice over the same four variables and
 * compares the results. The typed reads then run with their results dropped, and the text is
 * compiled again to see that the item count holds.
 */
#include "entries/FuzzEval.h"

#include "eval/Eval.h"
#include "platform/os/Check.h"

#include <cstring>
#include <string_view>

void FuzzEval(std::span<const std::uint8_t> bytes)
{
    TMathArgList variables;
    variables.Create<TMathArgAnalog>("2,5", "x", TMathScope::Local);
    variables.Create<TMathArgString>("abc", "s", TMathScope::Local);
    variables.Create<TMathArgDigital>("True", "b", TMathScope::Local);
    variables.Create<TMathArgBLOB>("raw", "blob", TMathScope::Local);

    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    TEval eval(text, nullptr, kEvalFormulaCategories);
    Check(eval.Text().size() <= 255, "FuzzEval: the text was not cut to 255 characters");

    const TEvalItem first = eval.Evaluate(variables.First(), nullptr);
    // Read before any other evaluation: the call names no evaluator, so a later one could replace
    // the flag that belongs to this result.
    const bool firstError = EvalLastError();
    Check(first.kind == TEvalKind::Nothing || first.kind == TEvalKind::Error || first.IsValue(),
        "FuzzEval: the result is neither a value, nothing nor the error item");
    Check(firstError == (first.kind == TEvalKind::Error), "FuzzEval: the error flag disagrees with the result");
    Check(ItemToText(first).size() <= 255, "FuzzEval: a result text longer than a short string");

    const TEvalItem second = eval.Evaluate(variables.First(), nullptr);
    Check(second.kind == first.kind && ItemToText(second) == ItemToText(first),
        "FuzzEval: a second evaluation gives another result");

    // The typed reads and a recompilation of the same text.
    (void)eval.EvalBoolean(variables.First(), nullptr);
    (void)eval.EvalInteger(variables.First(), nullptr);
    (void)eval.EvalString(nullptr, nullptr);
    const int records = eval.Compiled().ItemCount();
    // The text read back is already cut to 255 characters, so both compilations see the same input
    // even when the bytes were longer.
    eval.SetText(eval.Text());
    Check(eval.Compiled().ItemCount() == records, "FuzzEval: compiling the same text twice differs");
}

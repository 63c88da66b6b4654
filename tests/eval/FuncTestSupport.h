#pragma once

// Built-in functions called the two ways they are reached: through a real evaluator from an expression
// text (the tables of each family), and directly, with argument items an expression cannot write (texts
// of 255 characters, random bytes), as the evaluator calls them: the function item, then the arguments
// pushed last one first with ";" between them, so that the first argument lies at the top index.

#include "eval/Eval.h"
#include "eval/Eval_Functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace functest {

inline TEvalItem D(bool value) { return TEvalItem::MakeDigital(value); }
inline TEvalItem A(double value) { return TEvalItem::MakeAnalog(value); }
inline TEvalItem T(std::string_view value) { return TEvalItem::MakeText(value); }
inline TEvalItem Q(std::string_view value) { return TEvalItem::MakeText(value, TEvalKind::QuotedText); }
inline TEvalItem Error() { return TEvalItem::MakeError(); }
inline TEvalItem Nothing() { return TEvalItem::MakeNothing(); }

// Every category: finds any function by its name.
inline constexpr TEvalCategories kAllCategories = 0xFF;

inline std::uint8_t Number(std::string_view name) { return EvalFindFunction(name, kAllCategories); }

// Runs the function named so with the arguments; the pending stack holds one foreign item below the call,
// as it does inside a longer expression.
inline TEvalItem CallWith(std::string_view name, std::vector<TEvalItem> arguments, TEvalScript* script = nullptr,
    TNod* context = nullptr, TMathArg* variables = nullptr)
{
    TPileEvalArg pending;
    pending.Push(TEvalItem::MakeCode(TEvalKind::Operator, TEvalOperator::Add));
    const std::uint8_t number = Number(name);
    pending.Push(TEvalItem::MakeCode(TEvalKind::Function, number));
    const int lowest = pending.ItemCount() + 1;
    for (std::size_t i = arguments.size(); i-- > 0;) {
        pending.Push(arguments[i]);
        if (i > 0) pending.Push(TEvalItem::MakeCode(TEvalKind::Punctuation, TEvalPunct::Semicolon));
    }
    const int top = pending.ItemCount();
    // The evaluator takes the call and its arguments off the stack but leaves them in place (Drop): the
    // executor reads them by index all the same.
    pending.Drop(1);
    TEvalItem result = TEvalItem::MakeNothing();
    EvalCallFunction(number, pending, top, result, script, context, lowest, variables);
    return result;
}

inline std::string Describe(const TEvalItem& item)
{
    switch (item.kind) {
    case TEvalKind::Nothing:
        return "nothing";
    case TEvalKind::Error:
        return "error " + std::to_string(item.code);
    case TEvalKind::Digital:
        return item.Digital() ? "digital true" : "digital false";
    case TEvalKind::Analog: {
        char text[64];
        std::snprintf(text, sizeof text, "analog %.17g", item.Analog());
        return text;
    }
    case TEvalKind::Text:
    case TEvalKind::QuotedText:
        return "text '" + std::string(item.TextView()) + "'";
    default:
        return "kind " + std::to_string(static_cast<int>(item.kind));
    }
}

// Same kind and value: analog values within a relative 1e-12 (or exactly, for the integers they carry).
inline bool SameItem(const TEvalItem& a, const TEvalItem& b)
{
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case TEvalKind::Error:
    case TEvalKind::Digital:
        return a.code == b.code;
    case TEvalKind::Analog: {
        const double x = a.Analog();
        const double y = b.Analog();
        return x == y || std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y));
    }
    case TEvalKind::Text:
    case TEvalKind::QuotedText:
        return a.TextView() == b.TextView();
    default:
        return true;
    }
}

// The value of an expression text evaluated by a real evaluator, every function admitted.
inline TEvalItem Evaluate(std::string_view text, TNod* context = nullptr, TMathArg* variables = nullptr,
    TEvalScript* script = nullptr, TEvalCategories categories = kAllCategories)
{
    TEval eval(text, context, categories);
    return eval.Evaluate(variables, script);
}

struct TTextCase {
    std::string text;
    TEvalItem expected;
};

inline void ExpectTexts(std::initializer_list<TTextCase> cases, TNod* context = nullptr, TMathArg* variables = nullptr,
    TEvalScript* script = nullptr)
{
    for (const TTextCase& c : cases) {
        const TEvalItem result = Evaluate(c.text, context, variables, script);
        EXPECT_TRUE(SameItem(result, c.expected))
            << c.text << " gave " << Describe(result) << ", expected " << Describe(c.expected);
    }
}

struct TCallCase {
    const char* name;
    std::vector<TEvalItem> arguments;
    TEvalItem expected;
};

inline void ExpectCalls(std::initializer_list<TCallCase> cases)
{
    for (const TCallCase& c : cases) {
        const TEvalItem result = CallWith(c.name, c.arguments);
        std::string call = std::string(c.name) + "(";
        for (std::size_t i = 0; i < c.arguments.size(); ++i) call += (i ? "; " : "") + Describe(c.arguments[i]);
        call += ")";
        EXPECT_TRUE(SameItem(result, c.expected))
            << call << " gave " << Describe(result) << ", expected " << Describe(c.expected);
    }
}

} // namespace functest

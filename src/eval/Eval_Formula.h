#pragma once

// TNodPropFormula (class code 16, "Formula"): a property that holds one expression, compiled by its own
// evaluator with the property itself as context node and the categories of formulas (acting functions and
// functions usable everywhere). Its value is the expression text (saved and shown); writing it recompiles
// the expression and evaluates it once, so that ErrorFlag tells at once whether the text is sound. The
// owner (a formula block, a synoptic actor) reads the result through EvalDigital, EvalFloat or EvalText.
//
// Its page is the formula editor: a frameset (page 0) of the edit frame (1: the text area and the state
// of the formula), the result frame (2: the value the formula gives now) and the side panel (3: the help
// tree of functions and the tree of published values, whose items a double click puts into the text).
// Writing the text from the editor obeys the request's rights like every posted field, and the result frame
// evaluates with the level of the session's user: it never shows a value the user may not read.
//
// The property owns its evaluator and nothing else.

#include "eval/Eval.h"
#include "html/Forward.h"
#include "tree/Nod.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class THTMLTree;

// Store texts of the formula property and its editor.
namespace TFormulaText {
inline constexpr std::int32_t Formula = 2400000; // "Formula"
inline constexpr std::int32_t Result = 2400200; // "Result"
inline constexpr std::int32_t Function = 2400400; // "Function"
inline constexpr std::int32_t Variable = 2400600; // "Variable"
inline constexpr std::int32_t Error = 2400800; // "Error in formula !"
inline constexpr std::int32_t Resource = 2401000; // "Ressource"
} // namespace TFormulaText

// The editor's pages.
namespace TFormulaPage {
inline constexpr std::int32_t Frameset = 0;
inline constexpr std::int32_t Edit = 1;
inline constexpr std::int32_t Result = 2;
inline constexpr std::int32_t Slide = 3;
} // namespace TFormulaPage

// How the owner reads the result (ResultKind).
namespace TFormulaKind {
inline constexpr std::uint8_t Digital = 1;
inline constexpr std::uint8_t Analog = 2;
inline constexpr std::uint8_t Text = 0; // any other value reads as text
} // namespace TFormulaKind

class TNodPropFormula : public TNodPropVirtual {
public:
    static constexpr std::int32_t kClassCode = 16;

    DORVAN_NOD_CLASS(TNodPropFormula);

    void StateChanged(TNodCommand kind) override;
    // The name its owner gives it; "Formula" when the owner gives none (a formula kept in a plain folder),
    // so that every formula has a path.
    std::string GetName() const override;
    // A String value holding the expression text (empty without an evaluator).
    [[nodiscard]] bool GetValue(QodValue& value) override;
    // The value as text becomes the expression, evaluated once; ErrorFlag takes the outcome. A change of
    // the text is announced.
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    void WriteHTMLPage(THTMLPage& html) override;

    // The typed reads of the owner: evaluated without variables and outside scripts; ErrorFlag takes the
    // outcome. Without an evaluator: false, 0.0 or an empty text, and ErrorFlag set.
    [[nodiscard]] bool EvalDigital();
    double EvalFloat();
    std::string EvalText();
    // The result as a reader of that level sees it (the editor's result frame): a path to a node the reader
    // may not read gives the error item. ErrorFlag, the formula's own state as its owner runs it, stays.
    TEvalItem EvaluateFor(std::uint8_t readLevel);

    [[nodiscard]] bool ErrorFlag() const { return m_errorFlag; }
    std::uint8_t ResultKind() const { return m_resultKind; }
    void SetResultKind(std::uint8_t kind) { m_resultKind = kind; }
    // The expression text; empty without an evaluator.
    std::string Text() const;
    TEval* Evaluator() const { return m_evaluator.get(); }

private:
    TEvalItem EvaluateOnce();
    void WriteFrameset(THTMLPage& html);
    void WriteEditFrame(THTMLPage& html);
    void WriteResultFrame(THTMLPage& html);
    void WriteSlideFrame(THTMLPage& html);

    bool m_errorFlag = true;
    std::unique_ptr<TEval> m_evaluator;
    std::uint8_t m_resultKind = TFormulaKind::Text;
};

// ---- Side panels of the editors (the formula editor, the script pages)

// The picture of a tree item: the one asked for where the store has that picture, else the default one,
// so that the page never asks for a picture that is not there.
std::int32_t ShownTreeIcon(std::int32_t icon);
// A double click on an item of the tree calls the page's script function `insertFunction` with the item's
// value: the function puts that text into the editor.
void SetTreeInsertOnDoubleClick(THTMLTree& tree, std::string_view insertFunction);
// Writes, as the tree control `treeName` of the current page, the object tree from the root that the
// request's user may read: every node whose read level the user reaches, under a parent he may read too,
// with its path as the item's value, inserted into the editor by a double click (`insertFunction`).
void WriteVariableTree(THTMLBuffer& html, TNod& owner, std::string_view treeName, std::string_view insertFunction);

// Registers the node classes of the expression language.
void RegisterFunctionClasses(TNodClassRegistry& registry);

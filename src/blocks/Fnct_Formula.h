#pragma once

// The formula blocks: an expression of the evaluator, written by the user in the block's Formula property,
// computed at most once a second into the block's Out:
//   TNodFnctFormulaBool (585): a digital result;
//   TNodFnctFormulaAnalog (586): an analog result;
//   TNodFnctFormulaString (587): a text result.
// The expression reads any published value by its path and may use the functions a formula admits. An
// expression that fails sets Error and gives Out the neutral value of its kind (false, 0 or an empty text).
// The block page shows the expression and its result, and opens the formula editor (the Formula
// property's own page) in a window of its own.
//
// Owns its properties (the Formula property owns its evaluator); the second of its last evaluation is not
// saved.

#include "blocks/Fnct.h"

#include <cstdint>

class TNodPropFormula;

class TNodFnctFormula : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctFormula);

    static constexpr std::int32_t kPropFormula = 2;
    static constexpr std::int32_t kPropError = 3;
    static constexpr std::int32_t kPropOut = 4;

    // The kind of result, as the Formula property reads it (TFormulaKind).
    enum class TResult : std::uint8_t {
        Digital = 1,
        Analog = 2,
        Text = 3
    };
    explicit TNodFnctFormula(TResult result = TResult::Digital)
        : m_result(result)
    { }

    TNodPropFormula* Formula();
    TResult Result() const { return m_result; }

    // At most once per second of the root's local date: the expression into Out, its outcome into Error.
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    // Refresh, Back and the button that opens the formula editor.
    void PageHeaderExtras(THTMLPage& html, THeaderButtons& buttons) override;
    // The expression and its result as the page's user may read it, the block's body and its outputs.
    void WriteBlockDiagram(THTMLPage& html) override;

    void StateChanged(TNodCommand kind) override;

private:
    TResult m_result;
    int m_lastSecond = -1;
};

class TNodFnctFormulaBool : public TNodFnctFormula {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctFormulaBool);
    TNodFnctFormulaBool()
        : TNodFnctFormula(TResult::Digital)
    { }
};

class TNodFnctFormulaAnalog : public TNodFnctFormula {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctFormulaAnalog);
    TNodFnctFormulaAnalog()
        : TNodFnctFormula(TResult::Analog)
    { }
};

class TNodFnctFormulaString : public TNodFnctFormula {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctFormulaString);
    TNodFnctFormulaString()
        : TNodFnctFormula(TResult::Text)
    { }
};

class TNodClassRegistry;
void RegisterFnctFormulaClasses(TNodClassRegistry& registry);

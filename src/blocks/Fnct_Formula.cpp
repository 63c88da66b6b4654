/*
 * Computes a user-written expression into the block's output and shows both on the block page.
 * Each concrete class fixes the kind of result, which selects the type of Out, the evaluation call
 * and the way the page prints the value. At Create that kind is handed to the Formula property,
 * which does the evaluating. Evaluate then writes Out and Error at a limited pace, whereas the
 * page evaluates the expression again for its own reader and leaves those outputs alone.
 */
#include "blocks/Fnct_Formula.h"

#include "blocks/Fnct_Page.h"
#include "blocks/Fnct_Time.h"
#include "eval/Eval_Formula.h"
#include "eval/Eval_Item.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "store/StoreItems.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"

#include <array>

namespace {

// Store texts of the formula blocks (1680001 ..).
constexpr std::int32_t kTextGroup = 1680001; // "Appraiser"
constexpr std::int32_t kTextEdit = 1680201; // "Edit the Formula"

struct TFormulaDraw {
    std::int32_t caption;
    std::int32_t icon;
    std::int32_t picture;
};
// In the order of TNodFnctFormula::TResult, from Digital.
constexpr std::array<TFormulaDraw, 3> kDraw { {
    { 1680401, 1714376, 1714462 }, // "Logical formula"
    { 1680601, 1714614, 1714699 }, // "Analog formula"
    { 1680801, 1714851, 1714937 }, // "String formula"
} };

// TResult starts at 1 and the table at 0, hence the subtraction: Text (3) reads row 2. A new kind
// needs its row in the same order.
constexpr const TFormulaDraw& DrawOf(TNodFnctFormula::TResult result)
{
    return kDraw[static_cast<std::size_t>(result) - 1];
}
constexpr TNodClassInfo FormulaInfo(std::int32_t code, TNodFnctFormula::TResult result)
{
    return ClassInfo(0, code, DrawOf(result).icon, DrawOf(result).caption);
}

// Error is an output the resource's diagram does not show.
constexpr TNodPropDecl Unshown(TNodPropDecl row)
{
    // The row was passed by value, so only this copy is changed before it goes into the table.
    row.shown = 0;
    return row;
}

// The editor's window: the formula property's page, 800 x 300, not resizable.
constexpr int kEditorWidth = 800;
constexpr int kEditorHeight = 300;
constexpr int kTextColumns = 60;
constexpr int kTextRows = 5;

} // namespace

// Out is not declared here because its class depends on the kind of result. Each concrete class
// declares it under the same ID, kPropOut, which lets Evaluate address it without knowing the
// class.
constinit const TNodPropDecl TNodFnctFormula::kProps[] = {
    NodProp(kPropFormula, "Formula", TNodPropFormula::StaticClass, kFnctPropFlags),
    Unshown(FnctIO(kPropError, "Error", TNodPropIOOutDigital::StaticClass, 1)),
};
DORVAN_NOD_CLASS_DEF(TNodFnctFormula, TNodFnct, ClassInfoFixed(0, 0, TFnctImage::Icon, 0))

constinit const TNodPropDecl TNodFnctFormulaBool::kProps[] = {
    FnctIO(kPropOut, "Out", TNodPropIOOutDigital::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctFormulaBool, TNodFnctFormula, FormulaInfo(585, TNodFnctFormula::TResult::Digital))

constinit const TNodPropDecl TNodFnctFormulaAnalog::kProps[] = {
    FnctIO(kPropOut, "Out", TNodPropIOOutAnalog::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctFormulaAnalog, TNodFnctFormula, FormulaInfo(586, TNodFnctFormula::TResult::Analog))

constinit const TNodPropDecl TNodFnctFormulaString::kProps[] = {
    FnctIO(kPropOut, "Out", TNodPropIOOutString::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctFormulaString, TNodFnctFormula, FormulaInfo(587, TNodFnctFormula::TResult::Text))

void TNodFnctFormula::StateChanged(TNodCommand kind)
{
    TNodFnct::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    // The property has to know the kind of result that this block will ask it for; the numeric
    // values of TResult are what it receives.
    if (TNodPropFormula* formula = Formula()) formula->SetResultKind(static_cast<std::uint8_t>(m_result));
}

// Gives null when the property is missing or is of another class, so callers have to test the
// result.
TNodPropFormula* TNodFnctFormula::Formula()
{
    TNod* node = Prop(kPropFormula);
    return node != nullptr ? node->As<TNodPropFormula>() : nullptr;
}

void TNodFnctFormula::Evaluate()
{
    TNodPropFormula* formula = Formula();
    if (formula == nullptr) return;
    // Once a second of the local date, whoever asks (the cycle, the start, the page).
    const int second = FnctLocalDate(*this).second;
    // Several calls within second 12 compute once, at the first of them. The initial -1 matches no
    // second, so the first call after construction goes through.
    if (second == m_lastSecond) return;
    m_lastSecond = second;
    switch (m_result) {
    case TResult::Digital:
        OutBool(kPropOut, formula->EvalDigital());
        break;
    case TResult::Analog:
        OutDouble(kPropOut, formula->EvalFloat());
        break;
    case TResult::Text:
        OutText(kPropOut, formula->EvalText());
        break;
    }
    // Read after the evaluation above, so that Error tells the outcome of the value just written
    // to Out.
    OutBool(kPropError, formula->ErrorFlag());
}

void TNodFnctFormula::GetDrawInfo(TFnctDrawInfo& info) const
{
    TNodFnct::GetDrawInfo(info);
    info.picture = DrawOf(m_result).picture;
    info.groupText = kTextGroup;
}

// The inherited buttons are set first and then reduced, so the two resets must stay after the base
// call.
void TNodFnctFormula::PageHeaderExtras(THTMLPage& html, THeaderButtons& buttons)
{
    TNodFnct::PageHeaderExtras(html, buttons);
    // The expression is edited in the formula editor, not on this page.
    buttons.reset(static_cast<std::size_t>(THTMLButton::Cancel));
    buttons.reset(static_cast<std::size_t>(THTMLButton::Validate));
    TNodPropFormula* formula = Formula();
    if (formula == nullptr) return;
    // The formula's name is part of the window name, so formulas with different names ask for
    // different windows.
    html.ToolbarAdd(FnctShownImage(formula->GetIcon(), TStoreItem::IconDefault), IntlText(kTextEdit) + "...",
        html.NodWindowOpenScript(
            formula, 0, TResizable::No, kEditorHeight, kEditorWidth, "WF" + formula->GetName(), ""));
}

void TNodFnctFormula::WriteBlockDiagram(THTMLPage& html)
{
    // Readers below level 3, and pages in a mode other than 0, get no diagram at all.
    if (html.UserLevel() < 3 || html.PageMode() != 0) return;
    TNodPropFormula* formula = Formula();
    TFnctDrawInfo info;
    // A view child under kPropView, when there is one, supplies the drawing data in place of the
    // block. The class given to the lookup is what justifies the cast.
    if (auto* view = static_cast<TNodViewFnct*>(ChildByIdOfClass(kPropView, TNodViewFnct::StaticClass())))
        view->GetDrawInfo(info);
    else
        GetDrawInfo(info);
    // This table stays open through WriteBlockBody and the output rows until the last TableEnd;
    // what is written between must keep its rows and cells balanced.
    html.FillHeightTableBegin(23, 0);
    html.Tag("<tr><td colspan=\"3\" height=\"30px\"></td></tr>");
    html.Tag("<tr><td width=\"30px\"></td><td valign=top><div id=\"FnctFormula\" style=\"background:white;"
             "border:1px solid #FAD278;width:650px;min-height:72px\">");
    html.Tag("<table").Attr("style", "background-color:" + html.SkinColorText(22)).Tag(">");
    html.Tag("<tr><td id=\"FormulaCaption\" style=\"font-size:12px;\"><b>");
    // The caption follows the stored Error of the last Evaluate, while the result below is
    // computed for this page, so the two can differ for a moment or for a reader with fewer
    // rights.
    html.Text(HTMLIntlText(GetPropBool(kPropError) ? TFormulaText::Error : TFormulaText::Formula));
    html.Tag("</b></td></tr><tr><td>");
    html.WriteTextAreaReadOnly(kTextColumns, kTextRows, formula != nullptr ? formula->GetValueText() : std::string());
    html.Tag("</td></tr><tr><td style=\"font-size:12px;\"><b>").Text(HTMLIntlText(TFormulaText::Result));
    html.Tag("</b></td></tr><tr><td id=\"FormulaResult\" style=\"font-size:12px;\">");
    // The result afresh, as the page's user may read the tree: a path above his read level shows the
    // neutral value, as in the formula editor; Out and Error stay what the block computed.
    const TEvalItem result
        = formula != nullptr ? formula->EvaluateFor(html.UserLevel()) : TEvalItem::MakeError(TEvalError::General);
    // The same three kinds as in Evaluate, but converted from the item just computed. Without a
    // Formula property that item is a general error and the expression box is empty.
    switch (m_result) {
    case TResult::Digital:
        html.Text(BoolToStr(ItemToDigital(result)));
        break;
    case TResult::Analog:
        html.Text(FloatToStrS(ItemToFloat(result)));
        break;
    case TResult::Text:
        html.WriteTextAreaReadOnly(kTextColumns, kTextRows, ItemToText(result));
        break;
    }
    html.Tag("</td></tr></table></div></td>");
    WriteBlockBody(html, info);
    html.Tag("<td valign=top><table").Attr("style", "background-color:" + html.SkinColorText(22)).Tag(">");
    // The outputs are written twice, first their names and then their diagram side, in
    // neighbouring cells.
    WritePropertyRows(html, TRowKind::Outputs, TFnctSide::Name);
    html.Tag("</table></td><td valign=top>");
    html.TableBegin(23, 0, 0);
    WritePropertyRows(html, TRowKind::Outputs, TFnctSide::Diagram);
    html.TableEnd();
    html.Tag("</td></tr><tr><td colspan=\"3\" height=\"100%\"></td></tr>");
    html.TableEnd();
}

// Only the three classes with a fixed kind of result are registered, not their common base.
void RegisterFnctFormulaClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFnctFormulaBool::StaticClass());
    registry.Register(TNodFnctFormulaAnalog::StaticClass());
    registry.Register(TNodFnctFormulaString::StaticClass());
}

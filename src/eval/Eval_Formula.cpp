/*
 * Keeps an expression as the value of a tree property, runs it for its owner, and serves the web
 * editor for it. The evaluator, made when the node is created, holds the text: a write replaces
 * the text and runs it once, and a typed read runs it again and converts the item, both leaving
 * the outcome in the error flag. The editor page arrives first as a frameset whose frames then
 * request the same node with their own page modes. A write posted from the edit frame is handled
 * before that frame is drawn, and the loaded frame then makes the result frame evaluate anew.
 */
#include "eval/Eval_Formula.h"

#include "eval/Eval_Functions.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLTree.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "tree/Nod_BDClass.h"

namespace {

constexpr std::int32_t kFormulaIcon = 307; // the text property's icon
constexpr std::int32_t kTextAreaMax = 255;
constexpr std::string_view kFallbackName = "Formula";

// The names of the editor's frames and trees; the edit frame's text area is found by the side panel.
constexpr std::string_view kEditFrame = "FrFormulaEdit";
// Used twice: as the frame's name in the frameset and in the edit frame's load script, which finds
// the frame by it.
constexpr std::string_view kResultFrame = "FrFormulaResult";
constexpr std::string_view kSlideFrame = "FrFormulaSlide";
constexpr std::string_view kFunctionTree = "FFnctTree";
constexpr std::string_view kVariableTree = "FVarTree";

// A double click on an item of a side-panel tree puts the item's value into the edit frame's text area,
// where the caret stands (at the end when the area never had the focus). The page holds the function once;
// each tree's handler calls it.
constexpr std::string_view kInsertName = "WFormulaInsert";
// The frame and function names are spelled out again in this script, so they must stay equal to
// kEditFrame and kInsertName. A selection is replaced, otherwise the text goes in at the caret:
// with "a+b" and the b selected (2 to 3), inserting ":X" gives "a+:X" and puts the caret at 2 + 2
// = 4. A read-only area is left as it is.
constexpr std::string_view kInsertFunction
    = "function WFormulaInsert(TheValue){var MyFrame=parent.FrFormulaEdit;if(!MyFrame||!TheValue)return;"
      "var MyArea=MyFrame.document.getElementsByTagName(\"textarea\")[0];if(!MyArea||MyArea.readOnly)return;"
      "var MyAt=(typeof MyArea.selectionStart==\"number\")?MyArea.selectionStart:MyArea.value.length;"
      "var MyEnd=(typeof MyArea.selectionEnd==\"number\")?MyArea.selectionEnd:MyAt;"
      "MyArea.value=MyArea.value.substring(0,MyAt)+TheValue+MyArea.value.substring(MyEnd);MyArea.focus();"
      "MyArea.selectionStart=MyArea.selectionEnd=MyAt+TheValue.length;}";

} // namespace

std::int32_t ShownTreeIcon(std::int32_t icon)
{
    // Zero goes to the default icon without asking the store; an empty head counts as a missing
    // picture.
    return icon != 0 && !HTMLStoreItemHead(icon).empty() ? icon : TStoreItem::IconDefault;
}

void SetTreeInsertOnDoubleClick(THTMLTree& tree, std::string_view insertFunction)
{
    // The tree's name is part of the handler's name, so two trees on one page do not overwrite
    // each other's handler. For a tree named FVarTree and the function WFormulaInsert this gives
    // function WDoubleClickEventFVarTree(TheValue){WFormulaInsert(TheValue);}.
    tree.SetDoubleClickScript(
        "function WDoubleClickEvent" + tree.Name() + "(TheValue){" + std::string(insertFunction) + "(TheValue);}");
}

void WriteVariableTree(THTMLBuffer& html, TNod& owner, std::string_view treeName, std::string_view insertFunction)
{
    const std::uint8_t level = html.UserLevel();
    auto& variables = html.MakeControl<THTMLTree>(&owner, "", false, false, treeName);
    // Without a root the tree is still rendered, only with no items.
    if (TNod* top = owner.Root()) {
        THTMLTreeItem* rootItem = variables.AddItem(
            nullptr, ":", top->GetRootPath(), "", ShownTreeIcon(THTMLTree::ItemIcon(top)), 0, false, true);
        variables.AddNodTree(
            rootItem, top,
            [](TNod& node, THTMLTreeItem& item) {
                // Only the caption is cut to the tree's limit; the value that a double click
                // inserts is not touched here.
                item.caption = node.GetDisplayName().substr(0, THTMLTree::kCaptionMax);
                item.icon = ShownTreeIcon(item.icon);
                // The items serve to insert a path, so they carry no link of their own.
                item.url.clear();
            },
            [level](TNod& node) { return level >= node.ReadLevel(); }, nullptr, true, &TNod::StaticClass(), nullptr);
    }
    SetTreeInsertOnDoubleClick(variables, insertFunction);
    variables.Render();
}

DORVAN_NOD_CLASS_DEF(TNodPropFormula, TNodPropVirtual, ClassInfo(7, kClassCode, kFormulaIcon, TFormulaText::Formula))

void TNodPropFormula::StateChanged(TNodCommand kind)
{
    // The evaluator exists from Create to Destroy. Outside that span the pointer is null, which is
    // why the methods that use it test it first. A new formula has an empty text and no error
    // until it is first run.
    TNodPropVirtual::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        m_evaluator = std::make_unique<TEval>("", this, kEvalFormulaCategories);
        m_errorFlag = false;
    } else if (kind == TNodCommand::Destroy) {
        m_evaluator.reset();
        m_errorFlag = true;
    }
}

std::string TNodPropFormula::GetName() const
{
    std::string name = TNodPropVirtual::GetName();
    return name.empty() ? std::string(kFallbackName) : name;
}

std::string TNodPropFormula::Text() const { return m_evaluator != nullptr ? m_evaluator->Text() : std::string(); }

bool TNodPropFormula::GetValue(QodValue& value)
{
    QodInitType(TQodType::String, value);
    QodSetString(value, Text());
    return true;
}

// The result is true even for an expression that fails to evaluate; a caller who needs the outcome
// reads ErrorFlag afterwards.
bool TNodPropFormula::SetValue(const QodValue& value)
{
    if (m_evaluator == nullptr) {
        m_errorFlag = true;
        return true;
    }
    // A copy, taken before SetText replaces the text, for the comparison below.
    const std::string before = m_evaluator->Text();
    m_evaluator->SetText(QodValueToText(value));
    (void)EvaluateOnce();
    // Compares what the evaluator holds before and after, not the incoming value. Writing the same
    // text again therefore evaluates it once more but announces no change.
    if (m_evaluator->Text() != before) Changed();
    return true;
}

TEvalItem TNodPropFormula::EvaluateOnce()
{
    if (m_evaluator == nullptr) {
        m_errorFlag = true;
        return TEvalItem::MakeError(TEvalError::General);
    }
    const TEvalItem result = m_evaluator->Evaluate(nullptr, nullptr);
    // EvalLastError names no evaluator, so it is read directly after this run, before another
    // evaluation can take place.
    m_errorFlag = EvalLastError();
    return result;
}

TEvalItem TNodPropFormula::EvaluateFor(std::uint8_t readLevel)
{
    if (m_evaluator == nullptr) return TEvalItem::MakeError(TEvalError::General);
    // The error flag is not written here, so a reader with a low level who gets an error item does
    // not mark the formula as faulty for its owner.
    return m_evaluator->Evaluate(nullptr, nullptr, readLevel);
}

// These three keep no result: a read runs the whole expression again, and an expression that calls
// an acting function acts again with it.
bool TNodPropFormula::EvalDigital() { return ItemToDigital(EvaluateOnce()); }
double TNodPropFormula::EvalFloat() { return ItemToFloat(EvaluateOnce()); }
std::string TNodPropFormula::EvalText() { return ItemToText(EvaluateOnce()); }

// ---- the editor ---------------------------------------------------------------------------------------

void TNodPropFormula::WriteHTMLPage(THTMLPage& html)
{
    switch (html.PageMode()) {
    case TFormulaPage::Edit:
        WriteEditFrame(html);
        return;
    case TFormulaPage::Result:
        WriteResultFrame(html);
        return;
    case TFormulaPage::Slide:
        WriteSlideFrame(html);
        return;
    // Mode 0 and unknown modes end here. The frameset is the entry to the editor, and its frames
    // come back with modes 1 to 3.
    default:
        WriteFrameset(html);
        return;
    }
}

void TNodPropFormula::WriteFrameset(THTMLPage& html)
{
    html.Clear();
    html.Tag("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" "
             "\"http://www.w3.org/TR/html4/frameset.dtd\">\r<html><head><title>")
        .Text(GetRootPath())
        .Tag("</title></head>\r");
    // The outer frameset has a flexible left column and a right one of 300 pixels; the inner one
    // divides the left column into two rows. Frames fill the places in the order they are written,
    // so the edit and result frames must come before the inner closing tag and the side panel
    // after it.
    html.Tag("<frameset id=\"FrFWC\" cols=\"*,300\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r");
    html.Tag("<frameset id=\"FrFMM\" rows=\"225,200\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r");
    const auto frame = [&](std::string_view name, std::int32_t mode) {
        html.Tag("<frame")
            .Attr("name", name)
            .Tag(" frameborder=\"0\" framespacing=\"0\" noresize marginheight=\"0\" marginwidth=\"0\"")
            .Attr("src", html.NodPageUrl(this, mode, ""))
            .Tag(" scrolling=\"no\">\r");
    };
    frame(kEditFrame, TFormulaPage::Edit);
    frame(kResultFrame, TFormulaPage::Result);
    html.Tag("</frameset>\r");
    frame(kSlideFrame, TFormulaPage::Slide);
    html.Tag("</frameset>\r</html>\r");
}

void TNodPropFormula::WriteEditFrame(THTMLPage& html)
{
    // The posted text area is named by this property's path: the posted field reaches SetValue through the
    // request's rights.
    if (html.IsPostRequest()) {
        // The post is handled before anything is written: SetValue changes the text and the error
        // flag, and the page below has to show both as they are after the write.
        html.SetEditMode(true);
        (void)html.ProcessPostedForm();
    }
    html.Clear();
    // One answer governs both the Validate button and the text area, so a user without the right
    // gets no button and an area that is not writable.
    const bool writable = html.MayWrite(*this);
    html.FormBeginHeader(HTMLIntlText(TFormulaText::Formula), 0,
        writable ? HeaderButtons({ THTMLButton::Validate }) : THeaderButtons(), TFormulaPage::Edit, this);
    html.Tag("<table style=\"width:100%;border:0px;\"><tr><td id=\"FormulaState\" style=\"font-size:12px;");
    // The style attribute is still open at this point; both branches close it after adding their
    // own colour.
    if (m_errorFlag)
        html.Tag("color:#C00000;font-weight:bold;\">").Text(HTMLIntlText(TFormulaText::Error));
    else
        html.Tag("color:#000000;\">").Text(HTMLIntlText(TFormulaText::Formula));
    html.Tag("</td></tr><tr><td>");
    html.WriteNodTextArea(61, 5, "auto", writable, this, kTextAreaMax);
    html.Tag("</td></tr></table>");
    // The result frame follows every state of the text shown here.
    html.AddOnLoadScriptLine("if(parent." + std::string(kResultFrame) + ")parent." + std::string(kResultFrame)
        + ".location.replace(\"" + HTMLSafeUrl(html.NodPageUrl(this, TFormulaPage::Result, "")) + "\");");
}

void TNodPropFormula::WriteResultFrame(THTMLPage& html)
{
    html.Clear();
    html.FormBeginPlain(HTMLIntlText(TFormulaText::Result), this, 0, TFormulaPage::Result);
    // Evaluated as the session's user reads the tree: a path to a node above the user's read level gives
    // the error item, shown as the neutral value under the error caption.
    const TEvalItem result = EvaluateFor(html.UserLevel());
    const bool failed = result.kind == TEvalKind::Error;
    html.Tag("<table style=\"width:100%;border:0px;\"><tr><td id=\"FormulaCaption\" style=\"font-size:12px;");
    if (failed)
        html.Tag("color:#C00000;\"><b>").Text(HTMLIntlText(TFormulaText::Error));
    else
        html.Tag("\"><b>").Text(HTMLIntlText(TFormulaText::Result));
    html.Tag("</b></td></tr><tr><td id=\"FormulaResult\" style=\"font-size:12px;\">");
    // The kind set by the owner decides how the result is shown, not the kind of the item. An
    // analog 1 in a Digital formula is thus shown as a bool, the way EvalDigital would hand it to
    // the owner.
    if (m_resultKind == TFormulaKind::Digital)
        html.Text(BoolToStr(ItemToDigital(result)));
    else if (m_resultKind == TFormulaKind::Analog)
        html.Text(FloatToStrS(ItemToFloat(result)));
    else
        html.WriteTextAreaReadOnly(60, 5, ItemToText(result));
    html.Tag("</td></tr></table>");
}

void TNodPropFormula::WriteSlideFrame(THTMLPage& html)
{
    html.Clear();
    html.FormBeginPlain(HTMLIntlText(TFormulaText::Function), this, 0, TFormulaPage::Slide);
    html.AddScriptLine(kInsertFunction);
    html.Tag("<table style=\"width:100%;border:0px;font-size:12px;\"><tr><td><b>")
        .Text(HTMLIntlText(TFormulaText::Function))
        .Tag("</b></td></tr><tr><td>");
    auto& functions = html.MakeControl<THTMLTreeFonction>(this, "", false, false, kFunctionTree);
    FillFunctionTree(functions, EvalCategoryBit(TEvalCategory::Everywhere));
    SetTreeInsertOnDoubleClick(functions, kInsertName);
    // Comes after the items and the handler are in place, the same order as in WriteVariableTree.
    functions.Render();
    html.Tag("</td></tr><tr><td><b>").Text(HTMLIntlText(TFormulaText::Variable)).Tag("</b></td></tr><tr><td>");
    // The objects the user may read, each with its path as the value a double click inserts.
    WriteVariableTree(html, *this, kVariableTree, kInsertName);
    html.Tag("</td></tr></table>");
}

void RegisterFunctionClasses(TNodClassRegistry& registry) { registry.Register(TNodPropFormula::StaticClass()); }

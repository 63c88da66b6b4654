/*
 * Shows the value of a tree node inside a synoptic actor and carries posted values and clicks back
 * to the node. SynWriteNodActor takes the context of one operation, picks a representation from
 * its Param value and hands the same context to one routine, which switches on the operation:
 * draw, apply a post, declare parameters, answer the frame colour or write the parameter rows.
 * Drawing reads the actor's parameters, where a missing one counts as empty or zero, and most
 * routines write their control between NodValueLabelBegin and NodValueLabelEnd. Each write to the
 * bound node first passes MayChange. Nothing is kept here between calls: results go to the page,
 * the parameters, the node and the context's own fields.
 */
#include "synoptic/Syn_NodValue.h"

#include "html/GUI.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"
#include "synoptic/SynTexts.h"
#include "synoptic/Syn_ActeurNOD.h"
#include "synoptic/Syn_ActeurText.h"
#include "synoptic/Syn_RenderTool.h"
#include "synoptic/Syn_Synoptique.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using R = TNodRepresentation;

constexpr std::uint8_t kParamFlags = 0xB7;
constexpr std::int32_t kCalendarImage = 26610;
constexpr std::int32_t kAidImage = 31115;
constexpr std::int32_t kPaletteImage = 41372;
constexpr std::uint8_t kLightTextColour = 22;
// Compared with the sum of a colour's three 8-bit channels, which runs from 0 to 765. A background
// of 0x204060 gives 32 + 64 + 96 = 192 and gets the light text; 0x808080 gives 384 and keeps the
// style's text colour.
constexpr int kDarkSum = 357;
// The info icon's picture when the actor names none: the image library's entry 40.
constexpr std::string_view kInfoImage = "/QIL0040";
// The sub-page of a resource's Info child that the info icon opens.
constexpr std::int32_t kInfoSubPage = 10;

// Parameter IDs under the actor's Param property.
namespace P {
// The IDs overlap: 1 is Icon, IconTrue, Horizontal or Border. An ID therefore has a meaning only
// together with the representation that declared it, and Declare compares class and name before it
// keeps an existing child.
constexpr std::int32_t Icon = 1;
constexpr std::int32_t IconTrue = 1;
constexpr std::int32_t IconFalse = 2;
constexpr std::int32_t Horizontal = 1;
constexpr std::int32_t Open = 2;
constexpr std::int32_t Maximum = 3;
constexpr std::int32_t ThresholdMax = 4;
constexpr std::int32_t ThresholdMin = 5;
constexpr std::int32_t Minimum = 6;
constexpr std::int32_t Border = 1;
constexpr std::int32_t LibWith = 2;
constexpr std::int32_t EditWith = 3;
constexpr std::int32_t InputType = 4;
constexpr std::int32_t IconShow = 5;
constexpr std::int32_t CellIcon = 6;
} // namespace P

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// Null both for a context without an actor and for an actor of another class, so callers need only
// one test.
TNodWebActNOD* ActorOf(const TActNodContext& c) { return c.actor != nullptr ? c.actor->As<TNodWebActNOD>() : nullptr; }

// Answers a copy, so a caller may change colours for its own drawing without touching the
// context's style.
WebStyleRec StyleOf(const TActNodContext& c) { return c.style != nullptr ? *c.style : WebStyleRecDefault(); }

bool IsDrawing(const TActNodContext& c) { return c.op == TWebActorOp::Render || c.op == TWebActorOp::RefreshValue; }

// Decides only how a control is drawn. Whether a posted change is applied is decided again by
// MayChange when the post arrives.
bool Enabled(const TActNodContext& c) { return c.active && c.modify; }

TNod* Param(const TActNodContext& c, std::int32_t id)
{
    return c.paramProp != nullptr ? c.paramProp->ChildById(id) : nullptr;
}
// This reader and the two below turn a missing parameter into an empty text or zero, so drawing
// works before the parameters are declared.
std::string ParamText(const TActNodContext& c, std::int32_t id)
{
    TNod* p = Param(c, id);
    return p != nullptr ? p->GetValueText() : std::string();
}
double ParamDouble(const TActNodContext& c, std::int32_t id)
{
    TNod* p = Param(c, id);
    return p != nullptr ? p->GetDouble() : 0.0;
}
std::int32_t ParamLong(const TActNodContext& c, std::int32_t id)
{
    TNod* p = Param(c, id);
    return p != nullptr ? p->GetLong() : 0;
}

// Declares a parameter (a child of the same ID and another class goes); answers it and whether it is new.
TNod* Declare(TActNodContext& c, std::int32_t id, std::string_view name, const TNodClass& cls, bool& made)
{
    // Set before the early return, so that the caller can read it even when there is no Param
    // property.
    made = false;
    if (c.paramProp == nullptr) return nullptr;
    // The parameter takes its name from Param, which must know it before the name is compared.
    if (auto* param = c.paramProp->As<TNodPropActNodParam>()) param->NameParam(id, name);
    // A child is kept, with its value, only if class and name both match. The name matters because
    // ID 1 is a string property both as "Icon" and as "IconTrue": the class alone would let one
    // pass for the other.
    if (TNod* old = c.paramProp->ChildById(id)) {
        if (old->IsOfClass(cls) && old->GetName() == name) return old;
        (void)c.paramProp->DeleteChild(old);
    }
    made = true;
    return c.paramProp->AddPropNamed(id, cls, kParamFlags, name);
}
void DeclareWith(
    TActNodContext& c, std::int32_t id, std::string_view name, const TNodClass& cls, std::string_view text, bool always)
{
    bool made = false;
    TNod* p = Declare(c, id, name, cls, made);
    // The default text is written to a new parameter, and with always also to one that was kept.
    // An empty default writes nothing and leaves a new parameter as it was created.
    if (p != nullptr && (made || always) && !text.empty()) (void)p->SetValueText(text);
}

// A change of the node from the actor: by a POST of the page's form only, while modifiable, at the node's
// right (a resource's command right was checked by the resource, which cleared Modify without it).
bool MayChange(const TActNodContext& c)
{
    // A true answer also guarantees that html and boundNode are set. The callers rely on this and
    // use boundNode without a test of their own.
    if (c.html == nullptr || c.boundNode == nullptr || !c.modify || !c.html->IsPostRequest()) return false;
    if (c.isResource) return c.html->UserLevel() >= 2;
    return SynMayChangeNode(*c.html, *c.boundNode);
}

std::string IdOf(const TActNodContext& c, std::int32_t kind)
{
    const TNodWebActNOD* actor = ActorOf(c);
    return actor != nullptr ? actor->ElementId(kind) : std::string();
}

// Id and name get the same text: scripts find the element by its id, while the form posts it under
// its name.
void WriteIdName(THTMLPage& html, const TActNodContext& c, std::int32_t kind)
{
    const std::string id = IdOf(c, kind);
    html.Tag(" id=\"").Text(id).Tag("\" name=\"").Text(id).Tag("\"");
}

// The script that posts the page's form to the page's sub-page with ITEM naming the element.
std::string PostItemScript(const TActNodContext& c, std::int32_t subPage, std::string_view item)
{
    const TNodWebActNOD* actor = ActorOf(c);
    TNod* page = actor != nullptr ? actor->SynopticPage() : nullptr;
    if (page == nullptr) return {};
    // The item is spliced in as a script expression, not as quoted text. With "this.id" the
    // browser appends the ID of the clicked element after "?ITEM=" and then submits the form.
    // Without a synoptic page the script is empty.
    return "document.WFORM.action='" + JSStrEscape(WebNodUrl(page, subPage) + "?ITEM=") + "'+" + std::string(item)
        + ";document.WFORM.submit();";
}

// For a resource the display value, a text, is converted to a Boolean; other nodes answer
// directly. A missing node reads as false. ValueText below chooses its source in the same way.
bool ValueBool(const TActNodContext& c)
{
    if (c.boundNode == nullptr) return false;
    if (c.isResource)
        if (auto* ress = c.boundNode->As<TNodRess>()) return StrToBool(ress->GetDisplayValue());
    return c.boundNode->GetBool();
}

std::string ValueText(const TActNodContext& c)
{
    if (c.boundNode == nullptr) return {};
    if (c.isResource)
        if (auto* ress = c.boundNode->As<TNodRess>()) return ress->GetDisplayValue();
    return c.boundNode->GetValueText();
}

std::string Tabs(std::string text)
{
    std::replace(text.begin(), text.end(), ' ', '\t');
    return text;
}

// The Modify property is a child of the actor, not of Param, so the page's node is switched to the
// actor for this one row. Afterwards it is set to Param, because the rows that follow pass only
// IDs of Param's children. For a node whose value is not saved there is no row and the page's node
// stays as it was.
void WriteModifyRow(TActNodContext& c)
{
    TNodWebActNOD* actor = ActorOf(c);
    if (actor == nullptr || c.html == nullptr || c.boundNode == nullptr || !c.boundNode->IsValueSaved()) return;
    THTMLPage& html = *c.html;
    TNod* page = html.PageNod();
    html.SetPageNod(actor);
    html.WriteNodCheckBoxRow(T(TSynText::Modifiable), true, actor->ChildById(TActNodProp::Modify));
    html.SetPageNod(c.paramProp != nullptr ? c.paramProp : page);
}

// The row appears only if the parameter has been declared; WriteParamValueRow below keeps the same
// rule.
void WritePicker(TActNodContext& c, std::int32_t label, std::int32_t id)
{
    if (c.html != nullptr && Param(c, id) != nullptr) c.html->WritePickerRowIntl(label, id, 35);
}

void WriteParamValueRow(TActNodContext& c, std::int32_t label, std::int32_t id, std::int32_t size)
{
    if (c.html != nullptr && Param(c, id) != nullptr) c.html->WriteChildValueRowIntl(label, id, size);
}

// The frame colour of the common rules: the style's frame colour beside a caption.
void FrameColour(TActNodContext& c)
{
    // Only the positions 1 to 4, which put the caption in a table around the control, set the
    // colour. For the others the context's colour keeps the value it came with.
    const TNodWebActNOD* actor = ActorOf(c);
    if (actor != nullptr && actor->LibAlign() >= 1 && actor->LibAlign() <= 4) c.colour = StyleOf(c).background2;
}

// A check box or its twin posted as drawn.
bool Unchanged(const TActNodContext& c) { return !c.postedText.empty() && c.postedText.front() == '='; }

// ---- check box ----------------------------------------------------------------------------------------------

void WriteCheckBoxPair(TActNodContext& c, bool value, bool submit)
{
    // The hidden twin is needed because a browser does not post a clear check box. Traced for a
    // value drawn true: untouched, the box posts "=1" and the node is left alone; after a click
    // only the twin is checked, so "0" arrives under the Secondary name and means false. Drawn
    // false, the untouched twin posts "=0" and a ticked box posts "1".
    THTMLPage& html = *c.html;
    const bool enabled = Enabled(c);
    html.Tag("<input type=\"checkbox\"");
    if (value) html.Tag(" checked");
    // A value that says it is the one drawn ("=1" for a box drawn ticked, "=0" for the twin of one drawn
    // clear) is posted unchanged with another control of the page: the node is left as it is now.
    if (enabled) {
        WriteIdName(html, c, TActorElement::Control);
        if (value)
            html.Tag(" value=\"=1\"");
        else
            html.Tag(" value=\"1\"");
        // The twin follows the box, so that the form posts exactly one of the two.
        std::string script
            = IdOf(c, TActorElement::Secondary) + ".checked=!" + IdOf(c, TActorElement::Control) + ".checked;";
        // The submit has to follow the assignment to the twin, since the form sends the states as
        // they are at that moment. Without submit, as in the digital value cells, the pair waits
        // until the page's form is posted by something else.
        if (submit) script += PostItemScript(c, TSynSubPage::Actors, "this.id");
        html.Attr("onclick", script);
    } else {
        // A disabled box gets no id, no name and no twin, so it posts nothing and no script can
        // address it.
        html.Tag(" disabled");
    }
    html.Tag(">");
    if (enabled) {
        html.Tag("<input type=\"checkbox\"");
        WriteIdName(html, c, TActorElement::Secondary);
        if (!value) html.Tag(" checked");
        if (value)
            html.Tag(" value=\"0\"");
        else
            html.Tag(" value=\"=0\"");
        html.Tag(" style=\"display:none\">");
    }
}

void CheckBox(TActNodContext& c)
{
    switch (c.op) {
    case TWebActorOp::Render:
    case TWebActorOp::RefreshValue: {
        if (c.html == nullptr) return;
        const bool value = ValueBool(c);
        NodValueLabelBegin(c, 0, value ? "True" : "False");
        WriteCheckBoxPair(c, value, true);
        NodValueLabelEnd(c, value ? "True" : "False");
        return;
    }
    case TWebActorOp::SetValue:
        if (Unchanged(c)) return;
        // The element that was posted carries the new state, not its text: Control means ticked,
        // anything else means clear.
        if (MayChange(c)) (void)c.boundNode->SetBool(c.arg == TActorElement::Control);
        return;
    case TWebActorOp::FrameColor:
        FrameColour(c);
        return;
    case TWebActorOp::ParamRows:
        WriteModifyRow(c);
        return;
    default:
        return;
    }
}

// ---- push button --------------------------------------------------------------------------------------------

void PushButton(TActNodContext& c)
{
    TNodWebActNOD* actor = ActorOf(c);
    switch (c.op) {
    case TWebActorOp::Render:
    case TWebActorOp::RefreshValue: {
        if (c.html == nullptr || actor == nullptr) return;
        // Positions 1 to 4 put the caption in a table beside the button. Any other position but 0
        // leaves the table out and hands the caption to the button itself; for 0 NodValueCaption
        // answers an empty text.
        const bool framed = actor->LibAlign() >= 1 && actor->LibAlign() <= 4;
        if (framed) NodValueLabelBegin(c, 0, "");
        const std::string caption = framed ? std::string() : NodValueCaption(c, "");
        actor->WriteItemButton(*c.html, c.arg, Enabled(c), StyleOf(c), ParamText(c, P::Icon), caption);
        if (framed) NodValueLabelEnd(c, "");
        return;
    }
    // The node ends at false whatever it held before, and each of the two writes goes through
    // SetBool.
    case TWebActorOp::Click:
        // One pulse.
        if (MayChange(c)) {
            (void)c.boundNode->SetBool(true);
            (void)c.boundNode->SetBool(false);
        }
        return;
    case TWebActorOp::DeclareParams:
        if (Param(c, P::Icon) == nullptr) DeclareWith(c, P::Icon, "Icon", TNodPropString::StaticClass(), "", false);
        return;
    case TWebActorOp::FrameColor:
        FrameColour(c);
        return;
    case TWebActorOp::ParamRows:
        WriteModifyRow(c);
        WritePicker(c, TSynText::IconUrl, P::Icon);
        return;
    default:
        return;
    }
}

// ---- icon ---------------------------------------------------------------------------------------------------

void Icon(TActNodContext& c)
{
    switch (c.op) {
    case TWebActorOp::Render:
    case TWebActorOp::RefreshValue: {
        if (c.html == nullptr) return;
        THTMLPage& html = *c.html;
        const bool value = ValueBool(c);
        NodValueLabelBegin(c, 0, value ? "True" : "False");
        // Each state has its own picture. If the one for the present state is not set, no image is
        // written and only the caption, if there is one, remains.
        const std::string icon = ParamText(c, value ? P::IconTrue : P::IconFalse);
        if (!icon.empty()) {
            html.Tag("<img");
            WriteIdName(html, c, TActorElement::Control);
            html.Tag(" src=\"").Text(HTMLSafeUrl(SynPictureUrl(icon))).Tag("\"");
            HTMLStyleAttr(html, HTMLStyleText(StyleOf(c), TStyleBackground::Second) + "border:none;");
            // A click posts the page's form to its click sub-page: no GET changes the node.
            if (Enabled(c) && c.renderMode == 0) {
                html.Tag(" style=\"cursor:pointer;\"");
                html.Attr("onclick", PostItemScript(c, TSynSubPage::Click, "this.id"));
            }
            html.Tag(">");
        }
        NodValueLabelEnd(c, value ? "True" : "False");
        return;
    }
    case TWebActorOp::Click:
        // Inverts what the node holds when the post arrives, not the state the page showed. If the
        // value changed after the page was drawn, the click turns the newer value round.
        if (MayChange(c)) (void)c.boundNode->SetBool(!c.boundNode->GetBool());
        return;
    case TWebActorOp::DeclareParams:
        // IconTrue stands for the pair: the two are declared together, so its presence is taken to
        // mean that IconFalse exists too.
        if (Param(c, P::IconTrue) == nullptr) {
            DeclareWith(c, P::IconTrue, "IconTrue", TNodPropString::StaticClass(), "", false);
            DeclareWith(c, P::IconFalse, "IconFalse", TNodPropString::StaticClass(), "", false);
        }
        return;
    case TWebActorOp::FrameColor:
        FrameColour(c);
        return;
    case TWebActorOp::ParamRows:
        WriteModifyRow(c);
        WritePicker(c, TSynText::IconActive, P::IconTrue);
        WritePicker(c, TSynText::IconInactive, P::IconFalse);
        return;
    default:
        return;
    }
}

// ---- bar and tank -------------------------------------------------------------------------------------------

std::int32_t Percent(double x, double low, double high)
{
    // Written as a negation so that a NaN bound is caught as well as equal or reversed bounds. In
    // all these cases the answer is the middle, and the division below never sees a zero range.
    if (!(low < high)) return 50;
    // With bounds 20 and 60 the value 30 gives 10 * 100 / 40 = 25. A value of 80 gives 150, which
    // the clamp below brings to 100.
    const double p = std::trunc((x - low) * 100.0 / (high - low));
    // NaN has to be sorted out before the conversion, because the clamp lets it through and
    // casting it to an integer is undefined.
    if (std::isnan(p)) return 0;
    return static_cast<std::int32_t>(std::clamp(p, 0.0, 100.0));
}

void Bar(TActNodContext& c, bool tank)
{
    TNodWebActNOD* actor = ActorOf(c);
    switch (c.op) {
    case TWebActorOp::Render:
    case TWebActorOp::RefreshValue: {
        if (c.html == nullptr || actor == nullptr || c.boundNode == nullptr) return;
        // For a resource this number is replaced by the one parsed from its display value, so that
        // the bar agrees with what the resource shows.
        double v = c.boundNode->GetDouble();
        if (c.isResource)
            if (auto* ress = c.boundNode->As<TNodRess>()) v = StrToFloatS(ress->GetDisplayValue());
        const double high = ParamDouble(c, P::Maximum);
        const double low = ParamDouble(c, P::Minimum);
        const double markHigh = ParamDouble(c, P::ThresholdMax);
        const double markLow = ParamDouble(c, P::ThresholdMin);
        WebStyleRec style = StyleOf(c);
        // The bar takes two of the style's colours for itself: the text colour becomes its fill
        // and the second background its border. Both are then set to -1 in the copy, so the
        // caption table around the bar is not painted with them.
        const std::int32_t fill = style.textColour;
        const std::int32_t border = style.background2;
        style.textColour = -1;
        style.background2 = -1;
        // A copy of the context that points to the local style. Begin and End must both get this
        // copy, and it must not outlive the block. Parameters are still read through c, which has
        // the same Param property.
        TActNodContext framed = c;
        framed.style = &style;
        const std::string text = FloatToStrS(v);
        NodValueLabelBegin(framed, 0, text);
        TBarTable bar;
        bar.width = actor->Width();
        bar.height = actor->Height();
        bar.axis = ParamLong(c, P::Horizontal) != 0 ? TBarAxis::Horizontal : TBarAxis::Vertical;
        // NaN needs its own test because comparisons with it are false. The thresholds themselves
        // are inside the band: with marks 10 and 90, a value of 90 is normal and 90.5 is out.
        bar.outOfBand = std::isnan(v) || v < markLow || v > markHigh;
        bar.alarmColor = style.shadowColour;
        bar.emptyColor = style.background;
        bar.fillColor = fill;
        // Marks and level go through the same scale, so they can be compared on the drawn bar.
        // With bounds 0 and 200, a threshold of 150 is drawn at 75 and a value of 50 at 25.
        bar.highMark = Percent(markHigh, low, high);
        bar.lowMark = Percent(markLow, low, high);
        bar.level = Percent(v, low, high);
        bar.shape = tank ? TBarShape::Tank : TBarShape::Bar;
        bar.borderColor = border;
        // Despite its name, the Open parameter holds the width of the border; its row on the
        // parameter page carries the Border label.
        bar.borderWidth = ParamLong(c, P::Open);
        SynWriteBarTable(*c.html, bar);
        NodValueLabelEnd(framed, text);
        return;
    }
    case TWebActorOp::FrameColor:
        // Unlike the other representations this one sets -1 at every caption position, since the
        // style's second background is already used for the bar's own border.
        c.colour = -1;
        return;
    case TWebActorOp::DeclareParams:
        // Maximum stands for the whole set of six. The defaults give a scale from 0 to 100 with
        // thresholds at 10 and 90; the limits are written even to a child that Declare kept.
        if (Param(c, P::Maximum) == nullptr) {
            DeclareWith(c, P::Horizontal, "Horizontal", TNodPropBoolean::StaticClass(), "", false);
            DeclareWith(c, P::Open, "Open", TNodPropSmall::StaticClass(), "", false);
            DeclareWith(c, P::Maximum, "Maximum", TNodPropDouble::StaticClass(), "100", true);
            DeclareWith(c, P::ThresholdMax, "ThresholdMax", TNodPropDouble::StaticClass(), "90", true);
            DeclareWith(c, P::ThresholdMin, "ThresholdMin", TNodPropDouble::StaticClass(), "10", true);
            DeclareWith(c, P::Minimum, "Minimum", TNodPropDouble::StaticClass(), "0", true);
        }
        return;
    case TWebActorOp::ParamRows: {
        if (c.html == nullptr || actor == nullptr) return;
        THTMLPage& html = *c.html;
        if (Param(c, P::Horizontal) != nullptr) html.WriteChildFieldRowIntl(TSynText::HorizontalBar, P::Horizontal);
        WriteParamValueRow(c, TSynText::Border, P::Open, 5);
        WriteParamValueRow(c, TSynText::MaximumValue, P::Maximum, 10);
        WriteParamValueRow(c, TSynText::MaximumThreshold, P::ThresholdMax, 10);
        WriteParamValueRow(c, TSynText::MinimumThreshold, P::ThresholdMin, 10);
        WriteParamValueRow(c, TSynText::MinimumValue, P::Minimum, 10);
        WriteCaptionPosRow(
            html, T(TSynText::NameAndHyperText), actor->ChildById(TActorProp::LibAlign), TCaptionCentre::Without);
        // The hint about "^1" is useful only with a caption, where NodValueCaption replaces that
        // mark by the value's text.
        if (actor->LibAlign() != 0) html.WriteInfoRow(T(TSynText::LabelOfValue), "^1");
        return;
    }
    default:
        return;
    }
}

// ---- value cells --------------------------------------------------------------------------------------------

TNodRess* ResourceOf(TNod* node)
{
    // The node itself if it is a resource, otherwise a resource above it in the tree. A property
    // inside a resource thus leads to that resource's information; null means there is none.
    if (node == nullptr) return nullptr;
    if (auto* ress = node->As<TNodRess>()) return ress;
    TNod* above = node->ParentOfClass(TNodRess::StaticClass());
    return above != nullptr ? above->As<TNodRess>() : nullptr;
}

void WriteInfoButton(TActNodContext& c, TNodRess& ress)
{
    TNodWebActNOD* actor = ActorOf(c);
    TNod* info = ress.ChildById(TRessProp::Info);
    // A resource without an Info child is addressed itself, with the same sub-page number. The
    // caller must have made sure that c.html is set.
    const std::string url = WebNodUrl(info != nullptr ? info : &ress, kInfoSubPage);
    const std::string icon = ParamText(c, P::CellIcon);
    const std::string image = icon.empty() ? std::string(kInfoImage) : HTMLSafeUrl(SynPictureUrl(icon));
    c.html->WriteImageButton(GUIOpenSubWindowScript(url, "WMain", 0, 0, true, true), 0, false, c.renderMode == 0,
        actor != nullptr ? actor->Hint() : std::string(), image);
}

void WriteCellInput(TActNodContext& c, const std::string& text)
{
    THTMLPage& html = *c.html;
    // Values outside 0 to 3 are brought to the nearest end. Type 1 adds the calendar, 2 the
    // conversion of a time to seconds and 3 the colour picker, each with its script library; 0 is
    // a plain field.
    const std::int32_t type = std::clamp<std::int32_t>(ParamLong(c, P::InputType), 0, 3);
    if (type == 1) html.UseScriptLibs(THTMLLib::Calendar);
    if (type == 2) html.UseScriptLibs(THTMLLib::Seconds);
    if (type == 3) html.UseScriptLibs(THTMLLib::ColorPicker);
    const std::int32_t size = ParamLong(c, P::EditWith);
    // A length below 1 writes no field at all. A missing EditWith parameter reads as 0 and has the
    // same effect.
    if (size < 1) return;
    html.Tag("<input");
    WriteIdName(html, c, TActorElement::Control);
    html.Tag(" type=text size=\"").Int(size).Tag("\" ");
    HTMLValueAttr(html, text);
    if (!Enabled(c)) html.Tag(" disabled");
    WebStyleRec style = StyleOf(c);
    // The field is painted with the style's shadow colour, so that it stands out from the cell,
    // which uses the plain background.
    style.background = style.shadowColour;
    std::string css = HTMLStyleText(style, TStyleBackground::First);
    if (type == 3) {
        QodValue typed;
        QodSetString(typed, text);
        // A text that gives no colour yields -1, and the field keeps the colours of the style.
        // Otherwise the field shows the typed colour as its background, and these rules come after
        // the style's so that they win.
        const std::int32_t colour = ColorFromValue(typed, -1);
        if (colour >= 0) {
            css += HTMLColorStyle(colour, TColorUse::Background);
            if (((colour >> 16) & 0xFF) + ((colour >> 8) & 0xFF) + (colour & 0xFF) < kDarkSum)
                css += "color:" + html.SkinColorText(kLightTextColour) + ";";
        }
    }
    HTMLStyleAttr(html, css);
    if (type == 1)
        html.Tag(" onfocus=\"WCalendar(this,").Int(kCalendarImage).Tag(");\" onchange=\"WCalendarDoClose();\"");
    html.Tag(">");
    // The ID goes into the scripts below without quotes, as the name of the element, so it has to
    // be a valid JavaScript identifier.
    const std::string field = IdOf(c, TActorElement::Control);
    if (type == 2) {
        html.WriteLibImageBegin(kAidImage);
        html.Attr("alt", T(TSynText::SecondsHelp));
        html.Tag(" style=\"cursor:pointer;position:relative;\"");
        html.Attr("onclick",
            "WFctTimeToSec(this," + field + ",'" + JSStrEscape(WebLibUrl(kCalendarImage, TWebLibKind::ByContent))
                + "','" + JSStrEscape(T(TSynText::SecondsTitle)) + "','" + JSStrEscape(T(TSynText::DayLetter)) + "','"
                + JSStrEscape(T(TSynText::HourLetter)) + "','','');");
        html.Tag(">");
    } else if (type == 3) {
        html.WriteLibImageBegin(kAidImage);
        html.Attr("alt", T(TSynText::ChooseColour));
        html.Tag(" style=\"cursor:pointer;position:relative;\"");
        html.Attr("onclick",
            "WColorPicker(this," + field + ",'" + JSStrEscape(T(TSynText::ChooseColour)) + "','"
                + JSStrEscape(WebLibUrl(kPaletteImage, TWebLibKind::ByContent)) + "','middle');");
        html.Tag(">");
    }
}

void ValueCell(TActNodContext& c, R r)
{
    TNodWebActNOD* actor = ActorOf(c);
    // The three flags overlap: NameInput is both input and named, NameDigital both digital and
    // named. The first two choose the control and what a post does, the third adds the column with
    // the actor's Identity.
    const bool input = r == R::Input || r == R::NameInput;
    const bool digital = r == R::DigitalCapture || r == R::NameDigital;
    const bool named = r == R::NameText || r == R::NameInput || r == R::NameDigital;
    switch (c.op) {
    case TWebActorOp::Render:
    case TWebActorOp::RefreshValue: {
        if (c.html == nullptr || actor == nullptr) return;
        THTMLPage& html = *c.html;
        const WebStyleRec style = StyleOf(c);
        const std::int32_t border = std::clamp<std::int32_t>(ParamLong(c, P::Border), 0, 100);
        std::string css = HTMLStyleText(style, TStyleBackground::First) + HTMLWidthStyleText(actor->Width())
            + HTMLHeightStyleText(actor->Height());
        if (border > 0) {
            css += "border-width:" + std::to_string(border) + "px;border-style:solid;";
            if (style.background2 >= 0) {
                // Six digits and the closing null fit because the colour is masked to 24 bits. The
                // zeros in front are kept: 0x000A0B becomes "000A0B".
                char hex[8];
                std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(style.background2 & 0xFFFFFF));
                css += std::string("border-color:#") + hex + ";";
            }
        }
        html.Tag("<table cellspacing=0 cellpadding=0 ");
        HTMLStyleAttr(html, css);
        html.Tag("><tr>");
        TNodRess* ress = ResourceOf(c.boundNode);
        // InfoIcon is left out here because it writes the same button further down as its only
        // content; without this test the button could appear twice.
        if (c.boundNode != nullptr && r != R::InfoIcon && ParamLong(c, P::IconShow) != 0 && ress != nullptr) {
            html.Tag("<td width=1px>");
            WriteInfoButton(c, *ress);
            html.Tag("&nbsp;</td>");
        }
        if (named) {
            html.Tag("<td");
            const std::int32_t width = ParamLong(c, P::LibWith);
            if (width != 0) html.Tag(" style=\"width:").Int(width).Tag("px;\"");
            html.Tag(">");
            const std::string name = actor->Identity();
            html.Text(actor->ReturnAutoLine() ? Tabs(name) : name).Tag("</td><td>");
        } else {
            html.Tag("<td>");
        }
        std::string text = ValueText(c);
        // Only texts for display are changed. In an input the text is the field's value and comes
        // back with the post, so its spaces must stay.
        if ((r == R::Text || r == R::HyperText || r == R::NameText) && actor->ReturnAutoLine()) text = Tabs(text);
        if (input) {
            WriteCellInput(c, text);
        } else if (digital) {
            WriteCheckBoxPair(c, c.boundNode != nullptr && c.boundNode->GetBool(), false);
        } else if (r == R::Text || r == R::NameText) {
            html.Text(text);
        } else if (r == R::HyperText) {
            // The value is shown only where Identity has the mark "^1": "Level ^1 m" with the
            // value 12 gives "Level 12 m".
            TStrParams params {};
            params[0] = text;
            std::string caption = StrExpandParams(actor->Identity(), params);
            html.Text(actor->ReturnAutoLine() ? Tabs(caption) : caption);
        } else if (r == R::InfoIcon && ress != nullptr) {
            // Drawing an info icon also stores false in IconShow. A value cell chosen later starts
            // without the extra button until the parameter is set again.
            if (TNod* show = Param(c, P::IconShow)) (void)show->SetBool(false);
            WriteInfoButton(c, *ress);
        }
        html.Tag("</td></tr></TABLE>");
        return;
    }
    case TWebActorOp::SetValue:
        // A resource is never written through a value cell, even where MayChange would allow it.
        // For the digital cells the posted element gives the new state, and a text that begins
        // with "=" leaves the node alone.
        if (c.isResource || !MayChange(c)) return;
        if (input && c.arg == TActorElement::Control) (void)c.boundNode->SetValueText(c.postedText);
        if (digital && !Unchanged(c))
            (void)c.boundNode->SetValueText(c.arg == TActorElement::Control ? "True" : "False");
        return;
    case TWebActorOp::DeclareParams:
        // Border stands for the whole set. All value cells share these six parameters, so changing
        // from one cell to another keeps the widths, the input type and the icon.
        if (Param(c, P::Border) == nullptr) {
            DeclareWith(c, P::Border, "Border", TNodPropSmall::StaticClass(), "", false);
            DeclareWith(c, P::LibWith, "LibWith", TNodPropShort::StaticClass(), "100", false);
            DeclareWith(c, P::EditWith, "EditWith", TNodPropSmall::StaticClass(), "20", false);
            DeclareWith(c, P::InputType, "InputType", TNodPropSmall::StaticClass(), "0", false);
            DeclareWith(c, P::IconShow, "IconShow", TNodPropBoolean::StaticClass(), "", false);
            DeclareWith(c, P::CellIcon, "Icon", TNodPropString::StaticClass(), "", false);
        }
        return;
    case TWebActorOp::FrameColor:
        FrameColour(c);
        return;
    case TWebActorOp::ParamRows: {
        if (c.html == nullptr) return;
        THTMLPage& html = *c.html;
        // Only the cells that can change the node offer the row, and not for a resource, whose
        // posts are refused above.
        if ((input || digital) && !c.isResource) WriteModifyRow(c);
        if (named) WriteParamValueRow(c, TSynText::NameWidth, P::LibWith, 5);
        if (r == R::HyperText) html.WriteInfoRow(T(TSynText::LabelOfValue), "^1");
        if (input) {
            WriteParamValueRow(c, TSynText::CaptureLength, P::EditWith, 5);
            WriteInputTypeRow(html, Param(c, P::InputType));
        }
        if (r != R::InfoIcon && Param(c, P::IconShow) != nullptr)
            html.WriteChildFieldRowIntl(TSynText::RepInfoIcon, P::IconShow);
        WritePicker(c, TSynText::IconUrl, P::CellIcon);
        WriteParamValueRow(c, TSynText::FrameThickness, P::Border, 5);
        return;
    }
    default:
        return;
    }
}

// The select's order of the representations.
constexpr std::uint8_t kSelectOrder[] = { 13, 5, 11, 0, 6, 1, 7, 9, 8, 2, 10, 3, 4, 12 };
// Indexed by the value of the representation, not by the order of the select. The entries must
// follow the enumeration: 0 is the check box, 13 the graph.
constexpr std::int32_t kCaptions[] = { TSynText::RepCheckBox, TSynText::RepIcon, TSynText::RepInput, TSynText::RepBar,
    TSynText::RepTank, TSynText::RepDigital, TSynText::RepPushButton, TSynText::RepText, TSynText::RepHyperText,
    TSynText::RepNameText, TSynText::RepNameInput, TSynText::RepNameDigital, TSynText::RepInfoIcon,
    TSynText::RepGraph };

} // namespace

// The bound 13 is the last enumerator. A further representation also needs an entry in both tables
// above and a bit in the sets below.
TNodRepresentation SynRepresentationOf(std::int32_t value)
{
    return value >= 0 && value <= 13 ? static_cast<TNodRepresentation>(value) : TNodRepresentation::CheckBox;
}

// Bit n stands for representation n. 0x3063 has bits 0, 1, 5, 6, 12 and 13: check box, icon,
// digital capture, push button, info icon and graph. 0x3F9C has bits 2 to 4 and 7 to 13; 0x3F84 is
// the same without 3 and 4, bar and tank, which need a number.
std::uint16_t SynRecommendedSet(std::uint8_t valueKind)
{
    if (valueKind == 1) return 0x3063;
    if (valueKind >= 2 && valueKind <= 6) return 0x3F9C;
    if (valueKind == 7 || valueKind == 8) return 0x3F84;
    return 0x3FFF;
}

void SynWriteRepresentationSelect(
    THTMLPage& html, TNod* paramProp, std::uint16_t shown, std::uint16_t recommended, bool isResource)
{
    if (paramProp == nullptr) return;
    // The stored choice goes through the same rule as the drawing, so 255 marks the check box as
    // the current option.
    const auto current
        = static_cast<std::uint8_t>(SynRepresentationOf(static_cast<std::uint8_t>(paramProp->GetSmall())));
    html.SelectBegin(1, 0, true, paramProp->GetRootPath());
    for (std::uint8_t r : kSelectOrder) {
        // The graph is offered for resources only, even though its bit is set in every recommended
        // set.
        if ((shown & (1u << r)) == 0 || (r == 13 && !isResource)) continue;
        const bool advised = (recommended & (1u << r)) != 0;
        html.WriteOptionColor(std::to_string(r), T(kCaptions[r]), false, advised ? 1 : 15, r == current);
    }
    html.SelectEnd();
}

std::string NodValueCaption(const TActNodContext& context, std::string_view valueText)
{
    const TNodWebActNOD* actor = ActorOf(context);
    // Position 0 means no caption. Positions above 4 still get their text here, although the label
    // table below ignores them; the push button uses this.
    if (actor == nullptr || !IsDrawing(context) || actor->LibAlign() == 0) return {};
    TStrParams params {};
    params[0] = std::string(valueText);
    std::string caption = StrExpandParams(actor->Identity(), params);
    return actor->ReturnAutoLine() ? Tabs(caption) : caption;
}

// Opens a table and leaves its last cell open for the caller's control, so NodValueLabelEnd must
// follow with the same actor and value text. Position 1 puts the caption to the left, 2 above, 3
// to the right and 4 below; for others neither routine writes anything. A kind above 0 gives the
// control's cell an id and name.
void NodValueLabelBegin(const TActNodContext& context, std::int32_t kind, std::string_view valueText)
{
    const TNodWebActNOD* actor = ActorOf(context);
    if (actor == nullptr || context.html == nullptr || actor->LibAlign() < 1 || actor->LibAlign() > 4) return;
    THTMLPage& html = *context.html;
    const std::string caption = NodValueCaption(context, valueText);
    html.Tag("<table cellspacing=0 cellpadding=0 ");
    html.WriteStyleAttr(StyleOf(context), TStyleBackground::Second);
    // The tag stays unfinished on purpose: a caption before the control closes it and opens the
    // next cell, and the ID, if there is one, goes into whichever cell is open last.
    html.Tag("><tr><td");
    if (actor->LibAlign() == 1) html.Tag(">").Text(caption).Tag("</td><td");
    if (actor->LibAlign() == 2) html.Tag(">").Text(caption).Tag("</td></tr><tr><td");
    if (kind > 0) WriteIdName(html, context, kind);
    html.Tag(">");
}

void NodValueLabelEnd(const TActNodContext& context, std::string_view valueText)
{
    const TNodWebActNOD* actor = ActorOf(context);
    if (actor == nullptr || context.html == nullptr || actor->LibAlign() < 1 || actor->LibAlign() > 4) return;
    THTMLPage& html = *context.html;
    const std::string caption = NodValueCaption(context, valueText);
    if (actor->LibAlign() == 3) html.Tag("</td><td>").Text(caption);
    if (actor->LibAlign() == 4) html.Tag("</td></tr><tr><td>").Text(caption);
    html.Tag("</td></tr></table>");
}

void SynWriteNodActor(TActNodContext& context)
{
    TNod* node = context.boundNode;
    TNodWebActNOD* actor = ActorOf(context);
    if (node == nullptr || actor == nullptr) return;
    actor->HideModifyRow();
    // Cleared before the dispatch, so that the controls are drawn disabled and MayChange refuses
    // posts for a node whose value is not saved. The caller's context keeps this change.
    if (!node->IsValueSaved()) context.modify = false;
    // The select comes first on the parameter page; the rows of the chosen representation follow
    // from the dispatch below.
    if (context.op == TWebActorOp::ParamRows && context.paramProp != nullptr && context.html != nullptr) {
        THTMLPage& html = *context.html;
        html.FieldRowBegin(T(TSynText::Representation));
        SynWriteRepresentationSelect(
            html, context.paramProp, 0x3FFF, SynRecommendedSet(node->Class().Info().kind), context.isResource);
        html.FieldRowEnd();
    }
    const R r = SynRepresentationOf(context.paramValue);
    switch (r) {
    case R::CheckBox:
        // A procedure has no state to tick, so the check box, which is also the fallback for an
        // unknown choice, becomes a push button.
        if (node->As<TNodPropProcedure>() != nullptr)
            PushButton(context);
        else
            CheckBox(context);
        break;
    case R::Icon:
        Icon(context);
        break;
    case R::Bar:
    case R::Tank:
        Bar(context, r == R::Tank);
        break;
    case R::PushButton:
        PushButton(context);
        break;
    // The graph only draws. It has no parameters, frame colour or posts, and for a node that is
    // not a resource it writes nothing.
    case R::ResourceGraph:
        if (context.isResource && context.html != nullptr && IsDrawing(context))
            if (auto* ress = node->As<TNodRess>()) ress->WriteGraph(*context.html, 0);
        break;
    // The eight value cells: the input, digital and text forms with and without the name, the
    // caption with its value, and the info icon.
    default:
        ValueCell(context, r);
        break;
    }
    // Comes after the representation, so that the value has already been written to the page when
    // the refresh script is added.
    if (context.op == TWebActorOp::RefreshValue && context.html != nullptr) actor->WriteRefreshScript(*context.html);
}

void SynRenderDateInput(TActNodContext& context)
{
    TNodWebActNOD* actor = ActorOf(context);
    if (actor == nullptr || context.boundNode == nullptr) return;
    if (context.op == TWebActorOp::SetValue) {
        if (MayChange(context)) (void)context.boundNode->SetValueText(context.postedText);
        return;
    }
    if (context.op == TWebActorOp::FrameColor) {
        FrameColour(context);
        return;
    }
    if (context.op != TWebActorOp::Render || context.html == nullptr) return;
    THTMLPage& html = *context.html;
    html.UseScriptLibs(THTMLLib::Calendar);
    NodValueLabelBegin(context, 0, "");
    // The actor's number keeps several date inputs on one page apart: number 7 gives the script
    // variable POP_7 and the element DIV_7.
    const std::string s = "_" + std::to_string(actor->Number());
    // The field and the link take the two element kinds after the context's arg, so the caller
    // must leave both free.
    const std::string field = IdOf(context, context.arg + 1);
    const std::string anchor = IdOf(context, context.arg + 2);
    html.Tag("<INPUT TYPE=\"text\"");
    WriteIdName(html, context, context.arg + 1);
    html.Tag(" VALUE=\"\" SIZE=25>\r<A HREF=\"#\"");
    WriteIdName(html, context, context.arg + 2);
    // The calendar opens beside the link and writes the chosen day into the field as MM/dd/yyyy.
    // That text is what SetValue later hands to the node. The closing "return false" stops the
    // browser from following the "#" link.
    html.Attr("onClick",
        "var POP" + s + " = new CalendarPopup('DIV" + s + "');POP" + s + ".showNavigationDropdowns();POP" + s
            + ".select(document.getElementById('" + field + "'),'" + anchor + "','MM/dd/yyyy'); return false;");
    html.Tag(">Calendrier</A>\r<DIV ID=\"DIV").Text(s);
    // The hidden element in which the calendar appears. Its ID must be the one given to
    // CalendarPopup above.
    html.Tag("\" STYLE=\"position:absolute;top:10px;left:10px;visibility:hidden;background-color:red;"
             "layer-background-color:blue;\"></DIV>\r");
    NodValueLabelEnd(context, "");
}

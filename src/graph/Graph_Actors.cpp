/*
 * Puts graphs and a drop-down list into synoptic pages as web actors. One actor writes an embedded
 * ActiveX object and passes its settings as a parameter text, one feeds the tracks of a prepared
 * graph to the HTML graph control, and one writes a select element from a stored item list. The
 * last two draw through one helper, which RenderBody calls alone and WriteValueScript calls before
 * adding the refresh script. A trace block's graph uses the same control but is reached through a
 * hook, which RegisterGraphActorClasses installs along with the three classes.
 */
#include "graph/Graph_Actors.h"

#include "graph/Graph_CtrlHTML.h"
#include "graph/Graph_Prep.h"
#include "html/HTMLActiveX.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLRequest.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "synoptic/Syn_Synoptique.h"
#include "trace/Fnct_Trace.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "tree/Nod_WebActor.h"

#include <vector>

namespace {

constexpr std::uint8_t kActorFlags = 0xB7;
// The limit holds for the whole joined list with its commas, not for each mask.
constexpr std::size_t kMaskListMax = 255;
// Five fields go with the five mask rows, whose ids run from 20 to 24.
constexpr int kMaskFields = 5;

// Texts of the parameter rows.
constexpr std::int32_t kTextMonoTrace = 9392201; // "Mono-Historical Graphic"
constexpr std::int32_t kTextEditButtons = 9392401;
constexpr std::int32_t kTextTraceAddress = 9392601; // "Historical address"
constexpr std::int32_t kTextPrepList = 9392801; // "Liste des préparations", in English "HTML graph viewer"
constexpr std::int32_t kTextBasicPrep = 9393001; // "Name of the basic custom graph"
constexpr std::int32_t kTextPrepFilter = 9393201; // "Filtering of custom graphs by names"
constexpr std::int32_t kTextTraceJoker = 9393401; // "Joker of Histories' addresses"
constexpr std::int32_t kTextTitle = 9393601;
constexpr std::int32_t kTextFoot = 9363600;
constexpr std::int32_t kTextAllowValidation = 9362000;
constexpr std::int32_t kTextItems = 75162;
// The classes' captions.
constexpr std::int32_t kTextGrphCaption = 9394201; // "Graphics package"
constexpr std::int32_t kTextGraphHtmlCaption = 9394401; // "HTML graph generator"
constexpr std::int32_t kTextDropDownCaption = 9394601; // "Menu Déroulant" (no English field)

void WriteComposed(THTMLPage& html, const std::string& text)
{
    TBuffer listing(text.size() + 1);
    listing.AddStr(text);
    html.ComposedListing(listing);
}

// Starts with one empty field and opens another at each comma, so empty fields keep their place:
// "a,,b" gives "a", "" and "b", and an empty list gives one empty field.
std::vector<std::string> Fields(std::string_view list)
{
    std::vector<std::string> fields(1);
    for (char c : list) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    return fields;
}

// The five mask rows have no member of their own. They share the string m_jurl, and the accessors
// work out from the row's id which field of it is meant.
constexpr TNodPropDecl MaskRow(std::int32_t id, std::string_view name)
{
    TNodPropDecl row = NodProp(id, name, TNodPropVirtualString::StaticClass, kActorFlags);
    row.get = &TNodWebActGrph::GetMask;
    row.set = &TNodWebActGrph::SetMask;
    return row;
}

} // namespace

// Fields count from 1, and a number outside the list gives an empty text: in "a,b", field 2 is "b"
// and field 3 is empty. A short list therefore needs no padding before it is read.
std::string GraphMaskField(std::string_view list, int n)
{
    const std::vector<std::string> fields = Fields(list);
    return n >= 1 && n <= static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(n - 1)] : std::string();
}

// Pads the list to five fields before replacing one, so a later field can be set while earlier
// ones are missing: "a" with n = 3 and "x" becomes "a,,x,,". An n out of range changes no field.
// The joined text is cut at 255 characters, so what is too long is lost from the last fields.
std::string GraphMaskReplace(std::string_view list, int n, std::string_view value)
{
    std::vector<std::string> fields = Fields(list);
    while (fields.size() < kMaskFields) fields.emplace_back();
    if (n >= 1 && n <= static_cast<int>(fields.size())) fields[static_cast<std::size_t>(n - 1)] = std::string(value);
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) out += (i > 0 ? "," : "") + fields[i];
    return out.substr(0, kMaskListMax);
}

// ---------------------------------------------------------------------------------------------------
// The operating control's graph viewer

constinit const TNodPropDecl TNodWebActGrph::kProps[] = {
    NodProp(TActGrphProp::Kind, "Kind", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActGrph::m_kind>(),
    NodProp(TActGrphProp::GRPP, "GRPP", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActGrph::m_grpp>()
        .Cut(63),
    NodProp(TActGrphProp::GRPPS, "GRPPS", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActGrph::m_grpps>()
        .Cut(63),
    NodProp(TActGrphProp::OGRPH, "OGRPH", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActGrph::m_ograph>(),
    NodProp(TActGrphProp::GROPL, "GROPL", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActGrph::m_gropl>(),
    NodProp(TActGrphProp::MOTRA, "MOTRA", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActGrph::m_motra>()
        .Cut(127),
    MaskRow(20, "JURL1"),
    MaskRow(21, "JURL2"),
    MaskRow(22, "JURL3"),
    MaskRow(23, "JURL4"),
    MaskRow(24, "JURL5"),
};
DORVAN_NOD_CLASS_DEF(
    TNodWebActGrph, TNodWebActeur, ClassInfo(1, TNodWebActGrph::kClassCode, kDefaultIcon, kTextGrphCaption))

bool TNodWebActGrph::GetMask(TNod& owner, const TNodPropDecl& row, QodValue& value)
{
    // Row ids 20 to 24 less 19 give fields 1 to 5; SetMask uses the same offset, and the two have
    // to move together if the ids change.
    QodSetString(value, GraphMaskField(static_cast<TNodWebActGrph&>(owner).m_jurl, row.id - 19));
    return true;
}

bool TNodWebActGrph::SetMask(TNod& owner, const TNodPropDecl& row, const QodValue& value)
{
    auto& self = static_cast<TNodWebActGrph&>(owner);
    // The whole list is rebuilt from its present content with one field exchanged, which keeps the
    // other masks.
    self.m_jurl = GraphMaskReplace(self.m_jurl, row.id - 19, QodValueToText(value));
    return true;
}

void TNodWebActGrph::StateChanged(TNodCommand kind)
{
    TNodWebActeur::StateChanged(kind);
    // Defaults are set only at creation; on any other command they would overwrite what the user
    // has stored. The base class has handled the command before them.
    if (kind != TNodCommand::Create) return;
    m_ograph = true;
    m_gropl = true;
    (void)SetPropLong(TActorProp::Width, 600);
    (void)SetPropLong(TActorProp::Height, 400);
}

std::string TNodWebActGrph::AcxParams(std::uint8_t userLevel) const
{
    // Builds a list of entries parted by bars. The two flags are inverted: OGRPH and GROPL are
    // written when their property is false. With the defaults and a user of level 1 the result
    // starts as "GRPH=1|NOP=" and gains nothing but the names and masks that are filled in.
    std::string text = std::string("GRPH=") + (userLevel >= 3 ? "7" : "1") + "|NOP=";
    if (!m_ograph) text += "|OGRPH";
    // The single-trace mode ignores m_gropl and always writes GROPL, and it leaves out the graph
    // names and masks. At level 3 with the address "X" and m_ograph true, the text is
    // "GRPH=7|NOP=|MOTRA=X|GROPL".
    if (m_kind) {
        text += "|MOTRA=" + m_motra + "|GROPL";
        return text;
    }
    if (!m_gropl) text += "|GROPL";
    if (!m_grpp.empty()) text += "|GRPP=" + m_grpp;
    if (!m_grpps.empty()) text += "|GRPPS=" + m_grpps;
    if (!m_jurl.empty()) text += "|JURL=" + m_jurl;
    return text;
}

void TNodWebActGrph::RenderBody(THTMLPage& html, TRenderMode, const WebStyleRec& style)
{
    const auto kind = static_cast<std::uint8_t>(TAcxKind::Operating);
    // The tag is left open so that the ID and the style can still be added as attributes. The ">"
    // that closes it heads the text with the param elements, so nothing but attributes may be
    // written between the two.
    AcxObjectTag(html, kind, -100, -100, TAcxTagEnd::LeaveOpen, "", TAcxDownload::Installed);
    // The caption, the host text and the parameters are attribute values: escaped, blanks kept as blanks. The
    // caption is cut as the element's extra attributes were (69 characters with ' ID=""').
    WriteComposed(html, " ID=\"" + HTMLAttrValueText(GetCaption().substr(0, 63)) + "\"");
    // The effective style of the actor, as the element's own.
    html.WriteStyleAttr(style, TStyleBackground::First);
    std::string host;
    AcxHostAddText(html, kind, host);
    WriteComposed(html,
        ">" + std::string("<param name=language value=\"") + std::to_string(IntlLanguage())
            + "\"><param name=HostAdd value=\"" + HTMLAttrValueText(host) + "\"><param name=AcxParams value=\""
            + HTMLAttrValueText(AcxParams(html.UserLevel())) + "\">");
    // The link stands inside the OBJECT element, where a browser shows it only if it cannot run
    // the object.
    AcxFallbackLink(html);
    html.Tag("</OBJECT>");
}

void TNodWebActGrph::WriteParamRows(THTMLPage& html)
{
    html.WriteNodCheckBoxRow(HTMLIntlText(kTextMonoTrace), true, ChildById(TActGrphProp::Kind));
    html.WriteNodCheckBoxRow(HTMLIntlText(kTextEditButtons), true, ChildById(TActGrphProp::OGRPH));
    // The rows follow AcxParams: in single-trace mode the other settings have no effect, so only
    // the address is offered.
    if (m_kind) {
        html.WriteChildValueRow(HTMLIntlText(kTextTraceAddress), TActGrphProp::MOTRA, 50);
        return;
    }
    html.WriteNodCheckBoxRow(HTMLIntlText(kTextPrepList), true, ChildById(TActGrphProp::GROPL));
    html.WriteChildValueRow(HTMLIntlText(kTextBasicPrep), TActGrphProp::GRPP, 50);
    html.WriteChildValueRow(HTMLIntlText(kTextPrepFilter), TActGrphProp::GRPPS, 50);
    // The loop needs the five ids to be consecutive. Less 19 they give the number in the label, so
    // id 20 is shown as "^1".
    for (std::int32_t id = TActGrphProp::JURL1; id <= TActGrphProp::JURL5; ++id)
        html.WriteChildValueRow(HTMLIntlText(kTextTraceJoker) + " ^" + std::to_string(id - 19), id, 50);
}

// ---------------------------------------------------------------------------------------------------
// The prepared graph drawn in the page

constinit const TNodPropDecl TNodWebActGraphHtml::kProps[] = {
    NodProp(kPropPrepaGrph, "PrepaGrph", TNodAlias::StaticClass, kActorFlags),
    NodProp(kPropHeader, "Header", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActGraphHtml::m_header>(),
    NodProp(kPropFooter, "Footer", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActGraphHtml::m_footer>(),
};
DORVAN_NOD_CLASS_DEF(TNodWebActGraphHtml, TNodWebActeur,
    ClassInfo(1, TNodWebActGraphHtml::kClassCode, kDefaultIcon, kTextGraphHtmlCaption))

void TNodWebActGraphHtml::StateChanged(TNodCommand kind)
{
    TNodWebActeur::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    (void)SetPropBool(kPropHeader, true);
    (void)SetPropBool(kPropFooter, true);
    // The alias is told at creation which class it should point to; Prepared still checks the
    // target by a cast.
    if (auto* alias = dynamic_cast<TNodAlias*>(ChildById(kPropPrepaGrph)))
        alias->SetTargetClass(TNodGrphPrep::StaticClass());
}

// Answers null when the alias is missing, has no target or points to a node of another class;
// DrawPrepGraph then writes nothing.
TNodGrphPrep* TNodWebActGraphHtml::Prepared()
{
    auto* alias = dynamic_cast<TNodAlias*>(ChildById(kPropPrepaGrph));
    TNod* target = alias != nullptr ? alias->GetTarget() : nullptr;
    return target != nullptr ? dynamic_cast<TNodGrphPrep*>(target) : nullptr;
}

void TNodWebActGraphHtml::DrawPrepGraph(THTMLPage& html)
{
    TNodGrphPrep* prep = Prepared();
    if (prep == nullptr) return;
    TGraphSettings settings;
    settings.navigationBar = m_footer;
    settings.legend = m_header;
    settings.fontSize = prep->FontSize();
    settings.background = prep->BckColor();
    settings.defaultScale = prep->Echelle();
    // The end is taken at each drawing, so a refreshed graph moves on to the present.
    settings.endTime = Now();
    settings.height = Height();
    settings.width = Width();
    settings.actor = this;
    settings.actorNumber = Number();
    // The control is used in a fixed order: made with the settings, given its tracks, rendered,
    // then handed back with FreeControl. After that the reference must not be used.
    THTMLCtrlGrphHTML& graph = MakeGraph(html, this, settings);
    // Only children of the track class are visited, which is what allows the static_cast below. A
    // track without a descriptor is skipped, and the others are still drawn.
    for (TNod* child = prep->FirstChildOfClass(TNodGrphTrack::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodGrphTrack::StaticClass())) {
        TGraphTrackDesc desc;
        if (static_cast<TNodGrphTrack*>(child)->Descriptor(desc)) (void)graph.AddTrack(desc);
    }
    graph.Render();
    html.FreeControl(graph);
}

void TNodWebActGraphHtml::RenderBody(THTMLPage& html, TRenderMode, const WebStyleRec&) { DrawPrepGraph(html); }

void TNodWebActGraphHtml::WriteValueScript(THTMLPage& html, const WebStyleRec&)
{
    DrawPrepGraph(html);
    WriteRefreshScript(html);
}

void TNodWebActGraphHtml::WriteParamRows(THTMLPage& html)
{
    html.WriteChildEditRowIntl(TGraphText::CustomGraph, kPropPrepaGrph, 1, 40);
    html.WriteNodCheckBoxRow(HTMLIntlText(kTextTitle), true, ChildById(kPropHeader));
    html.WriteNodCheckBoxRow(HTMLIntlText(kTextFoot), true, ChildById(kPropFooter));
}

// ---------------------------------------------------------------------------------------------------
// The drop-down list

namespace {

// Removes blanks only; tabs and line breaks stay. A text of nothing but blanks becomes empty.
std::string Trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

} // namespace

// Splits the list at bars and each item at its first "=". The part before it is kept as it stands,
// the part after it is trimmed and ends at a second "=". So "1= On |2=Off=x|Auto" gives the pairs
// "1" and "On", "2" and "Off", "Auto" and "Auto".
std::vector<TDropDownItem> GraphDropDownItems(std::string_view list)
{
    std::vector<TDropDownItem> items;
    // Without this test the loop would make one empty item out of an empty list.
    if (list.empty()) return items;
    std::size_t at = 0;
    while (true) {
        const std::size_t bar = list.find('|', at);
        std::string_view item = list.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at);
        // The cut comes before the search for "=", so value and caption together stay within 255
        // characters.
        item = item.substr(0, 255);
        const std::size_t equal = item.find('=');
        if (equal == std::string_view::npos) {
            items.push_back({ std::string(item), Trimmed(item) });
        } else {
            std::string_view rest = item.substr(equal + 1);
            rest = rest.substr(0, rest.find('='));
            items.push_back({ std::string(item.substr(0, equal)), Trimmed(rest) });
        }
        // The end is tested after the item is stored, so a bar at the very end still yields a
        // last, empty item.
        if (bar == std::string_view::npos) break;
        at = bar + 1;
    }
    return items;
}

constinit const TNodPropDecl TNodWebActDropDownList::kProps[] = {
    NodProp(kPropAutoValid, "AutoValid", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActDropDownList::m_autoValid>(),
    NodProp(kPropItemList, "ItemList", TNodVarBLOB::StaticClass, kActorFlags),
    NodProp(kPropValue, "Value", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActDropDownList::m_value>(),
};
DORVAN_NOD_CLASS_DEF(TNodWebActDropDownList, TNodWebActeur,
    ClassInfo(1, TNodWebActDropDownList::kClassCode, kDefaultIcon, kTextDropDownCaption))

std::string TNodWebActDropDownList::ItemList() const
{
    // The cast is there for the child lookup; the list is only read. A missing blob or buffer
    // counts as an empty list.
    auto* blob = dynamic_cast<TNodVarBLOB*>(const_cast<TNodWebActDropDownList*>(this)->ChildById(kPropItemList));
    return blob != nullptr && blob->Buffer() != nullptr ? std::string(blob->Buffer()->View()) : std::string();
}

void TNodWebActDropDownList::DrawDropDown(THTMLPage& html)
{
    // The same id serves as the field's name and as the element's id, and the script below sends
    // this.id as ITEM.
    const std::string id = ElementId(TActorElement::Control);
    std::string text = "<select" + html.ElementStyle() + " name=\"" + id + "\" size=1 id=\"" + id + "\"";
    if (m_autoValid) {
        TNod* page = SynopticPage();
        const std::string url = page != nullptr ? WebNodUrl(page, TSynSubPage::Actors) : std::string();
        // The address is escaped first for the script string and then, with the whole script, for
        // the attribute. The browser undoes these in the opposite order, so the two steps cannot
        // be swapped.
        text += " onChange=\""
            + HTMLAttrScriptEscape("document.WFORM.action='" + JSStrEscape(url) + "?ITEM='+this.id;submit();") + "\"";
    }
    // The options below compare m_value with the item's text before escaping. If no item matches,
    // none is marked and the browser shows the first.
    text += " style=\"width:" + std::to_string(Width()) + "px;\">";
    // Items and the value come from the tree: escaped.
    for (const TDropDownItem& item : GraphDropDownItems(ItemList()))
        text += "<option value=\"" + HTMLAttrValueText(item.value) + "\"" + (item.value == m_value ? " selected" : "")
            + ">" + HTMLAttrValueText(item.caption) + "</option>";
    text += "</select>";
    WriteComposed(html, text);
}

void TNodWebActDropDownList::RenderBody(THTMLPage& html, TRenderMode, const WebStyleRec&) { DrawDropDown(html); }

void TNodWebActDropDownList::WriteValueScript(THTMLPage& html, const WebStyleRec&)
{
    DrawDropDown(html);
    WriteRefreshScript(html);
}

void TNodWebActDropDownList::WriteParamRows(THTMLPage& html)
{
    html.WriteNodCheckBoxRow(HTMLIntlText(kTextAllowValidation), true, ChildById(kPropAutoValid));
    html.FieldRowBegin(HTMLIntlText(kTextItems));
    html.WriteNodBlobTextArea(50, 5, "", html.UserLevel() >= 2, ChildById(kPropItemList), 0);
    html.FieldRowEnd();
}

void TNodWebActDropDownList::ApplyParamForm(THTMLPage& html)
{
    auto* blob = dynamic_cast<TNodVarBLOB*>(ChildById(kPropItemList));
    // The same rights as the text area's: a user of level 2 who may write the list.
    if (blob == nullptr || html.UserLevel() < 2 || !blob->HasAttrib(kAttrWritable) || !html.MayWrite(*blob)) return;
    const THTMLRequest& request = html.Request();
    if (!request.PostedData()) return;
    // The form's own reading stops values at 255 bytes: the item list is read again from the posted body.
    const std::string_view body = request.PostedBody();
    // The text area's field is recognised by the blob's root path.
    const std::string path = blob->GetRootPath();
    std::string name;
    std::string text;
    bool found = false;
    for (std::size_t at = 0; !found && THTMLRequest::ReadPostedPair(body, at, name, 255, kItemListMax, text);)
        found = StrSameText(name, path);
    // A form without the field leaves the stored list alone, while a field posted empty is found
    // and goes on to be stored as an empty text.
    if (!found) return;
    TBuffer whole(text.size() + 1);
    // The value is given the buffer's address, so the buffer has to stay in scope until SetValue
    // has returned.
    whole.AddStr(text);
    QodValue value;
    QodSetBlob(value, &whole);
    (void)blob->SetValue(value);
}

void TNodWebActDropDownList::SetParam(THTMLPage&, std::int16_t, std::string_view text)
{
    // The text is not checked against the items; DrawDropDown only marks the one that equals it.
    m_value = std::string(text.substr(0, 255));
}

// ---------------------------------------------------------------------------------------------------
// A trace block's own graph in its actor

void GraphDrawTraceActor(TNodFnctTrace& block, TWebActorContext& context)
{
    auto* actor = dynamic_cast<TNodWebActeur*>(context.actor);
    if (actor == nullptr || context.html == nullptr) return;
    THTMLPage& html = *context.html;
    TNod* params = context.paramProp;
    // The actor's parameters are read by child id. Both helpers accept a missing parameter node or
    // child: this one then gives an empty text, the next one the caller's fallback.
    const auto text = [params](std::int32_t id) {
        TNod* child = params != nullptr ? params->ChildById(id) : nullptr;
        return child != nullptr ? child->GetValueText() : std::string();
    };
    const auto number = [params](std::int32_t id, double fallback) {
        TNod* child = params != nullptr ? params->ChildById(id) : nullptr;
        return child != nullptr ? child->GetDouble() : fallback;
    };
    TGraphSettings settings;
    // With no parameter the fallback 0 leaves the legend off, and the navigation bar likewise.
    settings.legend = number(6, 0) != 0;
    settings.navigationBar = number(7, 0) != 0;
    settings.fontSize = 10;
    settings.background = "#FFFFFF";
    settings.defaultScale = 900; // clamped to the Year
    settings.endTime = Now();
    settings.height = actor->Height();
    settings.width = actor->Width();
    settings.actor = actor;
    settings.actorNumber = actor->Number();
    THTMLCtrlGrphHTML& graph = MakeGraph(html, actor, settings);
    TGraphTrackDesc desc;
    desc.kind = TGraphTrackKind::Trace;
    // Path, title and unit are cut to the descriptor's own limits before they are stored.
    desc.path = block.GetRootPath().substr(0, TGraphTrackDesc::kPathMax);
    desc.title = block.Title().substr(0, TGraphTrackDesc::kTitleMax);
    desc.unit = text(3).substr(0, TGraphTrackDesc::kUnitMax);
    desc.colour = GraphParseColour(text(1), 0xC0C0C0);
    desc.lineWidth = 1;
    // The cast drops the fraction towards zero, so 1.9 becomes 1.
    desc.timeOffset = static_cast<std::int32_t>(number(2, 0));
    // The range -100 to 100 applies only where a child is missing; a child that holds 0 is taken
    // as 0.
    desc.maximum = number(4, 100);
    desc.minimum = number(5, -100);
    (void)graph.AddTrack(desc);
    graph.Render();
    html.FreeControl(graph);
    // The script follows only when a value is refreshed, as in the WriteValueScript methods above.
    if (context.op == TWebActorOp::RefreshValue) actor->WriteRefreshScript(html);
}

void RegisterGraphActorClasses(TNodClassRegistry& registry)
{
    // GraphDrawTraceActor belongs to no registered class, so trace blocks reach it only through
    // this hook.
    SetTraceActorGraphWriter(&GraphDrawTraceActor);
    registry.Register(TNodWebActDropDownList::StaticClass());
    registry.Register(TNodWebActGrph::StaticClass());
    registry.Register(TNodWebActGraphHtml::StaticClass());
}

/*
 * Draws a component of a synoptic page as an absolutely positioned span and keeps the properties
 * it is drawn from. RenderFrame writes the span with the body inside it, and WriteRefresh later
 * sends a script that updates the same span in the parent document, so both must work out
 * position, size and flash alike. ResolveStyle feeds both: it lays the component's style over the
 * page's and picks one flash from the three state flags. Element ids, built from a kind and the
 * component's number, tie the drawn HTML, the scripts and the clicks together. The parameter page
 * stores a posted form first and then shows the resulting values.
 */
#include "synoptic/Syn_Acteur.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "resources/Ress.h"
#include "resources/Ress_Consigne.h"
#include "synoptic/SynTexts.h"
#include "synoptic/Syn_RenderTool.h"
#include "synoptic/Syn_Synoptique.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kActorFlags = 183;
// The 16 x 16 marker drawn over an auto-size actor in the layout mode.
constexpr std::int32_t kLayoutMarker = 90394;
// 1 puts the caption left of the body, 2 above, 3 right and 4 below; with 0 and 5 LabelShown
// refuses the caption table.
constexpr std::uint8_t kLibAlignMax = 5;
// The flash kinds 6, 7 and 8 draw a board: the frame grows by 2 pixels on each side.
constexpr std::int32_t kBoardWidth = 2;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

bool IsBoard(std::uint8_t flash) { return flash >= 6 && flash <= 8; }

} // namespace

// The flag's one declared child is the link that GetFlag looks up by kLinkId to find the flag's
// target.
constinit const TNodPropDecl TNodPropActorFlag::kProps[] = {
    NodProp(kLinkId, "Link", TNodLinkR::StaticClass, kLinkFlags),
};
// Saved as the virtual Boolean it stands for.
DORVAN_NOD_CLASS_DEF(TNodPropActorFlag, TNodPropVirtualBoolean, TNodPropVirtualBoolean::StaticClass().Info())

TActorCell ActorCellFromKind(std::int32_t kind) { return { kind % 10 + 1, kind / 10 }; }

// ---- properties -------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActeur::kProps[] = {
    NodProp(TActorProp::Identity, "Identity", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActeur::m_identity>()
        .Cut(kIdentityMax),
    NodProp(TActorProp::Hint, "Hint", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActeur::m_hint>()
        .When<&TNodWebActeur::HasHint>(),
    NodProp(TActorProp::Enabled, "Enabled", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActeur::m_enabled>(),
    NodProp(TActorProp::PopUpLink, "PopUpLink", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActeur::m_popUpLink>(),
    NodProp(TActorProp::Left, "Left", TNodPropVirtualShort::StaticClass, kActorFlags).Member<&TNodWebActeur::m_left>(),
    NodProp(TActorProp::Top, "Top", TNodPropVirtualShort::StaticClass, kActorFlags).Member<&TNodWebActeur::m_top>(),
    NodProp(TActorProp::Width, "Width", TNodPropVirtualShort::StaticClass, kActorFlags)
        .Member<&TNodWebActeur::m_width>()
        .When<&TNodWebActeur::HasSize>(),
    NodProp(TActorProp::Height, "Height", TNodPropVirtualShort::StaticClass, kActorFlags)
        .Member<&TNodWebActeur::m_height>()
        .When<&TNodWebActeur::HasSize>(),
    NodProp(TActorProp::Style, "Style", TNodAlias::StaticClass, kActorFlags).When<&TNodWebActeur::HasStyle>(),
    NodProp(TActorProp::LibAlign, "LibAlign", TNodPropVirtualSmall::StaticClass, kActorFlags)
        .Member<&TNodWebActeur::m_libAlign>()
        .Range(0, kLibAlignMax)
        .When<&TNodWebActeur::HasLibAlign>(),
    NodProp(TActorProp::Alarm, "Alarm", TNodPropActorFlag::StaticClass, kActorFlags)
        .Get<&TNodWebActeur::ReadFlag>()
        .Set<&TNodWebActeur::WriteFlag>()
        .When<&TNodWebActeur::HasFlags>(),
    NodProp(TActorProp::Fault, "Fault", TNodPropActorFlag::StaticClass, kActorFlags)
        .Get<&TNodWebActeur::ReadFlag>()
        .Set<&TNodWebActeur::WriteFlag>()
        .When<&TNodWebActeur::HasFlags>(),
    NodProp(TActorProp::Syncro, "Syncro", TNodPropActorFlag::StaticClass, kActorFlags)
        .Get<&TNodWebActeur::ReadFlag>()
        .Set<&TNodWebActeur::WriteFlag>()
        .When<&TNodWebActeur::HasFlags>(),
};
DORVAN_NOD_CLASS_DEF(TNodWebActeur, TNodVarBoolean,
    ClassInfo(
        static_cast<std::uint8_t>(TQodType::Boolean), TNodWebActeur::kClassCode, kDefaultIcon, TSynText::Component))

void TNodWebActeur::StateChanged(TNodCommand kind)
{
    // The base class handles the change first, so the value set below is applied to a node it has
    // already dealt with.
    TNodVarBoolean::StateChanged(kind);
    // The defaults belong to creation alone; applied on other changes, they would turn a component
    // that was set to false back to true.
    if (kind != TNodCommand::Create) return;
    (void)SetBool(true);
    // A class with NoFlagLinks loses the link child of its three flags, so GetFlag finds no alias
    // and takes the kind's own value from GetParamFlag. The loop needs the ids Alarm, Fault and
    // Syncro to be consecutive.
    if ((ClassFlags() & TActorFlag::NoFlagLinks) != 0)
        for (std::int32_t id = TActorProp::Alarm; id <= TActorProp::Syncro; ++id)
            if (TNod* flag = ChildById(id))
                if (TNod* link = flag->ChildById(kLinkId)) (void)flag->DeleteChild(link);
}

// An empty identity falls back to the node's name. That name is not bound by the property's cut,
// hence the cut to kIdentityMax here.
std::string TNodWebActeur::GetCaption() const
{
    const std::string caption = m_identity.empty() ? GetName() : m_identity;
    return caption.substr(0, kIdentityMax);
}

// Shared getter of the three flag properties. It goes through GetFlag rather than reading m_flags,
// so an unlinked flag is brought up to date by being read.
bool TNodWebActeur::ReadFlag(std::int32_t id, QodValue& value)
{
    // The property id gives the index in m_flags: Alarm is 0, Fault 1 and Syncro 2. Any other id
    // is refused before the array is touched.
    const int index = id - TActorProp::Alarm;
    if (index < 0 || index > 2) return false;
    QodSetBool(value, GetFlag(index));
    return true;
}

// Shared setter of the three flag properties. For an unlinked flag the stored value lasts until
// the next GetFlag, which replaces it with the kind's value.
bool TNodWebActeur::WriteFlag(std::int32_t id, const QodValue& value)
{
    const int index = id - TActorProp::Alarm;
    if (index < 0 || index > 2) return false;
    const bool on = QodGetBool(value);
    // Writing the value already held still succeeds but signals no change, so a link that repeats
    // its value causes no needless notification.
    if (m_flags[index] != on) {
        m_flags[index] = on;
        ChangedById(id);
    }
    return true;
}

// ---- element ids ------------------------------------------------------------------------------------------

std::string TNodWebActeur::ElementId(std::int32_t kind) const { return HTMLCtrlName(kind, m_number); }

std::string TNodWebActeur::IdNameText(std::int32_t kind) const { return HTMLCtrlIdNameText(kind, m_number); }

// Packs a grid cell into one element kind, which ActorCellFromKind unpacks: column 3 of row 2
// gives 2 * 10 + 3 - 1 = 22, and 22 gives back column 22 % 10 + 1 = 3 and row 22 / 10 = 2. The
// clamps keep the kind within 10 to 9999, clear of the one-digit kinds; a cell outside the range
// gets the id of the nearest cell inside it.
std::string TNodWebActeur::CellElementId(std::int32_t column, std::int32_t row) const
{
    return ElementId(std::clamp(row, 1, 999) * 10 + std::clamp(column, 1, 10) - 1);
}

// ---- style and flags --------------------------------------------------------------------------------------

bool TNodWebActeur::GetFlag(int index)
{
    if (index < 0 || index > 2) return false;
    TNod* property = ChildById(TActorProp::Alarm + index);
    TNod* link = property != nullptr ? property->ChildById(kLinkId) : nullptr;
    // A link child that exists but has no target counts as unlinked below, so both the alias and
    // its target are tested.
    auto* alias = link != nullptr ? link->As<TNodAlias>() : nullptr;
    // A linked flag follows its target through the link (which writes it); an unlinked one is the kind's.
    if (alias == nullptr || alias->GetTarget() == nullptr) m_flags[index] = GetParamFlag(index);
    return m_flags[index];
}

TNodWebStyle* TNodWebActeur::StyleNode() { return WebStyleOfAlias(ChildById(TActorProp::Style)); }

// Gives the style to draw with and the flash to run. A component without a style node takes the
// page's style unchanged; otherwise its own style is overlaid on the page's.
TActorStyle TNodWebActeur::ResolveStyle(const WebStyleRec& page)
{
    TActorStyle out;
    TNodWebStyle* style = StyleNode();
    out.style = style != nullptr ? WebStyleOverlay(style->Style(), page) : page;
    const WebStyleRec& e = out.style;
    // Syncro comes before fault and fault before alarm, but a state whose flash number is 0 is
    // passed over. With flashSyncro 0, flashFault 7, flashAlarm 3 and all three flags on, the
    // result is 7, which is a board. The number is tested first, so GetFlag is not called for a
    // state that has no flash.
    if (e.flashSyncro != 0 && GetFlag(2))
        out.flash = e.flashSyncro;
    else if (e.flashFault != 0 && GetFlag(1))
        out.flash = e.flashFault;
    else if (e.flashAlarm != 0 && GetFlag(0))
        out.flash = e.flashAlarm;
    return out;
}

// ---- the frame --------------------------------------------------------------------------------------------

void TNodWebActeur::RenderBody(THTMLPage& html, TRenderMode /*mode*/, const WebStyleRec& /*style*/) { html.Text("?"); }

// Live mode adds the flash and the pop-up help; the other modes add the context menu and the
// double-click that open the parameter page. Layout mode also replaces the body of a sized
// component with a cover and adds the caption and a hidden field.
void TNodWebActeur::RenderFrame(THTMLPage& html, TRenderMode mode, const WebStyleRec& page)
{
    if (!IsVisible()) return;
    html.Tag("\r");
    const TActorStyle resolved = ResolveStyle(page);
    std::int32_t r = 0;
    html.UseScriptLibs(0x20);
    // "<span " and the id-and-name text, which starts with its own blank.
    html.Tag("<span  id=\"")
        .Text(ElementId(TActorElement::Frame))
        .Tag("\" name=\"")
        .Text(ElementId(TActorElement::Frame));
    html.Tag("\"");
    if (mode == TRenderMode::Live && m_popUpLink) {
        std::string title;
        std::int32_t length1 = 0;
        std::int32_t length2 = 0;
        std::string text;
        // The pop-up needs GetHint to succeed. Its title falls back to the hint and then to the
        // identity, so the help window has a heading whenever one of the three is filled.
        if (GetHint(title, length1, length2, text)) {
            if (title.empty()) title = m_hint;
            if (title.empty()) title = m_identity;
            // The texts are cut before they are escaped; cutting afterwards could split an escape
            // sequence and break the script string.
            html.Attr("onMouseOver",
                "return WHelp('" + JSStrEscape(title.substr(0, 255)) + "','" + JSStrEscape(text.substr(0, 255))
                    + "',event);");
        }
    }
    if (mode != TRenderMode::Live) {
        // Both menu entries and the double-click use this one URL; the entries differ in their
        // label and in the closing 0 or 1.
        const std::string url = html.NodPageUrl(this, 0, "");
        html.Attr("oncontextmenu",
            "WDivInfo(_GetPosRef(this),_GetPosX(this)+32,_GetPosY(this)+16,'|a>" + JSStrEscape(url) + ">"
                + JSStrEscape(T(TSynText::Edit)) + ">0|a>" + JSStrEscape(url) + ">" + JSStrEscape(T(TSynText::Delete))
                + ">1');return false;");
        // The window name is the same for every component, so a second double-click reuses the
        // open window instead of adding another.
        html.Attr("ondblclick",
            "window.open('" + JSStrEscape(url) + "','Propri\xE9t\xE9s','width=" + std::to_string(kParamWidth)
                + ",height=" + std::to_string(kParamHeight) + ",dependent=yes,scrollbars=yes,resizable=yes');");
    }
    html.Tag(" style=\"");
    if (mode == TRenderMode::Live) {
        html.Tag("WFlash:F").Int(resolved.flash).Tag(";WFlashRun:Fx;");
        if (IsBoard(resolved.flash)) {
            // From here on r widens the frame. A component at left 100 with width 50 is drawn at
            // left 98 with width 54, so it grows evenly around its place. In the other modes r
            // stays 0, as no flash is drawn there.
            r = kBoardWidth;
            html.Tag("border-style:dotted;border-width:2px;");
        }
    } else if (mode == TRenderMode::Layout && !AutoSize()) {
        html.Tag("border-style:dotted;border-width:1px;");
    }
    // The component's number is also its stacking order: where two overlap, the higher number lies
    // on top.
    html.Tag("position:absolute;z-index:").Int(m_number).Tag(";top:").Int(m_top - r).Tag("px;left:");
    html.Int(m_left - r).Tag("px;");
    // An auto-size component gets no width or height, so the browser fits the span to the body.
    if (!AutoSize()) html.Text(HTMLWidthStyleText(m_width + 2 * r)).Text(HTMLHeightStyleText(m_height + 2 * r));
    // The background is left out in layout mode, for classes with NoBackground and for auto-size
    // components.
    if (mode != TRenderMode::Layout && (ClassFlags() & TActorFlag::NoBackground) == 0 && !AutoSize())
        html.Text(HTMLColorStyle(GetFrameColor(resolved.style), TColorUse::Background));
    // Ends the style attribute opened above, so any further style text has to be written before
    // this point.
    html.Tag("\"");
    if (!m_hint.empty()) html.Attr("title", m_hint);
    html.Tag(">\r");
    if (mode == TRenderMode::Layout) {
        if (AutoSize()) {
            // An auto-size component has no stored size to build a cover from, so its real body is
            // drawn and the marker image is laid over its top left corner.
            RenderBody(html, mode, resolved.style);
            html.Tag("\r <img Border=0 style=\"position:absolute;top:0px;left:0px;\" src=\"");
            html.Text(WebLibUrl(kLayoutMarker, TWebLibKind::Gif)).Tag("\">");
        } else {
            // The 2 pixels taken off each dimension make room for the 1-pixel dotted border on
            // both sides.
            SynWriteLayoutCover(html, m_number, m_width - 2, m_height - 2, "", "");
        }
        html.Tag("\r <font style=\"font-family:'Terminal';font-size:8;position:absolute;top:-10;left:0;\">");
        html.Text(GetCaption()).Tag("</font>\r <input");
        // The field's name carries the component's number, which keeps the components apart when
        // the layout form is posted. It is written without a value.
        html.Tag(" id=\"").Text(ElementId(TActorElement::LayoutInput)).Tag("\" name=\"");
        html.Text(ElementId(TActorElement::LayoutInput)).Tag("\" type=\"hidden\">");
    } else {
        RenderBody(html, mode, resolved.style);
    }
    html.Tag("\r</span>\r");
}

// Writes a span with the frame's id into the refresh document, together with a script that moves,
// sizes and flashes the frame of that id in the parent document. The page's style must be the one
// given to RenderFrame, or the refreshed component would change its look.
void TNodWebActeur::WriteRefresh(THTMLPage& html, const WebStyleRec& page)
{
    if (!IsVisible()) return;
    html.Tag("\r<span  id=\"").Text(ElementId(TActorElement::Frame)).Tag("\" name=\"");
    html.Text(ElementId(TActorElement::Frame)).Tag("\">");
    const TActorStyle resolved = ResolveStyle(page);
    // The same widening as in RenderFrame. It is sent on each refresh because the flash may have
    // turned into a board or back since the last one: the left edge of a component at 100 moves
    // between 100 and 98.
    const std::int32_t r = IsBoard(resolved.flash) ? kBoardWidth : 0;
    WriteValueScriptBegin(html, TActorElement::Frame);
    html.AddOnLoadScriptLine("style.pixelTop=" + std::to_string(m_top - r) + ";");
    html.AddOnLoadScriptLine("style.pixelLeft=" + std::to_string(m_left - r) + ";");
    if (!AutoSize()) {
        html.AddOnLoadScriptLine("style.pixelWidth=" + std::to_string(m_width + 2 * r) + ";");
        html.AddOnLoadScriptLine("style.pixelHeight=" + std::to_string(m_height + 2 * r) + ";");
    }
    html.AddOnLoadScriptLine("style.WFlash=\"F" + std::to_string(resolved.flash) + "\";");
    WriteValueScriptEnd(html);
    // The value script comes after the frame's block is closed, so it can open a block of its own
    // for another element.
    WriteValueScript(html, resolved.style);
    html.Tag("\r</span>\r");
}

// Opens a script block in which the lines that follow set properties of the element in the parent
// document without naming it. The null test skips the block when the parent does not hold that
// element. Each call needs a matching WriteValueScriptEnd, or the script is left with an open
// brace.
void TNodWebActeur::WriteValueScriptBegin(THTMLPage& html, std::int32_t kind) const
{
    std::string line
        = "MyNod=parent.document.getElementById(\"" + ElementId(kind) + "\");\rif (MyNod!=null) with(MyNod){";
    html.AddOnLoadScriptLine(line.substr(0, 255));
}

void TNodWebActeur::WriteValueScriptEnd(THTMLPage& html) { html.AddOnLoadScriptLine("};"); }

// Replaces the content of the parent's frame with that of the span of the same id in this
// document. Copying innerHTML leaves the frame's own attributes, such as its position and flash,
// as they were. Nothing is copied unless both spans exist.
void TNodWebActeur::WriteRefreshScript(THTMLPage& html) const
{
    const std::string id = ElementId(TActorElement::Frame);
    html.AddOnLoadScriptLine("MyD=parent.document.getElementById(\"" + id + "\");\r");
    html.AddOnLoadScriptLine("MyS=document.getElementById(\"" + id + "\");\r");
    html.AddOnLoadScriptLine("if ((MyD!=null)&(MyS!=null)){MyD.innerHTML=MyS.innerHTML;};\r");
}

// ---- item links -------------------------------------------------------------------------------------------

TNod* TNodWebActeur::SynopticPage() const { return ParentOfClass(TNodSynoptique::StaticClass()); }

// Gives the address of the page's click sub-page with the element named in ITEM, or an empty
// string when the component is not inside a synoptic page. ITEM is set in the page's own query, so
// the other parameters there are kept and ITEM stays set after the call.
std::string TNodWebActeur::ItemURL(THTMLPage& html, std::int32_t kind)
{
    TNod* page = SynopticPage();
    if (page == nullptr) return {};
    html.SetQueryParam("ITEM", ElementId(kind));
    return WebNodUrl(page, TSynSubPage::Click) + "?" + html.Query();
}

// Writes just the start of the link; the caller writes the content and closes it.
void TNodWebActeur::WriteItemLink(THTMLPage& html, std::int32_t kind)
{
    html.LinkBegin(ItemURL(html, kind), "", TLinkUnderline::No, "");
}

// Writes a button that posts the page's form. Unlike ItemURL it builds a query holding ITEM alone
// and leaves the page's query untouched. The button is disabled when the caller says so or when
// there is no synoptic page to post to.
void TNodWebActeur::WriteItemButton(THTMLPage& html, std::int32_t kind, bool enabled, const WebStyleRec& style,
    std::string_view imageUrl, std::string_view caption)
{
    TNod* page = SynopticPage();
    html.Tag("<button type=\"button\" id=\"").Text(ElementId(kind)).Tag("\" name=\"").Text(ElementId(kind));
    html.Tag("\"");
    if (enabled && page != nullptr) {
        // The click posts the page's form to the click sub-page: a GET of that sub-page changes nothing.
        std::string url = WebNodUrl(page, TSynSubPage::Click) + "?" + UrlParam("ITEM", ElementId(kind));
        url.pop_back(); // the "&" UrlParam ends with
        html.Attr("onClick", "document.WFORM.action='" + JSStrEscape(url) + "';document.WFORM.submit();");
        html.Tag(" style=\"cursor:hand;\"");
    } else {
        html.Tag(" disabled ");
    }
    html.WriteStyleAttr(style, TStyleBackground::First);
    html.Tag(">");
    // An image takes the place of the caption, so the caption is not written when both are given.
    if (!imageUrl.empty())
        html.Tag("<table border=\"0\"><tr><th><td><img border=\"0\" src=\"")
            .Text(HTMLSafeUrl(WebLinkUrl(imageUrl)))
            .Tag("\"></td></tr></table>");
    else
        html.Text(caption);
    html.Tag("</button>");
}

// ---- the caption frame ------------------------------------------------------------------------------------

namespace {

// ActorLabelBegin and ActorLabelEnd share this test, so the table is closed exactly when it was
// opened. Without a component, without a caption or with a position outside 1 to 4, neither writes
// anything.
bool LabelShown(std::string_view caption, const TNodWebActeur* actor)
{
    return actor != nullptr && !caption.empty() && actor->LibAlign() >= 1 && actor->LibAlign() <= 4;
}

} // namespace

// Opens the caption table and leaves a cell open for the body, which the caller writes next.
// Captions to the left or above have to come before the body and are written here; the other two
// are left to ActorLabelEnd.
void ActorLabelBegin(THTMLPage& html, std::string_view caption, const TNodWebActeur* actor, const WebStyleRec& style)
{
    if (!LabelShown(caption, actor)) return;
    html.Tag("<table");
    html.WriteStyleAttr(style, TStyleBackground::Second);
    html.Tag("><tr><td>");
    if (actor->LibAlign() == 1) html.Text(SynCaretToCR(caption)).Tag("</td><td>");
    if (actor->LibAlign() == 2) html.Text(SynCaretToCR(caption)).Tag("</td></tr><tr><td>");
}

// Must be given the same caption and component as ActorLabelBegin, with the position unchanged in
// between; otherwise the table's tags would not match.
void ActorLabelEnd(THTMLPage& html, std::string_view caption, const TNodWebActeur* actor, const WebStyleRec& /*style*/)
{
    if (!LabelShown(caption, actor)) return;
    if (actor->LibAlign() == 3) html.Tag("</td><td>").Text(SynCaretToCR(caption));
    if (actor->LibAlign() == 4) html.Tag("</td></tr><tr><td>").Text(SynCaretToCR(caption));
    html.Tag("</td></tr></table>");
}

// ---- the parameter page -----------------------------------------------------------------------------------

void TNodWebActeur::WriteHTMLPage(THTMLPage& html)
{
    // The parameter page belongs to the page's editor: an installer who may write the page.
    TNod* synoptic = SynopticPage();
    // Access needs user level 3 and the right to write both the component and the synoptic page
    // holding it. A component outside such a page is judged by its own right alone. Clear drops
    // whatever was already written, so a refused user gets nothing but the message.
    if (html.UserLevel() < 3 || !html.MayWrite(*this) || (synoptic != nullptr && !html.MayWrite(*synoptic))) {
        html.Clear();
        html.PageBegin("", 0);
        html.Text(T(TSynText::Denied));
        return;
    }
    html.SetEditMode(true);
    (void)html.ProcessPostedForm();
    // The kind's own parameters are applied after the general fields have been processed, and the
    // write right is asked for again at that point. A plain GET does not get here.
    if (html.IsPostRequest() && html.PostedData() && html.MayWrite(*this)) ApplyParamForm(html);
    // The output starts afresh once the posted values are stored, so the rows below show the new
    // values.
    html.Clear();
    html.ResizeOnLoad(kParamWidth, kParamHeight);
    (void)html.SetSessionVarNod("ActLastParam", this);
    html.SetCompact();
    html.SetRightLabels(true);
    // The Enter key, code 13, does the same as the Validate button. ValidPage submits the form and
    // reloads the opener so that the synoptic page shows the change; the try keeps an opener that
    // was closed meanwhile from raising a script error.
    for (std::string_view line :
        { "window.focus();\rdocument.onkeydown=checkKeycode", "function checkKeycode(e) {", "var keycode;",
            "if (window.event) keycode=window.event.keyCode;", "else if (e) keycode = e.which;", "if(keycode==13){",
            // Without the default, the browser would also submit the form by its first button (Refresh).
            "ValidPage();return false;}}", "function ValidPage(){", "document.WFORM.submit();",
            "try {window.opener.document.location.href=window.opener.document.location.href;}catch(e){}}" })
        html.AddScriptLine(line);
    html.Frame().SetValidateScript("ValidPage();");
    const std::string title = T(TSynText::Component) + " " + T(Class().Info().caption) + " \"" + GetCaption() + "\"";
    html.FormBeginHeader(title.substr(0, 255), GetIcon(),
        HeaderButtons({ THTMLButton::Refresh, THTMLButton::Cancel, THTMLButton::Validate }), 0, this);
    html.FillHeightTableBegin(0, 0);
    html.Tag("<tr><td valign=top><table width=\"100%\"><col width=\"150px\" align=\"right\">");
    html.WriteInfoRow(T(TSynText::Id), std::to_string(m_number));
    html.WriteChildValueRowIntl(TSynText::Legend, TActorProp::Identity, 63);
    if (HasHint()) html.WriteChildValueRowIntl(TSynText::Hint, TActorProp::Hint, 50);
    // This box edits the node itself, which is a Boolean variable set to true on creation, and not
    // one of its child properties.
    html.WriteNodCheckBoxRow(T(TSynText::Visible), true, this);
    html.MultiFieldRowBeginIntl(TSynText::Attribute);
    // The last argument is true for the field that ends its row: Enabled when no PopUpLink
    // follows, and below it Top when an auto-size component has no Width and Height.
    html.MultiFieldRowAddChild(TSynText::Enabled, TActorProp::Enabled, !ShowsPopUpLink());
    if (ShowsPopUpLink()) html.MultiFieldRowAddChild(TSynText::PopUpLink, TActorProp::PopUpLink, true);
    html.MultiFieldRowBeginIntl(TSynText::Position);
    html.MultiFieldRowAddChild(TSynText::Left, TActorProp::Left, false);
    html.MultiFieldRowAddChild(TSynText::Top, TActorProp::Top, AutoSize());
    if (!AutoSize()) {
        html.MultiFieldRowAddChild(TSynText::Width, TActorProp::Width, false);
        html.MultiFieldRowAddChild(TSynText::Height, TActorProp::Height, true);
    }
    if (HasStyle()) WriteStylePickerRow(html, T(TSynText::StyleCaption), ChildById(TActorProp::Style));
    // A class can have a caption position and still hide its row by setting NoLibAlignRow.
    if (HasLibAlign() && (ClassFlags() & TActorFlag::NoLibAlignRow) == 0)
        WriteCaptionPosRow(html, T(TSynText::Legend), ChildById(TActorProp::LibAlign), TCaptionCentre::With);
    if (HasFlags()) {
        // GetFlag is called for its side effect: it brings m_flags of an unlinked flag up to the
        // kind's present value before the rows are written.
        for (int index = 0; index < 3; ++index) (void)GetFlag(index);
        html.WriteChildEditRowIntl(TSynText::Alarm, TActorProp::Alarm, 1, 30);
        html.WriteChildEditRowIntl(TSynText::Fault, TActorProp::Fault, 1, 30);
        html.WriteChildEditRowIntl(TSynText::Syncro, TActorProp::Syncro, 1, 30);
    }
    // The kind adds its own rows here while the table is still open, so it must write whole rows.
    WriteParamRows(html);
    html.Tag("</table></td></tr>");
    html.FillHeightTableEnd();
}

// Tells whether the user of this request may change the node's value. The kind of node decides
// which right counts: the command right for a resource or a set point's value, the ordinary write
// right for the rest.
bool SynMayChangeNode(const THTMLPage& html, TNod& node)
{
    // Comes first because no right of the user makes a node without the writable attribute
    // changeable.
    if (!node.HasAttrib(kAttrWritable)) return false;
    if (auto* ress = node.As<TNodRess>()) return ress->CanCommand(html.Request());
    // A set point's value is its operator's command, as on its status tab: at the resource's command right.
    TNod* parent = node.Parent();
    // The set point is recognised by its parent, and just the SetPoint child takes this path,
    // which asks for level 2 as well as the command right. The parent's other children fall
    // through to MayWrite.
    auto* setPoint = parent != nullptr ? parent->As<TNodRessSetPointXXX>() : nullptr;
    if (setPoint != nullptr && node.ID() == TRessSetPointProp::SetPoint)
        return html.UserLevel() >= 2 && setPoint->CanCommand(html.Request());
    return html.MayWrite(node);
}

void RegisterActorClasses(TNodClassRegistry& registry) { registry.Register(TNodWebActeur::StaticClass()); }

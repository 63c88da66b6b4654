/*
 * Draws and operates four page actors: an inline frame, a clickable zone, a picture that follows a
 * boolean node, and a button. Their settings live in members or aliases published through numbered
 * property tables, and the same numbers recur in the parameter rows and in the child lookups, so
 * they must change together. StateChanged fills the defaults at creation and RenderBody writes the
 * HTML, with click behaviour only in live mode on an enabled actor. Signal and button share
 * SynNavigationScript to turn a URL and a frame into a script, while the zone writes a plain link.
 * Clicks that need the server post the page's form to the click sub-page, naming the element;
 * GetEventScript then toggles the signal's node or gives the button's navigation script.
 */
#include "synoptic/Syn_ActeurNav.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2ToolStr.h"
#include "synoptic/SynTexts.h"
#include "synoptic/Syn_RenderTool.h"
#include "synoptic/Syn_Synoptique.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <cctype>

namespace {

// The same flag byte goes to each property declaration in the four tables below, so changing it
// changes them all at once.
constexpr std::uint8_t kActorFlags = 183;
// Length limit in bytes for the string properties declared with Cut. The Frame properties do not
// use it in their tables, as they are written through WriteFrame.
constexpr std::size_t kTextMax = 255;
// A transparent 1 x 1 picture.
constexpr std::int32_t kClearImage = 19299;
// Limit on the caption drawn as a layer over or under a picture when LibAlign is 5. A shorter
// caption passes whole, since substr stops at the end of the text.
constexpr std::size_t kCentredMax = 70;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

std::string Cut(std::string text)
{
    if (text.size() > kTextMax) text.resize(kTextMax);
    return text;
}

// Writes id and name with one value. The same ElementId is what PostClickScript puts in ITEM and
// what the value scripts address, so an element written another way would no longer be found by
// them.
void WriteIdName(THTMLPage& html, const TNodWebActeur& actor, std::int32_t kind)
{
    const std::string id = actor.ElementId(kind);
    html.Tag(" id=\"").Text(id).Tag("\" name=\"").Text(id).Tag("\"");
}

// A word is a non-empty run of letters, digits and underscores that does not start with a digit:
// "left2" passes, "2left", "a-b" and "" do not. That makes it usable as a bare identifier in a
// script. The cast to unsigned char is needed because the character tests are undefined for
// negative values.
bool IsWord(std::string_view name)
{
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())) != 0) return false;
    return std::all_of(
        name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; });
}

// Follows the alias held by child property id to the node it names. The result is null when the
// child is absent, when it holds no link, or when the link does not resolve, so callers test one
// pointer for all three cases.
TNod* AliasTarget(TNod& actor, std::int32_t id)
{
    TNod* holder = actor.ChildById(id);
    TNodAlias* link = holder != nullptr ? NodLinkOf(*holder) : nullptr;
    return link != nullptr ? link->GetTarget() : nullptr;
}

// Matches without regard to case and anywhere in the text, so "Parent.left" and "myparent" both
// count.
bool ContainsParent(std::string_view frame)
{
    std::string lower(frame);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("parent") != std::string::npos;
}

// The script that posts the page's form to its click sub-page naming the element.
std::string PostClickScript(const TNodWebActeur& actor, std::int32_t kind)
{
    // An actor outside a synoptic page has no form to post, and the empty script makes its click
    // do nothing.
    TNod* page = actor.SynopticPage();
    if (page == nullptr) return {};
    return "document.WFORM.action='"
        + JSStrEscape(WebNodUrl(page, TSynSubPage::Click) + "?ITEM=" + actor.ElementId(kind))
        + "';document.WFORM.submit();";
}

} // namespace

// Accepts the four reserved targets or a dotted path of words no longer than kFrameTargetMax.
// SynNavigationScript copies an accepted frame unquoted into JavaScript, so quotes, brackets,
// spaces and semicolons must not get through here.
bool SynIsFrameTarget(std::string_view frame)
{
    if (frame == "_self" || frame == "_blank" || frame == "_parent" || frame == "_top") return true;
    if (frame.empty() || frame.size() > kFrameTargetMax) return false;
    std::size_t start = 0;
    // Checks one dot-separated part per turn. For "main.left" the dot is at 4, "main" passes,
    // start becomes 5, no further dot is found and "left" ends the loop with true. "main." fails
    // on its empty last part: start is then 5, equal to the size, which substr still allows.
    while (true) {
        const std::size_t dot = frame.find('.', start);
        if (!IsWord(frame.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
            return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// Builds the JavaScript that opens url in frame. The reserved targets are tried first, then the
// frame must pass SynIsFrameTarget, and only then does form matter. An empty result means there is
// nothing to navigate, and callers have to accept it.
std::string SynNavigationScript(std::string_view url, std::string_view frame, std::string_view height,
    std::string_view width, bool toolbar, TNavForm form)
{
    if (url.empty()) return {};
    // Escaped once here because each branch below places the address inside a single-quoted
    // JavaScript string.
    const std::string u = JSStrEscape(WebLinkUrl(url));
    std::string out;
    if (frame == "_blank") {
        // The window's size is numbers only.
        const auto number = [](std::string_view text) {
            // Keeps the digits and drops the rest, so "320px" gives 320 and a text without digits
            // gives an empty size. The sizes are free text properties and end up inside the quoted
            // feature list of window.open.
            std::string digits;
            for (char c : text)
                if (std::isdigit(static_cast<unsigned char>(c)) != 0) digits += c;
            return digits;
        };
        // With height "320", width "700" and no toolbar the features read
        // height=320,width=700,toolbar=No. The window name is left empty, so a repeated click
        // opens another window instead of reusing the first.
        out = "window.open('" + u + "','','height=" + number(height) + ",width=" + number(width)
            + ",toolbar=" + (toolbar ? "Yes" : "No") + "');";
    } else if (frame == "_top") {
        out = "top.location.href='" + u + "';";
    } else if (frame.empty() || frame == "_self") {
        out = "document.location.href='" + u + "';";
    } else if (frame == "_parent") {
        out = "parent.location.href='" + u + "';";
    } else if (!SynIsFrameTarget(frame)) {
        // This test must stay ahead of the branches below, which write the frame name into the
        // script as code.
        return {};
    } else if (form == TNavForm::Button || ContainsParent(frame)) {
        // The frame is used as an object path as it stands: "parent.left" becomes
        // parent.left.location.href='...'. A button may use any accepted path this way, a signal
        // only one that contains "parent".
        out = std::string(frame) + ".location.href='" + u + "';";
    } else if (frame.find('.') != std::string_view::npos) {
        // Only a signal gets here. A path such as "main.left" has no "parent" to start from and
        // cannot serve as a single name in the lookup below, so it gives no script.
        return {};
    } else {
        const std::string f(frame);
        // For a single name such as "left" the script tests document.left in the browser and sets
        // that frame's address when it exists. Otherwise it sets src on what WFrameSearch('left')
        // returns, so the page's own script has to provide that function.
        out = "var MyLink='" + u + "';if (document." + f + ") {" + f + ".document.location.href=MyLink;}else {"
            + "WFrameSearch('" + f + "').src=MyLink;}";
    }
    return Cut(out);
}

// ---- the inline frame -------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActFrame::kProps[] = {
    NodProp(14, "URL", TNodPropVirtualString::StaticClass, kActorFlags).Member<&TNodWebActFrame::m_url>().Cut(kTextMax),
    NodProp(15, "Frame", TNodPropVirtualString::StaticClass, kActorFlags)
        .Get<&TNodWebActFrame::m_frame>()
        .Set<&TNodWebActFrame::WriteFrame>(),
    NodProp(16, "Scrolling", TNodPropVirtualBoolean::StaticClass, kActorFlags).Member<&TNodWebActFrame::m_scrolling>(),
    NodProp(17, "Border", TNodPropVirtualBoolean::StaticClass, kActorFlags).Member<&TNodWebActFrame::m_border>(),
};
DORVAN_NOD_CLASS_DEF(TNodWebActFrame, TNodWebActeur,
    ClassInfo(
        static_cast<std::uint8_t>(TQodType::Boolean), TNodWebActFrame::kClassCode, kDefaultIcon, TSynText::FrameActor))

bool TNodWebActFrame::WriteFrame(std::int32_t id, const QodValue& value)
{
    // Reads come straight from m_frame, but writes take this route so that StoreFrameTarget stands
    // between a posted value and the member.
    return StoreFrameTarget(*this, id, value, m_frame);
}

void TNodWebActFrame::StateChanged(TNodCommand kind)
{
    TNodWebActeur::StateChanged(kind);
    // Defaults are written at creation only; other notifications leave the stored settings alone.
    // The base class runs first, so the sizes set here replace whatever it gave.
    if (kind != TNodCommand::Create) return;
    m_frame = "_parent";
    (void)SetPropShort(TActorProp::Width, 200);
    (void)SetPropShort(TActorProp::Height, 200);
}

void TNodWebActFrame::WriteParamRows(THTMLPage& html)
{
    html.WritePickerRowIntl(TSynText::UrlDestination, 14, 35);
    // A plain text field, unlike the target row of the other actors, because this property gives
    // the frame its own name rather than a destination.
    html.WriteChildValueRowIntl(TSynText::FrameName, 15, 31);
    html.WriteChildFieldRowIntl(TSynText::Scrollings, 16);
    html.WriteChildFieldRowIntl(TSynText::BoardRow, 17);
}

void TNodWebActFrame::RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& /*style*/)
{
    // In the page editor a cover stands in for the frame, so the target page is not loaded there.
    // It is 2 pixels smaller each way: 198 by 198 at the default size.
    if (mode == TRenderMode::Layout) {
        SynWriteLayoutCover(html, Number(), Width() - 2, Height() - 2, "", "");
        return;
    }
    html.Tag("\r<IFRAME marginwidth=\"0\" marginheight=\"0\"");
    // The frame's name is the one the links of the other actors target (a browser reads only the first name
    // attribute); a target that is no frame name leaves it the element's id.
    const std::string id = ElementId(TActorElement::Control);
    html.Tag(" id=\"").Text(id).Tag("\"");
    // A dotted path such as "main.left" is no single name, so the element id is used instead.
    html.Attr("name", IsWord(m_frame) ? m_frame : id);
    const std::string src = SynSafeLinkUrl(HTMLSessionFormUrl(m_url));
    // The attribute is left out both for an empty URL and for one that SynSafeLinkUrl turns into
    // nothing, and the frame then stays blank.
    if (!m_url.empty() && !src.empty()) html.Attr("src", src);
    html.Tag(" allowtransparency=\"true\"");
    // Written only to switch scrolling off; without the attribute the browser shows scroll bars as
    // needed.
    if (!m_scrolling) html.Tag(" scrolling=\"no\"");
    html.Tag(" frameborder=\"").Int(m_border ? 1 : 0).Tag("\"");
    HTMLStyleAttr(html, HTMLWidthStyleText(Width()) + HTMLHeightStyleText(Height()));
    html.Tag(">\r</IFRAME>");
}

// ---- the sensitive zone -----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActZoneLink::kProps[] = {
    NodProp(14, "URL", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActZoneLink::m_url>()
        .Cut(kTextMax),
    NodProp(15, "Frame", TNodPropVirtualString::StaticClass, kActorFlags)
        .Get<&TNodWebActZoneLink::m_frame>()
        .Set<&TNodWebActZoneLink::WriteFrame>(),
    NodProp(16, "ColorCmd", TNodAliasBoolean::StaticClass, kActorFlags),
};
DORVAN_NOD_CLASS_DEF(TNodWebActZoneLink, TNodWebActeur,
    ClassInfo(static_cast<std::uint8_t>(TQodType::Boolean), TNodWebActZoneLink::kClassCode, kDefaultIcon,
        TSynText::SensitiveZone))

bool TNodWebActZoneLink::WriteFrame(std::int32_t id, const QodValue& value)
{
    return StoreFrameTarget(*this, id, value, m_frame);
}

void TNodWebActZoneLink::StateChanged(TNodCommand kind)
{
    TNodWebActeur::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    m_frame = "_parent";
    (void)SetPropShort(TActorProp::Width, 50);
    (void)SetPropShort(TActorProp::Height, 50);
}

// A true command node selects the first background colour, and a false or unresolved one the
// second. RenderBody and WriteValueScript both ask here, so the first drawing and later refreshes
// agree.
std::int32_t TNodWebActZoneLink::GetFrameColor(const WebStyleRec& style)
{
    TNod* command = AliasTarget(*this, 16);
    return command != nullptr && command->GetBool() ? style.background : style.background2;
}

void TNodWebActZoneLink::WriteParamRows(THTMLPage& html)
{
    html.WritePickerRowIntl(TSynText::UrlDestination, 14, 35);
    WriteFrameTargetRow(html, T(TSynText::FrameCaption), ChildById(15));
    html.WriteChildEditRowIntl(TSynText::LinkCmdColour, 16, 1, 30);
}

// The zone is a transparent picture stretched to the actor's size with a client-side image map
// over it. Width and height are written both as the area's corner and as the picture's size, which
// keeps the whole picture sensitive.
void TNodWebActZoneLink::RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style)
{
    // The actor number keeps map names apart on one page: actor 7 gets map_7, which its picture
    // refers to as #map_7. The two must match or the area is not attached to the picture.
    const std::string map = "map_" + std::to_string(Number());
    html.Tag("<map name=\"").Text(map).Tag("\"><area shape=\"rect\" coords=\"0,0,").Int(Width()).Tag(",");
    html.Int(Height()).Tag("\"");
    // Without an href the area is not a link, so the zone can be handled in the editor, or shown
    // disabled, without navigating.
    if (mode == TRenderMode::Live && Enabled()) {
        const std::string href = SynSafeLinkUrl(WebLinkUrl(m_url));
        // An empty or refused URL becomes "#", which keeps the area a link but loads no other
        // page.
        html.Attr("href", href.empty() ? std::string("#") : href);
        if (SynIsFrameTarget(m_frame)) html.Attr("target", m_frame);
    }
    if (!Hint().empty()) html.Attr("title", Hint());
    html.Tag("></map>\r <img");
    WriteIdName(html, *this, TActorElement::Control);
    html.Tag(" src=\"").Text(WebLibUrl(kClearImage, TWebLibKind::Gif)).Tag("\" border=0");
    html.Text(HTMLWidthAttrText(Width())).Text(HTMLHeightAttrText(Height()));
    html.Tag(" usemap=\"#").Text(map).Tag("\"");
    // One style attribute: the style's, then no border and the zone's colour.
    HTMLStyleAttr(html,
        HTMLStyleText(style, TStyleBackground::Second) + "border:none;"
            + HTMLColorStyle(GetFrameColor(style), TColorUse::Background));
    html.Tag(">");
}

void TNodWebActZoneLink::WriteValueScript(THTMLPage& html, const WebStyleRec& style)
{
    const std::int32_t colour = GetFrameColor(style);
    WriteValueScriptBegin(html, TActorElement::Control);
    // A negative colour stands for none, so the refresh empties the inline background rather than
    // sending a colour. Otherwise the colour of the previous state would remain.
    html.AddOnLoadScriptLine(colour < 0 ? std::string("style.backgroundColor=\"\";")
                                        : "style.backgroundColor=\"" + HTMLColorText(colour) + "\";");
    WriteValueScriptEnd(html);
}

// ---- the signal -------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActSignal::kProps[] = {
    NodProp(14, "Value", TNodAliasBoolean::StaticClass, kActorFlags),
    NodProp(15, "IconTrue", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActSignal::m_iconTrue>()
        .Cut(kTextMax),
    NodProp(16, "IconFalse", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActSignal::m_iconFalse>()
        .Cut(kTextMax),
    NodProp(18, "SoundFalse", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActSignal::m_soundFalse>()
        .Cut(kTextMax),
    NodProp(17, "SoundTrue", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActSignal::m_soundTrue>()
        .Cut(kTextMax),
    NodProp(19, "URL", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActSignal::m_url>()
        .Cut(kTextMax),
    NodProp(20, "Frame", TNodPropVirtualString::StaticClass, kActorFlags)
        .Get<&TNodWebActSignal::m_frame>()
        .Set<&TNodWebActSignal::WriteFrame>(),
    NodProp(21, "WinHeight", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActSignal::m_winHeight>()
        .Cut(kTextMax),
    NodProp(22, "WinWidth", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActSignal::m_winWidth>()
        .Cut(kTextMax),
    NodProp(23, "WinToolBar", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActSignal::m_winToolBar>(),
};
DORVAN_NOD_CLASS_DEF(TNodWebActSignal, TNodWebActeur,
    ClassInfo(static_cast<std::uint8_t>(TQodType::Boolean), TNodWebActSignal::kClassCode, kDefaultIcon,
        TSynText::Notification))

bool TNodWebActSignal::WriteFrame(std::int32_t id, const QodValue& value)
{
    return StoreFrameTarget(*this, id, value, m_frame);
}

void TNodWebActSignal::StateChanged(TNodCommand kind)
{
    TNodWebActeur::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    m_iconTrue = "/QIL0307";
    m_iconFalse = "/QIL0308";
    m_frame = "_parent";
    m_winHeight = "320";
    m_winWidth = "700";
}

// An alias that does not resolve reads as false, so the signal then shows its inactive icon and
// sound.
bool TNodWebActSignal::Value()
{
    TNod* target = AliasTarget(*this, 14);
    return target != nullptr && target->GetBool();
}

std::string TNodWebActSignal::NavigationScript() const
{
    return SynNavigationScript(m_url, m_frame, m_winHeight, m_winWidth, m_winToolBar, TNavForm::Signal);
}

void TNodWebActSignal::WriteParamRows(THTMLPage& html)
{
    html.WriteChildEditRowIntl(TSynText::ActivityValue, 14, 1, 30);
    html.WritePickerRowIntl(TSynText::IconActive, 15, 35);
    html.WritePickerRowIntl(TSynText::IconInactive, 16, 35);
    html.WritePickerRowIntl(TSynText::SoundOn, 17, 35);
    html.WritePickerRowIntl(TSynText::SoundOff, 18, 35);
    html.WritePickerRowIntl(TSynText::UrlDestination, 19, 35);
    WriteFrameTargetRow(html, T(TSynText::FrameCaption), ChildById(20));
    // The window settings matter only to the "_blank" branch of SynNavigationScript, so their rows
    // appear only once that target is stored.
    if (m_frame == "_blank") {
        html.WriteChildValueRowIntl(TSynText::WindowHeight, 21, 10);
        html.WriteChildValueRowIntl(TSynText::WindowWidth, 22, 10);
        html.WriteChildFieldRowIntl(TSynText::ShowToolbar, 23);
    }
}

void TNodWebActSignal::RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style)
{
    const bool active = mode == TRenderMode::Live && Enabled();
    const std::string navigation = NavigationScript();
    if (active) {
        // A click posts the page's form (the click sub-page toggles the node); or it navigates.
        const std::string script = m_url.empty() ? PostClickScript(*this, TActorElement::Control) : navigation;
        // The link points to "#" and the handler ends in "return false", which stops the browser
        // from following it and jumping to the top of the page. An empty script thus leaves a
        // click with no effect. With a URL set the click navigates and does not post.
        html.Tag("<a href=#");
        html.Attr("onClick", script + "return false");
        html.Tag(" style=\"cursor:hand;\">");
    }
    // The state is read once so that the icon and the sound of one drawing belong to the same
    // value.
    const bool on = Value();
    const std::string& icon = on ? m_iconTrue : m_iconFalse;
    const std::string& sound = on ? m_soundTrue : m_soundFalse;
    const std::string caption = GetCaption();
    // The caption is fetched once and handed to both label calls, which enclose the picture and
    // have to be given the same values.
    ActorLabelBegin(html, caption, this, style);
    // With LibAlign 5 the picture and the sound go into a lower layer and the caption into one
    // above it. The same test further down closes this div, so both conditions must stay equal.
    if (LibAlign() == 5) html.Tag("<div style=\"position: absolute; left: 0px; top: 0px; z-index:0;\">");
    if (!sound.empty()) {
        // Played by an audio element: browsers know no background sound.
        html.Tag("<audio autoplay");
        WriteIdName(html, *this, TActorElement::Secondary);
        html.Attr("src", SynSafeLinkUrl(HTMLSessionFormUrl(sound))).Tag("></audio>");
    }
    html.Tag("<img");
    WriteIdName(html, *this, TActorElement::Control);
    html.Tag(" src=\"").Text(HTMLSafeUrl(SynPictureUrl(icon))).Tag("\"");
    // The border rule comes after the style's rules because the later declaration wins within one
    // style attribute.
    HTMLStyleAttr(html, HTMLStyleText(style, TStyleBackground::Second) + "border:none;");
    html.Tag(">");
    if (LibAlign() == 5) {
        html.Tag("</div><div style=\"position: absolute; left: 50%; top: 50%; z-index:1\"");
        html.WriteStyleAttr(style, TStyleBackground::Second);
        // The caption is a text: escaped.
        html.Tag(">").Text(caption.substr(0, kCentredMax)).Tag("</div>");
    }
    ActorLabelEnd(html, caption, this, style);
    if (active) html.Tag("</a>");
}

// Updates the drawn signal in place: the picture gets the icon of the current state, and the audio
// element gets its sound when there is one. It relies on the Control and Secondary ids that
// RenderBody wrote.
void TNodWebActSignal::WriteValueScript(THTMLPage& html, const WebStyleRec& /*style*/)
{
    const bool on = Value();
    const std::string& icon = on ? m_iconTrue : m_iconFalse;
    const std::string& sound = on ? m_soundTrue : m_soundFalse;
    WriteValueScriptBegin(html, TActorElement::Control);
    html.AddOnLoadScriptLine("src=\"" + JSStrEscape(SynPictureUrl(icon)) + "\";");
    WriteValueScriptEnd(html);
    if (!sound.empty()) {
        WriteValueScriptBegin(html, TActorElement::Secondary);
        html.AddOnLoadScriptLine("src=\"" + JSStrEscape(SynSafeLinkUrl(WebLinkUrl(sound))) + "\";");
        WriteValueScriptEnd(html);
    }
}

void TNodWebActSignal::GetEventScript(THTMLPage& html, std::int32_t kind, std::string& script)
{
    // The script stays empty on each path; the effect of a signal's click is the toggle of the
    // bound node, not a reply to run in the browser.
    script.clear();
    // The node changes by a POST of the page's form only, at the node's right.
    if (!Enabled() || kind != TActorElement::Control || !html.IsPostRequest()) return;
    TNod* target = AliasTarget(*this, 14);
    // The right is checked on the bound node, not on the actor, so being able to use the page is
    // not enough to switch the node.
    if (target == nullptr || !SynMayChangeNode(html, *target)) return;
    (void)target->SetBool(!target->GetBool());
}

// ---- the button -------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActBouton::kProps[] = {
    NodProp(15, "Action", TNodPropVirtualSmall::StaticClass, kActorFlags)
        .Member<&TNodWebActBouton::m_action>()
        .Range(0, 6),
    NodProp(16, "NoCadre", TNodPropVirtualBoolean::StaticClass, kActorFlags).Member<&TNodWebActBouton::m_noCadre>(),
    NodProp(17, "Icon", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActBouton::m_icon>()
        .Cut(kTextMax),
    NodProp(23, "RollOver", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActBouton::m_rollOver>()
        .Cut(kTextMax),
    NodProp(18, "URL", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActBouton::m_url>()
        .Cut(kTextMax),
    NodProp(19, "Frame", TNodPropVirtualString::StaticClass, kActorFlags)
        .Get<&TNodWebActBouton::m_frame>()
        .Set<&TNodWebActBouton::WriteFrame>(),
    NodProp(20, "WinHeight", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActBouton::m_winHeight>()
        .Cut(kTextMax),
    NodProp(21, "WinWidth", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActBouton::m_winWidth>()
        .Cut(kTextMax),
    NodProp(22, "WinToolBar", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActBouton::m_winToolBar>(),
};
DORVAN_NOD_CLASS_DEF(TNodWebActBouton, TNodWebActTxtStat_,
    ClassInfo(
        static_cast<std::uint8_t>(TQodType::Boolean), TNodWebActBouton::kClassCode, kDefaultIcon, TSynText::Button))

bool TNodWebActBouton::WriteFrame(std::int32_t id, const QodValue& value)
{
    return StoreFrameTarget(*this, id, value, m_frame);
}

void TNodWebActBouton::StateChanged(TNodCommand kind)
{
    // The text actor's own creation comes first, so the button's size of 200 by 25 is set last and
    // stands.
    TNodWebActTxtStat_::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    m_icon = "/QIL0308";
    m_frame = "_parent";
    m_winHeight = "300";
    m_winWidth = "300";
    (void)SetPropShort(TActorProp::Width, 200);
    (void)SetPropShort(TActorProp::Height, 25);
}

void TNodWebActBouton::WriteParamRows(THTMLPage& html)
{
    TNodWebActTxtStat_::WriteParamRows(html);
    WriteActionTypeRow(html, T(TSynText::ActionType), ChildById(15));
    html.WriteChildFieldRowIntl(TSynText::WithoutBoard, 16);
    html.WritePickerRowIntl(TSynText::IconUrl, 17, 35);
    // Property 23 is shown beside the icon it alternates with; the row order is independent of the
    // numbers.
    html.WritePickerRowIntl(TSynText::AlternedIcon, 23, 35);
    html.WritePickerRowIntl(TSynText::UrlDestination, 18, 35);
    WriteFrameTargetRow(html, T(TSynText::FrameCaption), ChildById(19));
    if (m_frame == "_blank") {
        html.WriteChildValueRowIntl(TSynText::WindowHeight, 20, 10);
        html.WriteChildValueRowIntl(TSynText::WindowWidth, 21, 10);
        html.WriteChildFieldRowIntl(TSynText::ShowToolbar, 22);
    }
}

// Gives the handler for the chosen action as text that RenderBody puts into onClick. Case numbers
// are the stored property values and follow the option order in WriteActionTypeRow, so renumbering
// one side changes what saved buttons do.
std::string TNodWebActBouton::ActionScript()
{
    TNod* page = SynopticPage();
    // Applies to each action, also to back and forward, which do not use the page themselves.
    if (page == nullptr) return {};
    switch (m_action) {
    case 1:
        // The quote opened before the address is closed at the start of the next piece, so the
        // browser adds its own this.id: action='...?ITEM='+this.id.
        return "document.WFORM.action='" + JSStrEscape(WebNodUrl(page, TSynSubPage::Actors) + "?ITEM=")
            + "'+this.id;document.WFORM.submit();";
    case 2:
        return "document.WFORM.reset()";
    case 3:
        return "self.location.href='" + JSStrEscape(WebNodUrl(page, TSynSubPage::Actors)) + "';";
    case 4:
        return "history.back()";
    case 5:
        return "history.forward()";
    case 6: {
        TNod* above
            = page->Parent() != nullptr ? page->Parent()->ParentOfClass(TNodSynoptique::StaticClass()) : nullptr;
        // A direct parent that is a synoptic takes precedence over the ancestor found above. With
        // neither, the script is empty and the button does nothing.
        if (page->Parent() != nullptr && page->Parent()->As<TNodSynoptique>() != nullptr) above = page->Parent();
        return above != nullptr ? "parent.location.href='" + JSStrEscape(WebNodUrl(above, 0)) + "';" : std::string();
    }
    // Action 0 ends here. The button's URL is not written into the page by this actor; it comes
    // from GetEventScript in answer to the click.
    default:
        // The click sub-page, by a POST of the page's form.
        return PostClickScript(*this, TActorElement::Control);
    }
}

void TNodWebActBouton::RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style)
{
    const std::string caption = GetCaption();
    ActorLabelBegin(html, caption, this, style);
    // Both forms carry the same id, handler and style. The type "button" matters, since a button
    // element inside a form submits it by default, in addition to the action's script. The closing
    // tag at the end repeats this test.
    if (m_noCadre)
        html.Tag("<span");
    else
        html.Tag("<button type=\"button\"");
    WriteIdName(html, *this, TActorElement::Control);
    std::string cursor;
    const bool live = mode == TRenderMode::Live && Enabled();
    if (live) {
        html.Attr("onClick", ActionScript());
        cursor = "cursor:hand;";
    } else if (mode == TRenderMode::Layout) {
        cursor = "cursor:move;";
    }
    if (!live) html.Tag(" disabled ");
    // One style attribute (a browser reads only the first): the style's rules, the cursor and the size.
    HTMLStyleAttr(html,
        HTMLStyleText(style, TStyleBackground::First) + cursor + HTMLWidthStyleText(Width())
            + HTMLHeightStyleText(Height()));
    html.Tag(">");
    if (!m_icon.empty()) {
        // With LibAlign 5 the caption lies in a layer above the picture and the text. The second
        // div opened here is closed after the table under the same condition.
        if (LibAlign() == 5) {
            html.Tag("<div style=\"position: absolute; left: 0px; top: 0px; z-index:1\">")
                .Text(caption.substr(0, kCentredMax));
            html.Tag("</div><div style=\"position: absolute; left: 0px; top: 0px; z-index:0\">");
        }
        const std::string icon = HTMLSafeUrl(SynPictureUrl(m_icon));
        html.Tag("<table><th><td><img border=\"0\" src=\"").Text(icon).Tag("\"");
        // The handlers swap the picture in the browser alone: entering loads the alternate icon
        // and leaving restores the normal one. Without an alternate no handler is written.
        if (!m_rollOver.empty()) {
            html.Attr("onmouseover", "this.src='" + JSStrEscape(SynPictureUrl(m_rollOver)) + "'");
            html.Attr("onmouseout", "this.src='" + JSStrEscape(SynPictureUrl(m_icon)) + "'");
        }
        html.Tag("></td>");
        if (!Value().empty()) {
            html.Tag("<td ");
            html.WriteStyleAttr(style, TStyleBackground::Second);
            html.Tag(">").Text(Value()).Tag("</td>");
        }
        html.Tag("</th></table>");
        // Without an icon the button holds only its text, and the layered caption is not drawn
        // even when LibAlign is 5.
        if (LibAlign() == 5) html.Tag("</div>");
    } else if (!Value().empty()) {
        html.Text(Value());
    }
    if (m_noCadre)
        html.Tag("</span>");
    else
        html.Tag("</button>");
    ActorLabelEnd(html, caption, this, style);
}

// Answers only for the button's own element while it is enabled; otherwise the script stays empty.
// The Button form lets a dotted path such as "main.left" be addressed directly, where a signal
// would get no script.
void TNodWebActBouton::GetEventScript(THTMLPage& /*html*/, std::int32_t kind, std::string& script)
{
    script.clear();
    if (!Enabled() || kind != TActorElement::Control) return;
    script = SynNavigationScript(m_url, m_frame, m_winHeight, m_winWidth, m_winToolBar, TNavForm::Button);
}

void WriteActionTypeRow(THTMLPage& html, std::string_view label, TNod* node)
{
    if (node == nullptr) return;
    // The bounds keep one option selected whatever the node holds: 9 selects 6 and a negative
    // value selects 0.
    const int value = std::clamp<int>(node->GetSmall(), 0, 6);
    html.FieldRowBegin(label);
    html.SelectBegin(1, 0, false, node->GetRootPath());
    // The position is the stored value: entry 3, refresh, matches case 3 of ActionScript. A new
    // action therefore goes at the end, with the loop bound, the clamp and the property's range
    // raised along with it.
    constexpr std::int32_t kActions[] = { TSynText::HyperLink, TSynText::ActEnable, TSynText::ActCancel,
        TSynText::ActRefresh, TSynText::ActBack, TSynText::ActProceed, TSynText::ActUp };
    for (int n = 0; n < 7; ++n) html.WriteOption(std::to_string(n), T(kActions[n]), n == value);
    html.SelectEnd();
    html.FieldRowEnd();
}

// Enters the four actor classes of this group into the registry. A further actor added to the
// group has to be listed here as well to be registered with them.
void RegisterNavActorClasses(TNodClassRegistry& registry)
{
    for (const TNodClass* cls : { &TNodWebActFrame::StaticClass(), &TNodWebActZoneLink::StaticClass(),
             &TNodWebActSignal::StaticClass(), &TNodWebActBouton::StaticClass() })
        registry.Register(*cls);
}

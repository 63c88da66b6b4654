/*
 * Draws the text, link and input actors of a synoptic page and takes back what the user types into
 * them. A text comes either from the actor's own string property or from a tree node reached
 * through an alias, which is read anew for each drawing and each refresh script. Typed text goes
 * the other way: an enabled input is drawn behind a hidden field holding the text as shown, both
 * fields return through SetParam, and WriteText stores the typed one if it differs and the user
 * may write. Defaults are set in StateChanged, for the Create command alone.
 */
#include "synoptic/Syn_ActeurText.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "synoptic/SynTexts.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::uint8_t kActorFlags = 183;
// Bounds the own texts, both when a property is written and when the caption is copied at
// creation. MaxLength() in the header has its own literal 255, which a change here does not reach.
constexpr std::size_t kTextMax = 255;
// Store pictures the input aids name.
constexpr std::int32_t kCalendarImage = 26610;
constexpr std::int32_t kAidImage = 31115;
constexpr std::int32_t kPaletteImage = 41372;
// The skin colour of text written on a dark background.
constexpr std::uint8_t kLightTextColour = 22;
// Below this sum of red, green and blue a colour counts as dark.
constexpr int kDarkSum = 357;

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// Leaves the table, row, cell and nobr open. The caller writes the content and then calls
// CloseTextTable, which closes them in reverse order.
void OpenTextTable(THTMLPage& html, const WebStyleRec& style)
{
    html.Tag("\r<table border=0 cellspacing=0 cellpadding=0 width=100% ");
    html.WriteStyleAttr(style, TStyleBackground::Second);
    html.Tag(">").Tag("<tr>").Tag("<td>").Tag("<nobr>");
}

// The id-and-name text of an element (IdNameText): ` id="C_..." name="C_..."`.
void WriteIdName(THTMLPage& html, const TNodWebActeur& actor, std::int32_t kind)
{
    // One id serves both attributes: scripts find the element by its id, and the browser posts the
    // field under its name, so the two must stay equal.
    const std::string id = actor.ElementId(kind);
    html.Tag(" id=\"").Text(id).Tag("\" name=\"").Text(id).Tag("\"");
}

void CloseTextTable(THTMLPage& html) { html.Tag("</nobr>").Tag("</td>").Tag("</tr>").Tag("</table>"); }

} // namespace

// ---- the own-text base ------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActTxtStat_::kProps[] = {
    NodProp(TTextActorProp::Value, "Value", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActTxtStat_::m_value>()
        .Cut(kTextMax),
};
DORVAN_NOD_CLASS_DEF(TNodWebActTxtStat_, TNodWebActeur, ClassInfo(1, 0, kDefaultIcon, 0))

void TNodWebActTxtStat_::StateChanged(TNodCommand kind)
{
    TNodWebActeur::StateChanged(kind);
    // The caption is copied once, at creation. A later change of the caption does not alter the
    // text.
    if (kind == TNodCommand::Create) m_value = GetCaption().substr(0, kTextMax);
}

void TNodWebActTxtStat_::WriteParamRows(THTMLPage& html)
{
    html.WriteChildValueRowIntl(TSynText::TextCaption, TTextActorProp::Value, 50);
}

// ---- the node-text base -----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActTxtEd_::kProps[] = {
    NodProp(TTextActorProp::Value, "Value", TNodAliasString::StaticClass, kActorFlags),
};
DORVAN_NOD_CLASS_DEF(TNodWebActTxtEd_, TNodWebActeur, ClassInfo(1, 0, kDefaultIcon, 0))

void TNodWebActTxtEd_::StateChanged(TNodCommand kind)
{
    TNodWebActeur::StateChanged(kind);
    // This text sits in the alias itself. ShownText gives it as long as the alias names no node,
    // so a new actor shows its caption.
    if (kind == TNodCommand::Create) (void)SetPropText(TTextActorProp::Value, GetCaption());
}

// Any of the three steps may end in null: no child 14, a child that is no link, or a link without
// a target. Callers treat each of them as "names nothing" and fall back on the alias's own text.
TNod* TNodWebActTxtEd_::TargetNode()
{
    TNod* holder = ChildById(TTextActorProp::Value);
    TNodAlias* link = holder != nullptr ? NodLinkOf(*holder) : nullptr;
    return link != nullptr ? link->GetTarget() : nullptr;
}

std::string TNodWebActTxtEd_::ShownText()
{
    TNod* target = TargetNode();
    std::string text = target != nullptr ? target->GetValueText() : GetPropText(TTextActorProp::Value);
    // A limit of 0 means no cut here, while MaxLength() reads 0 as 255 for what is written. With a
    // limit of 5, "abcdefg" is shown as "abcde".
    if (m_maxLen > 0 && text.size() > static_cast<std::size_t>(m_maxLen))
        text.resize(static_cast<std::size_t>(m_maxLen));
    return text;
}

bool TNodWebActTxtEd_::WriteText(THTMLPage& html, std::string_view text)
{
    // Cutting first gives both branches below the same bound, whatever length the browser posted.
    text = text.substr(0, static_cast<std::size_t>(MaxLength()));
    TNod* target = TargetNode();
    // Without a target the right asked for is that on the actor itself. The && keeps the alias
    // untouched when that right is missing.
    if (target == nullptr) return html.MayWrite(*this) && SetPropText(TTextActorProp::Value, text);
    // The node takes the text only from a user who may change it.
    if (!SynMayChangeNode(html, *target)) return false;
    // False can also come from the node itself when it does not take the text, so a false result
    // does not always mean a missing right.
    return target->SetValueText(text);
}

void TNodWebActTxtEd_::WriteParamRows(THTMLPage& html)
{
    // The field is as wide as the text may be long, up to 30: a limit of 7 gives 7, a limit of 255
    // gives 30.
    html.WriteChildEditRowIntl(
        TSynText::TextCaption, TTextActorProp::Value, 7, std::clamp<std::int32_t>(MaxLength(), 1, 30));
}

// ---- the icon-text base -----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActTexteIcon_::kProps[] = {
    NodProp(TTextActorProp::Icon, "Icon", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActTexteIcon_::m_icon>()
        .Cut(kTextMax),
};
DORVAN_NOD_CLASS_DEF(TNodWebActTexteIcon_, TNodWebActTxtStat_, ClassInfo(1, 0, kDefaultIcon, 0))

void TNodWebActTexteIcon_::WriteParamRows(THTMLPage& html)
{
    TNodWebActTxtStat_::WriteParamRows(html);
    html.WritePickerRowIntl(TSynText::IconUrl, TTextActorProp::Icon, 35);
}

// ---- the live text ----------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodWebActStatic, TNodWebActTxtEd_,
    ClassInfo(static_cast<std::uint8_t>(TQodType::Boolean), TNodWebActStatic::kClassCode, kDefaultIcon,
        TSynText::TextCaption))

void TNodWebActStatic::StateChanged(TNodCommand kind)
{
    // This class declares no property for the limit, so it is set here. From then on ShownText
    // cuts the node's text to 255 characters.
    if (kind == TNodCommand::Create) m_maxLen = 255;
    TNodWebActTxtEd_::StateChanged(kind);
}

void TNodWebActStatic::RenderBody(THTMLPage& html, TRenderMode /*mode*/, const WebStyleRec& style)
{
    const std::string caption = GetCaption();
    ActorLabelBegin(html, caption, this, style);
    OpenTextTable(html, style);
    html.Tag("<font ");
    // The font element carries the control id because WriteValueScript looks for that element when
    // it refreshes the text in place. Moving the id to an outer element would make the script act
    // on the wrong child.
    WriteIdName(html, *this, TActorElement::Control);
    html.WriteStyleAttr(style, TStyleBackground::Second);
    html.Tag(">").Text(ShownText()).Tag("</font>");
    CloseTextTable(html);
    ActorLabelEnd(html, caption, this, style);
}

void TNodWebActStatic::WriteValueScript(THTMLPage& html, const WebStyleRec& /*style*/)
{
    // The script line names firstChild without an object, so it relies on the begin and end calls
    // to make the control element its scope. An element drawn with an empty text has no child
    // node, and the "if" keeps the assignment from failing then.
    WriteValueScriptBegin(html, TActorElement::Control);
    // The text stays inside its script string whatever it holds.
    html.AddOnLoadScriptLine("if(firstChild) firstChild.nodeValue=\"" + JSStrEscape(ShownText()) + "\";\r");
    WriteValueScriptEnd(html);
}

// ---- the link ---------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActHyperLink::kProps[] = {
    NodProp(TTextActorProp::Url, "URL", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActHyperLink::m_url>()
        .Cut(kTextMax),
    NodProp(TTextActorProp::Frame, "Frame", TNodPropVirtualString::StaticClass, kActorFlags)
        .Get<&TNodWebActHyperLink::m_frame>()
        .Set<&TNodWebActHyperLink::WriteFrame>(),
    NodProp(TTextActorProp::Underline, "Underline", TNodPropVirtualBoolean::StaticClass, kActorFlags)
        .Member<&TNodWebActHyperLink::m_underline>(),
    NodProp(TTextActorProp::Param, "Param", TNodPropVirtualString::StaticClass, kActorFlags)
        .Member<&TNodWebActHyperLink::m_param>()
        .Cut(kTextMax),
};
DORVAN_NOD_CLASS_DEF(TNodWebActHyperLink, TNodWebActTexteIcon_,
    ClassInfo(static_cast<std::uint8_t>(TQodType::Boolean), TNodWebActHyperLink::kClassCode, kDefaultIcon,
        TSynText::HyperLink))

bool TNodWebActHyperLink::WriteFrame(std::int32_t id, const QodValue& value)
{
    return StoreFrameTarget(*this, id, value, m_frame);
}

void TNodWebActHyperLink::StateChanged(TNodCommand kind)
{
    TNodWebActTexteIcon_::StateChanged(kind);
    // "_parent" opens the link in the frame around the one that shows the actor, rather than
    // inside that one.
    if (kind == TNodCommand::Create) m_frame = "_parent";
}

// A parameter of 12 makes the address end in "?ArgScript=12"; with no parameter the address is the
// converted URL alone. The scheme is not checked here: RenderBody passes the result through
// SynSafeLinkUrl before writing it, and any other caller that writes an href has to do the same.
std::string TNodWebActHyperLink::LinkUrl() const
{
    std::string url = WebLinkUrl(m_url);
    // The parameter is a value of the query: coded, so that it can neither end it nor add another.
    if (!m_param.empty()) {
        std::string param = UrlParam("ArgScript", m_param.substr(0, kTextMax));
        param.pop_back(); // the "&" UrlParam ends with
        url += "?" + param;
    }
    return url;
}

void TNodWebActHyperLink::WriteParamRows(THTMLPage& html)
{
    TNodWebActTexteIcon_::WriteParamRows(html);
    html.WritePickerRowIntl(TSynText::UrlDestination, TTextActorProp::Url, 35);
    html.WriteChildValueRowIntl(TSynText::Parameters, TTextActorProp::Param, 50);
    WriteFrameTargetRow(html, T(TSynText::FrameCaption), ChildById(TTextActorProp::Frame));
    html.WriteChildFieldRowIntl(TSynText::Underline, TTextActorProp::Underline);
}

void TNodWebActHyperLink::RenderBody(THTMLPage& html, TRenderMode mode, const WebStyleRec& style)
{
    // Outside the live mode, and for a disabled actor, the same icon and text are drawn without a
    // link, so a click in the editor does not leave the page.
    const bool active = mode == TRenderMode::Live && Enabled();
    const std::string caption = GetCaption();
    ActorLabelBegin(html, caption, this, style);
    OpenTextTable(html, style);
    // A refused address comes back empty. The link is then still drawn, but points to "#".
    const std::string href = SynSafeLinkUrl(LinkUrl());
    if (active)
        html.LinkBegin(href.empty() ? std::string_view("#") : std::string_view(href), m_frame,
            m_underline ? TLinkUnderline::Yes : TLinkUnderline::No, "");
    if (!Icon().empty()) {
        html.WriteImageUrl(SynPictureUrl(Icon()));
        // The space only separates the icon from a text; an icon alone gets none.
        if (!Value().empty()) html.WriteSpaces(1);
    }
    html.Tag("<font");
    html.WriteStyleAttr(style, TStyleBackground::Second);
    html.Tag(">").Text(Value()).Tag("</font>");
    // Tests the same flag as the opening above, which keeps the link's begin and end paired.
    if (active) html.LinkEnd();
    CloseTextTable(html);
    ActorLabelEnd(html, caption, this, style);
}

std::string SynPictureUrl(std::string_view url)
{
    // Only a text of exactly eight characters counts as a library picture: "/QIL0012" is returned
    // as it is, while "/QIL12" goes the way of any other link. The prefix must be all upper or all
    // lower case.
    if (url.size() == 8 && (url.substr(0, 4) == "/QIL" || url.substr(0, 4) == "/qil")) return std::string(url);
    return SynSafeLinkUrl(WebLinkUrl(url));
}

std::string SynSafeLinkUrl(std::string_view url)
{
    // A scheme is letters, digits, "+", "-" and "." before the first ":" that comes before any "/", "?" or "#".
    const std::size_t colon = url.find(':');
    const std::size_t stop = url.find_first_of("/?#");
    // A colon after the first "/", "?" or "#" belongs to the path, query or fragment. In
    // "page?t=10:30" the "?" stands at 4 and the colon at 9, so the text is a relative address and
    // is returned unchanged.
    if (colon == std::string_view::npos || (stop != std::string_view::npos && stop < colon)) return std::string(url);
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.')
            return std::string(url);
        // Lower case makes "HTTP:" pass like "http:". The casts to unsigned char are needed
        // because the ctype functions are undefined for negative char values.
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The list names what is allowed, so any other scheme, "mailto:" included, gives an empty
    // text. Callers must be ready for that.
    if (scheme == "http" || scheme == "https" || scheme == "ftp") return std::string(url);
    return {};
}

// ---- the inputs -------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodWebActInput::kProps[] = {
    NodProp(TTextActorProp::LenMax, "LenMax", TNodPropVirtualShort::StaticClass, kActorFlags)
        .Member<&TNodWebActInput::m_maxLen>()
        .Range(0, 255),
    NodProp(TTextActorProp::InputSize, "InputSize", TNodPropVirtualShort::StaticClass, kActorFlags)
        .Member<&TNodWebActInput::m_inputSize>()
        .Range(1, 255),
    NodProp(TTextActorProp::InputType, "InputType", TNodPropVirtualSmall::StaticClass, kActorFlags)
        .Member<&TNodWebActInput::m_inputType>()
        .Range(0, 3),
};
// The property ids 15 to 18 are used a second time here: they are Icon, Url, Frame and Underline
// in the link classes. That works because neither branch derives from the other; an input class
// must not take those properties over with the same numbers.
DORVAN_NOD_CLASS_DEF(TNodWebActInput, TNodWebActTxtEd_,
    ClassInfo(
        static_cast<std::uint8_t>(TQodType::Boolean), TNodWebActInput::kClassCode, kDefaultIcon, TSynText::TextTyping))

void TNodWebActInput::StateChanged(TNodCommand kind)
{
    TNodWebActTxtEd_::StateChanged(kind);
    // The type is set last. If that runs PropChanged, the length it stores for a normal input is
    // 50 again, the value just given.
    if (kind != TNodCommand::Create) return;
    (void)SetPropShort(TTextActorProp::LenMax, 50);
    (void)SetPropShort(TTextActorProp::InputSize, 30);
    (void)SetPropSmall(TTextActorProp::InputType, 0);
}

void TNodWebActInput::PropChanged(TNod& node)
{
    // Only the actor's own InputType child is handled here; other changes go to the base class,
    // which is not told of this one.
    if (node.Parent() == this && node.ID() == TTextActorProp::InputType) {
        const TInputType type = InputType();
        // A colour needs 7 characters for "#RRGGBB"; durations keep the 50 of normal inputs. A
        // change of type therefore replaces a length the user had set by hand.
        const std::int16_t length = type == TInputType::Date ? 10 : type == TInputType::Colour ? 7 : 50;
        UpdateShort(TTextActorProp::LenMax, length, m_maxLen);
        return;
    }
    TNodWebActTxtEd_::PropChanged(node);
}

void TNodWebActInput::WriteParamRows(THTMLPage& html)
{
    TNodWebActTxtEd_::WriteParamRows(html);
    html.WriteChildValueRowIntl(TSynText::MaxChars, TTextActorProp::LenMax, 5);
    html.WriteChildValueRowIntl(TSynText::VisibleChars, TTextActorProp::InputSize, 5);
    WriteInputTypeRow(html, ChildById(TTextActorProp::InputType));
}

void TNodWebActInput::RenderBody(THTMLPage& html, TRenderMode /*mode*/, const WebStyleRec& style)
{
    const TInputType type = InputType();
    if (type == TInputType::Date) html.UseScriptLibs(THTMLLib::Calendar);
    if (type == TInputType::Duration) html.UseScriptLibs(THTMLLib::Seconds);
    if (type == TInputType::Colour) html.UseScriptLibs(THTMLLib::ColorPicker);
    const std::string caption = GetCaption();
    // Read once, so that the hidden field and the control hold the same text even if the node
    // changes during the drawing. SetParam compares the two later.
    const std::string text = ShownText();
    ActorLabelBegin(html, caption, this, style);
    // Has to stand before the control: browsers post fields in document order, and SetParam needs
    // the drawn value before the typed one arrives.
    WriteDrawnValue(html, text);
    html.Tag("<input");
    WriteIdName(html, *this, TActorElement::Control);
    html.Tag(" type=text size=\"").Int(m_inputSize).Tag("\" ");
    HTMLValueAttr(html, text);
    html.Tag(" maxlength=\"").Int(MaxLength()).Tag("\"");
    // Browsers still post a readonly field. SetParam drops it by its own Enabled() test, so both
    // tests are needed.
    if (!Enabled()) html.Tag(" readonly");
    // One style attribute: a browser reads only the first of an element's attributes of one name, so the
    // colour of a colour input joins the style's declarations.
    std::string css = HTMLStyleText(style, TStyleBackground::First);
    if (type == TInputType::Colour) {
        // Only a colour text gives a colour: "#RRGGBB" or six hexadecimal digits.
        QodValue typed;
        QodSetString(typed, text);
        const std::int32_t colour = ColorFromValue(typed, -1);
        if (colour >= 0) {
            // Appended after the style's own declarations because in CSS the later declaration of
            // a property wins.
            css += HTMLColorStyle(colour, TColorUse::Background);
            // The order of the three channels does not matter for a sum. "#804020" gives 128 + 64
            // + 32 = 224, below 357, so the light text colour is added; "#FFFF00" gives 510 and
            // keeps the style's colour.
            const int sum = ((colour >> 16) & 0xFF) + ((colour >> 8) & 0xFF) + (colour & 0xFF);
            if (sum < kDarkSum) css += "color:" + html.SkinColorText(kLightTextColour) + ";";
        }
    }
    HTMLStyleAttr(html, css);
    if (type == TInputType::Date) {
        html.Tag(" onfocus=\"WCalendar(this,").Int(kCalendarImage).Tag(");\" onchange=\"WCalendarDoClose();\"");
    }
    html.Tag(">");
    // The id goes into the calls below without quotes: browsers expose an element's id as a global
    // name, so the scripts receive the element itself. The id must therefore remain a valid script
    // identifier.
    const std::string field = ElementId(TActorElement::Control);
    if (type == TInputType::Duration) {
        html.WriteLibImageBegin(kAidImage);
        html.Attr("alt", T(TSynText::SecondsHelp));
        html.Tag(" style=\"cursor:pointer;position:relative;\"");
        // Each text stands between single quotes in the call, so it is escaped; an apostrophe in a
        // translated title would otherwise end the string.
        html.Attr("onclick",
            "WFctTimeToSec(this," + field + ",'" + JSStrEscape(WebLibUrl(kCalendarImage, TWebLibKind::ByContent))
                + "','" + JSStrEscape(T(TSynText::SecondsTitle)) + "','" + JSStrEscape(T(TSynText::DayLetter)) + "','"
                + JSStrEscape(T(TSynText::HourLetter)) + "','','');");
        html.Tag(">");
    } else if (type == TInputType::Colour) {
        html.WriteLibImageBegin(kAidImage);
        html.Attr("alt", T(TSynText::ChooseColour));
        html.Tag(" style=\"cursor:pointer;position:relative;\"");
        html.Attr("onclick",
            "WColorPicker(this," + field + ",'" + JSStrEscape(T(TSynText::ChooseColour)) + "','"
                + JSStrEscape(WebLibUrl(kPaletteImage, TWebLibKind::ByContent)) + "','middle');");
        html.Tag(">");
    }
    ActorLabelEnd(html, caption, this, style);
}

void TNodWebActInput::WriteValueScript(THTMLPage& html, const WebStyleRec& /*style*/)
{
    // An enabled input is never refreshed: the refresh would overwrite what the operator is typing.
    if (Enabled()) return;
    WriteValueScriptBegin(html, TActorElement::Control);
    html.AddOnLoadScriptLine("value=\"" + JSStrEscape(ShownText()) + "\";\r");
    WriteValueScriptEnd(html);
}

void TNodWebActInput::WriteDrawnValue(THTMLPage& html, std::string_view text)
{
    // A disabled input accepts nothing back, so it needs no value to compare with.
    if (!Enabled()) return;
    html.Tag("<input type=\"hidden\"");
    WriteIdName(html, *this, kDrawnValue);
    html.Attr("value", text).Tag(">");
}

// Called for each posted field of the actor. With "12" drawn, a posted "12" leaves the node alone
// and "15" is written; without the hidden field nothing can be compared, and the typed text is
// written in any case.
void TNodWebActInput::SetParam(THTMLPage& html, std::int16_t kind, std::string_view text)
{
    if (!Enabled()) return;
    // The value drawn comes first in the form: an input posted unchanged with another control of the page
    // leaves the node alone, so that a change made meanwhile elsewhere is not undone.
    if (kind == kDrawnValue) {
        // Cut exactly like the typed text below, so that two equal texts cannot differ through
        // their length alone.
        m_drawn = std::string(text.substr(0, static_cast<std::size_t>(MaxLength())));
        m_drawnPosted = true;
        return;
    }
    if (kind != TActorElement::Control) return;
    const std::string_view typed = text.substr(0, static_cast<std::size_t>(MaxLength()));
    const bool unchanged = m_drawnPosted && typed == m_drawn;
    // Reset after use, so that a later post without a drawn value is not compared with this old
    // one.
    m_drawnPosted = false;
    // WriteText gets the uncut text and cuts it itself. A refused write is dropped silently.
    if (!unchanged) (void)WriteText(html, text);
}

constinit const TNodPropDecl TNodWebActInputNote::kProps[] = {
    NodProp(TTextActorProp::Rows, "Rows", TNodPropVirtualShort::StaticClass, kActorFlags)
        .Member<&TNodWebActInputNote::m_rows>()
        .Range(1, 100),
};
DORVAN_NOD_CLASS_DEF(TNodWebActInputNote, TNodWebActInput,
    ClassInfo(static_cast<std::uint8_t>(TQodType::Boolean), TNodWebActInputNote::kClassCode, kDefaultIcon,
        TSynText::TextNote))

void TNodWebActInputNote::StateChanged(TNodCommand kind)
{
    TNodWebActInput::StateChanged(kind);
    // The base has already given the note the defaults of an input: 50 characters, 30 columns and
    // the normal type.
    if (kind == TNodCommand::Create) (void)SetPropShort(TTextActorProp::Rows, 4);
}

void TNodWebActInputNote::WriteParamRows(THTMLPage& html)
{
    TNodWebActInput::WriteParamRows(html);
    html.WriteChildValueRowIntl(TSynText::RowsCount, TTextActorProp::Rows, 5);
}

// The input type is inherited but plays no part in this drawing: no aid, script library or typed
// colour is added, so the style can be written directly.
void TNodWebActInputNote::RenderBody(THTMLPage& html, TRenderMode /*mode*/, const WebStyleRec& style)
{
    const std::string caption = GetCaption();
    ActorLabelBegin(html, caption, this, style);
    WriteDrawnValue(html, ShownText());
    html.Tag("<textarea");
    WriteIdName(html, *this, TActorElement::Control);
    html.Tag(" cols=\"").Int(m_inputSize);
    html.Tag("\" rows=\"").Int(m_rows).Tag("\"");
    html.Tag(" maxlength=\"").Int(MaxLength()).Tag("\"");
    if (!Enabled()) html.Tag(" readonly");
    html.WriteStyleAttr(style, TStyleBackground::First);
    html.Tag(">").TextAreaText(ShownText()).Tag("</textarea>");
    ActorLabelEnd(html, caption, this, style);
}

void TNodWebActInputNote::WriteValueScript(THTMLPage& html, const WebStyleRec& /*style*/)
{
    if (Enabled()) return;
    WriteValueScriptBegin(html, TActorElement::Control);
    // The content of a text area is a child text node, hence firstChild here where the one-line
    // input sets its value.
    html.AddOnLoadScriptLine("if(firstChild) firstChild.nodeValue=\"" + JSStrEscape(ShownText()) + "\";\r");
    WriteValueScriptEnd(html);
}

// ---- the input-type row -----------------------------------------------------------------------------------

void WriteInputTypeRow(THTMLPage& html, TNod* node)
{
    if (node == nullptr) return;
    // A stored value outside the range still selects an option: 9 selects 3 (colour), -1 selects 0
    // (normal).
    const int value = std::clamp<int>(node->GetSmall(), 0, 3);
    html.FieldRowBegin(T(TSynText::Kind));
    html.SelectBegin(1, 0, false, node->GetRootPath());
    constexpr std::int32_t kChoices[]
        = { TSynText::InputNormal, TSynText::InputDate, TSynText::InputDuration, TSynText::InputColour };
    // The option's number is the value of TInputType, so the texts in kChoices must keep the order
    // of that enum.
    for (int n = 0; n < 4; ++n) html.WriteOption(std::to_string(n), T(kChoices[n]), n == value);
    html.SelectEnd();
    html.FieldRowEnd();
}

void RegisterTextActorClasses(TNodClassRegistry& registry)
{
    // The editor looks actor classes up by code in the registry, so a new actor class of this
    // group has to be added to this list to be found there.
    for (const TNodClass* cls :
        { &TNodWebActTxtStat_::StaticClass(), &TNodWebActTxtEd_::StaticClass(), &TNodWebActTexteIcon_::StaticClass(),
            &TNodWebActStatic::StaticClass(), &TNodWebActHyperLink::StaticClass(), &TNodWebActInput::StaticClass(),
            &TNodWebActInputNote::StaticClass() })
        registry.Register(*cls);
}

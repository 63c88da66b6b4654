/*
 * Keeps the web styles and their pages. A style node holds one record, and its properties read and
 * write that record through one getter and one setter that switch on the property id. Incoming
 * values are normalised before they are stored, and a change is reported only when the record
 * really differs. The folder records itself in the resources context, which is how the picker row
 * finds the styles. Its page is a frameset with a list and a style editor; posted forms are
 * handled before anything is drawn. A negative colour means unset, as does zero or empty in the
 * other fields.
 */
#include "synoptic/Syn_Style.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLWebText.h"
#include "resources/ResourcesContext.h"
#include "store/StoreItems.h"
#include "synoptic/SynTexts.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <array>

namespace {

std::string T(std::int32_t number) { return HTMLIntlText(number); }

// Plain comparisons rather than the C library's isxdigit, which is undefined for a negative char.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Folds all negative numbers into -1, the single value for no colour. The parameter is 64 bits
// wide so that an oversized number is cut to kColorMax instead of wrapping.
std::int32_t ClampColor(std::int64_t colour)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(colour, -1, kColorMax));
}

// Limits before narrowing: with high 3, 300 becomes 3 and -5 becomes 0, while a bare cast would
// turn 300 into 44.
std::uint8_t Clamp8(std::int64_t value, std::uint8_t high)
{
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, high));
}

std::int64_t NumberOf(const QodValue& value)
{
    switch (value.type) {
    case TQodType::Single:
    case TQodType::Double:
        // Converting a floating value outside the integer's range is undefined, so a large one is
        // first held to the 32-bit range.
        return static_cast<std::int64_t>(std::clamp(QodGetDouble(value), -2147483648.0, 2147483647.0));
    case TQodType::Nil:
    case TQodType::Boolean:
    case TQodType::Small:
    case TQodType::Short:
    case TQodType::Long:
    case TQodType::String:
    case TQodType::Blob:
        return QodGetLong(value);
    }
    return 0;
}

} // namespace

// ---- records ----------------------------------------------------------------------------------------------

WebStyleRec WebStyleRecDefault() { return WebStyleRec {}; }

// Lays a style over a base: a field the style leaves unset keeps the base's value. Colour 0 counts
// as set, because unset colours are negative; in the other fields 0 or empty means unset, so an
// overlay cannot bring such a field back to 0. Text colour -1 and size 14 over colour 255 and size
// 10 give colour 255 and size 14.
WebStyleRec WebStyleOverlay(const WebStyleRec& style, const WebStyleRec& base)
{
    WebStyleRec out = base;
    const auto colour = [](std::int32_t mine, std::int32_t& field) {
        if (mine >= 0) field = mine;
    };
    const auto small = [](auto mine, auto& field) {
        if (mine != 0) field = mine;
    };
    colour(style.textColour, out.textColour);
    colour(style.background, out.background);
    colour(style.background2, out.background2);
    colour(style.shadowColour, out.shadowColour);
    if (!style.fontName.empty()) out.fontName = style.fontName;
    small(style.fontSize, out.fontSize);
    small(style.fontStyle, out.fontStyle);
    small(style.verticalAlign, out.verticalAlign);
    small(style.textAlign, out.textAlign);
    if (style.transparency > 0) out.transparency = style.transparency;
    small(style.flashAlarm, out.flashAlarm);
    small(style.flashFault, out.flashFault);
    small(style.flashSyncro, out.flashSyncro);
    return out;
}

// ---- colour texts -----------------------------------------------------------------------------------------

std::int32_t ColorFromValue(const QodValue& value, std::int32_t current)
{
    // A value that is not a string is taken as the colour number itself. For texts, returning
    // current stands for no change, which lets callers detect a change by comparing.
    if (value.type != TQodType::String) return ClampColor(NumberOf(value));
    std::string_view text = value.text;
    if (text.empty() || text == ".") return current;
    if (text == "---") return -1;
    // #FF8000 and FF8000 are the same colour. One sign is removed, so a text with two fails the
    // length test below.
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Anything but six hexadecimal digits is not a colour: it changes nothing.
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), IsHexDigit)) return current;
    return ClampColor(HTMLParseColor(text, current));
}

// Stores a colour in a field of the caller's node and reports the property only when the colour
// differs. A malformed text also returns true: it is handled by keeping the old colour.
bool StorePropColorText(TNod& node, std::int32_t id, const QodValue& value, std::int32_t& field)
{
    const std::int32_t colour = ColorFromValue(value, field);
    if (colour != field) {
        field = colour;
        node.ChangedById(id);
    }
    return true;
}

QodValue ColorValueText(std::int32_t colour)
{
    QodValue value;
    QodSetString(value, HTMLColorText(colour));
    return value;
}

bool StoreFrameTarget(TNod& node, std::int32_t id, const QodValue& value, std::string& field)
{
    (void)node.StorePropStrCut(id, value, field, kFrameTargetMax);
    return true;
}

// Drops control characters and those that could end a style declaration or an attribute, and keeps
// the rest in order: Arial";x becomes Arialx. Spaces, commas and bytes above 127 stay. The limit
// counts kept bytes, so dropped ones use up no room.
std::string CleanFontName(std::string_view name)
{
    std::string out;
    for (char c : name) {
        // Unsigned, because a byte above 127 may be negative as a plain char and would then pass
        // for a control character.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) continue;
        if (std::string_view(";{}:\"'<>\\").find(c) != std::string_view::npos) continue;
        out += c;
        if (out.size() == kWebStyleFontNameMax) break;
    }
    return out;
}

// ---- the colour property ----------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodPropWSColor, TNodPropVirtualString, TNodPropVirtualString::StaticClass().Info())

bool TNodPropWSColor::GetValue(QodValue& value)
{
    value = ColorValueText(m_color);
    return true;
}

bool TNodPropWSColor::SetValue(const QodValue& value)
{
    // The same rule as in StorePropColorText, applied to this node's own colour.
    const std::int32_t colour = ColorFromValue(value, m_color);
    if (colour != m_color) {
        m_color = colour;
        Changed();
    }
    return true;
}

// ---- the style --------------------------------------------------------------------------------------------

namespace {
constexpr std::uint8_t kStyleFlags = 183;
}

// The entries share one getter and one setter, so the id alone selects the field; a new property
// needs an entry here and a case in both ReadField and WriteField. Colours are declared as strings
// because they are read as colour text.
constinit const TNodPropDecl TNodWebStyle::kProps[] = {
    NodProp(TWebStyleProp::TextColor, "TextColor", TNodPropVirtualString::StaticClass, kStyleFlags)
        .Get<&TNodWebStyle::ReadField>()
        .Set<&TNodWebStyle::WriteField>(),
    NodProp(TWebStyleProp::BackColor, "BackColor", TNodPropVirtualString::StaticClass, kStyleFlags)
        .Get<&TNodWebStyle::ReadField>()
        .Set<&TNodWebStyle::WriteField>(),
    NodProp(TWebStyleProp::FrameColor, "FrameColor", TNodPropVirtualString::StaticClass, kStyleFlags)
        .Get<&TNodWebStyle::ReadField>()
        .Set<&TNodWebStyle::WriteField>(),
    NodProp(TWebStyleProp::ShadowColor, "ShadowColor", TNodPropVirtualString::StaticClass, kStyleFlags)
        .Get<&TNodWebStyle::ReadField>()
        .Set<&TNodWebStyle::WriteField>(),
    NodProp(TWebStyleProp::FontName, "FontName", TNodPropVirtualString::StaticClass, kStyleFlags)
        .Get<&TNodWebStyle::ReadField>()
        .Set<&TNodWebStyle::WriteField>(),
    NodProp(TWebStyleProp::FontSize, "FontSize", TNodPropVirtualShort::StaticClass, kStyleFlags)
        .Get<&TNodWebStyle::ReadField>()
        .Set<&TNodWebStyle::WriteField>(),
    NodProp(TWebStyleProp::FontStyle, "FontStyle", TNodPropVirtualSmall::StaticClass, kStyleFlags)
        .Get<&TNodWebStyle::ReadField>()
        .Set<&TNodWebStyle::WriteField>(),
    NodProp(TWebStyleProp::AlignV, "AlignV", TNodPropVirtualSmall::StaticClass, kStyleFlags)
        .Get<&TNodWebStyle::ReadField>()
        .Set<&TNodWebStyle::WriteField>(),
    NodProp(TWebStyleProp::AlignH, "AlignH", TNodPropVirtualSmall::StaticClass, kStyleFlags)
        .Get<&TNodWebStyle::ReadField>()
        .Set<&TNodWebStyle::WriteField>(),
    NodProp(TWebStyleProp::Opacity, "Opacity", TNodPropVirtualSmall::StaticClass, kStyleFlags)
        .Get<&TNodWebStyle::ReadField>()
        .Set<&TNodWebStyle::WriteField>(),
    NodProp(TWebStyleProp::FKindAlarm, "FKindAlarm", TNodPropVirtualSmall::StaticClass, kStyleFlags)
        .Get<&TNodWebStyle::ReadField>()
        .Set<&TNodWebStyle::WriteField>(),
    NodProp(TWebStyleProp::FKindFault, "FKindFault", TNodPropVirtualSmall::StaticClass, kStyleFlags)
        .Get<&TNodWebStyle::ReadField>()
        .Set<&TNodWebStyle::WriteField>(),
    NodProp(TWebStyleProp::FKindSyncro, "FKindSyncro", TNodPropVirtualSmall::StaticClass, kStyleFlags)
        .Get<&TNodWebStyle::ReadField>()
        .Set<&TNodWebStyle::WriteField>(),
};
DORVAN_NOD_CLASS_DEF(TNodWebStyle, TNodVarStr63,
    ClassInfo(
        static_cast<std::uint8_t>(TQodType::String), TNodWebStyle::kClassCode, kDefaultIcon, TSynText::StyleCaption))

std::string TNodWebStyle::GetCaption() const
{
    // The node's own value is the legend. An empty one falls back to the node's name, and the cut
    // to 63 bytes applies to either.
    std::string legend = m_value;
    if (legend.empty()) legend = GetName();
    return legend.substr(0, 63);
}

bool TNodWebStyle::ReadField(std::int32_t id, QodValue& value)
{
    switch (id) {
    case TWebStyleProp::TextColor:
        value = ColorValueText(m_style.textColour);
        return true;
    case TWebStyleProp::BackColor:
        value = ColorValueText(m_style.background);
        return true;
    case TWebStyleProp::FrameColor:
        value = ColorValueText(m_style.background2);
        return true;
    case TWebStyleProp::ShadowColor:
        value = ColorValueText(m_style.shadowColour);
        return true;
    case TWebStyleProp::FontName:
        QodSetString(value, m_style.fontName);
        return true;
    case TWebStyleProp::FontSize:
        QodSetShort(value, m_style.fontSize);
        return true;
    case TWebStyleProp::FontStyle:
        // The byte fields are carried as signed small integers; WriteChoiceRow casts back to
        // unsigned before it uses them.
        QodSetSmall(value, static_cast<std::int8_t>(m_style.fontStyle));
        return true;
    case TWebStyleProp::AlignV:
        QodSetSmall(value, static_cast<std::int8_t>(m_style.verticalAlign));
        return true;
    case TWebStyleProp::AlignH:
        QodSetSmall(value, static_cast<std::int8_t>(m_style.textAlign));
        return true;
    case TWebStyleProp::Opacity:
        QodSetSmall(value, static_cast<std::int8_t>(m_style.transparency));
        return true;
    case TWebStyleProp::FKindAlarm:
        QodSetSmall(value, static_cast<std::int8_t>(m_style.flashAlarm));
        return true;
    case TWebStyleProp::FKindFault:
        QodSetSmall(value, static_cast<std::int8_t>(m_style.flashFault));
        return true;
    case TWebStyleProp::FKindSyncro:
        QodSetSmall(value, static_cast<std::int8_t>(m_style.flashSyncro));
        return true;
    default:
        return false;
    }
}

// Brings each value into its field's range before storing it: a number out of range is stored at
// the limit, not refused. False means an unknown id, nothing else.
bool TNodWebStyle::WriteField(std::int32_t id, const QodValue& value)
{
    // The record is copied here and compared at the end, so a value that normalises to what is
    // already stored sends no notice. Writing a number above kFontStyleMax to a font style already
    // at that limit is such a case.
    const WebStyleRec before = m_style;
    const auto small = [&](std::uint8_t& field, std::uint8_t high) { field = Clamp8(NumberOf(value), high); };
    switch (id) {
    case TWebStyleProp::TextColor:
        m_style.textColour = ColorFromValue(value, m_style.textColour);
        break;
    case TWebStyleProp::BackColor:
        m_style.background = ColorFromValue(value, m_style.background);
        break;
    case TWebStyleProp::FrameColor:
        m_style.background2 = ColorFromValue(value, m_style.background2);
        break;
    case TWebStyleProp::ShadowColor:
        m_style.shadowColour = ColorFromValue(value, m_style.shadowColour);
        break;
    case TWebStyleProp::FontName:
        m_style.fontName = CleanFontName(QodValueToText(value));
        break;
    case TWebStyleProp::FontSize:
        m_style.fontSize = static_cast<std::int16_t>(std::clamp<std::int64_t>(NumberOf(value), -32768, 32767));
        break;
    case TWebStyleProp::FontStyle:
        small(m_style.fontStyle, kFontStyleMax);
        break;
    case TWebStyleProp::AlignV:
        small(m_style.verticalAlign, kAlignVMax);
        break;
    case TWebStyleProp::AlignH:
        small(m_style.textAlign, kAlignHMax);
        break;
    case TWebStyleProp::Opacity:
        small(m_style.transparency, kOpacityMax);
        break;
    case TWebStyleProp::FKindAlarm:
        small(m_style.flashAlarm, kFlashKindMax);
        break;
    case TWebStyleProp::FKindFault:
        small(m_style.flashFault, kFlashKindMax);
        break;
    case TWebStyleProp::FKindSyncro:
        small(m_style.flashSyncro, kFlashKindMax);
        break;
    default:
        return false;
    }
    if (!(m_style == before)) ChangedById(id);
    return true;
}

// ---- the styles folder ------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodFolderWebStyle, TNodMajor, ClassInfo(0, 0, kDefaultIcon, TSynText::Styles))

TNodFolderWebStyle::~TNodFolderWebStyle()
{
    // Clears the shared pointer only if it still points here, since a folder created later may
    // have taken it over. Left in place it would dangle.
    if (ResourcesContext().styleFolder == this) ResourcesContext().styleFolder = nullptr;
}

// The base class handles the command first. A folder becomes the shared one on creation, so with
// several folders the last created is used.
void TNodFolderWebStyle::StateChanged(TNodCommand kind)
{
    TNodMajor::StateChanged(kind);
    if (kind == TNodCommand::Create) ResourcesContext().styleFolder = this;
}

TNodFolderWebStyle* WebStyleFolder() { return ResourcesContext().styleFolder; }

// Follows the alias to its final target. A result equal to the alias itself counts as no target
// and gives null, as does a null alias.
TNodWebStyle* WebStyleOfAlias(TNod* alias)
{
    TNod* target = alias != nullptr ? AliasFinalTarget(alias) : nullptr;
    return target != nullptr && target != alias ? target->As<TNodWebStyle>() : nullptr;
}

TNodWebStyle* TNodFolderWebStyle::AddStyle()
{
    const std::string name = UniqueChildName("Style_");
    if (name.empty()) return nullptr;
    TNod* made = CreateChild(TNodWebStyle::StaticClass(), name, true);
    return made != nullptr ? made->As<TNodWebStyle>() : nullptr;
}

// Refuses a style that is not a direct child of this folder. Null also means that no name was
// found or the copy failed.
TNodWebStyle* TNodFolderWebStyle::DuplicateStyle(TNodWebStyle& style)
{
    if (style.Parent() != this) return nullptr;
    const std::string name = UniqueTreeName("Style_", 0, TNod::StaticClass());
    if (name.empty()) return nullptr;
    TNod* made = style.Duplicate(name);
    return made != nullptr ? made->As<TNodWebStyle>() : nullptr;
}

// Order matters: the list action first, then the posted form, then the Add button, and only then
// the drawing, so the answer shows the result. Modes from Delete to Duplicate act on the ITEM
// style and always end in the list; any other mode but the list gives the frameset.
void TNodFolderWebStyle::WriteHTMLPage(THTMLPage& html)
{
    std::int32_t page = html.PageMode();
    TNodWebStyle* current = nullptr;
    // A range test: it relies on the action modes being numbered together, with no other page
    // between Delete and Duplicate.
    if (page >= TWebStylePage::Delete && page <= TWebStylePage::Duplicate) {
        // The path comes from the request, so it must name a style directly under this folder;
        // otherwise nothing is done and the list is shown as it stands.
        TNod* item = html.QueryParamNod("ITEM", &TNodWebStyle::StaticClass());
        auto* style = item != nullptr && item->Parent() == this ? item->As<TNodWebStyle>() : nullptr;
        // The list's actions change the folder only by a POST of a user who may write it.
        if (style != nullptr && html.IsPostRequest() && html.UserLevel() >= WriteLevel()) {
            switch (page) {
            case TWebStylePage::Delete:
                (void)style->FreeLater();
                break;
            case TWebStylePage::MoveUp:
                (void)style->MoveInSiblings(1);
                break;
            case TWebStylePage::MoveDown:
                (void)style->MoveInSiblings(2);
                break;
            case TWebStylePage::Duplicate:
                current = DuplicateStyle(*style);
                break;
            default:
                break;
            }
        }
        // The mode is switched in the page object as well, so that it agrees with the list that is
        // drawn, also when the action was refused.
        page = TWebStylePage::List;
        html.SetPageMode(page);
    } else {
        // STYLE is the parameter WriteStylePickerRow puts on its button, so that the editor opens
        // on the style the alias names. A style of another folder is ignored.
        TNod* chosen = html.QueryParamNod("STYLE", &TNodWebStyle::StaticClass());
        if (chosen != nullptr && chosen->Parent() == this) current = chosen->As<TNodWebStyle>();
    }
    html.SetEditMode(true);
    const int button = html.ProcessPostedForm();
    if (button == ButtonCodeOf(THTMLButton::Add) && html.IsPostRequest() && html.UserLevel() >= WriteLevel())
        current = AddStyle();
    // Falls back to the first style. The class filter makes the static cast valid, and an empty
    // folder leaves current null, which WriteFrameset accepts by giving the editor frame no
    // address.
    if (current == nullptr) current = static_cast<TNodWebStyle*>(FirstChildOfClass(TNodWebStyle::StaticClass()));
    html.Clear();
    if (page == TWebStylePage::List)
        WriteList(html);
    else
        WriteFrameset(html, current);
}

// The outer page holds only two frames, each fetched by a request of its own: this folder in list
// mode and the style's page. The name WStyleEdite is also the target of the links in WriteList, so
// the two must match.
void TNodFolderWebStyle::WriteFrameset(THTMLPage& html, TNodWebStyle* current)
{
    html.SetContentKind(4);
    html.Tag("<html><title>").Text(T(TSynText::Styles));
    html.Tag("</title><frameset frameSpacing=\"1\" cols=\"*,380px\"><frame name=\"WStyleList\" src=\"");
    html.Text(HTMLSafeUrl(html.NodPageUrl(this, TWebStylePage::List, "")));
    html.Tag("\" scrolling=\"no\" marginwidth=\"0\" marginheight=\"0\"><frame name=\"WStyleEdite\"");
    if (current != nullptr) html.Tag(" src=\"").Text(HTMLSafeUrl(html.NodPageUrl(current, 0, ""))).Tag("\"");
    html.Tag(" scrolling=\"no\" marginwidth=\"0\" marginheight=\"0\"></frameset></html>");
}

void TNodFolderWebStyle::WriteList(THTMLPage& html)
{
    html.SetCompact();
    html.FormBeginHeader(T(TSynText::Styles), GetIcon(), HeaderButtons({ THTMLButton::Refresh, THTMLButton::Add }),
        TWebStylePage::List, this);
    // The pager is given the total before the first row; it is then asked about each child in the
    // loop, and its controls follow the table.
    html.PagerSetup(CountChildrenOfClass(TNodWebStyle::StaticClass()), kListPageSize);
    html.FillHeightTableBegin(0, 0);
    html.Tag("<TD valign=top>");
    // Commas separate the titles of seven columns, and the widths below are laid out the same way.
    // A new column needs the count, both lists and the cells of the row changed together.
    const std::string titles
        = ",,," + T(TSynText::Legend) + "," + T(TSynText::Label) + "," + T(TSynText::StyleExamples) + ",";
    html.ListTableBeginText(7, "40,20,20,,,,20", titles);
    for (TNod* child = FirstChildOfClass(TNodWebStyle::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodWebStyle::StaticClass())) {
        if (!html.PagerRowVisible()) continue;
        auto& style = static_cast<TNodWebStyle&>(*child);
        // ITEM carries the style's path back to WriteHTMLPage, which accepts these actions only as
        // a POST; hence posting images instead of links.
        const std::string query = UrlParam("ITEM", style.GetRootPath());
        html.Tag("<tr><td nowrap>");
        html.WritePostImage(html.NodPageUrl(this, TWebStylePage::MoveUp, query), TStoreItem::MoveUp, "");
        html.WritePostImage(html.NodPageUrl(this, TWebStylePage::MoveDown, query), TStoreItem::MoveDown, "");
        html.Tag("</td><td>");
        html.WriteNodLink(&style, 0, 0, style.GetIcon(), "WStyleEdite", "", "");
        html.Tag("</td><td bgcolor=\"#C0C0C0\">");
        html.WritePostImage(
            html.NodPageUrl(this, TWebStylePage::Duplicate, query), TStoreItem::Duplicate, T(TSynText::Duplicate));
        html.Tag("</td><td nowrap>").Text(style.GetCaption());
        html.Tag("</td><td nowrap>").Text(style.GetName()).Tag("</td>");
        html.Tag("<td");
        html.WriteStyleAttr(style.Style(), TStyleBackground::First);
        html.Tag(">").Text(T(TSynText::Example)).Tag("</td><td>");
        const std::string caption = T(TSynText::Delete) + ": " + style.GetCaption();
        html.WritePostImage(
            html.NodPageUrl(this, TWebStylePage::Delete, query), TStoreItem::ButtonDelete, caption, caption);
        html.Tag("</td></tr>");
    }
    html.TableEnd();
    html.Tag("</TD></TR><TR><TD>");
    html.Tag("<table width=100%>");
    html.WritePagerRow();
    html.Tag("</table>");
    html.FillHeightTableEnd();
}

// ---- the style page ---------------------------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 8> kFontPresets = { "Arial", "Arial Black", "Times New Roman", "Verdana",
    "Courier New", "Georgia", "Trebuchet MS", "Comic Sans MS" };

// A text field with a list of suggestions beside it. Only the text field has a name, so only its
// content is posted, and a font outside the presets can still be typed.
void WriteFontNameRow(THTMLPage& html, TNod* property)
{
    if (property == nullptr) return;
    const std::string id = html.NewElementId();
    html.Tag("<tr><TD>");
    html.WriteStyledText(T(TSynText::Name), true, false);
    html.Tag("</td><td><input type=\"text\"");
    html.Attr("id", id);
    html.Attr("name", property->GetRootPath());
    html.Attr("value", property->GetValueText());
    html.Tag(" size=\"20\">&nbsp;");
    html.WriteLibImage(TStoreItem::ComboArrow);
    html.Tag("&nbsp;<select");
    html.Attr("id", id + "_");
    html.Tag(" size=\"1\" style=\"background-color:#C0C0C0;\"");
    // With id e7 the handler is if(e7_.value!=''){e7.value=e7_.value;}. It relies on browsers
    // exposing elements by id as script variables, so the id must be a valid script name. The ---
    // entry has an empty value and leaves the field alone.
    html.Attr("onclick", "if(" + id + "_.value!=''){" + id + ".value=" + id + "_.value;}");
    html.Tag(">");
    html.WriteOption("", "---", true);
    for (std::string_view font : kFontPresets) html.WriteOption(font, font, false);
    html.Tag("</select></td></tr>");
}

} // namespace

// Posted values are stored before the rows are drawn, so the rows show them as normalised by
// WriteField. Most rows are bound to a property child found by its id; the legend row is bound to
// the style node itself.
void TNodWebStyle::WriteHTMLPage(THTMLPage& html)
{
    html.SetEditMode(true);
    (void)html.ProcessPostedForm();
    html.Clear();
    html.SetCompact();
    html.SetRightLabels(true);
    html.FormBeginHeader(T(TSynText::StyleCaption) + " \"" + GetName() + "\"", GetIcon(),
        HeaderButtons({ THTMLButton::Refresh, THTMLButton::Cancel, THTMLButton::Validate }), 0, this);
    html.FillHeightTableBegin(0, 0);
    html.Tag("<TR><TD Valign=top><table width=\"100%\"><col align=\"right\">");
    html.WriteNodValueRow(T(TSynText::Legend), 40, "", this, true, false);
    html.WriteSectionRowIntl(TSynText::Colour);
    html.WriteChildColorRow(TWebStyleProp::TextColor, TSynText::Text, 0, true, true);
    html.WriteChildColorRow(TWebStyleProp::BackColor, TSynText::Background, 0, true, true);
    html.WriteChildColorRow(TWebStyleProp::FrameColor, TSynText::Board, 0, true, true);
    html.WriteChildColorRow(TWebStyleProp::ShadowColor, TSynText::Shadow, 0, true, true);
    html.WriteSectionRowIntl(TSynText::Font);
    WriteFontNameRow(html, ChildById(TWebStyleProp::FontName));
    html.WriteNodValueRow(T(TSynText::SizePx), 5, "", ChildById(TWebStyleProp::FontSize), true, false);
    WriteFontStyleRow(html, T(TSynText::StyleCaption), ChildById(TWebStyleProp::FontStyle));
    html.WriteSectionRowIntl(TSynText::Adjust);
    WriteAlignVRow(html, T(TSynText::Vertical), ChildById(TWebStyleProp::AlignV));
    WriteAlignHRow(html, T(TSynText::Horizontal), ChildById(TWebStyleProp::AlignH));
    html.WriteSectionRowIntl(TSynText::Filter);
    html.WriteNodValueRow(T(TSynText::Transparency), 5, "", ChildById(TWebStyleProp::Opacity), true, false);
    html.WriteSectionRowIntl(TSynText::Effects);
    WriteFlashKindRow(html, T(TSynText::Alarm), ChildById(TWebStyleProp::FKindAlarm));
    WriteFlashKindRow(html, T(TSynText::Fault), ChildById(TWebStyleProp::FKindFault));
    WriteFlashKindRow(html, T(TSynText::Syncro), ChildById(TWebStyleProp::FKindSyncro));
    html.Tag("</table></TD></TR>");
    html.FillHeightTableEnd();
}

// ---- select rows ------------------------------------------------------------------------------------------

namespace {

// Drop-down for a small numbered setting: 0 is the unset entry and captions[n] stands for value n
// + 1. Three captions with high 3 offer the values 0 to 3. A null node writes no row.
void WriteChoiceRow(
    THTMLPage& html, std::string_view label, TNod* node, std::uint8_t high, std::span<const std::int32_t> captions)
{
    if (node == nullptr) return;
    // The unsigned cast comes first, so a stored -1 is read as 255 and shown as the highest
    // choice.
    const std::uint8_t current = Clamp8(static_cast<std::uint8_t>(node->GetSmall()), high);
    html.FieldRowBegin(label);
    html.SelectBegin(1, 0, false, node->GetRootPath());
    html.WriteOption("0", "---", current == 0);
    for (std::size_t n = 0; n < captions.size() && n < high; ++n)
        html.WriteOption(std::to_string(n + 1), T(captions[n]), current == n + 1);
    html.SelectEnd();
    html.FieldRowEnd();
}

// The position in these tables is the stored value less one: Bold is 1, Italic 2, BoldItalic 3.
// Reordering entries or inserting one before the end would change the meaning of values already
// stored.
constexpr std::int32_t kFontStyleCaptions[] = { TSynText::Bold, TSynText::Italic, TSynText::BoldItalic };
constexpr std::int32_t kAlignVCaptions[]
    = { TSynText::AlignTop, TSynText::AlignMiddle, TSynText::AlignBottom, TSynText::AlignBaseline, TSynText::AlignSub,
          TSynText::AlignSuper, TSynText::AlignTextTop, TSynText::AlignTextBottom };
constexpr std::int32_t kAlignHCaptions[]
    = { TSynText::AlignLeft, TSynText::AlignCenter, TSynText::AlignRight, TSynText::AlignJustify };
constexpr std::int32_t kFlashCaptions[] = { TSynText::Flash1, TSynText::Flash2, TSynText::Flash3, TSynText::Flash4,
    TSynText::Flash5, TSynText::Flash6, TSynText::Flash7, TSynText::Flash8 };
// The centre comes last so that WriteCaptionPosRow can leave it out by offering four entries
// instead of five.
constexpr std::int32_t kCaptionPosCaptions[]
    = { TSynText::CapLeft, TSynText::CapTop, TSynText::CapRight, TSynText::CapBottom, TSynText::CapCenter };

} // namespace

// The limit passed here is the one WriteField clamps to, so the list offers no value that the
// setter would reduce. The next three rows follow the same rule.
void WriteFontStyleRow(THTMLPage& html, std::string_view label, TNod* node)
{
    WriteChoiceRow(html, label, node, kFontStyleMax, kFontStyleCaptions);
}

void WriteAlignVRow(THTMLPage& html, std::string_view label, TNod* node)
{
    WriteChoiceRow(html, label, node, kAlignVMax, kAlignVCaptions);
}

void WriteAlignHRow(THTMLPage& html, std::string_view label, TNod* node)
{
    WriteChoiceRow(html, label, node, kAlignHMax, kAlignHCaptions);
}

void WriteFlashKindRow(THTMLPage& html, std::string_view label, TNod* node)
{
    WriteChoiceRow(html, label, node, kFlashKindMax, kFlashCaptions);
}

// Works like WriteChoiceRow, but the number of entries depends on the caller. Without the centre,
// a stored 5 matches no option and none is marked as selected.
void WriteCaptionPosRow(THTMLPage& html, std::string_view label, TNod* node, TCaptionCentre centre)
{
    if (node == nullptr) return;
    // The value is clamped to 0..5 whatever is offered; the centre is offered only where the caller asks.
    const std::uint8_t current = Clamp8(static_cast<std::uint8_t>(node->GetSmall()), 5);
    const std::size_t offered = centre == TCaptionCentre::With ? 5 : 4;
    html.FieldRowBegin(label);
    html.SelectBegin(1, 0, false, node->GetRootPath());
    html.WriteOption("0", "---", current == 0);
    for (std::size_t n = 0; n < offered; ++n)
        html.WriteOption(std::to_string(n + 1), T(kCaptionPosCaptions[n]), current == n + 1);
    html.SelectEnd();
    html.FieldRowEnd();
}

// Combo of frame targets: the four names fixed by HTML come first, then the names passed in. Given
// main, an empty name, _top and main again, only one main is added.
void WriteFrameTargetRow(
    THTMLPage& html, std::string_view label, TNod* property, std::span<const std::string> frameNames)
{
    if (property == nullptr) return;
    html.FieldRowBegin(label);
    html.ComboBegin(property, 20);
    static constexpr std::string_view kFixed[] = { "_self", "_blank", "_parent", "_top" };
    static constexpr std::int32_t kFixedCaptions[]
        = { TSynText::FrameSelf, TSynText::FrameBlank, TSynText::FrameParent, TSynText::FrameTop };
    html.WriteOption("", "---", false);
    for (std::size_t n = 0; n < 4; ++n) html.WriteOption(kFixed[n], T(kFixedCaptions[n]), false);
    // Holds views into frameNames, whose strings outlive this call.
    std::vector<std::string_view> listed;
    for (const std::string& name : frameNames) {
        if (name.empty() || std::find(std::begin(kFixed), std::end(kFixed), name) != std::end(kFixed)) continue;
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) continue;
        listed.push_back(name);
        html.WriteOption(name, name, false);
    }
    html.SelectEnd();
    html.FieldRowEnd();
}

// Chooses a style for an alias property: the select is named by the alias's path, and each
// option's value is the root path of a style. Without a styles folder the select is left out.
void WriteStylePickerRow(THTMLPage& html, std::string_view label, TNod* alias)
{
    if (alias == nullptr) return;
    TNodFolderWebStyle* folder = WebStyleFolder();
    TNodWebStyle* named = WebStyleOfAlias(alias);
    html.FieldRowBegin(label);
    html.Tag("<table cellspacing=\"0\" cellpadding=\"0\"><tr><td>");
    if (folder != nullptr) {
        const std::string path = alias->GetValueText();
        html.SelectBegin(1, 0, false, alias->GetRootPath());
        html.WriteOption("", "-" + T(TSynText::No) + "-", path.empty());
        for (TNod* child = folder->FirstChildOfClass(TNodWebStyle::StaticClass()); child != nullptr;
             child = child->NextSiblingOfClass(TNodWebStyle::StaticClass())) {
            auto& style = static_cast<TNodWebStyle&>(*child);
            const std::string rootPath = style.GetRootPath();
            html.Tag("<option");
            html.WriteStyleAttr(style.Style(), TStyleBackground::First);
            html.Attr("value", rootPath);
            // Compares the resolved node, not the path text, so the match does not depend on how
            // the alias writes its path. An alias that resolves to no style marks none of these
            // options.
            if (!path.empty() && named == &style) html.Tag(" selected");
            html.Tag(">").Text(style.GetCaption()).Tag("</option>");
        }
        html.SelectEnd();
    }
    html.Tag("</td><td>");
    const std::string query = named != nullptr ? UrlParam("STYLE", named->GetRootPath()) : std::string();
    html.WriteNodWindowButton(folder, 0, 65, 530, 800, T(TSynText::Styles), "WFrameStyle", query);
    html.Tag("</td></tr></table>");
    html.FieldRowEnd();
}

void RegisterWebStyleClasses(TNodClassRegistry& registry) { registry.Register(TNodWebStyle::StaticClass()); }

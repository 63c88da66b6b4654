/*
 * Writes the HTML pieces a sprite is drawn from: pictures, labels, framed values, digit pictures
 * and the rows of a settings form. The markup goes straight to the page, so the order of the calls
 * is the order on the screen. Most pieces are table cells and belong between BeginTable and the
 * closing tags, which the caller writes. The cell methods wrap the plain picture and label
 * writers, and an image number of zero means no picture. Two helpers at the end keep a chosen
 * value kind in step with the choices offered for it.
 */
#include "resources/Sprite.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "kernel/BDRess.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

constexpr std::int32_t kConnectedText = 67299; // "Connected"
constexpr std::int32_t kUnconnectedText = 67351; // "Unconnected"
constexpr std::uint8_t kGif = static_cast<std::uint8_t>(TWebLibKind::Gif);

// A library picture's URL: every sprite picture is a GIF, so the store is not asked for its bytes.
void LibUrl(THTMLPage& html, std::int32_t image) { html.Text(TWebLibUrlText(image, kGif).View()); }

// The opening of a sprite image up to its source and the blank after it.
void ImageStart(THTMLPage& html, std::int32_t image, bool clickable, std::string_view left, std::string_view right)
{
    // Both branches stop right after "margin-left:", so the shared code below can add the number
    // and finish the style.
    if (clickable)
        html.Tag("<img style=\"border:0px;cursor:hand;margin-left:");
    else
        html.Tag("<img style=\"border:0px;margin-left:");
    html.Text(left).Tag("px;margin-right:").Text(right).Tag("px;\" src=\"");
    LibUrl(html, image);
    html.Tag("\" ");
}

// An empty title leaves the attribute out altogether.
void TitleAttr(THTMLPage& html, std::string_view title)
{
    if (!title.empty()) html.Attr("title", title);
}

// "background-color:#RRGGBB;" or "color:#RRGGBB;" for a colour text, nothing for none.
std::string ColourStyle(std::string_view text, TColorUse use) { return HTMLColorStyle(HTMLParseColor(text, -1), use); }

} // namespace

DORVAN_NOD_CLASS_DEF(TNodSprite, TNodMajor, ClassInfoFixed(0, 0, 0, 0))

void TNodSprite::OnWebCommand(THTMLPage& /*html*/, std::string_view /*text*/, int /*code*/) { }
void TNodSprite::WriteToolbar(THTMLPage& /*html*/) { }
void TNodSprite::WriteSettings(THTMLPage& /*html*/) { }

// Gives the store item of the picture a node refers to. The result is 0 for a null node, a node of
// another class or a number outside 1 to 506, and the picture writers take 0 as nothing to draw.
std::int32_t TNodSprite::PictureItem(const TNod* picture)
{
    // The library holds 506 pictures.
    constexpr std::int32_t kPictures = 506;
    // The class test comes before the cast, which checks nothing by itself.
    const auto* qil = picture != nullptr && picture->IsOfClass(TNodPropQIL::StaticClass())
        ? static_cast<const TNodPropQIL*>(picture)
        : nullptr;
    const std::int32_t number = qil != nullptr ? qil->Number() : 0;
    return number >= 1 && number <= kPictures ? static_cast<std::int32_t>(StoreImageItem(number)) : 0;
}

// Leaves both the table and its row open. The caller adds the cells and then closes the two.
void TNodSprite::BeginTable(THTMLPage& html)
{
    html.Tag("<table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;margin:0px;border:0px;\">").Tag("<tr>");
}

void TNodSprite::WriteImage(
    THTMLPage& html, std::int32_t image, std::int32_t titleNumber, std::string_view left, std::string_view right)
{
    // Leaves before any markup is written. A cell method still writes its empty cell around this,
    // so the columns of the row keep their places.
    if (image == 0) return;
    ImageStart(html, image, false, left, right);
    // A title number of zero means no title.
    if (titleNumber != 0) html.Attr("title", HTMLIntlText(titleNumber));
    html.TagClose();
}

void TNodSprite::WriteImage2(
    THTMLPage& html, std::int32_t image, std::string_view title, std::string_view left, std::string_view right)
{
    if (image == 0) return;
    ImageStart(html, image, false, left, right);
    TitleAttr(html, title);
    html.TagClose();
}

// With an empty URL the picture is drawn without a click handler.
void TNodSprite::WriteClickableImage(THTMLPage& html, std::int32_t image, std::string_view url, std::string_view left,
    std::string_view right, std::string_view title)
{
    if (image == 0) return;
    ImageStart(html, image, true, left, right);
    TitleAttr(html, title);
    if (url.empty()) {
        html.TagClose();
        return;
    }
    // The URL stands inside a script string inside a single-quoted attribute: escaped for both (the page
    // builder's text escaping covers the attribute, the backslashes the script string).
    std::string script;
    // The browser undoes the attribute escaping first and the script string second, so the
    // backslashes go in here, before Text escapes the result. For example, a'b becomes a\'b. Line
    // ends are dropped because a quoted script string cannot span lines.
    for (const char c : url) {
        if (c == '\\' || c == '"' || c == '\'') script += '\\';
        if (c != '\r' && c != '\n') script += c;
    }
    // The window has a fixed name, so a second click loads its URL into the window already open,
    // and focus brings that window to the front.
    html.Tag(" OnClick='window.open(\"").Text(script);
    html.Tag("\",\"TGrid\",\"width=950,height=600,resizable=yes,toolbar=no,scrollbars=yes,top=150,left=50\")"
             ".focus();'>");
}

void TNodSprite::ImageCell(THTMLPage& html, std::int32_t image, std::int32_t titleNumber)
{
    html.Tag("<td>");
    WriteImage(html, image, titleNumber, "3", "3");
    html.Tag("</td>");
}

void TNodSprite::ImageCell2(THTMLPage& html, std::int32_t image, std::string_view title)
{
    html.Tag("<td>");
    WriteImage2(html, image, title, "3", "3");
    html.Tag("</td>");
}

void TNodSprite::ClickableImageCell(THTMLPage& html, std::int32_t image, std::string_view url, std::string_view title)
{
    html.Tag("<td>");
    WriteClickableImage(html, image, url, "3", "3", title);
    html.Tag("</td>");
}

// The margins are number texts without a unit, since "px" is added here.
void TNodSprite::WriteLabel(THTMLPage& html, std::string_view text, std::string_view left, std::string_view right)
{
    html.Tag("<span style=\"font-size:12;font-weight:Bold;margin-left:").Text(left);
    html.Tag("px;margin-right:").Text(right).Tag("px;\">").Text(text).Tag("</span>");
}

void TNodSprite::LabelCell(THTMLPage& html, std::string_view text)
{
    html.Tag("<td>");
    WriteLabel(html, text, "3", "3");
    html.Tag("</td>");
}

// The label has no left margin because the picture's cell already leaves 3 pixels on its right.
void TNodSprite::ImageLabelCells(THTMLPage& html, std::int32_t image, std::int32_t titleNumber, std::string_view label)
{
    ImageCell(html, image, titleNumber);
    html.Tag("<td>");
    WriteLabel(html, label, "0", "3");
    html.Tag("</td>");
}

void TNodSprite::ImageLabelCells2(THTMLPage& html, std::int32_t image, std::string_view title, std::string_view label)
{
    ImageCell2(html, image, title);
    html.Tag("<td>");
    WriteLabel(html, label, "0", "3");
    html.Tag("</td>");
}

void TNodSprite::ClickableImageLabelCells(
    THTMLPage& html, std::int32_t image, std::string_view url, std::string_view label, std::string_view title)
{
    ClickableImageCell(html, image, url, title);
    html.Tag("<td>");
    WriteLabel(html, label, "0", "3");
    html.Tag("</td>");
}

// Leaves the cell open for the caller to fill and close. A width or height of zero or less is left
// out of the style, so the browser sizes the cell by its content.
void TNodSprite::BeginCell(THTMLPage& html, std::int32_t width, std::int32_t height)
{
    html.Tag("<td style=\"");
    if (width > 0) html.Tag("width:").Int(width).Tag("px;");
    if (height > 0) html.Tag("height:").Int(height).Tag("px;");
    html.Tag("padding-left:3px;padding-right:3px;\">");
}

// Writes two complete cells, the state picture and the framed label. The frame is a table of its
// own because LabelCell writes a cell and needs a row around it.
void TNodSprite::WriteStateHeader(THTMLPage& html, std::string_view label, bool connected)
{
    html.Tag("<td>");
    // The right margin of 0 lets the picture sit directly against the label's frame.
    WriteImage(
        html, connected ? kConnectedImage : kUnconnectedImage, connected ? kConnectedText : kUnconnectedText, "3", "0");
    html.Tag("</td><td>");
    html.Tag("<table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;margin:0px;border:1 Solid "
             "#777777;background-color:#CACACA;\">");
    html.Tag("<tr>");
    LabelCell(html, label);
    html.Tag("</tr>").Tag("</table>").Tag("</td>");
}

// Draws the text one character per cell. With inverse set, the characters before the first comma
// are white on black and the rest take the given colours: "123,45" gives three inverse cells and
// two normal ones. The commas themselves are not drawn in that mode, while without it a comma gets
// a cell like the other characters.
void TNodSprite::WriteValueBox(THTMLPage& html, std::string_view text, std::string_view background,
    std::string_view textColour, bool inverse, bool boxed)
{
    // The variable colours is only a view and may point into this string, which therefore has to
    // live until the loop ends.
    const std::string normal
        = ColourStyle(background, TColorUse::Background) + ColourStyle(textColour, TColorUse::Text);
    std::string_view colours = inverse ? std::string_view("background-color:#000000;color:#FFFFFF;") : normal;
    BeginCell(html, 0, 0);
    html.Tag("<table cellspacing=\"0\" cellpadding=\"0\" style=\"font:bold 12pt "
             "Courier;text-align:center;table-layout:fixed;");
    // Boxed gives each character its own thin border in a 15 pixel cell. Otherwise one thicker
    // frame surrounds 10 pixel cells without inner borders.
    if (boxed)
        html.Tag("border:1px solid #000000;\">");
    else
        html.Tag("border:2px solid #000000;\">");
    html.Tag("<tr>");
    for (const char c : text) {
        if (inverse && c == ',') {
            colours = normal;
            continue;
        }
        html.Tag("<td style=\"");
        if (boxed)
            html.Tag("border:1px solid #000000;width:15px;");
        else
            html.Tag("border:0px;width:10px;");
        // The colour styles are composed from parsed colours only, and the character stands as it is: the
        // texts come from numbers the resource formatted.
        html.Text(colours).Tag("\">").Text(std::string_view(&c, 1)).Tag("</td>");
    }
    html.Tag("</tr>").Tag("</table>").Tag("</td>");
}

// Maps a character to its picture. Comma and full stop share one, and a character without a
// picture gives 0.
std::int32_t TNodSprite::DigitImage(char c)
{
    static constexpr std::array<std::int32_t, 10> kDigits
        = { 1511169, 1511256, 1511330, 1511410, 1511490, 1511571, 1511652, 1511736, 1511813, 1511900 };
    // The range test keeps the index within the ten entries, which must stay in the order 0 to 9.
    if (c >= '0' && c <= '9') return kDigits[static_cast<std::size_t>(c - '0')];
    switch (c) {
    case ',':
    case '.':
        return 1511985;
    case ':':
        return 1512040;
    case '"':
        return 1512097;
    case '\'':
        return 1512159;
    case '-':
        return 1512216;
    case '#':
        return 1512279;
    default:
        return 0;
    }
}

// There is no test for zero here, unlike in WriteImage, so the caller must pass a real picture
// number.
void TNodSprite::WriteLibGif(THTMLPage& html, std::int32_t image)
{
    html.Tag("<img align=\"middle\" src=\"");
    LibUrl(html, image);
    html.Tag("\" Border=\"0\" >");
}

void TNodSprite::WriteDigits(THTMLPage& html, std::string_view text)
{
    BeginCell(html, 0, 0);
    html.Tag("<table cellspacing=\"0\" cellpadding=\"0\" style=\"border:2px solid #000000;font:bold 12pt "
             "Courier;text-align:center;\">");
    html.Tag("<tr>");
    for (const char c : text) {
        html.Tag("<td style=\"border:0px;background-color:#000000;\">");
        // A character without a picture still gets its black cell: "1 2" gives three cells, the
        // middle one empty.
        if (const std::int32_t image = DigitImage(c); image != 0) {
            html.Tag("<img align=\"middle\" src=\"");
            LibUrl(html, image);
            html.Tag("\" Border=\"0\" >");
        }
        html.Tag("</td>");
    }
    html.Tag("</tr>").Tag("</table>").Tag("</td>");
}

// The background colour counts only when background is set, and the frame colour only when border
// is set.
void TNodSprite::WriteTextField(THTMLPage& html, std::string_view text, std::string_view textColour, bool border,
    bool background, bool italic, bool bold, std::string_view frameColour, std::string_view backgroundColour)
{
    BeginCell(html, 0, 25);
    html.Tag("<span style=\"font-size:12;padding-left:3px;padding-right:3px;");
    html.Text(ColourStyle(textColour, TColorUse::Text));
    if (bold) html.Tag("font-weight:bold;");
    if (italic) html.Tag("font-style:italic;");
    if (background) html.Text(ColourStyle(backgroundColour, TColorUse::Background));
    // FrameColour returns an empty text for a colour it refuses. The border then has no colour of
    // its own and the browser draws it in the text colour.
    if (border)
        html.Tag("border:2px solid ").Text(FrameColour(frameColour)).Tag(";height:19px;\">");
    else
        html.Tag("border:0px;\">");
    html.Text(text).Tag("</span>").Tag("</td>");
}

// ---- what the sprite kinds share

namespace {

constexpr std::int32_t kValueToDisplayText = 6792001; // "Value to display"
constexpr std::int32_t kInputText = 6806701;
constexpr std::int32_t kExportText = 6806801;
constexpr std::int32_t kImportText = 6806901;
constexpr std::int32_t kOutputText = 6807001;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

// Lets through only "#" with three or six hex digits, or a word of letters, so the text cannot
// carry further style rules into the attribute. "#1A2" and "red" pass unchanged, while "#12AB" and
// "red;x" give an empty text. A word is not checked against the real colour names.
std::string TNodSprite::FrameColour(std::string_view text)
{
    // The empty test must come first, as the next line reads the first character.
    if (text.empty() || text.size() > 32) return {};
    if (text[0] == '#') {
        const std::string_view digits = text.substr(1);
        if ((digits.size() == 3 || digits.size() == 6) && std::ranges::all_of(digits, IsHexDigit))
            return std::string(text);
        return {};
    }
    if (std::ranges::all_of(text, IsLetter)) return std::string(text);
    return {};
}

// Moves a kind that the exchange mode does not offer to the nearest one it does. Mode 1 offers 2
// and 3, so 0 becomes 2; mode 2 offers 0 and 1, so 3 becomes 1. Other modes leave the kind alone.
// The limits must match the lists in WriteValueKindRow.
std::int8_t TNodSprite::KindForExchange(std::int8_t kind, std::uint8_t exchange)
{
    if (exchange == 1 && kind < 2) return 2;
    if (exchange == 2 && kind > 1) return 1;
    return kind;
}

void TNodSprite::WriteChoiceRow(
    THTMLPage& html, std::int32_t label, std::int32_t childId, int current, std::span<const TSpriteChoice> choices)
{
    TNod* child = ChildById(childId);
    // Without the child there is no path to give the selection, so the row is skipped before any
    // of it is written.
    if (child == nullptr) return;
    html.FieldRowBegin(HTMLIntlText(label));
    html.SelectBegin(1, 0, false, child->GetRootPath());
    // When current matches none of the choices, no option is marked as selected.
    for (const TSpriteChoice& choice : choices)
        html.WriteOption(std::to_string(choice.value), HTMLIntlText(choice.text), choice.value == current);
    html.SelectEnd();
    html.FieldRowEnd();
}

// Offers all four kinds unless the exchange mode limits them to one half. The kind should already
// have gone through KindForExchange, so that it is among the options and gets marked.
void TNodSprite::WriteValueKindRow(THTMLPage& html, std::int32_t childId, std::int8_t kind, std::uint8_t exchange)
{
    static constexpr TSpriteChoice kBoth[]
        = { { 0, kInputText }, { 1, kExportText }, { 2, kImportText }, { 3, kOutputText } };
    static constexpr TSpriteChoice kImportOnly[] = { { 2, kImportText }, { 3, kOutputText } };
    static constexpr TSpriteChoice kExportOnly[] = { { 0, kInputText }, { 1, kExportText } };
    std::span<const TSpriteChoice> choices = kBoth;
    if (exchange == 1) choices = kImportOnly;
    if (exchange == 2) choices = kExportOnly;
    WriteChoiceRow(html, kValueToDisplayText, childId, kind, choices);
}

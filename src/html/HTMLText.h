#pragma once

// The small texts that pages are made of: the HTML and script forms of a text, request parameters and
// their decoding, library URLs, control names, sizes, alignment, colours and a few script and event
// texts. Everything here is a pure function of its arguments, except the palette (entry 25 is a
// per-page colour that the response builder resets) and the functions marked as reading the request
// of the current response builder, which live in HTMLWebText.h.
//
// All results are texts of at most 255 bytes (the kernel's short text), cut at that boundary unless a
// smaller width is given beside the function. Bytes are Windows-1252 characters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kHTMLTextMax = 255;
// A request's query may be as long as the request line the server accepts (its whole head).
inline constexpr std::size_t kHTMLQueryMax = 16 * 1024;

// Keeps the first `width` bytes of a text (the one place where texts of this folder are cut).
void HTMLCut(std::string& text, std::size_t width = kHTMLTextMax);

// ---- Escaping for pages and scripts

// The HTML form of one character: CR becomes "<br>", other control characters but TAB vanish, a
// blank becomes "&nbsp;", and " & ' < > \ become entities.
std::string HTMLEscapeChar(char character);
// Appends the HTML form of every character of the text (no width limit).
void HTMLEscapeAppend(std::string& out, std::string_view text);
std::string HTMLEscapeText(std::string_view text);

// The form of a text inside a double- or single-quoted attribute value, for values that a form posts
// back (input values): & < > " ' become &amp; &lt; &gt; &quot; &#39;, TAB, CR and LF numeric references,
// other control characters vanish, and every other byte stays as it is: blanks stay blanks (never
// "&nbsp;", which a browser would post back as 0xA0) and Windows-1252 letters stay themselves. No width
// limit.
void HTMLAttrValueAppend(std::string& out, std::string_view text);
std::string HTMLAttrValueText(std::string_view text);

// The form of a text between <textarea> and </textarea>: the browser decodes character references there
// and ends the area at "</textarea", so "&" and "<" become "&amp;" and "&lt;" and everything else stays as
// it is, blanks and line breaks included. No width limit.
std::string HTMLTextAreaText(std::string_view text);

// A text made safe inside a quoted script literal: control characters become a backslash and the
// character 64 higher, quotes, slash and backslash get a backslash.
std::string JSStrEscape(std::string_view text);
// For texts that may already hold escapes: looks one source character back only.
std::string JSStrQuote(std::string_view text);
// The number of characters a script literal stands for.
int JSStrUnescapedLength(std::string_view text);

// ---- Request parameters

// "key=value&" with every byte of the value outside "0".."z" written as %XX (upper-case hex).
std::string UrlParam(std::string_view key, std::string_view value);
std::string UrlParamInt(std::string_view key, std::int32_t value);
std::string UrlSpaceCode(std::string_view text);
// Decodes %XX (only 0-9 and A-F count as digits, others as 0), leaves "+" alone, turns 0xA0 into a
// blank; a "%" with fewer than two bytes after it ends the text.
std::string UrlDecode(std::string_view text);
// Whether UrlDecode(text) is the text as it stands (no "%" and no no-break blank in it): the text is then
// taken as it is, without a decoded copy.
[[nodiscard]] bool UrlDecodeKeeps(std::string_view text);

// ---- Library URLs

// Extensions of library items by kind: 2 GIF, 3 JPEG, 4 PNG, 5 script, 6 CAB, 7 style sheet, 8 HTML.
enum class TWebLibKind : std::uint8_t {
    ByContent = 1,
    Gif = 2,
    Jpeg = 3,
    Png = 4,
    Script = 5,
    Cab = 6,
    Style = 7,
    Html = 8,
};
// 4 (PNG) when the second byte is "P", 2 (GIF) when the first is "G", else 3 (JPEG).
std::uint8_t WebLibImageKindOfBytes(std::string_view firstBytes);
// "/WEB/LIB" + extension + "-" + item; empty for item 0. Kind 1 asks the resource store for the item's
// first bytes.
std::string WebLibUrl(std::int32_t item, std::uint8_t kind);
// The same put together in place: a page names a library item with every picture, and the text is
// longer than a string keeps without a block of its own.
class TWebLibUrlText {
public:
    TWebLibUrlText(std::int32_t item, std::uint8_t kind);
    std::string_view View() const { return { m_text.data(), m_size }; }

private:
    std::array<char, 32> m_text {};
    std::size_t m_size = 0;
};
std::string WebLibUrl(std::int32_t item, TWebLibKind kind);
std::string WebLibImageUrl(std::int32_t item);
std::string WebLibGifUrl(std::int32_t item);

// ---- Control names

// "C_" + a and b in four digits each ("C_00020013").
std::string HTMLCtrlName(std::int32_t a, std::int32_t b);
struct THTMLCtrlNameParts {
    bool found = false;
    std::int32_t a = 0;
    std::int32_t b = 0;
};
THTMLCtrlNameParts HTMLCtrlNameParse(std::string_view text);
// ` id="name" name="name"`; the name is escaped as an attribute value.
std::string HTMLIdNameText(std::string_view name);
std::string HTMLCtrlIdNameText(std::int32_t a, std::int32_t b);
std::string HTMLWidgetId(std::int32_t n);

// ---- Sizes and alignment

enum class TSizeAxis : std::uint8_t {
    Width,
    Height
};
enum class TSizeForm : std::uint8_t {
    Attribute,
    Style
};
// Negative sizes are percentages; 0 gives an empty text.
std::string HTMLSizeText(std::int32_t n, TSizeAxis axis, TSizeForm form);
std::string HTMLWidthAttrText(std::int32_t n);
std::string HTMLHeightAttrText(std::int32_t n);
std::string HTMLWidthStyleText(std::int32_t n);
std::string HTMLHeightStyleText(std::int32_t n);
std::uint8_t HTMLAlignCode(char letter);
std::string HTMLAlignAttrText(std::uint8_t code);

// ---- Colours

inline constexpr std::size_t kHTMLPaletteSize = 26;
inline constexpr std::uint8_t kHTMLPaletteCustom = 25;
// A colour table of page writers (0xRRGGBB).
using THTMLPalette = std::array<std::uint32_t, kHTMLPaletteSize>;
// The table as a page starts; entry 25 is the page's own colour (a page's table is its Palette()).
const THTMLPalette& HTMLDefaultPalette();
// The colour texts of an entry of a table ("#RRGGBB"; black outside the table). Without a table, the
// default one: a page's own colour (entry 25) is only in its page's table.
std::string HTMLSkinColorText(const THTMLPalette& palette, std::uint8_t index);
std::string HTMLSkinColorInvText(const THTMLPalette& palette, std::uint8_t index);
std::string HTMLColorAttrText(const THTMLPalette& palette, std::uint8_t index);
std::string HTMLBgColorAttrText(const THTMLPalette& palette, std::uint8_t index);
inline std::string HTMLSkinColorText(std::uint8_t index) { return HTMLSkinColorText(HTMLDefaultPalette(), index); }
inline std::string HTMLSkinColorInvText(std::uint8_t index)
{
    return HTMLSkinColorInvText(HTMLDefaultPalette(), index);
}
inline std::string HTMLColorAttrText(std::uint8_t index) { return HTMLColorAttrText(HTMLDefaultPalette(), index); }
inline std::string HTMLBgColorAttrText(std::uint8_t index) { return HTMLBgColorAttrText(HTMLDefaultPalette(), index); }

// Colour texts of style records: "#RRGGBB", "---" for none (-1), "." or empty for the default.
std::int32_t HTMLParseColor(std::string_view text, std::int32_t defaultColour);
std::string HTMLColorText(std::int32_t colour);
enum class TColorUse : std::uint8_t {
    Text,
    Background
};
std::string HTMLColorStyle(std::int32_t colour, TColorUse use);

// The style record of synoptic styles (its saved form is 56 bytes).
struct THTMLStyleRecord {
    std::int32_t textColour = -1;
    std::int32_t background = -1;
    std::int32_t background2 = -1;
    std::string fontName; // at most 31 characters
    std::int16_t fontSize = 0; // points, 0 = none
    std::uint8_t fontStyle = 0; // 0 normal, 1 bold, 2 italic, 3 both
    std::uint8_t verticalAlign = 0; // 0 none, 1 top .. 8 text-bottom
    std::uint8_t textAlign = 0; // 0 none, 1 left .. 4 justify
    std::uint8_t transparency = 0; // percent
    // Not written as CSS: the shadow colour that bars draw out-of-band values with, and the flash kinds
    // (0 none, 1..8) an actor shows while its Alarm, Fault or Syncro flag is set.
    std::int32_t shadowColour = -1;
    std::uint8_t flashAlarm = 0;
    std::uint8_t flashFault = 0;
    std::uint8_t flashSyncro = 0;

    bool operator==(const THTMLStyleRecord&) const = default;
};
enum class TStyleBackground : std::uint8_t {
    First,
    Second
};
std::string HTMLStyleText(const THTMLStyleRecord& style, TStyleBackground background);

// ---- Script and event texts

std::string JSSrcLoad(std::string_view frame, std::string_view url);
std::string JSSrcReLoad(std::string_view frame, std::string_view url);
std::string JSFrameSubmit(std::string_view frame);
std::string JSFnctScriptName(int n);
std::string HTMLOnMouseOverText(std::string_view script);
std::string HTMLOnMouseOutText(std::string_view script);
std::string HTMLOnClickText(std::string_view script);
std::string HTMLDragAttrText();
std::string HTMLPrintAttrText();

// ---- Option list of date styles

// For each date style 0 to 17 whose bit is set: "|" between entries, "#" before the selected one, the
// style number, "=" and the style's name in the current language (the option-list form of the selects).
std::string DateStyleOptionList(int selected, std::uint32_t styles);

// ---- Texts placed inside markup that the builder writes itself

// The URL made safe for a quoted script literal inside a double-quoted attribute, without changing
// what the browser requests: quotes, angle brackets, backslash, back quote, blanks and control bytes
// are percent-coded (the server decodes them back).
std::string HTMLSafeUrl(std::string_view url);
// A script placed inside a quoted HTML attribute: the quote and an "&" that could start a character
// reference become entities, so that the browser hands the script over unchanged.
std::string HTMLAttrScriptEscape(std::string_view script, char quote = '"');

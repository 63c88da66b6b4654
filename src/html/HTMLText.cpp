/*
 * Builds the small texts that pages are made of: escaped text, URLs, control names, size, colour
 * and style attributes, and script calls. The functions keep no state; a palette, where needed, is
 * passed in. Each escape fits one context, such as page text, an attribute value or a script
 * string, and they are not interchangeable. Many results are cut to kHTMLTextMax, but UrlDecode,
 * HTMLSafeUrl, HTMLAttrValueText, HTMLTextAreaText and HTMLAttrScriptEscape return their full
 * length.
 */
#include "html/HTMLText.h"

#include "kernel/BDRess.h"
#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the high half of the byte first, so a space, 0x20, becomes %20.
void AppendHex2(std::string& out, std::uint8_t byte)
{
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
}

// Only "0".."9" and upper-case "A".."F" are digits of the request coding; anything else counts 0.
std::uint8_t UpperHexValue(char c)
{
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return 0;
}

// "#RRGGBB" in upper-case digits (written by hand: pages write a colour with nearly every link).
std::string ColorHex(std::uint32_t colour)
{
    // The string starts as seven # signs and the digits overwrite it from the right. Only six
    // digits are taken, so the top byte of the colour is ignored.
    std::string text(7, '#');
    for (std::size_t i = 6; i >= 1; --i, colour >>= 4) text[i] = kHexDigits[colour & 15];
    return text;
}

// Code refers to these colours by position, as WriteChildColorRow does with entry 22, so entries
// must keep their places.
constexpr std::array<std::uint32_t, kHTMLPaletteSize> kDefaultPalette = {
    0x000000,
    0x000000,
    0x00FFFF,
    0x0000FF,
    0x000080,
    0xFF8080,
    0xFF0000,
    0x800000,
    0x80FF80,
    0x00FF00,
    0x008000,
    0xFFFF80,
    0xFFFF00,
    0xD5D500,
    0x606060,
    0x808080,
    0xC0C0C0,
    0xC8C8E0,
    0xA0A0C0,
    0x606080,
    0xC0C0C0,
    0xADADD1,
    0xFFFFFF,
    0xE1E1E1,
    0xE9F1F9,
    0x000000,
};

std::uint32_t PaletteAt(const THTMLPalette& palette, std::uint8_t index)
{
    // An index beyond the palette gives black instead of reading past the array.
    return index < kHTMLPaletteSize ? palette[index] : 0;
}

std::string Cut(std::string text, std::size_t width = kHTMLTextMax)
{
    HTMLCut(text, width);
    return text;
}

} // namespace

void HTMLCut(std::string& text, std::size_t width)
{
    if (text.size() > width) text.resize(width);
}

// ---- Escaping

std::string HTMLEscapeChar(char character)
{
    switch (character) {
    case '\t':
        return "\t";
    // Only the carriage return makes a line break. A line feed is dropped with the other control
    // characters below, so a CR LF pair gives one break and not two.
    case '\r':
        return "<br>";
    case ' ':
        return "&nbsp;";
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '\'':
        return "&#39;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '\\':
        return "&#92;";
    default:
        break;
    }
    // Without the cast, bytes above 127 would be negative where char is signed, and accented
    // letters would be dropped as control characters.
    if (static_cast<unsigned char>(character) < 32) return {};
    return std::string(1, character);
}

void HTMLEscapeAppend(std::string& out, std::string_view text)
{
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Ordinary characters skip HTMLEscapeChar and the string it builds. This list must name
        // every character above 32 that HTMLEscapeChar changes; one missing here would go out
        // unescaped.
        if (u > 32 && c != '"' && c != '&' && c != '\'' && c != '<' && c != '>' && c != '\\')
            out += c;
        else
            out += HTMLEscapeChar(c);
    }
}

std::string HTMLEscapeText(std::string_view text)
{
    std::string out;
    HTMLEscapeAppend(out, text);
    // The limit applies after escaping, so a text with many special characters keeps fewer of
    // them: one double quote already takes six places.
    return Cut(std::move(out));
}

// Unlike HTMLEscapeAppend this keeps the value exact for an input field: spaces stay spaces, and
// tabs and line ends become numeric references so that the browser does not alter them. Other
// control characters are dropped.
void HTMLAttrValueAppend(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            if (static_cast<unsigned char>(c) >= 32) out += c;
            break;
        }
    }
}

std::string HTMLTextAreaText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Inside a text area only an ampersand or an opening angle bracket can be read as markup,
        // so quotes and line breaks stay as they are.
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

std::string HTMLAttrValueText(std::string_view text)
{
    std::string out;
    HTMLAttrValueAppend(out, text);
    return out;
}

std::string JSStrEscape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32) {
            out += '\\';
            out += static_cast<char>(u + 64);
        } else {
            // The slash is escaped too, so that a text containing a closing script tag cannot end
            // the script block around it.
            if (c == '"' || c == '\'' || c == '/' || c == '\\') out += '\\';
            out += c;
        }
    }
    return Cut(std::move(out));
}

std::string JSStrQuote(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool afterBackslash = i > 0 && text[i - 1] == '\\';
        if (c == '\t')
            out += ' ';
        else if (c == '\r')
            out += afterBackslash ? "\r" : "\\n";
        else if ((c == '"' || c == '\'' || c == '\\') && !afterBackslash) {
            out += '\\';
            out += c;
        } else
            out += c;
    }
    return Cut(std::move(out));
}

// Counts the characters a script string has once its escapes are resolved. Each pass of the loop
// counts one, whether it steps over one character or over an escape pair, so the four characters
// a\nb count as 3. A backslash at the very end counts as one character.
int JSStrUnescapedLength(std::string_view text)
{
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        if (text[i] == '\\' && i + 1 < text.size()
            && std::string_view("\"'\\bnrt").find(text[i + 1]) != std::string_view::npos)
            i += 2;
        else
            ++i;
    }
    return count;
}

// ---- Request parameters

std::string UrlParam(std::string_view key, std::string_view value)
{
    while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
    // A key that is empty or only spaces gives no parameter at all, not a lone equals sign.
    if (key.empty()) return {};
    std::string out(key);
    out += '=';
    // At most 255 characters with the closing "&": the value stops before a character whose code would not fit
    // whole (a cut inside "%XX", or without the "&", would swallow the parameter that follows).
    for (char c : value) {
        // Everything outside the range from 0 to z is coded, which includes the ampersand and the
        // percent sign. Bytes above 127 are coded whether char is signed or not: they are either
        // negative or greater than z.
        const bool coded = c < '0' || c > 'z';
        // The count is the code's length plus one for the closing ampersand. At 252 characters a
        // coded byte would make 256 and stops the loop, while a plain one would still fit.
        if (out.size() + (coded ? 3 : 1) + 1 > kHTMLTextMax) break;
        if (coded)
            AppendHex2(out, static_cast<std::uint8_t>(c));
        else
            out += c;
    }
    // The closing ampersand lets callers join parameters by simply appending them, as in a=1&b=2&.
    out += '&';
    return Cut(std::move(out));
}

// The minus sign lies below 0 in the character set, so a value of -5 is written as %2D5.
std::string UrlParamInt(std::string_view key, std::int32_t value) { return UrlParam(key, std::to_string(value)); }

std::string UrlSpaceCode(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return Cut(std::move(out));
}

// Tells whether UrlDecode would return the text unchanged, so a caller can skip the copy. It must
// look for the same two bytes that UrlDecode acts on.
bool UrlDecodeKeeps(std::string_view text)
{
    // One pass over the text (a search for either byte would look each byte up in the pair).
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '%' || c == '\xA0'; });
}

std::string UrlDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i++];
        if (c == '%') {
            // A percent sign without two characters after it ends the result there: a%4 gives just
            // a.
            if (text.size() - i < 2) break;
            // For %2F this computes 2 * 16 + 15 = 47, the slash.
            c = static_cast<char>(UpperHexValue(text[i]) * 16 + UpperHexValue(text[i + 1]));
            i += 2;
        }
        // This comes after the decoding, so a hard space becomes a normal one whether it arrived
        // as a raw byte or as %A0. A plus sign is not treated as a space.
        if (static_cast<unsigned char>(c) == 0xA0) c = ' ';
        out += c;
    }
    return out;
}

// ---- Library URLs

std::uint8_t WebLibImageKindOfBytes(std::string_view firstBytes)
{
    // A PNG file has its P in the second byte, after a non-text byte, and a GIF file starts with
    // G. Anything else, empty items included, is taken for JPEG.
    if (firstBytes.size() >= 2 && firstBytes[1] == 'P') return 4;
    if (!firstBytes.empty() && firstBytes[0] == 'G') return 2;
    return 3;
}

// Composes the URL in the object's own buffer, without allocating: item 12 as a GIF gives
// /WEB/LIB.gif-12. Item 0 writes nothing. Kind 1 is replaced by the picture kind found in the
// item's first bytes, which costs a store access; a caller that knows the kind avoids it.
TWebLibUrlText::TWebLibUrlText(std::int32_t item, std::uint8_t kind)
{
    if (item == 0) return;
    if (kind == 1) {
        const auto bytes = StoreItem(item);
        kind = WebLibImageKindOfBytes(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4)));
    }
    static constexpr std::string_view kExtensions[] = { "", "", ".gif", ".jpg", ".png", ".js", ".cab", ".css", ".htm" };
    static constexpr std::string_view kLib = "/WEB/LIB";
    char* end = std::copy(kLib.begin(), kLib.end(), m_text.data());
    // A kind beyond the table is not an error; the URL is just written without an extension.
    if (kind < std::size(kExtensions)) end = std::copy(kExtensions[kind].begin(), kExtensions[kind].end(), end);
    *end++ = '-';
    // No terminating zero is written, so m_size alone marks the end. The buffer must hold the
    // longest case, 24 characters: 8 for the prefix, 4 for the extension, 1 for the dash and 11
    // for a negative number.
    end = std::to_chars(end, m_text.data() + m_text.size(), item).ptr;
    m_size = static_cast<std::size_t>(end - m_text.data());
}

std::string WebLibUrl(std::int32_t item, std::uint8_t kind) { return std::string(TWebLibUrlText(item, kind).View()); }

std::string WebLibUrl(std::int32_t item, TWebLibKind kind) { return WebLibUrl(item, static_cast<std::uint8_t>(kind)); }
std::string WebLibImageUrl(std::int32_t item) { return WebLibUrl(item, TWebLibKind::ByContent); }
std::string WebLibGifUrl(std::int32_t item) { return WebLibUrl(item, TWebLibKind::Gif); }

// ---- Control names

std::string HTMLCtrlName(std::int32_t a, std::int32_t b) { return "C_" + IntToStrZero(a, 4) + IntToStrZero(b, 4); }

THTMLCtrlNameParts HTMLCtrlNameParse(std::string_view text)
{
    THTMLCtrlNameParts parts;
    // A control name is exactly ten characters: the letter, an underscore and two numbers of four
    // digits. C_00120003 gives 12 and 3, and a lower-case c is accepted too. For anything else,
    // found must be checked, as the numbers are not set.
    if (text.size() != 10 || (text[0] != 'C' && text[0] != 'c') || text[1] != '_') return parts;
    parts.found = true;
    parts.a = StrToIntS(text.substr(2, 4));
    parts.b = StrToIntS(text.substr(6, 4));
    return parts;
}

std::string HTMLIdNameText(std::string_view name)
{
    const std::string value = HTMLEscapeText(name);
    // The leading space lets the text be appended directly after a tag name or another attribute.
    return Cut(" id=\"" + value + "\" name=\"" + value + "\"");
}

std::string HTMLCtrlIdNameText(std::int32_t a, std::int32_t b) { return HTMLIdNameText(HTMLCtrlName(a, b)); }

std::string HTMLWidgetId(std::int32_t n) { return Cut("WID_" + std::to_string(n), 31); }

// ---- Sizes and alignment

std::string HTMLSizeText(std::int32_t n, TSizeAxis axis, TSizeForm form)
{
    // The sign of n carries the unit: 200 gives 200px, -50 gives 50%, and 0 gives no text at all,
    // which leaves the size to the browser.
    if (n == 0) return {};
    // Widening to 64 bits first keeps the negation valid for the smallest 32-bit number.
    const std::int64_t magnitude = n < 0 ? -static_cast<std::int64_t>(n) : n;
    std::string out = form == TSizeForm::Attribute ? " " : "";
    out += axis == TSizeAxis::Width ? "width" : "height";
    out += form == TSizeForm::Attribute ? "=\"" : ":";
    out += std::to_string(magnitude);
    out += n > 0 ? "px" : "%";
    out += form == TSizeForm::Attribute ? "\"" : ";";
    return out;
}

std::string HTMLWidthAttrText(std::int32_t n)
{
    return Cut(HTMLSizeText(n, TSizeAxis::Width, TSizeForm::Attribute), 31);
}
std::string HTMLHeightAttrText(std::int32_t n)
{
    return Cut(HTMLSizeText(n, TSizeAxis::Height, TSizeForm::Attribute), 31);
}
std::string HTMLWidthStyleText(std::int32_t n) { return Cut(HTMLSizeText(n, TSizeAxis::Width, TSizeForm::Style), 31); }
std::string HTMLHeightStyleText(std::int32_t n)
{
    return Cut(HTMLSizeText(n, TSizeAxis::Height, TSizeForm::Style), 31);
}

// The codes 1 to 4 match the word order in HTMLAlignAttrText, so the two must change together.
// Unknown and lower-case letters give 0, no alignment.
std::uint8_t HTMLAlignCode(char letter)
{
    switch (letter) {
    case 'L':
        return 1;
    case 'C':
        return 2;
    case 'R':
        return 3;
    case 'J':
        return 4;
    default:
        return 0;
    }
}

std::string HTMLAlignAttrText(std::uint8_t code)
{
    if (code == 0) return {};
    static constexpr const char* kWords[] = { "left", "center", "right", "justify" };
    // Code 1 is the first word, hence the subtraction. A code above 4 gives an empty align
    // attribute and does not index the table.
    return std::string(" align=\"") + (code <= 4 ? kWords[code - 1] : "") + "\"";
}

// ---- Colours

const THTMLPalette& HTMLDefaultPalette() { return kDefaultPalette; }

std::string HTMLSkinColorText(const THTMLPalette& palette, std::uint8_t index)
{
    return ColorHex(PaletteAt(palette, index));
}

std::string HTMLSkinColorInvText(const THTMLPalette& palette, std::uint8_t index)
{
    // Entry 1 has a fixed grey as its counterpart instead of its computed inverse.
    if (index == 1) return "#AFAFAF";
    // Flipping the bits also sets the top byte, but ColorHex ignores it: 0x00FFFF becomes #FF0000.
    return ColorHex(~PaletteAt(palette, index));
}

std::string HTMLColorAttrText(const THTMLPalette& palette, std::uint8_t index)
{
    // Index 0 means that no colour is chosen here, although HTMLSkinColorText would return the
    // palette's entry 0 for it.
    return index == 0 ? std::string() : " color=" + HTMLSkinColorText(palette, index);
}
std::string HTMLBgColorAttrText(const THTMLPalette& palette, std::uint8_t index)
{
    return index == 0 ? std::string() : " bgcolor=" + HTMLSkinColorText(palette, index);
}

std::int32_t HTMLParseColor(std::string_view text, std::int32_t defaultColour)
{
    // An empty text or a dot takes the caller's default, while three dashes mean no colour
    // whatever the default is.
    if (text.empty() || text == ".") return defaultColour;
    if (text == "---") return -1;
    if (text.front() == '#') text.remove_prefix(1);
    // At most six digits are read, so a parsed colour stays within 0xFFFFFF and cannot be confused
    // with -1.
    return static_cast<std::int32_t>(HexToInt(text.substr(0, 6)));
}

std::string HTMLColorText(std::int32_t colour)
{
    // The dashes are the form HTMLParseColor reads back as -1, so "no colour" survives a round
    // trip.
    if (colour < 0) return "---";
    return ColorHex(static_cast<std::uint32_t>(colour));
}

std::string HTMLColorStyle(std::int32_t colour, TColorUse use)
{
    if (colour < 0) return {};
    // The longest form, a background colour, has 25 characters, so the cut to 31 does not shorten
    // it.
    return Cut((use == TColorUse::Background ? "background-color:" : "color:") + HTMLColorText(colour) + ";", 31);
}

// Only the properties that are set are written; empty, zero or out-of-range fields are left out,
// so the element inherits them or keeps the browser's default. The choice of background affects
// the background colour alone.
std::string HTMLStyleText(const THTMLStyleRecord& style, TStyleBackground background)
{
    std::string out = HTMLColorStyle(style.textColour, TColorUse::Text);
    out += HTMLColorStyle(
        background == TStyleBackground::Second ? style.background2 : style.background, TColorUse::Background);
    if (!style.fontName.empty()) out += "font-family:" + style.fontName.substr(0, 31) + ";";
    if (style.fontSize != 0) out += "font-size:" + std::to_string(style.fontSize) + "pt;";
    // The font style is a number from 0 to 3 in which 1 is bold, 2 is italic and 3 is both, hence
    // 3 in both tests.
    if (style.fontStyle == 1 || style.fontStyle == 3) out += "font-weight:bold;";
    if (style.fontStyle == 2 || style.fontStyle == 3) out += "font-style:italic;";
    static constexpr const char* kVertical[]
        = { "top;", "middle;", "bottom;", "baseline;", "sub;", "super;", "text-top;", "text-bottom;" };
    if (style.verticalAlign >= 1 && style.verticalAlign <= 8)
        out += std::string("vertical-align:") + kVertical[style.verticalAlign - 1];
    static constexpr const char* kAlign[] = { "left;", "center;", "right;", "justify;" };
    if (style.textAlign >= 1 && style.textAlign <= 4) out += std::string("text-align:") + kAlign[style.textAlign - 1];
    // The filter wants opacity, the complement of the stored value: a transparency of 30 gives an
    // opacity of 70.
    if (style.transparency > 0) out += "filter:Alpha(opacity=" + std::to_string(100 - style.transparency) + ");";
    return Cut(std::move(out));
}

// ---- Script and event texts

std::string JSSrcLoad(std::string_view frame, std::string_view url)
{
    // The frame name and URL go between single quotes as they are, so the caller must pass texts
    // already fit for a script string.
    return Cut("WSrcLoad('" + std::string(frame) + "','" + std::string(url) + "');");
}

std::string JSSrcReLoad(std::string_view frame, std::string_view url)
{
    return Cut("WSrcReLoad('" + std::string(frame) + "','" + std::string(url) + "');");
}

std::string JSFrameSubmit(std::string_view frame) { return Cut("WFrameSubmit('" + std::string(frame) + "');"); }

std::string JSFnctScriptName(int n) { return Cut("WFnctScript" + std::to_string(n) + "()", 31); }

// The script is placed in a double-quoted attribute unchanged; one that contains double quotes has
// to pass through HTMLAttrScriptEscape first.
std::string HTMLOnMouseOverText(std::string_view script) { return Cut(" onmouseover=\"" + std::string(script) + "\""); }
std::string HTMLOnMouseOutText(std::string_view script) { return Cut(" onmouseout=\"" + std::string(script) + "\""); }
std::string HTMLOnClickText(std::string_view script) { return Cut(" onclick=\"" + std::string(script) + "\""); }
std::string HTMLDragAttrText() { return " class=\"WDD\" ondragover=\"WDD2()\" ondrop=\"WDD3()\""; }
std::string HTMLPrintAttrText() { return " WPrint=\"H\""; }

// ---- Option list of date styles

std::string DateStyleOptionList(int selected, std::uint32_t styles)
{
    std::string list;
    for (int style = 0; style <= 17; ++style) {
        // Bit n of the mask admits style n. With a mask of 5 and style 2 selected, the list holds
        // styles 0 and 2, separated by a bar, with a # before the 2. A selected style that the
        // mask excludes is not listed.
        if ((styles & (1u << style)) == 0) continue;
        if (!list.empty()) list += '|';
        if (style == selected) list += '#';
        list += std::to_string(style) + "=" + DateFormatName(style);
    }
    return Cut(std::move(list));
}

// ---- Safe forms for markup the builder composes

std::string HTMLSafeUrl(std::string_view url)
{
    // Percent signs and ampersands are not in this list, so a URL that is already coded is not
    // coded twice: a b%20c becomes a%20b%20c.
    const auto coded = [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u <= 32 || u == 127 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`';
    };
    // Most URLs need no coding: they are copied whole, and the rest from the first byte that does.
    const std::size_t first = static_cast<std::size_t>(std::find_if(url.begin(), url.end(), coded) - url.begin());
    std::string out(url.substr(0, first));
    for (const char c : url.substr(first)) {
        if (coded(c))
            AppendHex2(out, static_cast<std::uint8_t>(c));
        else
            out += c;
    }
    return out;
}

// Makes a finished script fit an attribute delimited by the given quote, changing only that quote
// and ampersands the browser could read as the start of an entity. In x&&y the first ampersand
// stays and the second is escaped, and the browser hands x&&y back to the script.
std::string HTMLAttrScriptEscape(std::string_view script, char quote)
{
    // The runs between the characters that change are copied whole, into room made once.
    std::string out;
    out.reserve(script.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        std::string_view escaped;
        if (c == quote)
            escaped = quote == '"' ? "&quot;" : "&#39;";
        else if (c == '&' && i + 1 < script.size()
            && (std::isalnum(static_cast<unsigned char>(script[i + 1])) || script[i + 1] == '#'))
            escaped = "&amp;";
        else
            continue;
        // Copies the unchanged run before this character; start then moves past it, so the
        // character itself is replaced and not copied.
        out.append(script.substr(start, i - start));
        out.append(escaped);
        start = i + 1;
    }
    // Adds what follows the last replacement, or the whole script when nothing had to change.
    out.append(script.substr(start));
    return out;
}

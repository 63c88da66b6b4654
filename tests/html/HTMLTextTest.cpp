/*
 * Compares the results of the text, URL, size and colour helpers with fixed strings, mostly from
 * small tables of input and expected output. Where two functions undo each other, as UrlParam and
 * UrlDecode do, one is checked against the other over a range of bytes. The tests share no state
 * and can run in any order; the palette test alone makes a THTMLBuffer, because one entry of the
 * table belongs to a page.
 */
#include "html/HTMLText.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both are std::string and not char pointers, so a case can hold a zero byte, as the "%a0x" row
// further down does.
struct TTextCase {
    std::string input;
    std::string expected;
};

// Takes codes from 0 to 255. In a literal, a hex escape would swallow a following letter such as
// the b in "\xE9b".
std::string WithBytes(std::initializer_list<int> bytes)
{
    std::string text;
    for (int b : bytes) text += static_cast<char>(b);
    return text;
}

TEST(HTMLEscape, EveryCharacterOfTheTable)
{
    // CR LF gives one break tag, but a line feed alone gives nothing, as the row with bytes 1, 10
    // and 31 shows.
    const TTextCase cases[] = {
        { "a<b>\r\n", "a&lt;b&gt;<br>" },
        { "\t", "\t" },
        { " ", "&nbsp;" },
        { "\"&'\\", "&quot;&amp;&#39;&#92;" },
        { WithBytes({ 1, 10, 31 }), "" },
        { WithBytes({ 0xE9, 0x80 }), WithBytes({ 0xE9, 0x80 }) },
        { "<script>", "&lt;script&gt;" },
    };
    for (const auto& c : cases) EXPECT_EQ(HTMLEscapeText(c.input), c.expected) << c.input;
}

// Between <textarea> and </textarea> only what could end the area or read as a character reference
// changes; blanks and line ends stay, and there is no width limit.
TEST(HTMLEscape, TextAreaKeepsTheTextAsItIs)
{
    // The ">" can stay because no tag begins without "<". A character reference typed by the user
    // has its "&" escaped and so shows as typed.
    const TTextCase cases[] = {
        { "a</textarea>b", "a&lt;/textarea>b" },
        { "&amp; &#39;", "&amp;amp; &amp;#39;" },
        { "  x\r\ny\rz\n\t\"'>", "  x\r\ny\rz\n\t\"'>" },
        { WithBytes({ 0xE9, 1 }), WithBytes({ 0xE9, 1 }) },
    };
    for (const auto& c : cases) EXPECT_EQ(HTMLTextAreaText(c.input), c.expected) << c.input;
    EXPECT_EQ(HTMLTextAreaText(std::string(300, '<')).size(), 1200u);
}

// The limit counts the output: 100 brackets would take 400 characters.
TEST(HTMLEscape, CutsAt255) { EXPECT_EQ(HTMLEscapeText(std::string(100, '<')).size(), 255u); }

TEST(JSStr, EscapeControlsQuotesAndSlashes)
{
    // A control character becomes a backslash and the letter 64 codes above it: tab is 9 and "I"
    // is 73, line feed is 10 and "J" is 74.
    EXPECT_EQ(JSStrEscape("a\tb"), "a\\Ib");
    EXPECT_EQ(JSStrEscape("\n"), "\\J");
    EXPECT_EQ(JSStrEscape("\"'/\\"), "\\\"\\'\\/\\\\");
    EXPECT_EQ(JSStrEscape("</script>"), "<\\/script>");
}

TEST(JSStr, QuoteLooksOneSourceCharacterBack)
{
    // Whether a backslash, quote or CR is changed depends on the source character before it. Of
    // two backslashes the first is doubled, having none before it, and the second is kept as it
    // is: 2 + 1 = 3.
    const TTextCase cases[] = {
        { "a\tb", "a b" },
        { "a\rb", "a\\nb" },
        { "it's", "it\\'s" },
        { "\\\\", "\\\\\\" }, // two backslashes become three
        { "\\'", "\\\\'" }, // the backslash is doubled, the quote after it stays
        { "\\\r", "\\\\\r" }, // the same for a CR after a backslash
        { "a\nb", "a\nb" },
    };
    for (const auto& c : cases) EXPECT_EQ(JSStrQuote(c.input), c.expected) << c.input;
}

TEST(JSStr, UnescapedLength)
{
    // Counts the characters a literal stands for: a backslash with "n" is one. Before "x", or at
    // the end of the text, the backslash counts as a character of its own.
    EXPECT_EQ(JSStrUnescapedLength("abc"), 3);
    EXPECT_EQ(JSStrUnescapedLength("a\\nb"), 3);
    EXPECT_EQ(JSStrUnescapedLength("\\\\n"), 2); // the pair counts once, "n" starts afresh
    EXPECT_EQ(JSStrUnescapedLength("\\x"), 2);
    EXPECT_EQ(JSStrUnescapedLength("a\\"), 2);
}

TEST(UrlParamTest, CodesOutsideZeroToZ)
{
    // Codes from "0" (0x30) to "z" (0x7A) go out as they are; others become "%" and two upper-case
    // digits, so the "-" (0x2D) of a number is coded too. Leading blanks of the name are dropped,
    // and a name with nothing left gives no parameter.
    EXPECT_EQ(UrlParam("  key", "a b/" + WithBytes({ 0xE9 })), "key=a%20b%2F%E9&");
    EXPECT_EQ(UrlParam("", "x"), "");
    EXPECT_EQ(UrlParam("   ", "x"), "");
    EXPECT_EQ(UrlParam("k", ":;<=>?@[\\]^_`"), "k=:;<=>?@[\\]^_`&");
    EXPECT_EQ(UrlParam("k", "{|}~\"'&"), "k=%7B%7C%7D%7E%22%27%26&");
    EXPECT_EQ(UrlParamInt("n", -12), "n=%2D12&");
}

// A long value stops before the first character whose code does not fit whole: the result keeps its "&" within
// 255 characters, and a parameter written after it stays its own.
TEST(UrlParamTest, LongValueStopsWithWholeCodesAndKeepsItsEnd)
{
    // "key=" and the closing "&" leave 250 characters for the value. Of the three-character codes
    // 83 fit (249), and one more would make 257 in all. In the last row the "b" would still fit,
    // but nothing is taken after the "/" that did not.
    const struct {
        std::string value;
        std::string tail;
        std::size_t size;
    } cases[] = {
        { std::string(120, ' '), "%20%20&", 254 }, // "key=" + 83 codes + "&"
        { std::string(300, 'a'), "aaa&", 255 },
        { std::string(249, 'a') + "/b", "aaaa&", 254 }, // the "/" does not fit whole: the value ends before it
    };
    for (const auto& c : cases) {
        const std::string result = UrlParam("key", c.value);
        EXPECT_EQ(result.size(), c.size) << c.value.size();
        EXPECT_EQ(result.substr(result.size() - c.tail.size()), c.tail) << result;
    }
}

TEST(UrlDecodeTest, Cases)
{
    // A percent sign without two characters after it ends the text. Byte 0xA0 becomes a blank,
    // coded or raw, but "%a0" is byte 0, because its "a" is no digit here. A "+" stays a plus
    // sign.
    const TTextCase cases[] = {
        { "a%2Fb%41", "a/bA" },
        { "a%4", "a" },
        { "a%", "a" },
        { "%A0x", " x" },
        { "%a0x", WithBytes({ 0 }) + "x" },
        { "%2f", " " }, // lower-case digits count as 0: 0x20
        { "a+b", "a+b" },
        { WithBytes({ 0xA0 }) + "y", " y" },
        { "%41%42", "AB" },
    };
    for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.input), c.expected) << c.input;
}

// A text that decodes to itself is taken as it stands: so says UrlDecodeKeeps exactly when the decoding
// changes nothing, for every byte alone and beside others.
TEST(UrlDecodeTest, KeepsTellsExactlyTheTextsThatDecodeToThemselves)
{
    for (int b = 0; b < 256; ++b) {
        // The byte stands once alone and once inside a path, because a percent sign at the end and
        // one with two characters after it are decoded differently.
        for (const std::string& text : { WithBytes({ b }), "/WSID0123456789/Net/" + WithBytes({ b }) + "LAN" }) {
            EXPECT_EQ(UrlDecodeKeeps(text), UrlDecode(text) == text) << b;
        }
    }
    EXPECT_TRUE(UrlDecodeKeeps(""));
    EXPECT_FALSE(UrlDecodeKeeps("/a%41")) << "a percent-coded byte that decodes to another";
}

TEST(UrlDecodeTest, RoundTripOfEveryByteThroughUrlParam)
{
    for (int b = 1; b < 256; ++b) {
        if (b == 0xA0) continue; // decodes to a blank by design
        const std::string value(1, static_cast<char>(b));
        const std::string param = UrlParam("k", value);
        // Takes off "k=" and "&": "k=%2F&" has 6 characters and leaves 3, "%2F".
        EXPECT_EQ(UrlDecode(param.substr(2, param.size() - 3)), value) << b;
    }
}

TEST(UrlSpaceCodeTest, Blanks) { EXPECT_EQ(UrlSpaceCode("a b c"), "a%20b%20c"); }

TEST(WebLibUrlTest, KindsAndItems)
{
    EXPECT_EQ(WebLibUrl(0, std::uint8_t { 2 }), "");
    EXPECT_EQ(WebLibUrl(4949, TWebLibKind::Gif), "/WEB/LIB.gif-4949");
    EXPECT_EQ(WebLibUrl(1774873, TWebLibKind::Script), "/WEB/LIB.js-1774873");
    EXPECT_EQ(WebLibUrl(243544, TWebLibKind::Cab), "/WEB/LIB.cab-243544");
    EXPECT_EQ(WebLibUrl(7, TWebLibKind::Jpeg), "/WEB/LIB.jpg-7");
    EXPECT_EQ(WebLibUrl(7, TWebLibKind::Png), "/WEB/LIB.png-7");
    EXPECT_EQ(WebLibUrl(7, TWebLibKind::Style), "/WEB/LIB.css-7");
    EXPECT_EQ(WebLibUrl(7, TWebLibKind::Html), "/WEB/LIB.htm-7");
    EXPECT_EQ(WebLibUrl(31115, std::uint8_t { 9 }), "/WEB/LIB-31115");
    // The spacer picture of the store is a GIF: asked by content it is served as one.
    EXPECT_EQ(WebLibImageUrl(4949), "/WEB/LIB.gif-4949");
}

TEST(WebLibUrlTest, ImageKindBySignature)
{
    EXPECT_EQ(WebLibImageKindOfBytes("GIF8"), 2);
    EXPECT_EQ(WebLibImageKindOfBytes(WithBytes({ 0x89 }) + "PNG"), 4);
    EXPECT_EQ(WebLibImageKindOfBytes(WithBytes({ 0xFF, 0xD8 })), 3);
    EXPECT_EQ(WebLibImageKindOfBytes(""), 3);
}

TEST(HTMLCtrlNameTest, FormatAndParse)
{
    // A number takes exactly four characters, so 0 to 9999 fit whole. Of 12345 the last four
    // digits are kept, and the sign of -5 uses up one of the four.
    EXPECT_EQ(HTMLCtrlName(2, 13), "C_00020013");
    EXPECT_EQ(HTMLCtrlName(12345, 0), "C_23450000");
    EXPECT_EQ(HTMLCtrlName(-5, 1), "C_-0050001");
    const THTMLCtrlNameParts lower = HTMLCtrlNameParse("c_00020013");
    EXPECT_TRUE(lower.found);
    EXPECT_EQ(lower.a, 2);
    EXPECT_EQ(lower.b, 13);
    // Seven digits are one too few, so this is no control name and the parts stay 0. Letters among
    // eight characters are different: the name is found, and the half that cannot be read counts
    // as 0.
    const THTMLCtrlNameParts short9 = HTMLCtrlNameParse("C_0002001");
    EXPECT_FALSE(short9.found);
    EXPECT_EQ(short9.a, 0);
    const THTMLCtrlNameParts letters = HTMLCtrlNameParse("C_00xx0013");
    EXPECT_TRUE(letters.found);
    EXPECT_EQ(letters.a, 0);
    EXPECT_EQ(letters.b, 13);
    EXPECT_FALSE(HTMLCtrlNameParse("X_00020013").found);
    EXPECT_EQ(HTMLCtrlIdNameText(2, 13), " id=\"C_00020013\" name=\"C_00020013\"");
    EXPECT_EQ(HTMLWidgetId(17), "WID_17");
}

TEST(HTMLSizeTest, AttributeAndStyleForms)
{
    // The sign chooses the unit: positive is pixels, negative is percent, and 0 writes nothing.
    EXPECT_EQ(HTMLWidthAttrText(120), " width=\"120px\"");
    EXPECT_EQ(HTMLWidthAttrText(-50), " width=\"50%\"");
    EXPECT_EQ(HTMLHeightAttrText(30), " height=\"30px\"");
    EXPECT_EQ(HTMLWidthStyleText(120), "width:120px;");
    EXPECT_EQ(HTMLWidthStyleText(-50), "width:50%;");
    EXPECT_EQ(HTMLHeightStyleText(0), "");
    EXPECT_EQ(HTMLWidthAttrText(0), "");
}

TEST(HTMLAlignTest, CodesAndAttributes)
{
    EXPECT_EQ(HTMLAlignCode('L'), 1);
    EXPECT_EQ(HTMLAlignCode('C'), 2);
    EXPECT_EQ(HTMLAlignCode('R'), 3);
    EXPECT_EQ(HTMLAlignCode('J'), 4);
    EXPECT_EQ(HTMLAlignCode('x'), 0);
    EXPECT_EQ(HTMLAlignAttrText(0), "");
    EXPECT_EQ(HTMLAlignAttrText(3), " align=\"right\"");
    EXPECT_EQ(HTMLAlignAttrText(4), " align=\"justify\"");
}

TEST(HTMLPaletteTest, ColoursOfTheTable)
{
    const std::pair<int, const char*> cases[] = { { 0, "#000000" }, { 2, "#00FFFF" }, { 5, "#FF8080" },
        { 13, "#D5D500" }, { 21, "#ADADD1" }, { 24, "#E9F1F9" } };
    for (const auto& [index, text] : cases) EXPECT_EQ(HTMLSkinColorText(static_cast<std::uint8_t>(index)), text);
    EXPECT_EQ(HTMLSkinColorInvText(1), "#AFAFAF"); // not white, although entry 1 is black
    EXPECT_EQ(HTMLSkinColorInvText(22), "#000000");
    EXPECT_EQ(HTMLSkinColorInvText(3), "#FFFF00");
    // Index 0 means no attribute here, although entry 0 of the table is a colour.
    EXPECT_EQ(HTMLColorAttrText(0), "");
    EXPECT_EQ(HTMLColorAttrText(6), " color=#FF0000");
    EXPECT_EQ(HTMLBgColorAttrText(23), " bgcolor=#E1E1E1");
    THTMLBuffer page; // entry 25 is the page's own colour: only in the page's own table
    page.SetPaletteCustom(0x123456);
    EXPECT_EQ(page.SkinColorText(25), "#123456");
    EXPECT_EQ(HTMLSkinColorText(25), "#000000");
    EXPECT_EQ(page.BgColorAttrText(25), " bgcolor=#123456");
    EXPECT_EQ(HTMLSkinColorText(200), "#000000"); // out of the table: black, never a read past it
}

TEST(HTMLColorTest, ParseTextAndStyle)
{
    EXPECT_EQ(HTMLParseColor("#FF8000", 0), 0xFF8000);
    EXPECT_EQ(HTMLParseColor("ff8000", 0), 0xFF8000);
    // A dot and an empty text both give the default passed in. "---" is different: it means no
    // colour, -1, and is also what HTMLColorText writes for -1.
    EXPECT_EQ(HTMLParseColor(".", 7), 7);
    EXPECT_EQ(HTMLParseColor("", 7), 7);
    EXPECT_EQ(HTMLParseColor("---", 7), -1);
    EXPECT_EQ(HTMLColorText(-1), "---");
    EXPECT_EQ(HTMLColorText(0x000080), "#000080");
    EXPECT_EQ(HTMLColorStyle(-1, TColorUse::Text), "");
    EXPECT_EQ(HTMLColorStyle(0xFFFFFF, TColorUse::Text), "color:#FFFFFF;");
    EXPECT_EQ(HTMLColorStyle(0x000080, TColorUse::Background), "background-color:#000080;");
}

TEST(HTMLStyleTextTest, EveryFieldOfTheRecord)
{
    THTMLStyleRecord style;
    style.textColour = 0xFF0000;
    style.background = 0x00FF00;
    style.background2 = 0x0000FF;
    style.fontName = "Arial";
    style.fontSize = 10;
    style.fontStyle = 3;
    style.verticalAlign = 8;
    style.textAlign = 2;
    style.transparency = 30;
    // The record holds transparency but the filter wants opacity: 100 - 30 = 70. Font style 3
    // gives bold and italic together.
    EXPECT_EQ(HTMLStyleText(style, TStyleBackground::First),
        "color:#FF0000;background-color:#00FF00;font-family:Arial;font-size:10pt;font-weight:bold;"
        "font-style:italic;vertical-align:text-bottom;text-align:center;filter:Alpha(opacity=70);");
    // The first 39 characters are the text colour (14) and the background (25), the part that the
    // choice of background changes.
    EXPECT_EQ(HTMLStyleText(style, TStyleBackground::Second).substr(0, 39), "color:#FF0000;background-color:#0000FF;");
    EXPECT_EQ(HTMLStyleText(THTMLStyleRecord {}, TStyleBackground::First), "");
}

TEST(HTMLScriptTexts, CallsAndEvents)
{
    // The calls quote their arguments with apostrophes, so they can stand between the double
    // quotes of an event attribute.
    EXPECT_EQ(JSSrcLoad("WMain", "/a"), "WSrcLoad('WMain','/a');");
    EXPECT_EQ(JSSrcReLoad("WMain", "/a"), "WSrcReLoad('WMain','/a');");
    EXPECT_EQ(JSFrameSubmit("WMain"), "WFrameSubmit('WMain');");
    EXPECT_EQ(JSFnctScriptName(3), "WFnctScript3()");
    EXPECT_EQ(HTMLOnClickText("f();"), " onclick=\"f();\"");
    EXPECT_EQ(HTMLOnMouseOverText("f();"), " onmouseover=\"f();\"");
    EXPECT_EQ(HTMLOnMouseOutText("f();"), " onmouseout=\"f();\"");
    EXPECT_EQ(HTMLDragAttrText(), " class=\"WDD\" ondragover=\"WDD2()\" ondrop=\"WDD3()\"");
    EXPECT_EQ(HTMLPrintAttrText(), " WPrint=\"H\"");
    EXPECT_EQ(HTMLPrintAttrText().size(), 11u);
}

TEST(DateStyleOptionListTest, SelectedStyleIsMarked)
{
    // Mask 0b101 has bits 0 and 2 set, so style 1 is left out. The "#" marks the selected style
    // and "|" separates the entries.
    EXPECT_EQ(DateStyleOptionList(2, 0b101), "0=" + DateFormatName(0) + "|#2=" + DateFormatName(2));
    EXPECT_EQ(DateStyleOptionList(0, 0), "");
    EXPECT_EQ(DateStyleOptionList(17, 1u << 17), "#17=" + DateFormatName(17));
}

TEST(HTMLSafeForms, UrlAndAttributeScript)
{
    EXPECT_EQ(HTMLSafeUrl("/a/b-3?x=1&y=%20"), "/a/b-3?x=1&y=%20");
    EXPECT_EQ(HTMLSafeUrl("/a?x=';alert(1)//\" <b>"), "/a?x=%27;alert(1)//%22%20%3Cb%3E");
    // The "&&" stays, but an "&" that begins a character reference is escaped, or the browser
    // would turn it into a quote. The optional argument names the quote that encloses the
    // attribute.
    EXPECT_EQ(HTMLAttrScriptEscape("if((a)&&(b))x(\"y\");"), "if((a)&&(b))x(&quot;y&quot;);");
    EXPECT_EQ(HTMLAttrScriptEscape("a&quot;b"), "a&amp;quot;b");
    EXPECT_EQ(HTMLAttrScriptEscape("f('x')", '\''), "f(&#39;x&#39;)");
}

} // namespace

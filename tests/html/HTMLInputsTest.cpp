/*
 * Checks the form controls that the HTML buffer writes, then checks that a form sent back
 * untouched changes no value. The first tests call a writer on the fixture's buffer, compare
 * Body() with the expected text and clear the buffer before the next call. The last test runs two
 * requests: one shows a page of editors, the helper functions turn that page into a form body as a
 * browser would, and the second request reads the body into the same nodes. Edit mode and the
 * writable attribute together decide whether a node is shown as an editor or as plain text.
 */
#include "HTMLFixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace {

// A node of a given value kind that keeps its value as text.
template <std::uint8_t Kind, std::int32_t Code> class TKindNod : public TTextNod {
public:
    static const TNodClass& StaticClass()
    {
        // The static belongs to one instantiation, so the three aliases below get three
        // descriptors, built on first use, that share a name and a parent but differ in kind and
        // code.
        static const TNodClass cls { "TKindNod", &TTextNod::StaticClass(), ClassInfoDefault(Kind, Code),
            &MakeNod<TKindNod> };
        return cls;
    }
    // Code that holds only a base pointer learns the value kind through this override; without it
    // the node would answer with its base's descriptor.
    const TNodClass& Class() const override { return StaticClass(); }
};
using TShortNod = TKindNod<3, 9201>;
using TBoolNod = TKindNod<1, 9202>;
using TBlobNod = TKindNod<8, 9203>;

// Fixture with one number-like node already under the page, for the tests that write a node and
// not just plain text.
class THTMLInputsTest : public THTMLPageTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the node is added under the page that the base
        // fixture provides.
        THTMLPageTest::SetUp();
        shortNod = Add<TShortNod>(*page, "S");
        shortNod->text = "12";
    }
    // Set again for each test, so a changed text or attribute in one test does not carry over to
    // the next, which starts at "12".
    TShortNod* shortNod = nullptr;
};

// One row of the table below: write runs against an emptied buffer, expected is the whole text it
// must leave, and name serves only to label a failure.
struct TCase {
    const char* name;
    std::function<void(THTMLBuffer&)> write;
    std::string expected;
};

TEST_F(THTMLInputsTest, ByteExactControls)
{
    // In an option list each entry is value=caption, and a leading # marks the selected one:
    // "#2=Two" gives value 2 with selected, and the # itself is dropped. An empty entry ends the
    // list, so "1=One||3=Three" writes only the first option. A script button asked for width 5
    // comes out at 20. A disabled image is faded and loses its name, so it posts nothing.
    const TCase cases[] = {
        { "select with marked option", [](THTMLBuffer& h) { h.WriteOptionSelect("1=One|#2=Two|3=Three", 80, "Sel"); },
            "<select name=\"Sel\" size=\"1\" style=\"width:80px;\"><option value=\"1\">One</option>\r<option "
            "value=\"2\" selected>Two</option>\r<option value=\"3\">Three</option>\r</select>" },
        { "select stops at an empty entry", [](THTMLBuffer& h) { h.WriteOptionSelect("1=One||3=Three", 0, "Sel"); },
            "<select name=\"Sel\" size=\"1\"><option value=\"1\">One</option>\r</select>" },
        { "coloured option", [](THTMLBuffer& h) { h.WriteOptionColor("v", "c", true, 6, false); },
            "<option style=\"background:#FF0000\" value=\"v\">c</option>\r" },
        { "read-only text area", [](THTMLBuffer& h) { h.WriteTextAreaReadOnly(40, 3, "a<b"); },
            "<textarea cols=\"40\" rows=\"3\"  maxlength=\"255\" "
            "style=\"background-color:transparent;overflow:hidden\" "
            "readonly>a&lt;b</textarea>" },
        { "script button width 5", [](THTMLBuffer& h) { h.WriteScriptButton("go();", "", 5); },
            "<TABLE WClass=\"WBP\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" width=20><TR OnClick=\"go();\" "
            "style=\"font-size=10;cursor:hand;\"><TD width=4><img align=\"middle\" src=\"/WEB/LIB.gif-40922\" "
            "Border=\"0\" "
            "></td><TH background=\"/WEB/LIB.gif-41054\">&nbsp;</TH><TD width=4><img align=\"middle\" "
            "src=\"/WEB/LIB.gif-41239\" Border=\"0\" ></TD></TR></TABLE>" },
        { "styled input", [](THTMLBuffer& h) { h.WriteStyledInput("n", "OK", 100, TInputKind::Submit); },
            "\r<input type=\"submit\" name=\"n\" value=\"OK\" style=\"background-color:#ADADD1;width:100px;\">" },
        { "text input", [](THTMLBuffer& h) { h.WriteTextInput(-5, false, "v", "n", "L", true); },
            "L\r<input type=\"text\" name=\"n\" readonly value=\"v\" size=\"%-5\">" },
        { "disabled image button", [](THTMLBuffer& h) { h.WriteImageButton("x();", 12, true, false, "alt", "/i.gif"); },
            "\r<img src=\"/i.gif\" name=\"BP_12\" align=\"middle\" STYLE=\"filter:progid:DXImageTransform.Microsoft."
            "alpha(opacity=20);\">" },
        { "image submit", [](THTMLBuffer& h) { h.WriteLibImageSubmit(20, 24891, true, 0); },
            "\r<input type=\"image\" src=\"/WEB/LIB.gif-24891\" name=\"BP_20\">" },
        { "image submit disabled", [](THTMLBuffer& h) { h.WriteLibImageSubmit(20, 24891, false, 0); },
            "<img src=\"/WEB/LIB.gif-24891\" style=\"filter:progid:DXImageTransform.Microsoft.alpha(opacity=20);\">" },
        { "button bar",
            [](THTMLBuffer& h) {
                h.ButtonBarBegin();
                // A nested bar opens no second table: two begins and two ends give a single Table
                // element, and the new row accounts for the second TR.
                h.ButtonBarBegin();
                h.ButtonBarNewRow();
                h.ButtonBarEnd();
                h.ButtonBarEnd();
            },
            "<Table cellSpacing=\"2\" cellPadding=\"0\" border=\"0\"><TR></TR><TR></TR></Table>" },
        { "date input empty", [](THTMLBuffer& h) { h.WriteDateInput("d", 0, true, false); },
            "<Div><input type=text size=9 name=\"d\" value=\"\" onfocus=\"WCalendar(this,26610);\" "
            "onchange=\"WCalendarDoClose();\"></Div>" },
    };
    for (const auto& c : cases) {
        // Body() returns all that was written since the last clear, so without this each row would
        // be compared with the output of the rows before it as well.
        html->Clear();
        c.write(*html);
        EXPECT_EQ(Body(), c.expected) << c.name;
    }
}

TEST_F(THTMLInputsTest, ScriptButtonWidths)
{
    // Width 0 selects the default of 110, whereas 150 below is taken as given.
    html->WriteScriptButton("", "c", 0);
    EXPECT_NE(Body().find("width=110>"), std::string::npos);
    html->Clear();
    // Inside an open button bar the same writer wraps its button in a centred table cell, so the
    // result depends on the bar state left by the earlier call.
    html->ButtonBarBegin();
    html->WriteScriptButton("", "c", 150);
    EXPECT_NE(Body().find("<TD align=center><TABLE WClass=\"WBP\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" "
                          "width=150>"),
        std::string::npos);
    // The last 13 characters are the 8 of the closing table tag and the 5 of the closing cell tag,
    // which shows that the button closes the cell it opened.
    EXPECT_EQ(Body().substr(Body().size() - 13), "</TABLE></TD>");
}

// Browsers do not post an unchecked box, so a hidden box of the same name with value 0 is kept in
// the opposite state, and one of the two is always posted. The click script on the visible box
// sets the twin to its inverse.
TEST_F(THTMLInputsTest, CheckBoxPostsZeroThroughItsHiddenTwin)
{
    // The text put in front shows where the id comes from: 4 characters here, 1 carriage return
    // and the 22 of the input tag up to its type make 27, hence wID27. Ids taken at different
    // places in a page therefore differ.
    html->Tag("1234");
    html->WriteCheckBox("n", "L", true, false);
    EXPECT_EQ(Body(),
        "1234\r<input type=\"checkbox\" id=\"wID27\" name=\"n\" value=\"1\" onclick=\"wID27_.checked=!"
        "wID27.checked\">\r<input type=\"checkbox\" id=\"wID27_\" name=\"n\" checked value=\"0\" "
        "style=\"display:none\">L");
    html->Clear();
    // A box that cannot be edited has neither a name nor a twin, so it adds nothing to the posted
    // form.
    html->WriteCheckBox("n", "", false, true);
    EXPECT_EQ(Body(), "\r<input type=\"checkbox\" checked disabled>");
}

TEST_F(THTMLInputsTest, NodValueByKindAndEditMode)
{
    // With edit mode on and the node writable, the value becomes a text input named after the
    // node's root path. A size of 0 lets the writer choose, which gives 5 for this kind.
    html->SetEditMode(true);
    html->WriteNodValue(shortNod, true, 0);
    EXPECT_EQ(Body(), "\r<input type=\"text\" name=\":P.S\" value=\"12\" size=\"5\">");
    html->Clear();
    html->SetEditMode(false);
    html->WriteNodValue(shortNod, true, 0);
    EXPECT_EQ(Body(), "<Font style=\"font-size:12;font-style:italic;\"><nobr>12</nobr></font>");
    html->Clear();
    html->SetEditMode(true);
    // Only the writable bit is cleared and edit mode stays on, so this covers the other way to
    // reach plain text.
    shortNod->SetAttrib(shortNod->Attrib() & ~kAttrWritable);
    html->WriteNodValue(shortNod, true, 0);
    EXPECT_EQ(Body(), "<Font style=\"font-size:12;font-style:italic;\"><nobr>12</nobr></font>");

    TBlobNod* blob = Add<TBlobNod>(*page, "B");
    html->Clear();
    // A blob is shown as a fixed placeholder even in edit mode; its content is never put into the
    // page.
    html->WriteNodValue(blob, true, 0);
    EXPECT_EQ(Body(), "<i>BLOB</i>");

    TBoolNod* flag = Add<TBoolNod>(*page, "F");
    flag->text = "True";
    html->Clear();
    html->WriteNodValue(flag, true, 0); // readable: a check box
    // The box posts under the node's path with the value 1, in the same form as WriteCheckBox
    // writes it.
    EXPECT_NE(Body().find("name=\":P.F\" value=\"1\""), std::string::npos);
    EXPECT_NE(Body().find(" checked"), std::string::npos);
}

TEST_F(THTMLInputsTest, NodTextAreaIsEscapedAndReadOnlyWhenNotWritable)
{
    // The text tries to close the element early. Replacing < and & is enough to prevent that, so
    // the > stays as it is in the expected markup.
    shortNod->text = "a</textarea>&b";
    html->WriteNodTextArea(20, 2, "auto", true, shortNod, 0);
    EXPECT_EQ(Body(),
        "<textarea name=\":P.S\" cols=\"20\" rows=\"2\" maxlength=\"255\" style=\"overflow:auto\">a"
        "&lt;/textarea>&amp;b</textarea>");
    html->Clear();
    // The limit is now 80 and is written unchanged, while the 0 in the first call became 255. The
    // area that is not writable is marked readonly and gets a transparent background.
    html->WriteNodTextArea(20, 2, "auto", false, shortNod, 80);
    EXPECT_NE(Body().find("maxlength=\"80\" style=\"background-color:transparent;overflow:auto\" readonly>"),
        std::string::npos);
}

TEST_F(THTMLInputsTest, SubmitButtonAddsHideAllBpOnce)
{
    html->WriteSubmitButton(12, "OK", 0, 1);
    html->WriteSubmitButton(13, "Add", 0, 2);
    const std::string global = html->ScriptSectionText(TScriptSection::Global);
    // Equal first and last positions mean that the second button did not add the function again; a
    // page may hold many submit buttons but needs the helper once.
    EXPECT_EQ(global.find("function HideAllBp()"), global.rfind("function HideAllBp()"));
    EXPECT_NE(global.find("MyImg.src=\"/WEB/LIB.gif-37888\""), std::string::npos);
    // The click adds a hidden input named after the button number, which tells the server which
    // button was used. It climbs from the button to the enclosing FORM, so the button works in
    // whichever form holds it, and hides the buttons before it submits.
    EXPECT_NE(Body().find("Ip.name='BP_12';var Fm=parentNode;while(Fm.tagName!='FORM')Fm=Fm.parentNode;"
                          "Fm.appendChild(Ip);HideAllBp();Fm.submit();\""),
        std::string::npos);
    // The last argument picks the action: 1 submits, as above, and 2 resets the form without
    // hiding the buttons.
    EXPECT_NE(Body().find("Ip.name='BP_13';var Fm=parentNode;while(Fm.tagName!='FORM')Fm=Fm.parentNode;"
                          "Fm.appendChild(Ip);Fm.reset();\""),
        std::string::npos);
}

TEST_F(THTMLInputsTest, CommandAndPostButtons)
{
    // The two numbers are padded to four digits each and joined, so 3 and 4 give C_00030004.
    // Unlike the submit button, this one addresses the first form of the document, and 2 again
    // means reset.
    html->WriteCommandButton(3, 4, 0, 2, "R");
    EXPECT_NE(Body().find("OnClick=\"var MyIn=document.createElement('input');MyIn.type='hidden';MyIn.name="
                          "'C_00030004';document.forms[0].appendChild(MyIn);document.forms[0].reset();\""),
        std::string::npos);
    html->Clear();
    // The plain post button also uses the first form, but under a BP_ name, and it submits.
    html->WritePostButton(9, "P");
    EXPECT_NE(Body().find("MyIn.name='BP_9';document.forms[0].appendChild(MyIn);document.forms[0].submit();\""),
        std::string::npos);
}

TEST_F(THTMLInputsTest, ToggleImageAndCombo)
{
    // The click flips an invisible check box that carries the node's name and then submits, so the
    // image acts as a switch. Picture 0 selects the default image. The id is wID0 because the
    // buffer is still empty.
    html->WriteNodToggleImage(true, shortNod, 0);
    EXPECT_EQ(Body(),
        "\r<input type=\"image\" src=\"/WEB/LIB.gif-26046\" onclick=\"wID0.checked=!wID0.checked;submit();"
        "\">\r<input type=\"checkbox\" id=\"wID0\" name=\":P.S\" value=\"1\" style=\"display:none\">");
    html->Clear();
    // When disabled, only a faded image remains; without the check box there is no field that
    // could change the node. The picture number 7 is used as given.
    html->WriteNodToggleImage(false, shortNod, 7);
    EXPECT_EQ(Body(),
        "\r<input type=\"image\" src=\"/WEB/LIB.gif-7\" style=\"filter:progid:DXImageTransform."
        "Microsoft.alpha(opacity=20);\">");
    html->Clear();
    // A combo is a text input, wID0, with a select, wID0_, beside it. Choosing an entry copies it
    // into the input unless it is empty, and the select has no name, so only the input is posted.
    html->ComboBegin(shortNod, 4);
    EXPECT_NE(Body().find("<select id=\"wID0_\" size=\"1\" style=\"background-color:#C0C0C0;\" onclick=\"if(wID0_."
                          "value!=''){wID0.value=wID0_.value;}\">"),
        std::string::npos);
}

TEST_F(THTMLInputsTest, SecondsInput)
{
    // The help image hands the input's id to the conversion script, which is why this text input
    // carries an id besides its name.
    html->WriteSecondsInput("n", "60");
    EXPECT_EQ(Body(),
        "<table cellspacing=0 cellpadding=0><tr><td>\r<input type=\"text\" id=\"wID0_\" name=\"n\" "
        "value=\"60\" size=\"8\"></td><td>&nbsp;<img align=\"middle\" src=\"/WEB/LIB.gif-31115\" "
        "Border=\"0\"  alt=\"Help&nbsp;with&nbsp;the&nbsp;conversion&nbsp;into&nbsp;seconds\" "
        "style=\"cursor:pointer;position:relative;\" onclick=\"WFctTimeToSec(this,wID0_,'/WEB/LIB.gif-"
        "26610','Conversion into seconds','j','h','','');\"></td></tr></table>");
    // The markup calls a script function, so the writer must also mark the Seconds library as
    // needed by the page.
    EXPECT_TRUE(html->ScriptLibs() & THTMLLib::Seconds);
}

} // namespace

// ---- values come back unchanged when a form is posted as it was shown

namespace {

// What a browser makes of an attribute value or a text area's text: the character references decoded
// (to Windows-1252 bytes, the page's character set).
std::string BrowserDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        // For "&lt;" the entity is the "lt" between the ampersand and the semicolon. The text must
        // hold no bare ampersand, since each one is taken as the start of a reference.
        const std::size_t semicolon = text.find(';', i);
        const std::string_view entity = text.substr(i + 1, semicolon - i - 1);
        // Numeric references are read as decimal and become one byte, so &#39; gives a single
        // quote. A reference outside this list fails the test at once, which points to the writer
        // and not to a later value mismatch.
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "nbsp")
            out += '\xA0';
        else if (!entity.empty() && entity[0] == '#')
            out += static_cast<char>(std::stoi(std::string(entity.substr(1))));
        else
            ADD_FAILURE() << "unknown reference &" << entity << ";";
        // Continues after the semicolon, so decoded text is not decoded again: "&amp;nbsp;" gives
        // the literal "&nbsp;", as in a browser.
        i = semicolon;
    }
    return out;
}

// The form encoding of a Windows-1252 page: blanks as "+", letters, digits and "*-._" as they are, every
// other byte as %XX.
std::string FormEncode(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // Through unsigned char, because a byte such as E9 may be negative as a plain char, which
        // isalnum does not accept and which would spoil the shift below.
        const auto u = static_cast<unsigned char>(c);
        // The limit of 128 keeps accented letters out of the unescaped group even where the locale
        // counts them as letters.
        if (c == ' ')
            out += '+';
        else if (std::isalnum(u) != 0 && u < 128)
            out += c;
        else if (c == '*' || c == '-' || c == '.' || c == '_')
            out += c;
        else {
            out += '%';
            // High half first, then low half: byte E9 has the halves 14 and 9 and is written as
            // %E9.
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// The name=value pairs a browser posts for the page's text inputs and text areas, as the page shows them.
std::string FormOfPage(const std::string& page)
{
    std::string body;
    // The key starts with a blank so that "name" cannot match the end of a longer attribute name.
    // The value runs to the next double quote, which works because the writers escape quotes
    // inside values. A missing attribute gives nullopt, which is not the same as an empty one.
    auto attribute = [](std::string_view tag, std::string_view name) -> std::optional<std::string> {
        const std::string key = " " + std::string(name) + "=\"";
        const std::size_t at = tag.find(key);
        if (at == std::string_view::npos) return std::nullopt;
        const std::size_t start = at + key.size();
        return std::string(tag.substr(start, tag.find('"', start) - start));
    };
    for (std::size_t at = page.find("<input"); at != std::string::npos; at = page.find("<input", at + 1)) {
        // The tag is cut at the first >, so this relies on values being written with that
        // character escaped.
        const std::string_view tag = std::string_view(page).substr(at, page.find('>', at) - at);
        if (tag.find("type=\"text\"") == std::string_view::npos) continue;
        const auto name = attribute(tag, "name");
        // A browser posts only named fields; this also passes over inputs that serve a script
        // alone.
        if (!name) continue;
        // Name and value are both decoded from the markup first and encoded for the form second.
        // An input without a value attribute posts an empty value.
        body += FormEncode(BrowserDecode(*name)) + "=" + FormEncode(BrowserDecode(attribute(tag, "value").value_or("")))
            + "&";
    }
    // Text areas follow all the inputs, so the pairs are not in page order. That does no harm
    // here, since every node has its own name.
    for (std::size_t at = page.find("<textarea"); at != std::string::npos; at = page.find("<textarea", at + 1)) {
        const std::size_t close = page.find('>', at);
        const auto name = attribute(std::string_view(page).substr(at, close - at), "name");
        // The first closing tag is the real one, because a < inside the text is escaped.
        const std::size_t end = page.find("</textarea>", close);
        if (name)
            body += FormEncode(BrowserDecode(*name)) + "="
                + FormEncode(BrowserDecode(page.substr(close + 1, end - close - 1))) + "&";
    }
    return body;
}

TEST_F(THTMLInputsTest, EveryKindOfInputPostedBackUnchangedLeavesEveryValueUnchanged)
{
    // Each value aims at one kind of loss: runs of blanks that might become non-breaking ones,
    // quotes that might end an attribute, text that already looks like a reference, bytes above
    // 127, and a backslash.
    const std::vector<std::string> values = {
        "two  blanks inside",
        "  leading and trailing  ",
        "double \" and single ' quotes",
        "a < b & c > d &amp; &nbsp;",
        "caf\xE9 na\xEFve \xC0 la \x80 \xFF",
        "back\\slash",
    };
    // One node per writer and value.
    using TWriter = std::function<void(THTMLBuffer&, TTextNod&)>;
    // Some writers take the node itself, others its path and text; either way the field is named
    // after the node, so the post finds its way back.
    const std::vector<std::pair<const char*, TWriter>> writers = {
        { "NodInput", [](THTMLBuffer& h, TTextNod& n) { h.WriteNodInput(40, false, &n); } },
        { "NodValue", [](THTMLBuffer& h, TTextNod& n) { h.WriteNodValue(&n, true, 40); } },
        { "TextInput",
            [](THTMLBuffer& h, TTextNod& n) { h.WriteTextInput(40, false, n.text, n.GetRootPath(), "", false); } },
        { "TextInputRow",
            [](THTMLBuffer& h, TTextNod& n) { h.WriteTextInputRow("L", n.GetRootPath(), false, 40, n.text); } },
        { "Combo",
            [](THTMLBuffer& h, TTextNod& n) {
                h.ComboBegin(&n, 40);
                h.SelectEnd();
            } },
        { "Seconds", [](THTMLBuffer& h, TTextNod& n) { h.WriteSecondsInput(n.GetRootPath(), n.text); } },
        { "TextArea", [](THTMLBuffer& h, TTextNod& n) { h.WriteNodTextArea(40, 3, "auto", true, &n, 0); } },
    };
    std::vector<std::pair<TTextNod*, std::string>> nodes;
    for (std::size_t w = 0; w < writers.size(); ++w)
        for (std::size_t v = 0; v < values.size(); ++v) {
            // Writer name plus value index, such as NodInput0, keeps the paths and so the field
            // names unique.
            auto* node = Add<TTextNod>(*page, std::string(writers[w].first) + std::to_string(v));
            node->text = values[v];
            // Without the writable bit a writer such as WriteNodValue would show text instead of
            // an editor, and nothing would be posted for that node.
            node->SetAttrib(node->GetAttrib() | kAttrWritable);
            nodes.emplace_back(node, values[v]);
        }
    // Walks writers and values in the same nesting as the loop above, so the running index meets
    // the node made for that pair: with 6 values, writer 2 and value 3 use node 15.
    page->writer = [&](THTMLBuffer& h) {
        h.SetEditMode(true);
        std::size_t i = 0;
        for (std::size_t w = 0; w < writers.size(); ++w)
            for (std::size_t v = 0; v < values.size(); ++v, ++i) writers[w].second(h, *nodes[i].first);
    };
    TWebTestRequest show(*root);
    const std::string shown = show.Path("/P").UserLevel(4).Run();
    // A trailing blank written as a non-breaking one would come back as byte A0 and change the
    // value, so no attribute may end that way.
    EXPECT_EQ(shown.find("&nbsp;\""), std::string::npos);
    const std::string body = FormOfPage(shown);

    // The page reads its posted form as every page does.
    page->writer = [](THTMLBuffer& h) { (void)h.ProcessPostedForm(); };
    // A second request on the same tree, so the post changes the very nodes that were shown.
    TWebTestRequest post(*root);
    (void)post.Path("/P").UserLevel(4).Body(body).Run();
    for (const auto& [node, value] : nodes) {
        EXPECT_EQ(node->text, value) << node->GetName();
        // The nodes hold the expected text from the start, so equality alone would also pass for a
        // field that never arrived; the write count proves that it did.
        EXPECT_GE(node->writes, 1) << node->GetName() << " was not posted";
    }
}

} // namespace

#include "HTMLFixtures.h"
#include "html/HTMLEnvironment.h"
#include "html/HTMLRequest.h"
#include "kernel/K2ToolNumber.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

class THTMLFormTest : public THTMLTest {
protected:
    void SetUp() override
    {
        THTMLTest::SetUp();
        page = Add(*root, "P");
        fieldA = Add<TTextNod>(*root, "a");
        fieldB = Add<TTextNod>(*root, "b");
        html->SetPageNod(page);
        html->SetSiteRoot(root.get());
        html->SetEditMode(true);
    }
    // The body as the server leaves it in the builder, scanned as before a page.
    void Post(std::string_view body, std::string_view query = "")
    {
        html->Clear();
        html->AppendRequestBytes(body);
        html->SetQuery(query);
        html->ScanRequestFields();
    }
    TPageNod* page = nullptr;
    TTextNod* fieldA = nullptr;
    TTextNod* fieldB = nullptr;
};

TEST_F(THTMLFormTest, FieldsAreAppliedAndButtonsHandedOverInBodyOrder)
{
    Post(":a=1&BP_13.x=5&BP_13.y=7&:b=2");
    ASSERT_TRUE(html->BeginFormRead());
    std::string value;
    int code = 0;
    EXPECT_TRUE(html->NextPostedAction(value, 255, code));
    EXPECT_EQ(code, 13);
    EXPECT_EQ(value, "5");
    EXPECT_EQ(fieldA->text, "1");
    EXPECT_EQ(fieldB->writes, 0); // not yet: it comes after the button
    EXPECT_FALSE(html->NextPostedAction(value, 255, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fieldB->text, "2");
    EXPECT_TRUE(html->SessionTouched());
}

TEST_F(THTMLFormTest, ButtonCodes)
{
    const std::pair<const char*, int> cases[] = {
        { "BP_13", 13 },
        { "BP_13.x", 13 },
        { "BP_13.y", 0 },
        { "BP_41", 0 },
        { "BP_0", 0 },
        { "bp_3", 0 },
        { "BP_40", 40 },
        { "C_00010002", 7 },
        { "c_00010002", 0 },
        { "x", 0 },
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(THTMLBuffer::ButtonCode(name), code) << name;
    EXPECT_EQ(THTMLBuffer::ButtonName(22), "BP_22");
}

TEST_F(THTMLFormTest, CommandFieldsCarryTheirNumbers)
{
    Post("C_00020013=go");
    ASSERT_TRUE(html->BeginFormRead());
    std::string value;
    int code = 0;
    ASSERT_TRUE(html->NextPostedAction(value, 255, code));
    EXPECT_EQ(code, 7);
    EXPECT_EQ(html->CommandA(), 2);
    EXPECT_EQ(html->CommandB(), 13);
    EXPECT_EQ(value, "go");
}

TEST_F(THTMLFormTest, RefreshAnywhereAppliesNothing)
{
    Post(":a=1&BP_8=x&:b=2");
    EXPECT_FALSE(html->PostedData());
    EXPECT_EQ(html->ProcessPostedForm(), 0);
    EXPECT_EQ(fieldA->writes, 0);
    EXPECT_EQ(fieldB->writes, 0);
    EXPECT_EQ(html->Size(), 0u); // the builder was cleared
}

TEST_F(THTMLFormTest, PairDecoding)
{
    // A non-breaking space in a value is what the user typed and stays; in a name it is one of the page's
    // own "&nbsp;" (names are written as escaped text) and reads as the blank it stood for.
    Post("x+y=a+b%20c&v%A0w=%A0&noequal&%3A=1%3D2");
    std::string name;
    std::string value;
    ASSERT_TRUE(html->ReadNextPair(name, 255, 255, value));
    EXPECT_EQ(name, "x+y");
    EXPECT_EQ(value, "a b c");
    ASSERT_TRUE(html->ReadNextPair(name, 255, 255, value));
    EXPECT_EQ(name, "v w");
    EXPECT_EQ(value, "\xA0");
    ASSERT_TRUE(html->ReadNextPair(name, 255, 255, value));
    EXPECT_EQ(name, "noequal");
    EXPECT_EQ(value, "");
    ASSERT_TRUE(html->ReadNextPair(name, 255, 255, value));
    EXPECT_EQ(name, ":");
    EXPECT_EQ(value, "1=2");
    EXPECT_FALSE(html->ReadNextPair(name, 255, 255, value));
}

// Byte by byte, as the form reader was first written: the reference for the reader that takes runs of
// plain bytes at once and jumps over what a full field drops.
bool ReferencePair(std::string_view body, std::size_t& at, std::string& name, std::size_t nameWidth,
    std::size_t valueWidth, std::string& value)
{
    name.clear();
    value.clear();
    if (at >= body.size()) return false;
    bool inValue = false;
    while (at < body.size()) {
        char c = body[at++];
        if (c == '&') break;
        if (c == '%' && body.size() - at >= 2) {
            c = static_cast<char>(HexToByte(body.substr(at, 2)));
            at += 2;
        } else if (c == '+') {
            if (inValue) c = ' ';
        } else if (c == '=' && !inValue) {
            inValue = true;
            continue;
        } else if (static_cast<unsigned char>(c) < 32) {
            continue;
        }
        if (!inValue && c == '\xA0') c = ' ';
        std::string& target = inValue ? value : name;
        if (target.size() < (inValue ? valueWidth : nameWidth)) target += c;
    }
    return true;
}

TEST(PostedPairs, TheReaderAgreesWithTheByteByByteReading)
{
    // Bodies thick with what means something (separators, escapes cut short or swallowing a separator,
    // control bytes, non-breaking spaces), read with narrow and wide fields.
    const std::string alphabet = "&&%%==++\x01\r\n\xA0"
                                 "aZ09fF-.";
    std::mt19937 random(62);
    for (int round = 0; round < 4000; ++round) {
        std::string body(std::uniform_int_distribution<std::size_t>(0, round % 10 == 0 ? 3000 : 60)(random), ' ');
        for (char& c : body) c = round % 7 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        const std::size_t widths[] = { 0, 1, 3, 8, 255, std::string::npos };
        const std::size_t nameWidth = widths[random() % std::size(widths)];
        const std::size_t valueWidth = widths[random() % std::size(widths)];
        std::size_t at = 0;
        std::size_t expectedAt = 0;
        std::string name, value, expectedName, expectedValue;
        for (;;) {
            const bool read = THTMLRequest::ReadPostedPair(body, at, name, nameWidth, valueWidth, value);
            const bool expected = ReferencePair(body, expectedAt, expectedName, nameWidth, valueWidth, expectedValue);
            ASSERT_EQ(read, expected) << body;
            ASSERT_EQ(at, expectedAt) << body;
            ASSERT_EQ(name, expectedName) << body;
            ASSERT_EQ(value, expectedValue) << body;
            if (!read) break;
        }
    }
}

TEST_F(THTMLFormTest, PagerButtonsAndThePageList)
{
    Post("BP_22=3&BP_23.x=1");
    html->SetQuery("PAGE=1&x=2");
    ASSERT_TRUE(html->BeginFormRead());
    std::string value;
    int code = 0;
    ASSERT_TRUE(html->NextPostedAction(value, 255, code));
    EXPECT_EQ(code, 23); // the page list is read on: the next action is the one returned
    EXPECT_EQ(html->Pager().CurrentPage(), 3);
    EXPECT_EQ(html->Pager().Action(), 3);
    EXPECT_EQ(html->Query(), "PAGE=3&x=2&");
}

TEST_F(THTMLFormTest, ProcessPostedFormAnswersTheLastCode)
{
    Post("BP_12=1&:a=z&BP_19=1");
    EXPECT_EQ(html->ProcessPostedForm(), 19);
    EXPECT_EQ(fieldA->text, "z");
}

TEST_F(THTMLFormTest, NothingIsAppliedOutsideEditMode)
{
    html->SetEditMode(false);
    Post(":a=1");
    EXPECT_EQ(html->ProcessPostedForm(), 0);
    EXPECT_EQ(fieldA->writes, 0);
}

TEST_F(THTMLFormTest, FindPostedFieldIgnoresCaseAndNamesButtons)
{
    Post(":a=1&BP_12.x=4&Other=v");
    std::string value;
    EXPECT_TRUE(html->FindPostedField("other", value, 255));
    EXPECT_EQ(value, "v");
    EXPECT_TRUE(html->FindPostedField("BP_12", value, 255));
    EXPECT_EQ(value, "4");
    EXPECT_FALSE(html->FindPostedField("none", value, 255));
    EXPECT_EQ(fieldA->writes, 0); // looking does not apply
    Post("C_00010002=7");
    EXPECT_TRUE(html->FindPostedCommand(1, 2, 255, value));
    EXPECT_EQ(value, "7");
}

TEST_F(THTMLFormTest, ThePageReadsThePostedFormThroughItsRequestWithoutMovingIt)
{
    // A page being written reads a field through its request view: what it wrote stays, and the form
    // reader's position stays at the body's first pair.
    Post(":a=1&Name=x%20y&BP_12.x=4");
    std::string viewed;
    std::string button;
    std::string written;
    std::string firstName;
    std::string firstValue;
    page->writer = [&](THTMLBuffer& h) {
        h.Tag("<p>");
        const THTMLRequest& request = h.Request();
        EXPECT_TRUE(request.FindPostedField("name", viewed, 255));
        EXPECT_TRUE(request.FindPostedField("BP_12", button, 255));
        EXPECT_FALSE(request.FindPostedField("none", firstValue, 255));
        EXPECT_EQ(request.PostedBody(), ":a=1&Name=x%20y&BP_12.x=4");
        written = h.ToString();
        EXPECT_TRUE(h.ReadNextPair(firstName, 255, 255, firstValue));
    };
    html->RenderNodPage(page, 0);
    EXPECT_EQ(viewed, "x y");
    EXPECT_EQ(button, "4");
    EXPECT_EQ(written, "<p>");
    EXPECT_EQ(firstName, ":a");
    EXPECT_EQ(firstValue, "1");
    EXPECT_EQ(fieldA->writes, 0) << "reading applies nothing";

    // Refreshed, the form carries nothing to apply: the view finds no field and leaves the page as it is
    // (the builder's own reading of a form without data would start the page afresh).
    THTMLBuffer refreshed;
    refreshed.AppendRequestBytes("Name=z&BP_8=1");
    refreshed.ScanRequestFields();
    viewed = "old";
    page->writer = [&](THTMLBuffer& h) {
        h.Tag("<p>");
        EXPECT_FALSE(h.Request().PostedData());
        EXPECT_FALSE(h.Request().FindPostedField("Name", viewed, 255));
        written = h.ToString();
    };
    refreshed.RenderNodPage(page, 0);
    EXPECT_EQ(viewed, "");
    EXPECT_EQ(written, "<p>");
}

TEST_F(THTMLFormTest, LongValuesAndCommandCallback)
{
    const std::string longText(1000, 'q');
    Post(":a=" + longText + "&C_00010001=x&BP_5=1&BP_6=1");
    std::vector<std::string> commands;
    const int code = html->ProcessPostedFormLong([&](std::string_view name, const TBuffer& value) {
        commands.push_back(std::string(name) + "=" + value.ToString());
        return true;
    });
    EXPECT_EQ(code, 5); // the first button code
    EXPECT_EQ(fieldA->text, longText);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], "C_00010001=x");
}

TEST_F(THTMLFormTest, TypedNonBreakingSpacesComeBackUnchanged)
{
    Post(":a=x%A0y+z");
    EXPECT_EQ(html->ProcessPostedFormLong({}), 0);
    EXPECT_EQ(fieldA->text, "x\xA0y z");
    Post(":a=x%A0y+z");
    std::string name;
    std::string value;
    ASSERT_TRUE(html->ReadNextPair(name, 255, 255, value));
    EXPECT_EQ(value, "x\xA0y z");
    // The raw byte of a Windows-1252 body too, and both on the short form's way to the node.
    Post(":a=x%A0y\xA0z&BP_5=1");
    EXPECT_EQ(html->ProcessPostedForm(), 5);
    EXPECT_EQ(fieldA->text, "x\xA0y\xA0z");
}

// An upload's bytes are a file's, not the page's fields: a file that happens to hold a refresh button, a
// value list or a window size as form text leaves the post what it is.
TEST_F(THTMLFormTest, AMultipartBodyIsPostedDataWhateverItsFileHolds)
{
    const std::string file = "x&BP_8=x&WLVID=%7CA%3D1%7C&WSCD=800,600&";
    Post("------b7\r\nContent-Disposition: form-data; name=\"UpLoad\"; filename=\"a.txt\"\r\n\r\n" + file
            + "\r\n------b7--\r\n",
        "SCD=300,200");
    EXPECT_TRUE(html->PostedData());
    std::string value;
    EXPECT_FALSE(html->GetListValue("A", value, 255));
    EXPECT_EQ(html->WindowWidth(), 300);
    // The same text posted as a form's fields is read as such.
    Post(file);
    EXPECT_FALSE(html->PostedData());
    EXPECT_TRUE(html->GetListValue("A", value, 255));
}

TEST_F(THTMLFormTest, ThePagesOwnValueListReadsItsBlanksBack)
{
    // The list is written into the page as escaped text: its blanks come back as non-breaking spaces.
    Post("WLVID=%7CA%3Dx%A0y%7C");
    std::string value;
    EXPECT_TRUE(html->GetListValue("A", value, 255));
    EXPECT_EQ(value, "x y");
}

TEST_F(THTMLFormTest, ValueListAndWindowSize)
{
    Post("WLVID=%7CA%3D1%7CB%3D2%7C&WSCD=800,600", "SCD=300,200");
    std::string value;
    EXPECT_TRUE(html->GetListValue("B", value, 255));
    EXPECT_EQ(value, "2");
    EXPECT_FALSE(html->GetListValue("b", value, 255));
    EXPECT_EQ(html->WindowWidth(), 300); // the query's size wins over the posted one
    EXPECT_EQ(html->WindowHeight(), 200);
    Post("WSCD=800,600");
    EXPECT_EQ(html->WindowWidth(), 800);
    EXPECT_EQ(html->WindowHeight(), 600);
}

TEST_F(THTMLFormTest, DragDropMoveChecksBothPlaces)
{
    TPageNod* target = Add(*root, "T");
    TPageNod* source = Add(*root, "S");
    target->writeLevel = 2;
    source->writeLevel = 2;
    TNod* moved = nullptr;
    Post("WLVID=%7CWDDV%3D%3AS%3B%3AT%7C");
    EXPECT_EQ(html->ApplyDragDropMove(nullptr), nullptr); // anonymous: no level to write
    EXPECT_EQ(source->Parent(), root.get());
    TWebTestRequest admin(*root);
    admin.UserLevel(4);
    page->writer = [&](THTMLBuffer& h) { moved = h.ApplyDragDropMove(nullptr); };
    admin.Path("/P").Body("WLVID=%7CWDDV%3D%3AS%3B%3AT%7C").Run();
    EXPECT_EQ(moved, source);
    EXPECT_EQ(source->Parent(), target);
}

TEST_F(THTMLFormTest, HeaderBarWithButtonsToolbarAndClose)
{
    html->Clear();
    html->SetEditMode(false);
    html->SetCloseAfterPost(1, "");
    html->ToolbarAddPost(1111, "Tool", 33);
    html->FormBeginHeader(
        std::string(60, 'T'), 0, HeaderButtons({ THTMLButton::Validate, THTMLButton::Delete }), 0, page);
    const std::string body = Body();
    EXPECT_NE(body.find("<nobr>" + std::string(47, 'T') + "...</nobr>"), std::string::npos);
    EXPECT_NE(body.find("\r<TD align=\"right\"><NoBR>\r<img style=\"cursor:hand;\" onclick=\"var I=document."
                        "createElement('input');I.type='hidden';I.name='BP_33';document.forms[0].appendChild(I);"
                        "submit();\" src=\"/WEB/LIB.gif-1111\" name=\"BP_0\" align=\"middle\" width=20 height=20 "
                        "alt=\"Tool\">"),
        std::string::npos);
    EXPECT_NE(body.find("\r<input type=\"image\" src=\"/WEB/LIB.gif-26610\" name=\"BP_12\" align=\"middle\" "
                        "width=20 height=20 alt=\"Enable\">"),
        std::string::npos);
    // Outside edit mode the delete button posts and has no alt text.
    EXPECT_NE(
        body.find("src=\"/WEB/LIB.gif-27062\" name=\"BP_15\" align=\"middle\" width=20 height=20>"), std::string::npos);
    EXPECT_NE(body.find("<img style=\"cursor:hand;\" onclick=\"WThisWinDoClose();\" src=\"/WEB/LIB.gif-30478\" "
                        "name=\"BP_0\" align=\"middle\" width=20 height=20 alt=\"Close\">"),
        std::string::npos);
    EXPECT_NE(body.find("<input id=\"WLVID\" name=\"WLVID\" type=\"hidden\" value=\"\">\r"), std::string::npos);
    EXPECT_NE(body.find("<FORM height=100% METHOD=\"post\" id=\"WFORM\" name=\"WFORM\" action=\"/P\" "
                        "OnSubmit=\"WFnctScript7();\">"),
        std::string::npos);
}

TEST_F(THTMLFormTest, HeaderWithoutButtonsHasNoButtonCell)
{
    html->Clear();
    html->FormBeginHeader("t", 0, HeaderButtons({}), 0, page);
    EXPECT_EQ(Body().find("align=\"right\""), std::string::npos);
}

TEST_F(THTMLFormTest, DeleteButtonInEditModeOpensTheConfirmation)
{
    TPageNod* target = Add(*page, "X");
    html->Clear();
    html->SetDeleteTarget(target);
    html->FormBeginHeader("t", 0, HeaderButtons({ THTMLButton::Delete }), 0, page);
    EXPECT_NE(Body().find("onclick=\"WGUIOpenSubWindow('/P/X?KillConf',WAbsMainFrame().WMain,400,140,false);\""),
        std::string::npos);
    EXPECT_TRUE(html->ScriptLibs() & THTMLLib::Shell);
}

TEST_F(THTMLFormTest, ToolbarPromptScript)
{
    html->Clear();
    html->ToolbarAddPrompt(5, "Rename", "old", "New name?", "NAME", 0, page);
    EXPECT_EQ(html->ScriptSectionText(TScriptSection::Global),
        "\rfunction wID0(){\rvar Ms=\"old\";\rvar Mr=prompt(\"New name?\",Ms);\rif (Mr!=Ms){\r"
        " self.location.href=\"/P?NAME=\"+Mr;\r}}\r");
}

TEST_F(THTMLFormTest, AutoRefreshFollowsTheSessionValue)
{
    html->Clear();
    html->ToolbarAddAutoRefresh("Auto", 10, 30);
    EXPECT_EQ(html->RefreshInterval(), 0);
}

// A page that shows fields a post writes into nodes offers the way to post them: its own Validate, or one
// the builder puts where the header's buttons stand (a tool row on a form without header), before every
// other submit button so that Enter in a text field posts the form too.
TEST_F(THTMLFormTest, FieldsGetAValidateButtonWhereThePageOffersNone)
{
    enum class TForm {
        Plain,
        PlainWithToolbar,
        HeaderValidate,
        HeaderNone,
        HeaderDelete
    };
    struct TCase {
        const char* what;
        TForm form;
        bool editMode;
        std::function<void(THTMLBuffer&, TNod&)> write;
        int validates; // BP_12 buttons on the page
    };
    const auto nodeInput = [](THTMLBuffer& h, TNod& n) { h.WriteNodInput(10, false, &n); };
    const TCase cases[] = {
        { "plain form, node input", TForm::Plain, true, nodeInput, 1 },
        { "plain form with tool bar, check box", TForm::PlainWithToolbar, true,
            [](THTMLBuffer& h, TNod& n) { h.WriteNodCheckBox(true, &n); }, 1 },
        { "header with its own Validate", TForm::HeaderValidate, true, nodeInput, 1 },
        { "header without buttons", TForm::HeaderNone, true, nodeInput, 1 },
        { "header with Delete only", TForm::HeaderDelete, true, nodeInput, 1 },
        { "a list that posts on its change", TForm::Plain, true,
            [](THTMLBuffer& h, TNod& n) {
                h.SelectBegin(1, 0, true, n.GetRootPath());
                h.SelectEnd();
            },
            0 },
        { "a list posted with the form", TForm::Plain, true,
            [](THTMLBuffer& h, TNod& n) {
                h.SelectBegin(1, 0, false, n.GetRootPath());
                h.SelectEnd();
            },
            1 },
        { "outside edit mode", TForm::Plain, false,
            [](THTMLBuffer& h, TNod& n) { h.WriteCheckBox(n.GetRootPath(), "", true, false); }, 0 },
        { "a command field", TForm::Plain, true,
            [](THTMLBuffer& h, TNod&) { h.WriteTextInput(10, false, "x", "C_00010001", "", false); }, 0 },
        { "a read-only input", TForm::Plain, true,
            [](THTMLBuffer& h, TNod& n) { h.WriteTextInput(10, false, "x", n.GetRootPath(), "", true); }, 0 },
        { "no field", TForm::PlainWithToolbar, true, [](THTMLBuffer&, TNod&) {}, 0 },
    };
    for (const TCase& c : cases) {
        html->Clear();
        html->SetEditMode(c.editMode);
        if (c.form == TForm::PlainWithToolbar) html->ToolbarAddPost(1111, "Reset", 1);
        switch (c.form) {
        case TForm::Plain:
        case TForm::PlainWithToolbar:
            html->FormBeginPlain("t", page, 0, 0);
            break;
        case TForm::HeaderValidate:
            html->FormBeginHeader("t", 0, HeaderButtons({ THTMLButton::Validate }), 0, page);
            break;
        case TForm::HeaderNone:
            html->FormBeginHeader("t", 0, HeaderButtons({}), 0, page);
            break;
        case TForm::HeaderDelete:
            html->FormBeginHeader("t", 0, HeaderButtons({ THTMLButton::Delete }), 0, page);
            break;
        }
        c.write(*html, *fieldA);
        html->PageEnd();
        const std::string shown = html->ToString();
        const std::string validate = "name=\"BP_12\"";
        int count = 0;
        for (std::size_t at = shown.find(validate); at != std::string::npos; at = shown.find(validate, at + 1)) ++count;
        EXPECT_EQ(count, c.validates) << c.what;
        if (c.form == TForm::PlainWithToolbar) {
            EXPECT_NE(shown.find("I.name='BP_1';"), std::string::npos)
                << c.what << ": the tool bar of a form without header";
        }
        if (c.validates == 0) continue;
        const std::size_t button = shown.find(validate);
        EXPECT_LT(button, shown.find("name=\":a\"")) << c.what;
        EXPECT_EQ(button, shown.find("name=\"BP_", shown.find("<FORM"))) << c.what << ": the first button of the form";
        EXPECT_NE(shown.rfind("<TD align=\"right\"><NoBR>", button), std::string::npos)
            << c.what << ": in a button cell";
    }
}

} // namespace

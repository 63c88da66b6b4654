// The text, link and input actors: their properties and creation values, the bodies byte for byte, the
// value scripts (escaped for their script string), the link address, the typing aids, and the posted value
// that reaches the node only through an enabled actor, by a POST, at the node's right.

#include "SynActorFixture.h"
#include "html/HTMLBuffer.h"
#include "resources/Ress_Consigne.h"
#include "synoptic/Syn_ActeurText.h"
#include "synoptic/Syn_Synoptique.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TextActors : public TSynActorTest {
protected:
    // The two nodes differ in their parent, and with it in who may write them: the operator may
    // write text, below values, but not locked, below plant.
    void MakeNodes() override
    {
        text = TNod::Create(TNodVarString::StaticClass(), "Note", *values);
        locked = TNod::Create(TNodVarString::StaticClass(), "Locked", *plant);
    }
    // Ties the actor's Value property to a node through the property's link, as a path, and checks
    // at once that the path resolves. Afterwards the actor shows that node's text and a posted
    // value goes to it.
    static void Bind(TNodWebActeur* actor, TNod* node)
    {
        TNod* holder = actor->ChildById(TTextActorProp::Value);
        ASSERT_NE(holder, nullptr);
        TNodAlias* link = NodLinkOf(*holder);
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->SetValueText(node->GetRootPath()));
        ASSERT_EQ(link->GetTarget(), node);
    }
    // Gives only the OnLoad script; an empty result means that the actor writes nothing at a
    // refresh.
    static std::string ValueScript(TNodWebActeur* actor)
    {
        THTMLBuffer html;
        actor->WriteValueScript(html, WebStyleRecDefault());
        return html.ScriptSectionText(TScriptSection::OnLoad);
    }

    TNod* text = nullptr;
    TNod* locked = nullptr;
};

TEST_F(TextActors, CreationValuesAndClassInfo)
{
    auto* label = Add<TNodWebActStatic>("ACT_3");
    // A new label shows its own name until it is given a text or a link.
    EXPECT_EQ(label->ShownText(), "ACT_3");
    EXPECT_EQ(label->MaxLength(), 255);
    EXPECT_EQ(label->Class().Info().code, 531);
    auto* link = Add<TNodWebActHyperLink>("ACT_4");
    EXPECT_EQ(link->Value(), "ACT_4");
    EXPECT_EQ(link->GetPropText(TTextActorProp::Frame), "_parent");
    EXPECT_EQ(link->Class().Info().code, 532);
    // Texts are cut when stored.
    ASSERT_TRUE(link->SetPropText(TTextActorProp::Frame, std::string(40, 'f')));
    EXPECT_EQ(link->GetPropText(TTextActorProp::Frame).size(), 31u);
    ASSERT_TRUE(link->SetPropText(TTextActorProp::Param, std::string(300, 'p')));
    EXPECT_EQ(link->GetPropText(TTextActorProp::Param).size(), 255u);

    auto* input = Add<TNodWebActInput>("ACT_5");
    EXPECT_EQ(input->Class().Info().code, 529);
    EXPECT_EQ(input->ChildById(TActorProp::Width), nullptr); // auto-size
    EXPECT_EQ(input->LenMax(), 50);
    EXPECT_EQ(input->InputSize(), 30);
    EXPECT_EQ(input->InputType(), TInputType::Normal);
    // The typing aid gives the length that suits it.
    for (auto [type, length] : { std::pair { 1, 10 }, { 3, 7 }, { 0, 50 }, { 2, 50 }, { 9, 7 } }) {
        ASSERT_TRUE(input->SetPropLong(TTextActorProp::InputType, type));
        EXPECT_EQ(input->LenMax(), length) << type;
    }
    // Values outside the range are accepted and cut: LenMax to 0..255, InputSize to 1..255. Zero
    // is allowed for LenMax only, and InputBodiesAndTheirAids shows that it is drawn as 255.
    for (auto [id, written, kept] :
        { std::tuple { TTextActorProp::LenMax, 300, 255 }, { TTextActorProp::LenMax, -4, 0 },
            { TTextActorProp::InputSize, 0, 1 }, { TTextActorProp::InputSize, 999, 255 } }) {
        ASSERT_TRUE(input->SetPropLong(id, written));
        EXPECT_EQ(input->GetPropShort(id), kept) << id << " " << written;
    }
    auto* note = Add<TNodWebActInputNote>("ACT_6");
    EXPECT_EQ(note->Class().Info().code, 530);
    EXPECT_EQ(note->Rows(), 4);
    ASSERT_TRUE(note->SetPropLong(TTextActorProp::Rows, 500));
    EXPECT_EQ(note->Rows(), 100);
}

TEST_F(TextActors, TextBodyAndItsScriptStayInTheirStrings)
{
    auto* label = Add<TNodWebActStatic>("T1");
    Bind(label, text);
    // The markup needs HTML escaping: the blank becomes &nbsp;, and brackets and quotes become
    // entities.
    ASSERT_TRUE(text->SetValueText("Level <3> \"ok\""));
    EXPECT_EQ(Body(label),
        "\r<table border=0 cellspacing=0 cellpadding=0 width=100% ><tr><td><nobr><font  id=\"C_00030001\" "
        "name=\"C_00030001\">Level&nbsp;&lt;3&gt;&nbsp;&quot;ok&quot;</font></nobr></td></tr></table>");
    ASSERT_TRUE(text->SetValueText("a\";alert(1);//</script>"));
    // The script needs the other kind of escaping. Quotes get a backslash so that the text cannot
    // end its string, and so do slashes, so that "</script>" cannot end the script block. The
    // brackets stay as they are, because nodeValue takes plain text and an entity would be shown
    // literally.
    EXPECT_EQ(ValueScript(label),
        "MyNod=parent.document.getElementById(\"C_00030001\");\rif (MyNod!=null) with(MyNod){\r"
        "if(firstChild) firstChild.nodeValue=\"a\\\";alert(1);\\/\\/<\\/script>\";\r\r};\r");
    // Cut to MaxLen; an alias without target shows its own text.
    ASSERT_TRUE(label->SetPropText(TTextActorProp::Value, ""));
    // Nothing is bound to this label, so it shows the text it was created with.
    auto* free = Add<TNodWebActStatic>("T2");
    EXPECT_NE(Body(free).find(">T2</font>"), std::string::npos);
}

TEST_F(TextActors, LinkAddressIconAndActivity)
{
    auto* link = Add<TNodWebActHyperLink>("L1");
    // The parameter is added as ArgScript with "&" and the blank percent-encoded, so that it stays
    // one argument; when it is empty, no "?" is written. In the last case the link remains but
    // leads to "#": the "//" after the scheme does not make it pass for a web address.
    struct {
        const char* url;
        const char* param;
        const char* href;
    } cases[] = {
        { "/WEB/LIB.htm-5", "p1", "/WEB/LIB.htm-5?ArgScript=p1" },
        { "http://h//x", "", "http://h//x" },
        { "/WEB/LIB.htm-5", "a&b=c d", "/WEB/LIB.htm-5?ArgScript=a%26b=c%20d" },
        { "javascript://%0aalert(1)", "", "#" },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(link->SetPropText(TTextActorProp::Url, c.url));
        ASSERT_TRUE(link->SetPropText(TTextActorProp::Param, c.param));
        const std::string body = Body(link);
        EXPECT_NE(body.find(std::string("<a href=\"") + c.href + "\" target=\"_parent\">"), std::string::npos)
            << c.url << "\n"
            << body;
    }
    // A page URL gets the session path in the page of a session.
    ASSERT_TRUE(link->SetPropText(TTextActorProp::Url, "Page1"));
    ASSERT_TRUE(link->SetPropText(TTextActorProp::Param, ""));
    // Only a page drawn for a session can carry that session's path, so this goes through Page and
    // not Body. The ten digits change with the session and are matched by pattern.
    const std::string view = Page(adminSession, *page, 5);
    EXPECT_TRUE(std::regex_search(view, std::regex("<a href=\"/WSID[0-9]{10}Page1\" target=\"_parent\">"))) << view;

    ASSERT_TRUE(link->SetPropText(TTextActorProp::Icon, "/WEB/LIB.gif-4949"));
    ASSERT_TRUE(link->SetPropBool(TTextActorProp::Underline, true));
    std::string body = Body(link);
    EXPECT_NE(
        body.find(
            " style=\"text-decoration:underline;\"><img align=\"middle\" src=\"/WEB/LIB.gif-4949\" Border=\"0\" >&nbsp;"
            "<font>L1</font></a>"),
        std::string::npos)
        << body;
    // The &nbsp; only separates the icon from the text, so it goes when there is no text.
    ASSERT_TRUE(link->SetPropText(TTextActorProp::Value, ""));
    EXPECT_EQ(Body(link).find("&nbsp;"), std::string::npos);
    // Edit mode, or disabled: no link.
    EXPECT_EQ(Body(link, TRenderMode::Edit).find("<a "), std::string::npos);
    ASSERT_TRUE(link->SetPropBool(TActorProp::Enabled, false));
    EXPECT_EQ(Body(link).find("<a "), std::string::npos);
    // Losing the link does not hide the actor: a disabled one still draws its icon.
    EXPECT_NE(Body(link).find("<img align=\"middle\" src=\"/WEB/LIB.gif-4949\""), std::string::npos);
}

TEST_F(TextActors, InputBodiesAndTheirAids)
{
    auto* input = Add<TNodWebActInput>("I1");
    Bind(input, text);
    ASSERT_TRUE(text->SetValueText("12"));
    // Two fields are drawn: the visible control of kind 3 and a hidden one of kind 5 that holds
    // the value as it was drawn. When the form comes back, comparing the two shows whether the
    // user changed anything.
    EXPECT_EQ(Body(input),
        "<input type=\"hidden\" id=\"C_00050001\" name=\"C_00050001\" value=\"12\">"
        "<input id=\"C_00030001\" name=\"C_00030001\" type=text size=\"30\"  value=\"12\" "
        "maxlength=\"50\">");
    EXPECT_EQ(ValueScript(input), ""); // an enabled input is never overwritten
    ASSERT_TRUE(input->SetPropShort(TTextActorProp::LenMax, 0));
    EXPECT_NE(Body(input).find(" maxlength=\"255\""), std::string::npos);

    ASSERT_TRUE(input->SetPropSmall(TTextActorProp::InputType, 1));
    // Draws into its own buffer, since Body returns only the markup and this check also needs the
    // libraries that the body asked for. Without the Calendar bit, the page would not know to load
    // the script that WCalendar needs.
    THTMLBuffer dated;
    input->RenderBody(dated, TRenderMode::Live, WebStyleRecDefault());
    EXPECT_NE(dated.ToString().find(" onfocus=\"WCalendar(this,26610);\" onchange=\"WCalendarDoClose();\">"),
        std::string::npos)
        << dated.ToString();
    EXPECT_NE(dated.ScriptLibs() & THTMLLib::Calendar, 0);

    ASSERT_TRUE(input->SetPropSmall(TTextActorProp::InputType, 2));
    std::string body = Body(input);
    // The address is encoded twice. It is first made a script string, with a backslash before each
    // slash, and then an attribute, where the quote becomes &#39; and the backslash &#92;. The
    // browser undoes these in the reverse order.
    EXPECT_NE(
        body.find("onclick=\"WFctTimeToSec(this,C_00030001,&#39;&#92;/WEB&#92;/LIB.gif-26610&#39;,&#39;Conversion"),
        std::string::npos)
        << body;
    EXPECT_NE(body.find("<img align=\"middle\" src=\"/WEB/LIB"), std::string::npos);

    // Colours: a dark one gets the light text colour, a light one none, no colour none at all.
    ASSERT_TRUE(input->SetPropSmall(TTextActorProp::InputType, 3));
    // A null style means that no background colour may appear at all, so the loop then searches
    // for the bare property name. The light column tells whether a text colour must be added to
    // stay readable on the dark ground. The picker is offered in every case, even when the stored
    // text is no colour.
    struct {
        const char* value;
        const char* style;
        bool light;
    } colours[] = { { "#202020", "background-color:#202020;", true }, { "#FFFFFF", "background-color:#FFFFFF;", false },
        { "---", nullptr, false }, { "nonsense", nullptr, false } };
    for (const auto& c : colours) {
        ASSERT_TRUE(text->SetValueText(c.value));
        body = Body(input);
        const std::string expected = c.style != nullptr ? c.style : "background-color";
        EXPECT_EQ(body.find(expected) != std::string::npos, c.style != nullptr) << c.value << body;
        EXPECT_EQ(body.find(";color:#") != std::string::npos, c.light) << c.value << body;
        EXPECT_NE(body.find("WColorPicker(this,C_00030001,"), std::string::npos);
    }

    // Disabled: read-only and refreshed by its script, the value kept inside its string.
    ASSERT_TRUE(input->SetPropSmall(TTextActorProp::InputType, 0));
    ASSERT_TRUE(input->SetPropBool(TActorProp::Enabled, false));
    ASSERT_TRUE(text->SetValueText("x\"</script>"));
    EXPECT_NE(Body(input).find(" readonly"), std::string::npos);
    EXPECT_NE(ValueScript(input).find("value=\"x\\\"<\\/script>\";"), std::string::npos) << ValueScript(input);

    auto* note = Add<TNodWebActInputNote>("N1");
    Bind(note, text);
    ASSERT_TRUE(text->SetValueText("a</textarea><b>"));
    // The same text is escaped in two ways. In the hidden field's attribute both brackets become
    // entities; in the text area only "<" does, which is enough to keep "</textarea>" from closing
    // it early.
    EXPECT_EQ(Body(note),
        "<input type=\"hidden\" id=\"C_00050002\" name=\"C_00050002\" value=\"a&lt;/textarea&gt;&lt;b&gt;\">"
        "<textarea id=\"C_00030002\" name=\"C_00030002\" cols=\"30\" rows=\"4\" "
        "maxlength=\"50\">a&lt;/textarea>&lt;b></textarea>");
}

TEST_F(TextActors, PostedValueReachesTheNodeOnlyByRight)
{
    auto* input = Add<TNodWebActInput>("I1");
    Bind(input, text);
    // Five characters, so the nine posted below come out as "12345". The server cuts the text
    // itself, whatever the maxlength of the drawn field let through. The later values have at most
    // five characters and arrive whole.
    ASSERT_TRUE(input->SetPropShort(TTextActorProp::LenMax, 5));
    // The operator may write the node though not the actor: the text reaches it, cut to the length.
    Post(operSession, input, 3, "123456789");
    EXPECT_EQ(text->GetValueText(), "12345");
    // A GET changes nothing.
    (void)Page(operSession, *page, 5, UrlParam(input->ElementId(3), "777"));
    EXPECT_EQ(text->GetValueText(), "12345");
    // Posted as it was drawn (with another control of the page): a change made meanwhile stays.
    ASSERT_TRUE(text->SetValueText("other"));
    // The hidden field and the control both say 12345, so the user changed nothing and the node
    // keeps "other". Without that comparison, the post would put the old value back. In the next
    // form the two differ, and "typed" is written. Each form takes the page's revision anew.
    const std::string form = "WSynRev=" + Revision() + "&C_00050001=12345&C_00030001=12345";
    (void)Page(operSession, *page, 5, {}, form);
    EXPECT_EQ(text->GetValueText(), "other");
    (void)Page(operSession, *page, 5, {}, "WSynRev=" + Revision() + "&C_00050001=other&C_00030001=typed");
    EXPECT_EQ(text->GetValueText(), "typed");
    // Back to a known text, so that a value let through by one of the next posts would show.
    ASSERT_TRUE(text->SetValueText("12345"));
    // Another element kind, a disabled actor: nothing.
    Post(adminSession, input, 4, "kind4");
    EXPECT_EQ(text->GetValueText(), "12345");
    ASSERT_TRUE(input->SetPropBool(TActorProp::Enabled, false));
    Post(adminSession, input, 3, "off");
    EXPECT_EQ(text->GetValueText(), "12345");
    ASSERT_TRUE(input->SetPropBool(TActorProp::Enabled, true));
    // A node the operator may not write: refused for the operator, taken for the administrator.
    Bind(input, locked);
    Post(operSession, input, 3, "oper");
    EXPECT_EQ(locked->GetValueText(), "");
    Post(adminSession, input, 3, "admin");
    EXPECT_EQ(locked->GetValueText(), "admin");
    // The refresh of the live view shows the node's text.
    ASSERT_TRUE(input->SetPropBool(TActorProp::Enabled, false));
    EXPECT_NE(Page(operSession, *page, 6).find("value=\"admin\";"), std::string::npos);
}

// A set point's value is its operator's command: an operator of its command groups sets it through an input,
// another operator does not; the resource's other properties stay at their write level.
TEST_F(TextActors, SetPointByTheResourcesCommandRight)
{
    auto* point = Make<TNodRessSetPointAnalog>("SP");
    ASSERT_NE(point, nullptr);
    // The operator belongs to command group 1 and not to group 2, so changing the point's groups
    // gives and takes the right while actor, link and session stay the same.
    SetGroups(*point, { 1 });
    auto* input = Add<TNodWebActInput>("I1");
    // The input is bound to the SetPoint property below the resource, not to the resource itself.
    // The posted text "42" arrives there as the number 42.0.
    Bind(input, point->ChildById(TRessSetPointProp::SetPoint));
    Post(operSession, input, 3, "42");
    EXPECT_EQ(point->GetPropDouble(TRessSetPointProp::SetPoint), 42.0);
    SetGroups(*point, { 2 });
    Post(operSession, input, 3, "7");
    // Still 42: the 7 was refused. The administrator then sends the same 7 and it is taken, though
    // the point is still in group 2.
    EXPECT_EQ(point->GetPropDouble(TRessSetPointProp::SetPoint), 42.0);
    Post(adminSession, input, 3, "7");
    EXPECT_EQ(point->GetPropDouble(TRessSetPointProp::SetPoint), 7.0);
    // Group 1 is restored first, so the refusal below comes from the property Unit and not from
    // the group.
    SetGroups(*point, { 1 });
    Bind(input, point->ChildById(TRessSetPointProp::Unit));
    Post(operSession, input, 3, "psi");
    EXPECT_NE(point->GetPropText(TRessSetPointProp::Unit), "psi");
}

TEST(TextActorsSafety, LinkSchemes)
{
    // An empty result means that the address was refused. The scheme is compared without regard to
    // case, and a colon counts as the end of a scheme only when no "/" or "?" comes before it. So
    // "/a:b", "a/b:c" and "?x=a:b" are kept as plain addresses.
    for (auto [url, kept] : { std::pair { "javascript:alert(1)", false }, { "JavaScript:x", false },
             { "data:text/html,x", false }, { "vbscript:x", false }, { "http://h/x", true }, { "HTTPS://h", true },
             { "ftp://h", true }, { "/a:b", true }, { "Page1", true }, { "a/b:c", true }, { "?x=a:b", true } })
        EXPECT_EQ(SynSafeLinkUrl(url).empty(), !kept) << url;
}

TEST_F(TextActors, InputTypeRowAndParameterPage)
{
    auto* input = Add<TNodWebActInput>("I1");
    ASSERT_TRUE(input->SetPropSmall(TTextActorProp::InputType, 2));
    THTMLBuffer html;
    WriteInputTypeRow(html, input->ChildById(TTextActorProp::InputType));
    const std::string row = html.ToString();
    EXPECT_NE(row.find("value=\"2\" selected"), std::string::npos) << row;
    EXPECT_NE(row.find("value=\"3\""), std::string::npos);
    THTMLBuffer none;
    // A null property is allowed and writes no row.
    WriteInputTypeRow(none, nullptr);
    EXPECT_EQ(none.ToString(), "");
    const std::string params = Page(adminSession, *input, 0);
    // The labels are searched as they are written, with &nbsp; for each blank. The brackets around
    // Text and Kind make sure that the word is the whole content of its element and not part of a
    // longer one.
    for (const char* label : { "Max&nbsp;number&nbsp;of&nbsp;characters", "Number&nbsp;of&nbsp;visible&nbsp;characters",
             ">Text<", ">Kind<" })
        EXPECT_NE(params.find(label), std::string::npos) << label << "\n" << params.substr(0, 4000);
}

} // namespace

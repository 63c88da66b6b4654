// Node values in node-bound actors: the representation chosen by Param, its parameters, its body byte for
// byte where it matters, the value caption, and every change of the node: by a POST of the page's form only,
// while the actor is enabled and modifiable, at the node's right; a resource's view and command rights.

#include "SynActorFixture.h"
#include "html/HTMLBuffer.h"
#include "resources/Ress_Consigne.h"
#include "synoptic/Syn_NodValue.h"
#include "synoptic/Syn_RenderTool.h"
#include "synoptic/Syn_Synoptique.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A Boolean that counts the writes of true (a push button's pulse).
class TNodValPulsed : public TNodVarBoolean {
public:
    // Behaves as the Boolean it derives from, with a counter added. A pulse leaves the value
    // false, so reading the node afterwards could not tell it from no write at all.
    DORVAN_NOD_CLASS(TNodValPulsed);
    [[nodiscard]] bool SetValue(const QodValue& value) override
    {
        // Counts before the base class sees the value, so a write that the base refused would be
        // counted too. Writes of false are not counted.
        if (QodGetBool(value)) ++rises;
        return TNodVarBoolean::SetValue(value);
    }
    int rises = 0;
};
// Takes over the class info of the plain Boolean, so that code which goes by that info treats the
// two alike.
DORVAN_NOD_CLASS_DEF(TNodValPulsed, TNodVarBoolean, TNodVarBoolean::StaticClass().Info())

class NodValues : public TSynActorTest {
protected:
    void MakeNodes() override
    {
        // The class has to be registered before a node of it is created. All three nodes go under
        // the values folder, which the operator may write.
        registry.Register(TNodValPulsed::StaticClass());
        flag = TNod::Create(TNodVarBoolean::StaticClass(), "Flag", *values);
        level = TNod::Create(TNodVarDouble::StaticClass(), "Level", *values);
        pulsed = static_cast<TNodValPulsed*>(TNod::Create(TNodValPulsed::StaticClass(), "Pulse", *values));
    }
    // Makes an actor tied to the node by its root path, modifiable and with the given
    // representation. The page's actors are numbered last, so element ids count in the order of
    // the calls: the first actor has ids ending in 0001, the second in 0002.
    TNodWebActNOD* Bound(
        std::string_view name, TNod* node, int representation, const TNodClass& cls = TNodWebActNOD::StaticClass())
    {
        auto* actor = static_cast<TNodWebActNOD*>(page->CreateChild(cls, std::string(name), true));
        EXPECT_TRUE(actor->ChildById(TActNodProp::Path)->SetValueText(node->GetRootPath()));
        EXPECT_TRUE(actor->SetPropBool(TActNodProp::Modify, true));
        // The number is stored in a signed byte, so 255 arrives as -1, which is outside the valid
        // choices.
        EXPECT_TRUE(actor->ParamProp()->SetSmall(static_cast<std::int8_t>(representation)));
        page->NumberActors();
        return actor;
    }
    // Hides the fixture's Body: here a flag chooses between the live and the edit view.
    static std::string Body(TNodWebActNOD* actor, bool live = true)
    {
        THTMLBuffer html;
        actor->RenderBody(html, live ? TRenderMode::Live : TRenderMode::Edit, WebStyleRecDefault());
        return html.ToString();
    }
    // Hides the fixture's Post: the fields are given as raw text, and sub-page and query can be
    // chosen, as a click needs them. The revision is read anew for each post.
    void Post(std::uint32_t session, std::string_view fields, std::int32_t subPage = 5, std::string_view query = {})
    {
        (void)Page(session, *page, subPage, query, "WSynRev=" + Revision() + "&" + std::string(fields));
    }

    TNod* flag = nullptr;
    TNod* level = nullptr;
    TNodValPulsed* pulsed = nullptr;
};

TEST(NodValueChoices, RepresentationsSetsAndSelect)
{
    // Choices run from 0 to 13. Whatever lies outside, such as 14, 255 or -1, falls back to 0, the
    // check box.
    for (auto [value, r] : { std::pair { 0, 0 }, { 13, 13 }, { 14, 0 }, { 255, 0 }, { -1, 0 }, { 7, 7 } })
        EXPECT_EQ(static_cast<int>(SynRepresentationOf(value)), r) << value;
    // The sets are bit masks. 0x3FFF has fourteen bits set, as many as there are choices, so a
    // value type without a narrower recommendation gets them all.
    EXPECT_EQ(SynRecommendedSet(1), 0x3063);
    EXPECT_EQ(SynRecommendedSet(5), 0x3F9C);
    EXPECT_EQ(SynRecommendedSet(7), 0x3F84);
    EXPECT_EQ(SynRecommendedSet(0), 0x3FFF);
}

TEST_F(NodValues, SelectOrderAndRecommendedColours)
{
    auto* actor = Bound("A", flag, 9);
    // A resource is offered 13 in addition, at the head of the list. The rest keeps one fixed
    // order, which is not that of the numbers.
    for (bool resource : { false, true }) {
        THTMLBuffer html;
        SynWriteRepresentationSelect(html, actor->ParamProp(), 0x3FFF, SynRecommendedSet(1), resource);
        const std::string select = html.ToString();
        std::vector<std::string> order = Values(select, "value");
        const std::vector<std::string> expected = resource
            ? std::vector<std::string> { "13", "5", "11", "0", "6", "1", "7", "9", "8", "2", "10", "3", "4", "12" }
            : std::vector<std::string> { "5", "11", "0", "6", "1", "7", "9", "8", "2", "10", "3", "4", "12" };
        EXPECT_EQ(order, expected) << select;
        EXPECT_NE(select.find("value=\"9\" selected"), std::string::npos) << select;
        // The form is sent as soon as the choice changes.
        EXPECT_NE(select.find("onChange=\"this.form.submit()\""), std::string::npos) << select;
    }
}

TEST_F(NodValues, CaptionOfTheValue)
{
    auto* actor = Bound("A", level, 7);
    // The mark ^1 is where the value goes in: "Level ^1 m" with "3,5" gives "Level 3,5 m".
    ASSERT_TRUE(actor->SetPropText(TActorProp::Identity, "Level ^1 m"));
    TActNodContext context;
    context.actor = actor;
    context.op = TWebActorOp::Render;
    EXPECT_EQ(NodValueCaption(context, "3,5"), ""); // no caption position
    ASSERT_TRUE(actor->SetPropLong(TActorProp::LibAlign, 1));
    EXPECT_EQ(NodValueCaption(context, "3,5"), "Level 3,5 m");
    ASSERT_TRUE(actor->SetPropBool(TActNodProp::ReturnAutoLine, true));
    // With automatic line return the blanks become tabs.
    EXPECT_EQ(NodValueCaption(context, "3,5"), "Level\t3,5\tm");
    context.op = TWebActorOp::SetValue;
    // A caption is made for drawing alone; when the operation is a write there is none, even with
    // a position set.
    EXPECT_EQ(NodValueCaption(context, "3,5"), "");
}

TEST_F(NodValues, CheckBoxBodiesAndCaptionFrames)
{
    auto* actor = Bound("A", flag, 255); // no choice: the check box
    ASSERT_TRUE(flag->SetBool(true));
    // A browser does not send an unticked box, so a hidden twin, ticked by the click whenever the
    // box is not, sends the 0. The box that matches the present state has "=" before its value:
    // the node is true, so the box holds "=1" and the twin holds "0".
    EXPECT_EQ(Body(actor),
        "<input type=\"checkbox\" checked id=\"C_00030001\" name=\"C_00030001\" value=\"=1\" "
        "onclick=\"C_00040001.checked=!C_00030001.checked;document.WFORM.action=&#39;&#92;/vexo&#92;/SYN&#92;/"
        "SYN_1-5?ITEM=&#39;"
        "+this.id;document.WFORM.submit();\"><input type=\"checkbox\" id=\"C_00040001\" name=\"C_00040001\" "
        "value=\"0\" "
        "style=\"display:none\">");
    // Below its caption in a two-row table; no table without caption position.
    ASSERT_TRUE(actor->SetPropText(TActorProp::Identity, "Pump ^1"));
    ASSERT_TRUE(actor->SetPropLong(TActorProp::LibAlign, 2));
    std::string body = Body(actor);
    // Position 2 puts the caption in a row above the control. The value replaces the mark as the
    // word True, and the blank becomes a non-breaking space.
    EXPECT_EQ(body.rfind("<table cellspacing=0 cellpadding=0 ><tr><td>Pump&nbsp;True</td></tr><tr><td><input", 0), 0u)
        << body;
    EXPECT_NE(body.find("</td></tr></table>"), std::string::npos);
    // Not modifiable, or not in the live view: disabled, without its twin.
    ASSERT_TRUE(actor->SetPropBool(TActNodProp::Modify, false));
    body = Body(actor);
    EXPECT_NE(body.find("<input type=\"checkbox\" checked disabled>"), std::string::npos) << body;
    // A disabled box sends nothing, and a twin left in place could still post a 0.
    EXPECT_EQ(body.find("C_00040001"), std::string::npos);
    ASSERT_TRUE(actor->SetPropBool(TActNodProp::Modify, true));
    // The edit view disables the box although the actor is modifiable again, so nobody operates
    // the plant while arranging the page.
    EXPECT_NE(Body(actor, false).find(" disabled>"), std::string::npos);
}

TEST_F(NodValues, CheckBoxPostsReachTheNodeOnlyByRight)
{
    (void)Bound("A", flag, 0);
    // Ticked: the box posts "1"; unticked: only the twin posts "0".
    Post(operSession, "C_00030001=1");
    EXPECT_TRUE(flag->GetBool());
    Post(operSession, "C_00040001=0");
    EXPECT_FALSE(flag->GetBool());
    // A GET changes nothing.
    (void)Page(operSession, *page, 5, "C_00030001=1");
    // The same field in the query of a GET, which would have set the flag if it had been posted.
    EXPECT_FALSE(flag->GetBool());
    // Posted as drawn with another control: a change made meanwhile stays.
    ASSERT_TRUE(flag->SetBool(true));
    // The field's value is "=0": it was false when drawn and nobody touched it. The node has
    // become true since, and writing the drawn value back would undo that change.
    Post(operSession, "C_00040001==0");
    EXPECT_TRUE(flag->GetBool());
    ASSERT_TRUE(flag->SetBool(false));
    // A node the operator may not write: refused for him.
    TNod* locked = TNod::Create(TNodVarBoolean::StaticClass(), "Locked", *plant);
    (void)Bound("B", locked, 0);
    // The locked node is bound to the second actor, hence 0002. It lies outside the values folder,
    // and the operator has no right to write it there.
    Post(operSession, "C_00030002=1");
    EXPECT_FALSE(locked->GetBool());
    Post(adminSession, "C_00030002=1");
    // The same post from the administrator goes through, so the refusal was a matter of right.
    EXPECT_TRUE(locked->GetBool());
}

TEST_F(NodValues, PushButtonAndIconActOnAPostedClickOnly)
{
    auto* button = Bound("P", pulsed, 6);
    const std::string body = Body(button);
    EXPECT_NE(body.find("<button type=\"button\" id=\"C_00030001\""), std::string::npos) << body;
    // The click posts to sub-page 7 and names the control in the query, where a check box posts to
    // sub-page 5 with a value.
    EXPECT_NE(body.find("document.WFORM.action=&#39;&#92;/vexo&#92;/SYN&#92;/"
                        "SYN_1-7?ITEM=C_00030001&#39;;document.WFORM.submit();"),
        std::string::npos)
        << body;
    (void)Page(operSession, *page, 7, "ITEM=C_00030001");
    EXPECT_EQ(pulsed->rises, 0) << "a GET pulsed";
    Post(operSession, "Z=1", 7, "ITEM=C_00030001");
    // One post writes true once and then false again, so the node ends where it started and the
    // counter is the only trace.
    EXPECT_EQ(pulsed->rises, 1);
    EXPECT_FALSE(pulsed->GetBool());

    auto* icon = Bound("I", flag, 1);
    ASSERT_NE(icon->ParamProp()->ChildById(2), nullptr); // IconFalse
    // With representation 1 the first parameter is the picture for true and the second the one for
    // false.
    ASSERT_TRUE(icon->ParamProp()->ChildById(1)->SetValueText("/WEB/LIB.gif-1"));
    ASSERT_TRUE(icon->ParamProp()->ChildById(2)->SetValueText("/WEB/LIB.gif-2"));
    EXPECT_NE(Body(icon).find("src=\"/WEB/LIB.gif-2\""), std::string::npos) << Body(icon);
    (void)Page(operSession, *page, 7, "ITEM=C_00030002");
    EXPECT_FALSE(flag->GetBool());
    Post(operSession, "Z=1", 7, "ITEM=C_00030002");
    // A click inverts the node: the flag was false after the refused GET and is now true.
    EXPECT_TRUE(flag->GetBool());
    EXPECT_NE(Body(icon).find("src=\"/WEB/LIB.gif-1\""), std::string::npos);
    // A click posted on an older list of actors asks nobody.
    (void)Page(operSession, *page, 7, "ITEM=C_00030002", "WSynRev=1&Z=1");
    // Had the outdated click been carried out, it would have inverted the flag back to false.
    EXPECT_TRUE(flag->GetBool());
}

TEST_F(NodValues, BarLevelsAndMarks)
{
    auto* bar = Bound("B", level, 3);
    // The third parameter is the upper end of the scale, so the bar runs from 0 to 200.
    ASSERT_TRUE(bar->ParamProp()->ChildById(3)->SetValueText("200"));
    struct {
        double value;
        std::int32_t level;
        bool outOfBand;
    } cases[] = { { 50, 25, false }, { 250, 100, true }, { -5, 0, true }, { 100, 50, false } };
    // The level is the share of the scale in percent, held within 0 and 100: 50 of 200 gives 25,
    // while 250 would give 125 and is cut to 100. A value outside the band is also marked as such.
    for (const auto& c : cases) {
        ASSERT_TRUE(level->SetDouble(c.value));
        TBarTable expected;
        expected.width = 30;
        expected.height = 30;
        expected.level = c.level;
        expected.highMark = 45; // 90 of 0..200
        expected.lowMark = 5;
        expected.outOfBand = c.outOfBand;
        expected.alarmColor = WebStyleRecDefault().shadowColour;
        expected.emptyColor = WebStyleRecDefault().background;
        expected.fillColor = WebStyleRecDefault().textColour;
        expected.borderColor = WebStyleRecDefault().background2;
        THTMLBuffer html;
        // The expected body is written by the same table writer, so this checks the computed
        // levels, marks and colours and not the HTML itself.
        SynWriteBarTable(html, expected);
        EXPECT_EQ(Body(bar), html.ToString()) << c.value;
    }
    // A minimum not below the maximum: everything at 50 %.
    ASSERT_TRUE(bar->ParamProp()->ChildById(6)->SetValueText("300"));
    TBarTable half;
    half.width = half.height = 30;
    half.level = half.highMark = half.lowMark = 50;
    // With such a scale the bar counts as out of band, although the node still holds 100 from the
    // last case.
    half.outOfBand = true;
    half.alarmColor = WebStyleRecDefault().shadowColour;
    half.emptyColor = WebStyleRecDefault().background;
    half.fillColor = WebStyleRecDefault().textColour;
    half.borderColor = WebStyleRecDefault().background2;
    THTMLBuffer html;
    SynWriteBarTable(html, half);
    EXPECT_EQ(Body(bar), html.ToString());
}

TEST_F(NodValues, ValueCellsInputTextAndDigital)
{
    auto* input = Bound("V", level, 2);
    ASSERT_TRUE(level->SetDouble(12.5));
    std::string body = Body(input);
    // The search stops after "12" and leaves the decimal part open.
    EXPECT_NE(
        body.find("<input id=\"C_00030001\" name=\"C_00030001\" type=text size=\"20\"  value=\"12"), std::string::npos)
        << body;
    Post(operSession, "C_00030001=33");
    EXPECT_EQ(level->GetDouble(), 33.0);
    ASSERT_TRUE(input->ParamProp()->ChildById(3)->SetValueText("0")); // EditWith 0: no input
    // With the third parameter at 0 the value is drawn as plain text, even though the actor is
    // modifiable.
    EXPECT_EQ(Body(input).find("<input"), std::string::npos);

    auto* named = Bound("N", flag, 9);
    ASSERT_TRUE(named->SetPropText(TActorProp::Identity, "Pump <1>"));
    body = Body(named);
    EXPECT_NE(
        body.find("<td style=\"width:100px;\">Pump&nbsp;&lt;1&gt;</td><td>False</td></tr></TABLE>"), std::string::npos)
        << body;
    auto* digital = Bound("D", flag, 11);
    // The digital actor is the third on the page, after the input and the named value, hence the
    // ids ending in 0003.
    EXPECT_NE(Body(digital).find("C_00040003"), std::string::npos);
    Post(operSession, "C_00030003=1");
    EXPECT_TRUE(flag->GetBool());

    // A colour input holding a dark colour gets the light text colour.
    auto* colour = Bound("C", values->CreateChild(TNodVarString::StaticClass(), "Colour", true), 2);
    ASSERT_TRUE(colour->ParamProp()->ChildById(4)->SetValueText("3"));
    ASSERT_TRUE(values->ChildByName("Colour")->SetValueText("#000000"));
    // The colour of the text is written only when the background needs it: black gets one, white
    // does not.
    EXPECT_NE(Body(colour).find("background-color:#000000;color:#"), std::string::npos) << Body(colour);
    ASSERT_TRUE(values->ChildByName("Colour")->SetValueText("#FFFFFF"));
    // The semicolon belongs to the search, since "background-color:#" on its own contains
    // "color:#".
    EXPECT_EQ(Body(colour).find(";color:#"), std::string::npos) << Body(colour);
}

TEST_F(NodValues, AResourceByItsViewAndCommandRights)
{
    auto* point = Make<TNodRessSetPointDigital>("SP");
    ASSERT_NE(point, nullptr);
    // The resource belongs to group 2, which the operator does not view.
    SetGroups(*point, { 2 });
    auto* actor = Bound("R", point, 7, TNodWebActRess::StaticClass());
    // The operator views group 1 only: the actor shows nothing of the resource to him.
    const std::string hidden = Page(operSession, *page, 5);
    const std::string seen = Page(adminSession, *page, 5);
    const std::string cell = "<table cellspacing=0 cellpadding=0 ";
    EXPECT_EQ(hidden.find(cell), std::string::npos) << hidden;
    EXPECT_NE(seen.find(cell), std::string::npos) << seen;
    // Viewed but not commanded: a check box of the resource is disabled for him.
    SetGroups(*oper, TUserProp::GroupCmd, { 3 });
    // Back in group 1 the resource is visible to the operator, but he commands only group 3, so
    // viewing and commanding are tested apart.
    SetGroups(*point, { 1 });
    ASSERT_TRUE(actor->ParamProp()->SetSmall(0));
    const std::string disabled = Page(operSession, *page, 5);
    EXPECT_NE(disabled.find(" disabled>"), std::string::npos) << disabled;
    // The twin is drawn only for a box that can be operated, so its id shows that the
    // administrator may command.
    EXPECT_NE(Page(adminSession, *page, 5).find("C_00040001"), std::string::npos);
}

// The resource graph: a resource without a graph of its own says so under the resources' picture; a node that is
// not a resource draws nothing.
TEST_F(NodValues, AResourceWithoutAGraphOfItsOwnSaysSo)
{
    auto* point = Make<TNodRessSetPointDigital>("SP");
    ASSERT_NE(point, nullptr);
    SetGroups(*point, { 1 });
    (void)Bound("G", point, 13, TNodWebActRess::StaticClass());
    const std::string shown = Page(adminSession, *page, 5);
    EXPECT_NE(shown.find("<img align=\"middle\" src=\"/WEB/LIB.jpg-1609476\" Border=\"0\"  "
                         "alt=\"No&nbsp;graphic&nbsp;for&nbsp;this&nbsp;resource\"><span class=\"WNoGraphic\">"
                         "No&nbsp;graphic&nbsp;for&nbsp;this&nbsp;resource</span>"),
        std::string::npos)
        << shown;
    auto* plain = Bound("P", level, 13);
    // The level is no resource, so representation 13 yields an empty body without a message.
    EXPECT_EQ(Body(plain), "");
}

TEST_F(NodValues, DateInput)
{
    TNod* date = TNod::Create(TNodVarDate::StaticClass(), "Day", *values);
    // Representation 0 on a date node gives a text field with a calendar link and not a check box:
    // the type of the node counts as well as the choice.
    auto* actor = Bound("D", date, 0);
    THTMLBuffer html;
    actor->RenderBody(html, TRenderMode::Live, WebStyleRecDefault());
    // The field, the link and the layer all carry the actor's number, so that several date inputs
    // on one page do not open each other's calendar. An unset date shows as an empty field.
    EXPECT_EQ(html.ToString(),
        "<INPUT TYPE=\"text\" id=\"C_00040001\" name=\"C_00040001\" VALUE=\"\" SIZE=25>\r<A HREF=\"#\" "
        "id=\"C_00050001\" name=\"C_00050001\" "
        "onClick=\"var&nbsp;POP_1&nbsp;=&nbsp;new&nbsp;CalendarPopup(&#39;DIV_1&#39;);"
        "POP_1.showNavigationDropdowns();POP_1.select(document.getElementById(&#39;C_00040001&#39;),&#39;C_00050001&#"
        "39;,"
        "&#39;MM/dd/yyyy&#39;);&nbsp;return&nbsp;false;\">Calendrier</A>\r<DIV ID=\"DIV_1\" "
        "STYLE=\"position:absolute;top:10px;"
        "left:10px;visibility:hidden;background-color:red;layer-background-color:blue;\"></DIV>\r");
    // Drawing the body also notes that the page has to load the calendar library, without which
    // the link's script would find no CalendarPopup.
    EXPECT_NE(html.ScriptLibs() & THTMLLib::Calendar, 0);
}

} // namespace

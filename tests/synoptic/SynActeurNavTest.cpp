// The frame, zone, signal and button actors: the navigation scripts by target (a target that is no frame
// name goes nowhere, a URL stays in its string), the signal's icons, sound and click (by a POST only, at the
// node's right), the button's actions and layers, the zone's map and colour, the inline frame.

#include "SynActorFixture.h"
#include "html/HTMLBuffer.h"
#include "synoptic/Syn_ActeurNav.h"
#include "synoptic/Syn_Synoptique.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class NavActors : public TSynActorTest {
protected:
    // Runs inside the set-up of the base fixture, so the lamp exists before a test body starts.
    // Its place under values matters: the operator's click works there, but not on a node under
    // plant.
    void MakeNodes() override { lamp = TNod::Create(TNodVarBoolean::StaticClass(), "Lamp", *values); }
    // The id must be a property that the actor's class has, because the child is dereferenced at
    // once. A failed ASSERT leaves only this helper: the test is marked as failed, but the caller
    // goes on.
    static void Link(TNodWebActeur* actor, std::int32_t id, TNod* node)
    {
        TNodAlias* link = NodLinkOf(*actor->ChildById(id));
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->SetValueText(node->GetRootPath()));
    }
    // The item is a control name, such as C_00030001 for element 3 of actor 1. With post the
    // request carries a body holding the page's current revision; without it the same address is
    // asked with no body, as a GET.
    void Click(std::uint32_t session, std::string_view item, bool post = true)
    {
        const std::string query = "ITEM=" + std::string(item);
        if (post)
            (void)Page(session, *page, 7, query, "WSynRev=" + Revision() + "&Z=1");
        else
            (void)Page(session, *page, 7, query);
    }

    TNod* lamp = nullptr;
};

TEST(NavigationScripts, ByTargetAndOnlyToFrameNames)
{
    // In the expected scripts a slash of the URL is written with a backslash before it, and so is
    // a quote, which keeps the URL inside one string literal. An empty script means no navigation:
    // it answers a refused target as well as an empty URL. Note that parent.parent is taken
    // although another dotted name, a.b, is not.
    struct {
        const char* url;
        const char* frame;
        // The form matters for a named frame: for Right, the Button form assigns the location
        // directly, while the Signal form first looks for the frame in the document and otherwise
        // falls back on WFrameSearch.
        TNavForm form;
        const char* script;
    } cases[] = {
        { "/WEB/LIB.htm-5", "_blank", TNavForm::Signal,
            "window.open('\\/WEB\\/LIB.htm-5','','height=320,width=700,toolbar=No');" },
        { "/WEB/LIB.htm-5", "_top", TNavForm::Signal, "top.location.href='\\/WEB\\/LIB.htm-5';" },
        { "/WEB/LIB.htm-5", "", TNavForm::Signal, "document.location.href='\\/WEB\\/LIB.htm-5';" },
        { "/WEB/LIB.htm-5", "_self", TNavForm::Button, "document.location.href='\\/WEB\\/LIB.htm-5';" },
        { "/WEB/LIB.htm-5", "_parent", TNavForm::Signal, "parent.location.href='\\/WEB\\/LIB.htm-5';" },
        { "/WEB/LIB.htm-5", "parent.parent", TNavForm::Signal, "parent.parent.location.href='\\/WEB\\/LIB.htm-5';" },
        { "/WEB/LIB.htm-5", "Right", TNavForm::Button, "Right.location.href='\\/WEB\\/LIB.htm-5';" },
        { "/WEB/LIB.htm-5", "Right", TNavForm::Signal,
            "var MyLink='\\/WEB\\/LIB.htm-5';if (document.Right) {Right.document.location.href=MyLink;}else "
            "{WFrameSearch('Right').src=MyLink;}" },
        // A target that is no frame name, a URL that tries to leave its string.
        { "/WEB/LIB.htm-5", "x;alert(1)", TNavForm::Signal, "" },
        { "/WEB/LIB.htm-5", "a.b", TNavForm::Signal, "" },
        { "/WEB/LIB.htm-5", "1x", TNavForm::Button, "" },
        { "//h/a';alert(1);'", "_top", TNavForm::Signal, "top.location.href='\\/\\/h\\/a\\';alert(1);\\'';" },
        { "", "_top", TNavForm::Signal, "" },
    };
    // The cases share the height 320, the width 700 and no toolbar, which show up only in the
    // script for _blank.
    for (const auto& c : cases)
        EXPECT_EQ(SynNavigationScript(c.url, c.frame, "320", "700", false, c.form), c.script)
            << c.url << " " << c.frame;
    // Only the digits of a size are kept: the height "3);alert(1" leaves 3 and 1, hence 31.
    EXPECT_EQ(SynNavigationScript("//h", "_blank", "3);alert(1", "2", true, TNavForm::Signal),
        "window.open('\\/\\/h','','height=31,width=2,toolbar=Yes');");
}

TEST_F(NavActors, SignalIconsSoundAndItsPostedClick)
{
    auto* signal = Add<TNodWebActSignal>("S1");
    EXPECT_EQ(signal->Class().Info().code, 535);
    EXPECT_EQ(signal->ChildById(TActorProp::Width), nullptr);
    // On a signal, property 14 links the node whose state is shown and toggled, and 17 holds the
    // address of the sound.
    Link(signal, 14, lamp);
    ASSERT_TRUE(signal->SetPropText(17, "/WEB/LIB.wav-1"));
    ASSERT_TRUE(lamp->SetBool(true));
    // The lamp is true, so the icon is /QIL0307; /QIL0308 is expected once it is false. The click
    // script stands inside an attribute, so its quotes, backslashes and spaces appear as character
    // references.
    std::string body = Body(signal);
    EXPECT_NE(body.find("<img id=\"C_00030001\" name=\"C_00030001\" src=\"/QIL0307\" style=\"border:none;\">"),
        std::string::npos)
        << body;
    EXPECT_NE(body.find("<audio autoplay id=\"C_00040001\" name=\"C_00040001\" src=\"/WEB/LIB.wav-1\"></audio>"),
        std::string::npos)
        << body;
    // Its click posts the page's form to the click sub-page.
    EXPECT_NE(
        body.find("<a href=# onClick=\"document.WFORM.action=&#39;&#92;/vexo&#92;/SYN&#92;/SYN_1-7?ITEM=C_00030001&#39;"
                  ";document.WFORM.submit();return&nbsp;false\" style=\"cursor:hand;\">"),
        std::string::npos)
        << body;
    // A GET of the click sub-page changes nothing; the operator's posted click toggles the lamp.
    Click(operSession, "C_00030001", false);
    EXPECT_TRUE(lamp->GetBool());
    Click(operSession, "C_00030001");
    EXPECT_FALSE(lamp->GetBool());
    EXPECT_NE(Body(signal).find("src=\"/QIL0308\""), std::string::npos);
    // Without right on the node, or disabled: nothing.
    TNod* locked = TNod::Create(TNodVarBoolean::StaticClass(), "Locked", *plant);
    // The signal now points to a node under plant, which starts false. The operator's click must
    // leave it so, and the administrator's identical click then turns it on, which shows that the
    // right made the difference and not the link.
    Link(signal, 14, locked);
    Click(operSession, "C_00030001");
    EXPECT_FALSE(locked->GetBool());
    Click(adminSession, "C_00030001");
    EXPECT_TRUE(locked->GetBool());
    ASSERT_TRUE(signal->SetPropBool(TActorProp::Enabled, false));
    Click(adminSession, "C_00030001");
    // A toggle would have made it false, so a disabled signal ignores even the administrator's
    // post. That is checked apart from the missing link below, because a post can arrive without
    // one.
    EXPECT_TRUE(locked->GetBool());
    EXPECT_EQ(Body(signal).find("<a "), std::string::npos);
}

TEST_F(NavActors, SignalNavigationCentredCaptionAndRows)
{
    auto* signal = Add<TNodWebActSignal>("S1");
    // On a signal, property 19 is the address and 20 the target.
    ASSERT_TRUE(signal->SetPropText(19, "page2.htm"));
    ASSERT_TRUE(signal->SetPropText(20, "Right"));
    const std::string view = Page(adminSession, *page, 5);
    // Drawn through a session, the relative page2.htm becomes a rooted address with WSID and ten
    // digits in front. The test cannot know the digits beforehand, hence a regular expression.
    EXPECT_TRUE(std::regex_search(view,
        std::regex(
            "<a href=# "
            "onClick=\"var&nbsp;MyLink=&#39;&#92;/WSID[0-9]{10}page2\\.htm&#39;;if&nbsp;\\(document\\.Right\\)"
            "&nbsp;\\{Right\\.document\\.location\\.href=MyLink;\\}else&nbsp;\\{WFrameSearch\\(&#39;Right&#39;\\)"
            "\\.src=MyLink;\\}return&nbsp;false\" style=\"cursor:hand;\">")))
        << view;
    // The caption centred over the icon is a text.
    ASSERT_TRUE(signal->SetPropText(TActorProp::Identity, "<b>Pump</b>"));
    ASSERT_TRUE(signal->SetPropLong(TActorProp::LibAlign, 5));
    const std::string body = Body(signal);
    EXPECT_NE(body.find(">&lt;b&gt;Pump&lt;/b&gt;</div>"), std::string::npos) << body;
    // The caption's markup must not survive anywhere in the body, not just in the caption's own
    // layer.
    EXPECT_EQ(body.find("<b>"), std::string::npos);
    // The window rows only for "_blank".
    EXPECT_EQ(Page(adminSession, *signal, 0).find("New&nbsp;Window&nbsp;Height"), std::string::npos);
    // The rows follow the target because the window's height and width are used only by the script
    // that opens a new window.
    ASSERT_TRUE(signal->SetPropText(20, "_blank"));
    EXPECT_NE(Page(adminSession, *signal, 0).find("New&nbsp;Window&nbsp;Height"), std::string::npos);
}

TEST_F(NavActors, ButtonActionsLayersAndClick)
{
    auto* button = Add<TNodWebActBouton>("B1");
    EXPECT_EQ(button->Width(), 200);
    EXPECT_EQ(button->Height(), 25);
    // Property 15 is the action, and 4 goes back in the browser's history without posting
    // anything.
    ASSERT_TRUE(button->SetPropLong(15, 4));
    EXPECT_NE(Body(button).find(" onClick=\"history.back()\" style=\"cursor:hand;width:200px;height:25px;\">"),
        std::string::npos)
        << Body(button);
    // In the editor the button is drawn disabled and without its script, so a click there cannot
    // run the action.
    const std::string edit = Body(button, TRenderMode::Edit);
    EXPECT_NE(edit.find(" disabled "), std::string::npos);
    EXPECT_EQ(edit.find("onClick"), std::string::npos);
    ASSERT_TRUE(button->SetPropLong(15, 9));
    // A stored 9 is acted on as 6, so Action() can differ from the number written in the property.
    EXPECT_EQ(button->Action(), 6);
    // Action 0 posts the page's form to the click sub-page, whose answer navigates.
    ASSERT_TRUE(button->SetPropLong(15, 0));
    EXPECT_NE(Body(button).find("SYN_1-7?ITEM=C_00030001&#39;;document.WFORM.submit();"), std::string::npos);
    // The ids are shifted from the signal's: on a button 18 is the address and 19 the target,
    // while 17 is the icon and not a sound.
    ASSERT_TRUE(button->SetPropText(18, "/WEB/LIB.htm-5"));
    ASSERT_TRUE(button->SetPropText(19, "_top"));
    THTMLBuffer html;
    std::string script;
    button->GetEventScript(html, 3, script);
    EXPECT_EQ(script, "top.location.href='\\/WEB\\/LIB.htm-5';");
    // The string still holds the navigation script from event 3, so an empty result shows that
    // event 4 clears it.
    button->GetEventScript(html, 4, script);
    EXPECT_EQ(script, "");

    // An icon, a roll-over and the caption centred above it; without icon only the text.
    ASSERT_TRUE(button->SetPropText(23, "/QIL0001"));
    ASSERT_TRUE(button->SetPropLong(TActorProp::LibAlign, 5));
    ASSERT_TRUE(button->SetPropText(TActorProp::Identity, "Go <now>"));
    // The caption lies in the layer with z-index 1, above the icon's layer with 0. The roll-over
    // swaps in /QIL0001 and leaving restores /QIL0308, the icon the button has without being given
    // one. B1 is the text beside the icon, separate from the caption.
    std::string body = Body(button);
    EXPECT_NE(
        body.find("<div style=\"position: absolute; left: 0px; top: 0px; z-index:1\">Go&nbsp;&lt;now&gt;</div>"
                  "<div style=\"position: absolute; left: 0px; top: 0px; z-index:0\"><table><th><td><img "
                  "border=\"0\" src=\"/QIL0308\" onmouseover=\"this.src=&#39;&#92;/QIL0001&#39;\" "
                  "onmouseout=\"this.src=&#39;&#92;/QIL0308&#39;\"></td><td >B1</td></th></table></div></button>"),
        std::string::npos)
        << body;
    // The icon is there by default, so it has to be emptied explicitly to get a button with text
    // alone.
    ASSERT_TRUE(button->SetPropText(17, ""));
    body = Body(button);
    EXPECT_NE(body.find(">B1</button>"), std::string::npos) << body;
    ASSERT_TRUE(button->SetPropBool(16, true));
    // Searching backwards from position 0 can match only at the start, so this asks that the body
    // begin with the span: with property 16 set, no button element leads it.
    EXPECT_EQ(Body(button).rfind("<span id=\"C_00030001\"", 0), 0u) << Body(button);
}

TEST_F(NavActors, ZoneMapColourAndFrame)
{
    auto* zone = Add<TNodWebActZoneLink>("Z1");
    EXPECT_EQ(zone->Width(), 50);
    ASSERT_TRUE(zone->SetPropShort(TActorProp::Width, 80));
    ASSERT_TRUE(zone->SetPropShort(TActorProp::Height, 40));
    ASSERT_TRUE(zone->SetPropText(14, "/WEB/LIB.htm-5"));
    // The area takes the actor's size, 80 by 40, as its far corner. The map's name ends in the
    // actor's number, and the image must refer to that same name or the area would not be
    // clickable. No target was set, so the link opens in _parent.
    std::string body = Body(zone);
    EXPECT_EQ(body.rfind("<map name=\"map_1\"><area shape=\"rect\" coords=\"0,0,80,40\" href=\"/WEB/LIB.htm-5\" "
                         "target=\"_parent\"></map>\r <img id=\"C_00030001\"",
                  0),
        0u)
        << body;
    EXPECT_NE(body.find(" usemap=\"#map_1\""), std::string::npos);
    WebStyleRec style = WebStyleRecDefault();
    style.background = 0x00FF00;
    style.background2 = 0x0000FF;
    // With no node linked the zone takes background2. Once it is linked to a lamp that is true, it
    // takes background, 0x00FF00.
    EXPECT_EQ(zone->GetFrameColor(style), 0x0000FF);
    Link(zone, 16, lamp);
    ASSERT_TRUE(lamp->SetBool(true));
    EXPECT_EQ(zone->GetFrameColor(style), 0x00FF00);
    THTMLBuffer refresh;
    // The refresh does not draw the zone again: it adds a script to the OnLoad section that sets
    // the new colour on the element already in the page.
    zone->WriteValueScript(refresh, style);
    EXPECT_NE(refresh.ScriptSectionText(TScriptSection::OnLoad).find("style.backgroundColor=\"#00FF00\";"),
        std::string::npos);

    auto* frame = Add<TNodWebActFrame>("F1");
    // Property 15 becomes the name of the inline frame, the kind of name that the navigation
    // scripts take as their target.
    ASSERT_TRUE(frame->SetPropText(15, "Right"));
    // The frame is the second actor added to the page, hence the 0002 in its id. The whole text is
    // compared here, so a change to one attribute or to the default 200 by 200 size fails the
    // test.
    EXPECT_EQ(Body(frame),
        "\r<IFRAME marginwidth=\"0\" marginheight=\"0\" id=\"C_00030002\" name=\"Right\" "
        "allowtransparency=\"true\" scrolling=\"no\" frameborder=\"0\" "
        "style=\"width:200px;height:200px;\">\r</IFRAME>");
}

} // namespace

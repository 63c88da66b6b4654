// The web actor base: its properties and class flags, element ids and table cells, the effective style and
// flash kind, the frame in its three render modes and the refresh lines byte for byte, the flags through
// their read links, the caption frame and the parameter page.

#include "html/HTMLBuffer.h"
#include "resources/RessPageFixture.h"
#include "synoptic/Syn_Acteur.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A kind that says nothing of its own but its class flags.
class TNodTestAutoActor : public TNodWebActeur {
public:
    DORVAN_NOD_CLASS(TNodTestAutoActor);
    // AutoSize takes away the Width and Height children, NoStyle the Style child, and NoFlags the
    // flag children such as Alarm and Syncro. CreationDefaultsAndClassFlags looks for each of
    // these and expects null.
    std::uint8_t ClassFlags() const override
    {
        return TActorFlag::AutoSize | TActorFlag::NoStyle | TActorFlag::NoFlags;
    }
};
DORVAN_NOD_CLASS_DEF(TNodTestAutoActor, TNodWebActeur, ClassInfo(1, 0, kDefaultIcon, 0))

class WebActors : public TRessPageTest {
protected:
    // The base SetUp comes first because it provides the registry and the root used here. Both
    // sets of classes are registered before the first Create asks for one of them, and the final
    // Run lets the new nodes settle before a test reads them.
    void SetUp() override
    {
        TRessPageTest::SetUp();
        RegisterWebStyleClasses(registry);
        RegisterActorClasses(registry);
        styles = static_cast<TNodFolderWebStyle*>(TNod::Create(TNodFolderWebStyle::StaticClass(), "Styles", *root));
        styles->Command(TNodCommand::Start);
        page = TNod::Create(TNodFolder::StaticClass(), "Page", *root);
        page->Command(TNodCommand::Start);
        actor = static_cast<TNodWebActeur*>(page->CreateChild(TNodWebActeur::StaticClass(), "A", true));
        root->Run();
    }
    // Returns a style in which only one property has been set, so a test can tell what that
    // property changes. The check is an EXPECT because a gtest ASSERT cannot be used in a function
    // that returns a value.
    TNodWebStyle* StyleWith(std::int32_t id, std::int32_t value)
    {
        TNodWebStyle* style = styles->AddStyle();
        EXPECT_TRUE(style->SetPropLong(id, value));
        return style;
    }
    // A failed ASSERT leaves only this helper, so the calling test would carry on with the old
    // position.
    void Place(std::int16_t left, std::int16_t top)
    {
        ASSERT_TRUE(actor->SetPropShort(TActorProp::Left, left));
        ASSERT_TRUE(actor->SetPropShort(TActorProp::Top, top));
    }
    // Returns the markup alone. Script lines go to separate sections of the buffer and are not
    // part of ToString, so a test that needs them has to keep its own THTMLBuffer.
    std::string Frame(TRenderMode mode, const WebStyleRec& pageStyle = WebStyleRecDefault())
    {
        THTMLBuffer html;
        actor->RenderFrame(html, mode, pageStyle);
        return html.ToString();
    }

    TNodFolderWebStyle* styles = nullptr;
    TNod* page = nullptr;
    TNodWebActeur* actor = nullptr;
};

TEST(WebActorIds, ElementIdsAndCells)
{
    auto root = TNodRoot::Create(false);
    auto* actor = static_cast<TNodWebActeur*>(TNod::Create(TNodWebActeur::StaticClass(), "A", *root));
    actor->SetNumber(12);
    // An id is "C_", four digits for the element kind and four for the actor's number: Frame is 2
    // and the number 12, which gives 0002 and 0012.
    EXPECT_EQ(actor->ElementId(TActorElement::Frame), "C_00020012");
    EXPECT_EQ(actor->ElementId(TActorElement::Control), "C_00030012");
    EXPECT_EQ(actor->ElementId(TActorElement::LayoutInput), "C_00010012");
    EXPECT_EQ(actor->IdNameText(TActorElement::Frame), " id=\"C_00020012\" name=\"C_00020012\"");
    // A cell uses row * 10 + column - 1 as its kind: column 3 of row 2 gives 22, hence C_00220012.
    // Columns are held to 1..10 and rows to 1..999, so 0, 0 becomes 10 and 11, 5000 becomes 9999.
    // The lowest cell kind is therefore 10, clear of the one-digit kinds of the frame, the control
    // and the layout input.
    struct {
        std::int32_t column;
        std::int32_t row;
        const char* id;
    } cells[] = {
        { 1, 1, "C_00100012" },
        { 10, 999, "C_99990012" },
        { 0, 0, "C_00100012" },
        { 11, 5000, "C_99990012" },
        { 3, 2, "C_00220012" },
    };
    for (const auto& c : cells) EXPECT_EQ(actor->CellElementId(c.column, c.row), c.id) << c.column << "," << c.row;
    // The way back from a kind to its cell. 59 is the edge case: column 10 of row 5, since 50 + 10
    // - 1 = 59, although its tens digit and the next row lie close together.
    for (std::int32_t kind : { 10, 22, 9999, 59 }) {
        const TActorCell cell = ActorCellFromKind(kind);
        EXPECT_EQ(cell.row * 10 + cell.column - 1, kind);
    }
}

TEST_F(WebActors, CreationDefaultsAndClassFlags)
{
    EXPECT_TRUE(actor->IsVisible());
    EXPECT_TRUE(actor->Enabled());
    EXPECT_EQ(actor->Left(), 20);
    EXPECT_EQ(actor->Width(), 30);
    // Relies on the property ids from Identity to Syncro being consecutive. An id added between
    // them is checked here without further work.
    for (std::int32_t id = TActorProp::Identity; id <= TActorProp::Syncro; ++id)
        EXPECT_NE(actor->ChildById(id), nullptr) << id;
    EXPECT_NE(actor->ChildById(TActorProp::Alarm)->ChildById(1), nullptr); // its Link
    EXPECT_EQ(actor->GetPropName(TActorProp::LibAlign), "LibAlign");
    // An out-of-range value is accepted and cut, not refused: the setter returns true and 9 is
    // kept as 5. The caption below is treated the same way, 80 characters becoming 63.
    ASSERT_TRUE(actor->SetPropLong(TActorProp::LibAlign, 9));
    EXPECT_EQ(actor->LibAlign(), 5);
    ASSERT_TRUE(actor->SetPropText(TActorProp::Identity, std::string(80, 'x')));
    EXPECT_EQ(actor->GetCaption().size(), 63u);

    auto* autoSized = static_cast<TNodWebActeur*>(page->CreateChild(TNodTestAutoActor::StaticClass(), "B", true));
    for (std::int32_t id :
        { TActorProp::Width, TActorProp::Height, TActorProp::Style, TActorProp::Alarm, TActorProp::Syncro })
        EXPECT_EQ(autoSized->ChildById(id), nullptr) << id;
    // The flags remove only their own properties; the caption position stays available to an
    // auto-sized actor.
    EXPECT_NE(autoSized->ChildById(TActorProp::LibAlign), nullptr);
}

// Actor 12 at 100, 50, 30 x 30, its Alarm set, its style's FKindAlarm 7: a board two pixels wide.
TEST_F(WebActors, LiveFrameAndRefreshOfTheWorkedExample)
{
    actor->SetNumber(12);
    Place(100, 50);
    ASSERT_TRUE(actor->SetPropBool(TActorProp::Alarm, true));
    TNodWebStyle* style = StyleWith(TWebStyleProp::FKindAlarm, 7);
    ASSERT_TRUE(style->SetPropText(TWebStyleProp::FrameColor, "#0000FF"));
    ASSERT_TRUE(actor->ChildById(TActorProp::Style)->SetValueText(style->GetRootPath()));
    // Flash kind 7 brings a board of 2 pixels, and the frame grows outwards by it on each side:
    // top 50 - 2 = 48, left 100 - 2 = 98, width and height 30 + 2 * 2 = 34. The z-index is the
    // actor's number. The "?" is the body the base actor draws, having no control of its own.
    EXPECT_EQ(Frame(TRenderMode::Live),
        "\r<span  id=\"C_00020012\" name=\"C_00020012\" style=\"WFlash:F7;WFlashRun:Fx;border-style:dotted;"
        "border-width:2px;position:absolute;z-index:12;top:48px;left:98px;width:34px;height:34px;"
        "background-color:#0000FF;\">\r?\r</span>\r");

    THTMLBuffer html;
    // A refresh writes an empty span and puts the real work in the OnLoad script, which looks up
    // the element of the same id in the parent document and changes it there. The numbers have to
    // equal those of the live frame, or the actor would jump at its first refresh.
    actor->WriteRefresh(html, WebStyleRecDefault());
    EXPECT_EQ(html.ToString(), "\r<span  id=\"C_00020012\" name=\"C_00020012\">\r</span>\r");
    const std::string script = html.ScriptSectionText(TScriptSection::OnLoad);
    EXPECT_NE(script.find("MyNod=parent.document.getElementById(\"C_00020012\");\rif (MyNod!=null) with(MyNod){"),
        std::string::npos)
        << script;
    // Each search starts where the previous one ended, so the order of the assignments is checked
    // too. A search that starts at npos finds nothing, so one missing line makes all later
    // positions npos as well.
    const std::size_t top = script.find("style.pixelTop=48;");
    ASSERT_NE(top, std::string::npos) << script;
    const std::size_t left = script.find("style.pixelLeft=98;", top);
    const std::size_t width = script.find("style.pixelWidth=34;", left);
    const std::size_t height = script.find("style.pixelHeight=34;", width);
    const std::size_t flash = script.find("style.WFlash=\"F7\";", height);
    const std::size_t end = script.find("};", flash);
    EXPECT_TRUE(left != std::string::npos && width != std::string::npos && height != std::string::npos
        && flash != std::string::npos && end != std::string::npos)
        << script;

    // The alarm cleared: no flash, no board.
    ASSERT_TRUE(actor->SetPropBool(TActorProp::Alarm, false));
    // The searched text runs straight from the flash entries to the position, which proves that no
    // border stands between them. Position and width are back at the actor's own 50, 100 and 30.
    EXPECT_NE(Frame(TRenderMode::Live)
                  .find("WFlash:F0;WFlashRun:Fx;position:absolute;z-index:12;top:50px;left:100px;width:30px;"),
        std::string::npos);
}

TEST_F(WebActors, FlashKindPrecedenceAndStyleOverlay)
{
    ASSERT_TRUE(actor->SetPropBool(TActorProp::Alarm, true));
    ASSERT_TRUE(actor->SetPropBool(TActorProp::Syncro, true));
    // This local style record hides the fixture's page node of the same name for the rest of the
    // test.
    WebStyleRec page = WebStyleRecDefault();
    page.flashAlarm = 2;
    // Both flags are set, but flashSyncro still has its default, so the alarm's kind 2 shows. Once
    // flashSyncro is 4 it wins over the alarm.
    EXPECT_EQ(actor->ResolveStyle(page).flash, 2);
    page.flashSyncro = 4;
    EXPECT_EQ(actor->ResolveStyle(page).flash, 4);
    // A style with only FontSize set changes only the font size of the page's style.
    TNodWebStyle* style = StyleWith(TWebStyleProp::FontSize, 14);
    ASSERT_TRUE(actor->ChildById(TActorProp::Style)->SetValueText(style->GetRootPath()));
    WebStyleRec expected = page;
    expected.fontSize = 14;
    EXPECT_EQ(actor->ResolveStyle(page).style, expected);
    // A style alias onto something that is no style, or onto itself, leaves the page's style.
    ASSERT_TRUE(actor->ChildById(TActorProp::Style)->SetValueText(plant->GetRootPath()));
    EXPECT_EQ(actor->ResolveStyle(page).style, page);
    ASSERT_TRUE(actor->ChildById(TActorProp::Style)->SetValueText(actor->ChildById(TActorProp::Style)->GetRootPath()));
    EXPECT_EQ(actor->ResolveStyle(page).style, page);
}

TEST_F(WebActors, FlagsFollowTheirLinks)
{
    TNod* link = actor->ChildById(TActorProp::Fault)->ChildById(1);
    ASSERT_NE(link, nullptr);
    // The link is child 1 of the flag's property and takes its target as a path. A Run follows
    // each change of the variable before the flag is read, and flag 1 and the Fault property must
    // then agree.
    ASSERT_TRUE(link->SetValueText(variable->GetRootPath()));
    root->Run();
    EXPECT_FALSE(actor->GetFlag(1));
    ASSERT_TRUE(variable->SetBool(true));
    root->Run();
    EXPECT_TRUE(actor->GetFlag(1));
    EXPECT_TRUE(actor->GetPropBool(TActorProp::Fault));
    ASSERT_TRUE(variable->SetBool(false));
    root->Run();
    EXPECT_FALSE(actor->GetFlag(1));
}

TEST_F(WebActors, LayoutAndEditModes)
{
    actor->SetNumber(3);
    ASSERT_TRUE(actor->SetPropText(TActorProp::Identity, "Pump <1>"));
    const std::string layout = Frame(TRenderMode::Layout);
    // Unlike the live frame, the layout board does not enlarge the actor: it stays at 20, 20 with
    // 30 x 30.
    EXPECT_NE(layout.find("style=\"border-style:dotted;border-width:1px;position:absolute;z-index:3;top:20px;left:20px;"
                          "width:30px;height:30px;\">"),
        std::string::npos)
        << layout;
    // The area is the inside of the one-pixel board: 30 - 2 * 1 = 28.
    EXPECT_NE(layout.find("<map name=\"map_3\"><area shape=\"rect\" coords=\"0,0,28,28\"></map>"), std::string::npos);
    EXPECT_NE(layout.find("Pump&nbsp;&lt;1&gt;</font>\r <input id=\"C_00010003\" name=\"C_00010003\" type=\"hidden\">"),
        std::string::npos)
        << layout;
    EXPECT_NE(layout.find("ondblclick=\"window.open("), std::string::npos);
    EXPECT_NE(layout.find("width=650,height=860"), std::string::npos);
    const std::string edit = Frame(TRenderMode::Edit);
    // Edit mode draws no board, so the style begins directly with the position.
    EXPECT_NE(edit.find(" style=\"position:absolute;z-index:3;"), std::string::npos) << edit;
    EXPECT_NE(edit.find("\r?\r</span>"), std::string::npos);

    auto* autoSized = static_cast<TNodWebActeur*>(page->CreateChild(TNodTestAutoActor::StaticClass(), "B", true));
    autoSized->SetNumber(4);
    THTMLBuffer html;
    autoSized->RenderFrame(html, TRenderMode::Layout, WebStyleRecDefault());
    const std::string marker = html.ToString();
    // With no size of its own, an auto-sized actor gets neither board nor width in the layout, and
    // a small marker image stands at its corner instead. Searching for "width:" would also find a
    // "border-width:".
    EXPECT_EQ(marker.find("border-style"), std::string::npos) << marker;
    EXPECT_EQ(marker.find("width:"), std::string::npos);
    EXPECT_NE(
        marker.find("?\r <img Border=0 style=\"position:absolute;top:0px;left:0px;\" src=\"/WEB/LIB.gif-90394\">"),
        std::string::npos)
        << marker;

    // Invisible: nothing at all; a hint becomes an escaped title.
    ASSERT_TRUE(actor->SetPropText(TActorProp::Hint, "a \"b\""));
    EXPECT_NE(Frame(TRenderMode::Live).find(" title=\"a&nbsp;&quot;b&quot;\">"), std::string::npos)
        << Frame(TRenderMode::Live);
    // The actor node's own value is its visibility. It stays false from here on, so checks that
    // need a drawn actor belong above this line.
    ASSERT_TRUE(actor->SetBool(false));
    EXPECT_EQ(Frame(TRenderMode::Live), "");
    THTMLBuffer refresh;
    actor->WriteRefresh(refresh, WebStyleRecDefault());
    EXPECT_EQ(refresh.ToString(), "");
}

TEST_F(WebActors, CaptionFrameByPosition)
{
    WebStyleRec style = WebStyleRecDefault();
    style.background2 = 0xFFFF00;
    // Positions 1 to 4 put the caption left, above, right and below the control; 0 and 5 draw no
    // table. A "^" in the caption becomes a line break, and the table takes its colour from
    // background2.
    struct {
        std::int8_t align;
        const char* written;
    } cases[] = {
        { 0, "[]" },
        { 5, "[]" },
        { 1, "<table style=\"background-color:#FFFF00;\"><tr><td>a<br>b</td><td>[]</td></tr></table>" },
        { 2, "<table style=\"background-color:#FFFF00;\"><tr><td>a<br>b</td></tr><tr><td>[]</td></tr></table>" },
        { 3, "<table style=\"background-color:#FFFF00;\"><tr><td>[]</td><td>a<br>b</td></tr></table>" },
        { 4, "<table style=\"background-color:#FFFF00;\"><tr><td>[]</td></tr><tr><td>a<br>b</td></tr></table>" },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(actor->SetPropSmall(TActorProp::LibAlign, c.align));
        THTMLBuffer html;
        // Begin and End work as a pair and need the same caption, actor and style. At positions 1
        // and 2 Begin writes the caption; at 3 and 4 it only opens the table and End writes the
        // caption after the control. The "[]" stands for that control.
        ActorLabelBegin(html, "a^b", actor, style);
        html.Tag("[]");
        ActorLabelEnd(html, "a^b", actor, style);
        EXPECT_EQ(html.ToString(), c.written) << int(c.align);
        THTMLBuffer empty;
        // An empty caption writes nothing at any position, not even an empty table.
        ActorLabelBegin(empty, "", actor, style);
        ActorLabelEnd(empty, "", actor, style);
        EXPECT_EQ(empty.ToString(), "");
    }
}

TEST_F(WebActors, ParameterPageWritesOnlyForItsWriteLevel)
{
    const std::uint32_t adminSession = Session(admin);
    const std::uint32_t operSession = Session(oper);
    // Both sessions post the same form, so only the user's right can make the difference. The
    // operator goes first, while Left still has its creation value 20 and a write would show.
    const std::string left = UrlParam(actor->ChildById(TActorProp::Left)->GetRootPath(), "77");
    (void)Page(operSession, *actor, 0, {}, left + "BP_12=1");
    EXPECT_EQ(actor->Left(), 20);
    const std::string answer = Page(adminSession, *actor, 0, {}, left + "BP_12=1");
    EXPECT_EQ(actor->Left(), 77);
    EXPECT_NE(answer.find("function checkKeycode(e) {"), std::string::npos);
    EXPECT_NE(answer.find("document.WFORM.submit();"), std::string::npos);
    // The page sizes itself to the same 650 x 860 with which the layout frame opens its window.
    EXPECT_NE(answer.find("resizeTo(650,860)"), std::string::npos) << answer.substr(0, 2000);
}

} // namespace

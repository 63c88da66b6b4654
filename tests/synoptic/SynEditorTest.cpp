// The synoptic page editor through the server's own dispatch: the readers of the posted drop and position
// texts, actors made from drops (resources stacked against their template, class codes, bad sources), the
// layout view's posted positions, the actor list's move, duplicate and delete, who is given the editor,
// and the pages themselves (frameset, drawing, views, panel, size row, class tree).

#include "SynActorFixture.h"
#include "html/HTMLText.h"
#include "resources/Ress_Basic.h"
#include "synoptic/Syn_ActeurMenu.h"
#include "synoptic/Syn_ActeurNOD.h"
#include "synoptic/Syn_ActeurNav.h"
#include "synoptic/Syn_Editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A text as the page writes it: each blank a non-breaking space.
std::string Nbsp(std::string_view text)
{
    std::string out;
    for (char c : text) out += c == ' ' ? std::string("&nbsp;") : std::string(1, c);
    return out;
}

// A position is four decimal integers split by dots, in the order top, left, height, width. Each
// number is held within -2000 and 2000, and a malformed text is refused as a whole.
TEST(SynEditorReaders, Positions)
{
    struct TCase {
        std::string_view text;
        bool ok;
        TSynRect rect;
    };
    // "99999.-99999.2001.-2001" reads as 2000, -2000, 2000, -2000. The thirty-digit number also
    // ends at 2000, so digits beyond the integer range must saturate and not wrap. Blanks, a plus
    // sign, a hexadecimal prefix, a lone minus and a missing or extra field all make the text bad.
    const TCase cases[] = {
        { "100.50.30.40", true, { 100, 50, 30, 40 } },
        { "-20.0.2.2", true, { -20, 0, 2, 2 } },
        { "99999.-99999.2001.-2001", true, { 2000, -2000, 2000, -2000 } },
        { "123456789012345678901234567890.1.1.1", true, { 2000, 1, 1, 1 } },
        { "", false, {} },
        { "1.2.3", false, {} },
        { "1.2.3.4.5", false, {} },
        { "1.2.3.", false, {} },
        { "1..3.4", false, {} },
        { "1.2.3.x", false, {} },
        { " 1.2.3.4", false, {} },
        { "1.2.3.4 ", false, {} },
        { "-.2.3.4", false, {} },
        { "+1.2.3.4", false, {} },
        { "0x10.2.3.4", false, {} },
    };
    for (const TCase& c : cases) {
        // The sevens show whether a refused text leaves its output alone: "1.2.3.x" has three good
        // numbers before it fails, and none of them may reach the rectangle.
        TSynRect rect { 7, 7, 7, 7 };
        EXPECT_EQ(SynReadPosition(c.text, rect), c.ok) << c.text;
        const TSynRect want = c.ok ? c.rect : TSynRect { 7, 7, 7, 7 };
        EXPECT_EQ(rect.top, want.top) << c.text;
        EXPECT_EQ(rect.left, want.left) << c.text;
        EXPECT_EQ(rect.height, want.height) << c.text;
        EXPECT_EQ(rect.width, want.width) << c.text;
    }
}

// The source is whatever follows the fourth dot, dots included, so a root path comes through whole
// and "1.2.30.30.." yields ".". An empty source is refused, and so is "....." because its numbers
// are empty.
TEST(SynEditorReaders, DropTexts)
{
    struct TCase {
        std::string_view text;
        bool ok;
        std::string_view source;
    };
    const TCase cases[] = {
        { "100.50.30.30.:vexo.RESS.R00001", true, ":vexo.RESS.R00001" },
        { "1.2.30.30.535", true, "535" },
        { "1.2.30.30..", true, "." },
        { "1.2.30.30.", false, "" },
        { "1.2.30.30", false, "" },
        { "1.2.30.:A.B", false, "" },
        { "a.2.30.30.535", false, "" },
        { ".....", false, "" },
    };
    for (const TCase& c : cases) {
        // A fresh drop for each case: after a refusal the source has to be empty still, with
        // nothing of a half-read text in it.
        TSynDrop drop;
        EXPECT_EQ(SynReadDropText(c.text, drop), c.ok) << c.text;
        EXPECT_EQ(drop.source, c.source) << c.text;
    }
}

class SynEditor : public TSynActorTest {
protected:
    void MakeNodes() override
    {
        pump = Make<TNodRessDigital>("Pump");
        valve = Make<TNodRessDigital>("Valve");
        ASSERT_NE(pump, nullptr);
        ASSERT_NE(valve, nullptr);
        ASSERT_TRUE(pump->SetPropText(TRessProp::Title, "Main pump"));
    }
    // Takes the revision from the panel, where the fixture's Revision takes it from the view. The
    // result is empty if the panel has no such field.
    std::string EditorRevision()
    {
        const std::string panel = Page(adminSession, *page, TSynEditorPage::Panel);
        const std::vector<std::string> found = Values(panel, "name=\"WSynRev\" value");
        return found.empty() ? std::string() : found.front();
    }
    // A drop on the edit view, as the drop handler posts it.
    std::string Drop(std::string_view text, std::uint32_t session = 0)
    {
        // Session 0 stands for the administrator. The revision is read in his session even when
        // another session posts, so an operator's drop carries a valid number and is refused for
        // his rights, not for a stale list.
        return Page(session != 0 ? session : adminSession, *page, TSynEditorPage::EditView, {},
            UrlParam("BP_13", text) + "&WSynRev=" + EditorRevision());
    }
    // Null both for a missing name and for a child that is no actor, so a test can look up a name
    // that should be gone.
    TNodWebActeur* Actor(std::string_view name)
    {
        TNod* node = page->ChildByName(name);
        return node != nullptr ? node->As<TNodWebActeur>() : nullptr;
    }
    // Actors marked as doomed can still be in the child list; they are left out so that a deletion
    // shows in the count at once.
    std::size_t ActorCount()
    {
        std::size_t n = 0;
        for (TNod* child = page->FirstChildOfClass(TNodWebActeur::StaticClass()); child != nullptr;
             child = child->NextSiblingOfClass(TNodWebActeur::StaticClass()))
            n += child->IsDoomed() ? 0 : 1;
        return n;
    }
    // The assertion leaves this helper and not the calling test, so a missing actor is reported
    // here and the test goes on.
    static void ExpectRect(TNodWebActeur* actor, TSynRect rect)
    {
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(actor->Top(), rect.top) << actor->GetName();
        EXPECT_EQ(actor->Left(), rect.left) << actor->GetName();
        EXPECT_EQ(actor->Height(), rect.height) << actor->GetName();
        EXPECT_EQ(actor->Width(), rect.width) << actor->GetName();
    }

    TNodRessDigital* pump = nullptr;
    TNodRessDigital* valve = nullptr;
};

// Each drop is placed against the actor made just before it, so the expected rectangles form a
// chain and the order of the drops matters. The text gives top before left: "150.300" means top
// 150, left 300.
TEST_F(SynEditor, DroppedResourcesStackUnderTheirTemplate)
{
    (void)Drop("100.50.30.30." + pump->GetRootPath());
    auto* first = Actor("ACT_1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(&first->Class(), &TNodWebActRess::StaticClass());
    // The page had no actor to serve as a template, so the posted position and size are kept as
    // they came.
    ExpectRect(first, { 100, 50, 30, 30 });
    EXPECT_EQ(static_cast<TNodWebActNOD*>(first)->GetPathNode(), pump);
    EXPECT_EQ(first->Identity(), "Main pump");

    // The first is the template: the second takes its size and stands right below it.
    ASSERT_TRUE(first->SetPropLong(TActorProp::Height, 40));
    (void)Drop("200.55.30.30." + valve->GetRootPath());
    auto* second = Actor("ACT_2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(&second->Class(), &TNodWebActRess::StaticClass());
    // The template stands at 100, 50 and is now 40 high: top is 100 + 40 = 140, left is the
    // template's 50 and not the posted 55, and the height is 40 in place of the posted 30.
    ExpectRect(second, { 140, 50, 40, 30 });
    EXPECT_EQ(static_cast<TNodWebActNOD*>(second)->GetPathNode(), valve);

    // Beside it on the same row (far in x, near in y): to its right. Above it: on top.
    (void)Drop("150.300.30.30." + pump->GetRootPath());
    // The template is now ACT_2 at 140, 50 with width 30: top stays 140 and left becomes 50 + 30 =
    // 80.
    ExpectRect(Actor("ACT_3"), { 140, 80, 40, 30 });
    (void)Drop("20.70.30.30." + pump->GetRootPath());
    // Against ACT_3 at 140, 80, a drop at top 20 lands directly above: 140 - 40 = 100, with the
    // left edge taken over.
    ExpectRect(Actor("ACT_4"), { 100, 80, 40, 30 });
    // Far from it in both: where it was dropped, with the template's size.
    (void)Drop("900.900.30.30." + pump->GetRootPath());
    ExpectRect(Actor("ACT_5"), { 900, 900, 40, 30 });
}

// A source that is a number names an actor class by its code, while a path names a node, and the
// kind of node then decides the class. No template applies from a menu or a button, so positions
// stay as posted.
TEST_F(SynEditor, DroppedClassCodes)
{
    (void)Drop("10.20.30.30." + std::to_string(TNodWebActMenu::kClassCode));
    auto* menu = Actor("ACT_1");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(&menu->Class(), &TNodWebActMenu::StaticClass());
    EXPECT_EQ(menu->Top(), 10);
    EXPECT_EQ(menu->Left(), 20);
    (void)Drop("30.40.30.30." + std::to_string(TNodWebActBouton::kClassCode));
    ExpectRect(Actor("ACT_2"), { 30, 40, 30, 30 });
    // The last class was not a resource actor's: a resource dropped now is a plain resource actor.
    (void)Drop("300.400.30.30." + pump->GetRootPath());
    EXPECT_EQ(&Actor("ACT_3")->Class(), &TNodWebActRess::StaticClass());
    // A node that is no resource: the plain node actor, bound to it.
    (void)Drop("5.5.30.30." + values->GetRootPath());
    ASSERT_NE(Actor("ACT_4"), nullptr);
    EXPECT_EQ(&Actor("ACT_4")->Class(), &TNodWebActNOD::StaticClass());
    // The values folder is an ordinary node outside the synoptic, which shows that the binding
    // does not depend on the node being a resource.
    EXPECT_EQ(static_cast<TNodWebActNOD*>(Actor("ACT_4"))->GetPathNode(), values);
    // A node's address names it as well as its root path.
    (void)Drop("5.5.30.30." + values->GetPath());
    ASSERT_NE(Actor("ACT_5"), nullptr);
    EXPECT_EQ(static_cast<TNodWebActNOD*>(Actor("ACT_5"))->GetPathNode(), values);
}

TEST_F(SynEditor, ADropCostsTheSameInAStationOfAnySize)
{
    // Counted in work (names compared while the dropped path is looked up and the actor named), never timed.
    const int sizes[2] = { 200, 2'000 };
    std::uint64_t compared[2] = {};
    // The pump and the valve from MakeNodes are the first two. The counter lives on across the
    // rounds, so the second round adds 1800 resources to the 200 already there.
    int made = 2;
    for (int k = 0; k < 2; ++k) {
        for (; made < sizes[k]; ++made) ASSERT_NE(Make<TNodRessDigital>(), nullptr);
        THTMLBuffer html;
        // Read after the resources are made, so that the names compared while creating them do not
        // count towards the drops.
        const std::uint64_t before = NodWorkCounts().namesCompared;
        for (int i = 0; i < 10; ++i)
            ASSERT_NE(CreateDroppedActor(html, *page, "10.10.30.30." + pump->GetRootPath()), nullptr);
        compared[k] = NodWorkCounts().namesCompared - before;
        // The page's own actors are what the next round names against: the same count in both rounds.
        for (TNod* child = page->FirstChildOfClass(TNodWebActeur::StaticClass()); child != nullptr;) {
            // The next sibling is fetched before the deletion, because the deleted child can no
            // longer be asked for it.
            TNod* next = child->NextSiblingOfClass(TNodWebActeur::StaticClass());
            ASSERT_TRUE(page->DeleteChild(child));
            child = next;
        }
    }
    // A counter that never moved would satisfy the comparison below with 0 against 0.
    EXPECT_GT(compared[0], 0u);
    // Half as much again is allowed: 400 comparisons in the small station permit 600 in the large
    // one. A lookup that walks through all the resources would grow about tenfold and fail.
    EXPECT_LE(compared[1], compared[0] + compared[0] / 2) << compared[0];
}

TEST_F(SynEditor, BadDropsCreateNothing)
{
    // The sources cover a path to no node, codes that give no actor, a code beyond the integer
    // range, a negative code, a missing source, a bad number, a source of 300 digits, and the page
    // itself, which is a node but cannot become an actor on itself.
    for (std::string text : { std::string("1.2.30.30.:vexo.Nothing"), std::string("1.2.30.30.528"),
             std::string("1.2.30.30.2"), std::string("1.2.30.30.0"), std::string("1.2.30.30.99999999999"),
             std::string("1.2.30.30.-535"), std::string("1.2.30.30"), std::string("x.2.30.30.535"),
             std::string("1.2.30.30.") + std::string(300, '9'), std::string("1.2.30.30.") + page->GetRootPath() }) {
        (void)Drop(text);
        // The page is not cleared between the cases, so an actor made by one of them would also
        // fail those after it.
        EXPECT_EQ(ActorCount(), 0u) << text;
    }
    // A GET with the same field, an operator's post, and a post on the view change nothing either.
    (void)Page(adminSession, *page, TSynEditorPage::EditView, UrlParam("BP_13", "1.2.30.30.535"));
    (void)Drop("1.2.30.30.535", operSession);
    (void)Page(adminSession, *page, 5, {}, "BP_13=1.2.30.30.535&WSynRev=" + Revision());
    // One check covers the three requests above, each of which lacks one condition: the post, the
    // right, or the edit view's sub-page.
    EXPECT_EQ(ActorCount(), 0u);
    // The sound one goes through.
    (void)Drop("1.2.30.30.535");
    // The same text as in the refused requests now makes an actor, so they did not fail because of
    // the text.
    EXPECT_EQ(ActorCount(), 1u);
}

TEST_F(SynEditor, LayoutPostsMoveActors)
{
    auto* a = Add<TNodWebActBouton>("A");
    auto* b = Add<TNodWebActBouton>("B");
    // A value of its own for B, so that a write of 0 from its empty position would be noticed.
    ASSERT_TRUE(b->SetPropLong(TActorProp::Top, 77));
    // One post carries the positions of several actors, each under the element id of kind 1 of its
    // actor. An empty text is sent for B.
    const std::string body = "WSynRev=" + EditorRevision() + "&" + UrlParam(a->ElementId(1), "12.-34.2500.8") + "&"
        + UrlParam(b->ElementId(1), "");
    (void)Page(adminSession, *page, TSynEditorPage::LayoutView, {}, body);
    // The width 2500 is cut to 2000, while the negative left is kept: an actor may stand partly
    // outside the page.
    ExpectRect(a, { 12, -34, 2000, 8 });
    EXPECT_EQ(b->Top(), 77);
    // Not numbers, the wrong sub-page, a stale list, an operator: nothing moves.
    for (const auto& [session, subPage, revision, text] :
        { std::tuple { adminSession, TSynEditorPage::LayoutView, EditorRevision(), std::string("1.2.x.4") },
            std::tuple { adminSession, TSynEditorPage::EditView, EditorRevision(), std::string("1.2.3.4") },
            std::tuple { adminSession, TSynEditorPage::LayoutView, std::string("1"), std::string("1.2.3.4") },
            std::tuple { operSession, TSynEditorPage::LayoutView, EditorRevision(), std::string("1.2.3.4") } }) {
        (void)Page(session, *page, subPage, {}, "WSynRev=" + revision + "&" + UrlParam(a->ElementId(1), text));
        // Each row spoils one thing of a post that would otherwise work, and the expected
        // rectangle is that of the first post. A row that got through would also spoil the check
        // of the rows after it.
        ExpectRect(a, { 12, -34, 2000, 8 });
    }
}

TEST_F(SynEditor, ActorListOperationsArePosts)
{
    auto* a = Add<TNodWebActBouton>("A");
    auto* b = Add<TNodWebActBouton>("B");
    ASSERT_TRUE(a->SetPropLong(TActorProp::Left, 20));
    ASSERT_TRUE(a->SetPropLong(TActorProp::Top, 20));
    const std::string item = UrlParam("ITEM", a->GetPath());
    // A GET of any of them changes nothing.
    for (int subPage :
        { TSynEditorPage::MoveUp, TSynEditorPage::MoveDown, TSynEditorPage::Delete, TSynEditorPage::Duplicate })
        (void)Page(adminSession, *page, subPage, item + "UpDown=3");
    // The count would show a deletion or a copy, and the check that A is still first would show a
    // move.
    EXPECT_EQ(ActorCount(), 2u);
    EXPECT_EQ(page->FirstChildOfClass(TNodWebActeur::StaticClass()), a);

    // The query names the actor by its path and the body makes the request a post. The operation
    // does not look for the current revision here: 0 is accepted.
    const std::string panel = Page(adminSession, *page, TSynEditorPage::Duplicate, item, "WSynRev=0");
    // Sub-pages 11 and 12 reload the drawing when loaded; the plain panel does not.
    const auto reloads = [](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = text.find("WSrcReLoad('WSynMain','');"); at != std::string::npos;
             at = text.find("WSrcReLoad('WSynMain','');", at + 1))
            ++n;
        return n;
    };
    // The count is compared with that of the plain panel, which may hold the same text in its own
    // scripts; the answer to the duplicate must have exactly one call more.
    EXPECT_EQ(reloads(panel), reloads(Page(adminSession, *page, TSynEditorPage::Panel)) + 1);
    // The copy gets a generated name and not one derived from A; ACT_1 is the first free one, as
    // the other actors are A and B.
    auto* copy = Actor("ACT_1");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(&copy->Class(), &TNodWebActBouton::StaticClass());
    // The copy is shifted by 20 in both directions, from 20 to 40, so that it does not cover its
    // original.
    EXPECT_EQ(copy->Left(), 40);
    EXPECT_EQ(copy->Top(), 40);

    // Down by 10 (shift-click): to the end; by any count, at once; up again into the frameset.
    (void)Page(adminSession, *page, TSynEditorPage::MoveDown, item + "UpDown=10", "WSynRev=0");
    // With three actors on the page A can go down two places at most; the rest of the 10 is
    // dropped.
    EXPECT_EQ(page->LastChild(), a);
    // The largest and the smallest 32-bit integer, a number beyond them and a text that is no
    // number. Where A ends up is not checked, but no actor may get lost and the request has to
    // return.
    for (std::string_view count : { "2147483647", "-2147483648", "99999999999999999999", "x" })
        (void)Page(adminSession, *page, TSynEditorPage::MoveUp, item + "UpDown=" + std::string(count), "WSynRev=0");
    EXPECT_EQ(ActorCount(), 3u);
    // Ten places are enough to bring A to the end from wherever the counts above left it. A move
    // answers with the whole frameset, whereas the duplicate answered with the panel.
    const std::string frameset = Page(adminSession, *page, TSynEditorPage::MoveDown, item + "UpDown=10", "WSynRev=0");
    EXPECT_NE(frameset.find("<frameset id=FrSWC"), std::string::npos);
    EXPECT_EQ(page->LastChild(), a);

    // An operator deletes nothing; the installer does, and an ITEM that is no actor of the page is ignored.
    (void)Page(operSession, *page, TSynEditorPage::Delete, UrlParam("ITEM", b->GetPath()), "WSynRev=0");
    // The pointer is still valid here because the operator's request was refused. After the
    // administrator's deletion B is looked up by name instead.
    EXPECT_FALSE(b->IsDoomed());
    (void)Page(adminSession, *page, TSynEditorPage::Delete, UrlParam("ITEM", values->GetPath()), "WSynRev=0");
    (void)Page(adminSession, *page, TSynEditorPage::Delete, UrlParam("ITEM", b->GetPath()), "WSynRev=0");
    EXPECT_EQ(Actor("B"), nullptr);
    // A node that still reaches a root is still in the tree, so the ITEM outside the page was not
    // deleted.
    EXPECT_NE(values->Root(), nullptr);
    // Three actors less B: A and its copy remain.
    EXPECT_EQ(ActorCount(), 2u);
}

// The editor needs both the installer's standing and the right to write the page. Anyone else gets
// the ordinary view on the same sub-pages and no error.
TEST_F(SynEditor, OnlyInstallersWhoMayWriteThePageGetTheEditor)
{
    for (int subPage : { 1, 2, 3, 4, 8, 11, 12 }) {
        const std::string answer = Page(operSession, *page, subPage);
        // The two texts are the name of the editor's frame and the id of the drop field; neither
        // may reach an operator.
        EXPECT_EQ(answer.find("WSynEdite"), std::string::npos) << subPage;
        EXPECT_EQ(answer.find("C_0000"), std::string::npos) << subPage;
        EXPECT_NE(answer.find("-5\""), std::string::npos) << subPage; // the view's actor frame
    }
    EXPECT_NE(Page(adminSession, *page, 1).find("WSynEdite"), std::string::npos);
    // A hidden page keeps its editor; only the drawing, which shows the page, is empty.
    ASSERT_TRUE(page->SetBool(false));
    EXPECT_NE(Page(adminSession, *page, 1).find("WSynEdite"), std::string::npos);
    EXPECT_NE(Page(adminSession, *page, 8).find("WSynClasses"), std::string::npos);
    EXPECT_EQ(Page(adminSession, *page, 2).find("C_0000"), std::string::npos);
    ASSERT_TRUE(page->SetBool(true));
    // Shown again, the drawing has its field back, so its absence above came from hiding the page
    // and not from the request.
    EXPECT_NE(Page(adminSession, *page, 2).find("C_0000"), std::string::npos);
    // So are the actors' parameter pages.
    auto* a = Add<TNodWebActBouton>("A");
    // The key check script belongs to the form for changing parameters, so its absence shows that
    // the operator did not get that form.
    EXPECT_EQ(Page(operSession, *a, 0).find("checkKeycode"), std::string::npos);
    EXPECT_NE(Page(adminSession, *a, 0).find("checkKeycode"), std::string::npos);
}

TEST_F(SynEditor, Frameset)
{
    const std::string answer = Page(adminSession, *page, TSynEditorPage::Frameset);
    // The frame addresses start with the session's path, so that the frames load in the same
    // session as the frameset.
    const std::string url = WebSessionPath(adminSession) + page->GetPath();
    // Cuts off whatever precedes the document. If the mark is missing, the minimum turns the
    // not-found position into the length, and body is empty where substr would have thrown.
    const std::string body = answer.substr(std::min(answer.size(), answer.find("<!DOCTYPE")));
    // In HTML 4.01 a frameset takes the place of the body, and a body tag before it would keep
    // browsers from showing the frames.
    EXPECT_EQ(answer.find("<body"), std::string::npos);
    // Searching backwards from position 0 can match at the very start only, so this is a test for
    // a prefix.
    EXPECT_EQ(body.rfind("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" "
                         "\"http://www.w3.org/TR/html4/frameset.dtd\">\r<html><head>"
                         "<META HTTP-EQUIV=\"imageToolbar\" CONTENT=\"no\">",
                  0),
        0u);
    // Showing and hiding the menu each wait 200 ms and cancel the other's timer, so a pointer that
    // quickly crosses the border does not make the menu flicker.
    EXPECT_NE(body.find("function WChoiceShowHide(TheMode){\r"
                        "if(TheMode==1){clearTimeout(MyTimerHide);MyTimerShow=setTimeout('ShowMenu()',200);}\r"
                        "else{clearTimeout(MyTimerShow);MyTimerHide=setTimeout('HideMenu()',200);}}"),
        std::string::npos);
    // Sub-page 2, the drawing, fills the rest of the width and sub-page 8, the panel, gets 300
    // pixels on the right. Scripts address the frames by these names.
    EXPECT_NE(body.find("<frameset id=FrSWC cols=\"*,300\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r"
                        "<frame name=\"WSynMain\" id=\"WSynMain\" frameborder=\"0\" framespacing=\"0\" noresize "
                        "marginheight=0 marginwidth=0 src=\""
                  + url
                  + "-2\" scrolling=auto>\r<frame name=\"WSynEdite\" id=\"WSynEdite\" frameborder=\"0\" "
                    "framespacing=\"0\" noresize marginheight=0 marginwidth=0 src=\""
                  + url + "-8\" scrolling=no>\r</frameset></html>"),
        std::string::npos);
}

TEST_F(SynEditor, DrawingFrameWidthIsClamped)
{
    // The shown width is held within 100 and 3000: 50 becomes 100, 5000 becomes 3000 and 640
    // stays.
    for (const auto& [width, shown] : { std::pair { 50, 100 }, { 5000, 3000 }, { 640, 640 } }) {
        ASSERT_TRUE(page->SetPropLong(TSynPageProp::WorkWidth, width));
        const std::string drawing = Page(adminSession, *page, TSynEditorPage::Drawing);
        EXPECT_NE(drawing.find("<input type=hidden id=\"C_0000\" name=\"BP_13\">"), std::string::npos);
        // The drop area takes the width as it is stored, without the limits. The page has no
        // height set, so 500 is the default.
        EXPECT_NE(drawing.find("class=\"WDDDropNewAct\" ondragover=\"WDD2()\" ondrop=\"WDD3();\" style=\"z-index:1;"
                               "position:absolute;top:0px;left:0px;width:"
                      + std::to_string(width) + ";height:500;Border:1;border-style:dotted;\""),
            std::string::npos);
        // The drop area's width is written without a unit, so this text with "px" cannot match it
        // and has to come from the frame.
        EXPECT_NE(drawing.find("width:" + std::to_string(shown) + "px"), std::string::npos) << width;
        EXPECT_NE(drawing.find("-3\""), std::string::npos);
    }
}

TEST_F(SynEditor, EditAndLayoutViews)
{
    auto* a = Add<TNodWebActBouton>("A");
    // The blank and the angle brackets show that the identity is escaped where it goes into the
    // title.
    ASSERT_TRUE(page->SetPropText(TSynPageProp::Identity, "Boiler <1>"));
    const std::string edit = Page(adminSession, *page, TSynEditorPage::EditView);
    EXPECT_NE(edit.find("<title>Format&nbsp;&quot;Boiler&nbsp;&lt;1&gt;&quot;</title>"), std::string::npos);
    // The two script libraries tell the views apart: the edit view loads the first and not the
    // second, the layout view loads the second.
    EXPECT_NE(edit.find("LIB.js-1779938"), std::string::npos);
    EXPECT_EQ(edit.find("LIB.js-71713"), std::string::npos);
    EXPECT_NE(edit.find("parent.parent.WChoiceShowHide(0);"), std::string::npos);
    EXPECT_NE(edit.find("class=\"WDDDropNewAct\" ondragover=\"WDD2()\" ondrop=\"WDD3();\"></span>"), std::string::npos);
    // The edit view gives an actor its element of kind 2. The hidden field of kind 1, which
    // carries a posted position, belongs to the layout view alone.
    EXPECT_NE(edit.find("id=\"" + a->ElementId(2) + "\""), std::string::npos);
    EXPECT_EQ(edit.find("id=\"" + a->ElementId(1) + "\""), std::string::npos);
    const std::string layout = Page(adminSession, *page, TSynEditorPage::LayoutView);
    EXPECT_NE(layout.find("LIB.js-71713"), std::string::npos);
    EXPECT_NE(layout.find("id=\"" + a->ElementId(1) + "\" name=\"" + a->ElementId(1) + "\" type=\"hidden\""),
        std::string::npos);
    // The mode buttons: 25 in the edit view gives the layout view, 26 the drawing.
    EXPECT_NE(Page(adminSession, *page, 3, {}, "BP_25=1").find("LIB.js-71713"), std::string::npos);
    EXPECT_NE(Page(adminSession, *page, 3, {}, "BP_26=1").find("-3\""), std::string::npos);
    // Button 12 of the layout view leads back to the drawing, which is known by its drop field.
    EXPECT_NE(Page(adminSession, *page, 4, {}, "BP_12=1").find("C_0000"), std::string::npos);
}

TEST_F(SynEditor, PanelSizeRowAndClassTree)
{
    // Three pages with different sizes: SYN_1 sets none, SYN_2 sets both values and SYN_3 sets
    // just the height, so its width is the default.
    auto* other = static_cast<TNodSynoptique*>(synoptics->CreateChild(TNodSynoptique::StaticClass(), "SYN_2", true));
    auto* third = static_cast<TNodSynoptique*>(synoptics->CreateChild(TNodSynoptique::StaticClass(), "SYN_3", true));
    ASSERT_TRUE(other->SetPropLong(TSynPageProp::WorkWidth, 1024));
    ASSERT_TRUE(other->SetPropLong(TSynPageProp::WorkHeight, 768));
    ASSERT_TRUE(third->SetPropLong(TSynPageProp::WorkHeight, 60));
    auto* a = Add<TNodWebActBouton>("A");
    const std::string panel = Page(adminSession, *page, TSynEditorPage::Panel);
    std::vector<std::string> options = Values(panel, "option value");
    // Without this check resize would fill a short list with empty strings and hide how many
    // options there really were.
    ASSERT_GE(options.size(), 6u);
    // The panel may hold other option elements further on; the size list is the first six.
    options.resize(6);
    // SYN_3 shows as 800|60 with the default width, and 800|500 consists of the two defaults. The
    // 1024|768 of SYN_2 is not repeated among the six.
    EXPECT_EQ(options, (std::vector<std::string> { "", "1024|768", "800|600", "640|480", "800|500", "800|60" }))
        << panel.substr(panel.find("<select size=1"), 1500);
    for (std::string_view text : { "Synoptics", "Synoptic properties", "Components", "Add a component", "URL picture",
             "Whole board", "Auto-Refresh" })
        EXPECT_NE(panel.find(Nbsp(text)), std::string::npos) << text;
    EXPECT_NE(panel.find("WSAct_A"), std::string::npos);
    EXPECT_NE(panel.find(UrlParam("ITEM", a->GetPath())), std::string::npos);
    // The class tree: every actor class but the base, by caption, its code as value.
    EXPECT_NE(panel.find("WSynClasses"), std::string::npos);
    // An entry is the caption, two tabs and the class code, and that code is what a drop then
    // posts as its source.
    EXPECT_NE(panel.find("Button\t\t" + std::to_string(TNodWebActBouton::kClassCode)), std::string::npos);
    EXPECT_NE(panel.find("Menu\t\t" + std::to_string(TNodWebActMenu::kClassCode)), std::string::npos);
    // Button comes before Menu, as sorting by caption gives.
    EXPECT_LT(panel.find("Button\t\t"), panel.find("Menu\t\t"));
    EXPECT_EQ(panel.find("\t\t525"), std::string::npos);
    // The code 528 is refused as a drop as well, so the tree does not offer a class that cannot be
    // made.
    EXPECT_EQ(panel.find("\t\t528"), std::string::npos);
    // Every class by a caption of its own, none by its class name.
    for (std::string_view entry : { "Ressource variable\t\t541", "Events List\t\t553", "Object\t\t538",
             "State of a resource\t\t519", "Areas List\t\t554" })
        EXPECT_NE(panel.find(Nbsp(entry)), std::string::npos) << entry;
    const std::size_t named = panel.find("TNodWebAct");
    // The message cuts out the text around the first hit. The condition keeps substr from throwing
    // when there is none.
    EXPECT_EQ(named, std::string::npos) << panel.substr(named == std::string::npos ? 0 : named, 80);
}

} // namespace

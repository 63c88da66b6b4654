// The synoptic page through the server's own dispatch: who may view it, its view, actor view and refresh
// answer, a click on an actor, the sub-pages a user below level 3 is given, and bad requests.

#include "resources/RessPageFixture.h"
#include "script/Nod_Script.h"
#include "synoptic/Syn_Acteur.h"
#include "synoptic/Syn_Synoptique.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The process node's levels: read from level 1, written from level 3.
class TNodTestProcess : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodTestProcess);
    std::uint8_t ReadLevel() const override { return 1; }
    std::uint8_t WriteLevel() const override { return 3; }
};
DORVAN_NOD_CLASS_DEF(TNodTestProcess, TNodFolder, ClassInfo(0, 0, kDefaultIcon, 0))

class SynopticPages : public TRessPageTest {
protected:
    // The tree is built from the top down as vexo, SYN, SYN_1 and A1, with the synoptic classes
    // registered before any of their nodes is created. The process and the folder are started by
    // hand, and one Run over the finished tree comes before the two sessions are opened. The paths
    // in the tests below rest on these names.
    void SetUp() override
    {
        TRessPageTest::SetUp();
        RegisterSynopticClasses(registry);
        TNod* process = TNod::Create(TNodTestProcess::StaticClass(), "vexo", *root);
        process->Command(TNodCommand::Start);
        // The casts are unchecked, so each must name the same class as the StaticClass passed to
        // the creating call.
        folder = static_cast<TNodFolderSynoptique*>(TNod::Create(TNodFolderSynoptique::StaticClass(), "SYN", *process));
        folder->Command(TNodCommand::Start);
        page = static_cast<TNodSynoptique*>(folder->CreateChild(TNodSynoptique::StaticClass(), "SYN_1", true));
        actor = static_cast<TNodWebActeur*>(page->CreateChild(TNodWebActeur::StaticClass(), "A1", true));
        root->Run();
        adminSession = Session(admin);
        operSession = Session(oper);
    }
    // The set starts empty and Assign replaces what the page held, so one group is left:
    // GiveGroup(2) after GiveGroup(1) takes group 1 away again.
    void GiveGroup(int id)
    {
        auto* set = static_cast<TNodPropAttribSet*>(page->ChildById(TSynPageProp::Group));
        TAttribSet bits {};
        // An ASSERT in a helper leaves only the helper, so after a failure here the calling test
        // runs on with the old groups.
        ASSERT_TRUE(AttribSetPut(bits, id, true));
        ASSERT_TRUE(set->Assign(bits));
    }

    // Asks for the actor view as the administrator and cuts the value out of its WSynRev field, so
    // each call gives the revision of the actor list at that moment. Without the field the test is
    // marked failed and the result is empty.
    std::string Revision()
    {
        const std::string view = Page(adminSession, *page, 5);
        const std::string mark = "name=\"WSynRev\" value=\"";
        const std::size_t at = view.find(mark);
        EXPECT_NE(at, std::string::npos);
        if (at == std::string::npos) return {};
        // The mark is 22 characters long: found at 10, the value starts at 32, and a closing quote
        // at 35 gives 35 - 10 - 22 = 3 characters.
        return view.substr(at + mark.size(), view.find('"', at + mark.size()) - at - mark.size());
    }

    TNodFolderSynoptique* folder = nullptr;
    TNodSynoptique* page = nullptr;
    TNodWebActeur* actor = nullptr;
    std::uint32_t adminSession = 0;
    std::uint32_t operSession = 0;
};

TEST_F(SynopticPages, PropertiesAndDefaults)
{
    EXPECT_TRUE(page->GetBool());
    // No caption was written, so the name of the node stands in for it.
    EXPECT_EQ(page->GetCaption(), "SYN_1");
    EXPECT_EQ(page->GetPropShort(TSynPageProp::WorkWidth), 800);
    EXPECT_NE(folder->Styles(), nullptr);
    EXPECT_EQ(WebStyleFolder(), folder->Styles());
    // Refresh is held within 0 to 900: 1000 is kept as 900 and -1 as 0. The write still succeeds,
    // so a caller has to read the kept value back.
    for (auto [written, kept] : { std::pair { 1000, 900 }, { -1, 0 }, { 5, 5 } }) {
        ASSERT_TRUE(page->SetPropLong(TSynPageProp::Refresh, written));
        EXPECT_EQ(page->RefreshPeriod(), kept) << written;
    }
}

TEST_F(SynopticPages, ViewRightByLevelAndGroups)
{
    // The answer is compared as Latin-1 bytes, E8 for e grave and E9 for e acute. The letter after
    // \xE8 is no hexadecimal digit, so it ends the escape.
    const std::string denied = "Erreur:&nbsp;Acc\xE8s&nbsp;non&nbsp;autoris\xE9";
    // No group has been given yet: the operator is refused, while the administrator gets in
    // without one.
    const std::string refused = Page(operSession, *page, 0);
    EXPECT_NE(refused.find(denied), std::string::npos) << refused.substr(0, 400);
    EXPECT_EQ(Page(adminSession, *page, 0).find(denied), std::string::npos);
    GiveGroup(1); // the operator views group 1
    EXPECT_EQ(Page(operSession, *page, 0).find(denied), std::string::npos);
    GiveGroup(2);
    // The refusal is looked for on sub-page 5 this time, so the right covers the actor view as
    // well as the outer page.
    EXPECT_NE(Page(operSession, *page, 5).find(denied), std::string::npos);
}

TEST_F(SynopticPages, ViewActorViewAndRefreshAnswer)
{
    ASSERT_TRUE(page->SetPropText(TSynPageProp::PictURL, "/WEB/LIB.gif-4949"));
    std::string view = Page(adminSession, *page, 0);
    // Sub-page 0 is built in layers: the picture at z-index 0 and, above it at 2, a placed span;
    // the actors themselves come from sub-page 5, whose address the page carries.
    EXPECT_NE(view.find("<img src=\"/WEB/LIB.gif-4949\" style=\"z-index:0;top:0px;left:0px;\">"), std::string::npos)
        << view;
    EXPECT_NE(view.find("<span style=\"z-index:2;position:absolute;top:0px;left:0px;\">"), std::string::npos);
    EXPECT_NE(view.find("/SYN/SYN_1-5"), std::string::npos);

    std::string actors = Page(adminSession, *page, 5);
    // The id of A1 ends in 0001, the number by which ITEM and the posted fields of the other tests
    // name the same actor.
    EXPECT_NE(actors.find("<span  id=\"C_00020001\" name=\"C_00020001\""), std::string::npos) << actors;
    EXPECT_NE(actors.find("/WEB/LIB.js-66264"), std::string::npos);
    EXPECT_NE(actors.find("/WEB/LIB.js-1779938"), std::string::npos);
    // Refresh has not been written yet, so nothing dynamic is there. Once it is 5, the same view
    // gains the WVDyn element, a gWVDynTime of 20 and the address of sub-page 6.
    EXPECT_EQ(actors.find("WVDyn"), std::string::npos);
    ASSERT_TRUE(page->SetPropLong(TSynPageProp::Refresh, 5));
    actors = Page(adminSession, *page, 5);
    EXPECT_NE(actors.find("<DIV id=\"WVDyn\"></DIV>"), std::string::npos);
    EXPECT_NE(actors.find("gWVDynTime=20;"), std::string::npos);
    EXPECT_NE(actors.find("SYN_1-6"), std::string::npos);

    const std::string refresh = Page(adminSession, *page, 6);
    // The refresh answer is script: it sets the position on the actor's element and calls WVDOk in
    // the parent frame.
    EXPECT_NE(refresh.find("style.pixelTop=20;"), std::string::npos) << refresh;
    EXPECT_NE(refresh.find("parent.WVDOk();"), std::string::npos);
    // The refresh answer loads the menu library only.
    EXPECT_EQ(refresh.find("/WEB/LIB.js-1774873"), std::string::npos) << refresh.substr(0, 1500);
    EXPECT_EQ(refresh.find("/WEB/LIB.js-1891413"), std::string::npos);
    EXPECT_NE(refresh.find("/WEB/LIB.js-1779938"), std::string::npos);

    // An invisible page answers its view sub-pages with nothing of its own.
    ASSERT_TRUE(page->SetBool(false));
    EXPECT_EQ(Page(adminSession, *page, 5).find("C_00020001"), std::string::npos);
}

TEST_F(SynopticPages, LowerLevelsGetTheViewAndBadItemsDoNothing)
{
    // Without this group the operator would be refused outright, and sub-page 8 could not show
    // that it falls back to the view.
    GiveGroup(1);
    const std::string asked = Page(operSession, *page, 8);
    EXPECT_NE(asked.find("SYN_1-5"), std::string::npos) << asked.substr(0, 3000); // the view frame page
    // In turn: the actor's own id, a number no actor has, text without the form of an id, a bare
    // prefix, and no item at all.
    for (std::string_view item : { "ITEM=C_00020001", "ITEM=C_00029999", "ITEM=garbage", "ITEM=C_", "" }) {
        const std::string answer = Page(adminSession, *page, 7, item);
        EXPECT_NE(answer.find("C_00020001"), std::string::npos) << item; // the actor view
    }
    // A post to the actors of a user below the actors' write level changes nothing; a bad field is ignored.
    (void)Page(operSession, *page, 5, {}, "C_00030001=1&C_0003=x&C_00030099=2");
    EXPECT_TRUE(actor->GetBool());
}

TEST_F(SynopticPages, FolderListsPagesAndAddsByPostOnly)
{
    // The fourth argument of Page is the query and the fifth the posted body. The three requests
    // below carry the same BP_13=1 and differ in which of the two holds it and in the session.
    std::string list = Page(adminSession, *folder, 0);
    EXPECT_NE(list.find("SYN_1"), std::string::npos);
    (void)Page(adminSession, *folder, 0, "BP_13=1");
    EXPECT_EQ(folder->CountChildrenOfClass(TNodSynoptique::StaticClass()), 1u);
    (void)Page(operSession, *folder, 0, {}, "BP_13=1");
    EXPECT_EQ(folder->CountChildrenOfClass(TNodSynoptique::StaticClass()), 1u);
    (void)Page(adminSession, *folder, 0, {}, "BP_13=1");
    EXPECT_EQ(folder->CountChildrenOfClass(TNodSynoptique::StaticClass()), 2u);
    // Sub-page 4: the first page's view.
    EXPECT_NE(Page(adminSession, *folder, 4).find("SYN_1-5"), std::string::npos);
}

TEST_F(SynopticPages, APostOnAnOlderActorListChangesNothing)
{
    const std::string revision = Revision();
    ASSERT_FALSE(revision.empty());
    // Another browser adds an actor: the numbers the first one saw may now name other actors.
    ASSERT_NE(page->CreateChild(TNodWebActeur::StaticClass(), "A0", true), nullptr);
    // A0 goes to the front, so numbers counted from there shift by one and the older view no
    // longer matches.
    ASSERT_TRUE(page->ChildByName("A0")->MoveInSiblings(0));
    EXPECT_NE(Revision(), revision);
    (void)Page(adminSession, *page, 5, {}, "WSynRev=" + revision + "&BP_15=1");
    // The deletion waits for this pass. Without it a page wrongly marked for deletion would still
    // be found, and the next check would prove nothing.
    root->Run();
    ASSERT_NE(folder->ChildByName("SYN_1"), nullptr);
    // The page deletes itself only for an installer, after its answer.
    GiveGroup(1);
    (void)Page(operSession, *page, 5, {}, "WSynRev=" + Revision() + "&BP_15=1");
    root->Run();
    ASSERT_NE(folder->ChildByName("SYN_1"), nullptr);
    (void)Page(adminSession, *page, 5, {}, "WSynRev=" + Revision() + "&BP_15=1");
    root->Run();
    // Looked up by name in the folder because the object behind the page pointer is gone by now;
    // the pointer must not be used after this.
    EXPECT_EQ(folder->ChildByName("SYN_1"), nullptr);
}

TEST_F(SynopticPages, SubmitGivesTheCellAndRedirectsSafely)
{
    auto* script = page->Script();
    ASSERT_NE(script, nullptr);
    // The script joins its parts with && and ends the URL with a bar and the name of the target
    // frame, here Right.
    ASSERT_TRUE(script->SetSource(
        ".SynURL = '/vexo/SYN/SYN_1?x=' && .ActorX && '-' && .ActorY && '-' && .ActorValue && '|Right'\r"));
    // A true result from SetSource is not enough; Rejected must also be null for the script to
    // have been accepted.
    ASSERT_EQ(script->Rejected(), nullptr);
    // The cell follows the posted control C_00230001, which gives column 4 and row 2, and not the
    // ITEM. Both end in 0001, the same actor.
    std::string answer = Page(adminSession, *page, 5, "ITEM=C_00030001", "WSynRev=" + Revision() + "&C_00230001=hello");
    EXPECT_NE(answer.find("Right.location=\""), std::string::npos) << answer.substr(0, 3000);
    // Slashes are written as \/ inside the script string, hence the doubled backslash in the
    // expected text.
    EXPECT_NE(answer.find("SYN\\/SYN_1?x=4-2-hello\""), std::string::npos);
    // Without a posted control of the actor: column 1, row 0.
    answer = Page(adminSession, *page, 5, "ITEM=C_00030001", "WSynRev=" + Revision() + "&Z=1");
    EXPECT_NE(answer.find("SYN\\/SYN_1?x=1-0-\""), std::string::npos) << answer.substr(0, 3000);

    // A posted text and a target that try to leave their script string stay in it; the target is "parent".
    ASSERT_TRUE(script->SetSource(".SynURL = 'http://h/' && .ActorValue && '|a;alert(2)'\r"));
    answer = Page(adminSession, *page, 5, "ITEM=C_00030001", "WSynRev=" + Revision() + "&C_00030001=%22;alert(1);//");
    // The posted %22 decodes to a quote and comes out as \", so the string goes on. This URL has
    // no question mark and gets one at its end, unlike the earlier one with ?x=.
    EXPECT_NE(answer.find("parent.location=\"http:\\/\\/h\\/\\\";alert(1);\\/\\/?\";"), std::string::npos)
        << answer.substr(0, 3000);
    EXPECT_EQ(answer.find("a;alert(2)"), std::string::npos);
}

} // namespace

namespace {

TEST_F(SynopticPages, LinkTowardSynopticSelectsAPage)
{
    ASSERT_NE(folder->CreateChild(TNodSynoptique::StaticClass(), "SYN_2", true), nullptr);
    auto* hidden = static_cast<TNodSynoptique*>(folder->ChildByName("SYN_2"));
    ASSERT_TRUE(hidden->SetBool(false));
    ASSERT_TRUE(page->SetPropText(TSynPageProp::Identity, "Pump <room>"));
    TNod* link = TNod::Create(TNodVarString::StaticClass(), "Syn", *plant);
    // The link is a string variable holding the page's root path, and that text decides which
    // option is marked as selected.
    ASSERT_TRUE(link->SetValueText(page->GetRootPath()));
    THTMLBuffer edit;
    // Edit mode gives a select box; the buffer without it, further down, gets just the escaped
    // identity of the linked page.
    edit.SetEditMode(true);
    SynWriteLinkSelect(edit, link, TSynLinkPages::VisibleOnly);
    const std::string select = edit.ToString();
    EXPECT_NE(select.find("<option value=\"" + page->GetRootPath() + "\" selected>Pump&nbsp;&lt;room&gt;</option>"),
        std::string::npos)
        << select;
    EXPECT_EQ(select.find("SYN_2"), std::string::npos);
    THTMLBuffer shown;
    SynWriteLinkSelect(shown, link, TSynLinkPages::All);
    EXPECT_EQ(shown.ToString(), "Pump&nbsp;&lt;room&gt;");
    // The resource page writes its row through the hook the folder installed.
    EXPECT_TRUE(static_cast<bool>(ResourcesContext().synopticLinkRow));
}

} // namespace

namespace {

TEST_F(SynopticPages, KillTakesOnlyAnActorOfThePageByAPostOfAnInstaller)
{
    // Built once and sent unchanged in three of the four requests, so the body and the session
    // decide. The body Z=1 merely turns the request into a post.
    const std::string kill = UrlParam("KILL", actor->GetRootPath());
    (void)Page(adminSession, *page, 5, kill);
    root->Run();
    ASSERT_NE(page->ChildByName("A1"), nullptr) << "a GET deleted";
    // The group lets the operator past the view right, so what stops the deletion is the level.
    GiveGroup(1);
    (void)Page(operSession, *page, 5, kill, "Z=1");
    root->Run();
    ASSERT_NE(page->ChildByName("A1"), nullptr) << "an operator deleted";
    (void)Page(adminSession, *page, 5, UrlParam("KILL", plant->GetRootPath()), "Z=1");
    root->Run();
    ASSERT_NE(root->ChildByName("Plant"), nullptr) << "a node outside the page went";
    (void)Page(adminSession, *page, 5, kill, "Z=1");
    root->Run();
    EXPECT_EQ(page->ChildByName("A1"), nullptr);
}

} // namespace

// Attribute pages served by the web server: the set picker popup and its posted check table, the
// summary of a set, the counts of the list pages, the bulk actions of a group's page and the zones moved by
// a drop in the attribute menu, with their rights (level, POST) and without losing ids the action did not
// name.

#include "web/Srv_Attrib.h"

#include "html/HTMLWebText.h"
#include "kernel/K2Intl.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

namespace {

// The choice panel of the browser shell in small: it writes the menu of its target, then the address the
// main frame is sent to ("URL=..."): the menu's, or without one the page the target names for it.
class TMenuProbe : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TMenuProbe", &TNodFolder::StaticClass(), ClassInfo(0, 9413, 98, 0),
            &MakeNod<TMenuProbe> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void WriteHTMLPage(THTMLPage& html) override
    {
        if (target == nullptr) return;
        html.Clear();
        std::string url = target->WriteHTMLMenu(html);
        if (url.empty() && target->MenuMainPage() != nullptr) url = WebNodUrl(target->MenuMainPage(), 0);
        html.AppendRequestBytes("URL=" + url);
    }
    TNod* target = nullptr;
};

class AttribPages : public TWebTest {
protected:
    void SetUp() override
    {
        TWebTest::SetUp();
        IntlSetLanguage(kLanguageEnglish);
        InstallAttribPages(root->Context());
        attributes = Add<TNodAttribFolderSet>(*system, "Attribute");
        groups = attributes->GroupFolder();
        ASSERT_NE(groups, nullptr);
        view = AsSet(guest->ChildById(TUserProp::GroupView));
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        root->Context().SetAttribPages(nullptr);
        IntlSetLanguage(m_language);
        TWebTest::TearDown();
    }
    static TNodPropAttribSet* AsSet(TNod* node)
    {
        return node != nullptr ? dynamic_cast<TNodPropAttribSet*>(node) : nullptr;
    }
    std::string PickerQuery() const { return UrlParam("LINK", view->GetRootPath()); }

    int m_language = IntlLanguage();
    TNodAttribFolderSet* attributes = nullptr;
    TNodAttribFolderGroup* groups = nullptr;
    TNodPropAttribSet* view = nullptr;
};

TEST_F(AttribPages, PickerShowsTheMaskedSetAndStoresThePostedChecks)
{
    ASSERT_TRUE(view->SetValueText("0;3;25;"));
    TWebTestRequest show(*root);
    const std::string page = show.Path("/System/Attribute/Group-1").Query(PickerQuery()).UserLevel(4).Run();
    ASSERT_EQ(show.Outcome(), TWebOutcome::Page);
    EXPECT_NE(page.find("name=\"C_00030000\""), std::string::npos) << page;
    EXPECT_NE(page.find("Group&nbsp;3"), std::string::npos);
    // Class groups can be picked in the popup.
    EXPECT_NE(page.find("name=\"C_00120000\""), std::string::npos);

    // Boxes 3 unchecked and 7 checked, then the store button: id 25 is not defined and stays.
    TWebTestRequest post(*root);
    (void)post.Path("/System/Attribute/Group-1")
        .Query(PickerQuery())
        .Body("C_00000000=1&C_00030000=0&C_00070000=1&BP_12=OK")
        .UserLevel(4)
        .Run();
    EXPECT_EQ(AttribSetText(view->Set()), "0;7;");

    // The toolbar's "Unselect all" posts code 1 with the boxes as they are: the set is cleared.
    TWebTestRequest clear(*root);
    (void)clear.Path("/System/Attribute/Group-1").Query(PickerQuery()).Body("BP_1=x&C_00070000=1").UserLevel(4).Run();
    EXPECT_TRUE(AttribSetIsEmpty(view->Set()));
}

TEST_F(AttribPages, PickerChangesNothingForAUserBelowTheWriteLevelOrWithoutPost)
{
    ASSERT_TRUE(view->SetValueText("0;"));
    TWebTestRequest guestPost(*root);
    (void)guestPost.Path("/System/Attribute/Group-1")
        .Query(PickerQuery())
        .Body("C_00050000=1&BP_12=OK")
        .UserLevel(1)
        .Run();
    EXPECT_EQ(AttribSetText(view->Set()), "0;");
    // The query of a GET is no posted form.
    TWebTestRequest get(*root);
    (void)get.Path("/System/Attribute/Group-1").Query(PickerQuery() + "&C_00050000=1&BP_12=OK").UserLevel(4).Run();
    EXPECT_EQ(AttribSetText(view->Set()), "0;");
}

TEST_F(AttribPages, UserPageShowsThePickersWithTheSummaries)
{
    ASSERT_TRUE(view->SetValueText("1-2;"));
    ASSERT_TRUE(groups->AttribById(2)->SetPropText(TNodAttrib::kPropTitle, "Pumps"));
    TWebTestRequest request(*root);
    const std::string page = request.Path("/System/User/" + guest->GetName()).UserLevel(4).Run();
    ASSERT_EQ(request.Outcome(), TWebOutcome::Page);
    EXPECT_NE(page.find("Group&nbsp;1,&nbsp;Pumps"), std::string::npos) << page;
    EXPECT_NE(page.find("WAttribPicker"), std::string::npos);
    EXPECT_NE(page.find("<i class=\"WAttribSummary\">Group&nbsp;0</i>"), std::string::npos)
        << "a new user's other rights hold group 0";
}

TEST_F(AttribPages, SummaryOfASet)
{
    TNodAttribFolderClass* classes = attributes->ClassFolder();
    TAttribSet set {};
    EXPECT_EQ(AttribSetSummary(classes, set, 0), "(None)");
    for (int id = 0; id < 10; ++id) (void)AttribSetPut(set, id, true);
    EXPECT_EQ(AttribSetSummary(classes, set, 0), "(All)");
    (void)AttribSetPut(set, 4, false);
    EXPECT_EQ(AttribSetSummary(classes, set, 20), "Class 0, Class 1, Class 2,...");
    EXPECT_EQ(AttribSetSummary(attributes->EquipmentFolder(), AttribSetParse("3;"), 0), "(All)");
}

TEST_F(AttribPages, ListPageCountsOnlyFromAPostAndNeverBelowTwenty)
{
    TWebTestRequest up(*root);
    (void)up.Path("/System/Attribute/Group-2").Body("BP_1=x").UserLevel(4).Run();
    EXPECT_EQ(groups->Count(), 21);
    for (int i = 0; i < 3; ++i) {
        TWebTestRequest down(*root);
        (void)down.Path("/System/Attribute/Group-2").Body("BP_2=x").UserLevel(4).Run();
    }
    EXPECT_EQ(groups->Count(), 20);
    TWebTestRequest guestUp(*root);
    (void)guestUp.Path("/System/Attribute/Group-2").Body("BP_1=x").UserLevel(1).Run();
    EXPECT_EQ(groups->Count(), 20);
    TWebTestRequest equipmentUp(*root);
    const std::string page = equipmentUp.Path("/System/Attribute/Equipment-3").Body("BP_1=x").UserLevel(4).Run();
    EXPECT_EQ(attributes->EquipmentFolder()->Count(), 1);
    EXPECT_NE(page.find("Equipment 0"), std::string::npos) << page;
}

TEST_F(AttribPages, BulkActionGivesTheGroupToEveryUserAndKeepsTheirOtherIds)
{
    ASSERT_TRUE(view->SetValueText("25;"));
    TWebTestRequest give(*root);
    (void)give.Path("/System/Attribute/Group/G005").Body("C_00010001=x").UserLevel(4).Run();
    EXPECT_EQ(AttribSetText(view->Set()), "5;25;");
    EXPECT_TRUE(AttribSetHas(AsSet(admin->ChildById(TUserProp::GroupView))->Set(), 5));
    EXPECT_FALSE(AttribSetHas(AsSet(admin->ChildById(TUserProp::GroupCmd))->Set(), 5));
    TWebTestRequest take(*root);
    (void)take.Path("/System/Attribute/Group/G005").Body("C_00010002=x").UserLevel(4).Run();
    EXPECT_EQ(AttribSetText(view->Set()), "25;");
    // A user below the write level, or a GET, changes nobody.
    TWebTestRequest guestGive(*root);
    (void)guestGive.Path("/System/Attribute/Group/G005").Body("C_00010001=x").UserLevel(1).Run();
    TWebTestRequest get(*root);
    (void)get.Path("/System/Attribute/Group/G005").Query("C_00010001=x").UserLevel(4).Run();
    EXPECT_EQ(AttribSetText(view->Set()), "25;");
}

// A zone dragged onto another in the attribute menu's zone tree (a POST of the command field 2/1, or of
// the tree's own drop field) moves there, and the main frame goes to the zone folder. Only
// an editor's POST moves, only zones, and only into a zone or the folder.
TEST_F(AttribPages, MenuMovesADroppedZoneUnderAnotherForAnEditorsPost)
{
    auto* zones = AttribZoneFolder(attributes);
    ASSERT_NE(zones, nullptr);
    TNodAttribZone* hall = zones->CreateZone(*zones);
    TNodAttribZone* pumps = zones->CreateZone(*zones);
    TNodAttribZone* tank = zones->CreateZone(*hall);
    ASSERT_TRUE(hall != nullptr && pumps != nullptr && tank != nullptr);
    auto* probe = Add<TMenuProbe>(*root, "Menu");
    probe->target = attributes;
    const auto coded = [](std::string text) {
        std::string out;
        for (char c : text) out += c == '^' ? std::string("%5E") : c == ':' ? std::string("%3A") : std::string(1, c);
        return out;
    };
    const auto drop
        = [&](TNod& source, TNod& target) { return coded(source.GetRootPath() + "^" + target.GetRootPath()); };

    struct TRefused {
        std::string what;
        std::string body;
        std::uint8_t level;
        bool post;
    };
    const std::string pumpsIntoHall = drop(*pumps, *hall);
    for (const TRefused& row : {
             TRefused { "a guest", "C_00020001=" + pumpsIntoHall, 1, true },
             TRefused { "a user of level 2", "C_00020001=" + pumpsIntoHall, 2, true },
             TRefused { "a GET", "C_00020001=" + pumpsIntoHall, 4, false },
             TRefused { "a zone into its own child", "C_00020001=" + drop(*hall, *tank), 4, true },
             TRefused { "a zone under a group", "C_00020001=" + drop(*pumps, *groups), 4, true },
             TRefused { "a zone into a zone's property", "C_00020001=" + drop(*pumps, *hall->ChildById(2)), 4, true },
             TRefused { "a group into a zone", "C_00020001=" + drop(*groups->AttribById(3), *hall), 4, true },
             TRefused { "a relative path", "C_00020001=" + coded("Z_2^" + hall->GetRootPath()), 4, true },
         }) {
        TWebTestRequest request(*root);
        if (row.post)
            (void)request.Path("/Menu").Body(row.body).UserLevel(row.level).Run();
        else
            (void)request.Path("/Menu").Query(row.body).UserLevel(row.level).Run();
        EXPECT_EQ(pumps->Parent(), zones) << row.what;
        EXPECT_EQ(hall->Parent(), zones) << row.what;
        EXPECT_EQ(groups->AttribById(3)->Parent(), groups) << row.what;
    }

    TWebTestRequest move(*root);
    std::string page = move.Path("/Menu").Body("C_00020001=" + pumpsIntoHall).UserLevel(4).Run();
    EXPECT_EQ(pumps->Parent(), hall);
    EXPECT_TRUE(page.ends_with("/System/Attribute/Zone")) << page.substr(page.size() - 200);

    // The tree's own drop field: the zone goes back to the top, where its name is free again.
    TWebTestRequest back(*root);
    (void)back.Path("/Menu").Body("WTreeDrop=" + drop(*pumps, *zones)).UserLevel(4).Run();
    EXPECT_EQ(pumps->Parent(), zones);

    // A menu without a drop leads to the group folder.
    TWebTestRequest plain(*root);
    page = plain.Path("/Menu").UserLevel(4).Run();
    EXPECT_TRUE(page.ends_with("/System/Attribute/Group")) << page.substr(page.size() - 200);
}

} // namespace

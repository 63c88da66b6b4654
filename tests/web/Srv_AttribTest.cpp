// Attribute pages served by the web server: the set picker popup and its posted check table, the
// summary of a set, the counts of the list pages and the bulk actions of a group's page, with their
// rights (level, POST) and without losing ids the action did not name.

#include "web/Srv_Attrib.h"

#include "kernel/K2Intl.h"
#include "tree/Nod_Attrib.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

namespace {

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

} // namespace

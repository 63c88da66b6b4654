// The resource list: members held by subscription, ItemList read from the members and resolved only at
// the next start, and the list page, whose members change only by a POST of its form (a drop, the row
// buttons) from a user who may write the list.

#include "resources/Ress_ListTool.h"

#include "resources/RessPageFixture.h"

#include <algorithm>
#include <vector>

namespace {

// Drives one started list node under root against three digital resources titled Pump, Valve and
// Fan, which SetUp makes in that order and keeps in resources. The tests change the list through
// its member calls, its ItemList property or requests sent with Page, then compare Members,
// ItemList or the order of the rows. Both fields hold plain pointers to nodes of the tree, so a
// test that deletes a resource must also take it out of resources before Rows walks them.
class RessList : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        list = static_cast<TNodListRess*>(TNod::Create(TNodListRess::StaticClass(), "LIST", *root));
        ASSERT_NE(list, nullptr);
        list->Command(TNodCommand::Start);
        for (const char* title : { "Pump", "Valve", "Fan" }) {
            TNodRessDigital* ress = Make<TNodRessDigital>();
            ASSERT_NE(ress, nullptr);
            ASSERT_TRUE(ress->SetPropText(TRessProp::Title, title));
            resources.push_back(ress);
        }
    }
    // The property may come back as a blob or as plain text, so both forms are read into the same
    // string.
    std::string ItemList()
    {
        QodValue value;
        EXPECT_TRUE(list->GetPropValue(TListRessProp::ItemList, value));
        return value.blob != nullptr ? value.blob->ToString() : value.text;
    }
    // The legends of the rows, in their order on the page.
    std::vector<std::string> Rows(const std::string& page)
    {
        // Pairs compare by offset first, so the sort gives page order whatever order resources
        // holds. A title counts when it stands alone between two tags, and it is searched
        // unescaped, so this suits titles without markup characters.
        std::vector<std::pair<std::size_t, std::string>> found;
        for (TNodRess* ress : resources) {
            const std::size_t at = page.find(">" + ress->Title() + "<");
            if (at != std::string::npos) found.emplace_back(at, ress->Title());
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> rows;
        for (const auto& [at, title] : found) rows.push_back(title);
        return rows;
    }

    TNodListRess* list = nullptr;
    std::vector<TNodRess*> resources;
};

TEST_F(RessList, MembersComeOnceAndGoWithTheirNode)
{
    EXPECT_TRUE(list->AddMember(resources[0]));
    EXPECT_FALSE(list->AddMember(resources[0])) << "the same resource twice keeps one entry";
    EXPECT_TRUE(list->AddMember(resources[1]));
    EXPECT_TRUE(list->AddMember(plant)) << "a node that is no resource is a member too";
    EXPECT_EQ(ItemList(),
        resources[0]->GetRootPath() + "\r" + resources[1]->GetRootPath() + "\r" + plant->GetRootPath() + "\r");
    ASSERT_TRUE(folder->DeleteChild(resources[0]));
    root->ReapDoomed();
    // The reaped node must not be touched again, so its pointer leaves at once. From here
    // resources[0] is Valve, the old second entry.
    resources.erase(resources.begin());
    // Nothing took Pump off the list by hand: deleting its node was enough.
    EXPECT_EQ(list->Members(), (std::vector<TNod*> { resources[0], plant }));
    EXPECT_FALSE(list->MoveMember(resources[0], -1)) << "the first does not move up";
    EXPECT_FALSE(list->MoveMember(plant, 1)) << "the last does not move down";
    EXPECT_TRUE(list->MoveMember(plant, -1));
    EXPECT_EQ(list->Members(), (std::vector<TNod*> { plant, resources[0] }));
}

TEST_F(RessList, AWrittenItemListReplacesTheMembersAtTheNextStart)
{
    ASSERT_TRUE(list->AddMember(resources[0]));
    QodValue value;
    // The middle path names no node, and Fan stands before Valve so that the order of the text can
    // be told from the order of creation.
    QodSetString(value, resources[2]->GetRootPath() + "\r:Nowhere.Gone\r" + resources[1]->GetRootPath() + "\r");
    ASSERT_TRUE(list->SetPropValue(TListRessProp::ItemList, value));
    EXPECT_TRUE(list->Members().empty()) << "until the next start the list is empty";
    // A list as a load makes it: the item list written before the start.
    auto* loaded = static_cast<TNodListRess*>(TNod::Create(TNodListRess::StaticClass(), "LOADED", *root));
    ASSERT_NE(loaded, nullptr);
    // This list has never been started, so the text is stored first and Start is what turns it
    // into members.
    ASSERT_TRUE(loaded->SetPropValue(TListRessProp::ItemList, value));
    EXPECT_TRUE(loaded->Members().empty());
    loaded->Command(TNodCommand::Start);
    EXPECT_EQ(loaded->Members(), (std::vector<TNod*> { resources[2], resources[1] })) << "the lost path is skipped";
}

TEST_F(RessList, ThePageChangesTheListOnlyByAPostOfAWriter)
{
    const std::uint32_t session = Session(admin);
    const std::string drop = "NOD=&";
    // A drop posts the dragged node in WDDV with "NOD=" in the query.
    (void)Page(Session(guest), *list, TListRessPage::List, drop, "WDDV=" + resources[0]->GetRootPath());
    (void)Page(session, *list, TListRessPage::List, "NOD=" + resources[0]->GetRootPath());
    EXPECT_TRUE(list->Members().empty()) << "a guest's post and a link add nothing";
    // Three drops give Pump, Valve, Fan. The repeated drop of Pump after the loop leaves the count
    // at three.
    for (TNodRess* ress : resources)
        (void)Page(session, *list, TListRessPage::List, drop, "WDDV=" + ress->GetRootPath());
    (void)Page(session, *list, TListRessPage::List, drop, "WDDV=" + resources[0]->GetRootPath());
    ASSERT_EQ(list->Members().size(), 3u);
    (void)Page(session, *list, TListRessPage::List, {}, "C_00010000=" + resources[2]->GetRootPath());
    (void)Page(session, *list, TListRessPage::List, "KILL=" + resources[0]->GetRootPath());
    // The posted C_00010000 moved Fan up one place, from Pump, Valve, Fan to Pump, Fan, Valve. The
    // KILL request had no posted body, so Pump is still there.
    std::string page = Page(session, *list, TListRessPage::List);
    EXPECT_EQ(Rows(page), (std::vector<std::string> { "Pump", "Fan", "Valve" }));
    // Here the removal is posted, and the page returned by that same request already lacks the
    // row.
    page = Page(session, *list, TListRessPage::List, {}, "C_00030000=" + resources[0]->GetRootPath());
    EXPECT_EQ(Rows(page), (std::vector<std::string> { "Fan", "Valve" }));
    // Changes go through the item list that the saved tree keeps.
    EXPECT_EQ(ItemList(), resources[2]->GetRootPath() + "\r" + resources[1]->GetRootPath() + "\r");
}

TEST_F(RessList, UnknownItemsAndCommandsDoNothing)
{
    // One known member is enough: a wrong add, move or removal below would change the final
    // comparison.
    ASSERT_TRUE(list->AddMember(resources[0]));
    const std::uint32_t session = Session(admin);
    for (std::int32_t page : { TListRessPage::Up, TListRessPage::Down, 9 })
        (void)Page(session, *list, page, "ITEM=:Nowhere&INV=1");
    // The bodies cover a known command with an unknown path, one with an empty path, an unknown
    // command with the path of a real member, and a drop of an unknown path.
    for (const std::string& body : { std::string("C_00010000=:Nowhere"), std::string("C_00030000="),
             "C_00090000=" + resources[0]->GetRootPath(), std::string("WDDV=:Nowhere") })
        (void)Page(session, *list, TListRessPage::List, "NOD=&", body);
    EXPECT_EQ(list->Members(), (std::vector<TNod*> { resources[0] }));
}

TEST_F(RessList, RowsShowResourcesOnlyAndEscapeTheirTexts)
{
    ASSERT_TRUE(resources[0]->SetPropText(TRessProp::Title, "<b>Pump</b>"));
    ASSERT_TRUE(list->AddMember(resources[0]));
    ASSERT_TRUE(list->AddMember(plant));
    const std::string page = Page(Session(admin), *list, TListRessPage::List);
    EXPECT_EQ(page.find("<b>Pump</b>"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;Pump&lt;/b&gt;"), std::string::npos);
    // The plant was accepted as a member above, so a missing cell means that the page left it out,
    // not that the list did.
    EXPECT_EQ(page.find("<td>" + plant->GetRootPath() + "</td>"), std::string::npos);
    const std::string frames = Page(Session(admin), *list, TListRessPage::Frames);
    EXPECT_NE(frames.find("<frameset id=FrStdAff cols=\"*,180\""), std::string::npos) << frames;
    EXPECT_NE(frames.find("FrAffStdMenu"), std::string::npos);
}

} // namespace

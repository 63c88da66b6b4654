// Set pages served by the web server: members added (also by a drop), moved, removed and emptied, the
// object search started from its tab, and the folder page that creates, duplicates and frees sets and takes
// sets dropped on it, all only from a POST of a level-3 user; a refused drop says why.

#include "web/Srv_Set.h"

#include "kernel/K2Intl.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Set.h"
#include "web/Srv_Attrib.h"
#include "web/Srv_Drop.h"
#include "web/WebFixtures.h"
#include "web/WebTestRequest.h"

namespace {

class SetPages : public TWebTest {
protected:
    void SetUp() override
    {
        TWebTest::SetUp();
        IntlSetLanguage(kLanguageEnglish);
        InstallAttribPages(root->Context());
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        root->SetRegistry(&registry);
        (void)Add<TNodAttribFolderSet>(*system, "Attribute");
        // The sets live in a folder every user may read and installers may change.
        auto* open = Add<TTestPage>(*root, "Open");
        open->readLevel = 1;
        open->writeLevel = 3;
        folder = Add<TNodFolderSet>(*open, "Sets");
        explorer = Add<TNodFolder>(*open, "Explore");
        plant = Add<TNodFolder>(*root, "Plant");
        for (const char* name : { "P1", "P2", "Q1" }) (void)Add<TNodVarLong>(*plant, name);
        set = folder->CreateSet("Pumps", {}, false);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override
    {
        root->Context().SetAttribPages(nullptr);
        root->SetRegistry(nullptr);
        IntlSetLanguage(m_language);
        TWebTest::TearDown();
    }
    std::string Run(std::string_view path, std::string_view query, std::string_view body, std::uint8_t level)
    {
        TWebTestRequest request(*root);
        request.Path(path).Query(query).UserLevel(level);
        if (!body.empty()) request.Body(body);
        return request.Run();
    }

    int m_language = IntlLanguage();
    TNodClassRegistry registry;
    TNodFolderSet* folder = nullptr;
    TNodFolder* explorer = nullptr;
    TNodFolder* plant = nullptr;
    TNodSet* set = nullptr;
};

TEST_F(SetPages, MembersJoinAndLeaveOnlyByAPostOfAWriter)
{
    // A link followed (a GET) changes nothing, whatever it names.
    (void)Run("/Open/Sets/SET1", "NOD=%3APlant.P1", "", 4);
    EXPECT_EQ(set->Count(), 0u) << "a GET adds nothing";
    std::string page = Run("/Open/Sets/SET1", "NOD=%3APlant.P1", "F=1", 4);
    EXPECT_TRUE(set->Contains(plant->ChildByName("P1")));
    EXPECT_NE(page.find("WSetMember"), std::string::npos) << page;
    // Each row's remove button posts the member's path.
    EXPECT_NE(page.find("name=\"C_00030000\" value=\":Plant.P1\""), std::string::npos) << page;
    (void)Run("/Open/Sets/SET1", "KILL=%3APlant.P1", "", 4);
    EXPECT_EQ(set->Count(), 1u) << "a GET removes nothing";
    // A remove naming no member changes nothing; one naming a member removes it.
    (void)Run("/Open/Sets/SET1", "", "C_00030000=%3APlant.Q1", 4);
    EXPECT_EQ(set->Count(), 1u);
    (void)Run("/Open/Sets/SET1", "", "C_00030000=%3APlant.P1", 4);
    EXPECT_EQ(set->Count(), 0u);
    // Below level 3 the page only shows, posted or not.
    (void)Run("/Open/Sets/SET1", "NOD=%3APlant.P1", "F=1", 1);
    EXPECT_EQ(set->Count(), 0u);
    // Emptying the set: the toolbar posts its code once the user said yes; the old page link does nothing.
    ASSERT_TRUE(set->Add(plant->ChildByName("P2")));
    page = Run("/Open/Sets/SET1", "", "", 4);
    EXPECT_NE(page.find("BP_5"), std::string::npos);
    (void)Run("/Open/Sets/SET1-5", "", "", 4);
    EXPECT_EQ(set->Count(), 1u) << "a GET empties nothing";
    (void)Run("/Open/Sets/SET1", "", "BP_5=x", 2);
    EXPECT_EQ(set->Count(), 1u) << "below level 3 nothing is emptied";
    (void)Run("/Open/Sets/SET1", "", "BP_5=x", 4);
    EXPECT_EQ(set->Count(), 0u);
}

TEST_F(SetPages, ObjectSearchFromItsTab)
{
    ASSERT_TRUE(set->SetPropText(TNodSet::kPropFilterRoot, ":Plant"));
    ASSERT_TRUE(set->SetPropText(TNodSet::kPropFilterLabel, "q"));
    (void)Run("/Open/Sets/SET1-2", "", "BP_2=Add", 4);
    EXPECT_EQ(set->Count(), 1u);
    EXPECT_TRUE(set->Contains(plant->ChildByName("Q1")));
    EXPECT_EQ(set->Action(), TSetAction::Idle);
    // A user below level 3 starts nothing.
    (void)Run("/Open/Sets/SET1-2", "", "BP_3=Cancel", 2);
    EXPECT_EQ(set->Count(), 1u);
    // Posting "Add" on the resource tab starts a resources-only search; without resources it is refused.
    (void)Run("/Open/Sets/SET1-3", "", "BP_2=Add", 4);
    EXPECT_TRUE(set->ResourcesOnly());
    EXPECT_EQ(set->Action(), TSetAction::Refused);
}

TEST_F(SetPages, FolderChangesSetsOnlyFromAPost)
{
    (void)Run("/Open/Sets", "BP_13=x", "", 4);
    EXPECT_EQ(folder->ChildCount(), 1u) << "a GET creates nothing";
    (void)Run("/Open/Sets", "", "BP_13=x", 2);
    EXPECT_EQ(folder->ChildCount(), 1u) << "below level 3 nothing is created";
    (void)Run("/Open/Sets", "", "BP_13=x", 4);
    ASSERT_EQ(folder->ChildCount(), 2u);
    EXPECT_NE(folder->ChildByName("SET2"), nullptr);
    // Duplicate the first set (op 4, position 1), then free it (op 3).
    ASSERT_TRUE(set->Add(plant->ChildByName("P2")));
    (void)Run("/Open/Sets", "", "C_00040001=x", 4);
    TNod* copy = folder->ChildByName("SET3");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->PrevSibling(), set);
    EXPECT_EQ(copy->As<TNodSet>()->Title(), "Pumps+");
    EXPECT_EQ(copy->GetLong(), 1);
    const std::string page = Run("/Open/Sets", "", "C_00030001=x", 4);
    EXPECT_EQ(folder->ChildByName("SET1"), nullptr);
    EXPECT_EQ(page.find(">SET1<"), std::string::npos);
}

TEST_F(SetPages, MemberGridNumbersSortsAndMoves)
{
    for (int i = 0; i < 8; ++i) (void)Add<TNodVarLong>(*plant, "X" + std::to_string(i));
    for (const char* name : { "Q1", "P1", "P2", "X0", "X1", "X2", "X3", "X4", "X5", "X6", "X7" })
        ASSERT_TRUE(set->Add(plant->ChildByName(name)));
    std::string page = Run("/Open/Sets/SET1", "", "", 4);
    // Eleven members: numbers of two digits, in the set's order.
    EXPECT_NE(page.find(">01<"), std::string::npos) << page;
    EXPECT_NE(page.find(">11<"), std::string::npos);
    // The members are named by their paths (they have no caption of their own).
    EXPECT_LT(page.find(">:Plant.Q1<"), page.find(">:Plant.P1<"));
    EXPECT_NE(page.find("name=\"C_00030000\" value=\":Plant.P1\""), std::string::npos);
    // Sorted by legend, descending.
    page = Run("/Open/Sets/SET1", "FieldOrder=-5", "", 4);
    EXPECT_LT(page.find(">:Plant.X7<"), page.find(">:Plant.Q1<"));
    EXPECT_LT(page.find(">:Plant.Q1<"), page.find(">:Plant.P2<"));
    EXPECT_LT(page.find(">:Plant.P2<"), page.find(">:Plant.P1<"));
    // The move buttons of a row: P1 one place up, then P1 one place down again; the old links do nothing.
    EXPECT_NE(page.find("name=\"C_00010000\" value=\":Plant.P1\""), std::string::npos);
    (void)Run("/Open/Sets/SET1-6", "ITEM=%3APlant.P1", "", 4);
    EXPECT_EQ(set->Members()[1]->GetName(), "P1") << "a GET moves nothing";
    (void)Run("/Open/Sets/SET1", "", "C_00010000=%3APlant.P1", 4);
    EXPECT_EQ(set->Members()[0]->GetName(), "P1");
    (void)Run("/Open/Sets/SET1", "", "C_00020000=%3APlant.P1", 4);
    EXPECT_EQ(set->Members()[1]->GetName(), "P1");
    // A viewer below level 3 gets neither move nor remove buttons.
    page = Run("/Open/Sets/SET1", "", "", 1);
    EXPECT_NE(page.find("WSetMember"), std::string::npos);
    EXPECT_EQ(page.find("C_0003"), std::string::npos);
    EXPECT_EQ(page.find("C_0001"), std::string::npos);
}

TEST_F(SetPages, FolderGridForEditorsAndForViewers)
{
    (void)folder->CreateSet("Valves", {}, false);
    std::string page = Run("/Open/Sets", "", "", 4);
    EXPECT_NE(page.find("class=\"WSetRow\""), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"C_00040002\""), std::string::npos) << "duplicate the second set";
    EXPECT_NE(page.find("name=\"C_00030001\""), std::string::npos) << "free the first set";
    EXPECT_NE(page.find("confirm("), std::string::npos);
    EXPECT_NE(page.find(":Open.Sets.SET2"), std::string::npos);
    // Sorted by legend, descending: Valves before Pumps; the buttons still name each set's own place.
    page = Run("/Open/Sets", "FieldOrder=-4", "", 4);
    EXPECT_LT(page.find(">Valves<"), page.find(">Pumps<"));
    EXPECT_LT(page.find("C_00030002"), page.find("C_00030001"));
    // A viewer gets the links and the legends only.
    page = Run("/Open/Sets", "", "", 1);
    EXPECT_NE(page.find(">Pumps<"), std::string::npos) << page;
    EXPECT_EQ(page.find("C_0003"), std::string::npos);
    EXPECT_EQ(page.find(":Open.Sets.SET2"), std::string::npos);
}

// The note a page shows after a drop, as its text reads in the page.
std::string Note(std::int32_t text)
{
    std::string shown;
    for (char c : IntlText(text))
        shown += c == ' ' ? std::string("&nbsp;") : c == '\'' ? std::string("&#39;") : std::string(1, c);
    return shown;
}

bool HasNote(const std::string& page, std::int32_t text)
{
    const std::size_t at = page.find("id=\"WDropNote\"");
    if (at == std::string::npos) return false;
    return page.find(Note(text), at) != std::string::npos;
}

// A node dragged onto the member list: the browser posts the page's form to "?NOD=" with the node's path in
// "WDDV". Only a POST of a user who may write the set adds it; every refusal says why.
TEST_F(SetPages, DropOnTheMemberListAddsForAWritersPost)
{
    auto* locked = Add<TTestPage>(*root, "Locked");
    locked->readLevel = 4;
    locked->writeLevel = 4;
    (void)Add<TNodVarLong>(*locked, "Key");
    ASSERT_TRUE(set->Add(plant->ChildByName("Q1")));

    struct TDrop {
        std::string what;
        std::string query;
        std::string body; // empty: a GET
        std::uint8_t level;
        std::int32_t note;
    };
    for (const TDrop& row : {
             TDrop { "a link", "NOD=%3APlant.P1", "", 4, TDropText::NotPosted },
             TDrop { "a guest", "NOD=", "WDDV=%3APlant.P1", 1, TDropText::NotAllowed },
             TDrop { "a user of level 2", "NOD=", "WDDV=%3APlant.P1", 2, TDropText::NotAllowed },
             TDrop { "an unknown path", "NOD=", "WDDV=%3APlant.P9", 4, TDropText::NotFound },
             TDrop { "an empty drop", "NOD=", "WDDV=", 4, TDropText::NotFound },
             TDrop { "a node the user may not see", "NOD=", "WDDV=%3ALocked.Key", 3, TDropText::NotFound },
             TDrop { "the set itself", "NOD=", "WDDV=%3AOpen.Sets.SET1", 4, TDropText::SetItself },
             TDrop { "a member", "NOD=", "WDDV=%3APlant.Q1", 4, TDropText::AlreadyMember },
         }) {
        const std::string page = Run("/Open/Sets/SET1", row.query, row.body, row.level);
        EXPECT_EQ(set->Count(), 1u) << row.what;
        EXPECT_TRUE(HasNote(page, row.note)) << row.what << "\n" << page;
    }

    // An installer's drop of a node installers see: it joins the set, the page says so and lists it.
    auto* speed = Add<TNodVarLong>(*root->ChildByName("Open"), "Speed");
    std::string page = Run("/Open/Sets/SET1", "NOD=", "WDDV=%3AOpen.Speed", 3);
    EXPECT_TRUE(set->Contains(speed));
    EXPECT_TRUE(HasNote(page, TDropText::Added)) << page;
    EXPECT_NE(page.find(">:Open.Speed<"), std::string::npos);
    // The plant is the administrator's: an installer is told there is no such object, the administrator
    // adds it.
    page = Run("/Open/Sets/SET1", "NOD=", "WDDV=%3APlant.P1", 3);
    EXPECT_TRUE(HasNote(page, TDropText::NotFound));
    (void)Run("/Open/Sets/SET1", "NOD=", "WDDV=%3APlant.P1", 4);
    EXPECT_TRUE(set->Contains(plant->ChildByName("P1")));
    // A set dropped on another stands for its members.
    TNodSet* other = folder->CreateSet("Others", { plant->ChildByName("P2") }, false);
    ASSERT_NE(other, nullptr);
    (void)Run("/Open/Sets/SET1", "NOD=", "WDDV=%3AOpen.Sets.SET2", 4);
    EXPECT_TRUE(set->Contains(plant->ChildByName("P2")));
    EXPECT_FALSE(set->Contains(other));
}

// The member list of an editor's page is the drop target, and the tool bar opens the explorer's window on
// the objects and variables to drag from; a viewer gets neither.
TEST_F(SetPages, MemberListIsADropTargetWithTheExplorerButton)
{
    std::string page = Run("/Open/Sets/SET1", "FieldOrder=5", "", 3);
    const std::size_t target = page.find("id=\"WSetDrop\"");
    ASSERT_NE(target, std::string::npos) << page;
    EXPECT_NE(page.find("class=\"WDDDropSubmit\" ondragover=\"WDD2()\" ondrop=\"WDD3('", target), std::string::npos);
    // The drop posts back to the items with the page's query, then "NOD=".
    EXPECT_NE(page.find("/Open/Sets/SET1?FieldOrder=5&NOD=');", target), std::string::npos) << page.substr(target, 300);
    EXPECT_LT(target, page.find("WSetMember") == std::string::npos ? page.size() : page.find("class=\"WSetMember\""));
    EXPECT_NE(page.find("/Open/Explore?SET=196559&','WFExplorateur','width=400,height=800,"), std::string::npos)
        << page;
    EXPECT_NE(page.find("LIB.js-1977671"), std::string::npos) << "the drag library shows the target";

    page = Run("/Open/Sets/SET1", "", "", 1);
    EXPECT_EQ(page.find("WDDDropSubmit"), std::string::npos);
    EXPECT_EQ(page.find("WFExplorateur"), std::string::npos);
    // Without an explorer folder there is no button, and the list still takes drops.
    ASSERT_TRUE(explorer->FreeLater());
    root->ReapDoomed();
    page = Run("/Open/Sets/SET1", "", "", 4);
    EXPECT_EQ(page.find("WFExplorateur"), std::string::npos);
    EXPECT_NE(page.find("WDDDropSubmit"), std::string::npos);
}

// A set dragged onto the folder's page moves into the folder; anything else, and every move a user may not
// make, stays where it is and the page says why.
TEST_F(SetPages, DropOnTheFolderMovesASetInto)
{
    TNod* open = root->ChildByName("Open");
    auto* loose = Add<TNodSet>(*open, "Loose");
    auto* guarded = Add<TTestPage>(*root, "Guarded");
    guarded->readLevel = 1;
    guarded->writeLevel = 4;
    auto* kept = Add<TNodSet>(*guarded, "Kept");

    struct TDrop {
        std::string what;
        std::string query;
        std::string body;
        std::uint8_t level;
        std::int32_t note;
    };
    for (const TDrop& row : {
             TDrop { "a link", "NOD=%3AOpen.Loose", "", 4, TDropText::NotPosted },
             TDrop { "a user of level 2", "NOD=", "WDDV=%3AOpen.Loose", 2, TDropText::NotAllowed },
             TDrop { "a set whose folder the user may not change", "NOD=", "WDDV=%3AGuarded.Kept", 3,
                 TDropText::NotAllowed },
             TDrop { "a variable", "NOD=", "WDDV=%3APlant.P1", 4, TDropText::OnlySets },
             TDrop { "the folder onto itself", "NOD=", "WDDV=%3AOpen.Sets", 4, TDropText::MoveIntoItself },
             TDrop { "the folder's own parent", "NOD=", "WDDV=%3AOpen", 4, TDropText::MoveIntoItself },
             TDrop { "an unknown path", "NOD=", "WDDV=%3APlant.Nothing", 4, TDropText::NotFound },
             TDrop { "a set of the folder", "NOD=", "WDDV=%3AOpen.Sets.SET1", 4, TDropText::AlreadyThere },
         }) {
        const std::string page = Run("/Open/Sets", row.query, row.body, row.level);
        EXPECT_EQ(loose->Parent(), open) << row.what;
        EXPECT_EQ(kept->Parent(), guarded) << row.what;
        EXPECT_EQ(set->Parent(), folder) << row.what;
        EXPECT_EQ(folder->Parent(), open) << row.what;
        EXPECT_TRUE(HasNote(page, row.note)) << row.what << "\n" << page;
    }

    std::string page = Run("/Open/Sets", "NOD=", "WDDV=%3AOpen.Loose", 3);
    EXPECT_EQ(loose->Parent(), folder);
    EXPECT_TRUE(HasNote(page, TDropText::Moved)) << page;
    EXPECT_NE(page.find(":Open.Sets.Loose"), std::string::npos) << "listed at once";
    // The editor's folder page is the drop target; a viewer's is not.
    EXPECT_NE(page.find("/Open/Sets?NOD=');\""), std::string::npos) << page;
    page = Run("/Open/Sets", "", "", 1);
    EXPECT_EQ(page.find("WDDDropSubmit"), std::string::npos);
}

} // namespace

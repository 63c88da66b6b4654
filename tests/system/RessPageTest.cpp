// The status tab of a resource's page in the running program, through the web server's own dispatch: its
// status and value for a user who may view it, and the acknowledgement from a POST of its form only, by a user
// who may command it.

#include "html/GUI.h"
#include "html/HTMLBuffer.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Bilan.h"
#include "resources/Ress_BilanRecord.h"
#include "resources/Ress_Folder.h"
#include "resources/Ress_PPC.h"
#include "schedule/Planning.h"
#include "schedule/PlanningRanges.h"
#include "schedule/Ress_Planning.h"
#include "system/ShellPages.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_Set.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Fixture for the acknowledgement cycle. SetUp links one digital resource to a source node and
// raises the source, so a test starts with the resource in Appeared. From there page requests and
// changes of the source alone move its status.
class RessPageTest : public ShellTest {
protected:
    void SetUp() override
    {
        main = &StartMainForm();
        root = main->Root();
        ASSERT_NE(root, nullptr);
        TNodFolderRessource* folder = ResourceFolder();
        ASSERT_NE(folder, nullptr);
        // Page and the posted ItemAck fields spell out R00001, so this resource has to receive the
        // folder's first automatic name. A resource created before it would send the requests to
        // another node.
        ress = folder->CreateResourceAutoName(TNodRessDigital::StaticClass())->As<TNodRessDigital>();
        ASSERT_NE(ress, nullptr);
        source = root->FindPath(":vexo.QNTrsIILF");
        ASSERT_NE(source, nullptr);
        // The link is set as text: child 1 of InLink takes the path of the source node, and the
        // resource's status then follows that node's value.
        ASSERT_TRUE(ress->ChildById(TRessDigitalProp::InLink)->ChildById(1)->SetValueText(source->GetRootPath()));
        ASSERT_TRUE(ress->SetPropBool(TRessProp::WAlarm, true));
        // The program runs once with the link and the alarm flag set but the source not yet
        // raised. The second Run lets the resource react to the raised source before its status is
        // checked.
        Run(3200);
        ASSERT_TRUE(source->SetBool(true));
        Run(300);
        ASSERT_EQ(ress->Status(), TRessStatus::Appeared);
    }
    // The suffix -10 picks the sub-page with the status. An empty body makes the request a GET and
    // a filled one a POST, which is how the test sends the same fields both ways.
    std::string Page(std::uint8_t level, std::string_view body = {}, std::string_view query = {})
    {
        return ShellPage(*root, "/vexo/RESS/R00001-10", level, body, query).bytes;
    }

    TMainFiche* main = nullptr;
    TNodRoot* root = nullptr;
    TNodRessDigital* ress = nullptr;
    TNod* source = nullptr;
};

TEST_F(RessPageTest, AnAcknowledgementComesFromAPostOfAUserWhoMayCommand)
{
    // The button is looked for while the resource is Appeared. This shows that its later absence
    // comes from the user's level or from the acknowledgement, not from a page that never has it.
    const std::string page = Page(4);
    EXPECT_THAT(page, HasSubstr("name=\"ItemAck\" value=\":vexo.RESS.R00001\""));
    EXPECT_THAT(page, HasSubstr("id=\"ItemAck\""));
    (void)Page(4, {}, "ItemAck=:vexo.RESS.R00001&BP_7=1");
    EXPECT_EQ(ress->Status(), TRessStatus::Appeared) << "a GET acknowledges nothing";
    EXPECT_THAT(Page(1, "ItemAck=:vexo.RESS.R00001&BP_7=1"), Not(HasSubstr("id=\"ItemAck\"")));
    EXPECT_EQ(ress->Status(), TRessStatus::Appeared) << "a guest commands nothing";
    (void)Page(4, "ItemAck=:vexo.RESS.R00001");
    // ItemAck names the resource and BP_7 stands for the pressed button. The body must hold both
    // before the status changes.
    EXPECT_EQ(ress->Status(), TRessStatus::Appeared) << "the field alone is no acknowledgement";
    // The reply to the POST already shows the new state: the button is gone from this same page,
    // with no second request.
    EXPECT_THAT(Page(4, "ItemAck=:vexo.RESS.R00001&BP_7=1"), Not(HasSubstr("id=\"ItemAck\"")));
    EXPECT_EQ(ress->Status(), TRessStatus::Acknowledged);
    // Acknowledging does not bring the resource to rest while its source is still true. Once the
    // source falls, Acknowledged becomes Resting.
    ASSERT_TRUE(source->SetBool(false));
    Run(300);
    EXPECT_EQ(ress->Status(), TRessStatus::Resting);
}

} // namespace

// ---- the tabbed page, the folder actions, the status list and its export ----------------------------------

namespace {

// A digital resource whose class has no witness processing.
class TNoWitnessRess : public TNodRessDigital {
public:
    // The descriptor is built on the first call. It asks for the parent's descriptor while doing
    // so, which puts the two in the right order whatever the test calls first.
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TNoWitnessRess", &TNodRessDigital::StaticClass(), ClassInfo(1, 9711, 0, 0),
            &MakeNod<TNoWitnessRess> };
        return cls;
    }
    // Without this override an instance would report the class inherited from TNodRessDigital.
    const TNodClass& Class() const override { return StaticClass(); }
    // The option is set in the constructor, so a resource made by the folder from the class
    // descriptor has it before a page is drawn. TabsFollowTheUserAndTheClass then finds tabs 4 and
    // 5 missing.
    TNoWitnessRess() { AddClassOptions(TRessOption::NoWitnessProcessing); }
};

// Fixture with two resources, Pump and then Valve, as the folder's whole content. Tests rely on
// that order and count: they compare the list of titles, expect R00003 as the next free name and
// walk from sibling to sibling. The compact page tests build on it.
class RessPagesTest : public ShellTest {
protected:
    void SetUp() override
    {
        // The tests look for English captions in the pages, so the language is chosen before the
        // main form starts.
        IntlSetLanguage(kLanguageEnglish);
        main = &StartMainForm();
        root = main->Root();
        ASSERT_NE(root, nullptr);
        folder = ResourceFolder();
        ASSERT_NE(folder, nullptr);
        pump = Make("Pump");
        valve = Make("Valve");
        Run(3200);
    }
    // Creates a resource of the given class and titles it. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value, so a failed creation comes back as null
    // to the caller.
    TNodRess* Make(std::string_view title, const TNodClass& cls = TNodRessDigital::StaticClass())
    {
        TNodRess* made = folder->CreateResourceAutoName(cls);
        EXPECT_NE(made, nullptr);
        if (made != nullptr) {
            EXPECT_TRUE(made->ChildById(TRessProp::Title)->SetValueText(title));
        }
        return made;
    }
    // Turns a node path into its page address. Sub-page 5 of the first resource gives
    // "/vexo/RESS/R00001-5", and 0 adds no suffix, which asks for the page without naming a tab.
    static std::string Url(TNod& node, int subPage = 0)
    {
        std::string path = node.GetPath();
        // ":vexo.RESS.R00001" is served as "/vexo/RESS/R00001".
        std::string url;
        // Both separators become a slash, so the leading colon of a full path supplies the leading
        // slash of the address.
        for (char c : path) url += c == '.' || c == ':' ? '/' : c;
        return subPage != 0 ? url + "-" + std::to_string(subPage) : url;
    }
    std::string Get(std::string_view path, std::uint8_t level = 4, std::string_view query = {})
    {
        return ShellPage(*root, path, level, {}, query).bytes;
    }
    // An empty body would turn the request into a GET, so a placeholder field is sent instead.
    // Tests can then put the real parameters in the query and still make a POST.
    std::string Post(std::string_view path, std::string_view body, std::uint8_t level = 4, std::string_view query = {})
    {
        return ShellPage(*root, path, level, body.empty() ? "x=1" : body, query).bytes;
    }
    // Gives the titles in sibling order, which makes a move visible. A child already marked as
    // doomed counts as gone, even while it still hangs in the folder.
    std::vector<std::string> ChildTitles()
    {
        std::vector<std::string> titles;
        for (TNod* child = folder->FirstChild(); child != nullptr; child = child->NextSibling())
            if (auto* ress = child->As<TNodRess>(); ress != nullptr && !ress->IsDoomed())
                titles.push_back(ress->Title());
        return titles;
    }
    // The closing quote belongs to the search: without it, tab 1 would also be found in the link
    // of tab 10.
    static bool HasTab(const std::string& page, TNod& node, int tab)
    {
        // A tab is a link to the sub-page (after the session's part of the path).
        return page.find(Url(node, tab) + "\"><font") != std::string::npos;
    }

    // The language outlives the fixture, so the one in force before the test is put back for the
    // tests that follow.
    void TearDown() override { IntlSetLanguage(language); }

    // Read when the fixture object is constructed, which is before SetUp switches to English.
    int language = IntlLanguage();
    TMainFiche* main = nullptr;
    TNodRoot* root = nullptr;
    TNodFolderRessource* folder = nullptr;
    TNodRess* pump = nullptr;
    TNodRess* valve = nullptr;
};

TEST_F(RessPagesTest, TabsFollowTheUserAndTheClass)
{
    TNodRess* plain = Make("Plain", TNoWitnessRess::StaticClass());
    ASSERT_NE(plain, nullptr);
    // Its sprite turned off: no sprite tab.
    ASSERT_TRUE(plain->ChildById(TRessProp::SpriteEnabled)->SetValueText("0"));
    const struct {
        TNodRess* ress;
        std::uint8_t level;
        std::vector<int> shown;
        std::vector<int> hidden;
    } cases[] = {
        // An administrator sees the expert tabs, the sprite's among them (a digital resource draws one).
        { pump, 4, { 1, 2, 3, 4, 5, 6, 7, 8, 10 }, {} },
        // A class without witness processing has no witness tab.
        { plain, 4, { 1, 2, 3, 6, 7, 8, 10 }, { 4, 5 } },
        // Below level 2 no tab strip at all.
        { pump, 1, {}, { 1, 2, 3, 5, 6, 7, 8, 10 } },
    };
    for (const auto& c : cases) {
        // The strip is read from the page of tab 8. Tab 8 is itself among the expected ones, so
        // the open tab must be a link like the others.
        const std::string page = Get(Url(*c.ress, 8), c.level);
        for (int tab : c.shown) EXPECT_TRUE(HasTab(page, *c.ress, tab)) << c.ress->Title() << " tab " << tab;
        for (int tab : c.hidden) EXPECT_FALSE(HasTab(page, *c.ress, tab)) << c.ress->Title() << " tab " << tab;
    }
    EXPECT_THAT(Get(Url(*pump, 7)), HasSubstr("Children (0)"));
}

TEST_F(RessPagesTest, TheLastTabIsOpenedAgainInTheSameSession)
{
    TNodUser* admin = UsersFolder()->AdminUser();
    TSessionItem* session = SessionFolder()->OpenSession(admin);
    ASSERT_NE(session, nullptr);
    // The pages below are asked for with level 0 and this prefix, so what they show rests on the
    // session of the administrator and not on the level argument.
    const std::string prefix = WebSessionPath(session->Number());
    EXPECT_THAT(Get(prefix + Url(*pump), 0), HasSubstr("Legend")) << "a first visit opens the identity tab";
    // This address names tab 5, and the visit stores it in the session.
    EXPECT_THAT(Get(prefix + Url(*pump, 5), 0), HasSubstr("Witness Management"));
    // Another resource is opened on purpose: the remembered tab belongs to the session, not to the
    // resource on which it was chosen.
    const std::string again = Get(prefix + Url(*valve), 0);
    EXPECT_THAT(again, HasSubstr("Witness Management")) << "the next visit without a tab opens the witness tab";
    EXPECT_THAT(again, Not(HasSubstr("Legend")));
    // The diagram alone and the actions are not remembered.
    (void)Get(prefix + Url(*pump, 9), 0);
    // Sub-page 9 was asked for just before. If it had been stored, this visit would not return to
    // the witness tab.
    EXPECT_THAT(Get(prefix + Url(*pump), 0), HasSubstr("Witness Management"));
}

TEST_F(RessPagesTest, PostedSiblingButtonsOpenTheSiblingAtTheSameTab)
{
    // With three siblings, first and previous are different targets when seen from the last one,
    // and so are next and last when seen from the first.
    TNodRess* third = Make("Third");
    // The rows show what the buttons do: 1 goes to the first sibling, 2 to the previous, 3 to the
    // next and 4 to the last. From Third, button 1 gives Pump and button 2 gives Valve, while
    // button 3 has no target.
    const struct {
        TNodRess* from;
        int button;
        TNodRess* to; // nil: no sibling that way, the page itself
    } cases[] = { { pump, 3, valve }, { valve, 3, third }, { third, 3, nullptr }, { third, 1, pump },
        { third, 2, valve }, { pump, 4, third }, { pump, 2, nullptr } };
    for (const auto& c : cases) {
        const std::string page = Post(Url(*c.from, 5), "BP_" + std::to_string(c.button) + "=1");
        // The target's address must end in -5, the tab of the page that was posted from. The
        // closing quote rules out a longer number.
        if (c.to != nullptr)
            EXPECT_THAT(page, HasSubstr(Url(*c.to, 5) + "\"")) << c.from->Title() << " button " << c.button;
        else
            EXPECT_THAT(page, HasSubstr("Witness Management")) << c.from->Title() << " button " << c.button;
    }
    // A followed link moves nowhere.
    EXPECT_THAT(Get(Url(*pump, 5), 4, "BP_3=1"), Not(HasSubstr("location=")));
}

TEST_F(RessPagesTest, FolderActionsComeOnlyFromAPostOfAUserWhoMayChange)
{
    // ITEM travels in the query for the GET and POST requests alike. What differs between them is
    // the method, the level and the path named.
    const std::string item = "ITEM=" + pump->GetRootPath();
    // A GET, a user below level 3 and an unknown ITEM do nothing.
    (void)Get(Url(*folder, 29), 4, item);
    (void)Post(Url(*folder, 29), {}, 2, item);
    (void)Post(Url(*folder, 29), {}, 4, "ITEM=:vexo.RESS.R99999");
    (void)Post(Url(*folder, 30), {}, 4, "ITEM=:vexo");
    // The last of these requests names :vexo, a node that exists but is no resource of this
    // folder. A path that resolves is not enough for the delete action.
    EXPECT_EQ(ChildTitles(), (std::vector<std::string> { "Pump", "Valve" }));

    // Duplicating gives "Pump+" right after its source, named with the next free name.
    (void)Post(Url(*folder, 29), {}, 4, item);
    EXPECT_EQ(ChildTitles(), (std::vector<std::string> { "Pump", "Pump+", "Valve" }));
    // R00001 and R00002 are taken by the fixture's two resources, so the copy gets the third name
    // although it stands second in the list.
    EXPECT_EQ(pump->NextSibling()->GetName(), "R00003");
    // Moving down by one, then deleting.
    (void)Post(Url(*folder, 28), {}, 4, item);
    EXPECT_EQ(ChildTitles(), (std::vector<std::string> { "Pump+", "Pump", "Valve" }));
    (void)Post(Url(*folder, 30), {}, 4, item);
    // The item text was built before the deletion, and from here on the test reads the folder's
    // titles and no longer uses the pump pointer.
    EXPECT_EQ(ChildTitles(), (std::vector<std::string> { "Pump+", "Valve" }));
    // Creating from a class code by the drop's post; a code of no resource class makes nothing.
    (void)Post(Url(*folder, 31), {}, 4, "VUVClass=558");
    (void)Post(Url(*folder, 31), {}, 4, "VUVClass=33");
    (void)Get(Url(*folder, 31), 4, "VUVClass=558");
    // Two resources were left. The POST with code 558 adds one, while the POST with 33 and the GET
    // with 558 add none, which makes three.
    EXPECT_EQ(ChildTitles().size(), 3u);
}

TEST_F(RessPagesTest, AnInvertNamedInALinkChangesNothing)
{
    const bool before = pump->Enabled();
    (void)Get(Url(*pump, 1), 4, "INV=" + pump->GetRootPath());
    EXPECT_EQ(pump->Enabled(), before);
    (void)Post(Url(*pump, 1), {}, 4, "INV=:vexo.RESS.Nothing");
    // Here the method and the level are right, but the path names no node, so there is nothing to
    // invert.
    EXPECT_EQ(pump->Enabled(), before);
}

TEST_F(RessPagesTest, TextsOfTheTreeAreEscapedInPagesGridsAndTree)
{
    // The title holds a tag with an attribute and both kinds of quotes. The attribute makes the
    // tag easy to tell from bold tags that the pages write themselves.
    ASSERT_TRUE(pump->ChildById(TRessProp::Title)->SetValueText("<b id=x>\"'"));
    // The same title is drawn in four places: the resource's first tab, the folder's own page, the
    // status list (14) and the menu tree (26).
    for (const std::string& page :
        { Get(Url(*pump, 1)), Get(Url(*folder)), Get(Url(*folder, 14)), ShellPage(*root, Url(*pump, 26), 4).bytes })
        EXPECT_THAT(page, Not(HasSubstr("<b id=x>"))) << page.substr(0, 200);
}

// The export's lines, split at CR LF, each split at TAB.
std::vector<std::vector<std::string>> ExportFields(const std::string& text)
{
    // A text that ends in CR LF gives no empty last line, because the loop stops once the position
    // reaches the end. "a TAB b CR LF c" gives two lines, the first with two fields and the second
    // with one.
    std::vector<std::vector<std::string>> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        // Without a further CR LF, end is npos and the computed length is huge. substr then cuts
        // it to what remains, and the break below ends the loop.
        const std::string line = text.substr(at, end - at);
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', from)) {
            fields.push_back(line.substr(from, tab - from));
            from = tab + 1;
        }
        // What follows the last tab is stored even when empty, so a line ending in a tab keeps its
        // final empty field and the count of three holds. Quotes are left as they stand.
        fields.push_back(line.substr(from));
        lines.push_back(fields);
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return lines;
}

TEST_F(RessPagesTest, StatusListExportsOneLinePerResourceWithTheHeadersFields)
{
    // The title contains the characters that the export itself uses: a tab between fields, CR LF
    // between lines, and quotes. Written raw, it would break the table into extra fields and
    // lines.
    ASSERT_TRUE(valve->ChildById(TRessProp::Title)->SetValueText("Val\tve\r\nX \"2\""));
    pump->SetFault(true);
    TNodRess* off = Make("Off");
    ASSERT_TRUE(off->SetBool(false)); // out of order: the list of all statuses leaves it out
    Run(300);
    const TShellPage exported = ShellPage(*root, Url(*folder, 14), 4, "BP_25=1");
    EXPECT_EQ(exported.attachment, "ETAT.Txt");
    const auto lines = ExportFields(exported.bytes);
    // One heading line, then Pump and Valve. The resource that is out of order adds no line.
    ASSERT_EQ(lines.size(), 3u) << exported.bytes;
    EXPECT_EQ(lines[0], (std::vector<std::string> { "Legend", "Status", "Information" }));
    for (const auto& line : lines) EXPECT_EQ(line.size(), 3u) << exported.bytes;
    EXPECT_EQ(lines[1][0], "Pump");
    EXPECT_EQ(lines[1][2], "Fault");
    // The tab becomes one blank, CR and LF become one blank each, quotes are doubled and the whole
    // field is put in quotes. The three quotes at the end are the doubled one from the title and
    // the closing one.
    EXPECT_EQ(lines[2][0], "\"Val ve  X \"\"2\"\"\"");
    EXPECT_EQ(lines[2][2], "") << "an enabled resource without fault nor witness has no information";
    // A GET exports nothing: it shows the list.
    EXPECT_TRUE(ShellPage(*root, Url(*folder, 14), 4, {}, "BP_25=1").attachment.empty());
}

TEST_F(RessPagesTest, StatusListAcknowledgesForAPostOfAUserWhoMayCommand)
{
    TNod* source = root->FindPath(":vexo.QNTrsIILF");
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(pump->ChildById(TRessDigitalProp::InLink)->ChildById(1)->SetValueText(source->GetRootPath()));
    ASSERT_TRUE(pump->SetPropBool(TRessProp::WAlarm, true));
    ASSERT_TRUE(source->SetBool(true));
    Run(300);
    ASSERT_EQ(pump->Status(), TRessStatus::Appeared);
    // This text is sent as the query in each request below, so the method and the user's rights
    // alone decide whether it acts.
    const std::string ack = "ItemAck=" + pump->GetRootPath();
    const std::string list = Get(Url(*folder, 14));
    EXPECT_THAT(list, HasSubstr("class=\"WRessAck\""));
    (void)Get(Url(*folder, 14), 4, ack);
    EXPECT_EQ(pump->Status(), TRessStatus::Appeared) << "a followed link acknowledges nothing";
    // A user of level 2 whose command groups do not meet the resource's sees no button and acknowledges nothing.
    (void)Get(Url(*folder, 14), 2);
    // The loop comes after a first request at level 2 and empties the command groups of the users
    // of kind 2 present by then. An empty set has no group in common with the resource's.
    for (TNod* child = UsersFolder()->FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* user = child->As<TNodUser>(); user != nullptr && user->Kind() == 2)
            (void)static_cast<TNodPropAttribSet*>(user->ChildById(TUserProp::GroupCmd))->Assign(TAttribSet {});
    EXPECT_THAT(Get(Url(*folder, 14), 2), Not(HasSubstr("class=\"WRessAck\"")));
    (void)Post(Url(*folder, 14), {}, 2, ack);
    EXPECT_EQ(pump->Status(), TRessStatus::Appeared);
    (void)Post(Url(*folder, 14), {}, 4, ack);
    // The same POST that was refused at level 2 now works, which shows that the request itself was
    // well formed.
    EXPECT_EQ(pump->Status(), TRessStatus::Acknowledged);
}

TEST_F(RessPagesTest, MenuTreeListsTheResourcesAndTheAddBoxCreatesByPost)
{
    const std::string menu = ShellPage(*root, Url(*pump, 26), 4).bytes;
    EXPECT_THAT(menu, HasSubstr("Resources list"));
    EXPECT_THAT(menu, HasSubstr("Pump"));
    EXPECT_THAT(menu, HasSubstr("Add A Resource"));
    EXPECT_THAT(menu, HasSubstr(pump->GetRootPath()));
    // The tree itself stays open to level 2; what depends on the higher level is the box for
    // adding.
    EXPECT_THAT(ShellPage(*root, Url(*pump, 26), 2).bytes, Not(HasSubstr("Add A Resource")));
    // The add box posts the class chosen in its catalogue: a user below level 3 and a GET add nothing.
    const std::string add = "WRessCatalog=558&C_00000001=Add";
    (void)ShellPage(*root, Url(*pump, 26), 2, add);
    (void)Get(Url(*pump, 26), 4, add);
    // Still Pump and Valve: the POST failed on its level and the GET on its method, though both
    // carried the same fields.
    EXPECT_EQ(ChildTitles().size(), 2u);
    (void)ShellPage(*root, Url(*pump, 26), 4, add);
    EXPECT_EQ(ChildTitles().size(), 3u);
}

TEST_F(RessPagesTest, StatisticsPageShowsItsSections)
{
    // The zero counts depend on a freshly started program in which neither Pump nor Valve has a
    // history.
    const std::string page = Get(Url(*folder, 34));
    // The machine's memory in kilobytes (the total is its own 100 %); no trace block yet, no trace file.
    for (const char* text : { "Statistics", "Histories (0)", "Kb (100%)", "0 Kb (0%)" })
        EXPECT_THAT(page, HasSubstr(text));
}

} // namespace

// ---- the compact pages of small screens ---------------------------------------------------------------------

namespace {

// Adds the compact page's node and the journal to the two resources of the base fixture. The tests
// ask that node for tab 0 (the journal), tab 1 (the status of a set's resources) and tab 2 (the
// resource named by ITEM).
class CompactPagesTest : public RessPagesTest {
protected:
    void SetUp() override
    {
        // The base part starts the main form, so it has to run before the nodes below are looked
        // up.
        RessPagesTest::SetUp();
        // A missing interface node gives null here, so the assertion reports it instead of the
        // lookup crashing.
        ppc = GUINode() != nullptr ? GUINode()->ChildById(kGUICompactId) : nullptr;
        ASSERT_NE(ppc, nullptr);
        journal = Journal();
        ASSERT_NE(journal, nullptr);
    }
    // The query comes before the body here, the reverse of ShellPage. Tab 0 adds no suffix, so it
    // asks for the node's own page, which shows the journal.
    std::string Compact(int tab, std::string_view query = {}, std::uint8_t level = 4, std::string_view body = {})
    {
        return ShellPage(*root, Url(*ppc, tab), level, body, query).bytes;
    }
    // Writes n records named E0 to E(n-1). A second call starts again at E0, so texts repeat while
    // the number of records keeps growing.
    void Events(TNodRess& ress, int n)
    {
        for (int i = 0; i < n; ++i) {
            std::int32_t id = 0;
            ASSERT_TRUE(ress.JournalEvent(TRessEventKind::Pulse, "E" + std::to_string(i), id, false));
        }
    }
    // Counts occurrences of a piece of markup. Given the opening tag of a date cell, it yields the
    // number of journal rows on the page.
    static std::size_t Count(const std::string& text, std::string_view what)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    TNod* ppc = nullptr;
    TNodJrnl* journal = nullptr;
};

TEST_F(CompactPagesTest, ThePocketBrowserGetsTheCompactHomeWithItsTabs)
{
    EXPECT_EQ(SessionFolder()->CompactHome(), ppc);
    EXPECT_EQ(ppc->GetName(), "PPC");
    const std::string home = ShellPage(*root, "/", 4, {}, "PPCScreen=1").bytes;
    EXPECT_THAT(home, HasSubstr("class=\"Onglet\""));
    EXPECT_THAT(home, HasSubstr(Url(*ppc, 1) + "\"> Status </a>"));
    EXPECT_THAT(home, Not(HasSubstr(" Ressource </a>"))) << "the resource tab only on its own page";
    const std::string tab = Compact(2, "ITEM=" + pump->GetRootPath());
    EXPECT_THAT(tab, HasSubstr(" Ressource </a>"));
    EXPECT_THAT(tab, HasSubstr("Pump"));
    // An ITEM that names no resource: the tabs alone.
    EXPECT_THAT(Compact(2, "ITEM=:vexo.Nothing"), Not(HasSubstr("Attribute")));
}

TEST_F(CompactPagesTest, ASummaryListsItsLastRecordsOnItsResourceTab)
{
    TNodRess* summary = Make("Report", TNodRessBilan::StaticClass());
    ASSERT_NE(summary, nullptr);
    // The daily record read below has to exist first, so the program runs long enough for the new
    // summary to make one.
    Run(7000);
    auto* bilan = summary->As<TNodRessBilan>();
    TNodBilan* day = bilan->LastRecord(TBilanPeriod::Day);
    ASSERT_NE(day, nullptr);
    const std::string tab = Compact(2, "ITEM=" + summary->GetRootPath());
    EXPECT_THAT(tab, HasSubstr("/BilanDay/" + day->GetDisplayName() + "-1"));
    EXPECT_THAT(tab, HasSubstr("Daily"));
    // A user who may not command the resource gets no rows, nor does a resource of another class.
    EXPECT_THAT(
        Compact(2, "ITEM=" + summary->GetRootPath(), 1), Not(HasSubstr("/BilanDay/" + day->GetDisplayName() + "-1")));
    EXPECT_THAT(Compact(2, "ITEM=" + pump->GetRootPath()), Not(HasSubstr("Summary")));
}

TEST_F(CompactPagesTest, JournalCountsAndCutsByPeriod)
{
    // With 25 records the default page lists ten rows, while the figure in bold still gives the
    // full 25.
    Events(*pump, 25);
    const std::string last10 = Compact(0);
    EXPECT_EQ(Count(last10, "<td class=\"date\">"), 10u);
    EXPECT_THAT(last10, HasSubstr("<b>(25)</b>"));
    // 25 and 375 make 400 records, more than the 300 rows shown for the posted period. The heading
    // then gives "more than 300" instead of the exact count.
    Events(*pump, 375);
    const std::string past = Compact(0, {}, 4, "BP_26=4");
    EXPECT_EQ(Count(past, "<td class=\"date\">"), 300u);
    EXPECT_THAT(past, HasSubstr("<b>(&gt;300)</b>"));
    // Without a user the list is empty.
    EXPECT_EQ(Count(Compact(0, {}, 0), "<td class=\"date\">"), 0u);
}

TEST_F(CompactPagesTest, ResourceJournalShowsTwentyOfItsEvents)
{
    // One record more than the twenty rows of the tab, which is enough to turn the count in the
    // heading into "more than 20".
    Events(*pump, 21);
    Events(*valve, 5);
    const std::string page = Compact(2, "ITEM=" + pump->GetRootPath());
    EXPECT_EQ(Count(page, "<td class=\"date\">"), 20u);
    EXPECT_THAT(page, HasSubstr("Log (&gt;20)"));
}

TEST_F(CompactPagesTest, StatusListsTheSetsActiveResourcesAndCutsLongCaptions)
{
    // 45 letters are too long for the list: 37 remain and three dots follow, 40 in all. The whole
    // caption stays reachable in the script's alert.
    const std::string caption(45, 'C');
    ASSERT_TRUE(pump->ChildById(TRessProp::Title)->SetValueText(caption));
    TNodFolderSet* sets = SetFolderOf(root->FindPath(":vexo"));
    ASSERT_NE(sets, nullptr);
    TNodSet* set = sets->CreateSet("Compact", { pump, valve }, false);
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->ChildById(TNodSet::kPropUsePPC)->SetValueText("1"));
    // Valve is a member of the set like Pump, so its absence from the page comes from its state
    // and not from the choice of set.
    ASSERT_TRUE(valve->SetBool(false));
    Run(200);
    // BP_25 carries the path of the chosen set here. On the folder's status list the same field
    // name asks for the export.
    const std::string page = Compact(1, {}, 4, "BP_25=" + set->GetRootPath());
    EXPECT_THAT(page, HasSubstr(">" + std::string(37, 'C') + "...</a>"));
    EXPECT_THAT(page, HasSubstr("alert('" + caption + "')"));
    EXPECT_THAT(page, Not(HasSubstr("Valve"))) << "an inactive resource is not listed";
    EXPECT_THAT(Compact(1, {}, 0), Not(HasSubstr(std::string(37, 'C'))));
}

TEST_F(CompactPagesTest, CutTextsAndValueWritersFollowTheEditMode)
{
    // A text shorter than the width stays whole: 19 letters fit in 20, but 20 are cut to 17 and
    // three dots. With the prefix "Log" and width 14 five letters remain, so the prefix costs more
    // than its own three. Length is counted before escaping: "it's <x>" at width 5 keeps "it" and
    // the dots.
    const struct {
        std::string text;
        std::string prefix;
        std::size_t width;
        std::string expected;
    } cuts[] = {
        { "Short", "", 20, "Short" },
        { std::string(19, 'a'), "", 20, std::string(19, 'a') },
        { std::string(20, 'a'), "", 20,
            "<a href=\"#\" onClick=\"alert('" + std::string(20, 'a') + "')\" class=\"alert\">" + std::string(17, 'a')
                + "...</a>" },
        { "abcdefghij", "Log", 14, "<a href=\"#\" onClick=\"alert('abcdefghij')\" class=\"alert\">abcde...</a>" },
        // The whole text is escaped for the script string and then for the attribute.
        { "it's <x>", "", 5,
            "<a href=\"#\" onClick=\"alert('it&#92;&#39;s&nbsp;&lt;x&gt;')\" class=\"alert\">it...</a>" },
    };
    for (const auto& c : cuts) {
        THTMLBuffer html;
        PPCCutText(html, c.text, c.prefix, c.width);
        EXPECT_EQ(html.ToString(), c.expected) << c.text;
    }
    TNod* mode = root->FindPath(":vexo.QNTrsIILF");
    ASSERT_NE(mode, nullptr);
    THTMLBuffer html;
    // Outside edit mode the value writer gives the node's value as plain text, with no input field
    // around it.
    html.SetEditMode(false);
    PPCValueEdit(html, mode, true, 10);
    EXPECT_EQ(html.ToString(), mode->GetValueText());
}

} // namespace

namespace {

// The texts as a person reads them: the builder writes their blanks as non-breaking spaces.
std::string Blanks(std::string text)
{
    // A replaced entity leaves one blank, and the search goes on just behind it. In
    // "a&nbsp;&nbsp;b" the first is found at 1 and the second, moved up by the shortening, at 2.
    for (std::size_t at = text.find("&nbsp;"); at != std::string::npos; at = text.find("&nbsp;", at + 1))
        text.replace(at, 6, " ");
    return text;
}

TEST_F(CompactPagesTest, DigitalResourceWritesItsForcedStateAsTextOrAsAChoice)
{
    // The stored value 2 is the state written as "OFF". The text and the selected option below
    // must both come from it.
    ASSERT_TRUE(pump->ChildById(TRessDigitalProp::Manual)->SetValueText("2"));
    THTMLBuffer shown;
    shown.SetEditMode(false);
    pump->WriteCompactParams(shown);
    EXPECT_EQ(Blanks(shown.ToString()), "<b>Mode: </b>Forced in Manual Mode: OFF");
    THTMLBuffer edited;
    // The call is the same as before; the buffer's edit mode alone turns the text into a choice.
    edited.SetEditMode(true);
    pump->WriteCompactParams(edited);
    const std::string select = Blanks(edited.ToString());
    // The select carries the full path of the property's node as its name, the form in which a
    // posted value names the node it is meant for.
    EXPECT_THAT(select, HasSubstr("name=\"" + pump->GetRootPath() + ".Manual\""));
    EXPECT_THAT(select, HasSubstr("<option value=\"2\" selected>Forced in Manual Mode: OFF</option>"));
    EXPECT_THAT(select, HasSubstr(">Forced in Manual Mode: ON</option>"));
}

TEST_F(CompactPagesTest, AScheduleShowsItsPeriodOnItsResourceTabAndItsOverrideToWhoMayCommandIt)
{
    TNodRess* made = Make("Heating", TNodRessPlanningQ::StaticClass());
    ASSERT_NE(made, nullptr);
    TNodPlanning* schedule = made->As<TNodRessPlanning>()->Schedule();
    ASSERT_NE(schedule, nullptr);
    // 1 forces the period shown as Active, 0 the one shown as Inactive, and -1 leaves the schedule
    // automatic.
    ASSERT_TRUE(schedule->SetPropSmall(TPlanningProp::Manual, 1));
    ASSERT_TRUE(schedule->SetPropBool(TPlanningProp::ReturnAuto, true));
    Run(200);
    const std::string item = "ITEM=" + made->GetRootPath();
    // A user who may command it: the manual choice with the forced period selected, and Return Auto.
    const std::string edited = Blanks(Compact(2, item));
    EXPECT_THAT(edited, HasSubstr("<b>Current Period: </b><select"));
    // The same path serves as the name of the select and as the field of the posts further down,
    // so the test posts exactly what the page offers.
    const std::string manual = made->GetRootPath() + ".Index.Manual";
    EXPECT_THAT(edited, HasSubstr("<select name=\"" + manual + "\"><option"))
        << "named by its node, with no change script (the compact page has none)";
    EXPECT_THAT(edited, HasSubstr("<option value=\"1\" style=\"background-color:#00FF00\" selected>Active</option>"));
    EXPECT_THAT(edited, HasSubstr("Return to Automatic at next period"));
    // One who may only look: the period as a coloured text, no choice.
    const std::string shown = Blanks(Compact(2, item, 1));
    EXPECT_THAT(shown, Not(HasSubstr("<b>Current Period: </b>"))) << "no parameters without the right to command";
    EXPECT_THAT(shown, HasSubstr("Heating"));
    // The schedule by time ranges has no override and no compact commands: its tab shows its state only.
    TNodRess* ranges = Make("Ranges", TNodRessPlanningPA::StaticClass());
    ASSERT_NE(ranges, nullptr);
    Run(200);
    const std::string rangesTab = Blanks(Compact(2, "ITEM=" + ranges->GetRootPath()));
    EXPECT_THAT(rangesTab, HasSubstr("Ranges"));
    EXPECT_THAT(rangesTab, Not(HasSubstr("<select")));
    // Without a manual choice the select says Automatic.
    ASSERT_TRUE(schedule->SetPropSmall(TPlanningProp::Manual, -1));
    EXPECT_THAT(Blanks(Compact(2, item)), HasSubstr("<option value=\"-1\" selected>Automatic</option>"));
    // The choice posted with Enable from the compact page forces the period; a looker's post changes nothing.
    (void)Compact(2, item, 1, manual + "=0&BP_12=Enable");
    // The manual value was set to -1 just before, so a looker's post of 0 that took effect would
    // show here.
    EXPECT_EQ(schedule->Manual(), kPlanningAutomatic);
    (void)Compact(2, item, 4, manual + "=0&BP_12=Enable");
    EXPECT_EQ(schedule->Manual(), 0);
    // The return to automatic was switched on at the start and survives the post, so the text
    // names it next to the forced period.
    EXPECT_EQ(made->GetValueText(), "Period: Inactive (Manual, retour auto)");
    (void)Compact(2, item, 4, manual + "=-1&BP_12=Enable");
    EXPECT_EQ(schedule->Manual(), kPlanningAutomatic);
}

} // namespace

namespace {

TEST_F(RessPagesTest, InformationPageShowsStatusNotesAndParametersToWhoMayView)
{
    TNod* info = pump->ChildById(TRessProp::Info);
    ASSERT_NE(info, nullptr);
    // The note closes the text area it is shown in. Written unescaped, the rest would become
    // markup of the page.
    ASSERT_TRUE(info->ChildById(TRessInfoProp::Note)->SetValueText("Check</textarea><b>valve"));
    EXPECT_THAT(Get(Url(*info, 10)), HasSubstr("Status"));
    const std::string notes = Get(Url(*info, 16));
    EXPECT_THAT(notes, HasSubstr("Operating Notes"));
    // Escaping the opening bracket is enough to keep the tag from starting, and the closing
    // bracket stays as it is.
    EXPECT_THAT(notes, HasSubstr("Check&lt;/textarea>"));
    EXPECT_THAT(notes, Not(HasSubstr("</textarea><b>")));
    // A user whose view groups miss the resource's gets the header alone.
    (void)Get(Url(*info, 10), 1);
    // As with the command groups, a first request at this level comes before the loop, which then
    // empties the view groups of the users of kind 1.
    for (TNod* child = UsersFolder()->FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* user = child->As<TNodUser>(); user != nullptr && user->Kind() == 1)
            (void)static_cast<TNodPropAttribSet*>(user->ChildById(TUserProp::GroupView))->Assign(TAttribSet {});
    const std::string header = Get(Url(*info, 16), 1);
    EXPECT_THAT(header, Not(HasSubstr("Operating Notes")));
    EXPECT_THAT(header, Not(HasSubstr("Check")));
}

} // namespace

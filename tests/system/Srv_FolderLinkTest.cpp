// The link picker: the sub-page rules, the grouping of captions, the candidates of each kind, and its page
// through the web server's own dispatch (levels, paging, groups, tabs, the POST that sets a link, the GET
// that never does, escaping, the link button of calling pages).

#include "system/Srv_FolderLink.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "system/Main_Explore.h"
#include "system/Srv_Process.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Variable.h"
#include "web/Nod_FolderFireWall.h"
#include "web/WebTestRequest.h"
#include "windows/ProgramContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- Sub-pages and kinds ------------------------------------------------------------------------

struct TSubPageCase {
    std::int32_t asked;
    // A sum of bits, one for each kind of link: in the cases below 1 leads to sub-page 1, 2 to 2,
    // 4 to 4, 8 to 5 and 16 to 6. So 28 = 4 + 8 + 16 offers digital, analogic and string targets.
    std::uint8_t linkKind;
    // The sub-page that fits the link's present target, as LinkPageMode gives it, or 0 when there
    // is none.
    std::int32_t targetMode;
    std::int32_t expected;
};

class LinkSubPageTest : public ::testing::TestWithParam<TSubPageCase> { };

TEST_P(LinkSubPageTest, TheShownSubPageFollowsTheAskedOneTheTabsAndTheTarget)
{
    const TSubPageCase& c = GetParam();
    EXPECT_EQ(LinkPickerSubPage(c.asked, c.linkKind, c.targetMode), c.expected);
}

// The cases fix an order of precedence: asked page 7, then the Function bit, then an asked page if
// there are tabs, then the target's kind, then the first tab, then 0. Asked 3 without tabs and
// with target 6 therefore gives 6, while asked 9 with neither gives 0.
INSTANTIATE_TEST_SUITE_P(Rules, LinkSubPageTest,
    ::testing::Values(TSubPageCase { 0, 1, 5, 1 }, // the Function tab always wins...
        TSubPageCase { 5, 17, 4, 1 }, // ...even over an asked sub-page
        TSubPageCase { 7, 1, 0, 7 }, // ...but not over the outputs page
        TSubPageCase { 7, 0, 0, 7 }, TSubPageCase { 0, 28, 5, 5 }, // no asked page: the target's kind
        TSubPageCase { 3, 0, 6, 6 }, // no tabs: the target's kind
        TSubPageCase { 4, 28, 0, 4 }, // asked, with tabs
        TSubPageCase { 0, 28, 0, 4 }, // no kind: the first tab (Attribute and Digital give Digital)
        TSubPageCase { 0, 8, 0, 5 }, TSubPageCase { 0, 16, 0, 6 }, TSubPageCase { 0, 2, 0, 2 },
        TSubPageCase { 0, 0, 0, 0 }, // nothing fits: the picker goes back
        TSubPageCase { 9, 0, 0, 0 }));

TEST(LinkPageModeTest, TheValueKindOfTheClassGivesTheSubPage)
{
    // Declared before the root, so it is destroyed after it.
    TProgramContext context;
    TNodRootOwner root = TNodRoot::Create(false);
    struct TCase {
        const TNodClass& cls;
        std::int32_t expected;
    };
    for (const TCase& c : { TCase { TNodVarBoolean::StaticClass(), 4 }, TCase { TNodVarLong::StaticClass(), 5 },
             TCase { TNodVarDouble::StaticClass(), 5 }, TCase { TNodVarString::StaticClass(), 6 },
             TCase { TNodVarBLOB::StaticClass(), 0 }, TCase { TNodFolder::StaticClass(), 0 } }) {
        // Each node is deleted at the end of its turn, so the next class can use the same name
        // under the same root.
        TNod* node = TNod::Create(c.cls, "N", *root);
        EXPECT_EQ(LinkPageMode(node), c.expected) << c.cls.Name();
        (void)root->DeleteChild(node);
    }
    // No node at all counts like a node of a class without a sub-page.
    EXPECT_EQ(LinkPageMode(nullptr), 0);
}

// ---- Grouping -----------------------------------------------------------------------------------

struct TGroupCase {
    const char* name;
    std::vector<std::string> captions;
    // The first field of the group that stands open, compared without regard to case; empty when
    // all groups are closed.
    std::string expanded;
    std::string states; // per caption: '.' plain, 'H' head, 'M' member
    std::string shown; // per caption: '1' shown, '0' hidden
};

class LinkGroupTest : public ::testing::TestWithParam<TGroupCase> { };

TEST_P(LinkGroupTest, CaptionsGroupByTheirFirstField)
{
    const TGroupCase& c = GetParam();
    const std::vector<TLinkGroupRow> rows = GroupLinkCaptions(c.captions, c.expanded);
    // The result has one row per caption in the same order, which lets the two strings below be
    // read position by position against the captions.
    ASSERT_EQ(rows.size(), c.captions.size());
    std::string states;
    std::string shown;
    for (const TLinkGroupRow& row : rows) {
        states += row.state == TLinkRowState::Head ? 'H' : row.state == TLinkRowState::Member ? 'M' : '.';
        shown += row.shown ? '1' : '0';
    }
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(shown, c.shown);
}

// With 32 characters this is one too long for a group's first field; the cases cut one off to get
// 31, the longest that still groups.
const std::string kLong(32, 'x');

// A head needs a following caption with the same first field, and a closed group hides its members
// but not its head. With "b" open, A.1, A.2, B.1, B.2, B.3 give HMHMM, and only A.2 is hidden:
// 10111. Opening "Valve" leaves Pump closed, and Pump.B behind Valve is no longer joined to
// Pump.A.
INSTANTIATE_TEST_SUITE_P(Cases, LinkGroupTest,
    ::testing::Values(TGroupCase { "collapsed", { "Pump.Start", "Pump.Stop", "Valve" }, "", "HM.", "101" },
        TGroupCase { "expanded", { "Pump.Start", "Pump.Stop", "Valve" }, "pump", "HM.", "111" },
        TGroupCase { "another group expanded", { "Pump.Start", "Pump.Stop", "Valve" }, "Valve", "HM.", "101" },
        TGroupCase { "a head of one field", { "Pump", "Pump.A", "pump.b" }, "PUMP", "HMM", "111" },
        TGroupCase { "a member needs two fields", { "Pump.A", "Pump" }, "", "..", "11" },
        TGroupCase { "only right after the head", { "Pump.A", "Valve", "Pump.B" }, "", "...", "111" },
        TGroupCase { "a long first field collects nothing", { kLong + ".a", kLong + ".b" }, "", "..", "11" },
        TGroupCase { "31 characters still group", { kLong.substr(1) + ".a", kLong.substr(1) + ".b" }, "", "HM", "10" },
        TGroupCase { "two groups", { "A.1", "A.2", "B.1", "B.2", "B.3" }, "b", "HMHMM", "10111" },
        TGroupCase { "nothing", {}, "", "", "" }),
    [](const ::testing::TestParamInfo<TGroupCase>& info) {
        // GoogleTest allows only letters, digits and underscores in a parameter's name, so "two
        // groups" becomes "two_groups". The names must stay different from each other after this
        // replacement.
        std::string name = info.param.name;
        // The cast matters because isalnum is undefined for negative char values.
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

// ---- A tree with candidates ---------------------------------------------------------------------

// A candidate with the caption, levels and kind a test gives it.
template <class TBase> class TTestCandidate : public TBase {
public:
    // Each base gets a class record of its own, with the base's record as parent, so the picker
    // still takes the node for its base's kind. The record's maker builds this very type, which is
    // what makes the static_cast in Add valid.
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TTestCandidate", &TBase::StaticClass(), TBase::StaticClass().Info(),
            &MakeNod<TTestCandidate> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // Without a caption of its own the node shows what its base would show.
    std::string GetCaption() const override { return caption.empty() ? TBase::GetCaption() : caption; }
    std::uint8_t ReadLevel() const override { return readLevel; }
    std::uint8_t WriteLevel() const override { return writeLevel; }

    std::string caption;
    // The levels belong to the node itself instead of coming from the folder above, so a test can
    // change one node's rights without touching its neighbours.
    std::uint8_t readLevel = 0;
    std::uint8_t writeLevel = 3;
};
using TDigital = TTestCandidate<TNodVarBoolean>;
using TAnalog = TTestCandidate<TNodVarLong>;
using TText = TTestCandidate<TNodVarString>;

class LinkPickerTest : public ::testing::Test {
protected:
    // Builds the smallest tree the picker works on: a process that serves the pages, a folder for
    // the candidates and a link to set. The registry is filled before the root gets its address,
    // and the root is started once these nodes exist.
    LinkPickerTest()
    {
        // The tests look for English texts in the pages, so the language is fixed first.
        IntlSetLanguage(kLanguageEnglish);
        RegisterProgramClasses(registry);
        root = TNodRoot::Create(false);
        root->SetRegistry(&registry);
        // The name is the first part of the picker's address, /vexo/LINK, which the tests write
        // out.
        process = static_cast<TNodProcess*>(TNod::Create(TNodProcess::StaticClass(), "vexo", *root));
        plant = TNod::Create(TNodFolder::StaticClass(), "Plant", *root);
        // Left disabled so that the link is not listed among the string candidates and does not
        // disturb their count.
        link = Add<TText>("Out", "", false);
        root->Command(TNodCommand::Start);
    }

    // Creates a node of the test class under Plant. The enabled bit is added to the attributes the
    // node already has, so its other bits, such as the readable one, stay as they were.
    template <class T> T* Add(std::string_view name, std::string_view caption, bool enabled = true)
    {
        auto* node = static_cast<T*>(TNod::Create(T::StaticClass(), name, *plant));
        node->caption = std::string(caption);
        if (enabled) node->SetAttrib(node->Attrib() | kAttrEnabled);
        return node;
    }
    // Names and captions run from D01 upwards; two digits give them one length and keep D02 before
    // D10 in text order. None of them contains a dot, so they never form groups.
    void AddDigitals(int count)
    {
        for (int i = 1; i <= count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "D%02d", i);
            Add<TDigital>(name, name);
        }
    }

    struct TAnswer {
        std::string page;
        TWebOutcome outcome;
    };
    // Asks for one page with a new request each time, so that only the tree carries anything from
    // one call to the next. The number behind LINK- in the path is the sub-page, and a non-empty
    // body is sent as a form.
    TAnswer Picker(std::string_view pathAndMode, std::string_view query, std::uint8_t level, std::string_view body = {},
        bool post = false)
    {
        TWebTestRequest request(*root);
        request.Path(pathAndMode).Query(query).UserLevel(level);
        if (!body.empty()) request.Body(body);
        if (post) request.Post();
        TAnswer answer;
        answer.page = Readable(request.Run());
        answer.outcome = request.Outcome();
        return answer;
    }
    // The texts as a person reads them: the page writes their blanks as non-breaking spaces.
    static std::string Readable(std::string page)
    {
        // Six characters become one blank at this position, so the search can go on right behind
        // it.
        for (std::size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at + 1))
            page.replace(at, 6, " ");
        return page;
    }
    static int Count(const std::string& page, std::string_view what)
    {
        int n = 0;
        for (std::size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
        return n;
    }
    // Counts only buttons whose value starts with a colon, as a node's path does. The clear
    // buttons have the same name but an empty value and are left out.
    static int Choices(const std::string& page) { return Count(page, "name=\"LinkChoice\" value=\":"); }

    TProgramContext context;
    // The root is given this object's address, so it stands before the root and is destroyed after
    // it.
    TNodClassRegistry registry;
    TNodRootOwner root;
    // This pointer and the two below only refer to nodes; the tree under root owns them.
    TNodProcess* process = nullptr;
    TNod* plant = nullptr;
    TText* link = nullptr;
};

TEST_F(LinkPickerTest, CandidatesAreEnabledReadableNodesOfTheKindTheUserMayRead)
{
    TDigital* shown = Add<TDigital>("Shown", "");
    Add<TDigital>("Off", "", false);
    TDigital* unreadable = Add<TDigital>("Unreadable", "");
    // The complement is computed as an int, hence the cast back; only the readable bit is cleared.
    unreadable->SetAttrib(unreadable->Attrib() & static_cast<std::uint8_t>(~kAttrReadable));
    TDigital* high = Add<TDigital>("High", "");
    high->readLevel = 4;
    Add<TAnalog>("Level", "");
    // Holder is a candidate itself and also the parent of one. Its child Setting is never enabled,
    // so it stays out of the lists that ask for no set ID.
    TNod* holder = Add<TDigital>("Holder", "");
    TNod* set = TNod::Create(TNodVarBoolean::StaticClass(), "Setting", *holder);
    set->SetID(3);

    // Level 3 misses High, whose read level is 4, and the next line finds it with level 4. Off and
    // Unreadable are missing from both, and the candidates come in the order they were added.
    EXPECT_EQ(LinkKindCandidates(*root, TLinkPage::Digital, 0, 3), (std::vector<TNod*> { shown, holder }));
    EXPECT_EQ(LinkKindCandidates(*root, TLinkPage::Digital, 0, 4), (std::vector<TNod*> { shown, high, holder }));
    EXPECT_EQ(LinkKindCandidates(*root, TLinkPage::Analogic, 0, 4).size(), 1u);
    // Only Holder has a child with ID 3, and the child is returned in its place.
    EXPECT_EQ(LinkKindCandidates(*root, TLinkPage::Digital, 3, 4), (std::vector<TNod*> { set }))
        << "with a set ID, each enabled node's child of that ID";
}

TEST_F(LinkPickerTest, NodesInAGuardedFolderAreNeitherListedNorChosenBelowItsReadLevel)
{
    Add<TDigital>("Door", "Door");
    // The folder lies beside Plant, directly under the root, so its rights cannot affect Door.
    auto* guarded = static_cast<TNodFolderFireWall*>(TNod::Create(TNodFolderFireWall::StaticClass(), "Vault", *root));
    guarded->Command(TNodCommand::Start);
    // Plain variables take their levels from the folder above them.
    TNod* inside = TNod::Create(TNodVarBoolean::StaticClass(), "Alarm", *guarded);
    inside->SetAttrib(inside->Attrib() | kAttrEnabled);
    inside->Command(TNodCommand::Start);
    (void)guarded->SetPropLong(TNodFolderFireWall::kReadAccessId, 4);
    (void)guarded->SetPropLong(TNodFolderFireWall::kWriteAccessId, 4);
    const std::string query = "LinkKind=4&LINK=:Plant.Out&";
    const TAnswer installer = Picker("/vexo/LINK-4", query, 3);
    EXPECT_THAT(installer.page, Not(HasSubstr("value=\":Vault.Alarm\"")));
    // Door must still be listed, which shows that the missing Alarm is due to its folder and not
    // to an empty list.
    EXPECT_THAT(installer.page, HasSubstr("value=\":Plant.Door\""));
    (void)Picker("/vexo/LINK-4", query, 3, "LinkChoice=:Vault.Alarm");
    // The form names Alarm directly although the list did not offer it, so this covers the check
    // on the choice and not just the filter on the list.
    EXPECT_EQ(link->GetValueText(), "") << "a node above the user's read level is no choice";
    EXPECT_THAT(Picker("/vexo/LINK-4", query, 4).page, HasSubstr("value=\":Vault.Alarm\""));
    // Opened to installers, the folder's nodes are offered to them.
    (void)guarded->SetPropLong(TNodFolderFireWall::kReadAccessId, 3);
    (void)Picker("/vexo/LINK-4", query, 3, "LinkChoice=:Vault.Alarm");
    // Only the read level was lowered; the folder's write level is still 4. Being chosen as a
    // target takes the right to read the node, while the right to write is asked of the link.
    EXPECT_EQ(link->GetValueText(), ":Vault.Alarm");
}

TEST_F(LinkPickerTest, ALongQueryKeepsTheLinkItChoosesFor)
{
    Add<TDigital>("Door", "Door");
    // A long back link and a prompt with a coded "&" push the link field past 255 bytes of query.
    const std::string query = "BACK=/" + std::string(180, 'b') + "-2&PROMPT=Doors%20%26%20gates" + std::string(60, 'x')
        + "&LinkKind=4&LINK=%3APlant.Out&";
    // Before LinkKind stand 6 + 180 + 29 + 60 = 275 characters, so a query cut at 255 would lose
    // the LINK field and the choice would have no node to write to.
    ASSERT_GT(query.size(), 255u);
    (void)Picker("/vexo/LINK-4", query, 4, "LinkChoice=:Plant.Door");
    EXPECT_EQ(link->GetValueText(), ":Plant.Door");
}

TEST_F(LinkPickerTest, UsersBelowLevelThreeGetNoListAndAnonymousUsersTheLogin)
{
    AddDigitals(3);
    const TAnswer installer = Picker("/vexo/LINK-4", "LinkKind=4&", 3);
    EXPECT_EQ(Choices(installer.page), 3);
    const TAnswer user = Picker("/vexo/LINK-4", "LinkKind=4&", 2);
    // Level 2 gets an ordinary page that carries a message and no choices, and level 0 is sent to
    // the login. Only the outcome tells these two answers apart.
    EXPECT_EQ(user.outcome, TWebOutcome::Page);
    EXPECT_EQ(Choices(user.page), 0);
    EXPECT_THAT(user.page, HasSubstr("Your level is too low for this page"));
    EXPECT_EQ(Picker("/vexo/LINK-4", "LinkKind=4&", 0).outcome, TWebOutcome::Login);
}

TEST_F(LinkPickerTest, TwentyRowsAPageAndTheOthersOnTheNext)
{
    AddDigitals(25);
    const std::string first = Picker("/vexo/LINK-4", "LinkKind=4&", 4).page;
    // 25 candidates split into 20 and 5.
    EXPECT_EQ(Choices(first), 20);
    EXPECT_THAT(first, HasSubstr("value=\":Plant.D20\""));
    EXPECT_THAT(first, Not(HasSubstr("value=\":Plant.D21\"")));
    EXPECT_THAT(first, HasSubstr("BP_23")) << "the pager bar";

    // Pages count from 0, so PAGE=1 is the second one.
    const std::string second = Picker("/vexo/LINK-4", "LinkKind=4&PAGE=1&", 4).page;
    EXPECT_EQ(Choices(second), 5);
    EXPECT_THAT(second, HasSubstr("value=\":Plant.D25\""));
    // The query has no PAGE, so the button moves on from page 0 and must give the same five rows
    // as PAGE=1.
    const std::string posted = Picker("/vexo/LINK-4", "LinkKind=4&", 4, "BP_23=1").page;
    EXPECT_EQ(Choices(posted), 5) << "the pager's next button";

    AddDigitals(0);
    // Sub-page 5 lists analogic nodes and the tree has none, so the 25 digital ones play no part
    // here.
    const std::string few = Picker("/vexo/LINK-5", "LinkKind=8&", 4).page;
    EXPECT_THAT(few, Not(HasSubstr("BP_23"))) << "no pager for one page";
}

TEST_F(LinkPickerTest, GroupsFoldTheirMembersAwayAndRowsInsideDoNotCount)
{
    Add<TDigital>("P1", "Pump.Start");
    Add<TDigital>("P2", "Pump.Stop");
    Add<TDigital>("V", "Valve");
    // Together with the three above this makes 22 candidates, more than a page holds, yet they
    // fold into three rows while both groups are closed.
    for (int i = 1; i <= 19; ++i) Add<TDigital>("M" + std::to_string(i), "Motor.M" + std::to_string(i));

    const std::string collapsed = Picker("/vexo/LINK-4", "LinkKind=4&", 4).page;
    EXPECT_EQ(Choices(collapsed), 1) << "only Valve: the groups show their rows only";
    EXPECT_THAT(collapsed, HasSubstr(">Pump<"));
    EXPECT_THAT(collapsed, HasSubstr(">Motor<"));
    EXPECT_THAT(collapsed, HasSubstr("EXP=Pump")) << "the group row opens the group";
    EXPECT_THAT(collapsed, HasSubstr("LIB.gif-4725"));
    EXPECT_THAT(collapsed, Not(HasSubstr("BP_23"))) << "three rows, one page";

    // The group is given in other letters than its captions use and still opens.
    const std::string pump = Picker("/vexo/LINK-4", "LinkKind=4&EXP=PUMP&", 4).page;
    // Pump.Start, Pump.Stop and Valve; Motor stays closed and offers nothing.
    EXPECT_EQ(Choices(pump), 3);
    EXPECT_THAT(pump, HasSubstr("value=\":Plant.P2\""));
    EXPECT_THAT(pump, HasSubstr("LIB.gif-4796"));

    const std::string motor = Picker("/vexo/LINK-4", "LinkKind=4&EXP=Motor&", 4).page;
    EXPECT_THAT(motor, HasSubstr("BP_23")) << "the open group's members count: 2 + 19 rows";
    // The 21 counted rows are cut at 20, and Pump's closed row offers no choice: 20 - 1 = 19.
    EXPECT_EQ(Choices(motor), 19) << "Pump's group row, Valve, Motor's group row and its head, 16 members";
}

TEST_F(LinkPickerTest, TheTabsFilterByKindAndEachListsItsOwnCandidates)
{
    Add<TDigital>("Door", "Door");
    Add<TAnalog>("Level", "Level");
    Add<TText>("Name", "Name");
    // 28 = 4 + 8 + 16 lacks the Function bit 1, so that tab must be missing while the other four
    // appear.
    const std::string query = "LinkKind=28&LINK=:Plant.Out&";
    struct TCase {
        const char* path;
        const char* listed;
    };
    for (const TCase& c : { TCase { "/vexo/LINK-4", ":Plant.Door" }, TCase { "/vexo/LINK-5", ":Plant.Level" },
             TCase { "/vexo/LINK-6", ":Plant.Name" } }) {
        const std::string page = Picker(c.path, query, 4).page;
        // One candidate on each sub-page, although all three nodes lie in the same folder.
        EXPECT_EQ(Choices(page), 1) << c.path;
        EXPECT_THAT(page, HasSubstr(std::string("value=\"") + c.listed + "\"")) << c.path;
        for (const char* tab : { "Attribute", "Digital", "Analogic", "String" }) EXPECT_THAT(page, HasSubstr(tab));
        EXPECT_THAT(page, Not(HasSubstr(">Function<")));
    }
    EXPECT_THAT(Picker("/vexo/LINK-5", query, 4).page, HasSubstr("/vexo/LINK-6?"))
        << "a tab links to the picker at its sub-page";
}

TEST_F(LinkPickerTest, AChoiceIsAPostOfAUserWhoMayWriteTheLink)
{
    Add<TDigital>("Door", "Door");
    TDigital* secret = Add<TDigital>("Secret", "Secret");
    secret->readLevel = 4;
    // Raised above the level 3 user for the first refusal, then lowered again, so that each later
    // refusal can only come from the chosen node.
    link->writeLevel = 4;
    const std::string query = "LinkKind=4&LINK=:Plant.Out&BACK=/Plant-2&";

    // A GET never changes the link, whatever it carries.
    (void)Picker("/vexo/LINK-4", query + "LinkChoice=:Plant.Door&", 4);
    // The choice stands in the query here and no form is sent.
    EXPECT_EQ(link->GetValueText(), "");
    // A user below the link's write level is refused.
    const TAnswer refused = Picker("/vexo/LINK-4", query, 3, "LinkChoice=:Plant.Door");
    // Door itself may be read at level 3, so it is the link's write level of 4 that stops this
    // one.
    EXPECT_EQ(link->GetValueText(), "");
    EXPECT_THAT(refused.page, HasSubstr("The link cannot be changed"));
    // A node the user may not read is no choice.
    link->writeLevel = 3;
    (void)Picker("/vexo/LINK-4", query, 3, "LinkChoice=:Plant.Secret");
    // The user may write the link by now, but Secret's read level of 4 is above the user's 3.
    EXPECT_EQ(link->GetValueText(), "");
    (void)Picker("/vexo/LINK-4", query, 3, "LinkChoice=:Plant.Nowhere");
    // A path that leads to no node is dropped and the link keeps its old text.
    EXPECT_EQ(link->GetValueText(), "");

    const TAnswer chosen = Picker("/vexo/LINK-4", query, 3, "LinkChoice=:Plant.Door");
    EXPECT_EQ(link->GetValueText(), ":Plant.Door");
    // The closing quote directly behind the address proves that nothing was added to it.
    EXPECT_THAT(chosen.page, HasSubstr("/Plant-2\";")) << "back to the calling page, without the picker's "
                                                          "parameters";

    const std::string shown = Picker("/vexo/LINK-4", query, 3).page;
    EXPECT_THAT(shown, HasSubstr("Current Link")) << "the current target";
    EXPECT_THAT(shown, HasSubstr("<i>Door</i>"));
    // Both have an empty value, which is why Choices does not count them.
    EXPECT_EQ(Count(shown, "name=\"LinkChoice\" value=\"\""), 2) << "the clear buttons of the row and of the line";

    (void)Picker("/vexo/LINK-4", query, 3, "LinkChoice=");
    // The body is "LinkChoice=" and not empty, so it is still sent as a form; a present but empty
    // choice clears the link, while a missing one would choose nothing.
    EXPECT_EQ(link->GetValueText(), "") << "the clear button empties the link";

    const TAnswer again
        = Picker("/vexo/LINK-4", "LinkKind=4&LINK=:Plant.Out&EXP=x&PAGE=2&", 3, "LinkChoice=:Plant.Door");
    // The link was cleared just before, so this text can only come from the new choice.
    EXPECT_EQ(link->GetValueText(), ":Plant.Door");
    // EXP and PAGE are gone from the address, LinkKind and LINK are kept, and the dot in the path
    // is coded as %2E.
    EXPECT_THAT(again.page, HasSubstr("/vexo/LINK-4?LinkKind=4&LINK=:Plant%2EOut&\";"))
        << "without a calling page, back to the picker with its link and tabs, on its first page";
}

TEST_F(LinkPickerTest, WithoutLinkNodeTheChoiceGoesBackToTheCallersField)
{
    Add<TDigital>("Door", "Door");
    const TAnswer answer = Picker(
        "/vexo/LINK-4", "LinkKind=4&LABEL=Field&VALUE=:Plant.Door&BACK=/Plant-1&", 3, "LinkChoice=:Plant.Door");
    // The query names no LINK, so there is no node to write. The chosen path returns to the
    // calling page as VALUE, next to the LABEL it sent.
    EXPECT_THAT(answer.page, HasSubstr("/Plant-1?LABEL=Field&VALUE=:Plant%2EDoor&\";"));
    EXPECT_EQ(link->GetValueText(), "");
    // Without a link node the VALUE field tells the picker what the current target is.
    EXPECT_THAT(Picker("/vexo/LINK-4", "LinkKind=4&LABEL=Field&VALUE=:Plant.Door&", 3).page, HasSubstr("<i>Door</i>"));
}

TEST_F(LinkPickerTest, TheBackButtonAndAnEmptyKindGoBack)
{
    // The form holds only the back button and no choice, so the picker leaves without changing
    // anything.
    EXPECT_THAT(Picker("/vexo/LINK-4", "LinkKind=4&BACK=/Plant-3&", 3, "BP_19=1").page, HasSubstr("/Plant-3\";"));
    EXPECT_THAT(Picker("/vexo/LINK", "", 3).page, HasSubstr("/vexo\";")) << "no tab, no target: the process";
    EXPECT_THAT(Picker("/vexo/LINK", "BACK=/vexo/LINK-4&SET=3&", 3).page, HasSubstr("/vexo\";"))
        << "never back to the picker itself, and the process gets none of the picker's parameters";
}

TEST_F(LinkPickerTest, EveryTextIsEscaped)
{
    // The caption holds tags, an ampersand and a double quote, so it would break out of text as
    // well as out of an attribute if written raw.
    Add<TDigital>("Evil", "<script>alert('x')</script>&\"");
    // Here the danger is in the value and not in the caption, since the string page shows the
    // texts of its nodes.
    TText* text = Add<TText>("Str", "Str");
    (void)text->SetValueText("<img src=x onerror=alert(1)>");
    const std::string digital = Picker("/vexo/LINK-4", "LinkKind=28&PROMPT=<b>Pick</b>&", 4).page;
    EXPECT_THAT(digital, Not(HasSubstr("<script>alert")));
    // Looking for the escaped form as well makes sure that the caption was written and not simply
    // left out.
    EXPECT_THAT(digital, HasSubstr("&lt;script&gt;"));
    EXPECT_THAT(digital, Not(HasSubstr("<b>Pick</b>")));
    const std::string strings = Picker("/vexo/LINK-6", "LinkKind=28&", 4).page;
    EXPECT_THAT(strings, Not(HasSubstr("<img src=x")));
    EXPECT_THAT(strings, HasSubstr("&lt;img src=x"));
}

TEST_F(LinkPickerTest, TheLinkButtonOpensThePickerForTheLinkAndShowsItsTarget)
{
    Add<TDigital>("Door", "Door");
    (void)link->SetValueText(":Plant.Door");
    THTMLBuffer html;
    // The page's node and the 2 passed below form the way back, /Plant-2.
    html.SetPageNod(plant);
    TNodFolderLink::WriteLinkButton(html, "Output link", link, 2, 0, 0, 0);
    const std::string written = Readable(html.ToString());
    // With zeros as the last three arguments the address asks for LinkKind=31, the sum of the bits
    // 1, 2, 4, 8 and 16, so no kind is ruled out. The separators appear as "&amp;" because the
    // address is written into HTML.
    EXPECT_THAT(written,
        HasSubstr("/vexo/LINK?BACK=/Plant-2&amp;PROMPT=Output%20link&amp;LinkKind=31&amp;NodClass=0&amp;"
                  "SET=0&amp;LINK=:Plant%2EOut&amp;"));
    EXPECT_THAT(written, HasSubstr("Door (:Plant.Door)"));
    EXPECT_THAT(written, HasSubstr("LIB.gif-24591"));

    (void)root->DeleteChild(process);
    THTMLBuffer empty;
    empty.SetPageNod(plant);
    TNodFolderLink::WriteLinkButton(empty, "Output link", link, 2, 0, 0, 0);
    EXPECT_TRUE(empty.ToString().empty()) << "nothing without the process";
}

TEST_F(LinkPickerTest, AnAliasLinkShowsTheEndOfItsChainAndIsNeverPointedIntoALoop)
{
    Add<TDigital>("Door", "Door");
    // Lamp has a link node of its own, Lamp.Link, and that node is what the picker sets here. The
    // chain built below runs from Lamp.Link to Via and on to Door.
    auto* holder = static_cast<TNodAliasBoolean*>(TNod::Create(TNodAliasBoolean::StaticClass(), "Lamp", *plant));
    holder->Command(TNodCommand::Start);
    auto* via = static_cast<TNodAlias*>(TNod::Create(TNodAlias::StaticClass(), "Via", *plant));
    via->Command(TNodCommand::Start);
    TNodAlias* holderLink = NodLinkOf(*holder);
    // The link is dereferenced below, so the test has to stop here without it.
    ASSERT_NE(holderLink, nullptr);
    // The holder's link given relative: the picker still finds its target (the path is not the picker's).
    (void)holderLink->SetValueText("...Via");
    (void)via->SetValueText(":Plant.Door");
    const std::string query = "LinkKind=4&LINK=:Plant.Lamp.Link&";
    // The aliases made here have the root's levels (4): the administrator works with them.
    EXPECT_THAT(Picker("/vexo/LINK-4", query, 4).page, HasSubstr("<i>:Plant.Via</i>")) << "the link's own target";

    THTMLBuffer html;
    html.SetPageNod(plant);
    // The button follows the chain to Door but shows the link's own text, "...Via", whereas the
    // picker page above names only the first step.
    TNodFolderLink::WriteLinkButton(html, "Input", holderLink, 0, 0, 0, 4);
    EXPECT_THAT(Readable(html.ToString()), HasSubstr("Door (...Via)")) << "the end of the chain";

    // Pointing Via at the holder's link would close a loop: refused, nothing changes.
    const TAnswer refused = Picker("/vexo/LINK-6", "LinkKind=16&LINK=:Plant.Via&", 4, "LinkChoice=:Plant.Lamp.Link");
    EXPECT_THAT(refused.page, HasSubstr("The link cannot be changed"));
    // Lamp.Link already leads to Via, so this choice would make Via, Lamp.Link, Via; the old
    // target has to survive the refusal.
    EXPECT_EQ(via->GetValueText(), ":Plant.Door");
    (void)Picker("/vexo/LINK-6", "LinkKind=16&LINK=:Plant.Via&", 4, "LinkChoice=:Plant.Via");
    EXPECT_EQ(via->GetValueText(), ":Plant.Door") << "nor at itself";
    (void)Picker("/vexo/LINK-6", "LinkKind=16&LINK=:Plant.Via&", 4, "LinkChoice=:Plant.Out");
    EXPECT_EQ(via->GetValueText(), ":Plant.Out") << "any other node is taken";
    // A loop made behind the picker's back: the button shows no target and still ends.
    (void)via->SetValueText(":Plant.Lamp.Link");
    THTMLBuffer looped;
    looped.SetPageNod(plant);
    // Via now points back at Lamp.Link, so following the chain from the holder's link never
    // reaches an end node and there is no caption to show.
    TNodFolderLink::WriteLinkButton(looped, "Input", holderLink, 0, 0, 0, 4);
    EXPECT_THAT(Readable(looped.ToString()), Not(HasSubstr("(...Via)")));
}

} // namespace

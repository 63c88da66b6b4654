// The pickers of a started program: the explorer window of the process folder ("Explore", class 546) by
// sub-page and section mask, the picture explorer over the web folder, the field writers other pages call,
// the linked-value editor of an input with a link, and what a posted picker value may change.

#include "web/WEB_HTMLExplore.h"

#include "html/GUI_Skin.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLPageFrame.h"
#include "html/HTMLStore.h"
#include "html/HTMLTree.h"
#include "kernel/K2Intl.h"
#include "resources/Ress.h"
#include "resources/Ress_Basic.h"
#include "system/ShellPages.h"
#include "trace/Fnct_Trace.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Variable.h"
#include "web/K2QIL.h"
#include "web/Srv_Session.h"
#include "web/Srv_User.h"
#include "windows/ShellFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <span>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The levels form an order: the explorer windows below open for level 3 and above, while level 2
// gets an empty page.
constexpr std::uint8_t kAdmin = 4;
constexpr std::uint8_t kInstaller = 3;
constexpr std::uint8_t kUser = 2;

// A page whose writer the test gives (the field writers write into a page of the program).
class TPickerPage : public TNodFolder {
public:
    // One static descriptor per class: it names the parent class and the factory, so TNod::Create
    // can build the page like a class of the program. The static is made on first use and lives to
    // the end of the run.
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TPickerPage", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9411),
            &MakeNod<TPickerPage> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // The posted form is applied before anything is written, so the writer shows the values after
    // the post. Clear then drops what is already in the page, which lets a test compare the whole
    // answer with the writer's output alone, as the "END" check does.
    void WriteHTMLPage(THTMLPage& html) override
    {
        html.SetEditMode(true);
        (void)html.ProcessPostedForm();
        html.Clear();
        if (writer) writer(html);
    }
    // Empty until a test sets it; calling an empty std::function would throw, hence the check
    // before the call.
    std::function<void(THTMLBuffer&)> writer;
};

class PickerTest : public ShellTest {
protected:
    void SetUp() override
    {
        main = &StartMainForm();
        root = main->Root();
        ASSERT_NE(root, nullptr);
        IntlSetLanguage(kLanguageEnglish);
        // Found through the program-wide accessor; the first test below compares it with the child
        // reached by name.
        explorer = ExplorerFolder();
        ASSERT_NE(explorer, nullptr);
        process = root->FindPath(":vexo");
        // A resource folder holding a resource with a public and a private input, a set, a node of the
        // process.
        TNod* resources = process->ChildByName("RESS");
        TNod* area = resources->CreateChild(TNodFolder::StaticClass(), "Area", true);
        pump = area->CreateChild(TNodRessAnalog::StaticClass(), "Pump", true);
        ASSERT_NE(pump, nullptr);
        TNod* open = pump->CreateChild(TNodPropIOInBoolean::StaticClass(), "Open", true);
        TNod* hidden = pump->CreateChild(TNodPropIOInBoolean::StaticClass(), "Hidden", true);
        // The enabled bit is what makes an input public: it is set on Open and cleared on Hidden.
        // The complement is an int after promotion, so it is cast back to the width of the
        // attribute byte.
        open->SetAttrib(open->Attrib() | kAttrEnabled);
        hidden->SetAttrib(hidden->Attrib() & static_cast<std::uint8_t>(~kAttrEnabled));
        ASSERT_NE(process->ChildByName("Set")->CreateChild(TNodFolder::StaticClass(), "Pumps", true), nullptr);
        setpoint = process->CreateChild(TNodVarDouble::StaticClass(), "Setpoint", true);
        page = static_cast<TPickerPage*>(TNod::Create(TPickerPage::StaticClass(), "Page", *process));
        ASSERT_NE(page, nullptr);
    }

    // Every item of the tree for the mask and level: its path of captions ("Sets/Pumps") and its value.
    std::map<std::string, std::string> Items(std::uint32_t mask, std::uint8_t level = kAdmin)
    {
        // Builds a new tree on each call, so a test that changes nodes between two calls sees what
        // the explorer makes of the change. Siblings are walked in the loop and children by
        // recursion. Two items with the same caption path would share one entry, the later value
        // replacing the earlier.
        THTMLPublicVarTree tree(*explorer, mask, level, "T");
        std::map<std::string, std::string> items;
        const std::function<void(const THTMLTreeItem*, const std::string&)> walk
            = [&](const THTMLTreeItem* item, const std::string& above) {
                  for (; item != nullptr; item = item->next) {
                      const std::string path = above.empty() ? item->caption : above + "/" + item->caption;
                      items[path] = item->value;
                      walk(item->firstChild, path);
                  }
              };
        walk(tree.FirstRoot(), "");
        return items;
    }
    // Keeps only the values that can be chosen. Headings and folders that are listed just to reach
    // something below them have an empty value and drop out.
    std::set<std::string> Offered(std::uint32_t mask, std::uint8_t level = kAdmin)
    {
        std::set<std::string> offered;
        for (const auto& [path, value] : Items(mask, level))
            if (!value.empty()) offered.insert(value);
        return offered;
    }
    // The page's writer run by the server for a user of the level.
    std::string Written(
        std::function<void(THTMLBuffer&)> writer, std::uint8_t level = kAdmin, std::string_view body = {})
    {
        // The page keeps the writer, but it runs inside the ShellPage call, so a writer may
        // capture the caller's locals by reference as long as a later request does not run it
        // again.
        page->writer = std::move(writer);
        return ShellPage(*root, "/vexo/Page", level, body).bytes;
    }

    TMainFiche* main = nullptr;
    TNodRoot* root = nullptr;
    TNodFolderExplore* explorer = nullptr;
    TNod* process = nullptr;
    TNod* setpoint = nullptr;
    TNod* pump = nullptr;
    TPickerPage* page = nullptr;
};

// ---- The explorer folder and its tree

TEST_F(PickerTest, TheProcessMakesTheExplorerFolderOfItsOwnClass)
{
    TNod* child = process->ChildByName("Explore");
    EXPECT_EQ(child, explorer);
    EXPECT_EQ(child->GetClassCode(), 546);
    EXPECT_EQ(child->Class().Info().kind, 1);
    EXPECT_EQ(HTMLIntlText(child->Class().Info().caption), "Explorer");
}

TEST_F(PickerTest, TheVariableExplorerLeavesOutTheTraceBlocksThatTheObjectPickerAdds)
{
    // The two masks differ by the trace blocks inside resources (0x8) only.
    EXPECT_EQ(TExploreMask::ObjectPicker ^ TExploreMask::VariableExplorer, TExploreMask::ResourceTraces);
    // Items keeps the headings, which carry no value of their own, while Offered below drops them.
    // The headings are therefore checked on the first and the selectable paths on the second.
    const auto variables = Items(TExploreMask::VariableExplorer);
    for (const char* heading : { "Ressource", "Users", "System", "Network", "Sets", "Others" })
        EXPECT_EQ(variables.count(heading), 1u) << heading;
    EXPECT_EQ(variables.count("Nod"), 0u) << "no class tree";
    EXPECT_EQ(variables.count("Histories"), 0u);
    const std::set<std::string> offered = Offered(TExploreMask::VariableExplorer);
    for (const char* path : { ":vexo.Set.Pumps", ":vexo.Setpoint", ":vexo.RESS.Area.Pump", ":vexo.RESS.Area.Pump.Open",
             ":vexo.RESS.Area", ":System.Config", ":Net.LAN" })
        EXPECT_EQ(offered.count(path), 1u) << path;
    // The explorer itself and the folders the sections stand for are not offered.
    for (const char* absent : { ":vexo.Explore", ":vexo.Set", ":vexo.RESS", ":vexo.RESS.Area.Pump.Hidden", ":vexo" })
        EXPECT_EQ(offered.count(absent), 0u) << absent;
}

TEST_F(PickerTest, MasksChooseWhatCarriesAValue)
{
    struct TCase {
        std::uint32_t mask;
        const char* folder; // the value of the resource folder ("absent" when not listed)
        const char* resource;
        bool io; // the public input is listed
        bool sets;
    };
    // Mask 1 gives resources a value and lists their folder with an empty one, because the folder
    // is needed to reach them. Mask 2 does the reverse. Mask 7 gives both a value and adds the
    // public input. Mask 0x4000 lists the sets and no resource at all.
    for (const TCase& c :
        { TCase { 1, "", ":vexo.RESS.Area.Pump", false, false }, TCase { 2, ":vexo.RESS.Area", "", false, false },
            TCase { 7, ":vexo.RESS.Area", ":vexo.RESS.Area.Pump", true, false },
            TCase { 0x4000, "absent", "absent", false, true } }) {
        const auto items = Items(c.mask);
        // Tells a node that is listed without a value, "", from one that is not listed, "absent";
        // at alone would throw for the second.
        const auto value
            = [&items](const char* path) { return items.count(path) != 0 ? items.at(path) : std::string("absent"); };
        EXPECT_EQ(value("Ressource/Area"), c.folder) << c.mask;
        EXPECT_EQ(value("Ressource/Area/Pump"), c.resource) << c.mask;
        EXPECT_EQ(items.count("Ressource/Area/Pump/Open") != 0, c.io) << c.mask;
        EXPECT_EQ(items.count("Sets") != 0, c.sets) << c.mask;
    }
    const auto classes = Items(TExploreMask::ClassTree);
    ASSERT_EQ(classes.count("Nod"), 1u);
    bool explorerClass = false;
    // The class tree carries codes of four digits, so 546 appears as "0546". Only the value is
    // searched for, so the place of the class in the tree is left open.
    for (const auto& [path, value] : classes) explorerClass = explorerClass || value == "0546";
    EXPECT_TRUE(explorerClass) << "the class tree lists the explorer's own class by its code";
    // A guest reads no system section.
    EXPECT_EQ(Items(TExploreMask::VariableExplorer, 1).count("System"), 0u);
}

TEST_F(PickerTest, TheResourcesShownFollowEveryChangeOfTheTreeBetweenTwoPages)
{
    // The explorer keeps the resource folder's shape between pages: each change below must show on the next.
    TNod* area = process->ChildByName("RESS")->ChildByName("Area");
    TNod* open = pump->ChildByName("Open");
    // Mask 7 lists folders, resources and public inputs, so each kind of change made below is
    // visible in the paths.
    const auto shown = [this] {
        std::set<std::string> paths;
        for (const auto& [path, value] : Items(7)) paths.insert(path);
        return paths;
    };
    ASSERT_EQ(shown().count("Ressource/Area/Pump/Open"), 1u);
    struct TStep {
        const char* what;
        std::function<void()> change;
        const char* present; // a path that must be listed after the change, or ""
        const char* absent; // a path that must not be, or ""
    };
    // Filled by the first step and used by later ones through the capture by reference, so the
    // steps depend on their order. The last step frees the pump, after which its pointer must not
    // be used.
    TNod* valve = nullptr;
    const TStep steps[] = {
        { "a new resource", [&] { valve = area->CreateChild(TNodRessAnalog::StaticClass(), "Valve", true); },
            "Ressource/Area/Valve", "" },
        { "a resource inside a resource",
            [&] { (void)valve->CreateChild(TNodRessAnalog::StaticClass(), "Inner", true); },
            "Ressource/Area/Valve/Inner", "" },
        { "an input disabled", [&] { open->SetAttrib(open->Attrib() & static_cast<std::uint8_t>(~kAttrEnabled)); },
            "Ressource/Area/Pump", "Ressource/Area/Pump/Open" },
        { "an input enabled", [&] { open->SetAttrib(open->Attrib() | kAttrEnabled); }, "Ressource/Area/Pump/Open", "" },
        { "a resource renamed", [&] { pump->SetName("Pump2"); }, "Ressource/Area/Pump2/Open", "Ressource/Area/Pump" },
        { "a resource moved out of its folder",
            [&] { ASSERT_TRUE(valve->MoveTo(process->ChildByName("RESS"), false, "Valve")); }, "Ressource/Valve/Inner",
            "Ressource/Area/Valve" },
        { "a resource freed", [&] { area->FreeChild(*pump); }, "Ressource/Area", "Ressource/Area/Pump2" },
    };
    // Paths are compared as whole keys of the set, so "Ressource/Area/Pump" counts as gone after
    // the rename although "Ressource/Area/Pump2" begins with the same text.
    for (const TStep& step : steps) {
        step.change();
        const std::set<std::string> paths = shown();
        if (*step.present != '\0') {
            EXPECT_EQ(paths.count(step.present), 1u) << step.what;
        }
        if (*step.absent != '\0') {
            EXPECT_EQ(paths.count(step.absent), 0u) << step.what;
        }
    }
}

TEST_F(PickerTest, TraceBlocksHistoriesAndResourceTypesHaveTheirPlaces)
{
    TNod* fnct = pump->ChildById(TRessProp::FNCT);
    ASSERT_NE(fnct, nullptr);
    // The trace block is created under the resource's own function folder, two levels below the
    // pump, while the picker is expected to show it directly under the pump.
    TNod* trace = fnct->CreateChild(TNodFnctTraceAnalog::StaticClass(), "T1", true);
    ASSERT_NE(trace, nullptr);
    const std::string tracePath = trace->GetRootPath();
    // True when the value stands directly below the prefix. The prefix ends with a slash, so a
    // path with another slash after it lies deeper and does not count.
    const auto hasValue
        = [](const std::map<std::string, std::string>& items, const std::string& prefix, const std::string& value) {
              for (const auto& [path, v] : items)
                  if (v == value && path.rfind(prefix, 0) == 0 && path.find('/', prefix.size()) == std::string::npos)
                      return true;
              return false;
          };
    // Under a resource: its inputs and, for the object picker, its trace blocks; never the resource's own
    // folders (its blocks, its notes) as if they were resources.
    const auto variables = Items(TExploreMask::VariableExplorer);
    const auto objects = Items(TExploreMask::ObjectPicker);
    EXPECT_FALSE(hasValue(variables, "Ressource/Area/Pump/", tracePath));
    EXPECT_TRUE(hasValue(objects, "Ressource/Area/Pump/", tracePath));
    // Nothing below the function folder may be offered in either tree except the trace block
    // itself. An empty value passes, since it cannot be chosen.
    for (const auto* items : { &variables, &objects })
        for (const auto& [path, value] : *items)
            EXPECT_TRUE(value.empty() || value == tracePath || value.rfind(":vexo.RESS.Area.Pump.FNCT", 0) != 0)
                << path << " = " << value;
    EXPECT_EQ(Offered(TExploreMask::ObjectPicker).count(pump->GetRootPath() + ".Info"), 0u);
    // "Histories": the trace block under its resource, which is not chosen itself.
    const auto histories = Items(TExploreMask::Histories);
    bool grouped = false;
    // For the trace block's entry, the text before the last slash is the path of its parent, which
    // must be listed with an empty value. The prefix test comes first, so the parent is looked up
    // only for an entry below "Histories".
    for (const auto& [path, value] : histories)
        if (value == tracePath)
            grouped = path.rfind("Histories/", 0) == 0 && histories.at(path.substr(0, path.rfind('/'))).empty();
    EXPECT_TRUE(grouped);
    EXPECT_EQ(Items(TExploreMask::Histories | TExploreMask::Sets).count("Histories"), 1u);
    // The resource type catalogue: class codes, the analog resource under its family.
    const auto types = Items(TExploreMask::ResourceTypes);
    std::string analog;
    // Finds the analog resource by its class code and keeps its path. A slash in that path shows
    // that it stands below a family and is not a heading itself.
    for (const auto& [path, value] : types)
        if (value == std::to_string(TNodRessAnalog::StaticClass().Code())) analog = path;
    EXPECT_NE(analog.find('/'), std::string::npos) << analog;
    EXPECT_EQ(types.count(""), 0u) << "no heading without a caption";
    // The sections in their order.
    THTMLPublicVarTree tree(*explorer, 0xFFFFFFFF, kAdmin, "T");
    std::vector<std::string> headings;
    for (const THTMLTreeItem* item = tree.FirstRoot(); item != nullptr; item = item->next)
        headings.push_back(item->caption);
    // A caption that is missing gives the number of headings, one past the last index, so a
    // missing heading counts as standing after all the others.
    const auto at = [&headings](const std::string& caption) {
        return std::find(headings.begin(), headings.end(), caption) - headings.begin();
    };
    ASSERT_EQ(headings.front(), "Ressource");
    EXPECT_EQ(headings.back(), "Nod");
    EXPECT_LT(at("Ressource"), at("Histories"));
    EXPECT_LT(at("Histories"), at("Users"));
    EXPECT_LT(at("Sets"), at("Others"));
    EXPECT_LT(at("Others"), static_cast<std::ptrdiff_t>(headings.size()) - 1);
    // The difference counts Others, Nod and whatever stands between them. With 8 headings and
    // Others at index 5 it is 3, which means one family in between; a result of 2 would mean none.
    EXPECT_GT(headings.size() - at("Others"), 2u) << "the resource type families stand between Others and Nod";
}

TEST_F(PickerTest, TheWindowsTitleAndMaskFollowItsSubPage)
{
    struct TCase {
        const char* path;
        const char* query;
        const char* title;
        const char* present;
        const char* absent;
    };
    // Each row names one value the mask must offer and one it must leave out, so a window that
    // ignored its sub-page and showed everything would fail. The first two rows differ only in the
    // prompt, which replaces the title when it is given. 16384 is 0x4000, the mask for the sets.
    for (const TCase& c :
        {
            TCase { "/vexo/Explore-1", "PROMPT=Pick%20one&SET=16384", "Pick one", ":vexo.Set.Pumps", ":vexo.Setpoint" },
            TCase { "/vexo/Explore-1", "SET=16384", "Explorer", ":vexo.Set.Pumps", ":vexo.Setpoint" },
            TCase { "/vexo/Explore-2", "", "Resources explorer", ":vexo.RESS.Area.Pump.Open", ":vexo.Set.Pumps" },
            TCase { "/vexo/Explore-3", "", "Resources explorer", ":vexo.RESS.Area.Pump", ":vexo.RESS.Area.Pump.Open" },
            TCase { "/vexo/Explore-4", "", "Resource folders explorer", ":vexo.RESS.Area", ":vexo.RESS.Area.Pump" },
            TCase { "/vexo/Explore-6", "", "Sets explorer", ":vexo.Set.Pumps", ":vexo.Setpoint" },
            TCase { "/vexo/Explore", "", "Variable Explorer", ":vexo.Setpoint", ":vexo.Explore\"" },
            TCase { "/vexo/Explore-12", "ITEM=:vexo.Setpoint", "Variable Explorer", ":System.Clock", "Nod" },
        }) {
        // Asked as an installer, the lowest level that gets a filled window. Where an absent text
        // ends in a quote, it matches only a complete value and not a longer path that begins the
        // same way.
        const std::string bytes = ShellPage(*root, c.path, kInstaller, {}, c.query).bytes;
        EXPECT_THAT(bytes, HasSubstr(c.title)) << c.path << "?" << c.query;
        EXPECT_THAT(bytes, HasSubstr(c.present)) << c.path << "?" << c.query;
        EXPECT_THAT(bytes, Not(HasSubstr(c.absent))) << c.path << "?" << c.query;
        EXPECT_THAT(bytes, Not(HasSubstr("src=\"\""))) << "every picture has a source: " << c.path;
    }
    // The set page's window keeps the kinds it names.
    EXPECT_THAT(ShellPage(*root, "/vexo/Explore", kAdmin, {}, "SET=196559").bytes, HasSubstr(":vexo.Set.Pumps"));
    // Below the installers: an empty page, whatever the sub-page.
    for (const char* path : { "/vexo/Explore", "/vexo/Explore-1", "/vexo/Explore-7" })
        EXPECT_THAT(ShellPage(*root, path, kUser).bytes, Not(HasSubstr("WTreeExecute("))) << path;
    EXPECT_THAT(ShellPage(*root, "/vexo/Explore-7", kUser).bytes, Not(HasSubstr("WPicFiles")));
}

// ---- The picture explorer

class PictureExplorerTest : public PickerTest {
protected:
    // The base set-up must run first, since it starts the program and fills in the root that is
    // searched here.
    void SetUp() override
    {
        PickerTest::SetUp();
        images = root->FindPath(":WEB.IMG");
        ASSERT_NE(images, nullptr);
    }
    // Sub-page 7 is the picture explorer. The query can name the folder to show; without one the
    // IMG folder is shown.
    std::string Pictures(std::string_view query = {}, std::uint8_t level = kInstaller)
    {
        return ShellPage(*root, "/vexo/Explore-7", level, {}, query).bytes;
    }
    // Each search resumes one character after the last hit, so the loop always advances and ends
    // when nothing more is found.
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    TNod* images = nullptr;
};

// The picture library's "Picture Explorer" button (command 19, a POST of the library's form) answers the
// picture explorer's window over the web folder's pictures; a user below the explorer's level has no button,
// and the command posted all the same leaves the library as it was.
TEST_F(PictureExplorerTest, TheLibrarysExplorerCommandOpensThePictureExplorer)
{
    ASSERT_NE(WebFileCreate("valve.gif", *images), nullptr);
    const std::string library = ShellPage(*root, "/WEB/QIL~GIF", kInstaller).bytes;
    EXPECT_THAT(library, HasSubstr("BP_19"));
    // The command travels in the body, which makes the request a POST. The same text is given as a
    // query further down and then has no effect.
    const std::string explorer = ShellPage(*root, "/WEB/QIL~GIF", kInstaller, "BP_19=Picture+Explorer").bytes;
    EXPECT_THAT(explorer, HasSubstr("Picture Explorer &quot;IMG&quot;"));
    EXPECT_THAT(explorer, HasSubstr("value=\"/WEB/IMG/valve.gif\""));
    EXPECT_THAT(explorer, HasSubstr("FTP server access"));
    EXPECT_THAT(ShellPage(*root, "/WEB/QIL~GIF", kInstaller, {}, "BP_19=Picture+Explorer").bytes,
        Not(HasSubstr("Picture Explorer &quot;")))
        << "a GET shows the library";

    EXPECT_THAT(ShellPage(*root, "/WEB/QIL~GIF", kUser).bytes, Not(HasSubstr("BP_19")));
    // Posts the command although the page offered this user no button, so it is the level check on
    // the server that is tested and not just the hidden button.
    const std::string user = ShellPage(*root, "/WEB/QIL~GIF", kUser, "BP_19=Picture+Explorer").bytes;
    EXPECT_THAT(user, Not(HasSubstr("Picture Explorer &quot;")));
    EXPECT_THAT(user, HasSubstr("src=\"/QIL0007\"")) << "the library, as it was";
}

TEST_F(PictureExplorerTest, TwelvePicturesMakeTwoRowsOfTenAndTwo)
{
    for (int i = 1; i <= 12; ++i) ASSERT_NE(WebFileCreate("pic" + std::to_string(i) + ".gif", *images), nullptr);
    const std::string bytes = Pictures();
    EXPECT_EQ(Count(bytes, "<tr class=\"WPicRow\">"), 2);
    // The last row runs from its opening tag to the end of the page, so counting in that part
    // gives only the pictures left over after the first ten.
    const std::size_t second = bytes.rfind("<tr class=\"WPicRow\">");
    EXPECT_EQ(Count(bytes.substr(second), "ondragstart=\"WDD1()\""), 2) << "the second row holds two pictures";
    EXPECT_EQ(Count(bytes, "ondragstart=\"WDD1()\" width=100"), 12);
    EXPECT_THAT(bytes, HasSubstr("Picture Explorer &quot;IMG&quot;"));
    EXPECT_THAT(bytes, HasSubstr("value=\"/WEB/IMG/pic1.gif\"")) << bytes;
    EXPECT_THAT(bytes, HasSubstr("FTP server access"));
    EXPECT_THAT(bytes, Not(HasSubstr("src=\"\"")));
}

TEST_F(PictureExplorerTest, AFolderOutsideTheWebFolderFallsBackToThePictures)
{
    // The name holds characters that have a meaning in HTML, so the page must escape it to show it
    // as text.
    TNodWEBFolder* sub = WebFolderCreate("Skins & <Logos>", *images);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(WebFileCreate("logo.gif", *sub), nullptr);
    ASSERT_NE(WebFileCreate("top.gif", *images), nullptr);
    // The sub-folder is offered (escaped), its own page shows its picture and the way back up.
    std::string bytes = Pictures();
    EXPECT_THAT(bytes, HasSubstr("Skins &amp; &lt;Logos&gt;"));
    EXPECT_THAT(bytes, Not(HasSubstr("<Logos>")));
    // The folder is named by its node path with dots. In the link to the parent the dot comes back
    // encoded as %2E.
    bytes = Pictures("FOLDER=" + sub->GetRootPath());
    EXPECT_THAT(bytes, HasSubstr("logo.gif"));
    EXPECT_THAT(bytes, Not(HasSubstr("top.gif")));
    EXPECT_THAT(bytes, HasSubstr("FOLDER=:WEB%2EIMG\"")) << "the parent cell";
    // Outside the web folder, or no node at all: the pictures folder.
    for (const char* outside : { "FOLDER=:System", "FOLDER=:vexo.Set", "FOLDER=:Nothing.Here", "FOLDER=" }) {
        // top.gif lies only in the pictures folder, so finding it shows that the fallback
        // happened. An existing node outside the web folder, a path without a node and an empty
        // value are all treated alike.
        bytes = Pictures(outside);
        EXPECT_THAT(bytes, HasSubstr("top.gif")) << outside;
        EXPECT_THAT(bytes, HasSubstr("Picture Explorer &quot;IMG&quot;")) << outside;
    }
}

TEST_F(PictureExplorerTest, TheFtpButtonOpensThePicturesOnTheFtpServerOfTheHost)
{
    // Without a Host that names a server, the loopback address; the URL is a script string.
    EXPECT_THAT(Pictures(), HasSubstr("window.open('ftp:\\/\\/127.0.0.1\\/WEB\\/IMG\\/','_blank');"));
}

// A skin picture taken from the web folder by the path the picture explorer drags: a picture of the web
// folder only, for a user who may change the skin.
TEST_F(PictureExplorerTest, ASkinPictureIsTakenFromAPictureOfTheWebFolder)
{
    TNodWEBFile* gif = WebFileCreate("pump.gif", *images);
    ASSERT_NE(gif, nullptr);
    // The length is passed explicitly because the text contains zero bytes, at which a plain C
    // string would end. 13 bytes and the 2 appended ones make the 15 that the page reports after a
    // successful post.
    const std::string bytes = std::string("GIF89a\x10\x00\x0c\x00\x00\x00\x00", 13) + ",;";
    ASSERT_TRUE(gif->SetBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    TNodWEBFile* text = WebFileCreate("notes.txt", *root->FindPath(":WEB"));
    ASSERT_NE(text, nullptr);
    // The text file gets the same bytes as the picture, so its refusal below cannot come from its
    // content.
    ASSERT_TRUE(text->SetBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    auto* welcome = root->FindPath(":vexo.GUI.Skins.Default.Welcome") != nullptr
        ? root->FindPath(":vexo.GUI.Skins.Default.Welcome")->As<TNodVarSkinImg>()
        : nullptr;
    ASSERT_NE(welcome, nullptr);
    // Posts the path in the form field together with the button. The paths are passed with their
    // slashes encoded as %2F because they stand in a form body.
    const auto post = [this](std::string_view path, std::uint8_t level) {
        return ShellPage(*root, "/vexo/GUI/Skins/Default-103", level, "WSkinFrom=" + std::string(path) + "&BP_13=1")
            .bytes;
    };
    // The page offers the field with the picture explorer's icon.
    const std::string page = ShellPage(*root, "/vexo/GUI/Skins/Default-103", kAdmin).bytes;
    EXPECT_THAT(page, HasSubstr("id=\"WSkinFrom_\""));
    EXPECT_THAT(page, HasSubstr("Explore-7"));
    struct TCase {
        const char* path;
        std::uint8_t level;
        const char* said;
    };
    // Three paths fail for an administrator: a file that is no picture, a name that does not exist
    // and a node outside the web folder. The fourth path is valid and fails only through the
    // level. The skin picture must still be unset after each one.
    for (const TCase& c : { TCase { "%2FWEB%2Fnotes.txt", kAdmin, "No picture" },
             TCase { "%2FWEB%2FIMG%2Fnone.gif", kAdmin, "No picture" },
             TCase { "%2Fvexo%2FGUI%2FSkins%2FDefault%2FTitle", kAdmin, "No picture" },
             TCase { "%2FWEB%2FIMG%2Fpump.gif", kUser, "Your level is too low" } }) {
        EXPECT_THAT(post(c.path, c.level), HasSubstr(c.said)) << c.path;
        EXPECT_EQ(welcome->Picture(), nullptr) << c.path;
    }
    // The path refused to the user a moment ago now succeeds for the administrator, and the stored
    // picture is compared byte for byte.
    EXPECT_THAT(post("%2FWEB%2FIMG%2Fpump.gif", kAdmin), HasSubstr("recorded (15 bytes)"));
    ASSERT_NE(welcome->Picture(), nullptr);
    EXPECT_EQ(welcome->Picture()->ToString(), bytes);
}

// ---- Kept pages

// The window's pages asked again in one session, as a browser's window asks them: the second answer comes
// from the kept bytes, and every change of what a page is made from gives a page built anew.
class KeptPageTest : public PictureExplorerTest {
protected:
    void SetUp() override
    {
        // Starts with nothing kept, so the counts below do not depend on pages asked for while the
        // program started. The session carries the user name "Keeper", which a later test uses to
        // find this user and raise the level.
        PictureExplorerTest::SetUp();
        explorer->ForgetKeptPages();
        session = ShellOpenSession(kInstaller, "Keeper");
        ASSERT_NE(session, 0u);
    }
    void TearDown() override
    {
        // The session is ended before the base class tears the program down, in the reverse order
        // of the set-up.
        ShellEndSession(session);
        PictureExplorerTest::TearDown();
    }
    // The page without its head's time (the one part written anew for every answer), its non-breaking
    // spaces as blanks.
    static std::string Untimed(std::string bytes)
    {
        // Six characters are replaced by one blank, and the search goes on after that blank.
        for (std::size_t at = bytes.find("&nbsp;"); at != std::string::npos; at = bytes.find("&nbsp;", at + 1))
            bytes.replace(at, 6, " ");
        const std::string mark = "gWSiteTime=\"";
        const std::size_t at = bytes.find(mark);
        // Erases from behind the opening quote up to the closing one. The count is the position of
        // the closing quote less the start of the text, so the empty quotes stay in the page and
        // two pages can be compared whole.
        if (at != std::string::npos)
            bytes.erase(at + mark.size(), bytes.find('"', at + mark.size()) - at - mark.size());
        return bytes;
    }
    // Goes through the fixture's one session each time, because kept pages are tied to a session;
    // ShellPage is not used here.
    std::string Ask(std::string_view path, std::string_view query = {}, std::string_view host = {})
    {
        return Untimed(ShellSessionPage(*root, session, path, query, host).bytes);
    }
    // The same page built anew, every kept page dropped first.
    std::string Fresh(std::string_view path, std::string_view query = {}, std::string_view host = {})
    {
        // Dropping the kept pages first forces the same request to be built again, which gives a
        // reference to compare a kept answer with.
        explorer->ForgetKeptPages();
        return Ask(path, query, host);
    }
    std::uint32_t session = 0;
};

TEST_F(KeptPageTest, ThePageAskedAgainIsAnsweredFromItsKeptBytesAsTheyWereBuilt)
{
    for (int i = 1; i <= 3; ++i) ASSERT_NE(WebFileCreate("pic" + std::to_string(i) + ".gif", *images), nullptr);
    for (const char* path : { "/vexo/Explore-3", "/vexo/Explore-2", "/vexo/Explore-7", "/vexo/Explore" }) {
        const std::string built = Fresh(path);
        ASSERT_THAT(built, HasSubstr("</html>")) << path;
        // The counter is read after the page was built, so the two requests that follow must raise
        // it by exactly two. Equal bytes alone would not prove where an answer came from.
        const std::uint64_t answers = explorer->KeptPageAnswers();
        EXPECT_EQ(Ask(path), built) << path;
        EXPECT_EQ(Ask(path), built) << path;
        EXPECT_EQ(explorer->KeptPageAnswers(), answers + 2) << path;
    }
    // The head's time is the answer's own.
    const std::string timed = ShellSessionPage(*root, session, "/vexo/Explore-3").bytes;
    EXPECT_THAT(timed, HasSubstr("gWSiteTime=\"" + HTMLSiteTimeScriptText() + "\""));
    // A value the window does not show changes nothing: still the kept bytes.
    const std::string before = Ask("/vexo/Explore-3");
    const std::uint64_t answers = explorer->KeptPageAnswers();
    // The setpoint is a variable and sub-page 3 shows resources, so the change must not discard
    // the kept page.
    ASSERT_TRUE(setpoint->SetValueText("13"));
    EXPECT_EQ(Ask("/vexo/Explore-3"), before);
    EXPECT_EQ(explorer->KeptPageAnswers(), answers + 1);
}

TEST_F(KeptPageTest, EveryChangeOfWhatThePageShowsGivesItAnew)
{
    TNod* area = process->ChildByName("RESS")->ChildByName("Area");
    TNod* open = pump->ChildByName("Open");
    TNodWEBFile* first = WebFileCreate("first.gif", *images);
    ASSERT_NE(first, nullptr);
    TNod* web = root->FindPath(":WEB");
    TNodUser* keeper = UsersFolder() != nullptr ? UsersFolder()->FindOrClaim("Keeper") : nullptr;
    ASSERT_NE(keeper, nullptr);
    TNodUser* other = UsersFolder()->CreateUser("Other", TUserLevel::User);
    ASSERT_NE(other, nullptr);
    // Writes a level through the node's property. An ASSERT in here leaves only this lambda, not
    // the test that calls it.
    const auto level = [](TNod& node, std::int32_t id, std::int32_t value) {
        QodValue v;
        QodSetLong(v, value);
        ASSERT_TRUE(node.SetPropValue(id, v));
    };
    struct TStep {
        const char* what;
        const char* path;
        std::function<void()> change;
        const char* present; // must be in the page after the change ("" none)
        const char* absent; // must not be ("" none)
    };
    // Both are set by one step and used by a later one, so the steps cannot be reordered. The same
    // holds for names: after the first step the pump's paths read Pump2.
    TNod* valve = nullptr;
    TNodWEBFile* second = nullptr;
    TNod* skinPicture = root->FindPath(":vexo.GUI.Skins.Default.ActBar");
    ASSERT_NE(skinPicture, nullptr);
    // The two steps on levels belong together: raising the web folder's read level to
    // administrator hides the pictures from the installer, and raising this user to administrator
    // brings them back. Steps without an expected text, such as a resource moved among its
    // siblings, are judged only by the comparisons in the loop.
    const TStep steps[] = {
        { "a resource renamed", "/vexo/Explore-3", [&] { ASSERT_TRUE(pump->Rename("Pump2")); }, ":vexo.RESS.Area.Pump2",
            ":vexo.RESS.Area.Pump\"" },
        { "a new resource", "/vexo/Explore-3",
            [&] { valve = area->CreateChild(TNodRessAnalog::StaticClass(), "Valve", true); }, ":vexo.RESS.Area.Valve",
            "" },
        { "a resource moved", "/vexo/Explore-3", [&] { ASSERT_TRUE(valve->MoveInSiblings(1)); }, "", "" },
        { "an input disabled", "/vexo/Explore-2", [&] { ASSERT_TRUE(open->SetEnabled(false)); }, "",
            ":vexo.RESS.Area.Pump2.Open" },
        { "an input enabled", "/vexo/Explore-2", [&] { open->SetAttrib(open->Attrib() | kAttrEnabled); },
            ":vexo.RESS.Area.Pump2.Open", "" },
        { "a resource deleted", "/vexo/Explore-3", [&] { area->FreeChild(*valve); }, "", ":vexo.RESS.Area.Valve" },
        { "a picture added", "/vexo/Explore-7",
            [&] { ASSERT_NE(second = WebFileCreate("second.gif", *images), nullptr); }, "second.gif", "" },
        { "a picture renamed", "/vexo/Explore-7", [&] { ASSERT_TRUE(first->Rename("renamed.gif")); }, "renamed.gif",
            "first.gif" },
        { "a picture's web name", "/vexo/Explore-7", [&] { first->SetWebName("Shown-name"); }, "Shown-name", "" },
        { "a picture removed", "/vexo/Explore-7", [&] { images->FreeChild(*second); }, "", "second.gif" },
        { "the web folder's read level", "/vexo/Explore-7", [&] { level(*web, TWebFolderProp::ReadAcces, kAdmin); }, "",
            "renamed.gif" },
        { "the user's level", "/vexo/Explore-7", [&] { level(*keeper, TUserProp::Kind, kAdmin); }, "renamed.gif", "" },
        { "another user disabled (its picture)", "/vexo/Explore-1", [&] { ASSERT_TRUE(other->SetBool(false)); }, "",
            "" },
        { "a skin picture", "/vexo/Explore-7",
            [&] {
                // The picture is 13 + 2 = 15 bytes long, the number that stands behind ActBar in
                // the expected address. Once an empty buffer is stored, the address must appear
                // without the number.
                TBuffer gif;
                gif.AddStr(std::string("GIF89a\x10\x00\x0c\x00\x00\x00\x00", 13) + ",;");
                ASSERT_TRUE(skinPicture->SetBLOB(&gif));
            },
            "Skins/Default/ActBar-15", "" },
        { "the skin renamed", "/vexo/Explore-7", [&] { ASSERT_TRUE(skinPicture->Parent()->Rename("Night")); },
            "Skins/Night/ActBar-15", "Skins/Default" },
        { "the skin's picture taken back", "/vexo/Explore-7",
            [&] {
                TBuffer empty;
                ASSERT_TRUE(skinPicture->SetBLOB(&empty));
            },
            "Skins/Night/ActBar\"", "ActBar-15" },
        { "the language", "/vexo/Explore-7", [&] { IntlSetLanguage(kLanguageFrench); }, "Explorateur", "" },
    };
    for (const TStep& step : steps) {
        // Asked twice before the change, so a kept page certainly exists that could wrongly be
        // given out afterwards.
        const std::string before = Ask(step.path, "SET=1024");
        ASSERT_EQ(Ask(step.path, "SET=1024"), before) << step.what << ": kept";
        step.change();
        const std::string after = Ask(step.path, "SET=1024");
        EXPECT_NE(after, before) << step.what;
        // Differing from the old page is not enough: the answer must equal one built with nothing
        // kept, or a page that was only partly renewed would pass.
        EXPECT_EQ(after, Fresh(step.path, "SET=1024")) << step.what << ": the same as a page built anew";
        if (*step.present != '\0') {
            EXPECT_THAT(after, HasSubstr(step.present)) << step.what;
        }
        if (*step.absent != '\0') {
            EXPECT_THAT(after, Not(HasSubstr(step.absent))) << step.what;
        }
    }
    // The language is set for the whole program and the last step leaves it French, so it is put
    // back here.
    IntlSetLanguage(kLanguageEnglish);
}

TEST_F(KeptPageTest, TheRequestChoosesItsOwnPage)
{
    TNodWEBFolder* sub = WebFolderCreate("Logos", *images);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(WebFileCreate("logo.gif", *sub), nullptr);
    // Kept in a local that outlives the table below, because the table stores only the pointer
    // from c_str.
    const std::string folder = "FOLDER=" + sub->GetRootPath();
    struct TCase {
        const char* what;
        const char* path;
        const char* query;
        const char* host;
        const char* present;
    };
    // Each asked twice, the second answer from its kept bytes: every one its own page.
    const TCase cases[] = {
        { "the pictures", "/vexo/Explore-7", "", "", "Picture Explorer &quot;IMG&quot;" },
        { "another folder", "/vexo/Explore-7", folder.c_str(), "", "logo.gif" },
        { "another host", "/vexo/Explore-7", "", "plant.example", "ftp:\\/\\/plant.example\\/WEB" },
        { "a prompt", "/vexo/Explore-1", "PROMPT=First&SET=16384", "", "First" },
        { "another prompt", "/vexo/Explore-1", "PROMPT=Second&SET=16384", "", "Second" },
        { "another mask", "/vexo/Explore-1", "PROMPT=Second&SET=1", "", ":vexo.RESS.Area.Pump" },
        { "another sub-page", "/vexo/Explore-4", "", "", "Resource folders explorer" },
    };
    // The rows differ in path, query or host. If the choice of a kept page ignored one of these, a
    // row would get the bytes of another and miss its text, such as "First" where "Second" is
    // expected.
    for (int round = 0; round < 2; ++round)
        for (const TCase& c : cases) {
            const std::string bytes = Ask(c.path, c.query, c.host);
            EXPECT_THAT(bytes, HasSubstr(c.present)) << c.what << " round " << round;
        }
    // Another session (another user's page) is never answered from this one's.
    const std::uint32_t other = ShellOpenSession(kAdmin);
    const std::string theirs = ShellSessionPage(*root, other, "/vexo/Explore-3").bytes;
    EXPECT_THAT(theirs, HasSubstr(WebSessionPath(other) + "/vexo/Explore-3"));
    EXPECT_THAT(theirs, Not(HasSubstr(WebSessionPath(session))));
    ShellEndSession(other);
    // Memory stays bounded: a few pages, the most recent.
    EXPECT_LE(explorer->KeptPageCount(), TNodFolderExplore::kKeptPagesMax);
}

TEST_F(KeptPageTest, APostIsNeverAnsweredFromKeptBytes)
{
    const std::string built = Ask("/vexo/Explore-3");
    const std::uint64_t answers = explorer->KeptPageAnswers();
    // The body is the last argument, behind the query and the host, which stay empty. The page is
    // already kept at this point, so an unchanged counter shows that the post was built anew.
    const std::string posted = Untimed(ShellSessionPage(*root, session, "/vexo/Explore-3", {}, {}, "WExplore=").bytes);
    EXPECT_EQ(explorer->KeptPageAnswers(), answers);
    EXPECT_THAT(posted, HasSubstr("Resources explorer"));
    EXPECT_EQ(posted, Ask("/vexo/Explore-3")) << "the form posted nothing to apply";
    // Below the installers the window is empty, whatever was kept for others.
    const std::uint32_t user = ShellOpenSession(kUser);
    EXPECT_THAT(ShellSessionPage(*root, user, "/vexo/Explore-3").bytes, Not(HasSubstr("WTreeExecute(")));
    ShellEndSession(user);
}

// ---- Field writers

TEST_F(PickerTest, ThePickerFieldIsAnInputNamedByTheNodeAndADropIconThatOpensTheWindow)
{
    ASSERT_TRUE(setpoint->SetValueText("12"));
    // The text for the kind holds markup characters on purpose, so the escaping can be checked
    // below.
    const std::string bytes = Written([this](THTMLBuffer& html) {
        ExploreRenderPickerField(html, *setpoint, 0, "Pumps & <valves>", 30, TExploreMask::ObjectPicker);
    });
    // The input and its icon share one identifier: the input's has an underscore appended and the
    // icon's is the bare one, so both forms are looked for.
    const std::string id = ExploreFieldId(*setpoint);
    EXPECT_THAT(bytes, HasSubstr("id=\"" + id + "_\" name=\":vexo.Setpoint\" value=\"12\" size=30"));
    EXPECT_THAT(bytes, HasSubstr("id=\"" + id + "\""));
    EXPECT_THAT(bytes, HasSubstr("class=\"WDDIconDrop\" ondragover=\"WDD2()\" ondrop=\"WDD3()\""));
    EXPECT_THAT(bytes, HasSubstr("WFExplorateur"));
    // 196559 is the value of the object picker mask handed to the writer above; the window
    // receives it as its SET parameter.
    EXPECT_THAT(bytes, HasSubstr("SET=196559"));
    EXPECT_THAT(bytes, HasSubstr("width=400,height=400"));
    EXPECT_THAT(bytes, HasSubstr("(Kind: Pumps &amp; &lt;valves&gt;)"));
    EXPECT_THAT(bytes, Not(HasSubstr("<valves>")));
}

TEST_F(PickerTest, ATypePickerShowsTheClassCaptionAndForgetsAnUnknownCode)
{
    TNod* code = page->CreateChild(TNodVarLong::StaticClass(), "Code", true);
    ASSERT_NE(code, nullptr);
    // The picker finds its node as a child of the page by ID, so the node needs one before the
    // page is written.
    code->SetID(5);
    struct TCase {
        std::int32_t value;
        const char* shown;
        std::int32_t after;
    };
    // Writing the picker can change the node: a code that belongs to no class, 9999 or -3, is set
    // back to 0 and shows no kind, while 546 stays and shows its caption. Zero simply remains
    // zero.
    for (const TCase& c :
        { TCase { 546, "(Kind: Explorer)", 546 }, TCase { 9999, "", 0 }, TCase { -3, "", 0 }, TCase { 0, "", 0 } }) {
        ASSERT_TRUE(code->SetLong(c.value));
        const std::string bytes
            = Written([&code](THTMLBuffer& html) { ExploreRenderObjTypePicker(html, "", code->ID()); });
        EXPECT_THAT(bytes, HasSubstr("Object type explorer")) << c.value;
        EXPECT_THAT(bytes, HasSubstr("size=5")) << c.value;
        if (*c.shown != 0)
            EXPECT_THAT(bytes, HasSubstr(c.shown)) << c.value;
        else
            EXPECT_THAT(bytes, Not(HasSubstr("(Kind:"))) << c.value;
        EXPECT_EQ(code->GetLong(), c.after) << c.value;
    }
}

TEST_F(PickerTest, WritersWriteNothingForAMissingChildOrWithoutExplorer)
{
    // No child of the page has the ID 77. The final text proves that the writer ran to its end,
    // and the comparison with the whole page shows that nothing came before it.
    const std::string missing = Written([](THTMLBuffer& html) {
        ExploreRenderObjPicker(html, "", 77);
        ExploreRenderRessPicker(html, "", 77);
        ExploreRenderLibPicker(html, "L", 77);
        ExploreRenderTypePicker(html, "T", 77, 0, 1);
        html.WritePickerRowIntl(93748, 77, 20);
        html.Text("END");
    });
    EXPECT_EQ(missing, "END") << "a picker for a missing child writes nothing";
    // The explorer gone (a tree without one): every writer writes nothing, the rows fall back.
    ASSERT_TRUE(process->DeleteChild(explorer));
    ASSERT_EQ(ExplorerFolder(), nullptr);
    const std::string without = Written([this](THTMLBuffer& html) {
        ExploreRenderPickerField(html, *setpoint, 0, "x", 10, 1);
        ExploreToolbarButton(html, 0, "", 1);
        ExploreIconImg(html, *setpoint, false, 0);
        html.WriteNodLinkedValue(setpoint, 10, 0);
    });
    EXPECT_THAT(without, Not(HasSubstr("WID_")));
    EXPECT_THAT(without, Not(HasSubstr("WFExplorateur")));
}

TEST_F(PickerTest, ToolbarButtonAndDraggableImagesCarryTheirValues)
{
    const std::string bytes = Written([this](THTMLBuffer& html) {
        ExploreToolbarButton(html, 0, "", 0x4000);
        // The draggable images are written inside a form, which is opened without closing it in
        // this writer.
        html.FormBeginPlain("Picks", html.PageNod(), 0, 0);
        // The same node is written once with each value of the flag, and both notations of its
        // path are expected: with dots, and with slashes as in an address.
        ExploreIconImg(html, *setpoint, false, 0);
        ExploreIconImg(html, *setpoint, true, 0);
    });
    EXPECT_THAT(bytes, HasSubstr("WFExplorateur"));
    EXPECT_THAT(bytes, HasSubstr("width=400,height=800"));
    // 16384 is the decimal form of the mask 0x4000 passed to the toolbar button above.
    EXPECT_THAT(bytes, HasSubstr("SET=16384"));
    EXPECT_THAT(bytes, HasSubstr("value=\":vexo.Setpoint\""));
    EXPECT_THAT(bytes, HasSubstr("value=\"/vexo/Setpoint\""));
}

// ---- The linked-value editor

class LinkedValueTest : public PickerTest {
protected:
    void SetUp() override
    {
        PickerTest::SetUp();
        input = page->CreateChild(TNodPropIOInAnalog::StaticClass(), "In", true);
        ASSERT_NE(input, nullptr);
        // The link is not created here: it comes with the input, so a missing one stops the
        // set-up.
        link = NodLinkOf(*input);
        ASSERT_NE(link, nullptr);
        // The value is given before any link exists. Reading 42 from the input later shows that it
        // comes through the link.
        ASSERT_TRUE(setpoint->SetValueText("42"));
    }
    // Writes the editor of the one input, by default for an administrator; a body turns the
    // request into a post, which the page applies before the writer runs.
    std::string Editor(std::uint8_t level = kAdmin, std::string_view body = {})
    {
        return Written([this](THTMLBuffer& html) { html.WriteNodLinkedValue(input, 10, 0); }, level, body);
    }
    TNod* input = nullptr;
    TNodAlias* link = nullptr;
};

TEST_F(LinkedValueTest, TheValueIsEditableOnlyWhileTheLinkHoldsNoTarget)
{
    std::string bytes = Editor();
    const std::string linkId = ExploreFieldId(*link);
    EXPECT_THAT(bytes, HasSubstr("id=\"" + linkId + "_\" name=\"" + link->GetRootPath() + "\""));
    // The editable value is recognised by a field named with the input's own path. Once a target
    // is set, that name must vanish from the page, while the link's field stays.
    EXPECT_THAT(bytes, HasSubstr("name=\"" + input->GetRootPath() + "\"")) << "the free value is an input";
    EXPECT_THAT(bytes, HasSubstr("_Explore"));
    // Linked: the value is read-only, the target's path stands in the link's box.
    ASSERT_TRUE(link->SetValueText(":vexo.Setpoint"));
    bytes = Editor();
    EXPECT_THAT(bytes, HasSubstr("value=\":vexo.Setpoint\""));
    EXPECT_THAT(bytes, Not(HasSubstr("name=\"" + input->GetRootPath() + "\""))) << bytes;
}

TEST_F(LinkedValueTest, APostedTargetLinksOnlyForAWriterAndOnlyToWhatTheUserReads)
{
    // A user below the input's write level: nothing changes.
    const std::string field = link->GetRootPath();
    (void)Editor(1, field + "=:vexo.Setpoint");
    EXPECT_EQ(link->GetTarget(), nullptr);
    // A target the user may not read is refused: the system node is the installers'.
    (void)Editor(kUser, field + "=:System.Config");
    EXPECT_EQ(link->GetTarget(), nullptr);
    (void)Editor(kAdmin, field + "=:vexo.Setpoint");
    // The same post that was refused at level 1 is accepted here. The input then reads the
    // setpoint's 42, so the link works and is not merely stored.
    EXPECT_EQ(link->GetTarget(), setpoint);
    EXPECT_DOUBLE_EQ(input->GetDouble(), 42);
    // A GET changes nothing.
    (void)ShellPage(*root, "/vexo/Page", kAdmin, {}, field + "=:vexo.RESS.Area.Pump");
    // The query names another node the administrator could link to, so only the kind of request
    // can be the reason that the old target stays.
    EXPECT_EQ(link->GetTarget(), setpoint);
}

} // namespace

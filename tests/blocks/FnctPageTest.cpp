// The block page and the FNCT folder's list of blocks, served by the web server's own dispatch (the road of a
// browser's request: session, levels, posted fields): the header for every user, the diagram from level 3,
// the editors and their INV arrows, and the changes that come only from a POST of the page's own form by a
// user who may write.

#include "blocks/FnctFixtures.h"
#include "blocks/Fnct_Arithmetic.h"
#include "blocks/Fnct_Compare.h"
#include "blocks/Fnct_Gen.h"
#include "blocks/Fnct_Page.h"
#include "blocks/Fnct_Pid.h"
#include "blocks/Fnct_Select.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Property.h"
#include "web/WebTestRequest.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The plant's folder: pages readable from level 1, written from level 3 (as the program's process folder).
class TPlantFolder : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TPlantFolder);
    std::uint8_t ReadLevel() const override { return 1; }
    std::uint8_t WriteLevel() const override { return 3; }
};
DORVAN_NOD_CLASS_DEF(TPlantFolder, TNodFolder, ClassInfo(0, 9310, kDefaultIcon, 0))

// A block with a BLOB parameter beside a plain one.
class TNodFnctTestBlob : public TNodFnct {
public:
    // Gain is the control beside Picture: its row proves that the parameters were drawn, so a
    // missing Picture is a choice of the page and not an empty diagram.
    DORVAN_NOD_CLASS_PROPS(TNodFnctTestBlob);
};
// constinit makes the compiler refuse the table unless it is initialised at compile time, so it
// does not depend on the order in which static objects are constructed.
constinit const TNodPropDecl TNodFnctTestBlob::kProps[] = {
    FnctParam(2, "Picture", TNodPropBLOB::StaticClass),
    FnctParam(3, "Gain", TNodPropDouble::StaticClass),
};
DORVAN_NOD_CLASS_DEF(TNodFnctTestBlob, TNodFnct, ClassInfo(0, 9303, kDefaultIcon, 0))

// The program's page writer gives a resource's FNCT folder the list of its blocks; the test tree has no
// page writer of its own, so this one stands in for that one hook.
class TBlockFolderPages : public TNodPageWriter {
public:
    void WriteDefaultPage(THTMLPage& /*html*/, TNod& /*node*/) override { }
    void WriteFolderPage(THTMLPage& html, TNodFolder& folder) override
    {
        // Folders other than a block folder get no content from this hook.
        if (FnctIsBlockFolder(folder)) FnctWriteFolderPage(html, folder);
    }
    void WriteExplorePage(THTMLPage& /*html*/, TNod& /*node*/) override { }
    void WriteWebActor(TNod& /*node*/, TWebActorContext& /*actor*/) override { }
};

// Puts a resource under a folder with known levels, so that a test picks its user by number: 1
// reads, 2 still may not write, 3 writes. The blocks under test live in this resource's own
// folder, while the variables used as link sources come from the base fixture's plant.
class FnctPage : public TFnctTest {
protected:
    void SetUp() override
    {
        TFnctTest::SetUp();
        // Installed before any request, since the folder tests get their list of blocks through
        // this writer.
        root->TreeContext()->SetPageWriter(&pages);
        registry.Register(TNodFnctTestBlob::StaticClass());
        site = root->CreateChild(TPlantFolder::StaticClass(), "Site", true);
        ASSERT_NE(site, nullptr);
        ress = Make<TNodRessDIY>("R2", site);
        ASSERT_NE(ress, nullptr);
        // The resource brings its FNCT folder with it, so it is looked up by id rather than made.
        blocks = ress->ChildById(TRessProp::FNCT);
        ASSERT_NE(blocks, nullptr);
    }
    // Sends one request as a user of the given level and returns the page. A body is enough to
    // make it a POST; the post flag is for requests that carry their fields in the query alone,
    // such as the INV and ITEM ones, which without it go out as a GET.
    std::string Page(std::string_view path, std::uint8_t level, std::string_view body = {}, std::string_view query = {},
        bool post = false)
    {
        TWebTestRequest request(*root);
        request.Path(path).UserLevel(level);
        if (!query.empty()) request.Query(query);
        if (!body.empty()) request.Body(body);
        if (post) request.Post();
        // The texts as a person reads them: the page writes their blanks as non-breaking spaces.
        std::string page = request.Run();
        // Each entity shrinks to one blank, so the search goes on one character after it. Without
        // this step, expected texts with blanks such as "Function Addition" would not match.
        for (std::size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at + 1))
            page.replace(at, 6, " ");
        return page;
    }
    static std::string Url(const TNod& node, int subPage = 0)
    {
        // A sub-page is the number after a dash: -4 on a block lists its child blocks, and -5 to
        // -8 on the folder move up, move down, duplicate and delete. Zero means the plain page.
        return node.GetPath() + (subPage > 0 ? "-" + std::to_string(subPage) : std::string());
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        // The names come in sibling order, not sorted, which is what lets a test see a block move.
        for (TNod* child = blocks->FirstChild(); child != nullptr; child = child->NextSibling())
            names.push_back(child->GetName());
        return names;
    }
    // Makes the block in this fixture's resource under Site, where the levels 1 and 3 apply.
    template <class T> T* Block(std::string_view name) { return MakeBlock<T>(name, blocks); }

    TBlockFolderPages pages;
    TNod* site = nullptr;
    TNodRess* ress = nullptr;
    TNod* blocks = nullptr;
};

TEST_F(FnctPage, EveryUserSeesTheHeaderTheDiagramComesFromLevelThree)
{
    auto* add = Block<TNodFnctArithmeticPlus>("F0001");
    // No cycle runs in this test, so the sum 2 + 3.5 can reach Out only through the page request
    // itself. It is expected as 5,5 because the page writes a decimal comma.
    ASSERT_TRUE(add->GetInput(1)->SetDouble(2));
    ASSERT_TRUE(add->GetInput(2)->SetDouble(3.5));
    const std::string guest = Page(Url(*add), 1);
    EXPECT_THAT(guest, HasSubstr("F0001: Function Addition"));
    EXPECT_THAT(guest, Not(HasSubstr("FnctBlock")));
    const std::string installer = Page(Url(*add), 3);
    EXPECT_THAT(installer, HasSubstr("FnctBlock"));
    EXPECT_THAT(installer, HasSubstr("<b>In1</b>"));
    EXPECT_THAT(installer, HasSubstr("<b>Out</b>"));
    EXPECT_THAT(installer, HasSubstr("data-name=\"Out\"><i>5,5</i>")) << "the page evaluates before it draws";
    EXPECT_THAT(installer, HasSubstr("name=\"BP_25\"")) << "the add button";
    EXPECT_THAT(installer, Not(HasSubstr("<b>InCount</b>")));
}

TEST_F(FnctPage, ABlobPropertyGetsNoRow)
{
    auto* block = Block<TNodFnctTestBlob>("F0001");
    ASSERT_NE(block, nullptr);
    const std::string page = Page(Url(*block), 3);
    EXPECT_THAT(page, HasSubstr("<b>Gain</b>"));
    EXPECT_THAT(page, Not(HasSubstr("<b>Picture</b>")));
    // Also looks for a quoted path ending in the property's name, which would betray an editor
    // drawn without its label.
    EXPECT_THAT(page, Not(HasSubstr(".Picture\"")));
}

TEST_F(FnctPage, ALinkedInputShowsItsSourceReadOnlyAndItsArrowPostsTheInversion)
{
    auto* higher = Block<TNodFnctCompareSup>("F0001");
    Link(*higher, TNodFnctCompare::kPropIn1, *number);
    PastStart();
    // The switch that inverts a link is child 1 of the link, itself a child of the input. Its path
    // is what the arrow posts as INV, and GetPropBool(1) on the link reads the same switch back.
    const std::string notPath
        = higher->ChildById(TNodFnctCompare::kPropIn1)->ChildById(kLinkId)->ChildById(1)->GetRootPath();
    std::string page = Page(Url(*higher), 3);
    EXPECT_THAT(page, HasSubstr("class=\"FnctSource\">:Plant.X<"));
    EXPECT_THAT(page, HasSubstr("style=\"color:gray;\" readonly"));
    EXPECT_THAT(page, HasSubstr("FnctInvOff"));
    EXPECT_THAT(page, HasSubstr("INV="));
    // An unresolved link takes its source's path from the page's form.
    const std::string link2 = higher->ChildById(TNodFnctCompare::kPropIn2)->ChildById(kLinkId)->GetRootPath();
    // The second input has no source yet, so its link's own path is the name of the field that
    // takes one.
    EXPECT_THAT(page, HasSubstr("class=\"FnctLinkPath\" size=20 name=\"" + link2 + "\""));
    (void)Page(Url(*higher), 3, link2 + "=:Plant.X&BP_12=1");
    EXPECT_FALSE(static_cast<TNodPropIOIn*>(higher->ChildById(TNodFnctCompare::kPropIn2))->IsLinked())
        << "a source the installer may not read is refused";
    // Site is readable from level 1, so the same post that was refused for the plant's variable is
    // accepted for this one.
    TNod* level = site->CreateChild(TNodVarDouble::StaticClass(), "Level", true);
    (void)Page(Url(*higher), 3, link2 + "=:Site.Level&BP_12=1");
    EXPECT_TRUE(static_cast<TNodPropIOIn*>(higher->ChildById(TNodFnctCompare::kPropIn2))->IsLinked());
    ASSERT_NE(level, nullptr);
    // A GET of the arrow's address inverts nothing; a guest's POST neither.
    (void)Page(Url(*higher), 3, {}, "INV=" + notPath);
    (void)Page(Url(*higher), 1, {}, "INV=" + notPath, true);
    EXPECT_FALSE(higher->ChildById(TNodFnctCompare::kPropIn1)->ChildById(kLinkId)->GetPropBool(1));
    // The same address as the two refused requests, now as a POST from level 3. The answer already
    // shows the arrow switched on, so the change is made before the page is drawn.
    page = Page(Url(*higher), 3, {}, "INV=" + notPath, true);
    EXPECT_TRUE(higher->ChildById(TNodFnctCompare::kPropIn1)->ChildById(kLinkId)->GetPropBool(1));
    EXPECT_THAT(page, HasSubstr("FnctInvOn"));
    // The INV parameter leaves the page's query: each arrow (one an input) names its own switch only.
    std::size_t arrows = 0;
    // Both inputs are linked by now, so two arrows are expected. If the INV just handled stayed in
    // the query that the arrows repeat, each address would hold it again and the count would be
    // higher.
    for (std::size_t at = page.find("INV="); at != std::string::npos; at = page.find("INV=", at + 1)) ++arrows;
    EXPECT_EQ(arrows, 2U);
    // Only the switch of an input's link is taken: INV naming another Boolean does nothing.
    (void)Page(Url(*higher), 3, {}, "INV=:Plant.B", true);
    EXPECT_FALSE(variable->GetBool());
}

// Each value is posted under the property's own path. The level 2 request reaches the page but
// leaves the hysteresis at 0, and an input count of 12 is stored as 8.
TEST_F(FnctPage, PostedEditorsWriteClampedValuesForAWriterOnly)
{
    auto* higher = Block<TNodFnctCompareSup>("F0001");
    const std::string hysteresis = higher->ChildById(TNodFnctCompare::kPropHysteresis)->GetRootPath();
    (void)Page(Url(*higher), 2, hysteresis + "=4");
    EXPECT_EQ(higher->Hysteresis(), 0) << "below the write level";
    (void)Page(Url(*higher), 3, hysteresis + "=4&BP_12=1");
    EXPECT_EQ(higher->Hysteresis(), 4);
    auto* add = Block<TNodFnctArithmeticPlus>("F0002");
    (void)Page(Url(*add), 3, add->ChildById(TNodFnctDynIO::kPropInCount)->GetRootPath() + "=12&BP_12=1");
    EXPECT_EQ(add->Count(), 8);
}

TEST_F(FnctPage, TheAddAndRemoveButtonsChangeTheCountWithinItsBounds)
{
    auto* add = Block<TNodFnctArithmeticPlus>("F0001");
    (void)Page(Url(*add), 3, {}, "BP_25=1");
    EXPECT_EQ(add->Count(), 2) << "a GET adds nothing";
    (void)Page(Url(*add), 3, "BP_25=1");
    EXPECT_EQ(add->Count(), 3);
    (void)Page(Url(*add), 2, "BP_25=1");
    EXPECT_EQ(add->Count(), 3) << "below the write level";
    (void)Page(Url(*add), 3, "BP_26=1");
    (void)Page(Url(*add), 3, "BP_26=1");
    // Two removals were posted from three inputs: the first leaves 2, and the second changes
    // nothing because 2 is the minimum.
    EXPECT_EQ(add->Count(), 2);
    std::string page = Page(Url(*add), 3);
    EXPECT_THAT(page, Not(HasSubstr("name=\"BP_26\""))) << "dimmed at the minimum";
    // The count is set directly to reach the upper bound without posting the add button five
    // times.
    add->SetInputCount(8);
    page = Page(Url(*add), 3);
    EXPECT_THAT(page, Not(HasSubstr("name=\"BP_25\""))) << "dimmed at eight";
    EXPECT_THAT(page, HasSubstr("name=\"BP_26\""));
    // The subtraction is checked with its count as created, so the absent button here does not
    // come from having reached eight inputs.
    EXPECT_THAT(Page(Url(*Block<TNodFnctArithmeticMoins>("F0002")), 3), Not(HasSubstr("name=\"BP_25\"")))
        << "a subtraction shows no buttons";
}

// The Notes folder is made between the first and second block on purpose: stepping to a neighbour
// must pass over a sibling that is not a block.
TEST_F(FnctPage, BackOpensTheParentsPageAndSiblingButtonsOpenTheSiblingBlocks)
{
    auto* first = Block<TNodFnctArithmeticPlus>("F0001");
    (void)blocks->CreateChild(TNodFolder::StaticClass(), "Notes", true);
    auto* second = Block<TNodFnctCompareSup>("F0002");
    auto* third = Block<TNodFnctCompareInf>("F0003");
    std::string page = Page(Url(*first), 3, "BP_19=1");
    // The answer is a page that sends the browser on to the folder's path, not the folder's page
    // itself, which is why the diagram must be missing too.
    EXPECT_THAT(page, HasSubstr("location=")) << page;
    EXPECT_THAT(page, HasSubstr(blocks->GetPath()));
    EXPECT_THAT(page, Not(HasSubstr("FnctBlock")));
    struct TCase {
        TNod* from;
        int code;
        const char* title;
    };
    // Codes 1 to 4 open the first, previous, next and last block. From F0001, code 3 passes over
    // Notes to F0002, and code 2 finds no block before it and stays on F0001.
    for (const TCase& c : { TCase { first, 3, "F0002: Function Higher" },
             TCase { second, 2, "F0001: Function Addition" }, TCase { first, 4, "F0003: Function Lower" },
             TCase { third, 1, "F0001: Function Addition" }, TCase { first, 2, "F0001: Function Addition" } }) {
        page = Page(Url(*c.from), 3, "BP_" + std::to_string(c.code) + "=1");
        EXPECT_THAT(page, HasSubstr(c.title)) << c.from->GetName() << " button " << c.code;
    }
}

TEST_F(FnctPage, BlocksAreMadeByClassCodeFromAPostOfTheFolderPage)
{
    const std::string url = Url(*blocks);
    EXPECT_THAT(Page(url, 3), HasSubstr("id=\"FnctClass\""));
    EXPECT_THAT(Page(url, 3), HasSubstr("value=\"595\""));
    (void)Page(url, 3, {}, "C_00000001=595&BP_7=1");
    (void)Page(url, 2, "C_00000001=595&BP_7=1");
    EXPECT_TRUE(Names().empty()) << "neither a GET nor a user below the write level makes a block";
    // Codes that name no block, or nothing: a folder, a resource, the base 0, garbage.
    for (const char* code : { "2", "558", "0", "abc", "99999" }) (void)Page(url, 3, std::string("C_00000001=") + code);
    EXPECT_TRUE(Names().empty());
    (void)Page(url, 3, "C_00000001=595&BP_7=1");
    (void)Page(url, 3, "C_00000001=599");
    // The second post carried only the class code, without BP_7, and still made its block, so the
    // list works with or without the button. The names are numbered in order of making.
    EXPECT_EQ(Names(), (std::vector<std::string> { "F0001", "F0002" }));
    ASSERT_NE(blocks->ChildByName("F0001")->As<TNodFnctArithmeticPlus>(), nullptr);
    ASSERT_NE(blocks->ChildByName("F0002")->As<TNodFnctCompareSup>(), nullptr);
    // A block made from the page is started at once; the test sends no start command.
    EXPECT_EQ(blocks->ChildByName("F0002")->State(), TNodState::Running);
}

TEST_F(FnctPage, MovesDuplicatesAndDeletesComeFromAPostOfAWriterOnAListedBlock)
{
    (void)Block<TNodFnctArithmeticPlus>("F0001");
    (void)Block<TNodFnctCompareSup>("F0002");
    const std::string url = Url(*blocks);
    // The query names the block by its full path, so the same string serves for the move, the move
    // back and the duplicate.
    const std::string item = "ITEM=" + blocks->GetRootPath() + ".F0002";
    (void)Page(url + "-5", 3, {}, item);
    (void)Page(url + "-5", 2, {}, item, true);
    (void)Page(url + "-5", 3, {}, "ITEM=:Plant.B", true);
    (void)Page(url + "-7", 3, {}, "ITEM=:Plant", true);
    // None of the four requests above may act: a GET, a user of level 2, a Boolean outside the
    // folder, and the plant itself offered for duplication.
    EXPECT_EQ(Names(), (std::vector<std::string> { "F0001", "F0002" }));
    (void)Page(url + "-5", 3, {}, item, true);
    // Sub-page -5 exchanged F0002 with the block before it; -6 below puts it back, so the later
    // steps start from the first order.
    EXPECT_EQ(Names(), (std::vector<std::string> { "F0002", "F0001" }));
    (void)Page(url + "-6", 3, {}, item, true);
    EXPECT_EQ(Names(), (std::vector<std::string> { "F0001", "F0002" }));
    (void)Page(url + "-7", 3, {}, item, true);
    // The duplicate takes the next free number and stands at the end, which the deletion below
    // relies on for its expected order.
    EXPECT_EQ(Names(), (std::vector<std::string> { "F0001", "F0002", "F0003" }));
    // The copy is of the class of F0002, the block named in ITEM, and not of its neighbour F0001.
    EXPECT_NE(blocks->ChildByName("F0003")->As<TNodFnctCompareSup>(), nullptr);
    (void)Page(url + "-8", 3, {}, "ITEM=" + blocks->GetRootPath() + ".F0001", true);
    EXPECT_EQ(Names(), (std::vector<std::string> { "F0002", "F0003" }));
}

// Sub-page 4 of a block works like the folder's page but makes the new block under that block. The
// child is called F0001 like its parent, since the numbering looks only at the names under the
// same parent.
TEST_F(FnctPage, ABlocksListShowsItsChildBlocksAndMakesThemUnderIt)
{
    auto* parent = Block<TNodFnctArithmeticPlus>("F0001");
    (void)Page(Url(*parent, 4), 3, "C_00000001=605&BP_7=1");
    ASSERT_NE(parent->ChildByName("F0001"), nullptr);
    EXPECT_THAT(Page(Url(*parent, 4), 3), HasSubstr("data-name=\"F0001\""));
}

TEST_F(FnctPage, APIDPageShowsTheModeListAndOnlyTheCoefficientsOfTheMode)
{
    auto* pid = Block<TNodFnctPID>("F0001");
    ASSERT_NE(pid, nullptr);
    // The closing quote belongs to the text searched for, so a property whose path merely begins
    // with this one does not match.
    const auto field = [&](std::int32_t id) { return "name=\"" + pid->ChildById(id)->GetRootPath() + "\""; };
    std::string page = Page(Url(*pid), 3);
    // The list submits its form as soon as the choice changes, because the mode decides which
    // coefficients the page offers.
    EXPECT_THAT(page, HasSubstr(field(TNodFnctPID::kPropKind) + " size=\"1\" onChange=\"this.form.submit()\""));
    EXPECT_THAT(page, HasSubstr("selected>PI (Proportional band)"));
    EXPECT_THAT(page, HasSubstr(field(TNodFnctPID::kPropCoefI))) << "mode 4 integrates";
    EXPECT_THAT(page, Not(HasSubstr(field(TNodFnctPID::kPropCoefD)))) << "mode 4 has no derivative";
    // A coefficient the mode does not use is drawn as dashes in place of its editor. With mode 5
    // both are in use, and the dashes must be gone.
    EXPECT_THAT(page, HasSubstr("---"));
    // Posted values out of range are clamped: mode 9 is 5 (both coefficients shown), a band of 0 the least.
    page = Page(Url(*pid), 3,
        pid->ChildById(TNodFnctPID::kPropKind)->GetRootPath() + "=9&"
            + pid->ChildById(TNodFnctPID::kPropCoefP)->GetRootPath() + "=0&BP_12=1");
    EXPECT_EQ(pid->GetPropSmall(TNodFnctPID::kPropKind), 5);
    // A posted band of 0 is raised to the least coefficient, so what is stored differs from what
    // was typed.
    EXPECT_EQ(pid->GetPropDouble(TNodFnctPID::kPropCoefP), TNodFnctPID::kCoefMin);
    page = Page(Url(*pid), 3);
    EXPECT_THAT(page, HasSubstr(field(TNodFnctPID::kPropCoefI)));
    EXPECT_THAT(page, HasSubstr(field(TNodFnctPID::kPropCoefD)));
    EXPECT_THAT(page, Not(HasSubstr("---")));
    // A guest sees no editors at all.
    EXPECT_THAT(Page(Url(*pid), 1), Not(HasSubstr(field(TNodFnctPID::kPropKind))));
}

// A block dropped in the object tree into another resource's FNCT folder does not start again: that
// resource, which had no block, evaluates it from its next cycle on all the same.
TEST_F(FnctPage, ABlockDroppedInTheObjectTreeOnAnotherResourcesFolderEvaluatesThere)
{
    TNodRess* other = Make<TNodRessDIY>("R3", site);
    ASSERT_NE(other, nullptr);
    TNod* otherBlocks = other->ChildById(TRessProp::FNCT);
    auto* add = Block<TNodFnctArithmeticPlus>("F0001");
    // Only input 1 is set before the move; input 2 waits until after it, so that a value worked
    // out in the old resource cannot pass for the expected one.
    ASSERT_TRUE(add->GetInput(1)->SetDouble(2));
    PastStart();
    const auto encoded = [](std::string path) {
        // The search resumes where the colon stood. The text put there holds no colon, so the loop
        // ends once every one has been replaced.
        for (std::size_t at = path.find(':'); at != std::string::npos; at = path.find(':', at))
            path.replace(at, 1, "%3A");
        return path;
    };
    // The field holds the source path and the target path, joined by an encoded caret. The colons
    // are encoded as well, as in a form posted by a browser.
    const std::string drop = "WTreeDrop=" + encoded(add->GetRootPath()) + "%5E" + encoded(otherBlocks->GetRootPath());
    (void)Page(Url(*site), 4, drop, "WTree", true);
    // The node must be the same object under a new parent, not a copy: add is used again below.
    // The assertion is fatal because the rest means nothing if the drop was refused.
    ASSERT_EQ(add->Parent(), otherBlocks);
    ASSERT_TRUE(add->GetInput(2)->SetDouble(3.5));
    Cycle();
    // The result 5.5 needs the 3.5 written after the move, so an Out left over from before could
    // not satisfy it.
    EXPECT_EQ(add->GetPropDouble(TNodFnctArithmetic::kPropOut), 5.5);
}

TEST_F(FnctPage, TheRampsAndTheIntegratorsStepTimeIsASelectOfTheTimeUnits)
{
    struct TCase {
        TNodFnct* block;
        std::int32_t stepTime;
    };
    const TCase cases[] = {
        { Block<TNodFnctRampe>("F0001"), TNodFnctRampe::kPropStepTime },
        { Block<TNodFnctIntegrAnalog>("F0002"), TNodFnctIntegrAnalog::kPropStepTime },
    };
    for (const TCase& c : cases) {
        ASSERT_NE(c.block, nullptr);
        SCOPED_TRACE(c.block->GetName());
        const std::string path = c.block->ChildById(c.stepTime)->GetRootPath();
        // The size attribute right after the name is what tells the list from a text field, so the
        // same text serves to prove that the editor is absent for a guest.
        const std::string select = "name=\"" + path + "\" size=\"1\"";
        // The units count from 0: 1 is shown as Minute here, and 2 as Hour further down.
        ASSERT_TRUE(c.block->SetPropSmall(c.stepTime, 1));
        std::string page = Page(Url(*c.block), 3);
        EXPECT_THAT(page, HasSubstr(select));
        EXPECT_THAT(page, HasSubstr("selected>Minute"));
        EXPECT_THAT(page, HasSubstr(">Second")) << "every unit is offered";
        EXPECT_THAT(page, HasSubstr(">Hour"));
        (void)Page(Url(*c.block), 3, path + "=5&BP_12=1");
        // The posted 5 is beyond the last unit and becomes 2, which the page then shows as the
        // selected Hour.
        EXPECT_EQ(c.block->GetPropSmall(c.stepTime), 2) << "a posted unit is clamped";
        EXPECT_THAT(Page(Url(*c.block), 3), HasSubstr("selected>Hour"));
        EXPECT_THAT(Page(Url(*c.block), 1), Not(HasSubstr(select))) << "a guest gets no editor";
    }
    // The other parameters keep the editor of their kind.
    auto* ramp = static_cast<TNodFnctRampe*>(cases[0].block);
    EXPECT_THAT(Page(Url(*ramp), 3),
        Not(HasSubstr("name=\"" + ramp->ChildById(TNodFnctRampe::kPropVelocity)->GetRootPath() + "\" size=\"1\"")));
}

// For this block the count is that of the outputs, so the add button is worded for an output and,
// from two, makes Out3.
TEST_F(FnctPage, ADemultiplexersPageNamesItsOutputsAndItsButtonAddsOne)
{
    auto* demux = Block<TNodFnctDemultiLogic>("F0001");
    ASSERT_NE(demux, nullptr);
    std::string page = Page(Url(*demux), 3);
    EXPECT_THAT(page, HasSubstr("<b>Out2</b>"));
    EXPECT_THAT(page, HasSubstr("Add one Output"));
    (void)Page(Url(*demux), 3, "BP_25=1");
    EXPECT_EQ(demux->Count(), 3);
    EXPECT_THAT(Page(Url(*demux), 3), HasSubstr("<b>Out3</b>"));
}

} // namespace

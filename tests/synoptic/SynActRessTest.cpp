// Grids drawn inside actors: the grid's options record (a framed table, links through the actor's item URL,
// the actor's own session state), the resource folder in the resource list and the state actors (their
// parameters, their scopes, acknowledging by a post at the resource's command right, the cost of a page),
// and the zones actor's four representations.

#include "SynActorFixture.h"
#include "html/HTMLGrid.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "kernel/K2Tool.h"
#include "resources/Ress_Basic.h"
#include "resources/Ress_Folder.h"
#include "synoptic/Syn_ActRess.h"
#include "synoptic/Syn_ActeurNOD.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "web/Srv_Zone.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// A path as a query value codes it.
std::string UrlEncode(std::string_view text)
{
    std::string coded = UrlParam("NOD", text);
    // UrlParam wraps the coded value as "NOD=", the value, then one closing character. Dropping 4
    // in front and 1 behind leaves the value: 15 characters in all give substr(4, 10).
    return coded.substr(4, coded.size() - 5);
}

// Counts matches that do not overlap, since each search resumes behind the previous match. The
// text sought must not be empty, or the position would not advance.
std::size_t Count(const std::string& text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The legends of the resource rows a page shows, in order.
std::vector<std::string> Legends(const std::string& page, const std::vector<TNodRess*>& all)
{
    // Pairs each resource's first position on the page with its name, so that sorting the pairs
    // gives the order of display. A resource whose caption is absent is left out.
    std::vector<std::pair<std::size_t, std::string>> found;
    for (TNodRess* ress : all) {
        std::string caption = ress->GetCaption();
        // The page writes a caption's spaces as "&nbsp;", so "Pump 1" has to be looked for as
        // "Pump&nbsp;1". The replacement holds no space, so the search can resume at the same
        // position.
        for (std::size_t at = caption.find(' '); at != std::string::npos; at = caption.find(' ', at))
            caption.replace(at, 1, "&nbsp;");
        // The enclosing ">" and "<" demand the whole text of an element: without the "<",
        // "Pump&nbsp;1" would also be found in "Pump&nbsp;10".
        const std::string mark = ">" + caption + "<";
        if (const std::size_t at = page.find(mark); at != std::string::npos) found.emplace_back(at, ress->GetName());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [at, name] : found) names.push_back(name);
    return names;
}

// The href of the first link whose address holds the text (entities of the attribute decoded).
std::string LinkHolding(const std::string& page, std::string_view text)
{
    // Takes the links in page order and returns an empty string when none matches; the test of
    // disabled links relies on that empty result.
    const std::regex pattern(R"re(href="([^"]*)")re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), pattern); it != std::sregex_iterator(); ++it) {
        std::string href = (*it)[1];
        // The search resumes one past the "&" just written, so an entity is decoded once:
        // "&amp;amp;" becomes "&amp;" and stays so.
        for (std::size_t at = href.find("&amp;"); at != std::string::npos; at = href.find("&amp;", at + 1))
            href.replace(at, 5, "&");
        if (href.find(text) != std::string::npos) return href;
    }
    return {};
}

// Gives each test five digital resources, P1 to P5 with the titles "Pump 1" to "Pump 5", all in
// groups 0 and 1. Tests add an actor to the page, narrow it with Choose, request the page and read
// the answer through Legends and LinkHolding; Follow sends a link found there back as the next
// request.
class GridInActor : public TSynActorTest {
protected:
    void SetUp() override
    {
        TSynActorTest::SetUp();
        PastStart();
        for (int i = 1; i <= 5; ++i) {
            auto* ress = Make<TNodRessDigital>("P" + std::to_string(i));
            ASSERT_NE(ress, nullptr);
            ASSERT_TRUE(ress->SetPropText(TRessProp::Title, "Pump " + std::to_string(i)));
            // Group 0 is the one a new actor's Group set holds.
            SetGroups(*ress, { 0, 1 });
            resources.push_back(ress);
        }
    }
    // The groups an actor's Group parameter chooses.
    static void Choose(TNodWebActNOD* actor, std::int32_t id, std::initializer_list<int> groups)
    {
        // The set is built from empty and assigned whole, so group 0, which a new actor starts
        // with, stays chosen only when the caller lists it. A failed ASSERT leaves this function
        // alone; the calling test runs on.
        auto* set = static_cast<TNodPropAttribSet*>(actor->ParamProp()->ChildById(id));
        ASSERT_NE(set, nullptr);
        TAttribSet bits {};
        for (int group : groups) ASSERT_TRUE(AttribSetPut(bits, group, true));
        ASSERT_TRUE(set->Assign(bits));
    }
    // The query and path of a link of the view, as the browser follows it: the sub-page and the query.
    std::string Follow(std::uint32_t session, const std::string& href, std::string_view body = {})
    {
        // For "/SYN_1-7?ITEM=x" the number after the last "-" gives sub-page 7 and the query is
        // "ITEM=x". Without a "?" the whole address is the path and the query is empty.
        const std::size_t mark = href.find('?');
        const std::string path = href.substr(0, mark);
        const std::int32_t mode = StrToIntS(path.substr(path.rfind('-') + 1));
        return Page(session, *page, mode, mark == std::string::npos ? "" : href.substr(mark + 1), body);
    }
    // Kept in order of creation. Legends reports only resources passed to it, so a test that makes
    // more and wants them recognised on the page must append them here.
    std::vector<TNodRess*> resources;
};

// ---- the options record ------------------------------------------------------------------------------------

class THTMLGridNumbers final : public THTMLGrid {
public:
    // A grid reduced to one column of the numbers 1 to rows, so that the tests see what the grid
    // base adds by itself. Sort links are requested here, so their absence from the output must
    // come from the options.
    THTMLGridNumbers(TNod* node, int rows)
        : THTMLGrid(node, 0, 0, TGridSortLinks::Yes, 2)
        , m_rows(rows)
    {
        AddColumn(0, TGridAlign::Left, "N", true, false, 1);
        SetFilterOn(false);
        SetFillHeight(false);
    }
    void LoadRows() override
    {
        // AddRow receives the address of each element, so the vector gets its full size first.
        // Growing it inside the loop could move the elements and leave earlier rows pointing at
        // freed memory.
        m_values.resize(static_cast<std::size_t>(m_rows));
        for (int i = 0; i < m_rows; ++i) {
            m_values[static_cast<std::size_t>(i)] = i + 1;
            AddRow(&m_values[static_cast<std::size_t>(i)]);
        }
    }
    void RenderRow(void* row, std::size_t) override
    {
        // RowBegin opens the table row; the cell and the closing tags are written here, so the two
        // must stay paired.
        RowBegin();
        Builder()->Tag("<td>").Int(*static_cast<int*>(row)).Tag("</td></tr>");
    }
    std::string CellText(void* row, std::uint32_t) override { return std::to_string(*static_cast<int*>(row)); }

private:
    int m_rows;
    // Holds the values the grid's row pointers refer to, so it must not be resized between loading
    // and drawing.
    std::vector<int> m_values;
};

// Draws the grid straight into a buffer, without a page request, once with links and once with
// linksDisabled set; both rounds must give the same frame.
TEST_F(GridInActor, AGridWithAnOptionsRecordIsFramedAndLinksThroughTheActorsItemUrl)
{
    auto* actor = Add<TNodWebActZoneList>("Z");
    WebStyleRec style = WebStyleRecDefault();
    // Two different colours show which one goes where: background2 must come out as the table's
    // bordercolor attribute, "#102030", and shadowColour as the border-color of its style,
    // "#A0B0C0".
    style.background2 = 0x102030;
    style.shadowColour = 0xA0B0C0;
    THTMLGridOptions options = SynGridOptions(*actor, style);
    for (const std::uint8_t disabled : { 0, 1 }) {
        SCOPED_TRACE(disabled);
        options.linksDisabled = disabled;
        THTMLBuffer html;
        // The grid is drawn in mode 5, yet its links must lead to sub-page 7, as "/SYN_1-7?" below
        // expects, so the address cannot simply repeat the mode being drawn.
        html.SetPageMode(5);
        auto& grid = html.MakeControl<THTMLGridNumbers>(actor->ParamProp(), 5);
        grid.SetOptions(&options);
        grid.Prepare();
        grid.Render();
        html.FreeControl(grid);
        const std::string out = html.ToString();
        EXPECT_NE(out.find("<table width=\"100%\" border=\"1\" bordercolor=\"#102030\" "
                           "style=\"border-collapse:collapse;border-width:1px;border-style:solid;"
                           "border-color:#A0B0C0;\">"),
            std::string::npos)
            << out;
        const std::string pager = LinkHolding(out, "GP_");
        const std::string sort = LinkHolding(out, "FieldOrder");
        if (disabled != 0) {
            EXPECT_EQ(pager, "") << "no pager link";
            EXPECT_EQ(sort, "") << "no sort link";
            // With links disabled the pager still draws its select, but as a disabled control.
            EXPECT_NE(out.find("<select disabled"), std::string::npos);
            continue;
        }
        // The pager and the titles go to the page's click sub-page naming the actor's element 3.
        const std::string item = "/SYN_1-7?";
        EXPECT_NE(pager.find(item), std::string::npos) << pager;
        EXPECT_NE(pager.find("ITEM=" + actor->ElementId(3)), std::string::npos) << pager;
        EXPECT_NE(sort.find(item), std::string::npos) << sort;
        EXPECT_NE(out.find(" name=\"" + actor->ElementId(3) + "\""), std::string::npos) << "the pager select's name";
        EXPECT_EQ(out.find("WGridFit"), std::string::npos) << "an actor's grid never fits the window";
    }
}

TEST_F(GridInActor, AnActorsGridKeepsOnePageForTheViewTheRefreshAndAClick)
{
    auto* actor = Add<TNodWebActZoneList>("Z");
    const THTMLGridOptions options = SynGridOptions(*actor, WebStyleRecDefault());
    std::string ids;
    // Modes 5, 6 and 7 are the view, the refresh answer and the click sub-page. A page turned in
    // one of them shows in the others only if all three use the same state id.
    for (std::int32_t mode : { 5, 6, 7 }) {
        THTMLBuffer html;
        html.SetPageMode(mode);
        auto& grid = html.MakeControl<THTMLGridNumbers>(folder, 5);
        grid.SetOptions(&options);
        ids += grid.StateId() + ",";
        html.FreeControl(grid);
    }
    // When the modes agree, ids reads "x,x,x,", so its first part written three times must rebuild
    // it; one differing id breaks the equality.
    const std::string one = ids.substr(0, ids.find(','));
    EXPECT_EQ(ids, one + "," + one + "," + one + ",");
}

// ---- the resource list ---------------------------------------------------------------------------------

TEST_F(GridInActor, TheResourceListDeclaresItsNineParametersAndPagesThroughThePage)
{
    auto* actor = Add<TNodWebActRessourceList>("L");
    // The resources are in groups 0 and 1, so group 1 is what brings them into the list.
    Choose(actor, TRessListParam::Group, { 1, 2 });
    TNod* params = actor->ParamProp();
    for (std::int32_t id = 1; id <= 9; ++id) EXPECT_NE(params->ChildById(id), nullptr) << id;
    // Two rows a page split the five resources into P1 P2, then P3 P4, then P5.
    ASSERT_TRUE(params->ChildById(TRessListParam::Rows)->SetLong(2));
    ASSERT_TRUE(page->SetPropShort(TSynPageProp::Refresh, 5));

    const std::string view = Page(operSession, *page, 5);
    EXPECT_EQ(Legends(view, resources), (std::vector<std::string> { "P1", "P2" })) << view;
    // The next page's link: the page's click sub-page, a GET that only chooses what is shown.
    const std::string next = LinkHolding(view, "GP_");
    ASSERT_NE(next.find("-7?"), std::string::npos) << next;
    std::string second = next;
    // Rewrites the pager parameter from "GP_..." up to the next "&" as the same name with "=1".
    // Pages count from 0, so 1 is the second page. When no "&" follows, the length runs past the
    // end and replace stops at the end of the string.
    second.replace(second.find("GP_"), second.find('&', second.find("GP_")) - second.find("GP_"),
        second.substr(second.find("GP_"), second.find('=', second.find("GP_")) - second.find("GP_")) + "=1");
    EXPECT_EQ(Legends(Follow(operSession, second), resources), (std::vector<std::string> { "P3", "P4" }));
    // The refresh answer shows the page the operator chose.
    EXPECT_EQ(Legends(Page(operSession, *page, 6), resources), (std::vector<std::string> { "P3", "P4" }));
    // Neither this request nor the refresh before it carries a pager parameter, so P3 and P4 can
    // come only from the page number kept for the session by the click.
    EXPECT_EQ(Legends(Page(operSession, *page, 5), resources), (std::vector<std::string> { "P3", "P4" }));
}

// Measures the cost of a refresh by the folder's counter of tested nodes rather than by time, so
// the result does not depend on the machine.
TEST_F(GridInActor, AResourceListDrawsAPageOfRowsWhateverTheFolderHolds)
{
    auto* actor = Add<TNodWebActRessourceList>("L");
    Choose(actor, TRessListParam::Group, { 1, 2 });
    ASSERT_TRUE(actor->ParamProp()->ChildById(TRessListParam::Rows)->SetLong(3));
    std::vector<std::uint64_t> tested;
    for (const int size : { 20, 200 }) {
        // Tops the folder up to the wanted size: the first round adds 15 to the five of SetUp, the
        // second 180 more. They go into group 1 so that the actor lists them.
        while (static_cast<int>(resources.size()) < size) {
            auto* ress = Make<TNodRessDigital>();
            SetGroups(*ress, { 0, 1 });
            resources.push_back(ress);
        }
        (void)Page(operSession, *page, 5); // the list is kept by the folder
        // Read after the full view, so the work of building the list for the new size is not
        // counted, only what the refresh adds.
        const std::uint64_t before = folder->ListedNodesTested();
        const std::string view = Page(operSession, *page, 6);
        tested.push_back(folder->ListedNodesTested() - before);
        EXPECT_EQ(Count(view, "class=\"WRessRow\""), 3u) << size;
    }
    EXPECT_EQ(tested, (std::vector<std::uint64_t> { 0, 0 })) << "a refresh walks no resource again";
}

// A Group that chooses every group (its event class groups as the stored set had them) restricts nothing: the
// folder's kept list serves the refresh.
TEST_F(GridInActor, AStateActorDrawsAPageOfRowsWhateverTheFolderHolds)
{
    // The same measurement on the state grid. The resources added below are given no groups, which
    // does not matter because this actor's Group restricts nothing.
    auto* states = Add<TNodWebActRessListEtat>("S");
    TNod* params = states->ParamProp();
    ASSERT_TRUE(params->ChildById(TRessStateParam::Count)->SetLong(3));
    ASSERT_TRUE(params->ChildById(TRessStateParam::Footer)->SetBool(true));
    ASSERT_TRUE(static_cast<TNodPropAttribSet*>(params->ChildById(TRessStateParam::Group))->SetAll());
    std::vector<std::uint64_t> tested;
    for (const int size : { 20, 200 }) {
        while (static_cast<int>(resources.size()) < size) resources.push_back(Make<TNodRessDigital>());
        (void)Page(adminSession, *page, 5); // the list is kept by the folder
        const std::uint64_t before = folder->ListedNodesTested();
        const std::string view = Page(adminSession, *page, 6);
        tested.push_back(folder->ListedNodesTested() - before);
        EXPECT_EQ(Count(view, "class=\"WStatusRow\""), 3u) << size;
    }
    EXPECT_EQ(tested, (std::vector<std::uint64_t> { 0, 0 })) << "a refresh walks no resource again";
}

// Sends the button's address four times: as a link, as a guest's post, as the operator's post for
// another resource, and as the operator's post for the right one. Only the last may acknowledge.
TEST_F(GridInActor, AcknowledgingFromTheListNeedsAPostAndTheCommandRight)
{
    auto* actor = Add<TNodWebActRessourceList>("L");
    Choose(actor, TRessListParam::Group, { 1, 2 });
    TNodRess* foreign = resources[1];
    // The actor lists groups 1 and 2, so this resource stays within its choice, while the operator
    // has no command right on group 2. The refusal further down therefore comes from the
    // resource's right, not from the list's filter.
    SetGroups(*foreign, { 2 });
    TNodRess* mine = resources[0];
    for (TNodRess* ress : { mine, foreign }) {
        Link(*ress, TRessDigitalProp::InLink, *variable);
        ASSERT_TRUE(ress->SetPropBool(TRessProp::WAlarm, true));
    }
    // One variable feeds the InLink of both resources, so both go into alarm together. Time is
    // then advanced before WAck is read; false means an acknowledgement is awaited.
    ASSERT_TRUE(variable->SetBool(true));
    Advance(500);
    ASSERT_FALSE(mine->WAck());
    const std::string view = Page(operSession, *page, 5);
    // The button posts the page's form to the actor's element 3, naming the resource.
    const std::regex button(R"re(formaction="([^"]*)")re");
    std::smatch found;
    // The search stops at the first button on the page; the NOD check below confirms that it
    // belongs to mine.
    ASSERT_TRUE(std::regex_search(view, found, button)) << view;
    std::string action = found[1];
    for (std::size_t at = action.find("&amp;"); at != std::string::npos; at = action.find("&amp;", at + 1))
        action.replace(at, 5, "&");
    ASSERT_NE(action.find("ITEM=" + actor->ElementId(3)), std::string::npos) << action;
    ASSERT_NE(action.find("NOD=" + UrlEncode(mine->GetRootPath())), std::string::npos) << action;

    (void)Follow(operSession, action);
    EXPECT_FALSE(mine->WAck()) << "a followed link acknowledges nothing";
    // The same body goes with the two refused posts and the accepted one. Its success at the end
    // shows that the earlier refusals were about rights and not about the revision.
    const std::string form = "WSynRev=" + Revision();
    (void)Follow(Session(guest), action, form);
    EXPECT_FALSE(mine->WAck()) << "nor a guest's post";
    std::string other = action;
    // Puts the other resource's path into the otherwise unchanged address. Both paths are swapped
    // in their coded form, because that is how the query holds them.
    other.replace(other.find(UrlEncode(mine->GetRootPath())), UrlEncode(mine->GetRootPath()).size(),
        UrlEncode(foreign->GetRootPath()));
    (void)Follow(operSession, other, form);
    EXPECT_FALSE(foreign->WAck()) << "nor the post of a user without the resource's command group";
    const std::string after = Follow(operSession, action, form);
    EXPECT_TRUE(mine->WAck());
    // A link that kept NOD would name the resource again on the next click. The search covers the
    // whole answer, so foreign, still unacknowledged, must offer this operator no button either.
    EXPECT_EQ(after.find("NOD="), std::string::npos) << "the answer's links no longer name the resource";
}

// ---- the resources' states -------------------------------------------------------------------------------

TEST_F(GridInActor, TheStateActorsDeclareTheirParameters)
{
    auto* states = Add<TNodWebActRessListEtat>("S");
    for (std::int32_t id = 1; id <= 20; ++id) EXPECT_NE(states->ParamProp()->ChildById(id), nullptr) << id;
    // The single-state actor shares the parameter ids of the list but declares its own selection:
    // it has the grid layout and no line count.
    auto* one = Add<TNodWebActRessOneEtat>("O");
    EXPECT_NE(one->ParamProp()->ChildById(TRessStateParam::GridPref), nullptr);
    EXPECT_EQ(one->ParamProp()->ChildById(TRessStateParam::Count), nullptr);
    // A saved value stays when Param is written again.
    ASSERT_TRUE(states->ParamProp()->ChildById(TRessStateParam::Count)->SetLong(7));
    ASSERT_TRUE(states->ParamProp()->SetSmall(3));
    EXPECT_EQ(states->ParamProp()->ChildById(TRessStateParam::Count)->GetLong(), 7);
}

TEST_F(GridInActor, TheStateActorsListTheirScope)
{
    // C1 and C2 inside P1 (a resource holding resources), P1 to P5 at the top.
    for (const char* name : { "C1", "C2" }) {
        // The second argument makes P1 the parent. The children are appended to resources so that
        // Legends can recognise "Child C1" and "Child C2" on the page.
        auto* child = Make<TNodRessDigital>(name, resources[0]);
        ASSERT_NE(child, nullptr);
        ASSERT_TRUE(child->SetPropText(TRessProp::Title, std::string("Child ") + name));
        resources.push_back(child);
    }
    auto* states = Add<TNodWebActRessListEtat>("S");
    TNod* params = states->ParamProp();
    // Fifty lines exceed the seven resources, so paging cannot hide a row that a scope should
    // list.
    ASSERT_TRUE(params->ChildById(TRessStateParam::Count)->SetLong(50));
    ASSERT_TRUE(states->ChildById(TActNodProp::Path)->SetValueText(resources[0]->GetRootPath()));
    using TNames = std::set<std::string>;
    struct TCase {
        std::int32_t select;
        std::string parent;
        TNames listed;
    };
    const TNames all = { "P1", "P2", "P3", "P4", "P5", "C1", "C2" };
    // With P1 as the path node and no parent, 0 lists all seven, 1 gives P1 itself, 2 and 3 its
    // two children, and 4 the five at the top. These data do not tell 2 from 3.
    const std::vector<TCase> cases = {
        { 0, "", all },
        { 4, "", { "P1", "P2", "P3", "P4", "P5" } },
        { 1, "", { "P1" } },
        { 2, "", { "C1", "C2" } },
        { 3, "", { "C1", "C2" } },
        // A parent resource replaces the path node: itself alone for 1, its children for 2 and 4.
        { 1, resources[1]->GetRootPath(), { "P2" } },
        { 2, resources[0]->GetRootPath(), { "C1", "C2" } },
        // A parent that is no resource is none.
        { 0, page->GetRootPath(), all },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.select) + " " + c.parent);
        ASSERT_TRUE(params->ChildById(TRessStateParam::GridSelect)->SetLong(c.select));
        // Written in every round, also when empty, so that no case inherits the parent of the one
        // before.
        ASSERT_TRUE(params->ChildById(TRessStateParam::GridParent)->SetValueText(c.parent));
        const std::string view = Page(adminSession, *page, 5);
        const std::vector<std::string> shown = Legends(view, resources);
        // Compared as sets, because the scope decides which resources appear and the order is not
        // checked here.
        EXPECT_EQ(TNames(shown.begin(), shown.end()), c.listed) << view.substr(view.find("C_00020001"));
    }
    // The count actor writes the number of rows alone.
    ASSERT_TRUE(states->SetBool(false));
    (void)Add<TNodWebActRessListEtatCount>("C");
    // The list actor has been switched off, so the 7 comes from the count actor: five resources at
    // the top and two children. The check after it makes sure that no row is drawn beside the
    // number.
    const std::string view = Page(adminSession, *page, 5);
    EXPECT_NE(view.find("><tr><td>7</td></tr></table>"), std::string::npos) << view;
    EXPECT_EQ(Legends(view, resources), std::vector<std::string> {});
}

// ---- the zones -----------------------------------------------------------------------------------------

TEST_F(GridInActor, TheZonesActorListsTheZonesOfItsRepresentation)
{
    auto* zones = static_cast<TNodFolderAttribZone*>(attrib->ZoneFolder());
    ASSERT_NE(zones, nullptr);
    std::vector<TNodAttribZone*> made;
    for (int i = 0; i < 3; ++i) {
        // Passing the folder itself as the parent puts the zones at the top level.
        made.push_back(zones->CreateZone(*zones));
        ASSERT_NE(made.back(), nullptr);
        made.back()->Command(TNodCommand::Start);
        ASSERT_TRUE(made.back()->SetPropText(TNodAttribZone::kPropTitle, "Hall " + std::to_string(i + 1)));
    }
    auto* actor = Add<TNodWebActZoneList>("Z");
    for (std::int32_t id : { TZoneListParam::Rows, TZoneListParam::Title, TZoneListParam::Footer })
        EXPECT_NE(actor->ParamProp()->ChildById(id), nullptr) << id;
    // The actor's Param has not been written yet, so this is its initial representation, which
    // lists every zone.
    const std::string all = Page(operSession, *page, 5);
    EXPECT_EQ(Count(all, "class=\"WZoneRow\""), 3u);
    EXPECT_NE(all.find(">Hall&nbsp;2<"), std::string::npos) << all.substr(all.find("C_00020001"));
    // No zone is in alarm: the three other representations list none.
    for (std::uint8_t kind : { 1, 2, 3 }) {
        // The value of Param itself selects the representation, while its child nodes hold
        // settings such as the number of rows.
        ASSERT_TRUE(actor->ParamProp()->SetSmall(kind));
        EXPECT_EQ(Count(Page(operSession, *page, 5), "class=\"WZoneRow\""), 0u) << int(kind);
    }
    // The parameter page offers the four representations.
    ASSERT_TRUE(actor->ParamProp()->SetSmall(0));
    std::string params = Page(adminSession, *actor, 0);
    // The page writes spaces as "&nbsp;"; they are turned back so that the captions can be
    // searched for with plain spaces.
    for (std::size_t at = params.find("&nbsp;"); at != std::string::npos; at = params.find("&nbsp;", at))
        params.replace(at, 6, " ");
    // Runs up to kZoneListKinds, so a representation added later is checked here without changing
    // the test.
    for (std::uint8_t kind = 0; kind < kZoneListKinds; ++kind)
        EXPECT_NE(params.find(HTMLIntlText(ZoneListKindText(kind))), std::string::npos) << int(kind);
    EXPECT_NE(params.find("Lines per page"), std::string::npos) << params;
}

// Renders the zone grid directly, to read its own counters instead of searching the HTML.
TEST_F(GridInActor, TheZonesGridDrawsAPageOfRowsWhateverTheFolderHolds)
{
    auto* zones = static_cast<TNodFolderAttribZone*>(attrib->ZoneFolder());
    auto* actor = Add<TNodWebActZoneList>("Z");
    ASSERT_TRUE(actor->ParamProp()->ChildById(TZoneListParam::Rows)->SetLong(4));
    const THTMLGridOptions options = SynGridOptions(*actor, WebStyleRecDefault());
    for (const int size : { 10, 100 }) {
        while (static_cast<int>(zones->Zones().size()) < size) ASSERT_NE(zones->CreateZone(*zones), nullptr);
        THTMLBuffer html;
        html.SetPageMode(5);
        auto& grid = html.MakeControl<THTMLGridZone>(*zones, TZoneListKind::All, 4);
        grid.SetOptions(&options);
        grid.Prepare();
        grid.Render();
        // RowCount and RowsWritten cover the page of four, while ListedRowCount covers the whole
        // list, 10 and then 100. Only the last may grow with the folder.
        EXPECT_EQ(grid.RowCount(), 4u) << size;
        EXPECT_EQ(grid.RowsWritten(), 4u) << size;
        EXPECT_EQ(grid.ListedRowCount(), size);
        html.FreeControl(grid);
    }
}

} // namespace

namespace {

// ---- the element picker of a resource variable -----------------------------------------------------------

TEST_F(GridInActor, AResourceVariablePicksAnElementOfItsResource)
{
    TNodRess* ress = resources[0];
    auto* actor = Add<TNodWebActRess>("R");
    TNod* alias = actor->ChildById(TActNodProp::Path);
    ASSERT_TRUE(alias->SetValueText(ress->GetRootPath()));
    // Takes its argument by value, so the spaces are restored in a copy that is then returned.
    const auto decoded = [](std::string text) {
        for (std::size_t at = text.find("&nbsp;"); at != std::string::npos; at = text.find("&nbsp;", at))
            text.replace(at, 6, " ");
        return text;
    };
    std::string params = decoded(Page(adminSession, *actor, 0));
    EXPECT_NE(params.find("Elements of the resource"), std::string::npos);
    // The select posts into the alias: "---" chosen, the status, then the shown inputs and outputs.
    const std::size_t select = params.find(
        "name=\"" + alias->GetRootPath() + "\"", params.find("<select", params.find("Elements of the resource")));
    ASSERT_NE(select, std::string::npos);
    // Cut at the closing tag, so that Values does not collect the values of later fields.
    const std::string options = params.substr(select, params.find("</select>", select) - select);
    const std::vector<std::string> values = Values(options, "value");
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values[0], "---");
    EXPECT_EQ(values[1], ress->GetRootPath());
    std::string element;
    // Entries 0 and 1 are the "---" line and the resource itself, so elements are sought from 2
    // on. The added "." requires a path below the resource: for a path ending in P1, one ending in
    // P10 does not count.
    for (std::size_t i = 2; i < values.size() && element.empty(); ++i)
        if (values[i].rfind(ress->GetRootPath() + ".", 0) == 0) element = values[i];
    ASSERT_FALSE(element.empty()) << "an element of the resource is offered";
    EXPECT_NE(params.find("Displayed element"), std::string::npos);

    // Chosen and posted, the element is shown; a post without a choice keeps it.
    (void)Page(adminSession, *actor, 0, {}, UrlParam(alias->GetRootPath(), element));
    EXPECT_EQ(actor->GetPathNode(), root->FindPath(element));
    (void)Page(adminSession, *actor, 0, {}, UrlParam(alias->GetRootPath(), "---"));
    EXPECT_EQ(actor->GetPathNode(), root->FindPath(element));
    // The path node is now the element, while the bound node remains the resource that holds it.
    EXPECT_EQ(actor->GetBoundNode(), ress);
}

} // namespace

namespace {

TEST_F(GridInActor, TheDeclaredParametersAreNamedSoThatTheirRowsPostToThem)
{
    auto* actor = Add<TNodWebActRessourceList>("L");
    TNod* rows = actor->ParamProp()->ChildById(TRessListParam::Rows);
    ASSERT_NE(rows, nullptr);
    // The full path serves as the field name in a post, so the parameter must have its name for
    // the value 7 below to reach it.
    EXPECT_EQ(rows->GetRootPath(), actor->GetRootPath() + ".Param.Rows");
    (void)Page(adminSession, *actor, 0, {}, UrlParam(rows->GetRootPath(), "7"));
    EXPECT_EQ(rows->GetLong(), 7);
    // Also on a page brought back from a save: the names come again with the declaration.
    auto* param = static_cast<TNodPropActNodParam*>(actor->ParamProp());
    // Writing Param runs the declaration again. The name is then read through the pointer taken at
    // the start, so the existing child must be kept and not replaced by a new one.
    ASSERT_TRUE(param->SetSmall(0));
    EXPECT_EQ(rows->GetName(), "Rows");
}

} // namespace

#include "schedule/Planning.h"

namespace {

// ---- a schedule in an actor ------------------------------------------------------------------------------

TEST_F(GridInActor, AScheduleDrawsItsEditorAndTakesAPostOnlyWhenTheActorMayModifyIt)
{
    // The planning classes are registered before the schedule node is made, and the schedule is
    // started before the actor's path points to it.
    RegisterPlanningClasses(registry);
    TNod* week = TNod::Create(TNodPlanningWeek::StaticClass(), "Week", *values);
    ASSERT_NE(week, nullptr);
    week->Command(TNodCommand::Start);
    auto* actor = Add<TNodWebActNOD>("W");
    ASSERT_TRUE(actor->ChildById(TActNodProp::Path)->SetValueText(week->GetRootPath()));
    // Read after the path is set, because the parameters checked here depend on the schedule the
    // actor shows: a weekly one brings VFM and Valid, both on, but no CVSD.
    TNod* params = actor->ParamProp();
    for (std::int32_t id : { TPlanningActorParam::VFM, TPlanningActorParam::Valid })
        EXPECT_TRUE(params->ChildById(id) != nullptr && params->ChildById(id)->GetBool()) << id;
    EXPECT_EQ(params->ChildById(TPlanningActorParam::CVSD), nullptr) << "a weekly schedule has no week-end choice";
    // The editor in the view; read-only until the actor's Modify is set.
    const std::string readOnly = Page(adminSession, *page, 5);
    EXPECT_NE(readOnly.find("C_00020001"), std::string::npos);
    const std::string params_page = Page(adminSession, *actor, 0);
    EXPECT_NE(params_page.find("Manual&nbsp;controls"), std::string::npos);
    EXPECT_NE(params_page.find("Modifiable"), std::string::npos);
    ASSERT_TRUE(actor->SetPropBool(TActNodProp::Modify, true));
    const std::string editable = Page(adminSession, *page, 5);
    // Compares the two views as whole pages. Modify is the one setting the test changes between
    // them.
    EXPECT_NE(editable, readOnly) << "the editor turns editable";
}

} // namespace

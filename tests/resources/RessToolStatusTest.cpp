// The resource status page (page 33 of the resource folder), served by the web server: the selection and
// the filters of the request kept in the session, acknowledging only by a POST of the page's form by a user
// who may command the resource, the text export whose lines keep their fields, and every text escaped.

#include "resources/RessToolStatus.h"

#include "resources/RessPageFixture.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_Set.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <vector>

namespace {

class StatusPage : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        top = Make<TNodRessDigital>();
        box = folder->CreateFolder();
        ASSERT_NE(top, nullptr);
        ASSERT_NE(box, nullptr);
        inner = Make<TNodRessDigital>({}, box);
        ASSERT_NE(inner, nullptr);
        for (TNodRess* ress : { top, inner }) SetGroups(*ress, { 1 });
        ASSERT_TRUE(top->SetPropText(TRessProp::Title, "Pump"));
        ASSERT_TRUE(inner->SetPropText(TRessProp::Title, "Valve"));
        PastStart();
    }
    // The legends of the listed resources.
    std::set<std::string> Listed(const std::string& page)
    {
        std::set<std::string> found;
        for (TNodRess* ress : { top, inner })
            if (page.find("<td nowrap>" + ress->Title() + "</td>") != std::string::npos) found.insert(ress->Title());
        return found;
    }
    std::string Status(std::uint32_t session, std::string_view query = {}, std::string_view body = {})
    {
        return Page(session, *folder, kRessStatusPage, query, body);
    }
    void Layout(std::string_view text)
    {
        auto* layout = folder->ChildById(TRessFolderProp::PrefGRS)->As<TNodPropGridPrefGRS>();
        ASSERT_NE(layout, nullptr);
        layout->ReadText(text);
    }

    TNodRessDigital* top = nullptr;
    TNod* box = nullptr;
    TNodRessDigital* inner = nullptr;
};

TEST(StatusFilter, EachParameterClearsItsPairAndSetsTheBitOfItsValue)
{
    auto apply = [](std::uint16_t bits, std::string_view name, std::int32_t value) {
        for (const TGRSFilterParam& param : kGRSFilterParams)
            if (name == param.name) return GRSApplyFilterParam(bits, param, value);
        ADD_FAILURE() << name;
        return bits;
    };
    struct TCase {
        const char* name;
        std::uint16_t before;
        std::int32_t value;
        std::uint16_t after;
    };
    using namespace TGRSFilter;
    const TCase cases[] = {
        { "GRSFilterEtat", Enabled, 2, Disabled }, // 1 then 2 leaves only bit 1
        { "GRSFilterEtat", Enabled | Manual, 0, Manual },
        { "GRSFilterEtat", Disabled, 7, 0 },
        { "GRSFilterWitness", 0, 1, WitnessOn },
        { "GRSFilterAlarm", AlarmOn | Acked | Manual, 2, Unmanaged | Manual }, // clears bits 11 to 14
        { "GRSFilterAlarm", AlarmOn, 1, AlarmOn | Managed },
        { "GRSFilterActive", Unmanaged, 1, AlarmOn }, // a state choice asks for managed alarms
        { "GRSFilterAck", Unmanaged, 2, NotAcked },
        { "GRSFilterAck", Unmanaged, 0, Unmanaged },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(apply(c.before, c.name, c.value), c.after) << c.name << "=" << c.value << " on " << c.before;
}

TEST_F(StatusPage, StatusRootListsTheRootsChildrenAndAllStatusEveryResource)
{
    const std::uint32_t session = Session(oper);
    std::string page = Status(session);
    EXPECT_EQ(Listed(page), (std::set<std::string> { "Pump", "Valve" }));
    EXPECT_NE(page.find("All&nbsp;status&nbsp;(3)"), std::string::npos) << "two resources and the folder";
    page = Status(session, "ItemSet=" + folder->GetRootPath());
    EXPECT_EQ(Listed(page), (std::set<std::string> { "Pump" }));
    EXPECT_NE(page.find("Status&nbsp;root&nbsp;(2)"), std::string::npos);
    // A path that names nothing, or a node that is no resource, keeps the selection.
    for (std::string query : { std::string("ItemSet=:Nowhere"), "ItemSet=" + plant->GetRootPath() })
        EXPECT_EQ(Listed(Status(session, query)), (std::set<std::string> { "Pump" })) << query;
    page = Status(session, "ItemSet=" + box->GetRootPath());
    EXPECT_EQ(Listed(page), (std::set<std::string> { "Valve" }));
    EXPECT_EQ(Listed(Status(session, "ItemSet=")), (std::set<std::string> { "Pump", "Valve" }));
}

TEST_F(StatusPage, StateAndZoneFiltersNarrowTheListUntilCleared)
{
    TNodFolderAttribZone* zones = AttribZoneFolder(root.get());
    ASSERT_NE(zones, nullptr);
    TNodAttribZone* north = zones->CreateZone(*zones);
    ASSERT_NE(north, nullptr);
    TNodAttribZone* hall = zones->CreateZone(*north);
    ASSERT_NE(hall, nullptr);
    ASSERT_TRUE(inner->ChildById(TRessProp::Zone)->SetValueText(hall->GetRootPath()));
    ASSERT_TRUE(top->SetBool(false));
    Advance(200);
    const std::uint32_t session = Session(oper);
    EXPECT_EQ(Listed(Status(session, "GRSFilterEtat=2")), (std::set<std::string> { "Pump" }));
    EXPECT_EQ(Listed(Status(session, "GRSFilterEtat=1")), (std::set<std::string> { "Valve" }));
    EXPECT_EQ(Listed(Status(session, "GRSFilterEtat=0")), (std::set<std::string> { "Pump", "Valve" }));
    // A zone lists the resources of the zones inside it; the folder is no longer listed.
    const std::string page = Status(session, "ItemZone=" + north->GetRootPath());
    EXPECT_EQ(Listed(page), (std::set<std::string> { "Valve" }));
    EXPECT_NE(page.find("(1)"), std::string::npos);
    EXPECT_EQ(Listed(Status(session, "ItemZone=:Nowhere")), (std::set<std::string> { "Valve" }));
    EXPECT_EQ(Listed(Status(session, "GRSClear=1")), (std::set<std::string> { "Pump", "Valve" }));
}

TEST_F(StatusPage, AcknowledgingNeedsAPostAndTheRightToCommandTheResource)
{
    // Both resources wait for an acknowledgement; the operator commands group 1 only.
    TNodRessDigital* foreign = Make<TNodRessDigital>();
    ASSERT_NE(foreign, nullptr);
    SetGroups(*foreign, { 2 });
    for (TNodRess* ress : { static_cast<TNodRess*>(top), static_cast<TNodRess*>(foreign) }) {
        Link(*ress, TRessDigitalProp::InLink, *variable);
        ASSERT_TRUE(ress->SetPropBool(TRessProp::WAlarm, true));
    }
    ASSERT_TRUE(variable->SetBool(true));
    Advance(500);
    ASSERT_FALSE(top->WAck());
    ASSERT_FALSE(foreign->WAck());
    auto command = [](TNodRess* ress) { return "C_00010000=" + ress->GetRootPath(); };
    (void)Status(Session(oper), command(top));
    (void)Status(Session(guest), {}, command(top));
    (void)Status(Session(oper), {}, command(foreign));
    EXPECT_FALSE(top->WAck()) << "a link or a guest acknowledges nothing";
    EXPECT_FALSE(foreign->WAck()) << "nor a user without the command group";
    const std::string page = Status(Session(oper), {}, command(top));
    EXPECT_TRUE(top->WAck());
    EXPECT_FALSE(foreign->WAck());
    EXPECT_EQ(page.find(top->GetRootPath() + "\""), std::string::npos) << "no button left for it";
}

TEST_F(StatusPage, TheExportHasAsManyFieldsOnEveryLineForAnyChoiceOfTextColumns)
{
    ASSERT_TRUE(top->SetPropText(TRessProp::Title, "Tab\there\r\nand a line"));
    const std::uint32_t session = Session(admin);
    static const char* const kNames[]
        = { "cKind", "cRessNum", "cRLegend", "cRStatus", "cRSite", "cRZone", "cRClass", "cREquipment", "cRRefresh" };
    std::string lastExport;
    for (unsigned choice = 1; choice < 512; ++choice) {
        std::string text = "|cIconRess|cSprite|";
        int columns = 0;
        for (unsigned bit = 0; bit < 9; ++bit)
            if ((choice & (1u << bit)) != 0) {
                text += std::string(kNames[bit]) + "|";
                ++columns;
            }
        text += "cDateGMTA|";
        Layout(text);
        lastExport = Status(session, {}, "BP_25=1");
        ASSERT_EQ(last->AttachmentName().find("ETAT"), 0u) << last->Answer();
        std::size_t lines = 0;
        for (std::size_t at = 0; at < lastExport.size(); ++lines) {
            const std::size_t end = lastExport.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            const std::string line = lastExport.substr(at, end - at);
            ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), columns) << text << ": " << line;
            at = end + 2;
        }
        ASSERT_EQ(lines, 4u) << "the header, two resources and the folder";
    }
    // python3's csv module reads the last one (every column) in its TAB dialect: one field more than the
    // columns on each line (every field is followed by TAB).
    FILE* pipe = popen("/usr/bin/python3 -c \"import csv,sys;"
                       "rows=list(csv.reader(sys.stdin.buffer.read().decode('cp1252').splitlines(),delimiter='\\t'));"
                       "print(sorted(set(len(r) for r in rows)), len(rows))\" > /tmp/grids_status_csv.txt",
        "w");
    ASSERT_NE(pipe, nullptr);
    std::fwrite(lastExport.data(), 1, lastExport.size(), pipe);
    ASSERT_EQ(pclose(pipe), 0);
    FILE* out = std::fopen("/tmp/grids_status_csv.txt", "r");
    ASSERT_NE(out, nullptr);
    char answer[64] = {};
    ASSERT_NE(std::fgets(answer, sizeof answer, out), nullptr);
    std::fclose(out);
    std::remove("/tmp/grids_status_csv.txt");
    EXPECT_STREQ(answer, "[10] 4\n");
}

TEST_F(StatusPage, TheListedResourcesBecomeASetByAPostFromLevelThree)
{
    auto* sets = static_cast<TNodFolderSet*>(TNod::Create(TNodFolderSet::StaticClass(), "SETS", *root));
    sets->Command(TNodCommand::Start);
    const std::uint32_t session = Session(admin);
    (void)Status(Session(oper), {}, "C_00020000=Mine");
    (void)Status(session, "C_00020000=Linked&ItemSet=" + box->GetRootPath());
    EXPECT_EQ(sets->FirstChildOfClass(TNodSet::StaticClass()), nullptr) << "a link or a level-2 user makes no set";
    (void)Status(session, {}, "C_00020000=Valves");
    auto* set = static_cast<TNodSet*>(sets->FirstChildOfClass(TNodSet::StaticClass()));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetCaption(), "Valves");
    EXPECT_EQ(set->Members(), (std::vector<TNod*> { inner })) << "the members listed under the selection";
    // The set is the selection now; the level-up button goes back to the resource root.
    const std::string page = Status(session);
    EXPECT_NE(page.find("Set&nbsp;&quot;Valves&quot;&nbsp;(1)"), std::string::npos);
    EXPECT_NE(page.find("BP_19"), std::string::npos);
    EXPECT_EQ(Listed(Status(session, {}, "BP_19=1")), (std::set<std::string> { "Pump" }));
}

TEST_F(StatusPage, OddParametersServeThePageAndKeepTheFilters)
{
    const std::uint32_t session = Session(admin);
    const char* const queries[] = { "GRSEquipment=abc", "GRSEquipment=99999", "ItemZone=..", "ItemZone=%00",
        "GRSFilterEtat=abc", "GRSFilterAlarm=-2", "ItemSet=%FF", "FieldOrder=-99",
        "ItemAck="
        ":RESS.R00001" };
    for (const char* query : queries) {
        const std::string page = Status(session, query);
        EXPECT_NE(page.find("WStatusRow"), std::string::npos) << query;
        (void)Status(session, "GRSClear=1&ItemSet=&VUVClass=0");
    }
    // A class code that names no class lists nothing, until the class filter is cleared.
    for (const char* query : { "VUVClass=99999", "VUVClass=-1" })
        EXPECT_TRUE(Listed(Status(session, query)).empty()) << query;
    EXPECT_EQ(Listed(Status(session, "VUVClass=0")), (std::set<std::string> { "Pump", "Valve" }));
}

TEST_F(StatusPage, TextsOfTheTreeAreEscaped)
{
    ASSERT_TRUE(top->SetPropText(TRessProp::Title, "<script>alert(1)</script>"));
    const std::string page = Status(Session(admin));
    EXPECT_EQ(page.find("<script>alert(1)"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

// The rows of a page of the status list, by their legends in the page's order.
std::vector<std::string> PageLegends(const std::string& page)
{
    std::vector<std::string> legends;
    constexpr std::string_view kCell = "<td nowrap>";
    for (std::size_t at = page.find("WStatusRow"); at != std::string::npos; at = page.find("WStatusRow", at + 1)) {
        const std::size_t cell = page.find(kCell, at);
        const std::size_t end = cell != std::string::npos ? page.find("</td>", cell) : std::string::npos;
        if (end == std::string::npos) break;
        legends.push_back(page.substr(cell + kCell.size(), end - cell - kCell.size()));
    }
    return legends;
}

// A page of the list costs its rows, not the folder: the folder's nodes are tested for the first page, and
// again only when what the choice read has changed (a resource made, a resource's view groups); the pages cut
// from the kept list show the rows the whole walk would, at any size of the folder.
TEST_F(StatusPage, APageOfALargeFolderTestsItsNodesOnlyWhenTheListMayHaveChanged)
{
    for (const int size : { 40, 400 }) {
        SCOPED_TRACE(size);
        while (folder->RessCount() < size) {
            TNodRessDigital* made = Make<TNodRessDigital>();
            ASSERT_NE(made, nullptr);
            SetGroups(*made, { 1 });
        }
        Advance(100);
        const std::uint32_t session = Session(oper);
        (void)Status(session);
        std::uint64_t tested = folder->ListedNodesTested();
        const std::string first = Status(session);
        EXPECT_EQ(folder->ListedNodesTested() - tested, 0u) << "the same page again tests no node";
        // Twenty rows by default, in the order of registration: the folder's and the resources'.
        std::vector<std::string> expected;
        for (TNod* node : folder->Registered()) expected.push_back(node->GetCaption());
        const std::vector<std::string> shown = PageLegends(first);
        ASSERT_EQ(shown.size(), 20u);
        EXPECT_TRUE(std::equal(shown.begin(), shown.end(), expected.begin()));
        EXPECT_NE(first.find("(" + std::to_string(size + 1) + ")"), std::string::npos) << "the count in the title";
        // The second page, through the pager's own parameter.
        std::smatch pager;
        ASSERT_TRUE(std::regex_search(first, pager, std::regex(R"((GP_[0-9A-Za-z_]+)=)")));
        tested = folder->ListedNodesTested();
        const std::vector<std::string> second = PageLegends(Status(session, pager[1].str() + "=1"));
        EXPECT_EQ(folder->ListedNodesTested() - tested, 0u);
        ASSERT_EQ(second.size(), 20u);
        EXPECT_TRUE(std::equal(second.begin(), second.end(), expected.begin() + 20));
        // A resource the operator no longer sees: the list is chosen again, once.
        auto* hidden = folder->Registered()[25]->As<TNodRess>();
        ASSERT_NE(hidden, nullptr);
        SetGroups(*hidden, { 2 });
        tested = folder->ListedNodesTested();
        const std::string after = Status(session, pager[1].str() + "=1");
        EXPECT_EQ(folder->ListedNodesTested() - tested, folder->Registered().size());
        const std::vector<std::string> third = PageLegends(after);
        EXPECT_EQ(std::count(third.begin(), third.end(), hidden->GetCaption()), 0);
        EXPECT_NE(after.find("(" + std::to_string(size) + ")"), std::string::npos);
        SetGroups(*hidden, { 1 });
    }
}

} // namespace

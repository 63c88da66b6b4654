// The columns of the resource grids that show more than a text of the resource: the status page's sprite, link
// toward the site and QOR-NET number, the resource grid's "Ress" column and its order, and which links toward a
// site a grid offers to open.

#include "html/HTMLBuffer.h"
#include "kernel/K2ToolNumber.h"
#include "resources/RessPageFixture.h"
#include "resources/RessToolStatus.h"
#include "resources/Ress_FolderPage.h"
#include "resources/Ress_Page.h"
#include "resources/Ress_SetPoint.h"

#include <string>
#include <tuple>
#include <vector>

namespace {

// A block that keeps a history file of a known size (or, with none, no history at all).
class TStatBlock : public TNodRessBlock {
public:
    DORVAN_NOD_CLASS(TStatBlock);
    void Evaluate() override { }
    [[nodiscard]] bool HistoryFileSize(std::uint64_t& bytes) override
    {
        bytes = size;
        return history;
    }
    std::uint64_t size = 0;
    bool history = true;
};
DORVAN_NOD_CLASS_DEF(TStatBlock, TNodRessBlock, ClassInfo(1, 9071, kDefaultIcon, 0))

class GridColumns : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        pump = Make<TNodRessDigital>();
        point = Make<TNodRessSetPoint>();
        ASSERT_NE(pump, nullptr);
        ASSERT_NE(point, nullptr);
        ASSERT_TRUE(pump->SetPropText(TRessProp::Title, "Pump"));
        ASSERT_TRUE(point->SetPropText(TRessProp::Title, "Level"));
        PastStart();
    }
    std::string Status(std::string_view layout)
    {
        auto* pref = folder->ChildById(TRessFolderProp::PrefGRS)->As<TNodPropGridPrefGRS>();
        EXPECT_NE(pref, nullptr);
        if (pref != nullptr) pref->ReadText(layout);
        return Page(Session(admin), *folder, kRessStatusPage);
    }
    // The row of the grid whose cells hold the legend.
    static std::string RowOf(const std::string& page, const std::string& legend)
    {
        const std::size_t cell = page.find(">" + legend + "</td>");
        if (cell == std::string::npos) return {};
        const std::size_t begin = page.rfind("<tr", cell);
        // The row ends at its own "</tr>", past the tables a cell holds (a sprite is one).
        int depth = 0;
        for (std::size_t at = cell; at < page.size(); ++at) {
            if (page.compare(at, 6, "<table") == 0) ++depth;
            if (page.compare(at, 8, "</table>") == 0) --depth;
            if (depth <= 0 && page.compare(at, 5, "</tr>") == 0) return page.substr(begin, at - begin);
        }
        return page.substr(begin);
    }
    // Blanks are written as non-breaking ones in the page's texts.
    static std::string Shown(std::string text)
    {
        std::string out;
        for (const char c : text) out += c == ' ' ? std::string("&nbsp;") : std::string(1, c);
        return out;
    }
    // An attribute's value with its character references read back (a non-breaking blank as a blank).
    static std::string AttributeText(std::string_view value)
    {
        static const std::pair<std::string_view, char> kRefs[] = { { "&#39;", '\'' }, { "&amp;", '&' },
            { "&quot;", '"' }, { "&nbsp;", ' ' }, { "&#92;", '\\' }, { "&lt;", '<' }, { "&gt;", '>' } };
        std::string out;
        for (std::size_t i = 0; i < value.size();) {
            bool matched = false;
            for (const auto& [ref, c] : kRefs)
                if (value.substr(i, ref.size()) == ref) {
                    out += c;
                    i += ref.size();
                    matched = true;
                    break;
                }
            if (!matched) out += value[i++];
        }
        return out;
    }
    static void SetLink(TNodRess& ress, std::string_view link)
    {
        TNod* info = ress.ChildById(TRessProp::Info);
        ASSERT_NE(info, nullptr);
        ASSERT_TRUE(info->ChildById(TRessInfoProp::URLInfo)->SetValueText(link));
    }
    // The process's switch that numbers the resources for QorNet, beside the resource folder.
    void SetQorNet(bool on)
    {
        TNod* qorNet = root->ChildByName("QorNet");
        if (qorNet == nullptr) qorNet = TNod::Create(TNodVarBoolean::StaticClass(), "QorNet", *root);
        ASSERT_NE(qorNet, nullptr);
        ASSERT_TRUE(qorNet->SetBool(on));
    }

    TNodRessDigital* pump = nullptr;
    TNodRessSetPoint* point = nullptr;
};

TEST_F(GridColumns, TheSpriteColumnShowsTheSpriteOrTheDisplayValueInBoldItalic)
{
    ASSERT_NE(point->Sprite(), nullptr) << "a set point carries its sprite from its creation";
    // A digital resource draws its sprite too: with it turned off, the cell shows the display value.
    ASSERT_TRUE(pump->ChildById(TRessProp::SpriteEnabled)->SetValueText("0"));
    ASSERT_EQ(pump->Sprite(), nullptr);
    const std::string page = Status("|cRLegend|cSprite|");
    const std::string pumpRow = RowOf(page, "Pump");
    const std::string pointRow = RowOf(page, "Level");
    ASSERT_FALSE(pumpRow.empty()) << page;
    ASSERT_FALSE(pointRow.empty()) << page;
    EXPECT_NE(pumpRow.find("<Font style=\"font-size:12;font-weight:Bold;font-style:italic;\"><nobr>"
                  + pump->GetDisplayValue() + "</nobr></font>"),
        std::string::npos)
        << pumpRow;
    EXPECT_NE(pointRow.find("<table cellspacing=\"0\" cellpadding=\"0\""), std::string::npos) << pointRow;
    EXPECT_EQ(pointRow.find("font-style:italic"), std::string::npos) << "the sprite stands for the value";
}

TEST_F(GridColumns, TheSiteLinkOpensTheResourcesLinkEscapedAndNeverAScript)
{
    SetLink(*pump, "http://example.org/a?b='c'&d=\"e\"");
    SetLink(*point, "javascript:alert(1)");
    const std::string page = Status("|cRLegend|cIconInfoLink|");
    const std::string pumpRow = RowOf(page, "Pump");
    const std::string pointRow = RowOf(page, "Level");
    // The script as the browser reads it out of the attribute: the link one string literal, its quotes coded.
    const std::vector<std::string> scripts = Values(pumpRow, "onclick");
    ASSERT_EQ(scripts.size(), 1u) << pumpRow;
    EXPECT_EQ(AttributeText(scripts[0]), "window.open('http:\\/\\/example.org\\/a?b=%27c%27&d=%22e%22');return false;");
    EXPECT_EQ(pointRow.find("window.open"), std::string::npos) << pointRow;
    EXPECT_EQ(page.find("javascript:alert"), std::string::npos);
}

TEST(RessInfoLinkOffered, OnlyWebLinksAndRelativeOnes)
{
    struct TCase {
        const char* link;
        bool offered;
    };
    const TCase cases[] = {
        { "http://site.example/view", true },
        { "HTTPS://site.example/", true },
        { "ftp://files.example/", true },
        { "mailto:operator@example.org", true },
        { "/WEB/plan.htm", true },
        { "plan.htm?at=12:30", true },
        { "", false },
        { "javascript:alert(1)", false },
        { "  JavaScript:alert(1)", false },
        { "data:text/html,<b>x</b>", false },
        { "vbscript:msgbox", false },
        { "java\tscript:alert(1)", false },
        { "http://site.example/\nx", false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(!RessInfoLinkAllowed(c.link).empty(), c.offered);
    }
}

TEST_F(GridColumns, TheNumberColumnsShowOnlyWithTheQorNetSwitch)
{
    ASSERT_TRUE(pump->SetPropText(TRessProp::QNVarLabel, "7"));
    // The status page's column: empty while the switch is off.
    std::string page = Status("|cRLegend|cRessNum|");
    EXPECT_EQ(page.find("R007"), std::string::npos);
    SetQorNet(true);
    page = Status("|cRLegend|cRessNum|");
    EXPECT_NE(RowOf(page, "Pump").find("<td nowrap>R007</td>"), std::string::npos) << page;
    EXPECT_EQ(RowOf(page, "Level").find("R0"), std::string::npos) << "no number: an empty cell";

    // The status list's "Ress" column comes and goes with the switch.
    const std::uint32_t session = Session(admin);
    page = Page(session, *folder, TRessPage::StatusList);
    EXPECT_NE(page.find(">Ress<"), std::string::npos);
    EXPECT_NE(page.find(">R007</td>"), std::string::npos) << page;
    SetQorNet(false);
    page = Page(session, *folder, TRessPage::StatusList);
    EXPECT_EQ(page.find(">Ress<"), std::string::npos);
    EXPECT_EQ(page.find("R007"), std::string::npos);
}

TEST_F(GridColumns, TheGridsPopupsTakeTheResourcesSizeAndABaseResourceHasNoGraphic)
{
    const std::uint32_t session = Session(admin);
    const std::string list = Page(session, *folder, TRessPage::StatusList);
    const std::string status = Status("|cRLegend|cIconProperty|");
    for (const std::string* page : { &list, &status }) {
        const std::string row = RowOf(*page, "Pump");
        EXPECT_NE(row.find("width=650"), std::string::npos) << row;
        EXPECT_NE(row.find("height=325"), std::string::npos) << row;
    }
    THTMLBuffer popup;
    pump->WriteGraph(popup, 0);
    const std::string graph = popup.ToString();
    EXPECT_NE(graph.find("-" + std::to_string(TNodRess::kDefaultImage) + "\""), std::string::npos) << graph;
    EXPECT_NE(graph.find("No&nbsp;graphic&nbsp;for&nbsp;this&nbsp;resource"), std::string::npos) << graph;
    THTMLBuffer actor;
    pump->WriteGraph(actor, 1);
    EXPECT_EQ(actor.ToString(), "") << "only the popup says there is none";
}

TEST_F(GridColumns, TheRessColumnSortsTheUnnumberedAfterTheNumbered)
{
    TNodRessDigital* other = Make<TNodRessDigital>();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(pump->SetPropText(TRessProp::QNVarLabel, "12"));
    ASSERT_TRUE(other->SetPropText(TRessProp::QNVarLabel, "5"));
    TRessGridSettings settings;
    THTMLGridRessource grid(folder, settings);
    const std::uint32_t key = THTMLGridRessource::kKeyRessNum;
    EXPECT_EQ(grid.CellText(pump, key), "R012");
    EXPECT_EQ(grid.CellText(point, key), "");
    // 1: the first after the second, 2: before it, 0: equal.
    EXPECT_EQ(grid.CompareRows(pump, other, key), 1);
    EXPECT_EQ(grid.CompareRows(other, pump, key), 2);
    EXPECT_EQ(grid.CompareRows(point, pump, key), 1) << "-1 counts as 10000";
    EXPECT_EQ(grid.CompareRows(pump, pump, key), 0);
}

TEST_F(GridColumns, TheStatisticsCountTheHistoriesAndTheirFilesAtTheCostOfTheResourcesAndTheirBlocks)
{
    // Every fourth resource has two histories and a block without one in its FNCT folder, and a folder there
    // holding a third history: the count looks at each resource and at each node of those folders only.
    auto fill = [this](int resources) {
        std::uint64_t expectedBytes = 0;
        int expectedBlocks = 0;
        int withBlocks = 0;
        for (int i = 0; i < resources; ++i) {
            TNodRessDigital* ress = Make<TNodRessDigital>();
            if (ress == nullptr || i % 4 != 0) continue;
            ++withBlocks;
            TNod* fnct = ress->ChildById(TRessProp::FNCT);
            for (int b = 0; b < 3; ++b) {
                auto* block
                    = fnct->CreateChild(TStatBlock::StaticClass(), "B" + std::to_string(b), true)->As<TStatBlock>();
                block->size = 1000u * static_cast<unsigned>(i + b + 1);
                block->history = b != 2;
                if (block->history) {
                    expectedBytes += block->size;
                    ++expectedBlocks;
                }
            }
            TNod* sub = fnct->CreateChild(TNodFolder::StaticClass(), "Group", true);
            auto* deep = sub->CreateChild(TStatBlock::StaticClass(), "Deep", true)->As<TStatBlock>();
            deep->size = 24;
            expectedBytes += 24;
            ++expectedBlocks;
        }
        return std::tuple { expectedBlocks, expectedBytes, withBlocks };
    };
    const std::uint64_t before = RessCountHistories(*folder).nodesLooked;
    EXPECT_EQ(before, folder->Registered().size()) << "no FNCT folder holds anything yet";
    int blocks = 0;
    std::uint64_t bytes = 0;
    int withBlocks = 0;
    for (const int resources : { 40, 400 }) {
        SCOPED_TRACE(resources);
        const auto [addedBlocks, addedBytes, addedWith] = fill(resources);
        blocks += addedBlocks;
        bytes += addedBytes;
        withBlocks += addedWith;
        const TRessHistoryFigures figures = RessCountHistories(*folder);
        EXPECT_EQ(figures.blocks, blocks);
        EXPECT_EQ(figures.bytes, bytes);
        // Each resource once, and the four children and one grandchild of each FNCT folder that holds some.
        EXPECT_EQ(figures.nodesLooked, folder->Registered().size() + 5u * static_cast<unsigned>(withBlocks));
    }
    const std::string page = Page(Session(admin), *folder, TRessFolderPage::Statistics);
    EXPECT_NE(page.find(Shown("Histories (" + std::to_string(blocks) + ")")), std::string::npos) << page;
    EXPECT_NE(page.find(Shown(IntToKbText(static_cast<std::int64_t>(bytes)) + " (")), std::string::npos) << page;
    EXPECT_EQ(page.find(Shown("0 Kb (0%)")), std::string::npos) << "the machine's memory is shown";
}

} // namespace

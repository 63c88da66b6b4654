// The KelBUS pages through the web server's own dispatch: the master network's grid of module sites (its row
// and footer actions: move, delete, add, change, replace and copy an identifier) and a module site's own tabs
// (the identity and Wink box on the main tab, the status, the statistics tab 32), and the module folder's
// I/O Management (the summary of the channels, all inputs or outputs enabled or disabled) and Statistics tabs. Every
// change comes from a POST of the page's form by an installer (level 3): a GET, or a POST by an operator, changes
// nothing.

#include "html/HTMLText.h"
#include "kelbus/KelBUS.h"
#include "kelbus/KelBUS_BD.h"
#include "kelbus/Net_KelBUS.h"
#include "kelbus/Ress_KelBUS_FP.h"
#include "kelbus/Ress_KelBUS_PID.h"
#include "kernel/K2ToolNumber.h"
#include "resources/RessPageFixture.h"
#include "resources/Ress_Page.h"

namespace {

constexpr std::int32_t kStatisticsTab = 32;
// The module folder's tabs.
constexpr std::int32_t kFolderIOTab = 32;
constexpr std::int32_t kFolderStatisticsTab = 33;

class KelbusPage : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        RegisterKelbusClasses(registry);
        RegisterKelbusNetClasses(registry);
        net = static_cast<TNodNetKeBMaster*>(TNod::Create(TNodNetKeBMaster::StaticClass(), "KELBUS", *root));
        net->Command(TNodCommand::Start);
        modules = net->ModuleFolder();
        ASSERT_NE(modules, nullptr);
        PastStart();
    }
    TNodRessKelBusSite* Add(int row, std::uint32_t id)
    {
        TNodRessKelBusSite* site = modules->SiteForIdentity(KelbusModuleIdentity(row, id));
        EXPECT_NE(site, nullptr);
        return site;
    }
    // A POST of the network page's form (its general tab).
    std::string Post(std::uint32_t session, const std::string& body) { return Page(session, *net, 0, {}, body); }
    static std::string Button(int code) { return THTMLBuffer::ButtonName(code) + "=1"; }
    static std::string Field(int code, std::string_view value)
    {
        return THTMLBuffer::ButtonName(code) + "=" + UrlSpaceCode(value);
    }
    // The page holds the text (its blanks written as "&nbsp;" where the page writes them so).
    static bool Has(const std::string& page, std::string_view text)
    {
        std::string written;
        for (char c : text) written += c == ' ' ? std::string("&nbsp;") : std::string(1, c);
        return page.find(text) != std::string::npos || page.find(written) != std::string::npos;
    }
    std::vector<std::string> SiteNames() const
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < modules->ChildCount(); ++i)
            if (auto* site = dynamic_cast<TNodRessKelBusSite*>(modules->ChildAt(static_cast<int>(i) + 1)))
                names.push_back(site->GetName());
        return names;
    }

    TNodNetKeBMaster* net = nullptr;
    TNodRessKelBusFolder* modules = nullptr;
};

TEST_F(KelbusPage, TheGridShowsOneRowPerSiteAndItsActionsToAnInstallerOnly)
{
    TNodRessKelBusSite* di = Add(1, 0x0101);
    ASSERT_NE(di, nullptr);
    (void)Add(4, 0x0401);
    std::string page = Page(Session(admin), *net, 0);
    EXPECT_TRUE(Has(page, "0/2")) << page;
    EXPECT_TRUE(Has(page, IdToStr(0x0101))) << page;
    EXPECT_TRUE(Has(page, KelbusModuleName(4))) << page;
    EXPECT_TRUE(Has(page, "Tx:00000000 Rx:00000000")) << page;
    EXPECT_TRUE(Has(page, "Info_" + di->GetLabel16())) << page;
    EXPECT_TRUE(Has(page, HTMLCtrlName(1, 3))) << page; // the delete button of EXT001
    EXPECT_TRUE(Has(page, "Copy the ID")) << page;
    // An operator gets none of the actions.
    page = Page(Session(oper), *net, 0);
    EXPECT_FALSE(Has(page, HTMLCtrlName(1, 3))) << page;
    EXPECT_FALSE(Has(page, "Copy the ID")) << page;
}

TEST_F(KelbusPage, RowsMoveAndGoOnlyFromAnInstallersPost)
{
    (void)Add(1, 0x0101);
    (void)Add(4, 0x0401);
    (void)Add(5, 0x0501);
    ASSERT_EQ(SiteNames(), (std::vector<std::string> { "EXT001", "EXT002", "EXT003" }));
    const std::string down1 = HTMLCtrlName(1, 2) + "=v";
    const std::string delete2 = HTMLCtrlName(2, 3) + "=x";
    // A GET carrying the commands, and an operator's POST, change nothing.
    (void)Page(Session(admin), *net, 0, down1 + "&" + delete2);
    (void)Post(Session(oper), down1 + "&" + delete2);
    root->Run();
    EXPECT_EQ(SiteNames(), (std::vector<std::string> { "EXT001", "EXT002", "EXT003" }));
    const std::uint32_t session = Session(admin);
    (void)Post(session, down1);
    EXPECT_EQ(SiteNames(), (std::vector<std::string> { "EXT002", "EXT001", "EXT003" }));
    (void)Post(session, HTMLCtrlName(3, 1) + "=%5E");
    EXPECT_EQ(SiteNames(), (std::vector<std::string> { "EXT002", "EXT003", "EXT001" }));
    // A delete is done at the tree's safe point, after the request.
    (void)Post(session, delete2);
    root->Run();
    EXPECT_EQ(SiteNames(), (std::vector<std::string> { "EXT003", "EXT001" }));
    EXPECT_EQ(modules->SiteById(0x0401), nullptr);
    // A number that names no site is ignored.
    (void)Post(session, HTMLCtrlName(9, 3) + "=x");
    root->Run();
    EXPECT_EQ(SiteNames().size(), 2u);
}

TEST_F(KelbusPage, AddAndChangeIdCheckTheIdentifierAndTheKind)
{
    (void)Add(1, 0x0101);
    const std::uint32_t session = Session(admin);
    // Operators cannot enter the mode; a GET neither.
    (void)Post(Session(oper), Button(25));
    EXPECT_EQ(net->GridMode(), TNodNetKeBMaster::TGridMode::None);
    (void)Page(session, *net, 0, Button(25));
    EXPECT_EQ(net->GridMode(), TNodNetKeBMaster::TGridMode::None);
    std::string page = Post(session, Button(25));
    EXPECT_EQ(net->GridMode(), TNodNetKeBMaster::TGridMode::Add);
    EXPECT_TRUE(Has(page, "name=\"BP_4\"")) << page;
    struct TCase {
        std::string id;
        std::string row;
        std::string error;
    };
    for (const TCase& c : { TCase { "", "1", "ID Error" }, TCase { IdToStr(0x0101), "4", "Error: already existing ID" },
             TCase { IdToStr(0x0202), "0", "Kind Error" }, TCase { IdToStr(0x0202), "54", "Kind Error" } }) {
        page = Post(session, Field(3, c.id) + "&" + Field(4, c.row) + "&" + Button(12));
        EXPECT_TRUE(Has(page, " ### " + c.error)) << c.id << " " << c.row << page;
        EXPECT_EQ(modules->SiteById(0x0202), nullptr);
        EXPECT_EQ(net->GridMode(), TNodNetKeBMaster::TGridMode::Add);
    }
    (void)Post(session, Field(3, IdToStr(0x0202)) + "&" + Field(4, "4") + "&" + Button(12));
    TNodRessKelBusSite* made = modules->SiteById(0x0202);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Row(), 4);
    EXPECT_EQ(net->GridMode(), TNodNetKeBMaster::TGridMode::None);

    // Change ID: the second identifier must be free.
    (void)Post(session, Button(26));
    page = Post(session, Field(3, IdToStr(0x0202)) + "&" + Field(4, IdToStr(0x0101)) + "&" + Button(12));
    EXPECT_TRUE(Has(page, " ### Error: already existing ID")) << page;
    (void)Post(session, Field(3, IdToStr(0x0202)) + "&" + Field(4, IdToStr(0x0303)) + "&" + Button(12));
    EXPECT_EQ(modules->SiteById(0x0202), nullptr);
    EXPECT_EQ(modules->SiteById(0x0303), made);
    // Cancel leaves a mode.
    (void)Post(session, Button(26));
    (void)Post(session, Button(5));
    EXPECT_EQ(net->GridMode(), TNodNetKeBMaster::TGridMode::None);
}

TEST_F(KelbusPage, ReplaceAndCopyTakeTheSecondSitesIdentifier)
{
    TNodRessKelBusSite* a = Add(1, 0x0101);
    TNodRessKelBusSite* other = Add(4, 0x0401);
    TNodRessKelBusSite* b = Add(1, 0x0102);
    ASSERT_NE(b, nullptr);
    (void)a->SetPropText(TRessProp::Title, "Hall inputs");
    const std::uint32_t session = Session(admin);
    // Replace: the kinds must be the same.
    (void)Post(session, Button(6));
    std::string page = Post(session, Field(3, IdToStr(0x0101)) + "&" + Field(4, IdToStr(0x0401)) + "&" + Button(12));
    EXPECT_TRUE(Has(page, " ### Error: different kind")) << page;
    EXPECT_EQ(modules->SiteById(0x0401), other);
    (void)Post(session, Field(3, IdToStr(0x0101)) + "&" + Field(4, IdToStr(0x0102)) + "&" + Button(12));
    EXPECT_EQ(modules->SiteById(0x0102), a);
    EXPECT_EQ(modules->SiteById(0x0101), nullptr);
    EXPECT_EQ(SiteNames(), (std::vector<std::string> { "EXT001", "EXT002" }));

    // Copy: the second site goes, a copy of the first takes its name, place and identifier.
    (void)Post(session, Button(2));
    (void)Post(session, Field(3, IdToStr(0x0102)) + "&" + Field(4, IdToStr(0x0401)) + "&" + Button(12));
    TNodRessKelBusSite* copy = modules->SiteById(0x0401);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, a);
    EXPECT_EQ(copy->GetName(), "EXT002");
    EXPECT_EQ(copy->Row(), 1);
    EXPECT_EQ(copy->GetCaption().rfind("Hall inputs", 0), 0u) << copy->GetCaption();
    EXPECT_EQ(modules->SiteById(0x0102), a);
    EXPECT_EQ(SiteNames(), (std::vector<std::string> { "EXT001", "EXT002" }));
}

TEST_F(KelbusPage, ANewConnectionNamesAStationsSerialChannel)
{
    const std::uint32_t session = Session(admin);
    (void)Page(session, *net, 6, {}, Button(13));
    TNodConnexionKeB* made = nullptr;
    for (std::size_t i = 0; i < net->ChildCount() && made == nullptr; ++i)
        made = dynamic_cast<TNodConnexionKeB*>(net->ChildAt(static_cast<int>(i) + 1));
    ASSERT_NE(made, nullptr);
    // Its page asks for the channel and the station; a channel other than 1 or 2, or no identifier, is refused.
    const std::string page = Page(session, *made, 0);
    EXPECT_TRUE(Has(page, "Channel")) << page;
    EXPECT_TRUE(Has(page, "Station")) << page;
    EXPECT_FALSE(made->SetPropText(TNodConnexionKeB::kPropChannel, "3"));
    EXPECT_TRUE(made->SetPropText(TNodConnexionKeB::kPropChannel, "2"));
    EXPECT_FALSE(made->SetPropText(TNodConnexionKeB::kPropStation, "not an id"));
    EXPECT_TRUE(made->SetPropText(TNodConnexionKeB::kPropStation, IdToStr(0x00370001)));
    const ConnParams record = made->GetParams();
    EXPECT_EQ(KelbusParamsChannel(record), 2);
    EXPECT_EQ(KelbusParamsStation(record), 0x00370001u);
}

TEST_F(KelbusPage, TheSiteShowsItsIdentityStatusAndStatistics)
{
    TNodRessKelBusSite* site = Add(1, 0x0101);
    ASSERT_NE(site, nullptr);
    site->Stats().rx = 1234;
    site->Stats().crc = 7;
    std::string page = Page(Session(admin), *site, kStatisticsTab);
    EXPECT_TRUE(Has(page, "Errors detected by the CPU")) << page;
    EXPECT_TRUE(Has(page, "Errors detected by the Expansion unit")) << page;
    EXPECT_TRUE(Has(page, "0000001234")) << page;
    EXPECT_TRUE(Has(page, "0000000007")) << page;
    EXPECT_TRUE(Has(page, "---")) << page;
    // The main tab: the Wink box and the identity for an installer only.
    page = Page(Session(admin), *site, TRessPage::Identity);
    EXPECT_TRUE(Has(page, "Release")) << page;
    EXPECT_TRUE(Has(page, IdToStr(0x0101))) << page;
    // The operator reads the site of its group (an empty page would pass the check below too).
    SetGroups(*site, { 1 });
    page = Page(Session(oper), *site, TRessPage::Identity);
    EXPECT_TRUE(Has(page, "Legend")) << page;
    EXPECT_FALSE(Has(page, "Release")) << page;
    page = Page(Session(admin), *site, TRessPage::Status);
    EXPECT_TRUE(Has(page, "Status:")) << page;
    EXPECT_TRUE(Has(page, site->GetValueText())) << page;
}

// The folder's sites for the summary: row 6 (2 DI, 2 DO, 3 AI, 1 AO), row 14 with its valve as two outputs and
// its analogue output as a valve position, row 15 (four valves), row 38 (four pilot-wire zones).
class KelbusFolderPage : public KelbusPage {
protected:
    void SetUp() override
    {
        KelbusPage::SetUp();
        mixed = Add(6, 0x0601);
        regulator = Add(14, 0x1401);
        ASSERT_TRUE(mixed != nullptr && regulator != nullptr);
        (void)Add(15, 0x1501);
        (void)Add(38, 0x3801);
        ASSERT_TRUE(regulator->SetPropLong(TKelbusSiteProp::Option, 0x44));
        Advance(200);
        twoOutputs = dynamic_cast<TNodRessKelBus_SV2DO*>(regulator->ChildByName("SV1"));
        ASSERT_NE(twoOutputs, nullptr);
        ASSERT_NE(dynamic_cast<TNodRessKelBus_AV*>(regulator->ChildByName("AO1")), nullptr);
        // Valves and valve positions start disabled: every channel is enabled here by hand.
        for (std::size_t i = 0; i < modules->ChildCount(); ++i) {
            TNod* site = modules->ChildAt(static_cast<int>(i) + 1);
            for (TNod* child = site->FirstChild(); child != nullptr; child = child->NextSibling()) {
                if (auto* channel = dynamic_cast<TNodRess*>(child); channel != nullptr && !channel->Enabled()) {
                    ASSERT_TRUE(channel->SetBool(true)) << child->GetName();
                }
            }
        }
    }
    TNodRess* Channel(TNodRessKelBusSite* site, std::string_view name) const
    {
        auto* ress = dynamic_cast<TNodRess*>(site->ChildByName(name));
        EXPECT_NE(ress, nullptr) << name;
        return ress;
    }
    // "enabled/total" per kind, in the page's order DI, DO, AI, AO, SV, FP.
    std::vector<std::string> Counts()
    {
        const TNodRessKelBusFolder::TSummary summary = modules->Summary();
        std::vector<std::string> counts;
        for (std::size_t kind = 0; kind < summary.total.size(); ++kind)
            counts.push_back(std::to_string(summary.enabled[kind]) + "/" + std::to_string(summary.total[kind]));
        return counts;
    }
    // The text of the page's row of that label.
    static std::string RowText(const std::string& page, const std::string& label)
    {
        std::string pattern;
        for (char c : label) pattern += c == ' ' ? std::string("(?: |&nbsp;)") : std::string(1, c);
        std::smatch match;
        if (!std::regex_search(page, match, std::regex(">" + pattern + "<[\\s\\S]*?<i>([^<]*)</i>"))) return {};
        return NbspAsBlanks(match[1]);
    }

    TNodRessKelBusSite* mixed = nullptr;
    TNodRessKelBusSite* regulator = nullptr;
    TNodRessKelBus_SV2DO* twoOutputs = nullptr;
};

TEST_F(KelbusFolderPage, TheSummaryCountsEnabledAndAllChannelsByKind)
{
    // Every channel starts enabled; the two-output valve is 2 outputs of which the enabled count takes 1.
    EXPECT_EQ(Counts(), (std::vector<std::string> { "4/4", "3/4", "6/6", "2/2", "4/4", "4/4" }));
    ASSERT_TRUE(twoOutputs->SetBool(false));
    ASSERT_TRUE(Channel(mixed, "DI1")->SetBool(false));
    ASSERT_TRUE(Channel(regulator, "AO1")->SetBool(false));
    EXPECT_EQ(Counts(), (std::vector<std::string> { "3/4", "2/4", "6/6", "1/2", "4/4", "4/4" }));
    // The page shows the same, under its heading.
    const std::string page = Page(Session(admin), *modules, kFolderIOTab);
    EXPECT_TRUE(Has(page, "Summary of KelBUS resources (Validated/Total)")) << page;
    EXPECT_TRUE(Has(page, "I/O Management")) << page;
    const std::vector<std::pair<std::string, std::string>> rows { { "DI", "3/4" }, { "DO", "2/4" }, { "AI", "6/6" },
        { "AO", "1/2" }, { "SV", "4/4" }, { "FP", "4/4" } };
    for (const auto& [label, text] : rows) EXPECT_EQ(RowText(page, label), text) << label << page;
}

TEST_F(KelbusFolderPage, TheButtonsEnableOrDisableAllInputsOrAllOutputs)
{
    const std::uint32_t session = Session(admin);
    (void)Page(session, *modules, kFolderIOTab, {}, Button(26));
    EXPECT_EQ(Counts(), (std::vector<std::string> { "0/4", "3/4", "0/6", "2/2", "4/4", "4/4" }));
    (void)Page(session, *modules, kFolderIOTab, {}, Button(28));
    EXPECT_EQ(Counts(), (std::vector<std::string> { "0/4", "0/4", "0/6", "0/2", "0/4", "0/4" }));
    EXPECT_FALSE(twoOutputs->Enabled());
    EXPECT_FALSE(Channel(regulator, "AO1")->Enabled());
    EXPECT_FALSE(Channel(mixed, "DO2")->Enabled());
    (void)Page(session, *modules, kFolderIOTab, {}, Button(25));
    EXPECT_EQ(Counts(), (std::vector<std::string> { "4/4", "0/4", "6/6", "0/2", "0/4", "0/4" }));
    (void)Page(session, *modules, kFolderIOTab, {}, Button(27));
    EXPECT_EQ(Counts(), (std::vector<std::string> { "4/4", "3/4", "6/6", "2/2", "4/4", "4/4" }));
    // The sites themselves are no channels: they stay as they were.
    EXPECT_TRUE(mixed->Enabled());
    EXPECT_TRUE(modules->Enabled());
}

TEST_F(KelbusFolderPage, AGetOrALowLevelUsersPostChangesNothing)
{
    const std::vector<std::string> all { "4/4", "3/4", "6/6", "2/2", "4/4", "4/4" };
    const std::uint32_t session = Session(admin);
    // The installer's GET carrying the buttons.
    (void)Page(session, *modules, kFolderIOTab, Button(26) + "&" + Button(28));
    EXPECT_EQ(Counts(), all);
    // The operator, who may read the folder of its group, sees no button, and its POST is refused.
    SetGroups(*modules, { 1 });
    const std::uint32_t operSession = Session(oper);
    const std::string page = Page(operSession, *modules, kFolderIOTab);
    EXPECT_TRUE(Has(page, "Summary of KelBUS resources (Validated/Total)")) << page;
    EXPECT_FALSE(Has(page, THTMLBuffer::ButtonName(26))) << page;
    (void)Page(operSession, *modules, kFolderIOTab, {}, Button(26) + "&" + Button(28));
    EXPECT_EQ(Counts(), all);
    // A button of the other tab does nothing here.
    (void)Page(session, *modules, kFolderStatisticsTab, {}, Button(26));
    EXPECT_EQ(Counts(), all);
}

TEST_F(KelbusFolderPage, TheStatisticsShowTheRoundsAndInitializeRestartsTheirTiming)
{
    // Without a finished round both show "-----".
    std::string page = Page(Session(admin), *modules, kFolderStatisticsTab);
    EXPECT_TRUE(Has(page, "BUS acquisition loop")) << page;
    EXPECT_EQ(RowText(page, "Minimum round time"), "-----") << page;
    EXPECT_EQ(RowText(page, "Maximum round time"), "-----") << page;
    // Rounds of 40 and 70 ms over the four sites; the first round end only starts the timing.
    KelbusStats record {};
    auto round = [&] {
        for (int i = 0; i < 4; ++i) (void)modules->NextSite(record);
    };
    (void)modules->NextSite(record);
    round();
    Advance(40);
    round();
    Advance(70);
    round();
    ASSERT_EQ(modules->ShortestRound(), 40);
    ASSERT_EQ(modules->LongestRound(), 70);
    page = Page(Session(admin), *modules, kFolderStatisticsTab);
    EXPECT_EQ(RowText(page, "Minimum round time"), "40 ms") << page;
    EXPECT_EQ(RowText(page, "Maximum round time"), "70 ms") << page;
    // Not from a GET nor from an operator; then from the installer's POST.
    (void)Page(Session(admin), *modules, kFolderStatisticsTab, Button(29));
    (void)Page(Session(oper), *modules, kFolderStatisticsTab, {}, Button(29));
    EXPECT_EQ(modules->LongestRound(), 70);
    (void)Page(Session(admin), *modules, kFolderStatisticsTab, {}, Button(29));
    EXPECT_EQ(modules->ShortestRound(), 65535);
    EXPECT_EQ(modules->LongestRound(), 0);
    // The timing starts again: the next round end only marks it, the one after is measured.
    round();
    Advance(55);
    round();
    EXPECT_EQ(modules->ShortestRound(), 55);
    EXPECT_EQ(modules->LongestRound(), 55);
}

TEST_F(KelbusFolderPage, TheValueTextSaysTheStateAndTheCounts)
{
    EXPECT_EQ(modules->GetValueText(), "Unconnected");
    // A round over the four sites, one of which does not answer.
    mixed->Disconnect();
    KelbusStats record {};
    for (int i = 0; i < 5; ++i) (void)modules->NextSite(record);
    modules->SetConnected(true);
    EXPECT_EQ(modules->GetValueText(), "Connected (3/4)");
    ASSERT_TRUE(modules->SetBool(false));
    Advance(200);
    EXPECT_EQ(modules->GetValueText(), "Inhibited");
}

} // namespace

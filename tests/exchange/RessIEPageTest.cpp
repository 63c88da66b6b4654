// The typed import/export variables' tabbed pages through the web server's own dispatch: every tab of the
// digital, real, integer and text variables shows, saves by POST and reads back, and an installer one level
// below the write level changes nothing; the Mode bits of a site that shows NeedExport; the tabs that follow
// the Kind; the light information page's extra tabs; the picture of each Kind.

#include "exchange/IEPageFixture.h"
#include "exchange/Ress_IETyped.h"
#include "html/HTMLStore.h"
#include "resources/Ress_Page.h"

#include <string>
#include <vector>

namespace {

// A site that shows NeedExport, so that its variables offer the Mode bits.
class TNodPageNeedExportSite : public TNodRessIESite {
public:
    DORVAN_NOD_CLASS(TNodPageNeedExportSite);
    TNodPageNeedExportSite() { AddSiteOptions(TIESiteOption::NeedExport); }
};
DORVAN_NOD_CLASS_DEF(TNodPageNeedExportSite, TNodRessIESite, ClassInfoFixed(1, 0, kDefaultIcon, 0))

constexpr std::int32_t kStatus = TRessPage::Status;
constexpr std::int32_t kParameters = TRessPage::Parameters;

class RessIEPage : public TIEPageTest {
protected:
    void SetUp() override
    {
        TIEPageTest::SetUp();
        registry.Register(TNodPageNeedExportSite::StaticClass());
        site = Make<TNodPageNeedExportSite>("SITE");
        ASSERT_NE(site, nullptr);
        PastStart();
    }
    // The tabs every variable has: its status, statistics and status format.
    static std::vector<TIETab> CommonTabs()
    {
        return {
            { TIEPage::Statistics, "Import Counts", {} },
            { TIEPage::StatusFormat, "Available Tags", { { "HyperStatus", "^1 (^2)", "^1 (^2)" } } },
        };
    }
    static std::vector<TIETab> With(std::vector<TIETab> tabs)
    {
        for (TIETab& tab : CommonTabs()) tabs.push_back(std::move(tab));
        return tabs;
    }
    std::vector<std::string> Tabs(TNodRess& variable, std::uint32_t session)
    {
        // The tab strip's links name the sub-pages: "<path>-<n>".
        std::vector<std::string> found;
        const std::string page = Page(session, variable, TRessPage::Identity);
        for (std::int32_t tab : { 10, 11, 13, 32, 33, 34 })
            if (page.find(variable.GetPath() + "-" + std::to_string(tab) + "\"") != std::string::npos)
                found.push_back(std::to_string(tab));
        return found;
    }

    TNodPageNeedExportSite* site = nullptr;
};

TEST_F(RessIEPage, DigitalTabsShowSaveAndReadBack)
{
    auto* variable = Make<TNodRessIEDigital>("DIG", site);
    ASSERT_NE(variable, nullptr);
    CheckTabs(*variable,
        With({
            { kStatus, "Automatique/Manual", { { "InManual", "1", "1" }, { "OutManual", "2", "2" } } },
            { kParameters, "True Legend",
                { { "TrueStr", "Marche", "Marche" }, { "FalseStr", "Arret", "Arret" }, { "Kind", "0", "0" } } },
            { TIEPage::Processing, "Minimum Term True (s)",
                { { "OutUpDelay", "5", "5" }, { "OutDownDelay", "7", "7" }, { "OutMinDelay", "2", "2" },
                    { "OutMaxDelay", "90", "90" } } },
        }));
    // The manual choices name the legends just saved.
    EXPECT_TRUE(Has(Page(Session(admin), *variable, kStatus), "Marche"));
}

TEST_F(RessIEPage, RealTabsShowSaveAndReadBack)
{
    auto* variable = Make<TNodRessIEReal>("REAL", site);
    ASSERT_NE(variable, nullptr);
    // A real reads back with the station's decimal comma.
    CheckTabs(*variable,
        With({
            { kStatus, "Thresholds Hysteresis",
                { { "WMax", "95", "95" }, { "WMin", "5", "5" }, { "WHysteresis", "-2", "2" }, { "InManual", "1", "1" },
                    { "InMVal", "3.5", "3,5" } } },
            { kParameters, "Operation Value",
                { { "Unit", "bar", "bar" }, { "Integer", "3", "3" }, { "Decimal", "1", "1" } } },
            { TIEPage::Processing, "Preparing the export procedure",
                { { "InFA", "2", "2" }, { "InFB", "1", "1" }, { "InHyst", "0.5", "0,5" }, { "InLMin", "-10", "-10" },
                    { "InLMax", "100", "100" }, { "OutFA", "4", "4" }, { "OutHyst", "1", "1" },
                    { "OutLMax", "50", "50" } } },
            { TRessPage::Witness, "Hysteresis", { { "WMin", "7", "7" } } },
        }));
}

TEST_F(RessIEPage, IntegerTabsShowSaveAndReadBack)
{
    auto* variable = Make<TNodRessIEInteger>("INT", site);
    ASSERT_NE(variable, nullptr);
    CheckTabs(*variable,
        With({
            { kStatus, "Maximum threshold", { { "OutManual", "1", "1" }, { "OutMVal", "12", "12" } } },
            { kParameters, "Integer Quantity", { { "Unit", "m3", "m3" } } },
            { TIEPage::Processing, "Processing the export request",
                { { "InHyst", "4", "4" }, { "InMVal", "-3", "-3" }, { "InLMax", "1000", "1000" },
                    { "OutLMin", "-1", "-1" } } },
        }));
}

TEST_F(RessIEPage, TextTabsShowSaveAndReadBack)
{
    auto* variable = Make<TNodRessIEString>("TXT", site);
    ASSERT_NE(variable, nullptr);
    // A length above 255 is cut to the text's limit; an import-only variable keeps its import statistics.
    CheckTabs(*variable,
        With({
            { kStatus, "Status:", {} },
            { kParameters, "Max. Length", { { "Len", "300", "255" }, { "Kind", "1", "1" } } },
        }));
}

TEST_F(RessIEPage, TabsFollowTheKindAndTheUsersLevel)
{
    auto* digital = Make<TNodRessIEDigital>("DIG", site);
    auto* real = Make<TNodRessIEReal>("REAL", site);
    ASSERT_NE(digital, nullptr);
    ASSERT_NE(real, nullptr);
    const std::uint32_t session = Session(admin);
    EXPECT_EQ(Tabs(*digital, session), (std::vector<std::string> { "10", "11", "13", "33", "34" }));
    // Export only: no output processing, the analog processing tab titled by the side it shows.
    ASSERT_TRUE(digital->SetPropSmall(TIEProp::Kind, 2));
    ASSERT_TRUE(real->SetPropSmall(TIEProp::Kind, 2));
    EXPECT_EQ(Tabs(*digital, session), (std::vector<std::string> { "10", "11", "13", "34" }));
    const std::string tabs = Page(session, *real, TRessPage::Identity);
    EXPECT_TRUE(Has(tabs, ">Export<")) << tabs;
    const std::string processing = Page(session, *real, TIEPage::Processing);
    EXPECT_TRUE(Has(processing, "Preparing the export procedure"));
    EXPECT_FALSE(Has(processing, "Processing the export request")) << "no import side for an export";
    // An operator: no installer's tab, and the Parameters tab asked by address is empty.
    SetGroups(*digital, { 1 });
    const std::uint32_t operatorSession = Session(oper);
    EXPECT_EQ(Tabs(*digital, operatorSession), (std::vector<std::string> { "10", "11" }));
    EXPECT_FALSE(Has(Page(operatorSession, *digital, kParameters), "True Legend"));
}

TEST_F(RessIEPage, ModeBitsComeFromTheirCheckBoxesOnASiteWithNeedExport)
{
    auto* variable = Make<TNodRessIEDigital>("DIG", site);
    ASSERT_NE(variable, nullptr);
    const std::string request = HTMLCtrlName(TIEPage::kModeCommand, 1);
    const std::string receipt = HTMLCtrlName(TIEPage::kModeCommand, 2);
    std::string page = Page(Session(admin), *variable, kParameters);
    EXPECT_TRUE(Has(page, "Exportation request transmitted to the site")) << page;
    EXPECT_TRUE(Has(page, "name=\"" + request + "\"")) << page;
    // Below the write level, and by a GET, nothing changes.
    (void)Page(Session(installer), *variable, kParameters, {}, request + "=1&" + receipt + "=1");
    (void)Page(Session(admin), *variable, kParameters, request + "=1&" + receipt + "=1");
    EXPECT_EQ(variable->Mode(), 0u);
    (void)Page(Session(admin), *variable, kParameters, {}, request + "=1&" + receipt + "=1");
    EXPECT_EQ(variable->Mode(), 0x6u);
    // The hidden twin of an unticked box posts 0.
    (void)Page(Session(admin), *variable, kParameters, {}, request + "=0&" + receipt + "=1");
    EXPECT_EQ(variable->Mode(), 0x4u);
    // An import-only variable, or a plain site, offers no Mode bits.
    ASSERT_TRUE(variable->SetPropSmall(TIEProp::Kind, 1));
    EXPECT_FALSE(Has(Page(Session(admin), *variable, kParameters), "Exportation request"));
    auto* plain = Make<TNodRessIESite>("PLAIN");
    auto* other = Make<TNodRessIEDigital>("DIG2", plain);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(Has(Page(Session(admin), *other, kParameters), "Exportation request"));
}

TEST_F(RessIEPage, KindSelectOffersTheDirectionsAndShowsTheirPicture)
{
    auto* variable = Make<TNodRessIEReal>("REAL", site);
    ASSERT_NE(variable, nullptr);
    const std::uint32_t session = Session(admin);
    for (std::uint8_t kind : { 0, 1, 2 }) {
        ASSERT_TRUE(variable->SetPropSmall(TIEProp::Kind, static_cast<std::int8_t>(kind)));
        const std::int32_t picture = variable->GetPicture();
        EXPECT_EQ(picture, TNodRessImportExport::PictureOfKind(kind));
        EXPECT_FALSE(HTMLStoreItemHead(picture).empty()) << "the picture of Kind " << int(kind) << " is in the store";
        const std::string page = Page(session, *variable, kParameters);
        EXPECT_TRUE(Has(page, "-" + std::to_string(picture) + "\"")) << page;
        EXPECT_TRUE(Has(page, "Import/Export") && Has(page, ">Export<")) << page;
    }
    EXPECT_NE(TNodRessImportExport::PictureOfKind(1), TNodRessImportExport::PictureOfKind(2));
    EXPECT_NE(TNodRessImportExport::PictureOfKind(0), TNodRessImportExport::PictureOfKind(1));
}

TEST_F(RessIEPage, LightInformationPageShowsTheStatisticsTab)
{
    auto* variable = Make<TNodRessIEDigital>("DIG", site);
    ASSERT_NE(variable, nullptr);
    TNod* info = variable->ChildById(TRessProp::Info);
    ASSERT_NE(info, nullptr);
    const std::uint32_t session = Session(admin);
    std::string page = Page(session, *info, TRessPage::Status);
    EXPECT_NE(page.find(info->GetPath() + "-11\""), std::string::npos) << page;
    EXPECT_EQ(page.find(info->GetPath() + "-12\""), std::string::npos) << "no second extra tab without its text";
    page = Page(session, *info, TIEPage::Statistics);
    EXPECT_TRUE(Has(page, "Import Counts")) << page;
    // A section the light page does not offer, asked by address, is not written.
    page = Page(session, *info, TRessPage::Identity);
    EXPECT_FALSE(Has(page, "Attributes")) << page;
}

} // namespace

// The QOR-NET resources' tabbed pages through the web server's own dispatch: every tab of a QOR-NET resource
// (650, and the record variable registered as 661) shows, saves by POST and reads back, and an installer one
// level below the write level changes nothing; the Simulation tab only for an administrator; the TRSII
// command's tag help.

#include "exchange/IEPageFixture.h"
#include "trsii/Ress_IEQorNet.h"
#include "trsii/Ress_QNR.h"

namespace {

class QorNetResourcePage : public TIEPageTest {
protected:
    void SetUp() override
    {
        TIEPageTest::SetUp();
        RegisterQorNetClasses(registry);
        site = Make<TNodRessIESiteQN>("SITE");
        ASSERT_NE(site, nullptr);
        PastStart();
    }
    static std::vector<TIETab> Tabs()
    {
        return {
            { TRessPage::Status, "Status:", {} },
            { TIEPage::Statistics, "Import Counts", {} },
            // The resource number is clamped to 0..999; a QOR-NET resource is never export only.
            { TRessPage::Parameters, "QOR-NET Site Variable",
                { { "Address.Address", "1200", "999" }, { "Kind", "1", "1" } } },
            { TIEPage::Simulation, "Forcing the output values",
                { { "Output", "ON", "ON" }, { "QNStatus", "12:ON", "12:ON" }, { "QNCode", "ABC", "A" } } },
            { TIEPage::StatusFormat, "QNStatus Variable Value", { { "HyperStatus", "^1 [^2]", "^1 [^2]" } } },
        };
    }

    TNodRessIESiteQN* site = nullptr;
};

TEST_F(QorNetResourcePage, EveryTabShowsSavesAndReadsBack)
{
    for (const TNodClass* cls : { &TNodRessIEQorNet::StaticClass(), &TNodRessQNR24CC::StaticClass() }) {
        SCOPED_TRACE(cls->Name());
        TNodRess* made = folder->CreateResourceAutoName(*cls, site);
        auto* variable = made != nullptr ? made->As<TNodRessIEQorNet>() : nullptr;
        ASSERT_NE(variable, nullptr);
        CheckTabs(*variable, Tabs());
        EXPECT_EQ(variable->GetDisplayValue(), "12:ON [A]");
    }
}

TEST_F(QorNetResourcePage, SimulationIsAnAdministratorsTabAndKindHasNoExport)
{
    auto* variable = Make<TNodRessIEQorNet>("QN", site);
    ASSERT_NE(variable, nullptr);
    const std::string tab = variable->GetPath() + "-32\"";
    EXPECT_NE(Page(Session(admin), *variable, TRessPage::Identity).find(tab), std::string::npos);
    EXPECT_EQ(Page(Session(installer), *variable, TRessPage::Identity).find(tab), std::string::npos);
    const std::string parameters = Page(Session(admin), *variable, TRessPage::Parameters);
    EXPECT_TRUE(Has(parameters, "Import/Export")) << parameters;
    EXPECT_FALSE(Has(parameters, ">Export<")) << "a remote resource is never only written";
}

TEST_F(QorNetResourcePage, TrsIICommandListsItsNineFields)
{
    auto* command = Make<TNodRessCmdTrsII>("CMD", site);
    ASSERT_NE(command, nullptr);
    const std::string page = Page(Session(admin), *command, TIEPage::StatusFormat);
    EXPECT_TRUE(Has(page, "Field 1") && Has(page, "Field 9")) << page;
    // Its operational mode is hidden: no Kind to choose.
    EXPECT_FALSE(Has(Page(Session(admin), *command, TRessPage::Parameters), "Operational mode"));
}

} // namespace

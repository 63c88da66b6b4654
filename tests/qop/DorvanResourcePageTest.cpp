// The remote unit's resources' tabbed page (657) through the web server's own dispatch: every tab shows,
// saves by POST and reads back, and an installer one level below the write level changes nothing; the
// Simulation tab is an administrator's.

#include "exchange/IEPageFixture.h"
#include "qop/Ress_IEDorvan.h"
#include "qop/Srv_QOPImport.h"
#include "trace/Fnct_Trace.h"

namespace {

class DorvanResourcePage : public TIEPageTest {
protected:
    void SetUp() override
    {
        TIEPageTest::SetUp();
        RegisterFnctTraceClasses(registry);
        RegisterQOPImportClasses(registry);
        RegisterRemoteUnitClasses(registry);
        site = CreateDorvanSite("UNIT-7", nullptr);
        ASSERT_NE(site, nullptr);
        site->Command(TNodCommand::Start);
        variable = Make<TNodRessIEDorvan>("RES", site);
        ASSERT_NE(variable, nullptr);
        variable->Command(TNodCommand::Start);
        PastStart();
    }

    TNodRessIESiteDorvan* site = nullptr;
    TNodRessIEDorvan* variable = nullptr;
};

TEST_F(DorvanResourcePage, EveryTabShowsSavesAndReadsBack)
{
    // No operational mode: the unit's kind decides the direction; the address is the unit's QOP path.
    CheckTabs(*variable,
        {
            { TRessPage::Status, "Status:", {} },
            { TIEPage::Statistics, "Import Counts", {} },
            { TRessPage::Parameters, "Variable address", {} },
            { TIEPage::Simulation, "Forcing the variables",
                { { "DNValue", "12.5", "12.5" }, { "DNCode", "A-", "A" }, { "DNInfo", "Pump", "Pump" } } },
            { TIEPage::StatusFormat, "DNInfo Variable Value", { { "HyperStatus", "^3=^1", "^3=^1" } } },
        });
    EXPECT_EQ(variable->GetDisplayValue(), "Pump=12.5");
    EXPECT_FALSE(Has(Page(Session(admin), *variable, TRessPage::Parameters), "Operational mode"));
    const std::string tab = variable->GetPath() + "-32\"";
    EXPECT_EQ(Page(Session(installer), *variable, TRessPage::Identity).find(tab), std::string::npos);
}

} // namespace

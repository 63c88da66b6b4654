// An SNMP site's variable has the typed variable's tabbed page, with the SNMP address (type and object
// identifier) on its Parameters tab: every tab shows, saves by POST and reads back, and an installer one
// level below the write level changes nothing.

#include "clients/Ress_IESNMP.h"
#include "exchange/IEPageFixture.h"
#include "exchange/Ress_IETyped.h"

namespace {

class SnmpVariablePage : public TIEPageTest {
protected:
    void SetUp() override
    {
        TIEPageTest::SetUp();
        RegisterSnmpSiteClasses(registry);
        site = Make<TNodRessIESiteSnmp>("AGENT");
        ASSERT_NE(site, nullptr);
        PastStart();
    }

    TNodRessIESiteSnmp* site = nullptr;
};

TEST_F(SnmpVariablePage, EveryTabShowsSavesAndReadsBack)
{
    auto* variable = Make<TNodRessIEInteger>("Integer_1", site);
    ASSERT_NE(variable, nullptr);
    TNodPropIEAddressSnmp* address = SnmpAddressOf(*variable);
    ASSERT_NE(address, nullptr);
    CheckTabs(*variable,
        {
            { TRessPage::Status, "Thresholds Hysteresis", { { "WMax", "80", "80" } } },
            { TIEPage::Statistics, "Import Counts", {} },
            { TRessPage::Parameters, "Variable address",
                { { "Address.Kind", "6", "6" }, { "Address.OID", "1.3.6.1.2.1.1.3.0", "1.3.6.1.2.1.1.3.0" },
                    { "Kind", "1", "1" }, { "Unit", "s", "s" } } },
            { TIEPage::Processing, "Processing the export request", { { "OutFA", "0.01", "0,01" } } },
            { TIEPage::StatusFormat, "Input Variable Value", { { "HyperStatus", "^5 ^7", "^5 ^7" } } },
        });
    EXPECT_EQ(address->SnmpType(), 6);
    EXPECT_EQ(address->OID(), "1.3.6.1.2.1.1.3.0");
    // The type shows as its name to someone who may not change it.
    SetGroups(*variable, { 1 });
    const std::string page = Page(Session(installer), *variable, TRessPage::Parameters);
    EXPECT_TRUE(Has(page, "Gauge")) << page;
    EXPECT_EQ(page.find("name=\"" + address->ChildById(TNodPropIEAddressSnmp::kPropOID)->GetRootPath() + "\""),
        std::string::npos)
        << page;
}

} // namespace

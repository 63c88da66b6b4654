// A saved tree of the SNMP sites written before the variables were resources (tests/clients/data/
// SnmpSites.qod: a site "Agent" with a digital, an integer, a text and a table variable, and a trap site
// "Traps" listing two of them) loads into today's classes with its values.

#include "clients/Mess_SNMP.h"
#include "clients/Ress_IESNMP.h"
#include "exchange/IEFixtures.h"
#include "kernel/K2Buffer.h"
#include "tree/Nod_Set.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

class IESavedTree : public TIETest {
protected:
    void SetUp() override
    {
        TIETest::SetUp();
        RegisterSnmpSiteClasses(registry);
    }
};

TEST_F(IESavedTree, TheSnmpSitesOfAnOlderTreeLoadWithTheirValues)
{
    const char* source = std::getenv("DORVAN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::string(source) + "/tests/clients/data/SnmpSites.qod", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    TBuffer buffer(0, bytes.size());
    buffer.Append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    TNod* sites = TNod::Create(TNodFolder::StaticClass(), "Sites", *root);
    root->SetLoading(true);
    ASSERT_TRUE(sites->LoadFromBuffer(buffer));
    root->SetLoading(false);

    auto* site = root->FindPath(":Sites.Agent")->As<TNodRessIESiteSnmp>();
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->CommunityR(), "public");
    EXPECT_EQ(site->CommunityW(), "private");
    EXPECT_EQ(site->Version(), 1);
    EXPECT_EQ(site->Pooling(), 30);
    EXPECT_TRUE(site->Enabled()) << "a resource read without its Enabled value is enabled";

    auto* pump = site->ChildByName("Pump")->As<TNodRessIEDigital>();
    auto* level = site->ChildByName("Level")->As<TNodRessIEInteger>();
    auto* label = site->ChildByName("Label")->As<TNodRessIEString>();
    auto* table = site->ChildByName("Table")->As<TNodRessIEInteger>();
    ASSERT_TRUE(pump != nullptr && level != nullptr && label != nullptr && table != nullptr);
    EXPECT_EQ(pump->Kind(), 0);
    EXPECT_TRUE(pump->Export());
    EXPECT_EQ(level->Kind(), 2);
    EXPECT_EQ(level->Export(), 4321);
    EXPECT_EQ(label->Kind(), 1);
    EXPECT_EQ(label->Export(), "Boiler room");
    struct TAddress {
        TNodRessImportExport* variable;
        int type;
        const char* oid;
    };
    for (const TAddress& a :
        { TAddress { pump, 0, "1.3.6.1.4.1.47812.1.1" }, TAddress { level, 0, "1.3.6.1.4.1.47812.1.2" },
            TAddress { label, 2, "1.3.6.1.2.1.1.5.0" }, TAddress { table, 9, "1.3.6.1.2.1.2.2.1.2" } }) {
        auto* address = a.variable->AddressProp()->As<TNodPropIEAddressSnmp>();
        ASSERT_NE(address, nullptr) << a.oid;
        EXPECT_EQ(address->SnmpType(), a.type) << a.oid;
        EXPECT_EQ(address->OID(), a.oid);
    }

    auto* traps = root->FindPath(":Sites.Traps")->As<TNodRessIESiteTrapSnmp>();
    ASSERT_NE(traps, nullptr);
    EXPECT_EQ(traps->ResourceNumber(), 3);

    // Nothing of the exchange was saved: the first request after the load starts at 1.
    pump->RequestImport();
    EXPECT_EQ(pump->ImportSequence(), 1);
    PastStart();
    EXPECT_EQ(level->Export(), 4321) << "a loaded Export stands until the input moves";
    // The list is taken at the first tick, once every member exists.
    ASSERT_NE(traps->SetList(), nullptr);
    EXPECT_EQ(traps->PositionOf(pump), 1);
    EXPECT_EQ(traps->PositionOf(level), 2);
}

} // namespace

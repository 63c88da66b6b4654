// Attribute zones: the alarm evaluation over the resources that point at a zone and over its sub-zones,
// the six states, the labels of nested zones and the zone folder's names and count.

#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Set.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The resources as a zone sees them: each "Zone" alias stands for a resource with its alarm, its
// new-alarm flag (cleared when read) and its "WZone" flag.
class TZoneView final : public TSetResourceView {
public:
    // The defaults describe a quiet resource that does count for its zone, so a test sets just the
    // flags it is about.
    struct TResource {
        bool alarm = false;
        bool fresh = false;
        bool wzone = true;
    };
    const TNodClass& ResourceClass() const override { return TNodFolder::StaticClass(); }
    TNod* ResourceFolder() const override { return nullptr; }
    bool Enabled(TNod& /*resource*/) const override { return true; }
    const TAttribSet* Groups(TNod& /*resource*/) const override { return nullptr; }
    int ClassOf(TNod& /*resource*/) const override { return -1; }
    int EquipmentOf(TNod& /*resource*/) const override { return -1; }
    // Looks the subscriber up by address. An unknown one, or one whose wzone is off, gives false
    // and leaves both outputs untouched. Otherwise the alarm is copied and the fresh flag is
    // handed over once, so a second read of the same alarm reports it as no longer new.
    bool ZoneAlarm(TNod& subscriber, bool& inAlarm, bool& newAlarm) const override
    {
        auto found = resources.find(&subscriber);
        if (found == resources.end() || !found->second.wzone) return false;
        inAlarm = found->second.alarm;
        newAlarm = found->second.fresh;
        found->second.fresh = false;
        return true;
    }
    // Mutable because the const ZoneAlarm consumes the fresh flag. A map keeps its elements in
    // place when others are added, so the references the tests hold stay valid.
    mutable std::map<const TNod*, TResource> resources;
};

class Zones : public TTreeTest {
protected:
    void SetUp() override
    {
        TTreeTest::SetUp();
        IntlSetLanguage(kLanguageEnglish);
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        root->SetRegistry(&registry);
        root->Run();
        node = static_cast<TNodAttribFolderSet*>(TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *root));
        node->Command(TNodCommand::Start);
        node->SetResourceView(&view);
        folder = AttribZoneFolder(root.get());
        // A fatal failure here makes gtest skip the test body, so the tests use folder without
        // checking it again.
        ASSERT_NE(folder, nullptr);
        plant = TNod::Create(TNodFolder::StaticClass(), "Plant", *root);
    }
    void TearDown() override
    {
        // The view is a member of this fixture and is destroyed before the base's members, so the
        // tree must let go of it first.
        node->SetResourceView(nullptr);
        IntlSetLanguage(m_language);
        TTreeTest::TearDown();
    }
    // A resource pointing at the zone through its "Zone" alias.
    TZoneView::TResource& Resource(TNodAttribZone& zone, std::string_view name)
    {
        TNod* ress = TNod::Create(TNodFolder::StaticClass(), name, *plant);
        TNod* alias = TNod::Create(TNodAlias::StaticClass(), "Zone", *ress);
        EXPECT_TRUE(alias->SetValueText(zone.GetRootPath()));
        return view.resources[alias];
    }
    // Writing a flag of a TResource tells the tree nothing, so a test calls this between changing
    // a flag and checking a zone.
    void Refresh() { node->RefreshStatus(); }

    // Read while the fixture is built, before SetUp switches to English, so TearDown puts back the
    // former language.
    int m_language = IntlLanguage();
    TNodClassRegistry registry;
    TZoneView view;
    TNodAttribFolderSet* node = nullptr;
    TNodFolderAttribZone* folder = nullptr;
    TNod* plant = nullptr;
};

TEST_F(Zones, AlarmOfAZoneInServiceIsStoredUntilItGoesOutOfService)
{
    TNodAttribZone* zone = folder->CreateZone(*folder);
    ASSERT_NE(zone, nullptr);
    ASSERT_TRUE(zone->SetBool(true));
    TZoneView::TResource& pump = Resource(*zone, "Pump");
    Refresh();
    EXPECT_EQ(zone->Status(), TZoneStatus::Standby);
    pump.alarm = true;
    pump.fresh = true;
    Refresh();
    EXPECT_TRUE(zone->AlarmIS());
    EXPECT_TRUE(zone->Alarm());
    EXPECT_TRUE(zone->AlarmTop());
    EXPECT_EQ(zone->GetPropText(TNodAttribZone::kPropStatusID), "1");
    // Nothing has changed but the fresh flag, which the previous Refresh used up: the alarm is
    // still present, its newness is gone.
    Refresh();
    EXPECT_FALSE(zone->AlarmTop()) << "a new alarm is new for one evaluation";
    // The alarm present and the alarm stored part here: AlarmIS falls with the resource while
    // Alarm stays, which gives the not-acknowledged state.
    pump.alarm = false;
    Refresh();
    EXPECT_FALSE(zone->AlarmIS());
    EXPECT_TRUE(zone->Alarm());
    EXPECT_EQ(zone->Status(), TZoneStatus::StandbyNotAcknowledged);
    // Out of service: the stored alarm goes; an alarm present shows the defect.
    ASSERT_TRUE(zone->SetBool(false));
    Refresh();
    EXPECT_FALSE(zone->Alarm());
    EXPECT_EQ(zone->Status(), TZoneStatus::Disabled);
    pump.alarm = true;
    Refresh();
    EXPECT_TRUE(zone->AlarmOS());
    EXPECT_FALSE(zone->AlarmIS());
    EXPECT_EQ(zone->Status(), TZoneStatus::DisabledDefect);
    EXPECT_EQ(IntlText(zone->GetCaptionId()), "Disabled Area in Defect");
}

TEST_F(Zones, SubZonesRaiseTheirParentAndFlagsOffResourcesCountNot)
{
    TNodAttribZone* building = folder->CreateZone(*folder);
    TNodAttribZone* floor = folder->CreateZone(*building);
    ASSERT_NE(floor, nullptr);
    ASSERT_TRUE(building->SetBool(true));
    ASSERT_TRUE(floor->SetBool(true));
    TZoneView::TResource& ignored = Resource(*building, "Door");
    ignored.alarm = true;
    ignored.wzone = false;
    Refresh();
    EXPECT_FALSE(building->AlarmIS()) << "a resource without its WZone flag never affects its zone";
    // The building has no counting resource of its own at this point, so its alarm below can come
    // from its sub-zone alone.
    TZoneView::TResource& smoke = Resource(*floor, "Smoke");
    smoke.alarm = true;
    Refresh();
    EXPECT_TRUE(floor->AlarmIS());
    EXPECT_TRUE(building->AlarmIS());
    EXPECT_EQ(building->Status(), TZoneStatus::Alarm);
}

TEST_F(Zones, LabelsNamesAndCount)
{
    // One number series serves the whole folder: the zone nested in Z_1 takes Z_2, so the next
    // top-level zone is Z_3.
    TNodAttribZone* first = folder->CreateZone(*folder);
    TNodAttribZone* inner = folder->CreateZone(*first);
    TNodAttribZone* second = folder->CreateZone(*folder);
    EXPECT_EQ(first->GetName(), "Z_1");
    EXPECT_EQ(inner->GetName(), "Z_2") << "names are free across the nested zones";
    EXPECT_EQ(second->GetName(), "Z_3");
    EXPECT_EQ(first->Title(), "Z_1") << "the title starts as the name";
    ASSERT_TRUE(first->SetPropText(TNodAttribZone::kPropTitle, "Building"));
    ASSERT_TRUE(inner->SetPropText(TNodAttribZone::kPropTitle, "Floor 1"));
    EXPECT_EQ(inner->GetCaption(), "Building > Floor 1");
    EXPECT_EQ(inner->GetPropCaption(TNodAttribZone::kPropAlarm), "Building > Floor 1.Alarm");
    EXPECT_EQ(folder->GetLong(), 3);
    std::vector<std::string> order;
    for (const TNodAttribZone* zone : folder->Zones()) order.push_back(zone->GetName());
    EXPECT_EQ(order, (std::vector<std::string> { "Z_1", "Z_2", "Z_3" }));
    // The state flags follow the evaluation only.
    EXPECT_FALSE(first->SetPropText(TNodAttribZone::kPropAlarm, "True"));
    EXPECT_FALSE(first->Alarm());
    // A zone is never made outside the folder.
    EXPECT_EQ(folder->CreateZone(*plant), nullptr);
    ASSERT_TRUE(folder->DeleteChild(second));
    // Z_1 and Z_2 are still taken, so the number freed by the deletion is given out again.
    EXPECT_EQ(folder->CreateZone(*folder)->GetName(), "Z_3");
}

} // namespace

/*
 * Exercises the resource folder as a registry: it names and creates resources, finds them again,
 * and folds their statuses into maps of groups and equipment. Tests that need a live alarm take
 * the same road: link the resource's input to the fixture's variable, call PastStart, set the
 * variable to true, then Advance so the resource has run before its state is read. Group and zone
 * nodes are read only after attrib->RefreshStatus, which carries the resources' state over to
 * them. Deleting a node through its parent also takes it out of the registry.
 */
#include "resources/RessFixtures.h"

#include <algorithm>
#include <vector>

namespace {

class RessFolder : public TRessTest { };

// NextFreeName moves the counter even when no node is created with the name it returns, so two
// calls in a row give different names. Here the calls give R00002, then R00004 because R00003 is
// held by a live resource.
TEST_F(RessFolder, NamesAreTheFirstFreeAndComeBackWhenAResourceStops)
{
    TNodRess* first = Make<TNodRessDigital>();
    TNodRess* third = Make<TNodRessDigital>("R00003");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(first->GetName(), "R00001");
    // The counter stopped at 1: the next name search skips R00003.
    EXPECT_EQ(folder->NextFreeName(), "R00002");
    EXPECT_EQ(folder->NextFreeName(), "R00004");
    // Stopping any resource resets the counter: the search starts again from R00001.
    ASSERT_TRUE(folder->DeleteChild(first));
    // The counter stood at 4 after the searches above. Without the reset, R00001 would stay unused
    // although its owner is gone.
    EXPECT_EQ(folder->NameCounter(), 0);
    EXPECT_EQ(folder->NextFreeName(), "R00001");
    EXPECT_EQ(folder->RessCount(), 1);
}

// Folders draw their names from the same series as resources and are registered too, but RessCount
// leaves them out: one folder and one resource inside it give a count of 1.
TEST_F(RessFolder, RegistrationCountsResourcesAndFoldersApart)
{
    TNod* user = folder->CreateFolder();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetName(), "R00001");
    ASSERT_TRUE(user->SetValueText("Boiler room"));
    EXPECT_EQ(user->GetCaption(), "Boiler room");
    TNodRess* inside = Make<TNodRessAnalog>({}, user);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->GetName(), "R00002");
    EXPECT_EQ(inside->Parent(), user);
    EXPECT_TRUE(folder->IsRegistered(*user));
    EXPECT_TRUE(folder->IsRegistered(*inside));
    EXPECT_EQ(folder->RessCount(), 1);
    EXPECT_FALSE(folder->HasSites());
    // Registering twice counts once; unregistering what is not there changes nothing.
    EXPECT_TRUE(folder->Register(*inside));
    EXPECT_EQ(folder->RessCount(), 1);
    // The plant node was never registered, so this call must leave the count alone rather than
    // take one off it.
    folder->Unregister(*plant);
    EXPECT_EQ(folder->RessCount(), 1);
    // Deleting the folder takes its child resource with it, and both must leave the registry. A
    // count of 0 with entries still in the list would mean dangling pointers.
    ASSERT_TRUE(folder->DeleteChild(user));
    EXPECT_EQ(folder->RessCount(), 0);
    EXPECT_TRUE(folder->Registered().empty());
}

TEST_F(RessFolder, CreationByCodeNameAndNumber)
{
    struct TCase {
        std::int32_t code;
        bool made;
    };
    for (const TCase& c :
        { TCase { 558, true }, TCase { 559, true }, TCase { 560, true }, TCase { 620, true }, TCase { 651, true },
            TCase { 62, false }, TCase { 2, false }, TCase { 0, false }, TCase { 99999, false } }) {
        // A code that cannot be made here yields null rather than a node of some default class.
        // The created node must report the very code asked for.
        TNod* made = folder->CreateByCode(c.code);
        EXPECT_EQ(made != nullptr, c.made) << c.code;
        if (made != nullptr) {
            EXPECT_EQ(made->GetClassCode(), c.code);
        }
    }
    // A numbered resource made by code is built in.
    TNodRess* numbered = folder->CreateResource(TNodRessDigital::StaticClass(), nullptr, 12, {});
    ASSERT_NE(numbered, nullptr);
    // The number is padded to four digits behind "RO", so 12 gives RO0012. Asking for the same
    // number again returns the existing node instead of making a second one.
    EXPECT_EQ(numbered->GetName(), "RO0012");
    EXPECT_EQ(numbered->CreationTag(), 12);
    EXPECT_TRUE(numbered->IsBuiltIn());
    EXPECT_EQ(folder->CreateResource(TNodRessDigital::StaticClass(), nullptr, 12, {}), numbered) << "found again";
    // A node of another kind under the name gives way.
    TNod* squatter = TNod::Create(TNodFolder::StaticClass(), "Valve", *folder);
    ASSERT_NE(squatter, nullptr);
    // The name is held by a plain folder, which cannot be returned as a resource, so it is
    // replaced. After this call the name leads to the new node, and squatter must no longer be
    // used.
    TNodRess* valve = folder->CreateResourceNamed(TNodRessDigital::StaticClass(), nullptr, "Valve");
    ASSERT_NE(valve, nullptr);
    EXPECT_EQ(folder->ChildByName("Valve"), valve);
}

// The number is set as text through QNVarLabel and looked up as an integer. Titles match whatever
// their case: "PUMP" finds the resource titled "Pump".
TEST_F(RessFolder, LookupsByNumberAndTitle)
{
    TNodRess* a = Make<TNodRessDigital>();
    TNodRess* b = Make<TNodRessDigital>();
    ASSERT_TRUE(b->SetPropText(TRessProp::QNVarLabel, "7"));
    ASSERT_TRUE(b->SetPropText(TRessProp::Title, "Pump"));
    EXPECT_EQ(folder->FindResourceByNumber(7), b);
    EXPECT_EQ(folder->FindResourceByNumber(8), nullptr);
    // Unnumbered resources hold -1, yet -1 finds nothing.
    EXPECT_EQ(a->QNVarNumber(), -1);
    EXPECT_EQ(folder->FindResourceByNumber(-1), nullptr);
    EXPECT_EQ(folder->FindResourceByTitle("PUMP"), b);
    EXPECT_EQ(folder->FindResourceByTitle("Fan"), nullptr);
}

// A resource reaches a map only when the matching flag is set. Of groups 2, 7 and 4 the third has
// WGroup off, leaving {2, 7}; of equipment 0, 1 and 2 the second has WEquipment off, leaving {0,
// 2}. The map index follows the status: 1 holds the appeared alarms, 2 the acknowledged ones.
TEST_F(RessFolder, StatusesFoldIntoGroupsAndEquipment)
{
    TNodAttribFolderEquipment* equipment = AttribEquipmentFolder(root.get());
    ASSERT_NE(equipment, nullptr);
    // The resources below use equipment numbers 0 to 2, hence three entries.
    equipment->SetCount(3);
    struct TResource {
        int group;
        bool wGroup;
        int equipment;
        bool wEquipment;
    };
    const TResource resources[] = { { 2, true, 0, true }, { 7, true, 1, false }, { 4, false, 2, true } };
    std::vector<TNodRessDigital*> made;
    for (const TResource& r : resources) {
        TNodRessDigital* ress = Make<TNodRessDigital>();
        ASSERT_NE(ress, nullptr);
        TAttribSet set {};
        (void)AttribSetPut(set, r.group, true);
        ASSERT_TRUE(static_cast<TNodPropAttribSet*>(ress->ChildById(TRessProp::Group))->Assign(set));
        ASSERT_TRUE(ress->SetPropBool(TRessProp::WGroup, r.wGroup));
        ASSERT_TRUE(ress->SetPropBool(TRessProp::WEquipment, r.wEquipment));
        ASSERT_TRUE(ress->SetPropShort(TRessProp::Equipment, static_cast<std::int16_t>(r.equipment)));
        ASSERT_TRUE(ress->SetPropBool(TRessProp::WAlarm, true));
        Link(*ress, TRessDigitalProp::InLink, *variable);
        made.push_back(ress);
    }
    PastStart();
    ASSERT_TRUE(variable->SetBool(true));
    Advance(200);
    for (TNodRessDigital* ress : made) ASSERT_EQ(ress->Status(), TRessStatus::Appeared);
    // Bound as a reference and read again after later changes, so the folder must update these
    // maps in place.
    const TAttribStatusMaps& maps = folder->StatusMaps();
    // The expected text goes through parse and print as well, so the comparison does not depend on
    // how a set is spelled.
    EXPECT_EQ(AttribSetText(maps.groups[1]), AttribSetText(AttribSetParse("2;7;")));
    EXPECT_TRUE(AttribSetIsEmpty(maps.groups[0]));
    EXPECT_EQ(AttribSetText(maps.equipment[1]), AttribSetText(AttribSetParse("0;2;")));
    // The attribute node shows it: group 2 in alarm.
    attrib->RefreshStatus();
    auto* group2 = dynamic_cast<TNodAttribGrpEquip*>(AttribGroupFolder(root.get())->AttribById(2));
    ASSERT_NE(group2, nullptr);
    EXPECT_EQ(group2->Status(), TAttribStatus::Enabled);
    // The fold follows every later change: a flag, a group set, a status.
    ASSERT_TRUE(made[0]->SetPropBool(TRessProp::WGroup, false));
    TAttribSet eight {};
    (void)AttribSetPut(eight, 8, true);
    ASSERT_TRUE(static_cast<TNodPropAttribSet*>(made[1]->ChildById(TRessProp::Group))->Assign(eight));
    // Group 2 drops out because its flag was cleared, and 7 is replaced by 8, which leaves {8}.
    // The fold is read only after time has advanced.
    Advance(20);
    EXPECT_EQ(AttribSetText(maps.groups[1]), AttribSetText(AttribSetParse("8;")));
    made[1]->Acknowledge();
    Advance(20);
    // Acknowledging moves group 8 from map 1 to map 2; it must not remain in both.
    EXPECT_EQ(AttribSetText(maps.groups[2]), AttribSetText(AttribSetParse("8;")));
    EXPECT_TRUE(AttribSetIsEmpty(maps.groups[1]));
}

TEST_F(RessFolder, ClearIOLibDropsTheLabelsOfTheInputsAndOutputs)
{
    TNodRessDigital* ress = Make<TNodRessDigital>();
    auto* output = static_cast<TNodPropIO*>(ress->ChildById(TRessDigitalProp::Output));
    auto* input = static_cast<TNodPropIO*>(ress->ChildById(TRessDigitalProp::InLink));
    IOSetLabel(*output, true, "Pump on");
    IOSetLabel(*input, true, "Pressure switch");
    ASSERT_EQ(IOGetLabel(*output), "Pump on");
    // The property acts as a command: writing true to it clears the labels of both the output and
    // the input link.
    ASSERT_TRUE(folder->ChildById(TRessFolderProp::ClearIOLib)->SetBool(true));
    EXPECT_EQ(IOGetLabel(*output), "");
    EXPECT_EQ(IOGetLabel(*input), "");
    EXPECT_NE(ress->ChildById(TRessDigitalProp::Output), nullptr) << "the outputs themselves stay";
}

TEST_F(RessFolder, TheCatalogueListsTheOfferedClassesByFamilyThenCaption)
{
    std::vector<std::int32_t> codes;
    for (const TRessCatalogEntry& entry : folder->Catalogue()) codes.push_back(entry.code);
    // "Measure", "Multi-media", "Processus", "Safety", "Setpoint", "Variable"; inside Measure: Chronometer,
    // Counter/Deductor, Transfert law; Multi-media: the snapshots; inside Processus: D.I.Y., Summary; Safety:
    // the intrusion alarm; inside Setpoint: Analogue, Logical, the table, Text; inside Variable: Analogue,
    // Logical, String.
    EXPECT_EQ(
        codes, (std::vector<std::int32_t> { 308, 307, 318, 649, 620, 331, 347, 328, 327, 326, 329, 559, 558, 560 }));
    // Index 4 is the entry after three Measure classes and one Multi-media class, code 620 in the
    // list above. A class added to either family shifts it.
    const TRessCatalogEntry& diy = folder->Catalogue()[4];
    EXPECT_EQ(diy.image, TNodRessDIY::kCatalogImage);
    EXPECT_EQ(diy.family, TRessText::FamilyProcess);
    EXPECT_EQ(diy.width, 20);
}

TEST_F(RessFolder, ZonesSeeTheAlarmsOfTheirResources)
{
    TNodFolderAttribZone* zones = AttribZoneFolder(root.get());
    ASSERT_NE(zones, nullptr);
    TNodAttribZone* zone = zones->CreateZone(*zones);
    ASSERT_NE(zone, nullptr);
    ASSERT_TRUE(zone->SetBool(true)); // in service
    TNodRessDigital* ress = Make<TNodRessDigital>();
    // The resource refers to its zone by the path from the root, written as text, and WZone must
    // be on as well for its alarm to count there.
    ASSERT_TRUE(ress->ChildById(TRessProp::Zone)->SetValueText(zone->GetRootPath()));
    ASSERT_TRUE(ress->SetPropBool(TRessProp::WZone, true));
    Link(*ress, TRessDigitalProp::InLink, *variable);
    PastStart();
    ASSERT_TRUE(variable->SetBool(true));
    Advance(200);
    ASSERT_TRUE(ress->Witness());
    attrib->RefreshStatus();
    EXPECT_TRUE(zone->Alarm());
}

TEST_F(RessFolder, WithoutFolderResourcesRunOnAndLookupsFindNothing)
{
    // A tree whose resource folder went: the resources keep running, unregistered.
    TNodRessDigital* ress = Make<TNodRessDigital>("Kept", plant);
    // The parent is plant, not the resource folder, so the resource outlives the folder's
    // deletion.
    ASSERT_NE(ress, nullptr);
    ASSERT_TRUE(root->DeleteChild(folder));
    // The node is gone, so the fixture's pointer is cleared to keep it from dangling.
    folder = nullptr;
    EXPECT_EQ(ResourceFolder(), nullptr);
    Link(*ress, TRessDigitalProp::InLink, *variable);
    PastStart();
    ASSERT_TRUE(variable->SetBool(true));
    Advance(200);
    EXPECT_TRUE(ress->Witness());
    // Stopping a resource must also work when there is no folder left to unregister from.
    EXPECT_TRUE(plant->DeleteChild(ress));
}

} // namespace

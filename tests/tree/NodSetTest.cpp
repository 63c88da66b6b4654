#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Set.h"
#include "tree/Nod_Variable.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A clock whose millisecond tick moves on by one at every reading, so that a search's slice ends after
// a known number of nodes.
class TCountingClock final : public TTreeClock {
public:
    // The counter is read before it moves on, and the remainder keeps the tick within 0 to 59999:
    // the 60,000th reading gives 59999, the next gives 0.
    std::uint16_t MsTick() override { return static_cast<std::uint16_t>(m_ms++ % 60000); }
    std::int32_t Now() override { return 800'000'000; }
    std::int32_t UtcToLocal(std::int32_t utc) override { return utc; }
    std::uint64_t m_ms = 0;
};

// A resource as the searches see it: enabled (its value), a group set, a class and an equipment.
class TTestResource : public TNodVarBoolean {
public:
    // The class record is a local static, built at the first call and shared afterwards, so its
    // address can serve as the identity of the class.
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TTestResource", &TNodVarBoolean::StaticClass(), ClassInfoDefault(1, 9201),
            &MakeNod<TTestResource> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    TAttribSet groups {};
    int classId = -1;
    int equipment = -1;
};

// Gives a search the resource data straight from the public fields of TTestResource. The view only
// points to its folder, which the test has to set before a search.
class TTestResourceView final : public TSetResourceView {
public:
    const TNodClass& ResourceClass() const override { return TTestResource::StaticClass(); }
    TNod* ResourceFolder() const override { return folder; }
    bool Enabled(TNod& resource) const override { return resource.GetBool(); }
    // The cast is unchecked, as in the two methods below: the node passed must be a TTestResource.
    // The folder of the resource test also holds a plain variable, for which this would be wrong.
    const TAttribSet* Groups(TNod& resource) const override { return &static_cast<TTestResource&>(resource).groups; }
    int ClassOf(TNod& resource) const override { return static_cast<TTestResource&>(resource).classId; }
    int EquipmentOf(TNod& resource) const override { return static_cast<TTestResource&>(resource).equipment; }
    TNod* folder = nullptr;
};

// The tree shared by the tests: the root's folders "Attribute", "Set" and "Plant". The last two
// names appear in paths such as ":Set.SET1" and ":Plant.A", so renaming them breaks the tests.
class Sets : public TTreeTest {
protected:
    void SetUp() override
    {
        // The base comes first, since the steps below use the root.
        TTreeTest::SetUp();
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        registry.Register(TTestResource::StaticClass());
        root->SetRegistry(&registry);
        root->Run();
        attributes = Make<TNodAttribFolderSet>(*root, "Attribute");
        folder = Make<TNodFolderSet>(*root, "Set");
        plant = Make<TNodFolder>(*root, "Plant");
    }
    // Creates the node from T's own class record, which is what makes the static cast valid, then
    // starts it. The parent owns the node; the pointer returned is only for use.
    template <class T> T* Make(TNod& parent, std::string_view name)
    {
        auto* n = static_cast<T*>(TNod::Create(T::StaticClass(), name, parent));
        n->Command(TNodCommand::Start);
        return n;
    }
    TNodSet* NewSet() { return folder->CreateSet("", {}, false); }
    // Keeps the members' order, so a comparison with the result checks order as well as content.
    std::vector<std::string> Names(const TNodSet& set)
    {
        std::vector<std::string> names;
        for (const TNod* member : set.Members()) names.push_back(member->GetName());
        return names;
    }

    TNodClassRegistry registry;
    TNodAttribFolderSet* attributes = nullptr;
    TNodFolderSet* folder = nullptr;
    TNodFolder* plant = nullptr;
};

TEST_F(Sets, MembersAreHeldBySubscriptionWithoutDuplicates)
{
    TNodSet* set = NewSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetName(), "SET1");
    auto* a = Make<TNodVarLong>(*plant, "A");
    auto* b = Make<TNodVarLong>(*plant, "B");
    auto* c = Make<TNodVarLong>(*plant, "C");
    EXPECT_FALSE(set->Add(nullptr));
    EXPECT_TRUE(set->Add(a));
    EXPECT_TRUE(set->Add(b));
    // Adding a member again reports success and changes nothing.
    EXPECT_TRUE(set->Add(a));
    EXPECT_EQ(Names(*set), (std::vector<std::string> { "A", "B" }));
    // A set stands for its members.
    TNodSet* other = NewSet();
    ASSERT_TRUE(other->Add(c));
    ASSERT_TRUE(other->Add(a));
    // The other set holds C and A; A is already here, so only C is appended.
    ASSERT_TRUE(set->Add(other));
    EXPECT_EQ(Names(*set), (std::vector<std::string> { "A", "B", "C" }));
    EXPECT_FALSE(set->Contains(other));
    // Destroying a member lowers the set's value at once.
    EXPECT_EQ(set->GetLong(), 3);
    ASSERT_TRUE(plant->DeleteChild(b));
    EXPECT_EQ(set->GetLong(), 2);
    EXPECT_EQ(Names(*other), (std::vector<std::string> { "C", "A" }));
    // By path, and the "List" value.
    ASSERT_TRUE(set->SetPropText(TNodSet::kPropSub, ":Plant.A"));
    // Of A and C only C is left, and its path ends with a carriage return even as the sole entry.
    EXPECT_EQ(set->GetPropText(TNodSet::kPropList), ":Plant.C\r");
    // A path that leads to no node is accepted by the write but adds no member.
    ASSERT_TRUE(set->SetPropText(TNodSet::kPropAdd, ":Plant.Nothing"));
    EXPECT_EQ(set->Count(), 1u);
    ASSERT_TRUE(set->SetPropBool(TNodSet::kPropClear, true));
    EXPECT_EQ(set->Count(), 0u);
    EXPECT_EQ(c->SubscriberCount(), 1u) << "only the other set still holds C";
}

TEST_F(Sets, SavedMembersComeBackInOrderAtTheFirstTickAndMissingOnesAreDropped)
{
    auto* a = Make<TNodVarLong>(*plant, "A");
    auto* b = Make<TNodVarLong>(*plant, "B");
    auto* c = Make<TNodVarLong>(*plant, "C");
    // The members are given in the reverse of their creation order, so the order after loading can
    // only come from the saved set.
    TNodSet* set = folder->CreateSet("Pumps", { c, b, a }, true);
    ASSERT_NE(set, nullptr);
    TBuffer saved(0, 4096);
    ASSERT_TRUE(folder->WriteQOD(saved, true));

    // The same tree without B: the set comes back with C and A, in that order, once it ticks.
    TNodRootOwner copy = TNodRoot::Create(false);
    copy->SetRegistry(&registry);
    copy->SetClock(clock);
    (void)TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *copy);
    TNod* copyFolder = TNod::Create(TNodFolderSet::StaticClass(), "Set", *copy);
    // The copy has nodes of its own, so the saved members must be found again among these; B is
    // left out on purpose.
    TNod* copyPlant = TNod::Create(TNodFolder::StaticClass(), "Plant", *copy);
    (void)TNod::Create(TNodVarLong::StaticClass(), "A", *copyPlant);
    (void)TNod::Create(TNodVarLong::StaticClass(), "C", *copyPlant);
    ASSERT_TRUE(copyFolder->LoadFromBuffer(saved));
    auto* loaded = copy->FindPath(":Set.SET1") != nullptr ? copy->FindPath(":Set.SET1")->As<TNodSet>() : nullptr;
    ASSERT_NE(loaded, nullptr);
    // Loading alone does not fill the set; the passes give it the ticks it needs to look up C, B
    // and A and drop B.
    for (int i = 0; i < 3; ++i) {
        clock.Advance(10);
        copy->Run();
    }
    EXPECT_EQ(Names(*loaded), (std::vector<std::string> { "C", "A" }));
    EXPECT_EQ(loaded->Title(), "Pumps");
    EXPECT_TRUE(loaded->UseIE());
    // Writing the list empties the set and applies the new list at the next tick.
    ASSERT_TRUE(set->SetPropText(TNodSet::kPropList, ":Plant.A\r:Plant.Gone\r:Plant.C\r"));
    EXPECT_EQ(set->Count(), 0u);
    Pass(1);
    EXPECT_EQ(Names(*set), (std::vector<std::string> { "A", "C" }));
}

TEST_F(Sets, SearchAtOnceOrInSlicesOfFiftyMilliseconds)
{
    TCountingClock counting;
    root->SetClock(counting);
    auto* line = Make<TNodFolder>(*plant, "Line");
    for (int i = 0; i < 300; ++i) (void)Make<TNodVarLong>(*line, "V" + std::to_string(i));
    (void)Make<TNodVarString>(*line, "Other");
    TNodSet* set = NewSet();
    ASSERT_TRUE(set->SetPropText(TNodSet::kPropFilterRoot, ":Plant.Line"));
    ASSERT_TRUE(set->SetPropLong(TNodSet::kPropFilterClass, TNodVarLong::StaticClass().Code()));
    // Negative: the whole search at once.
    ASSERT_TRUE(set->SetPropSmall(TNodSet::kPropAction, -3));
    EXPECT_EQ(set->Action(), TSetAction::Idle);
    EXPECT_EQ(set->Count(), 300u);
    ASSERT_TRUE(set->SetPropSmall(TNodSet::kPropAction, 2));
    EXPECT_EQ(set->Count(), 0u);

    // Positive: one slice per tick, the state reading 3 until the end.
    ASSERT_TRUE(set->SetPropSmall(TNodSet::kPropAction, 3));
    // The write that started the search counts as the first slice, each TickWork below as one
    // more. The limit of 100 turns a search that does not end into a failed check instead of a
    // hang.
    int slices = 1;
    while (set->Action() == TSetAction::Adding && slices < 100) {
        EXPECT_LT(set->Count(), 300u);
        EXPECT_FALSE(set->ScanPosition().empty());
        EXPECT_EQ(set->GetPropSmall(TNodSet::kPropAction), 3);
        set->TickWork();
        ++slices;
    }
    EXPECT_EQ(set->Action(), TSetAction::Idle);
    // The bound is loose on purpose: at one clock reading per node, 301 nodes in slices of fifty
    // would take about six.
    EXPECT_GT(slices, 3);
    EXPECT_EQ(set->Count(), 300u);
    EXPECT_TRUE(set->Contains(line->ChildByName("V299")));
    // A label filter removes only the matching ones.
    ASSERT_TRUE(set->SetPropText(TNodSet::kPropFilterLabel, "v29"));
    ASSERT_TRUE(set->SetPropSmall(TNodSet::kPropAction, -4));
    EXPECT_EQ(set->Count(), 289u);
    // Magnitudes above 4 change nothing.
    ASSERT_TRUE(set->SetPropSmall(TNodSet::kPropAction, 5));
    EXPECT_EQ(set->Action(), TSetAction::Idle);
    // The counting clock is a local of this test, so the root gets the fixture's clock back before
    // it goes.
    root->SetClock(clock);
}

TEST_F(Sets, ResourceSearchFiltersByStateGroupsClassesAndEquipment)
{
    TTestResourceView view;
    auto* resources = Make<TNodFolder>(*root, "RESS");
    view.folder = resources;
    folder->SetResourceView(&view);
    attributes->EquipmentFolder()->SetCount(3);
    struct TRes {
        const char* name;
        bool enabled;
        const char* groups;
        int classId;
        int equipment;
    };
    // Each row meets the first search's filters, enabled and in group 2, or fails just one: R2 is
    // disabled and R3 lacks the group. R4 has group 2 through the range 0-5.
    const TRes rows[] = {
        { "R1", true, "2;", 1, 0 },
        { "R2", false, "2;", 1, 0 },
        { "R3", true, "1;3;", 1, 0 },
        { "R4", true, "0-5;", 4, 0 },
        { "R5", true, "2;", 1, 2 },
    };
    for (const TRes& row : rows) {
        auto* r = Make<TTestResource>(*resources, row.name);
        EXPECT_TRUE(r->SetBool(row.enabled));
        r->groups = AttribSetParse(row.groups);
        r->classId = row.classId;
        r->equipment = row.equipment;
    }
    (void)Make<TNodVarLong>(*resources, "NotAResource");
    TNodSet* set = NewSet();
    ASSERT_TRUE(set->ChildById(TNodSet::kPropFilterGroup)->SetValueText("2;"));
    ASSERT_TRUE(set->SetPropSmall(TNodSet::kPropFilterRessEnabled, 1));
    set->StartAction(TSetAction::Adding, true, true);
    // No tick runs in between, so the search has finished within the call. The plain variable in
    // the folder is passed over as no resource.
    EXPECT_EQ(Names(*set), (std::vector<std::string> { "R1", "R4", "R5" }));
    EXPECT_TRUE(set->ResourcesOnly());

    set->Clear();
    ASSERT_TRUE(set->ChildById(TNodSet::kPropFilterClassSet)->SetValueText("1;"));
    ASSERT_TRUE(set->ChildById(TNodSet::kPropFilterEquipment)->SetValueText("2;"));
    set->StartAction(TSetAction::Adding, true, true);
    // Class 1 leaves out R4, and of the others only R5 has equipment 2.
    EXPECT_EQ(Names(*set), (std::vector<std::string> { "R5" }));

    // A class that is no resource class, or a root outside the resources, is refused and cleared.
    ASSERT_TRUE(set->SetPropLong(TNodSet::kPropFilterClass, TNodVarLong::StaticClass().Code()));
    set->StartAction(TSetAction::Adding, true, true);
    EXPECT_EQ(set->Action(), TSetAction::Refused);
    EXPECT_EQ(set->GetPropLong(TNodSet::kPropFilterClass), 0);
    // The refusal above has set the class filter back to 0, so this one is due to the root alone.
    ASSERT_TRUE(set->SetPropText(TNodSet::kPropFilterRoot, ":Plant"));
    set->StartAction(TSetAction::Adding, true, true);
    EXPECT_EQ(set->Action(), TSetAction::Refused);
    EXPECT_EQ(set->GetPropText(TNodSet::kPropFilterRoot), "");
    // Without a view of the resources, a resource search finds nothing and says so.
    folder->SetResourceView(nullptr);
    set->StartAction(TSetAction::Adding, true, true);
    EXPECT_EQ(set->Action(), TSetAction::Refused);
}

TEST_F(Sets, FolderNamesNewSetsAndDuplicatesAfterTheSource)
{
    auto* a = Make<TNodVarLong>(*plant, "A");
    TNodSet* s1 = NewSet();
    TNodSet* s2 = folder->CreateSet("Pumps", { a }, false);
    TNodSet* s3 = NewSet();
    // The number counts on over sets with a title too: "Pumps" took SET2.
    EXPECT_EQ(s3->GetName(), "SET3");
    EXPECT_EQ(SetFolderOf(root.get()), folder);
    TNodSet* copy = folder->DuplicateSet(*s2);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), "SET4");
    EXPECT_EQ(copy->Title(), "Pumps+");
    // The copy goes right behind its source, ahead of SET3, although its name is the newest.
    EXPECT_EQ(copy->PrevSibling(), s2);
    EXPECT_EQ(Names(*copy), (std::vector<std::string> { "A" }));
    // A set without a title shows its name as caption.
    EXPECT_EQ(s1->GetCaption(), "SET1");
    (void)root->DeleteChild(folder);
    // The lookup must follow the deletion and not return the folder it found before.
    EXPECT_EQ(SetFolderOf(root.get()), nullptr);
}

} // namespace

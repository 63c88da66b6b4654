// How the child lists grow with a folder's size: freeing a folder and finding or making a child by name,
// counted in work (children moved or renumbered, names compared) at two sizes, never timed.

#include "tree/Nod.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// A folder whose table names its property 1 "Early": a child whose name is computed by its owner.
class TEarlyPropFolder : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TEarlyPropFolder);
};
constinit const TNodPropDecl TEarlyPropFolder::kProps[] = {
    NodProp(1, "Early", TNodProperty::StaticClass, kAttrDefault),
};
DORVAN_NOD_CLASS_DEF(TEarlyPropFolder, TNodFolder, ClassInfoDefault(0, 9050))

// Nodes of ten and of forty properties, each named by its owner's table (a computed name, as a resource's).
class TTenPropFolder : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TTenPropFolder);
};
constinit const TNodPropDecl TTenPropFolder::kProps[] = {
    NodProp(1, "Prop01", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(2, "Prop02", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(3, "Prop03", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(4, "Prop04", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(5, "Prop05", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(6, "Prop06", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(7, "Prop07", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(8, "Prop08", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(9, "Prop09", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(10, "Prop10", TNodPropVirtual::StaticClass, kAttrDefault),
};
DORVAN_NOD_CLASS_DEF(TTenPropFolder, TNodFolder, ClassInfoDefault(0, 9051))

class TFortyPropFolder : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TFortyPropFolder);
};
constinit const TNodPropDecl TFortyPropFolder::kProps[] = {
    NodProp(1, "Prop01", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(2, "Prop02", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(3, "Prop03", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(4, "Prop04", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(5, "Prop05", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(6, "Prop06", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(7, "Prop07", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(8, "Prop08", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(9, "Prop09", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(10, "Prop10", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(11, "Prop11", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(12, "Prop12", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(13, "Prop13", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(14, "Prop14", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(15, "Prop15", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(16, "Prop16", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(17, "Prop17", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(18, "Prop18", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(19, "Prop19", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(20, "Prop20", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(21, "Prop21", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(22, "Prop22", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(23, "Prop23", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(24, "Prop24", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(25, "Prop25", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(26, "Prop26", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(27, "Prop27", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(28, "Prop28", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(29, "Prop29", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(30, "Prop30", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(31, "Prop31", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(32, "Prop32", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(33, "Prop33", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(34, "Prop34", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(35, "Prop35", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(36, "Prop36", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(37, "Prop37", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(38, "Prop38", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(39, "Prop39", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(40, "Prop40", TNodPropVirtual::StaticClass, kAttrDefault),
};
DORVAN_NOD_CLASS_DEF(TFortyPropFolder, TNodFolder, ClassInfoDefault(0, 9052))

// Two rows of one name in two cases: the second finds the first made (a creation by name), which takes its ID.
class TTwinPropFolder : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TTwinPropFolder);
};
constinit const TNodPropDecl TTwinPropFolder::kProps[] = {
    NodProp(1, "Level", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(2, "Speed", TNodPropVirtual::StaticClass, kAttrDefault),
    NodProp(3, "LEVEL", TNodPropVirtual::StaticClass, kAttrDefault),
};
DORVAN_NOD_CLASS_DEF(TTwinPropFolder, TNodFolder, ClassInfoDefault(0, 9053))

namespace {

using NodScale = TTreeTest;

std::string Numbered(int n)
{
    char name[16];
    std::snprintf(name, sizeof name, "R%05d", n);
    return name;
}

TNod* FolderOf(TNod& root, int count, const TNodClass& cls = TNodFolder::StaticClass())
{
    TNod* folder = TNod::Create(cls, "F", root);
    for (int i = 1; i <= count; ++i) (void)TNod::Create(TNodFolder::StaticClass(), Numbered(i), *folder);
    return folder;
}

TEST_F(NodScale, FreeingAFolderMovesEachChildAtMostAFewTimes)
{
    std::uint64_t moved[2] = {};
    const int sizes[2] = { 1'000, 10'000 };
    for (int k = 0; k < 2; ++k) {
        TNod* folder = FolderOf(*root, sizes[k]);
        const std::uint64_t before = NodWorkCounts().slotsMoved;
        root->FreeChild(*folder);
        moved[k] = NodWorkCounts().slotsMoved - before;
        // Each child leaves its slot in front; the packing of the empty slots moves the rest, about N in all
        // (one by one from the front, N * N / 2).
        EXPECT_LE(moved[k], static_cast<std::uint64_t>(sizes[k])) << sizes[k];
    }
    // Ten times the children, about ten times the moves (one by one from the front: a hundred times).
    EXPECT_LE(moved[1], moved[0] * 15);
    EXPECT_EQ(root->ChildCount(), 0u);
}

TEST_F(NodScale, ChildrenAreFreedFirstFirstAndTheListStaysWholeMeanwhile)
{
    TTestNod* folder = Add(*root, "F");
    for (int i = 1; i <= 40; ++i) Add(*folder, Numbered(i));
    journal.clear();
    folder->FreeChildren();
    std::vector<std::string> destroyed;
    for (const std::string& line : journal)
        if (line.size() > 2 && line.substr(line.size() - 2) == ":5")
            destroyed.push_back(line.substr(0, line.size() - 2));
    ASSERT_EQ(destroyed.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(destroyed[static_cast<std::size_t>(i)], Numbered(i + 1));
    EXPECT_EQ(folder->ChildCount(), 0u);
    EXPECT_EQ(folder->FirstChild(), nullptr);
}

TEST_F(NodScale, PositionsAndWalksHoldWhileFirstChildrenLeave)
{
    TNod* folder = FolderOf(*root, 40);
    // The first 19 go one by one (their slots stay empty: fewer than half of the list).
    for (int i = 1; i <= 19; ++i) folder->FreeChild(*folder->ChildByName(Numbered(i)));
    ASSERT_EQ(folder->ChildCount(), 21u);
    TNod* first = folder->FirstChild();
    EXPECT_EQ(first->GetName(), Numbered(20));
    EXPECT_EQ(first->IndexInParent(), 0u);
    EXPECT_EQ(first->PrevSibling(), nullptr);
    EXPECT_EQ(folder->ChildAt(1), first);
    EXPECT_EQ(folder->ChildAt(21), folder->LastChild());
    EXPECT_EQ(folder->ChildAt(22), nullptr);
    EXPECT_EQ(folder->LastChild()->IndexInParent(), 20u);
    // A new first child takes an empty slot; a move and a middle removal keep positions in order.
    TNod* front = TNod::Create(TNodFolder::StaticClass(), "FRONT", *root);
    ASSERT_TRUE(front->MoveTo(folder, true, {}));
    ASSERT_TRUE(front->MoveInSiblings(0));
    EXPECT_EQ(folder->FirstChild(), front);
    EXPECT_EQ(front->NextSibling(), first);
    EXPECT_EQ(first->IndexInParent(), 1u);
    folder->FreeChild(*folder->ChildByName(Numbered(30)));
    std::size_t expected = 0;
    for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) EXPECT_EQ(c->IndexInParent(), expected++);
    EXPECT_EQ(expected, folder->ChildCount());
    ASSERT_TRUE(folder->LastChild()->MoveBefore(front));
    EXPECT_EQ(folder->FirstChild()->GetName(), Numbered(40));
    EXPECT_EQ(folder->ChildAt(2), front);
}

TEST_F(NodScale, LookupsAndCreationByNameCostTheSameInAFolderOfAnySize)
{
    std::uint64_t compared[2] = {};
    const int sizes[2] = { 1'000, 10'000 };
    for (int k = 0; k < 2; ++k) {
        TNod* folder = FolderOf(*root, sizes[k]);
        ASSERT_NE(folder->ChildByName("r00001"), nullptr); // the first lookup makes the index
        const std::uint64_t before = NodWorkCounts().namesCompared;
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(folder->ChildByName(Numbered(sizes[k] - i)), folder->ChildAt(sizes[k] - i));
            EXPECT_EQ(folder->ChildByName(Numbered(sizes[k] + 1 + i) + "X"), nullptr);
            TNod* made = folder->CreateChild(TNodFolder::StaticClass(), Numbered(sizes[k] + 1 + i), true);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(folder->LastChild(), made);
        }
        compared[k] = NodWorkCounts().namesCompared - before;
        root->FreeChild(*folder);
    }
    EXPECT_LE(compared[1], compared[0] + compared[0] / 2);
    EXPECT_LE(compared[0], 1'000u);
}

TEST_F(NodScale, TheIndexOfNamesFollowsRenamesNamesakesMovesAndComputedNames)
{
    TNod* folder = FolderOf(*root, 300, TEarlyPropFolder::StaticClass());
    TNod* prop = folder->ChildById(1);
    ASSERT_NE(prop, nullptr);
    ASSERT_EQ(prop->GetName(), "Early");
    ASSERT_NE(folder->ChildByName("R00001"), nullptr);
    // A name computed by its owner is found as before, by its ID's name.
    EXPECT_EQ(folder->ChildByName("early"), prop);
    // A rename moves the name.
    TNod* five = folder->ChildByName("R00005");
    five->SetName("Pump");
    EXPECT_EQ(folder->ChildByName("R00005"), nullptr);
    EXPECT_EQ(folder->ChildByName("PUMP"), five);
    // Among namesakes the first in sibling order is named, whatever moves or leaves.
    TNod* twin = TNod::Create(TNodFolder::StaticClass(), "Pump", *folder);
    EXPECT_EQ(folder->ChildByName("Pump"), five);
    ASSERT_TRUE(twin->MoveInSiblings(0));
    EXPECT_EQ(folder->ChildByName("Pump"), twin);
    folder->FreeChild(*twin);
    EXPECT_EQ(folder->ChildByName("Pump"), five);
    EXPECT_EQ(folder->ChildByNameOfClass("Pump", TNodFolder::StaticClass()), five);
    EXPECT_EQ(folder->ChildByNameAndCode("Pump", 2), five);
    EXPECT_EQ(folder->ChildByNameAndCode("Pump", 3), nullptr);
    // A child that moves away leaves the index; one that comes in joins it.
    TNod* other = TNod::Create(TNodFolder::StaticClass(), "Other", *root);
    ASSERT_TRUE(five->MoveTo(other, true, {}));
    EXPECT_EQ(folder->ChildByName("Pump"), nullptr);
    EXPECT_EQ(other->ChildByName("Pump"), five);
    ASSERT_TRUE(five->MoveTo(folder, true, {}));
    EXPECT_EQ(folder->ChildByName("Pump"), five);
    // Freeing the folder with its index leaves nothing behind (the sanitizer build watches).
    root->FreeChild(*folder);
    EXPECT_EQ(root->ChildByName("F"), nullptr);
}

// A node declaring its properties looks each new one up among those made before it (a creation by name): each
// computed name is built once, not once for every later property (N * N / 2, a third of the names a start of
// 100,000 resources built). Counted for nodes of 10 and 40 properties, and for a hundred nodes of each.
TEST_F(NodScale, DeclaringPropertiesBuildsEachComputedNameOnce)
{
    const TNodClass* classes[2] = { &TTenPropFolder::StaticClass(), &TFortyPropFolder::StaticClass() };
    const std::uint64_t props[2] = { 10, 40 };
    std::uint64_t built[2] = {};
    std::uint64_t compared[2] = {};
    for (int k = 0; k < 2; ++k) {
        TNod* folder = TNod::Create(TNodFolder::StaticClass(), "F" + std::to_string(k), *root);
        const TNodWorkCounts before = NodWorkCounts();
        for (int i = 1; i <= 100; ++i) {
            TNod* node = TNod::Create(*classes[k], Numbered(i), *folder);
            ASSERT_EQ(node->ChildCount(), props[k]);
        }
        built[k] = (NodWorkCounts().namesBuilt - before.namesBuilt) / 100;
        compared[k] = (NodWorkCounts().namesCompared - before.namesCompared) / 100;
        EXPECT_LE(built[k], 2 * props[k]) << props[k];
        // Each kept name is still compared with each later one (a few bytes each); none is built for it.
        EXPECT_LE(compared[k], props[k] * props[k] / 2 + 1) << props[k];
        // Every property is where its ID and its name say.
        TNod* last = folder->ChildByName(Numbered(100));
        for (std::int32_t id = 1; id <= static_cast<std::int32_t>(props[k]); ++id) {
            TNod* prop = last->ChildById(id);
            ASSERT_NE(prop, nullptr) << id;
            char name[8];
            std::snprintf(name, sizeof name, "prop%02d", id);
            EXPECT_EQ(last->ChildByName(name), prop) << id;
        }
    }
    // Four times the properties, four times the names built (sixteen times when each was built again).
    EXPECT_LE(built[1], built[0] * 5);

    // Rows of one name: the second finds the first and takes its ID, as a creation by name does.
    TNod* twins = TNod::Create(TTwinPropFolder::StaticClass(), "Twins", *root);
    ASSERT_EQ(twins->ChildCount(), 2u);
    EXPECT_EQ(twins->ChildById(1), nullptr);
    ASSERT_NE(twins->ChildById(3), nullptr);
    EXPECT_EQ(twins->ChildById(3)->GetName(), "LEVEL");
    EXPECT_EQ(twins->ChildByName("level"), twins->ChildById(3));
    EXPECT_EQ(twins->ChildByName("speed"), twins->ChildById(2));
}

} // namespace

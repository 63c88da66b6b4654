/*
 * Checks sets of attribute ids, first as plain bitmaps and then as properties of nodes in a tree.
 * The first tests take a set through its two text forms, a range list such as "0-3;7;" and a
 * hexadecimal dump of its 32-bit words, and compare what comes back, malformed and out-of-range
 * input included. The tree tests hang set properties under a started folder; there the count of
 * the matching attribute folder bounds the published text, while the stored set keeps the ids
 * beyond it. Making the attribute node before or after a check therefore changes the expected
 * text.
 */
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_BDClass.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

// Starts from an empty set, so the result holds just the ids listed. An id that AttribSetPut
// refuses fails the test and is named in the message, but the rest are still added.
TAttribSet SetOf(std::initializer_list<int> ids)
{
    TAttribSet set {};
    for (int id : ids) EXPECT_TRUE(AttribSetPut(set, id, true)) << id;
    return set;
}

// The bound is the whole id range, so a stray high id such as 999 shows up in a comparison instead
// of being cut.
std::string Ids(const TAttribSet& set) { return AttribSetText(set, kAttribIdCount); }

struct TReadCase {
    const char* text;
    const char* ids; // the set read, as a range list
};

TEST(AttribSetText, ReadsLeniently)
{
    // Some rows combine two rules: in "2-4-9;" the last id is the text "4-9", which reads 0, and 0
    // is below 2, so 2 stands alone.
    const TReadCase cases[] = {
        { "", "" }, { "0-3;7;10-11;", "0-3;7;10-11;" }, { "0-3;7;10-11", "0-3;7;10-11;" }, // the last ";" is optional
        { "5-2;", "5;" }, // a last id below the first counts as the first alone
        { "998-2000;", "998-999;" }, // a last id past 999 is cut
        { "-5;", "" }, // an empty first id skips the item
        { "x;", "0;" }, // a text that is no number reads 0
        { "5-;", "5;" }, { ";;3;;", "3;" }, // empty items are skipped
        { "1000;", "" }, // a first id out of range skips the item
        { "1234567890;4;", "4;" }, // a first id of 10 characters skips the item
        { "999999999-3;", "" }, // 9 characters, out of range
        { "7;7;6-8;", "6-8;" }, { "2-4-9;", "2;" }, // a last id that is no number reads 0
    };
    for (const auto& c : cases) EXPECT_EQ(Ids(AttribSetParse(c.text)), c.ids) << '"' << c.text << '"';
}

TEST(AttribSetText, ItemsLongerThan255CharactersAreCut)
{
    // The item is read from its first 255 characters: the last id's digits beyond that are lost.
    std::string item = "3-" + std::string(253, '0') + "9;";
    // "3-" and the 253 zeros fill the 255 characters exactly, so the 9 is dropped. The last id
    // then reads 0, which is below 3, and 3 counts alone; with the 9 kept the result would be
    // "3-9;".
    EXPECT_EQ(Ids(AttribSetParse(item)), "3;");
}

TEST(AttribSetText, WritesRunsUpToTheLastIdGiven)
{
    EXPECT_EQ(AttribSetText(SetOf({ 0 }), 1000), "0;");
    EXPECT_EQ(AttribSetText(SetOf({ 3, 4 }), 1000), "3-4;");
    EXPECT_EQ(AttribSetText(SetOf({}), 1000), "");
    EXPECT_EQ(AttribSetText(SetOf({ 0, 1, 2, 3, 7, 10, 11 }), 1000), "0-3;7;10-11;");
    // n bounds the ids written (n included); n outside 1..1000 reads as 1000.
    EXPECT_EQ(AttribSetText(SetOf({ 0, 1, 2, 5 }), 1), "0-1;");
    // With n = 2 the run 0 to 2 is complete because id 2 itself is included, while 5 lies past the
    // bound and is left out.
    EXPECT_EQ(AttribSetText(SetOf({ 0, 1, 2, 5 }), 2), "0-2;");
    EXPECT_EQ(AttribSetText(SetOf({ 998, 999 }), 0), "998-999;");
    EXPECT_EQ(AttribSetText(SetOf({ 999 }), 5000), "999;");
    TAttribSet full;
    AttribSetFill(full);
    EXPECT_EQ(AttribSetText(full, 1000), "0-999;");
}

TEST(AttribSetText, BufferFormsAppendAndRefuseNoBuffer)
{
    TBuffer buffer(16, 16);
    // The text already in the buffer shows that the set is appended: "x" becomes "x4;".
    buffer.AddStr("x");
    EXPECT_TRUE(AttribSetToText(&buffer, SetOf({ 4 }), 1000));
    EXPECT_EQ(buffer.ToString(), "x4;");
    EXPECT_FALSE(AttribSetToText(nullptr, SetOf({ 4 }), 1000));
    TAttribSet set = SetOf({ 1, 2 });
    // The set starts with ids 1 and 2 to show that a refused read still empties its target; a
    // caller cannot count on the old content after a false result.
    EXPECT_FALSE(AttribSetFromText(nullptr, set));
    EXPECT_TRUE(AttribSetIsEmpty(set));
}

TEST(AttribSetText, RangeListRoundTripsRandomSets)
{
    // A fixed seed makes each run test the same 200 sets, so a failure can be repeated. The
    // unsigned arithmetic wraps by definition, and the test on bits 16 and up avoids the low bits
    // of such a generator, which repeat quickly. About one id in three is put in.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        TAttribSet set {};
        for (int id = 0; id < kAttribIdCount; ++id) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) % 3 == 0) (void)AttribSetPut(set, id, true);
        }
        EXPECT_TRUE(AttribSetEqual(AttribSetParse(AttribSetText(set)), set));
    }
}

TEST(AttribSetHex, FullBitmapWritesSevenDigitsLastAndReadsBackWithoutTheTopIds)
{
    TAttribSet full;
    AttribSetFill(full);
    const std::string hex = AttribSetToHex(full);
    // 31 words of 8 digits and a last word of 7 give 31 * 8 + 7 = 255 characters.
    EXPECT_EQ(hex.size(), 255u);
    std::string expected;
    for (int i = 0; i < 31; ++i) expected += "FFFFFFFF";
    expected += "FFFFFFF";
    EXPECT_EQ(hex, expected);
    TAttribSet back {};
    AttribSetFromHex(hex, back);
    TAttribSet expectedBack = full;
    // Seven digits carry 28 bits, so the last word returns bits 0 to 27, which are ids 992 to
    // 1019. Ids up to 999 are not affected by the lost digit.
    expectedBack[31] = 0x0FFFFFFFu; // ids 1020 to 1023 do not come back
    EXPECT_EQ(back, expectedBack);
}

TEST(AttribSetHex, WordsInOrderMostSignificantDigitFirst)
{
    const TAttribSet set = SetOf({ 0, 4, 33, 999 });
    const std::string hex = AttribSetToHex(set);
    // Id n is bit n % 32 of word n / 32: ids 0 and 4 give 0x1 + 0x10 = 0x11 in word 0, and id 33
    // gives bit 1, value 2, in word 1.
    EXPECT_EQ(hex.substr(0, 8), "00000011");
    EXPECT_EQ(hex.substr(8, 8), "00000002");
    // Id 999 is bit 7 of word 31 (0-based), the last word.
    EXPECT_EQ(hex.substr(248), "0000080");
    TAttribSet back {};
    AttribSetFromHex(hex, back);
    EXPECT_EQ(back, set);
    // Characters that are no hexadecimal digits are skipped within their group; a short text leaves the
    // missing words empty.
    AttribSetFromHex("0000-0x1", back);
    EXPECT_EQ(Ids(back), "0;");
    AttribSetFromHex("", back);
    EXPECT_TRUE(AttribSetIsEmpty(back));
}

TEST(AttribSetHex, EveryWordReadsAsItsOwnGroupWhateverTheTextsLength)
{
    // Each word is its own group of 8 characters (the last one 7) read as hexadecimal, non-digits skipped; words the
    // text does not reach are empty, whatever the set held before.
    const std::string words = std::string("00000000") + "0000000A" + "00000000" + "00-1" + std::string(208, '0');
    // The lengths stop inside, at and just past group borders. The third group of words is
    // "00-10000", which reads 0x10000, but cut after 28 characters it is "00-1" and reads 1. In
    // the 300-character text, what follows character 255 must be ignored.
    for (const std::string& text : { std::string(), std::string("0"), std::string("0000"), std::string(8, '0'),
             std::string(9, '0'), std::string("00000001"), std::string("000000010"), std::string("00000000F"),
             words.substr(0, 20), words.substr(0, 28), words, words + "0000000", words + "0000001", words + "00000F0",
             words + "0000000F", std::string(255, 'F'), std::string(255, '0'), std::string(300, '1') }) {
        TAttribSet expected {};
        for (std::size_t word = 0; word < expected.size() && word * 8 < text.size(); ++word)
            expected[word] = HexToInt(text.substr(word * 8, word + 1 < expected.size() ? 8 : 7));
        TAttribSet read {};
        // Starting from a full set makes a word that the reader forgets to clear show up as a
        // difference.
        AttribSetFill(read);
        AttribSetFromHex(text, read);
        EXPECT_EQ(read, expected) << text;
    }
}

TEST(AttribSetOps, ByIdOperationsRefuseIdsOutsideTheRange)
{
    TAttribSet set {};
    EXPECT_FALSE(AttribSetPut(set, 1000, true));
    EXPECT_FALSE(AttribSetPut(set, -1, true));
    EXPECT_TRUE(AttribSetIsEmpty(set));
    AttribSetFill(set);
    EXPECT_FALSE(AttribSetHas(set, 1000));
    // The bitmap has 32 * 32 = 1024 bits, so 1023 has a place in the array but is no valid id; the
    // range check must answer before the bit is looked at.
    EXPECT_FALSE(AttribSetHas(set, 1023));
    EXPECT_FALSE(AttribSetHas(set, -1));
    EXPECT_TRUE(AttribSetHas(set, 999));
    EXPECT_FALSE(AttribSetSingle(1000, set));
    // A refused AttribSetSingle leaves the set empty, unlike a refused AttribSetPut, which leaves
    // it as it was.
    EXPECT_TRUE(AttribSetIsEmpty(set));
    EXPECT_TRUE(AttribSetSingle(31, set));
    EXPECT_EQ(set[0], 0x80000000u);
    EXPECT_EQ(AttribIdOrNone(1000), -1);
    EXPECT_EQ(AttribIdOrNone(-2), -1);
    EXPECT_EQ(AttribIdOrNone(-1), -1);
    EXPECT_EQ(AttribIdOrNone(999), 999);
}

TEST(AttribSetOps, CombinationsAndTests)
{
    const TAttribSet a = SetOf({ 1, 2, 40 });
    const TAttribSet b = SetOf({ 2, 41 });
    TAttribSet both {};
    AttribSetAnd(a, b, both);
    EXPECT_EQ(Ids(both), "2;");
    TAttribSet any = a;
    AttribSetOr(any, b);
    EXPECT_EQ(Ids(any), "1-2;40-41;");
    EXPECT_TRUE(AttribSetIntersects(a, b));
    EXPECT_FALSE(AttribSetIntersects(a, SetOf({ 0, 41 })));
    // Asks whether ids 0 to n - 1 are all present. With n = 0 there is nothing to miss, so the
    // answer is true; with n = 2 the set fails because it lacks id 0.
    EXPECT_TRUE(AttribSetHasFirst(a, 0));
    EXPECT_FALSE(AttribSetHasFirst(a, 2));
    EXPECT_TRUE(AttribSetHasFirst(SetOf({ 0, 1, 2 }), 3));
    EXPECT_FALSE(AttribSetEqual(a, b));
}

// ---- set properties in a tree ------------------------------------------------------------------------

class AttribSetProps : public TTreeTest {
protected:
    // The classes are registered and the registry is handed to the root before nodes are added.
    // The holder is started here so that tests can add properties to a running node.
    void SetUp() override
    {
        TTreeTest::SetUp();
        RegisterTreeClasses(registry);
        RegisterAttribClasses(registry);
        root->SetRegistry(&registry);
        root->Run();
        holder = Add<TNodFolder>(*root, "H");
        holder->Command(TNodCommand::Start);
    }
    // The id is both the property's key in the holder and part of its name, so a test needs a
    // different id for each set it adds.
    template <class T> T* Prop(std::int32_t id)
    {
        TNod* node = holder->AddPropNamed(id, T::StaticClass(), 0xB7, "S" + std::to_string(id));
        if (node == nullptr) return nullptr;
        node->Command(TNodCommand::Start);
        return node->As<T>();
    }
    TNodAttribFolderSet* MakeAttributes()
    {
        auto* node = Add<TNodAttribFolderSet>(*root, "Attribute");
        node->Command(TNodCommand::Start);
        return node;
    }
    std::string Text(TNod& node)
    {
        QodValue v;
        return node.GetValue(v) ? QodValueToText(v) : std::string("<none>");
    }
    TNodClassRegistry registry;
    TNodFolder* holder = nullptr;
};

TEST_F(AttribSetProps, NewSetHoldsGroupZeroAndTextCoversIdsUpToTheFolderCount)
{
    auto* groups = Prop<TNodPropAttribSetGroupe>(1);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(Ids(groups->Set()), "0;");
    // Without a group folder the text covers ids 0 and 1 only.
    ASSERT_TRUE(groups->SetValueText("0-30;"));
    EXPECT_EQ(Text(*groups), "0-1;");
    // The cut applies to the text alone: ids 2 to 30 stay stored and appear once the folder
    // exists.
    EXPECT_EQ(Ids(groups->Set()), "0-30;");
    MakeAttributes(); // 20 groups
    EXPECT_EQ(groups->MaxId(), 20);
    // The count is used as an inclusive bound, so 20 groups, ids 0 to 19, still let id 20 into the
    // text.
    EXPECT_EQ(Text(*groups), "0-20;");
}

TEST_F(AttribSetProps, AssignNotifiesOnlyARealChange)
{
    auto* set = Prop<TNodPropAttribSetClass>(1);
    int changes = 0;
    TNodCallbackSubscriber watcher([&](TNod&, TNodReason reason) {
        if (reason == TNodReason::Changed) ++changes;
    });
    ASSERT_TRUE(set->Subscribe(watcher));
    // A new set already holds id 0, so assigning that same set returns false and notifies nobody.
    EXPECT_FALSE(set->Assign(SetOf({ 0 })));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(set->Assign(SetOf({ 2, 3 })));
    EXPECT_EQ(changes, 1);
    // Written as text: an equal set is no change either.
    ASSERT_TRUE(set->SetValueText("2-3"));
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(set->SetValueText(""));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(AttribSetIsEmpty(set->Set()));
}

TEST_F(AttribSetProps, GroupSetsKeepTheClassGroupsWhenClearedOrFilled)
{
    auto* groups = Prop<TNodPropAttribSetGroupe>(1);
    ASSERT_TRUE(groups->Assign(SetOf({ 0, 12, 30 })));
    EXPECT_TRUE(groups->ClearAll());
    EXPECT_EQ(Ids(groups->Set()), "12;");
    EXPECT_TRUE(groups->SetAll());
    // Ids 10 to 19 are the class groups and keep their state both ways: 12 was in and stays, while
    // 10, 11 and 13 to 19 were out and stay out.
    EXPECT_EQ(Ids(groups->Set()), "0-9;12;20-999;");
    // Other sets clear and fill plainly.
    auto* classes = Prop<TNodPropAttribSetClass>(2);
    ASSERT_TRUE(classes->Assign(SetOf({ 12 })));
    EXPECT_TRUE(classes->ClearAll());
    EXPECT_TRUE(AttribSetIsEmpty(classes->Set()));
    EXPECT_TRUE(classes->SetAll());
    EXPECT_EQ(Ids(classes->Set()), "0-999;");
}

TEST_F(AttribSetProps, EachSetIsMaskedByItsOwnFolder)
{
    TNodAttribFolderSet* attributes = MakeAttributes();
    // With 40 pieces of equipment against 20 groups, id 25 tells the two masks apart: it is
    // dropped from the group set and kept in the equipment set, where 45 is dropped.
    attributes->EquipmentFolder()->SetCount(40); // more equipment than the 20 groups
    auto* groups = Prop<TNodPropAttribSetGroupe>(1);
    auto* classes = Prop<TNodPropAttribSetClass>(2);
    auto* equipment = Prop<TNodPropAttribSetEquipment>(3);
    ASSERT_TRUE(groups->SetValueText("5;25;"));
    ASSERT_TRUE(classes->SetValueText("5;12;"));
    ASSERT_TRUE(equipment->SetValueText("5;25;45;"));
    EXPECT_EQ(Ids(AttribSetDefinedGroups(groups)), "5;");
    EXPECT_EQ(Ids(AttribSetDefinedGroups(classes)), "5;"); // 10 classes
    EXPECT_EQ(Ids(AttribSetDefinedGroups(equipment)), "5;25;"); // not cut at the group count
    EXPECT_EQ(Text(*equipment), "5;25;");
    // A node that is no attribute set gives an empty set, as a null pointer does.
    EXPECT_TRUE(AttribSetIsEmpty(AttribSetDefinedGroups(holder)));
    EXPECT_TRUE(AttribSetIsEmpty(AttribSetDefinedGroups(nullptr)));
}

// A node that declares a group set, as resources and users do.
class TGroupHolder : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TGroupHolder", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9101),
            &MakeNod<TGroupHolder> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // The base class handles the command first. Adding the property on Create means a node built
    // by the loader has it too, ready to receive the saved value.
    void StateChanged(TNodCommand kind) override
    {
        TNodFolder::StateChanged(kind);
        if (kind == TNodCommand::Create) (void)AddProp(1, TNodPropAttribSetGroupe::StaticClass(), 0xB7, 0);
    }
    // This name is what lets the path ":G.Group" find the property after loading.
    std::string GetPropName(std::int32_t id) const override { return id == 1 ? "Group" : std::string(); }
};

TEST_F(AttribSetProps, SavedAsTheRangeListAndLoadedBackWithTheFolderCounts)
{
    registry.Register(TGroupHolder::StaticClass());
    TNodAttribFolderSet* attributes = MakeAttributes();
    // Both 25 and the title on group 22 differ from a new folder's 20 groups, so finding them in
    // the copy proves that they came from the saved data.
    attributes->GroupFolder()->SetCount(25);
    ASSERT_TRUE(attributes->GroupFolder()->AttribById(22)->SetPropText(TNodAttrib::kPropTitle, "Pumps"));
    auto* holderNode = Add<TGroupHolder>(*root, "G");
    ASSERT_TRUE(holderNode->ChildById(1)->SetValueText("1-3;17;22;"));
    TBuffer saved(0, 1024);
    ASSERT_TRUE(root->WriteQOD(saved, true));

    TNodRootOwner copy = TNodRoot::Create(false);
    copy->SetRegistry(&registry);
    // The copy needs the registry and its own attribute node before the load, which then brings
    // that node's group folder from 20 to 25.
    auto* copyAttributes
        = static_cast<TNodAttribFolderSet*>(TNod::Create(TNodAttribFolderSet::StaticClass(), "Attribute", *copy));
    ASSERT_TRUE(copy->LoadFromBuffer(saved));
    EXPECT_EQ(copyAttributes->GroupFolder()->Count(), 25);
    EXPECT_EQ(AttribCaption(copyAttributes->GroupFolder(), 22), "Pumps");
    TNod* group = copy->FindPath(":G.Group");
    ASSERT_NE(group, nullptr);
    // Compares the stored set rather than the published text, so the folder count cannot hide an
    // id lost in loading.
    EXPECT_EQ(Ids(group->As<TNodPropAttribSet>()->Set()), "1-3;17;22;");
}

} // namespace

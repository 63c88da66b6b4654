/*
 * Saves node trees as byte records and loads them back, checking exact bytes and what the loader
 * does with records that do not fit. Most tests build a tree under the fixture's root, write it
 * with WriteQOD and read it into a second tree from FreshRoot, where the target node must exist
 * first because a load fills it. Both trees share one registry, which turns class codes into
 * classes. Full records carry attributes, class code and name and are matched by name; bare ones
 * carry sibling flags and a value and are matched by position.
 */
#include "kernel/K2Buffer.h"
#include "kernel/K2QK2.h"
#include "kernel/K2QOD.h"
#include "tree/Nod.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The space goes before each byte but the first, so the text has none at its end and compares
// equal to a literal such as "03 E8".
std::string Hex(const TBuffer& buffer)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : buffer.Bytes()) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Expects upper-case digits and exactly one space between pairs, because the index moves by 3. For
// "B5", 'B' gives 11 and '5' gives 5, and 11 << 4 | 5 is 0xB5. The test i + 1 < size lets the last
// pair through without a space after it.
std::unique_ptr<TBuffer> FromHex(std::string_view hex)
{
    auto buffer = std::make_unique<TBuffer>(0, 64);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
        auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        buffer->AddByte(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return buffer;
}

// A class with a built-in property, to show how loading treats records marked by parent.
class TMeter : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TMeter", &TNodFolder::StaticClass(), ClassInfo(0, 9300, 4949, 0),
            &MakeNod<TMeter> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // The property is made while the meter handles Create, so it exists before a load begins and
    // the saved record finds it instead of adding a second one.
    void StateChanged(TNodCommand kind) override
    {
        TNodFolder::StateChanged(kind);
        if (kind == TNodCommand::Create) AddProp(1, TNodPropLong::StaticClass(), 0xB7, 0);
    }
    // Ids other than 1 get an empty name, which is how this class says that it declares no such
    // property.
    std::string GetPropName(std::int32_t id) const override { return id == 1 ? "Scale" : ""; }
    // Keeps the source so that the Duplicate test can see that the copy was handed its original.
    void Duplicated(TNod& source) override { duplicatedFrom = &source; }
    TNod* duplicatedFrom = nullptr;
};

// The same meter as a tree saved before held it: its "Scale" a Small.
class TOldMeter : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TOldMeter", &TNodFolder::StaticClass(), ClassInfo(0, 9301, 4949, 0),
            &MakeNod<TOldMeter> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void StateChanged(TNodCommand kind) override
    {
        TNodFolder::StateChanged(kind);
        if (kind == TNodCommand::Create) AddProp(1, TNodPropSmall::StaticClass(), 0xB7, 0);
    }
    std::string GetPropName(std::int32_t id) const override { return id == 1 ? "Scale" : ""; }
};

// A meter that knows what the old Scale meant: it takes the old record as a write of the property.
class TTakingMeter : public TMeter {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TTakingMeter", &TMeter::StaticClass(), ClassInfo(0, 9302, 4949, 0),
            &MakeNod<TTakingMeter> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // The value is cut to a whole number before it is multiplied, so 7.0 becomes 700 but 2.5 would
    // become 200. The write is noted even when the property is missing and the result is false, so
    // the list counts the attempts.
    [[nodiscard]] bool SetPropValue(std::int32_t id, const QodValue& value) override
    {
        writes.emplace_back(id, QodGetDouble(value));
        TNod* scale = ChildById(1);
        return scale != nullptr && scale->SetLong(static_cast<std::int32_t>(QodGetDouble(value)) * 100);
    }
    std::vector<std::pair<std::int32_t, double>> writes;
};

// A node of four saved properties, made on its creation, as a resource makes its own.
class TGauge : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TGauge);
};
// The table holds the StaticClass functions themselves, not their results. That keeps it a
// constant expression, as constinit demands, and no class object has to exist before the table
// does.
constinit const TNodPropDecl TGauge::kProps[] = {
    NodProp(1, "Low", TNodPropLong::StaticClass, 0xB7),
    NodProp(2, "High", TNodPropLong::StaticClass, 0xB7),
    NodProp(3, "Unit", TNodPropString::StaticClass, 0xB7),
    NodProp(4, "Step", TNodPropLong::StaticClass, 0xB7),
};
DORVAN_NOD_CLASS_DEF(TGauge, TNodFolder, ClassInfo(0, 9303, 4949, 0))

class TreeIo : public TTreeTest {
protected:
    // The base SetUp has to run first, since the root used in the last line comes from there. A
    // class left out of the registry would load as an unknown code, so each test class with saved
    // records is entered here.
    void SetUp() override
    {
        TTreeTest::SetUp();
        RegisterTreeClasses(registry);
        registry.Register(TMeter::StaticClass());
        registry.Register(TOldMeter::StaticClass());
        registry.Register(TTakingMeter::StaticClass());
        registry.Register(TGauge::StaticClass());
        root->SetRegistry(&registry);
    }
    // Gives a second tree, independent of the fixture's root but with the same clock and registry.
    // The caller owns it, and the nodes in it die with it.
    TNodRootOwner FreshRoot()
    {
        TNodRootOwner fresh = TNodRoot::Create(false);
        fresh->SetClock(clock);
        fresh->SetRegistry(&registry);
        return fresh;
    }
    TNod* Folder(TNod& parent, std::string_view name) { return TNod::Create(TNodFolder::StaticClass(), name, parent); }
    // Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a node.
    TNod* Long(TNod& parent, std::string_view name, std::int32_t value)
    {
        TNod* n = TNod::Create(TNodVarLong::StaticClass(), name, parent);
        EXPECT_TRUE(n->SetLong(value));
        return n;
    }
    TNodClassRegistry registry;
};

// The worked example: a folder "A", only child of the root, holding a Long "Count" = 1000.
constexpr std::string_view kFolderACountFull = "70 B5 00 00 00 02 01 41 " // A: no value, both flags, code 2
                                               "74 00 00 03 E8 B5 00 00 00 24 " // Count: Long 1000, code 36
                                               "05 43 6F 75 6E 74"; // "Count"

// A full record is header, value, attribute byte, four-byte class code, name length and name. The
// header's low half is the value type, 4 for a Long; its high half adds 1 for first child, 2 for
// last child and 4 when attributes follow. The bare form drops that 4 and what follows the value,
// so 74 becomes 34 and 70 becomes 30.
TEST_F(TreeIo, FullAndBareFormsByteForByte)
{
    TNod* a = Folder(*root, "A");
    Long(*a, "Count", 1000);
    TBuffer full(0, 256);
    ASSERT_TRUE(a->WriteQOD(full, true));
    EXPECT_EQ(Hex(full), kFolderACountFull);
    TBuffer bare(0, 256);
    ASSERT_TRUE(a->WriteQOD(bare, false));
    EXPECT_EQ(Hex(bare), "30 34 00 00 03 E8");
    TBuffer whole(0, 256);
    ASSERT_TRUE(root->WriteQOD(whole, true));
    EXPECT_EQ(Hex(whole), "70 B5 00 00 00 01 01 3A " + std::string(kFolderACountFull));
}

// With C left out, B is the first and also the last saved child and must carry both flags; a flag
// set from the real sibling list would leave A's children without an end. C's child Below goes
// with it.
TEST_F(TreeIo, NonPersistentNodesAndTheirSubtreesAreLeftOut)
{
    TNod* a = Folder(*root, "A");
    Folder(*a, "B");
    TNod* c = Folder(*a, "C");
    Folder(*c, "Below");
    c->SetTemporary();
    TBuffer full(0, 256);
    ASSERT_TRUE(a->WriteQOD(full, true));
    full.Seek(0);
    QodValue r;
    ASSERT_TRUE(QodRead(full, r));
    EXPECT_EQ(r.name, "A");
    ASSERT_TRUE(QodRead(full, r));
    EXPECT_EQ(r.name, "B");
    EXPECT_EQ(r.treeFlags, kQodFirstChild | kQodLastChild) << "C does not count";
    EXPECT_FALSE(QodRead(full, r));

    // The bare form keeps temporary nodes, since its records are matched by position and a gap
    // would shift the rest. The order is A, B, C, Below, so the third record is C, the last child
    // and not the first.
    TBuffer bare(0, 256);
    ASSERT_TRUE(a->WriteQOD(bare, false));
    bare.Seek(0);
    int records = 0;
    while (QodRead(bare, r)) {
        ++records;
        EXPECT_TRUE(r.name.empty());
        if (records == 3) {
            EXPECT_EQ(r.treeFlags, kQodLastChild);
        }
    }
    EXPECT_EQ(records, 4);
}

// The spot checks cover one value of each kind, with quotes and a line break in the texts. The
// byte comparison at the end also catches what they miss, such as a changed attribute, class code
// or child order.
TEST_F(TreeIo, RoundTripRebuildsTheTreeAndSavesTheSameBytes)
{
    TNod* plant = Folder(*root, "Plant");
    TNod* line = Folder(*plant, "Line");
    Long(*line, "Count", -5);
    EXPECT_TRUE(TNod::Create(TNodVarString::StaticClass(), "Label", *line)->SetValueText("Station \"Nord\""));
    EXPECT_TRUE(TNod::Create(TNodVarDouble::StaticClass(), "Level", *plant)->SetDouble(2.5));
    auto* blob = TNod::Create(TNodVarBLOB::StaticClass(), "Notes", *plant);
    EXPECT_TRUE(blob->SetValueText("line one\nline two"));
    auto* meter = static_cast<TMeter*>(TNod::Create(TMeter::StaticClass(), "M1", *plant));
    EXPECT_TRUE(meter->SetPropLong(1, 250));
    TBuffer saved(0, 1024);
    ASSERT_TRUE(plant->WriteQOD(saved, true));

    TNodRootOwner copy = FreshRoot();
    TNod* target = Folder(*copy, "Plant");
    ASSERT_TRUE(target->LoadFromBuffer(saved));
    EXPECT_EQ(copy->FindPath(":Plant.Line.Count")->GetLong(), -5);
    EXPECT_EQ(copy->FindPath(":Plant.Line.Label")->GetValueText(), "Station \"Nord\"");
    EXPECT_EQ(copy->FindPath(":Plant.Level")->GetDouble(), 2.5);
    EXPECT_EQ(copy->FindPath(":Plant.Notes")->GetValueText(), "line one\nline two");
    TNod* m1 = copy->FindPath(":Plant.M1");
    ASSERT_NE(m1, nullptr);
    EXPECT_TRUE(m1->IsOfClass(TMeter::StaticClass()));
    EXPECT_EQ(m1->GetPropLong(1), 250);
    EXPECT_EQ(m1->ChildCount(), 1u) << "the built-in property was matched, not doubled";
    EXPECT_EQ(m1->State(), TNodState::Running) << "the load starts the tree";

    TBuffer again(0, 1024);
    ASSERT_TRUE(target->WriteQOD(again, true));
    EXPECT_EQ(Hex(again), Hex(saved));
}

TEST_F(TreeIo, UnknownClassBecomesAValueTypeVariableAndIsWrittenBackUnchanged)
{
    // Plant { Thing (code 700, Long 7) { Inner (code 701, String "x") } }, then a Long variable.
    TNod* plant = Folder(*root, "Plant");
    TNod* thing = Long(*plant, "Thing", 7);
    EXPECT_TRUE(TNod::Create(TNodVarString::StaticClass(), "Inner", *thing)->SetValueText("x"));
    Long(*plant, "After", 1);
    TBuffer saved(0, 512);
    ASSERT_TRUE(plant->WriteQOD(saved, true));
    // Patch the class codes of Thing and Inner to codes no registry holds.
    std::string bytes(saved.View());
    // The needle is the attribute byte B5 followed by a code below 256, and its length is given
    // because it contains zero bytes. The new code goes into the two low bytes, high one first:
    // 700 is 0x02BC, so 02 and BC. The first match is changed, which is Thing, while After keeps
    // code 36.
    auto patch = [&](std::uint32_t from, std::uint32_t to) {
        const char needle[] = { '\xB5', 0, 0, 0, static_cast<char>(from) };
        std::size_t at = bytes.find(std::string_view(needle, 5));
        ASSERT_NE(at, std::string::npos);
        bytes[at + 3] = static_cast<char>(to >> 8);
        bytes[at + 4] = static_cast<char>(to & 0xFF);
    };
    patch(36, 700); // Thing (the first Long record)
    patch(39, 701); // Inner
    TBuffer foreign(0, 512);
    foreign.Append(bytes.data(), bytes.size());

    TNodRootOwner copy = FreshRoot();
    TNod* target = Folder(*copy, "Plant");
    ASSERT_TRUE(target->LoadFromBuffer(foreign));
    TNod* loaded = copy->FindPath(":Plant.Thing");
    ASSERT_NE(loaded, nullptr);
    // The registry does not know the code, so the class is chosen by the value's type. The node
    // still reports 700, because saving has to write the original code back.
    EXPECT_TRUE(loaded->IsOfClass(TNodVarLong::StaticClass()));
    EXPECT_EQ(loaded->GetLong(), 7);
    EXPECT_EQ(loaded->GetClassCode(), 700);
    EXPECT_TRUE(loaded->IsForeign());
    EXPECT_EQ(copy->FindPath(":Plant.After")->GetLong(), 1) << "reading goes on after the kept records";

    TBuffer again(0, 512);
    ASSERT_TRUE(target->WriteQOD(again, true));
    EXPECT_EQ(again.View(), foreign.View());
}

// Header 14 is the first child with 11, 04 a middle one with 22, and 24 the last with 33. The
// first two go into the children at those positions. Nothing stands at the third, so a node is
// made, named OBJ3 after its position and classed by its Long value.
TEST_F(TreeIo, NamelessRecordsFillExistingChildrenByPosition)
{
    TNod* host = Folder(*root, "Host");
    TNod* first = Long(*host, "First", 0);
    TNod* second = Long(*host, "Second", 0);
    // Bare records: Host, then three Longs 11, 22, 33.
    auto bare = FromHex("30 14 00 00 00 0B 04 00 00 00 16 24 00 00 00 21");
    ASSERT_TRUE(host->LoadFromBuffer(*bare));
    EXPECT_EQ(first->GetLong(), 11);
    EXPECT_EQ(second->GetLong(), 22);
    TNod* third = host->ChildByName("OBJ3");
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->IsOfClass(TNodVarLong::StaticClass()));
}

// A class registered without a code of its own, as some program classes are.
class TCodeless : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TCodeless", &TNodFolder::StaticClass(), ClassInfoDefault(0, 0),
            &MakeNod<TCodeless> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
};

TEST_F(TreeIo, RecordsThatWouldMakeUnsoundNodesAreCleanedOrSkipped)
{
    registry.Register(TCodeless::StaticClass());
    TNod* host = Folder(*root, "Host");
    TBuffer body(0, 256);
    // Builds one record; the value, when there is one, is a Long 7. The first record appended
    // describes Host itself and the three after it are its children.
    auto append = [&](std::uint8_t flags, std::uint8_t attributes, std::int32_t code, std::string name, bool value) {
        QodValue record;
        if (value) QodSetLong(record, 7);
        record.treeFlags = flags;
        record.attributes = attributes;
        record.attributeWord = static_cast<std::uint32_t>(code);
        record.name = std::move(name);
        ASSERT_TRUE(QodAppend(body, record, TQodAttributes::With));
    };
    append(kQodFirstChild | kQodLastChild, kAttrDefault, TNodFolder::StaticClass().Code(), "Host", false);
    const std::string raw = "Bad\x01Na.me";
    append(kQodFirstChild, kAttrDefault, TNodVarLong::StaticClass().Code(), raw, true);
    // A property that no table of a folder declares: it would stand there without a name.
    append(0, kAttrDefault, TNodPropLong::StaticClass().Code(), "Stray", true);
    // No attribute word: code 0, which names no class, not the class registered without a code.
    append(kQodLastChild, kAttrDefault & ~kAttrMarker, 0, "Plain", true);
    ASSERT_TRUE(host->LoadFromBuffer(body));

    // The raw name holds a control character and a dot, and the dot separates names in a path. The
    // expected name comes from CleanName itself, and the two assertions make sure that cleaning
    // changed it and left something.
    const std::string clean = NodText::CleanName(raw);
    ASSERT_NE(clean, raw);
    ASSERT_FALSE(clean.empty());
    TNod* bad = host->ChildByName(clean);
    ASSERT_NE(bad, nullptr) << "the name is the one the record was matched by";
    EXPECT_EQ(bad->GetName(), clean);
    EXPECT_EQ(bad->GetLong(), 7);
    EXPECT_EQ(host->ChildByName("Stray"), nullptr);
    for (TNod* child = host->FirstChild(); child != nullptr; child = child->NextSibling())
        EXPECT_FALSE(child->GetName().empty()) << "a nameless child of class " << child->Class().Name();
    TNod* plain = host->ChildByName("Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->IsOfClass(TNodVarLong::StaticClass()));
    EXPECT_EQ(plain->GetLong(), 7);
    // Bad and Plain remain; Stray was skipped.
    EXPECT_EQ(host->ChildCount(), 2u);
}

// Both Kept records carry 5, as the record object is reused and its value stays set. The first
// matches the node made here. The second lacks the persistent attribute, and that must not lead
// the loader to free a node it did not create.
TEST_F(TreeIo, ARecordNeverFreesANodeThatWasThereBeforeTheLoad)
{
    TNod* host = Folder(*root, "Host");
    TNod* kept = Long(*host, "Kept", 1);
    TBuffer body(0, 256);
    QodValue record;
    record.treeFlags = kQodFirstChild | kQodLastChild;
    record.attributes = kAttrDefault;
    record.attributeWord = static_cast<std::uint32_t>(TNodFolder::StaticClass().Code());
    record.name = "Host";
    ASSERT_TRUE(QodAppend(body, record, TQodAttributes::With));
    // The same child twice, the second time not persistent: as a crafted file repeats a sibling.
    QodSetLong(record, 5);
    record.attributeWord = static_cast<std::uint32_t>(TNodVarLong::StaticClass().Code());
    record.name = "Kept";
    record.treeFlags = kQodFirstChild;
    ASSERT_TRUE(QodAppend(body, record, TQodAttributes::With));
    record.treeFlags = kQodLastChild;
    record.attributes = kAttrDefault & ~kAttrPersistent;
    ASSERT_TRUE(QodAppend(body, record, TQodAttributes::With));
    ASSERT_TRUE(host->LoadFromBuffer(body));
    ASSERT_EQ(host->ChildByName("Kept"), kept) << "the node the program made is the one still there";
    EXPECT_EQ(kept->GetLong(), 5);
}

// AddPropNamed gives id 2 a name that GetPropName does not supply, so the stream holds Scale and
// Ghost. The target made just Scale on its creation, and the record without a counterpart adds
// nothing.
TEST_F(TreeIo, BuiltInRecordThatThisVersionDoesNotMakeIsDropped)
{
    auto* meter = static_cast<TMeter*>(TNod::Create(TMeter::StaticClass(), "M", *root));
    // A second built-in property (by parent, ID-less record) that TMeter does not declare.
    TNod* ghost = meter->AddPropNamed(2, TNodPropLong::StaticClass(), 0xB7, "Ghost");
    EXPECT_TRUE(ghost->SetLong(9));
    TBuffer saved(0, 512);
    ASSERT_TRUE(meter->WriteQOD(saved, true));
    TNodRootOwner copy = FreshRoot();
    auto* target = TNod::Create(TMeter::StaticClass(), "M", *copy);
    ASSERT_TRUE(target->LoadFromBuffer(saved));
    EXPECT_EQ(target->ChildByName("Ghost"), nullptr);
    EXPECT_EQ(target->ChildCount(), 1u);
}

// Deep must be skipped together with X, or it would land under the wrong parent. Y loading
// correctly shows that the reader found the end of the skipped subtree.
TEST_F(TreeIo, RecordClashingWithAChildOfAnotherClassIsSkippedWithItsSubtree)
{
    TNod* plant = Folder(*root, "Plant");
    TNod* x = Folder(*plant, "X");
    Long(*x, "Deep", 3);
    Long(*plant, "Y", 4);
    TBuffer saved(0, 512);
    ASSERT_TRUE(plant->WriteQOD(saved, true));
    TNodRootOwner copy = FreshRoot();
    TNod* target = Folder(*copy, "Plant");
    Long(*target, "X", 1); // a Long where the stream has a folder
    ASSERT_TRUE(target->LoadFromBuffer(saved));
    EXPECT_EQ(target->FindPath(".X")->GetLong(), 1);
    EXPECT_EQ(copy->FindPath(":Plant.X.Deep"), nullptr);
    EXPECT_EQ(copy->FindPath(":Plant.Y")->GetLong(), 4);
}

// The saved property is a Small and the target's is a Long, so the record cannot fill it directly.
// The parent is offered id 1 with 7.0; TTakingMeter turns that into 700 in the same node, while
// TMeter has no conversion and keeps its 5. The load succeeds either way.
TEST_F(TreeIo, AnOldRecordOfABuiltInPropertyWhoseClassChangedIsOfferedToItsParent)
{
    auto* old = TNod::Create(TOldMeter::StaticClass(), "M", *root);
    ASSERT_TRUE(old->ChildById(1)->SetSmall(7));
    TBuffer saved(0, 512);
    ASSERT_TRUE(old->WriteQOD(saved, true));

    // A parent that says how takes the value through its property write, once, and keeps its own property.
    TNodRootOwner copy = FreshRoot();
    auto* taking = static_cast<TTakingMeter*>(TNod::Create(TTakingMeter::StaticClass(), "M", *copy));
    TNod* scale = taking->ChildById(1);
    ASSERT_TRUE(taking->LoadFromBuffer(saved));
    EXPECT_EQ(taking->writes, (std::vector<std::pair<std::int32_t, double>> { { 1, 7.0 } }));
    EXPECT_EQ(taking->ChildById(1), scale);
    EXPECT_EQ(scale->GetLong(), 700);

    // A parent that does not keeps its property as it was.
    TNodRootOwner other = FreshRoot();
    auto* plain = TNod::Create(TMeter::StaticClass(), "M", *other);
    ASSERT_TRUE(plain->ChildById(1)->SetLong(5));
    ASSERT_TRUE(plain->LoadFromBuffer(saved));
    EXPECT_EQ(plain->ChildById(1)->GetLong(), 5);
    EXPECT_EQ(plain->ChildCount(), 1u);
}

// Both nodes are folders, so the class would not object; the top record is named Y, and X must
// keep its name and gain no child V.
TEST_F(TreeIo, LoadingAStreamThatDescribesASiblingChangesNothing)
{
    TNod* x = Folder(*root, "X");
    TNod* y = Folder(*root, "Y");
    Long(*y, "V", 1);
    TBuffer saved(0, 256);
    ASSERT_TRUE(y->WriteQOD(saved, true));
    EXPECT_FALSE(x->LoadFromBuffer(saved));
    EXPECT_EQ(x->GetName(), "X");
    EXPECT_EQ(x->ChildCount(), 0u);
}

// A is made after the pass and has not been started, yet its copy runs. The new name is cleaned
// first, "A 2" becoming "A_2", so asking for "A_2" later meets a name in use. Temporary children
// stay out of the copy.
TEST_F(TreeIo, DuplicateMakesAStartedPersistentCopy)
{
    root->Run();
    TNod* a = TNod::Create(TMeter::StaticClass(), "A", *root);
    EXPECT_TRUE(a->SetPropLong(1, 77));
    TNod* keep = Long(*a, "Keep", 5);
    Long(*a, "Scratch", 6)->SetTemporary();
    keep->SetAttrib(keep->Attrib() & ~kAttrWritable); // values travel even when not writable
    TNod* copy = a->Duplicate("A 2");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), "A_2");
    EXPECT_EQ(copy->State(), TNodState::Running);
    EXPECT_TRUE(copy->HasAttrib(kAttrPersistent));
    EXPECT_EQ(copy->GetPropLong(1), 77);
    EXPECT_EQ(copy->ChildByName("Scratch"), nullptr);
    ASSERT_NE(copy->ChildByName("Keep"), nullptr);
    EXPECT_EQ(static_cast<TMeter*>(copy)->duplicatedFrom, a);
    EXPECT_EQ(a->Duplicate("A_2"), nullptr) << "the name is taken";
    EXPECT_EQ(a->Duplicate("!!"), nullptr);
}

// An empty name means the name in the record. A name in use gives null unless the last argument is
// true; then the old child makes way and the count stays at 2. The same buffer serves each import
// without a rewind.
TEST_F(TreeIo, ImportChildAndReplace)
{
    TNod* src = Folder(*root, "Src");
    Long(*src, "V", 12);
    TBuffer saved(0, 256);
    ASSERT_TRUE(src->WriteQOD(saved, true));
    TNod* dest = Folder(*root, "Dest");
    TNod* imported = dest->ImportChild(saved, "", false);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->GetName(), "Src");
    EXPECT_EQ(dest->ImportChild(saved, "", false), nullptr) << "exists";
    TNod* renamed = dest->ImportChild(saved, "Other", false);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->GetName(), "Other");
    EXPECT_EQ(renamed->GetLongByName("V"), 12);
    TNod* replaced = dest->ImportChild(saved, "Src", true);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(dest->ChildCount(), 2u);
    TBuffer empty(0, 0);
    EXPECT_EQ(dest->ImportChild(empty, "X", false), nullptr);
}

// The records have no names, so the values 5 and 6 go to the first two children and the third is
// freed. The flag stays false even so: it does not report new values or surplus children that were
// removed.
TEST_F(TreeIo, ImportPublicMirrorsARemoteTreeByPosition)
{
    TNodRootOwner mirror = FreshRoot();
    TNod* unit = Folder(*mirror, "Unit");
    Long(*unit, "Old1", 0);
    Long(*unit, "Old2", 0);
    Long(*unit, "Old3", 0);
    // Remote: a root record (code 1) with two nameless Longs 5 and 6.
    auto remote = FromHex("40 B5 00 00 00 01 00 14 00 00 00 05 24 00 00 00 06");
    bool changed = false;
    ASSERT_TRUE(unit->ImportPublic(*remote, 1, changed));
    ASSERT_EQ(unit->ChildCount(), 2u) << "surplus old children are freed";
    EXPECT_EQ(unit->ChildAt(1)->GetLong(), 5);
    EXPECT_EQ(unit->ChildAt(2)->GetLong(), 6);
    EXPECT_FALSE(changed);

    // Here nothing stands at either position, so nodes are created as PUB1 and PUB2, and that does
    // set the flag. Header 17 is a first child holding a String, 01 its length and 61 the letter
    // "a".
    TNod* empty = Folder(*mirror, "Empty");
    changed = false;
    auto named = FromHex("40 B5 00 00 00 01 00 17 01 61 24 00 00 00 02");
    ASSERT_TRUE(empty->ImportPublic(*named, 1, changed));
    EXPECT_TRUE(changed);
    ASSERT_EQ(empty->ChildCount(), 2u);
    EXPECT_EQ(empty->ChildAt(1)->GetName(), "PUB1");
    EXPECT_EQ(empty->ChildAt(1)->GetValueText(), "a");
    EXPECT_EQ(empty->ChildAt(2)->GetName(), "PUB2");
}

// The seed is fixed, so each run tries the same damage. Every third round cuts the stream short,
// possibly to nothing; the others overwrite one to six bytes. Load results are ignored because
// either outcome is allowed. What must hold is that the calls return and that the tree can still
// be saved, whatever the three loads left in it.
TEST_F(TreeIo, DamagedStreamsNeverCrashTheLoader)
{
    TNod* plant = Folder(*root, "Plant");
    for (int i = 0; i < 6; ++i) {
        TNod* f = Folder(*plant, "F" + std::to_string(i));
        Long(*f, "L", i);
        EXPECT_TRUE(TNod::Create(TNodVarString::StaticClass(), "S", *f)->SetValueText("text " + std::to_string(i)));
        EXPECT_TRUE(TNod::Create(TNodVarBLOB::StaticClass(), "B", *f)->SetValueText("blob"));
    }
    TBuffer saved(0, 4096);
    ASSERT_TRUE(plant->WriteQOD(saved, true));
    const std::string good(saved.View());
    std::mt19937 random(20261213);
    for (int round = 0; round < 600; ++round) {
        std::string bytes = good;
        if (round % 3 == 0) {
            bytes.resize(random() % bytes.size());
        } else {
            int flips = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random());
        }
        TBuffer damaged(0, 256);
        damaged.Append(bytes.data(), bytes.size());
        TNodRootOwner copy = FreshRoot();
        TNod* target = Folder(*copy, "Plant");
        (void)target->LoadFromBuffer(damaged);
        (void)target->ImportChild(damaged, "Imp", false);
        bool changed = false;
        (void)target->ImportPublic(damaged, 1, changed);
        TBuffer again(0, 256);
        EXPECT_TRUE(target->WriteQOD(again, true));
    }
}

// Each record is four bytes: header 50 with attributes and the first-child flag, attribute byte
// 05, name length 1 and "N". Without bit 0x80 in the attribute byte no class code follows. The
// load has to give up at a depth limit, well before the nesting exhausts the stack.
TEST_F(TreeIo, DeepNestingIsRefusedNotRecursedWithoutEnd)
{
    // 100,000 nested folders: every record opens a new level.
    TBuffer deep(0, 1 << 20);
    for (int i = 0; i < 100000; ++i) deep.Append("\x50\x05\x01N", 4);
    TNodRootOwner copy = FreshRoot();
    TNod* target = Folder(*copy, "N");
    EXPECT_FALSE(target->LoadFromBuffer(deep));
    EXPECT_LT(copy->NodeCount(), 1000u);
}

// Just the bytes pass from one container to the other, as they would through a file; the receiver
// has to be set up with the same key and cipher. Unlike Duplicate, this load respects the writable
// attribute, so Free gets 32 and Fixed does not get 31.
TEST_F(TreeIo, ExportAndImportThroughAContainer)
{
    TNod* src = Folder(*root, "Src");
    TNod* readOnly = Long(*src, "Fixed", 31);
    readOnly->SetAttrib(readOnly->Attrib() & ~kAttrWritable);
    Long(*src, "Free", 32);
    TQK2 exported(kQK2BodyQod, "ExportKey", kQK2Aes, 1024, 0);
    ASSERT_TRUE(src->SaveToQK2(exported, true));
    const std::string bytes(exported.View());
    EXPECT_EQ(bytes.substr(0, 2), "K2");

    TQK2 incoming(kQK2BodyQod, "ExportKey", kQK2Aes, 1024, 0);
    incoming.Append(bytes.data(), bytes.size());
    TNodRootOwner other = FreshRoot();
    other->SetLoading(true);
    TNod* dest = Folder(*other, "Src");
    ASSERT_TRUE(dest->LoadFromQK2(incoming));
    other->SetLoading(false);
    EXPECT_EQ(dest->GetLongByName("Free"), 32);
    EXPECT_EQ(dest->GetLongByName("Fixed"), 0) << "a value that is not writable is not applied";
    EXPECT_GE(other->ContainerVersion(), 0x04030000u);

    // The same bytes under another key must fail before a child is created.
    TQK2 wrongKey(kQK2BodyQod, "OtherKey", kQK2Aes, 1024, 0);
    wrongKey.Append(bytes.data(), bytes.size());
    TNod* untouched = Folder(*other, "Untouched");
    EXPECT_FALSE(untouched->LoadFromQK2(wrongKey));
    EXPECT_EQ(untouched->ChildCount(), 0u);
}

// A third form between full and bare: A has a child and gets attributes, code and name, while the
// leaf V is written as header 34 and its value.
TEST_F(TreeIo, WriteQODToCarriesAttributesOnlyWhereChildrenAre)
{
    TNod* a = Folder(*root, "A");
    Long(*a, "V", 1);
    TBuffer out(0, 256);
    ASSERT_TRUE(a->WriteQODTo(out, true));
    EXPECT_EQ(Hex(out), "70 B5 00 00 00 02 01 41 34 00 00 00 01");
}

} // namespace

// A load compares each record with the child after the last one matched (the save's order, the order a node
// makes its properties in): a node's properties are read without an index of its children's names, a folder's
// new children through one index for the whole list. Counted at two sizes; children met out of the records'
// order are found all the same.
TEST_F(TreeIo, ALoadMatchesRecordsInOrderAndIndexesAListOnlyOnAMiss)
{
    // Four digits give names of equal length up to 1,000, from G0001 to G1000, so 16 characters
    // are enough.
    const auto numbered = [](int n) {
        char name[16];
        std::snprintf(name, sizeof name, "G%04d", n);
        return std::string(name);
    };
    // Two sizes show whether the work grows with the list: the number of indexes must be equal for
    // both.
    const int sizes[2] = { 100, 1'000 };
    for (const bool reversed : { false, true }) {
        std::uint64_t indexes[2] = {};
        std::uint64_t entries[2] = {};
        for (int k = 0; k < 2; ++k) {
            const int n = sizes[k];
            TNodRootOwner source = FreshRoot();
            TNod* folder = Folder(*source, "F");
            for (int i = 1; i <= n; ++i)
                ASSERT_TRUE(TNod::Create(TGauge::StaticClass(), numbered(i), *folder)->SetPropLong(4, i));
            TBuffer saved(0, 1024);
            ASSERT_TRUE(folder->WriteQOD(saved, true));

            TNodRootOwner copy = FreshRoot();
            TNod* target = Folder(*copy, "F");
            // The copy may hold the children already, in another order than the records.
            if (reversed)
                for (int i = n; i >= 1; --i) (void)TNod::Create(TGauge::StaticClass(), numbered(i), *target);
            // The counters are running totals, so the load's share is the difference from this
            // copy.
            const TNodWorkCounts before = NodWorkCounts();
            ASSERT_TRUE(target->LoadFromBuffer(saved));
            indexes[k] = NodWorkCounts().loadIndexes - before.loadIndexes;
            entries[k] = NodWorkCounts().loadIndexEntries - before.loadIndexEntries;
            ASSERT_EQ(target->ChildCount(), static_cast<std::size_t>(n));
            // Property 4 is the last in the gauge's table, so a correct value there means that the
            // matching held through all four.
            for (int i : { 1, n / 2, n }) {
                TNod* gauge = target->ChildByName(numbered(i));
                ASSERT_NE(gauge, nullptr) << i;
                EXPECT_EQ(gauge->GetPropLong(4), i) << i;
                EXPECT_EQ(gauge->ChildCount(), 4u) << "the properties were matched, not doubled";
            }
            // One index a pass at most (the folder's list), never one for each gauge's four properties.
            EXPECT_LE(indexes[k], 2u) << n << (reversed ? " reversed" : "");
            // For n = 100 the limit is 200 entries. Indexing four properties in each gauge would
            // already take 400 entries and 100 indexes.
            EXPECT_LE(entries[k], 2u * static_cast<std::uint64_t>(n)) << n << (reversed ? " reversed" : "");
        }
        EXPECT_EQ(indexes[0], indexes[1]);
    }
}

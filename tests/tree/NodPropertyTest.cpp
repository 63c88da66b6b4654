/*
 * Checks how tree nodes declare, find, read, write, save and delete properties, and how each
 * property class converts and limits its value. The first group of tests works on a device whose
 * table creates four properties, reaching them by id through the parent, so a write can end either
 * in the property node or in a field of the device. The second group adds single properties to a
 * plain folder and watches their values and change notifications. Both fixtures build a new tree
 * for each test, so no value carries over from one to the next. The last test feeds flag words and
 * filters straight to a matching function and needs no tree.
 */
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A device with a holding property 1 "Count", a virtual property 2 "Title" kept in a field, a
// read-only property 3 "Serial" and a double 4 "Level" kept in a field with a range, all declared by its
// table; the name of property 5 "Extra", declared later by the tests, is computed.
class TDevice : public TNodFolder {
public:
    // Declares the kProps table that is defined below the class; the accessors named in its rows
    // point at the public fields of this class.
    DORVAN_NOD_CLASS_PROPS(TDevice);

    std::string GetPropName(std::int32_t id) const override
    {
        // AddProp takes no name, so it depends on this answer: id 5 gets "Extra", while id 8 falls
        // through to TNodFolder and the tests expect AddProp to return null for it.
        return id == 5 ? std::string("Extra") : TNodFolder::GetPropName(id);
    }

    // Storage of property 2. A write through the property lands here already cut to 31 characters.
    std::string title;
    // Property 3 reads this field; its row names a getter and no member to write to.
    std::int32_t serial = 4711;
    // Storage of property 4. The range applies on the way in, so a write of 250 leaves 100 here.
    double level = 0;
};

// With constinit the table must be a constant expression and so is ready before any dynamic
// initialisation. That is why the rows pass StaticClass without calling it: the function's address
// is constant, the class object is not. Row 3 differs from the others only in attribute bit 0x20.
constinit const TNodPropDecl TDevice::kProps[] = {
    NodProp(1, "Count", TNodPropLong::StaticClass, 0xB7),
    NodProp(2, "Title", TNodPropVirtualString::StaticClass, 0xB7).Member<&TDevice::title>().Cut(31),
    NodProp(3, "Serial", TNodPropVirtualLong::StaticClass, 0x97).Get<&TDevice::serial>(),
    NodProp(4, "Level", TNodPropVirtualDouble::StaticClass, 0xB7).Member<&TDevice::level>().Range(0.0, 100.0),
};
DORVAN_NOD_CLASS_DEF(TDevice, TNodFolder, ClassInfo(0, 9200, 4949, 0))

// A folder whose property names are computed: P1, P2, ...
class TTabled : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        // Built on the first call and shared from then on, so callers can keep the reference for
        // as long as the program runs.
        static const TNodClass cls { "TTabled", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9201),
            &MakeNod<TTabled> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // Answers for any id, so table rows with an empty name still get one: row 19 becomes "P19".
    std::string GetPropName(std::int32_t id) const override { return "P" + std::to_string(id); }
};

// Holds a running example of Plant with the device Pump below it; tests reach the same device by
// pointer or by the path ":Plant.Pump".
class Properties : public TTreeTest {
protected:
    void SetUp() override
    {
        TTreeTest::SetUp();
        RegisterTreeClasses(registry);
        root->SetRegistry(&registry);
        plant = Add(*root, "Plant");
        // The cast is unchecked and holds only because the class asked for is TDevice itself;
        // change both together.
        device = static_cast<TDevice*>(TNod::Create(TDevice::StaticClass(), "Pump", *plant));
    }
    TNodClassRegistry registry;
    // Both pointers only refer to nodes in the tree; the fixture never deletes them.
    TNod* plant = nullptr;
    TDevice* device = nullptr;
};

TEST_F(Properties, DeclaredInOrderAndFoundById)
{
    // Nothing has called AddProp yet: creating the device was enough to declare the rows of its
    // table.
    ASSERT_EQ(device->ChildCount(), 4u);
    for (int id = 1; id <= 4; ++id) {
        TNod* p = device->ChildById(id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->ID(), id);
        // IndexInParent counts from 0 while ids start at 1, so id 3 sits at index 2.
        EXPECT_EQ(p->IndexInParent(), static_cast<std::size_t>(id - 1));
        EXPECT_EQ(p->CreationTag(), -1);
        EXPECT_TRUE(p->IsBuiltIn());
    }
    // Id 0 stands for the node itself; negative and undeclared ids give null.
    EXPECT_EQ(device->ChildById(0), device);
    EXPECT_EQ(device->ChildById(-1), nullptr);
    EXPECT_EQ(device->ChildById(9), nullptr);
    EXPECT_EQ(device->ChildById(1)->GetName(), "Count");
    EXPECT_EQ(device->ChildById(3)->Attrib(), 0x97);
    EXPECT_EQ(device->FindPath(".Title"), device->ChildById(2));
    EXPECT_EQ(device->FindProp(2, TNodPropVirtualString::StaticClass(), 0), device->ChildById(2));
    // The id alone is not enough: property 2 exists, but as another class, so the search finds
    // nothing.
    EXPECT_EQ(device->FindProp(2, TNodPropLong::StaticClass(), 0), nullptr);
}

TEST_F(Properties, ChildByIdScansWhenThePositionDoesNotMatch)
{
    TNod* host = Add(*root, "Host");
    TNod* extra = TNod::Create(TNodFolder::StaticClass(), "Extra", *host);
    TNod* count = host->AddPropNamed(1, TNodPropLong::StaticClass(), 0xB7, "Count");
    // ChildAt counts from 1, unlike IndexInParent. Extra holds place 1 and Count, with id 1, holds
    // place 2, so a lookup that trusted the id as a position would hit the wrong child.
    ASSERT_EQ(host->ChildAt(1), extra);
    EXPECT_EQ(host->ChildById(1), count);
    EXPECT_EQ(host->ChildById(-1), nullptr) << "children with ID -1 are no properties";
    EXPECT_EQ(host->ChildByIdOfClass(1, TNodPropString::StaticClass()), nullptr);
    EXPECT_EQ(host->ChildByIdOfClass(1, TNodPropLong::StaticClass()), count);
}

TEST_F(Properties, RedeclaringKeepsTheValueAndReplacingChangesTheClass)
{
    EXPECT_TRUE(device->SetPropLong(1, 42));
    TNod* before = device->ChildById(1);
    // The same id and class give back the existing node, which is why the 42 survives.
    EXPECT_EQ(device->AddProp(1, TNodPropLong::StaticClass(), 0xB7, 0), before);
    EXPECT_EQ(device->GetPropLong(1), 42);
    // Another class makes a new node under the same id, so a pointer kept from before this call no
    // longer names the property.
    TNod* replaced = device->AddProp(1, TNodPropString::StaticClass(), 0xB7, 0);
    ASSERT_NE(replaced, nullptr);
    EXPECT_NE(replaced, before);
    EXPECT_EQ(device->ChildById(1)->Class().Name(), "TNodPropString");
    EXPECT_EQ(device->AddProp(5, TNod::StaticClass(), 0xB7, 0), nullptr) << "unknown class";
}

TEST_F(Properties, PropertyAddedToAStartedNodeStartsAtOnce)
{
    root->Run();
    // No further Run follows: the property has to be running by the time AddProp returns.
    TNod* late = device->AddProp(5, TNodPropLong::StaticClass(), 0xB7, 0);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->ID(), 5);
    EXPECT_EQ(late->State(), TNodState::Running);
    // The name comes with the call, so id 7 works although the device computes no name for it.
    TNod* named = device->AddPropNamed(7, TNodPropBoolean::StaticClass(), 0xF7, "Late");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->Attrib(), 0xF7);
    EXPECT_EQ(device->AddProp(8, TNodPropLong::StaticClass(), 0xB7, 0), nullptr) << "no name for ID 8";
}

TEST_F(Properties, DeclarationTableDeclaresItsRowsInOrder)
{
    TNod* host = TNod::Create(TTabled::StaticClass(), "Host", *root);
    std::vector<TNodPropDecl> table;
    // Even ids become long and odd ones boolean, so a row declared out of order or with its
    // neighbour's class shows up in the checks below.
    for (int i = 1; i <= 19; ++i)
        table.push_back(NodProp(i, "", i % 2 == 0 ? TNodPropLong::StaticClass : TNodPropBoolean::StaticClass, 0xB7));
    table.push_back(NodProp(20, "", TNod::StaticClass, 0xB7)); // the plain node is no property class
    host->AddPropTable(table);
    // Twenty rows give nineteen children: a refused row is passed over without undoing those
    // before it.
    ASSERT_EQ(host->ChildCount(), 19u);
    for (int i = 1; i <= 19; ++i) EXPECT_EQ(host->ChildAt(i)->ID(), i);
    EXPECT_EQ(host->ChildById(2)->Class().Name(), "TNodPropLong");
    EXPECT_EQ(host->ChildById(19)->Class().Name(), "TNodPropBoolean");
    EXPECT_EQ(host->ChildById(19)->GetName(), "P19");
    // A table holds at most 100 rows: the rest is not declared.
    std::vector<TNodPropDecl> big;
    // Ids 101 to 230 make 130 rows, 30 more than a table may hold.
    for (int i = 101; i <= 230; ++i) big.push_back(NodProp(i, "", TNodPropLong::StaticClass, 0xB7));
    TNod* wide = TNod::Create(TTabled::StaticClass(), "Wide", *root);
    wide->AddPropTable(big);
    EXPECT_EQ(wide->ChildCount(), 100u);
}

TEST_F(Properties, VirtualPropertiesLiveInTheParent)
{
    root->Run();
    // The cut is no failure: the call returns true and keeps the first 31 characters, which end
    // with "than" and leave out the space after it.
    EXPECT_TRUE(device->SetPropText(2, "A title that is far longer than thirty-one"));
    EXPECT_EQ(device->title, "A title that is far longer than");
    EXPECT_EQ(device->GetPropText(2), device->title);
    EXPECT_EQ(device->GetPropLong(3), 4711);
    // Out of range is also accepted, and the nearest limit is stored.
    EXPECT_TRUE(device->SetPropDouble(4, 250.0));
    EXPECT_EQ(device->level, 100.0);
    EXPECT_EQ(device->ChildById(2)->GetCaption(), ":Plant.Pump.Title");
    EXPECT_EQ(device->GetPropCaption(9), "?");
}

TEST_F(Properties, StorePropNotifiesThePropertyOnlyOnAChange)
{
    root->Run();
    TChangeCounter watch;
    ASSERT_TRUE(device->ChildById(2)->Subscribe(watch));
    EXPECT_TRUE(device->SetPropText(2, "abc"));
    // Writing an equal value succeeds but is no change, so the count stays at 1 after two
    // successful calls.
    EXPECT_TRUE(device->SetPropText(2, "abc"));
    EXPECT_EQ(watch.changes, 1);
}

TEST_F(Properties, MissingPropertiesReadNeutralAndWriteNothing)
{
    // Reads of an unknown id cannot be told from reads of an empty or zero property; only the
    // setters report the miss, by returning false.
    EXPECT_EQ(device->GetPropText(99), "");
    EXPECT_EQ(device->GetPropDouble(99), 0.0);
    EXPECT_FALSE(device->GetPropBool(99));
    EXPECT_EQ(device->GetPropBLOB(99), nullptr);
    EXPECT_FALSE(device->SetPropLong(99, 1));
    EXPECT_EQ(device->GetTextByName("nothing"), "");
    EXPECT_FALSE(plant->SetValue(QodValue {})) << "a folder has no value";
}

TEST_F(Properties, SavedValuesFollowTheWritableBitDuringAConfigurationSave)
{
    QodValue v;
    TNod* serial = device->ChildById(3);
    EXPECT_TRUE(serial->GetSavedValue(v)) << "readable: copies and exports carry it";
    // The same property that gave its value a moment ago now withholds it, while the writable
    // property 1 still gives its own.
    root->SetSavingConfig(true);
    EXPECT_FALSE(serial->GetSavedValue(v));
    EXPECT_TRUE(device->ChildById(1)->GetSavedValue(v));
    root->SetSavingConfig(false);
    // Switching off saving also blocks loading: property 1 is writable, but ApplyLoadedValue turns
    // the 5 away.
    device->SetPropValueSaved(1, false);
    QodSetLong(v, 5);
    EXPECT_FALSE(device->ChildById(1)->ApplyLoadedValue(v));
    // Overwrites the 5 left in v, so the 4711 checked next can only come from the path lookup.
    EXPECT_TRUE(root->PathValue(":Plant.Pump.Serial", v, false));
    EXPECT_EQ(QodGetLong(v), 4711);
    EXPECT_FALSE(root->PathValue(":Plant.Nope", v, false));
}

TEST_F(Properties, DeletePropFreesByIdAndClass)
{
    // The class must match as well as the id. The refused call has to leave the property in place,
    // or the next one would find nothing to delete.
    EXPECT_FALSE(device->DeleteProp(1, TNodPropString::StaticClass()));
    EXPECT_TRUE(device->DeleteProp(1, TNodPropLong::StaticClass()));
    EXPECT_EQ(device->ChildById(1), nullptr);
}

// ---- typed property classes ------------------------------------------------------------------------

class TypedProps : public TTreeTest {
protected:
    void SetUp() override
    {
        TTreeTest::SetUp();
        host = Add(*root, "Host");
        root->Run();
    }
    template <class T> T* Prop(std::int32_t id, std::string_view name)
    {
        // T picks both the class that is created and the type cast to, so the two cannot disagree.
        return static_cast<T*>(host->AddPropNamed(id, T::StaticClass(), 0xB7, name));
    }
    // Counts the changes of one node during the action only, because the counter is new and
    // subscribes just before it; earlier changes are not seen.
    int Notifications(TNod& n, const std::function<void()>& action)
    {
        TChangeCounter w;
        EXPECT_TRUE(n.Subscribe(w));
        action();
        return w.changes;
    }
    TNod* host = nullptr;
};

TEST_F(TypedProps, HoldingClassesConvertAnyType)
{
    auto* l = Prop<TNodPropLong>(1, "L");
    l->Command(TNodCommand::Start);
    EXPECT_TRUE(l->SetValueText("123"));
    EXPECT_EQ(l->GetLong(), 123);
    // Unreadable text is accepted and read as 0, replacing the 123 rather than keeping it.
    EXPECT_TRUE(l->SetValueText("not a number"));
    EXPECT_EQ(l->GetLong(), 0);
    auto* d = Prop<TNodPropDouble>(2, "D");
    EXPECT_TRUE(d->SetDouble(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(d->GetDouble(), 0.0) << "NaN is never stored over a value";
    auto* s = Prop<TNodPropSingle>(3, "S");
    EXPECT_TRUE(s->SetDouble(1.5));
    // 1.5 has an exact float form, so comparing for equality is sound here.
    EXPECT_EQ(s->GetSingle(), 1.5f);
    auto* b = Prop<TNodPropBoolean>(4, "B");
    EXPECT_TRUE(b->SetValueText("TRUE"));
    EXPECT_TRUE(b->GetBool());
    auto* sm = Prop<TNodPropSmall>(5, "Sm");
    // Narrow types stop at their limit instead of wrapping: 1000 gives 127, where dropping the
    // high bits would give -24.
    EXPECT_TRUE(sm->SetLong(1000));
    EXPECT_EQ(sm->GetSmall(), 127);
    auto* sh = Prop<TNodPropShort>(6, "Sh");
    EXPECT_TRUE(sh->SetLong(-100000));
    EXPECT_EQ(sh->GetShort(), -32768);
}

TEST_F(TypedProps, StringLengthsAndNotifyOnce)
{
    struct TCase {
        const TNodClass& cls;
        std::size_t max;
    };
    const TCase cases[] = {
        { TNodPropString::StaticClass(), 255 },
        { TNodPropStr15::StaticClass(), 15 },
        { TNodPropStr31::StaticClass(), 31 },
        { TNodPropStr63::StaticClass(), 63 },
        { TNodPropStr127::StaticClass(), 127 },
    };
    int id = 10;
    // Longer than the largest limit of 255, so every class in the list has to cut it.
    const std::string longText(300, 'x');
    for (const auto& c : cases) {
        TNod* p = host->AddPropNamed(id, c.cls, 0xB7, "S" + std::to_string(id));
        ++id;
        ASSERT_NE(p, nullptr);
        p->Command(TNodCommand::Start);
        int calls = Notifications(*p, [&] {
            EXPECT_TRUE(p->SetValueText(longText));
            // The new text must be compared after the cut. Set against the 15 characters held, the
            // uncut 300 would look like a change and notify a second time.
            EXPECT_TRUE(p->SetValueText(longText));
        });
        EXPECT_EQ(calls, 1) << c.cls.Name();
        EXPECT_EQ(p->GetValueText().size(), c.max) << c.cls.Name();
    }
}

TEST_F(TypedProps, BlobPropertyOwnsAndRefillsItsBuffer)
{
    auto* p = Prop<TNodPropBLOB>(1, "Data");
    p->Command(TNodCommand::Start);
    TBuffer source(0, 0);
    source.AddStr("hello");
    int calls = Notifications(*p, [&] {
        EXPECT_TRUE(p->SetBLOB(&source));
        // The second write brings equal content, so it is compared by its bytes and does not
        // notify.
        EXPECT_TRUE(p->SetBLOB(&source));
    });
    EXPECT_EQ(calls, 1);
    // Five bytes for "hello": no terminator is counted.
    EXPECT_EQ(p->GetValueSize(), 5);
    TBuffer* held = p->GetBLOB();
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, &source) << "a copy, not the caller's buffer";
    EXPECT_EQ(held->ToString(), "hello");
    // Null is a valid value that empties the property, not an error.
    EXPECT_TRUE(p->SetBLOB(nullptr));
    EXPECT_EQ(p->GetValueSize(), 0);
}

TEST_F(TypedProps, SetClampsToMax)
{
    auto* p = Prop<TNodPropSet>(1, "Set");
    // The limit is inclusive and the lower end is 0: 12 becomes 10 and -3 becomes 0.
    p->SetMax(10);
    EXPECT_TRUE(p->SetLong(12));
    EXPECT_EQ(p->GetLong(), 10);
    EXPECT_TRUE(p->SetLong(-3));
    EXPECT_EQ(p->GetLong(), 0);
}

TEST_F(TypedProps, ProcedureFiresOnceWhileRunning)
{
    auto* p = Prop<TNodPropProcedure>(1, "Go");
    bool seenTrue = false;
    TNodCallbackSubscriber w([&](TNod& n, TNodReason r) {
        // The value is read inside the callback because it is true only while the notification
        // runs; afterwards the property reads false again.
        if (r == TNodReason::Changed) seenTrue = n.GetBool();
    });
    ASSERT_TRUE(p->Subscribe(w));
    EXPECT_TRUE(p->SetBool(true)); // not started yet
    EXPECT_FALSE(seenTrue);
    p->Command(TNodCommand::Start);
    int calls = Notifications(*p, [&] { EXPECT_TRUE(p->SetBool(true)); });
    // One call, not two: the return to false is not announced.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(seenTrue);
    EXPECT_FALSE(p->GetBool());
    p->Command(TNodCommand::Stop);
    // Cleared because the run above set it; otherwise the last check would see the old result.
    seenTrue = false;
    EXPECT_TRUE(p->SetBool(true));
    EXPECT_FALSE(seenTrue) << "a stopped procedure does nothing";
}

TEST_F(TypedProps, QilNumbers)
{
    auto* p = Prop<TNodPropQIL>(1, "Img");
    struct TCase {
        const char* text;
        int number;
        const char* read;
    };
    // The prefix is matched without regard to case, numbers are padded to four digits and 12345 is
    // held at 9999. Empty text and -5 both come to 0, which reads back as empty text instead of
    // "/QIL0000".
    const TCase cases[] = {
        { "/qil0042", 42, "/QIL0042" },
        { "12345", 9999, "/QIL9999" },
        { "", 0, "" },
        { "7", 7, "/QIL0007" },
        { "-5", 0, "" },
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(p->SetValueText(c.text));
        EXPECT_EQ(p->GetValueText(), c.read) << c.text;
    }
    EXPECT_EQ(QILName(42), "/QIL0042");
}

TEST_F(TypedProps, DigitCounts)
{
    auto* integer = Prop<TNodPropIntegerCount>(1, "Int");
    EXPECT_TRUE(integer->SetLong(-5));
    EXPECT_EQ(integer->GetSmall(), 0);
    // The integer count keeps to 0 through 14, the decimal count below to 0 through 9.
    EXPECT_TRUE(integer->SetLong(20));
    EXPECT_EQ(integer->GetSmall(), 14);
    auto* decimals = Prop<TNodPropDecimalCount>(2, "Dec");
    EXPECT_EQ(decimals->GetSmall(), 2) << "created with 2";
    EXPECT_TRUE(decimals->SetLong(0));
    EXPECT_EQ(decimals->GetSmall(), 0);
    EXPECT_TRUE(decimals->SetLong(12));
    EXPECT_EQ(decimals->GetSmall(), 9);
    // While loading, the container stamp decides what a 0 means: under 0x03050000 the property
    // reads 9 after it, under 0x03060000 the 0 is kept. Outside loading a 0 was kept as well, as
    // checked above.
    root->SetLoading(true);
    root->SetContainerStamp(0, 0x03050000);
    EXPECT_TRUE(decimals->SetLong(0));
    EXPECT_EQ(decimals->GetSmall(), 9) << "configurations older than 3.6.0 stored none as 0";
    root->SetContainerStamp(0, 0x03060000);
    EXPECT_TRUE(decimals->SetLong(0));
    EXPECT_EQ(decimals->GetSmall(), 0);
    root->SetLoading(false);
}

TEST(QilMatch, FilterRules)
{
    struct TCase {
        std::uint32_t flags;
        TQILFilter filter;
        bool match;
    };
    // A filter field of 0 sets no condition. The first field is one more than the low two flag
    // bits, so 4 fits 3. The second and third test bits 0x4 and 0x8, with 1 wanting the bit clear
    // and 2 wanting it set. The fourth must equal the bits from 0x100 up: 6 fails against 5
    // although they share a bit. The fifth needs only one bit in common with the upper half: 6
    // passes against 4 and fails against 8.
    const TCase cases[] = {
        { 0xFFFFFFFF, {}, true },
        { 0x00000000, { 1, 0, 0, 0, 0 }, true },
        { 0x00000001, { 1, 0, 0, 0, 0 }, false },
        { 0x00000003, { 4, 0, 0, 0, 0 }, true },
        { 0x00000004, { 0, 1, 0, 0, 0 }, false },
        { 0x00000004, { 0, 2, 0, 0, 0 }, true },
        { 0x00000008, { 0, 0, 1, 0, 0 }, false },
        { 0x00000000, { 0, 0, 2, 0, 0 }, false },
        { 0x00000500, { 0, 0, 0, 5, 0 }, true },
        { 0x00000600, { 0, 0, 0, 5, 0 }, false },
        { 0x00060000, { 0, 0, 0, 0, 0x0004 }, true },
        { 0x00060000, { 0, 0, 0, 0, 0x0008 }, false },
    };
    for (const auto& c : cases) EXPECT_EQ(QILMatch(c.flags, c.filter), c.match) << std::hex << c.flags;
}

} // namespace

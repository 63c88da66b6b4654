// Property tables: a class says each property once (ID, name, class, flags, caption text, secret, where its
// value lives) and TNod's generic code declares the children, names them, reads and writes them and tells
// its secrets.

#include "tree/NodPropTable.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "tree/NodText.h"
#include "tree/Nod_Attrib.h"
#include "tree/Nod_Property.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A pump whose table binds a field of every kind, accessors of each shape, a read-only and a secret row.
class TPump : public TNodFolder {
public:
    // Also declares the static member kProps, which is defined below the class.
    DORVAN_NOD_CLASS_PROPS(TPump);

    // A row, its child and the accessors meet through these IDs. They must be unique within one
    // table, whereas a derived class that reuses an ID replaces the base's row.
    static constexpr std::int32_t kRunning = 1;
    static constexpr std::int32_t kMode = 2;
    static constexpr std::int32_t kSpeed = 3;
    static constexpr std::int32_t kHours = 4;
    static constexpr std::int32_t kRatio = 5;
    static constexpr std::int32_t kLevel = 6;
    static constexpr std::int32_t kLabel = 7;
    static constexpr std::int32_t kNotes = 8;
    static constexpr std::int32_t kCode = 9;
    static constexpr std::int32_t kDoubled = 10;
    static constexpr std::int32_t kSerial = 11;
    static constexpr std::int32_t kReset = 12;
    static constexpr std::int32_t kCount = 14; // 13 is left out: no row
    static constexpr std::int32_t kStarts = 15;
    static constexpr std::int32_t kValves = 16;

    void StateChanged(TNodCommand kind) override
    {
        // The base class handles the command first, then the pump adds its own part.
        TNodFolder::StateChanged(kind);
        if (kind == TNodCommand::Create) {
            // The Notes row is bound to this pointer, so the buffer has to exist before the
            // property is read or written.
            notes = std::make_unique<TBuffer>(0, 0);
            // The properties exist before the class's own creation code runs.
            childrenAtCreate = ChildCount();
        }
    }

    // A field's C++ type decides the kind of value its row delivers: int8 gives Small, int16
    // Short, int32 Long, float Single and double Double. Changing a type here therefore also
    // changes what readers of the property receive.
    bool running = false;
    std::int8_t mode = 0;
    std::int16_t speed = 0;
    std::int32_t hours = 0;
    float ratio = 0;
    double level = 0;
    std::string label;
    std::unique_ptr<TBuffer> notes;
    std::string code;
    // Starts with a value other than zero, so that a getter which failed to fill the record
    // couldn't pass unnoticed.
    std::int32_t serial = 4711;
    // Logs the ID handed to each call of Reset, which shows both how often it ran and for which
    // row.
    std::vector<std::int32_t> resets;
    std::size_t childrenAtCreate = 0;
    // Asked through HasValves when the rows are declared, so it has to be set in the constructor.
    // Setting it after creation would come too late for the Valves child to appear.
    bool hasValves = false;

private:
    // Computed from hours at each read and stored nowhere, so it can't get out of step with hours,
    // even when a test sets that field directly.
    std::int32_t Doubled() const { return hours * 2; }
    // The other getter shape: it fills the record itself and reports by its result whether there
    // was a value.
    bool ReadSerial(QodValue& value)
    {
        QodSetLong(value, serial);
        return true;
    }
    // Refuses a negative serial.
    bool WriteSerial(const QodValue& value)
    {
        // Checked before anything is stored, so a refused write leaves the old serial in place.
        // The false is passed on as the answer to the write.
        if (QodGetLong(value) < 0) return false;
        serial = QodGetLong(value);
        return true;
    }
    // Taking the ID lets one setter serve several rows. As it returns nothing, it can't refuse,
    // and a write through it counts as done.
    void Reset(std::int32_t id, const QodValue& /*value*/) { resets.push_back(id); }
    bool HasValves() const { return hasValves; }
};

// The order of the rows is the order of the children. constinit demands that the table be a
// compile-time constant, which is why a row names the StaticClass function and doesn't call it:
// descriptors are only built at run time. As an initialiser of a class member, the table may also
// name the private accessors. Rows with neither a member nor accessors, such as Count, leave the
// value in the child.
constinit const TNodPropDecl TPump::kProps[] = {
    NodProp(kRunning, "Running", TNodPropVirtualBoolean::StaticClass, 0xB7).Member<&TPump::running>(),
    NodProp(kMode, "Mode", TNodPropVirtualSmall::StaticClass, 0xB7).Member<&TPump::mode>().Range(0, 3),
    NodProp(kSpeed, "Speed", TNodPropVirtualShort::StaticClass, 0xB7).Member<&TPump::speed>().Range(-100, 100),
    NodProp(kHours, "Hours", TNodPropVirtualLong::StaticClass, 0xB7).Member<&TPump::hours>(),
    NodProp(kRatio, "Ratio", TNodPropVirtualSingle::StaticClass, 0xB7).Member<&TPump::ratio>(),
    NodProp(kLevel, "Level", TNodPropVirtualDouble::StaticClass, 0xB7).Member<&TPump::level>().Range(0.0, 100.0),
    NodProp(kLabel, "Label", TNodPropVirtualString::StaticClass, 0xB7).Member<&TPump::label>().Cut(5),
    NodProp(kNotes, "Notes", TNodPropVirtualBLOB::StaticClass, 0xB7).Member<&TPump::notes>(),
    NodProp(kCode, "Code", TNodPropVirtualString::StaticClass, 0xB7).Member<&TPump::code>().Secret(),
    NodProp(kDoubled, "Doubled", TNodPropVirtualLong::StaticClass, 0x97).Get<&TPump::Doubled>(),
    NodProp(kSerial, "Serial", TNodPropVirtualLong::StaticClass, 0xB7)
        .Get<&TPump::ReadSerial>()
        .Set<&TPump::WriteSerial>(),
    NodProp(kReset, "Reset", TNodPropVirtualBoolean::StaticClass, 0xA7).Set<&TPump::Reset>(),
    NodProp(kCount, "Count", TNodPropLong::StaticClass, 0xB7),
    NodProp(kStarts, "", TNodPropLong::StaticClass, 0xB7).Caption(TAttribText::Group),
    NodProp(kValves, "Valves", TNodPropLong::StaticClass, 0xB7).When<&TPump::HasValves>(),
};
// No table is passed here, as the class has its own kProps. The lamps further down hand theirs
// over as a last argument.
DORVAN_NOD_CLASS_DEF(TPump, TNodFolder, ClassInfoDefault(0, 9300))

// A bigger pump: a row of its own, and its own class for the label (the base's row of that ID gives way).
class TBigPump : public TPump {
public:
    DORVAN_NOD_CLASS_PROPS(TBigPump);
    // Lies above the base's highest ID, 16, so the row is added and doesn't replace one.
    static constexpr std::int32_t kStages = 20;
    // Runs before the creation step that declares the rows, so the inherited Valves row finds its
    // condition true.
    TBigPump() { hasValves = true; }
};

// The Label row reuses the base's ID 7 but binds no field, so this property holds its own text and
// the inherited label field takes no part in it. Its child also moves: it comes after the
// inherited rows, not in seventh place.
constinit const TNodPropDecl TBigPump::kProps[] = {
    NodProp(kLabel, "Label", TNodPropStr15::StaticClass, 0xB7),
    NodProp(kStages, "Stages", TNodPropSmall::StaticClass, 0xB7),
};
DORVAN_NOD_CLASS_DEF(TBigPump, TPump, ClassInfoDefault(0, 9301))

// Two lamps that share one table, built at compile time from entries that also give each property its
// default: the rows' declarer makes the child and sets it, the way a class whose properties come from a list
// of its own (a skin's colours) does.
struct TLampEntry {
    // Links the entry to the row built from it. DeclareLampEntry finds its entry by this ID.
    std::int32_t id;
    // Only a view, which is enough because the entries name string literals that live as long as
    // the program.
    std::string_view name;
    std::int32_t defaultValue;
};
// Has to be constexpr, since both the size and the contents of the row table are worked out from
// it at compile time.
constexpr std::array<TLampEntry, 3> kLampEntries { {
    { 1, "Red", 255 }, { 2, "Green", 128 }, { 4, "Blue", 0 }, // 3 is left out: no row
} };

// Called through a row's declare pointer in place of the generic declaration. It makes the child
// from the row's data, sets the default and hands the child back, or null if none could be made.
TNod* DeclareLampEntry(TNod& lamp, const TNodPropDecl& row)
{
    // No name is passed on, yet the child ends up with the one from its row, as the lamp test
    // confirms.
    TNod* child = lamp.AddProp(row.id, row.cls(), row.flags, row.textNo);
    // Searches by ID because IDs and positions differ: Blue has ID 4 but stands at index 2.
    for (const TLampEntry& entry : kLampEntries)
        if (child != nullptr && entry.id == row.id) (void)child->SetLong(entry.defaultValue);
    return child;
}

constexpr std::array<TNodPropDecl, kLampEntries.size()> LampRows()
{
    // The braces give each row a defined starting value before the loop fills it.
    std::array<TNodPropDecl, kLampEntries.size()> rows {};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Assigns the whole row, so the declare pointer has to be set after this line. Set before,
        // it would be overwritten.
        rows[i] = NodProp(kLampEntries[i].id, kLampEntries[i].name, TNodPropLong::StaticClass, 0xB7);
        rows[i].declare = &DeclareLampEntry;
    }
    return rows;
}
// Both lamp classes refer to this one array. Their rows keep its addresses, so it must live as
// long as the classes do.
constinit const std::array<TNodPropDecl, kLampEntries.size()> kLampRows = LampRows();

class TLamp : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TLamp);
};
// The table is given as an argument because the class has no kProps of its own, which lets another
// class use the same rows.
DORVAN_NOD_CLASS_DEF(TLamp, TNodFolder, ClassInfoDefault(0, 9302), kLampRows)

class TSpotLamp : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TSpotLamp);
};
DORVAN_NOD_CLASS_DEF(TSpotLamp, TNodFolder, ClassInfoDefault(0, 9303), kLampRows)

class PropTables : public TTreeTest {
protected:
    // The root isn't run here, so both pumps are created but not started. Tests that need running
    // nodes call Run themselves. If either pump is missing, the fatal assertion keeps the test
    // body from running.
    void SetUp() override
    {
        TTreeTest::SetUp();
        pump = static_cast<TPump*>(TNod::Create(TPump::StaticClass(), "Pump", *root));
        big = static_cast<TBigPump*>(TNod::Create(TBigPump::StaticClass(), "Big", *root));
        ASSERT_NE(pump, nullptr);
        ASSERT_NE(big, nullptr);
    }
    // The value a property reads, as text, and its kind.
    static std::string Read(TNod& owner, std::int32_t id, TQodType& type)
    {
        QodValue value;
        // Leaves type untouched when there is no value. The text returned matches none of the
        // expected readings, so a failed read shows up in the comparison.
        if (!owner.GetPropValue(id, value)) return "(none)";
        type = value.type;
        return QodValueToText(value);
    }

    // Created under the root, so the tree owns both pumps and the fixture only borrows them.
    TPump* pump = nullptr;
    TBigPump* big = nullptr;
};

// Puts ID, name and class of each child into one string, in sibling order. A single comparison
// then catches a wrong order, a missing or doubled row, a wrong name or a wrong class.
std::vector<std::string> ChildNames(const TNod& node)
{
    std::vector<std::string> names;
    for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling())
        names.push_back(
            std::to_string(child->ID()) + ":" + child->GetName() + ":" + std::string(child->Class().Name()));
    return names;
}

TEST_F(PropTables, CreationDeclaresTheRowsInOrderBaseRowsFirstBeforeTheClassCodeRuns)
{
    // The Starts row has no name and takes its caption text instead, cut to the longest allowed
    // node name. The expected text is worked out the same way, not written down.
    const std::string starts = NodText::Cut(IntlText(TAttribText::Group), kNodNameMax);
    ASSERT_FALSE(starts.empty());
    const std::vector<std::string> base { "1:Running:TNodPropVirtualBoolean", "2:Mode:TNodPropVirtualSmall",
        "3:Speed:TNodPropVirtualShort", "4:Hours:TNodPropVirtualLong", "5:Ratio:TNodPropVirtualSingle",
        "6:Level:TNodPropVirtualDouble", "7:Label:TNodPropVirtualString", "8:Notes:TNodPropVirtualBLOB",
        "9:Code:TNodPropVirtualString", "10:Doubled:TNodPropVirtualLong", "11:Serial:TNodPropVirtualLong",
        "12:Reset:TNodPropVirtualBoolean", "14:Count:TNodPropLong", "15:" + starts + ":TNodPropLong" };
    EXPECT_EQ(ChildNames(*pump), base) << "no Valves: the pump has none";
    // All 14 children were already there when the pump's own creation code counted them.
    EXPECT_EQ(pump->childrenAtCreate, base.size());

    // The bigger pump: the base's rows less the label, then its own rows in its table's order.
    std::vector<std::string> bigger = base;
    // Index 6 is the Label entry with ID 7, which the derived class replaces.
    bigger.erase(bigger.begin() + 6);
    // Valves is the base's last row and appears because its condition now holds. The derived table
    // follows in its own order, which makes 14 - 1 + 3 = 16 children.
    bigger.insert(bigger.end(), { "16:Valves:TNodPropLong", "7:Label:TNodPropStr15", "20:Stages:TNodPropSmall" });
    EXPECT_EQ(ChildNames(*big), bigger);

    for (TNod* child = pump->FirstChild(); child != nullptr; child = child->NextSibling()) {
        EXPECT_EQ(child->CreationTag(), -1) << child->GetName();
        EXPECT_EQ(child->State(), TNodState::Created) << child->GetName() << ": started with its parent";
    }
    EXPECT_EQ(pump->ChildById(TPump::kDoubled)->Attrib(), 0x97);
    EXPECT_EQ(pump->ChildById(TPump::kReset)->Attrib(), 0xA7);
    // Starting the root starts the pump, and the declared properties along with it.
    root->Run();
    EXPECT_EQ(pump->ChildById(TPump::kHours)->State(), TNodState::Running);
}

TEST_F(PropTables, NamesAndIdsLeadToEachOther)
{
    for (TNod* owner : { static_cast<TNod*>(pump), static_cast<TNod*>(big) })
        for (TNod* child = owner->FirstChild(); child != nullptr; child = child->NextSibling()) {
            const std::int32_t id = child->ID();
            const std::string name = child->GetName();
            EXPECT_EQ(owner->ChildByName(name), child) << name;
            EXPECT_EQ(owner->ChildById(id), child) << id;
            EXPECT_EQ(owner->FindPath("." + name), child) << name;
            const TNodPropDecl* row = owner->Class().FindProp(id);
            ASSERT_NE(row, nullptr) << id;
            EXPECT_EQ(row->id, id);
            EXPECT_TRUE(child->IsOfClass(row->cls())) << name;
            // A row that takes its name from a caption text has no name in the table, so comparing
            // it with the child's name would fail for Starts.
            if (row->textNo == 0) {
                EXPECT_EQ(owner->GetPropName(id), name);
            }
        }
    // The name is looked up in the class's table and not among the children, so it is found
    // although this pump has no Valves child.
    EXPECT_EQ(pump->GetPropName(TPump::kValves), "Valves") << "a row names its ID where it is not declared too";
    EXPECT_EQ(pump->GetPropName(TPump::kStarts), "") << "a row named by its caption text has no name of its own";
    // The derived table is searched before the base's, so the same ID leads to different rows in
    // the two classes.
    EXPECT_EQ(&big->Class().FindProp(TPump::kLabel)->cls(), &TNodPropStr15::StaticClass());
    EXPECT_EQ(&pump->Class().FindProp(TPump::kLabel)->cls(), &TNodPropVirtualString::StaticClass());
    // Both lookups end at the same row object: inherited rows are found in the base's table, not
    // copied.
    EXPECT_EQ(big->Class().FindProp(TPump::kHours), pump->Class().FindProp(TPump::kHours)) << "inherited rows";
}

TEST_F(PropTables, UnknownIdsNameNothingReadNothingAndRefuseWrites)
{
    QodValue value;
    QodSetLong(value, 5);
    // Covers a negative ID and zero, the gap at 13, the first ID after the table's last row, one
    // known only to the derived class, both sides of the upper limit, and one far beyond it.
    for (std::int32_t id :
        { -1, 0, 13, 17, TBigPump::kStages, TNodClass::kPropIdMax, TNodClass::kPropIdMax + 1, 100000 }) {
        EXPECT_EQ(pump->Class().FindProp(id), nullptr) << id;
        EXPECT_EQ(pump->GetPropName(id), "") << id;
        QodValue read;
        EXPECT_FALSE(pump->GetPropValue(id, read)) << id;
        EXPECT_FALSE(pump->SetPropValue(id, value)) << id;
    }
    EXPECT_EQ(TNod::StaticClass().FindProp(1), nullptr) << "a class without any table";
    EXPECT_EQ(TNodFolder::StaticClass().OwnProps().size(), 0u);
}

TEST_F(PropTables, MembersReadAndStoreByTheirTypeWithinTheirRowsBounds)
{
    struct TCase {
        std::int32_t id;
        std::string written;
        TQodType type;
        std::string read;
    };
    // The text for true is taken from the conversion itself, so the table doesn't depend on how
    // booleans are worded.
    QodValue yes;
    QodSetBool(yes, true);
    // The cases run in order on the same pump. Mode is written as 2, then 9 (stored as 3), then -4
    // (stored as 0), which is why the field is 0 at the end.
    const TCase cases[] = {
        { TPump::kRunning, "1", TQodType::Boolean, QodValueToText(yes) },
        { TPump::kMode, "2", TQodType::Small, "2" },
        { TPump::kMode, "9", TQodType::Small, "3" }, // clamped to the row's range
        { TPump::kMode, "-4", TQodType::Small, "0" },
        { TPump::kSpeed, "-250", TQodType::Short, "-100" },
        { TPump::kHours, "123456", TQodType::Long, "123456" },
        { TPump::kRatio, "4", TQodType::Single, "4" },
        { TPump::kLevel, "250", TQodType::Double, "100" },
        { TPump::kLabel, "abcdefgh", TQodType::String, "abcde" }, // cut to the row's length
        { TPump::kNotes, "some notes", TQodType::Blob, "some notes" },
    };
    for (const TCase& c : cases) {
        TNod* child = pump->ChildById(c.id);
        ASSERT_NE(child, nullptr) << c.id;
        // A value outside the range or too long is still accepted. The write returns true and the
        // adjusted value is stored.
        EXPECT_TRUE(child->SetValueText(c.written)) << c.id;
        TQodType type {};
        EXPECT_EQ(Read(*pump, c.id, type), c.read) << c.id << " " << c.written;
        EXPECT_EQ(type, c.type) << c.id;
        EXPECT_EQ(child->GetValueText(), c.read) << "the child reads the parent's field";
    }
    // Looks at the fields directly, as the readings above would also agree if the children had
    // kept the values themselves.
    EXPECT_EQ(pump->mode, 0);
    EXPECT_EQ(pump->hours, 123456);
    EXPECT_EQ(pump->label, "abcde");
    EXPECT_EQ(pump->notes->View(), "some notes");
    EXPECT_FLOAT_EQ(pump->ratio, 4.0f);
}

TEST_F(PropTables, AStoreNotifiesThePropertyOnlyWhenTheValueChanges)
{
    int calls = 0;
    // Counts only Changed, so that notifications for other reasons don't disturb the result.
    TNodCallbackSubscriber watch([&](TNod&, TNodReason reason) {
        if (reason == TNodReason::Changed) ++calls;
    });
    root->Run();
    // "42" suits all three kinds: it lies within Level's range of 0 to 100 and is shorter than
    // Label's limit of 5 characters, so the second write is equal to what was stored.
    for (std::int32_t id : { TPump::kHours, TPump::kLabel, TPump::kLevel }) {
        calls = 0;
        TNod* child = pump->ChildById(id);
        ASSERT_TRUE(child->Subscribe(watch));
        EXPECT_TRUE(child->SetValueText("42"));
        EXPECT_TRUE(child->SetValueText("42"));
        EXPECT_EQ(calls, 1) << id;
        // Otherwise the next round would still be counting changes of this property.
        child->Unsubscribe(watch);
    }
    calls = 0;
    ASSERT_TRUE(pump->ChildById(TPump::kMode)->Subscribe(watch));
    // The comparison is made after clamping. Mode starts at 0, so 7 is stored as 3 and notifies,
    // while 9 also becomes 3 and stays silent.
    EXPECT_TRUE(pump->SetPropSmall(TPump::kMode, 7));
    EXPECT_TRUE(pump->SetPropSmall(TPump::kMode, 9)) << "both clamp to 3: one change";
    EXPECT_EQ(calls, 1);
}

TEST_F(PropTables, AccessorsServeTheirRowsInEachShape)
{
    // Written past the property on purpose: the getter computes its value at the time of the read,
    // so 21 still gives 42.
    pump->hours = 21;
    EXPECT_EQ(pump->GetPropLong(TPump::kDoubled), 42) << "a getter that returns the value";
    EXPECT_EQ(pump->GetPropLong(TPump::kSerial), 4711) << "a getter that fills the record";
    EXPECT_TRUE(pump->SetPropLong(TPump::kSerial, 815));
    EXPECT_EQ(pump->serial, 815);
    EXPECT_FALSE(pump->SetPropLong(TPump::kSerial, -1)) << "the setter's refusal is the write's answer";
    EXPECT_EQ(pump->serial, 815);
    EXPECT_TRUE(pump->SetPropBool(TPump::kReset, true)) << "a void setter counts as done";
    // Goes to the other pump's own list. The next check would find two entries if the setter ran
    // on the wrong object.
    EXPECT_TRUE(big->SetPropBool(TPump::kReset, true));
    EXPECT_EQ(pump->resets, std::vector<std::int32_t> { TPump::kReset }) << "a setter that takes the row's ID";
    QodValue value;
    EXPECT_FALSE(pump->GetPropValue(TPump::kReset, value)) << "a row without getter reads nothing";
    // The owner has no answer for such a row, yet GetPropLong below still finds 3, because it gets
    // the value from the child.
    EXPECT_FALSE(pump->GetPropValue(TPump::kCount, value)) << "a holding property keeps its own value";
    EXPECT_TRUE(pump->SetPropLong(TPump::kCount, 3)) << "written into the child";
    EXPECT_EQ(pump->GetPropLong(TPump::kCount), 3);
}

TEST_F(PropTables, ARowWithoutSetterRefusesWritesAndItsFlagsKeepItUnsaved)
{
    pump->hours = 4;
    TNod* doubled = pump->ChildById(TPump::kDoubled);
    EXPECT_FALSE(doubled->SetValueText("100"));
    EXPECT_EQ(pump->hours, 4);
    EXPECT_FALSE(doubled->HasAttrib(kAttrWritable));
    QodValue value;
    QodSetLong(value, 100);
    // Applying a loaded value is a separate path from an ordinary write and has to refuse on its
    // own account.
    EXPECT_FALSE(doubled->ApplyLoadedValue(value)) << "a load never writes it";
    // While the root is saving a configuration, GetSavedValue leaves out properties that aren't
    // writable. Hours shows that others are still saved in that mode.
    root->SetSavingConfig(true);
    EXPECT_FALSE(doubled->GetSavedValue(value)) << "a save never writes it";
    EXPECT_TRUE(pump->ChildById(TPump::kHours)->GetSavedValue(value));
    root->SetSavingConfig(false);
    EXPECT_TRUE(doubled->GetSavedValue(value)) << "read otherwise";
    // The record held 100 before, so 8 (twice the 4 hours) proves that it was really filled.
    EXPECT_EQ(QodGetLong(value), 8);
}

TEST_F(PropTables, SecretRowsMakeTheirPropertiesSecretInDerivedClassesToo)
{
    EXPECT_TRUE(pump->ChildById(TPump::kCode)->IsSecret());
    // The derived table doesn't mention Code, so the mark comes from the inherited row.
    EXPECT_TRUE(big->ChildById(TPump::kCode)->IsSecret());
    for (TNod* child = pump->FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->ID() != TPump::kCode) {
            EXPECT_FALSE(child->IsSecret()) << child->GetName();
        }
    EXPECT_FALSE(pump->IsSecret());
    EXPECT_FALSE(root->IsSecret());
    // The same ID under a class whose table does not say so is no secret.
    TNod* plain = Add(*root, "Plain");
    // Same ID, name and flags as the pump's secret property. What is missing is a row in the
    // owner's class, and that row is what makes a property secret.
    TNod* other = plain->AddPropNamed(TPump::kCode, TNodPropString::StaticClass(), 0xB7, "Code");
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->IsSecret());
    // A child of the pump that is no property (ID -1) is no secret either.
    EXPECT_FALSE(Add(*pump, "Extra")->IsSecret());
}

TEST_F(PropTables, ClassesSharingATableBuiltFromEntriesGetItsRowsAndTheirDefaults)
{
    for (const TNodClass* cls : { &TLamp::StaticClass(), &TSpotLamp::StaticClass() }) {
        // Each lamp is named after its class, so the two get different names under the root.
        TNod* lamp = TNod::Create(*cls, std::string(cls->Name()), *root);
        ASSERT_NE(lamp, nullptr);
        EXPECT_EQ(ChildNames(*lamp),
            (std::vector<std::string> { "1:Red:TNodPropLong", "2:Green:TNodPropLong", "4:Blue:TNodPropLong" }))
            << cls->Name();
        EXPECT_EQ(lamp->GetPropLong(1), 255) << "made by the row's declarer, with the entry's default";
        EXPECT_EQ(lamp->GetPropLong(2), 128);
        EXPECT_EQ(lamp->GetPropName(4), "Blue");
        // An ID missing from the entries has no row and so no name, although it lies between two
        // that do.
        EXPECT_EQ(lamp->GetPropName(3), "");
        // Compares addresses: ID 2 stands at index 1 of the shared array, and both classes must
        // return exactly that element.
        EXPECT_EQ(cls->FindProp(2), &kLampRows[1]) << "the shared rows themselves";
    }
}

// What pages keep of a node (its attributes, its properties) moves the root's shown generation; a value
// alone, or a write that changes nothing, does not.
TEST_F(PropTables, WhatPagesShowOfANodeMovesTheShownGenerationAndAValueDoesNot)
{
    // Count holds its own value, unlike Mode, whose value sits in the pump. The steps set the two
    // against each other.
    TNod* count = pump->ChildById(TPump::kCount);
    ASSERT_NE(count, nullptr);
    struct TStep {
        const char* what;
        std::function<void()> change;
        bool moves;
    };
    // The steps build on one another, so they work out their new value from the attributes at the
    // moment they run: flipping or negating the current state makes a real change, and repeating
    // it makes none.
    const TStep steps[] = {
        { "a property written through its table",
            [&] { ASSERT_TRUE(pump->ChildById(TPump::kMode)->SetValueText("2")); }, true },
        { "an attribute", [&] { pump->SetAttrib(pump->Attrib() ^ kAttrEnabled); }, true },
        { "the same attribute again", [&] { pump->SetAttrib(pump->Attrib()); }, false },
        { "enabled", [&] { (void)pump->SetEnabled((pump->Attrib() & kAttrEnabled) == 0); }, true },
        { "enabled as it was", [&] { (void)pump->SetEnabled((pump->Attrib() & kAttrEnabled) != 0); }, false },
        { "a value of a child of its own", [&] { ASSERT_TRUE(count->SetValueText("7")); }, false },
        { "a write refused by the table",
            [&] {
                // The value itself is valid, so the refusal comes from ID 999 having no row.
                QodValue v;
                QodSetLong(v, 1);
                ASSERT_FALSE(pump->SetPropValue(999, v));
            },
            false },
    };
    for (const TStep& step : steps) {
        const std::uint64_t before = root->ShownGeneration();
        const std::uint64_t paths = root->PathGeneration();
        // An assertion that fails inside a step leaves only that step's function. The comparisons
        // below still run.
        step.change();
        // Only whether the number moved is compared, not by how much, so a step may raise it more
        // than once.
        EXPECT_EQ(root->ShownGeneration() != before, step.moves) << step.what;
        // None of the steps adds, removes or renames a node, so the paths stay as they were.
        EXPECT_EQ(root->PathGeneration(), paths) << step.what << " names the same nodes";
    }
}

} // namespace

/*
 * Exercises the typed input and output properties of the tree, from declaring, enabling and
 * linking them to captions, saving and deletion. A few small owner classes give the I/Os different
 * kinds of parent, and the fixture supplies a running root with a class registry attached. A
 * typical test makes and starts some nodes, declares I/Os under them and writes a path into an
 * input's Link child to wire it to a source. Values then travel from the source through the link
 * into the input, which converts them to its own type on the way.
 */
#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Variable.h"
#include "tree/TreeFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Stand-ins of the owners of later layers, known to the tree by their class names.
class TNodRess : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        // Being a function-local static, the descriptor is built on the first call. Its
        // initialiser calls the parent's StaticClass(), so the parent's descriptor exists first,
        // whichever class is used first.
        static const TNodClass cls { "TNodRess", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9401),
            &MakeNod<TNodRess> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    // The caption differs from the name so that the caption test can tell which of the two an
    // output's caption starts with: an owner named P1 gives "Pump P1.Run".
    std::string GetCaption() const override { return "Pump " + GetName(); }
};

// Overrides nothing but its class identity, and that alone changes the captions below it: an input
// reads "ADD.IN1" here, while an output of a plain folder reads ":F.Run".
class TNodFnct : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TNodFnct", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9402),
            &MakeNod<TNodFnct> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
};

// An owner answering its virtual output (ID 5) from a field.
class TOwner : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TOwner", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9403),
            &MakeNod<TOwner> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    bool GetPropValue(std::int32_t id, QodValue& value) override
    {
        // Other IDs are declined and the record is left untouched. The outputs with IDs 6 and 7
        // therefore keep their values in themselves.
        if (id != 5) return false;
        QodSetLong(value, level);
        return true;
    }
    bool SetPropValue(std::int32_t id, const QodValue& value) override
    {
        if (id != 5) return false;
        // The field is stored before the notification goes out, because a reader woken by it comes
        // back through GetPropValue and would otherwise get the old level.
        level = QodGetLong(value);
        ChangedById(5);
        return true;
    }
    std::int32_t level = 0;
};

class TypedIO : public TTreeTest {
protected:
    void SetUp() override
    {
        // The base fixture has to go first, since the lines below use its root. The registry is
        // filled and attached before the root runs.
        TTreeTest::SetUp();
        RegisterTreeClasses(registry);
        root->SetRegistry(&registry);
        root->Run();
    }
    // Creates a T under the parent and starts it at once, so that I/Os declared under it later
    // find a started owner. The cast is valid because T's own descriptor makes a T.
    template <class T> T* Make(TNod& parent, std::string_view name)
    {
        auto* n = static_cast<T*>(TNod::Create(T::StaticClass(), name, parent));
        n->Command(TNodCommand::Start);
        return n;
    }
    template <class T> T* Declare(TNod& owner, std::int32_t id, std::string_view name, bool enable = true)
    {
        // Passes 1 as the shown value and 0 as the position. A refused declaration comes back as
        // null, which some tests expect, so callers that need the I/O have to check it.
        TNodPropIO* io = NodDeclareIOByName(owner, id, T::StaticClass(), name, enable, 1, 0);
        return io != nullptr ? static_cast<T*>(io) : nullptr;
    }
    TNodClassRegistry registry;
};

TEST_F(TypedIO, DeclaringMakesABuiltInPropertyOnceAndThenOnlySwitchesIt)
{
    auto* owner = Make<TNodFolder>(*root, "Owner");
    auto* in = Declare<TNodPropIOInInteger>(*owner, 3, "Count", false);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->ID(), 3);
    EXPECT_EQ(in->Attrib(), 0xB7);
    EXPECT_TRUE(in->IsBuiltIn());
    EXPECT_EQ(in->State(), TNodState::Running) << "declared under a started owner: started at once";
    EXPECT_FALSE(IOIsEnabled(*in));
    ASSERT_NE(in->Link(), nullptr);
    EXPECT_EQ(in->Link()->GetName(), "Link");
    EXPECT_EQ(in->GetClassCode(), 20);

    // A second declaration with the same ID finds the existing input and returns the same pointer.
    // It switches the input on and takes over the new shown value 2 and position 7.
    EXPECT_EQ(NodDeclareIOByName(*owner, 3, TNodPropIOInInteger::StaticClass(), "Count", true, 2, 7), in);
    EXPECT_TRUE(IOIsEnabled(*in));
    EXPECT_EQ(in->Shown(), 2);
    EXPECT_EQ(in->Position(), 7);
    EXPECT_EQ(NodDeclareIOByName(*owner, 3, TNodPropIOInInteger::StaticClass(), "Count", false, 0, 1), in);
    EXPECT_TRUE(IOIsEnabled(*in)) << "false leaves the enabled flag as it is";
    // Three declarations of ID 3 have left a single child.
    EXPECT_EQ(owner->ChildCount(), 1u);

    Make<TNodVarLong>(*owner, "Taken");
    EXPECT_EQ(Declare<TNodPropIOInInteger>(*owner, 4, "Taken"), nullptr) << "a name of another class";
    auto* byName = Declare<TNodPropIOOutDigital>(*owner, 0, "Extra");
    ASSERT_NE(byName, nullptr);
    EXPECT_FALSE(byName->IsBuiltIn()) << "ID 0: an I/O added by name at run time";
    // The class must be an I/O class: a plain variable class is refused even though both the ID
    // and the name are free.
    EXPECT_EQ(NodDeclareIOByName(*owner, 5, TNodVarLong::StaticClass(), "NoIO", true, 1, 0), nullptr);
    EXPECT_EQ(NodDeclareIO(*owner, 6, TNodPropIOInBoolean::StaticClass(), 0, true, 1, 0), nullptr)
        << "no text, no name";
}

TEST_F(TypedIO, AnInputIsNeverEnabledWhileWiredBackIntoItsOwnResource)
{
    // Each case gives the path written into the link, whether the owner is a TNodRess, and whether
    // enabling must then succeed.
    struct TCase {
        const char* name;
        const char* source; // the link's path
        bool ownerIsResource;
        bool enabled;
    };
    const TCase cases[] = {
        { "own resource", ":R.Inner.V", true, false },
        { "own resource itself", ":R", true, false },
        { "another resource", ":Other.V", true, true },
        { "a plain node", ":Plain", true, true },
        { "unlinked", "", true, true },
        { "owner is no resource", ":R.Inner.V", false, true },
    };
    // The small tree is rebuilt for each case. Both R.Inner and Other hold a node named V, so the
    // cases differ in where the source sits and not in what it is.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TNod* owner = c.ownerIsResource ? static_cast<TNod*>(Make<TNodRess>(*root, "R")) : Make<TNodFolder>(*root, "R");
        auto* inner = Make<TNodFolder>(*owner, "Inner");
        Make<TNodVarLong>(*inner, "V");
        auto* other = Make<TNodRess>(*root, "Other");
        Make<TNodVarLong>(*other, "V");
        Make<TNodVarLong>(*root, "Plain");
        // Declared disabled, so that the link is in place before anything tries to enable the
        // input.
        auto* in = Declare<TNodPropIOInInteger>(*owner, 2, "In", false);
        ASSERT_NE(in, nullptr);
        (void)in->Link()->SetValueText(c.source);
        // Asks about the rule without switching anything. With ":R.Inner.V" the answer is no if R
        // is a TNodRess and yes if R is a plain folder.
        EXPECT_EQ(IOCanEnable(*in, *owner), c.enabled);
        // The input is returned and its position set to 3 even where enabling is refused, so a
        // non-null result doesn't mean the input is on. Callers have to ask IOIsEnabled.
        EXPECT_EQ(RessSetIOEnable(*owner, 2, true, 1, 3), in);
        EXPECT_EQ(IOIsEnabled(*in), c.enabled);
        EXPECT_EQ(in->Position(), 3);
        (void)in->SetEnabled(false);
        // Showing the input tries to enable it again, under the same rule as above.
        EXPECT_EQ(NodSetIOEnable(*owner, 2, 1), in);
        EXPECT_EQ(IOIsEnabled(*in), c.enabled);
        EXPECT_EQ(NodSetIOEnable(*owner, 2, 0), in);
        EXPECT_FALSE(IOIsEnabled(*in)) << "hidden means off";
        // No I/O with ID 9 was declared, so there is nothing to return.
        EXPECT_EQ(RessSetIOEnable(*owner, 9, true, 1, 0), nullptr);
        // Frees the names for the next case. R goes first and takes the linked input with it,
        // before the possible sources Other and Plain are deleted.
        for (const char* n : { "R", "Other", "Plain" }) (void)root->DeleteChild(root->ChildByName(n));
    }
}

TEST_F(TypedIO, ValuesFlowFromSourcesIntoInputsPlainOrInverted)
{
    auto* owner = Make<TNodFolder>(*root, "Owner");
    auto* source = Make<TNodVarDouble>(*root, "Level");
    EXPECT_TRUE(source->SetDouble(12.75));
    auto* analog = Declare<TNodPropIOInAnalog>(*owner, 1, "A");
    auto* integer = Declare<TNodPropIOInInteger>(*owner, 2, "I");
    auto* text = Declare<TNodPropIOInString>(*owner, 3, "S");
    auto* flag = Declare<TNodPropIOInBoolean>(*owner, 4, "B");
    // All four inputs share one source, so each reading below shows only that input's conversion.
    for (TNodPropIOIn* in : std::initializer_list<TNodPropIOIn*> { analog, integer, text, flag }) {
        EXPECT_TRUE(in->HasAttrib(kAttrWritable));
        (void)in->Link()->SetValueText(":Level");
        EXPECT_TRUE(in->IsLinked());
        EXPECT_FALSE(in->HasAttrib(kAttrWritable)) << "a linked input's own value is not saved";
    }
    // 12.75 arrives unchanged in the analog input, loses its fraction in the integer input (12,
    // not rounded to 13), is written with a decimal comma as text, and counts as true because it
    // isn't zero.
    EXPECT_EQ(analog->Read(), 12.75);
    EXPECT_EQ(integer->Read(), 12);
    EXPECT_EQ(text->Read(), "12,75");
    EXPECT_TRUE(flag->Read());
    TChangeCounter counter;
    EXPECT_TRUE(analog->Subscribe(counter));
    EXPECT_TRUE(source->SetDouble(2));
    EXPECT_EQ(analog->Read(), 2);
    EXPECT_EQ(counter.changes, 1);
    EXPECT_TRUE(source->SetDouble(2));
    EXPECT_EQ(counter.changes, 1) << "an equal value notifies nobody";
    // The counter is a local object and dies before the tree does, so it must be unsubscribed
    // first.
    analog->Unsubscribe(counter);
    // "Not" inverts at once, in the input's own kind.
    (void)flag->Link()->SetPropBool(1, true);
    // The source now holds 2, which reads as true and is inverted to false.
    EXPECT_FALSE(flag->Read());
    (void)integer->Link()->SetPropBool(1, true);
    // For an integer, inverting changes the sign: 2 becomes -2, not the bitwise complement -3.
    EXPECT_EQ(integer->Read(), -2);
    (void)flag->Link()->SetPropBool(1, false);
    EXPECT_TRUE(flag->Read());
    // Unlinked, an input keeps its last value and may be written again.
    (void)root->DeleteChild(source);
    EXPECT_FALSE(integer->IsLinked());
    // The value kept is the one last read, with the inversion already applied, and not the raw 2
    // of the deleted source.
    EXPECT_EQ(integer->Read(), -2);
    EXPECT_TRUE(integer->HasAttrib(kAttrWritable));
}

TEST_F(TypedIO, SourcesReadOnDemandArePulledAtEachRead)
{
    // A source that does not notify its changes is read on demand.
    auto* owner = Make<TNodFolder>(*root, "Owner");
    auto* source = Make<TNodVarLong>(*root, "Src");
    EXPECT_TRUE(source->SetLong(1));
    // Set before the link is made, so that the link is one that pulls from the start.
    source->SetAttrib(source->Attrib() | kAttrNoDynamicLink);
    auto* in = Declare<TNodPropIOInInteger>(*owner, 1, "In");
    (void)in->Link()->SetValueText(":Src");
    EXPECT_TRUE(in->Link()->PullOnRead());
    // Muting makes sure that 5 and 6 can't arrive by notification. If they are read, they were
    // pulled.
    source->SetMuted(true);
    (void)source->SetLong(5); // no notification: only a pull brings it
    EXPECT_EQ(in->Read(), 5);
    (void)source->SetLong(6);
    QodValue v;
    // The generic GetValue has to pull as well, not only the typed Read.
    ASSERT_TRUE(in->GetValue(v));
    EXPECT_EQ(QodGetLong(v), 6);
}

TEST_F(TypedIO, OutputsOfferTheirValuesToLinks)
{
    auto* owner = Make<TOwner>(*root, "Owner");
    // This output keeps no value of its own. Writing 40 goes to the owner's SetPropValue, which
    // stores it in level and announces ID 5, and the linked input then reads 40.
    auto* virtualOut = Declare<TNodPropIOOutVirtualInteger>(*owner, 5, "Level");
    auto* ownOut = Declare<TNodPropIOOutAnalog>(*owner, 6, "Mean");
    auto* textOut = Declare<TNodPropIOOutString>(*owner, 7, "Text");
    auto* reader = Make<TNodFolder>(*root, "Reader");
    auto* in = Declare<TNodPropIOInInteger>(*reader, 1, "In");
    auto* inMean = Declare<TNodPropIOInAnalog>(*reader, 2, "InMean");
    (void)in->Link()->SetValueText(":Owner.Level");
    (void)inMean->Link()->SetValueText(":Owner.Mean");
    (void)virtualOut->SetLong(40);
    EXPECT_EQ(owner->level, 40);
    EXPECT_EQ(in->Read(), 40);
    (void)ownOut->SetDouble(1.5);
    EXPECT_EQ(inMean->Read(), 1.5);
    (void)textOut->SetValueText(std::string(300, 'x'));
    // A string output holds at most 255 characters, so the 300 written are cut and not refused.
    EXPECT_EQ(textOut->GetValueText().size(), 255u);
}

TEST_F(TypedIO, CaptionsAndRelativeNames)
{
    auto* block = Make<TNodFnct>(*root, "ADD");
    auto* in1 = Declare<TNodPropIOInInteger>(*block, 1, "IN1");
    EXPECT_EQ(in1->GetCaption(), "ADD.IN1");
    EXPECT_EQ(in1->GetRelativeName(), ".IN1");
    // Names of 19 characters each give a caption of 39, which must come out whole.
    auto* longBlock = Make<TNodFnct>(*root, "ABCDEFGHIJKLMNOPQRS");
    auto* longIn = Declare<TNodPropIOInInteger>(*longBlock, 1, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(longIn->GetCaption(), "ABCDEFGHIJKLMNOPQRS.ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(longIn->GetRelativeName(), ".ABCDEFGHIJKLMNOPQRS");
    auto* pump = Make<TNodRess>(*root, "P1");
    auto* out = Declare<TNodPropIOOutDigital>(*pump, 1, "Run");
    // The owner's caption, not its name, comes before the dot.
    EXPECT_EQ(out->GetCaption(), "Pump P1.Run");
    auto* folder = Make<TNodFolder>(*root, "F");
    auto* plain = Declare<TNodPropIOOutDigital>(*folder, 1, "Run");
    EXPECT_EQ(plain->GetCaption(), ":F.Run");

    // A label replaces the composed caption as long as it isn't empty. Setting an empty one brings
    // "ADD.IN1" back.
    IOSetLabel(*in1, true, "First addend");
    EXPECT_EQ(in1->GetCaption(), "First addend");
    EXPECT_EQ(IOGetLabel(*in1), "First addend");
    IOSetLabel(*in1, true, "");
    EXPECT_EQ(IOGetLabel(*in1), "");
    EXPECT_EQ(in1->GetCaption(), "ADD.IN1");
    IOSetLabel(*in1, false, "Off");
    EXPECT_EQ(IOGetLabel(*in1), "") << "a disabled I/O has no label";
    IOSetLabel(*in1, true, "Again");
    IOSetLabel(*out, true, "Motor");
    // One call on the root clears labels under two different owners, so it works on the whole
    // subtree.
    IODropLabels(*root);
    EXPECT_EQ(IOGetLabel(*in1), "");
    EXPECT_EQ(IOGetLabel(*out), "");
}

TEST_F(TypedIO, DisplayFlags)
{
    auto* owner = Make<TNodFolder>(*root, "Owner");
    auto* in = Declare<TNodPropIOInBoolean>(*owner, 1, "In");
    auto* out = Declare<TNodPropIOOutDigital>(*owner, 2, "Out");
    struct TCase {
        TNodPropIO* io;
        std::uint8_t shown;
        bool inverted;
        std::uint16_t flags;
    };
    // Inversion adds 0x8000 to the flags of a shown input, taking 0x88 to 0x8088. A shown value of
    // 0 gives 0 whatever the inversion says.
    for (const TCase& c : { TCase { in, 1, false, 0x88 }, TCase { in, 1, true, 0x8088 }, TCase { in, 0, true, 0 },
             TCase { out, 1, false, 0x102 }, TCase { out, 0, false, 0 } }) {
        c.io->SetShown(c.shown);
        (void)in->Link()->SetPropBool(1, c.inverted);
        EXPECT_EQ(IODisplayFlags(*c.io), c.flags);
    }
}

TEST_F(TypedIO, TogglingRelativeLinksSwitchesEveryEnabledInputToTheOtherForm)
{
    auto* block = Make<TNodFolder>(*root, "Block");
    Make<TNodVarLong>(*root, "S1");
    Make<TNodVarLong>(*root, "S2");
    auto* a = Declare<TNodPropIOInInteger>(*block, 1, "A");
    auto* b = Declare<TNodPropIOInInteger>(*block, 2, "B");
    auto* off = Declare<TNodPropIOInInteger>(*block, 3, "Off", false);
    (void)a->Link()->SetValueText(":S1");
    (void)b->Link()->SetValueText("....S2");
    (void)off->Link()->SetValueText(":S1");
    // One form is chosen for the whole block, not per input. With ":S1" and "....S2" mixed, the
    // first call makes both relative, and the second makes both absolute.
    IOToggleRelativeLinks(*block);
    // The dots climb from the link: one is the link itself, two its input, three the block and
    // four the root, whose child S1 is then named.
    EXPECT_EQ(a->Link()->GetValueText(), "....S1");
    EXPECT_EQ(b->Link()->GetValueText(), "....S2");
    EXPECT_EQ(off->Link()->GetValueText(), ":S1") << "disabled inputs are left alone";
    IOToggleRelativeLinks(*block);
    EXPECT_EQ(a->Link()->GetValueText(), ":S1");
    EXPECT_EQ(b->Link()->GetValueText(), ":S2");
}

TEST_F(TypedIO, SaveAndLoadKeepLinksNotAndUnlinkedValues)
{
    auto* owner = Make<TNodFolder>(*root, "Owner");
    auto* source = Make<TNodVarLong>(*owner, "Src");
    EXPECT_TRUE(source->SetLong(3));
    auto* linked = Declare<TNodPropIOInInteger>(*owner, 1, "Linked");
    auto* inverted = Declare<TNodPropIOInBoolean>(*owner, 2, "Inverted");
    auto* free = Declare<TNodPropIOInString>(*owner, 3, "Free");
    (void)linked->Link()->SetValueText("...Src");
    (void)inverted->Link()->SetValueText("...Src");
    (void)inverted->Link()->SetPropBool(1, true);
    (void)free->SetValueText("kept");
    TBuffer saved(0, 1024);
    ASSERT_TRUE(owner->WriteQOD(saved, true));

    // Declared before the second root so that it is destroyed after it, as the root keeps using
    // the clock.
    TFakeTreeClock clock2;
    TNodRootOwner copy = TNodRoot::Create(false);
    auto& r = static_cast<TNodRoot&>(*copy);
    r.SetClock(clock2);
    r.SetRegistry(&registry);
    r.Run();
    // The owner declares its I/Os when it is made; the load fills them.
    auto* owner2 = TNod::Create(TNodFolder::StaticClass(), "Owner", r);
    Declare<TNodPropIOInInteger>(*owner2, 1, "Linked");
    Declare<TNodPropIOInBoolean>(*owner2, 2, "Inverted");
    Declare<TNodPropIOInString>(*owner2, 3, "Free");
    ASSERT_TRUE(owner2->LoadFromBuffer(saved));
    clock2.Advance(10);
    r.Run();
    auto* linked2 = static_cast<TNodPropIOInInteger*>(owner2->ChildById(1));
    auto* inverted2 = static_cast<TNodPropIOInBoolean*>(owner2->ChildById(2));
    auto* free2 = static_cast<TNodPropIOInString*>(owner2->ChildById(3));
    // Three declared inputs plus Src, which nobody declared here and which the load had to create
    // itself.
    EXPECT_EQ(owner2->ChildCount(), 4u) << "matched, not doubled";
    EXPECT_EQ(linked2->Link()->GetValueText(), "...Src");
    // The relative path climbs only as far as the owner, so it finds the Src loaded into the copy
    // and not the one in the first tree.
    EXPECT_EQ(linked2->Read(), 3);
    EXPECT_TRUE(inverted2->Link()->Not());
    // Src holds 3, which reads as true, and the restored inversion turns it into false.
    EXPECT_FALSE(inverted2->Read());
    EXPECT_EQ(free2->Read(), "kept");
}

TEST_F(TypedIO, FreedInEveryOrder)
{
    // There are no expectations in the loop: the test succeeds if each order of deletion runs
    // through without touching a freed node.
    for (int order = 0; order < 4; ++order) {
        auto* owner = Make<TNodFolder>(*root, "Owner");
        auto* source = Make<TNodVarLong>(*root, "Src");
        auto* in = Declare<TNodPropIOInInteger>(*owner, 1, "In");
        auto* out = Declare<TNodPropIOOutDigital>(*owner, 2, "Out");
        // Linked to an output of its own owner, so deleting the owner frees both ends of a link in
        // one go.
        auto* back = Declare<TNodPropIOInBoolean>(*owner, 3, "Back");
        (void)in->Link()->SetValueText(":Src");
        (void)back->Link()->SetValueText(":Owner.Out");
        IOSetLabel(*in, true, "x");
        switch (order) {
        // The source goes first, while the input is still linked to it.
        case 0:
            (void)root->DeleteChild(source);
            (void)root->DeleteChild(owner);
            break;
        // The owner goes first, so its inputs have to let go of a source that lives on.
        case 1:
            (void)root->DeleteChild(owner);
            (void)root->DeleteChild(source);
            break;
        // Only the output is deleted, leaving its sibling input without a source. The remaining
        // input must still cope with a change of its own source.
        case 2:
            (void)owner->DeleteChild(out);
            (void)source->SetLong(4);
            Pass();
            (void)root->DeleteChild(owner);
            (void)root->DeleteChild(source);
            break;
        // The input is deleted and its former source then changes, which would reach freed memory
        // if the link had stayed subscribed.
        default:
            (void)owner->DeleteChild(in);
            (void)source->SetLong(5);
            (void)root->DeleteChild(source);
            (void)root->DeleteChild(owner);
            break;
        }
        // Gives work put off until the next pass a chance to meet the deleted nodes. Their names
        // are free again for the next round.
        Pass();
    }
}

} // namespace

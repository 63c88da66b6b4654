/*
 * Tests how blocks are evaluated in the cycle of their resource: in what order, with which inputs,
 * and what happens when blocks or properties are moved, freed or added between cycles or in the
 * middle of one. Three small block classes serve as probes: one copies its input and counts, one
 * sums a variable number of inputs, one logs its name and can run an action while it evaluates.
 * The fixture registers them, and the tests then make blocks, set values, run cycles and compare
 * outputs, counters or the log. The order matters, since a value written to an input shows at an
 * output only after a cycle. The last tests cover the text block, the draw information and the
 * captions.
 */
#include "blocks/FnctFixtures.h"
#include "tree/NodPropTable.h"

#include <functional>
#include <string>

namespace {

// A block that copies its analog input to its output and counts its evaluations.
class TNodFnctTestCopy : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctTestCopy);
    // Properties are looked up by these IDs, so the rows of kProps, Evaluate and the tests have to
    // agree on them.
    static constexpr std::int32_t kIn = 2;
    static constexpr std::int32_t kOut = 3;
    void Evaluate() override
    {
        // Counted before the copy, so an evaluation shows even when the input or the output has
        // been freed.
        ++evaluations;
        OutDouble(kOut, InAnalog(kIn));
    }
    // Includes the one evaluation a block gets when it is made. A block outside the cycle
    // therefore stays at 1, and the other tests compare with a count taken beforehand.
    int evaluations = 0;
};
constinit const TNodPropDecl TNodFnctTestCopy::kProps[] = {
    FnctIO(TNodFnctTestCopy::kIn, "In", TNodPropIOInAnalog::StaticClass, 1),
    FnctIO(TNodFnctTestCopy::kOut, "Out", TNodPropIOOutAnalog::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctTestCopy, TNodFnct, ClassInfo(0, 9301, kDefaultIcon, 0))

// A block with 2 to 8 analog inputs from ID 4 whose output is their sum.
class TNodFnctTestSum : public TNodFnctDynIO {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctTestSum);
    static constexpr std::int32_t kOut = 3;
    // Dynamic inputs take consecutive IDs from here: In1 has 4, In3 has 6 and In8 has 11, so no
    // other property of the block may use 4 to 11.
    static constexpr std::int32_t kFirstIn = 4;
    void StateChanged(TNodCommand kind) override
    {
        TNodFnctDynIO::StateChanged(kind);
        // The inputs are not in kProps. Their class and first ID are handed to the base once, when
        // the block is created, and the base makes the inputs from them.
        if (kind == TNodCommand::Create) {
            TConfig config;
            config.cls = &TNodPropIOInAnalog::StaticClass();
            config.firstId = kFirstIn;
            Configure(config);
        }
    }
    void Evaluate() override
    {
        double sum = 0;
        // Inputs are numbered from 1, hence the -1: with a Count of 3 the IDs read are 4, 5 and 6.
        // An input missing from that range adds 0.
        for (int i = 1; i <= Count(); ++i) sum += InAnalog(kFirstIn + i - 1);
        OutDouble(kOut, sum);
    }
};
constinit const TNodPropDecl TNodFnctTestSum::kProps[] = {
    FnctIO(TNodFnctTestSum::kOut, "Out", TNodPropIOOutAnalog::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctTestSum, TNodFnctDynIO, ClassInfo(0, 9302, kDefaultIcon, 0))

// A block that writes its name into a log when it evaluates and, once, runs the action a test gives it.
class TNodFnctTestLog : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctTestLog);
    void Evaluate() override
    {
        // Logged before the action runs, so a block that frees itself still stands in the log of
        // that cycle.
        if (log != nullptr) *log += GetName();
        if (!action) return;
        // The action is moved to a local before it is called because it may free this very block,
        // and with it a function object still running in the member. For the same reason no member
        // may be touched after the call.
        auto once = std::move(action);
        // A moved-from std::function need not be empty. Without this line the test above could let
        // the action run again in a later cycle.
        action = nullptr;
        once();
    }
    // Not owned. It is null while the block is being made, so the evaluation at that moment logs
    // nothing; otherwise a block made by an action would appear twice in the same cycle.
    std::string* log = nullptr;
    std::function<void()> action;
};
constinit const TNodPropDecl TNodFnctTestLog::kProps[] = {
    FnctIO(2, "In", TNodPropIOInAnalog::StaticClass, 1),
    FnctIO(3, "Out", TNodPropIOOutAnalog::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctTestLog, TNodFnct, ClassInfo(0, 9304, kDefaultIcon, 0))

class Fnct : public TFnctTest {
protected:
    void SetUp() override
    {
        TFnctTest::SetUp();
        registry.Register(TNodFnctTestCopy::StaticClass());
        registry.Register(TNodFnctTestSum::StaticClass());
        registry.Register(TNodFnctTestLog::StaticClass());
    }
    // The ASSERT macros of GoogleTest return only from the function they stand in, so a failure
    // here ends the helper and not the calling test.
    void SetX(double value) { ASSERT_TRUE(number->SetDouble(value)); }

    // Logging blocks named by the letters, made in FNCT in that order.
    void MakeLogBlocks(std::string_view names)
    {
        for (char name : names) {
            auto* block = MakeBlock<TNodFnctTestLog>(std::string(1, name));
            ASSERT_NE(block, nullptr);
            block->log = &log;
        }
    }
    // A child of FNCT: a block by its letter, or 'S' for the folder "Sub".
    TNod* Named(char name) { return fnct->ChildByName(name == 'S' ? std::string("Sub") : std::string(1, name)); }
    // A change of FNCT: a block (or the folder) freed, made, moved before or after another, or moved into
    // "Sub"; `order` is what the cycles after it evaluate.
    enum class TOp : std::uint8_t {
        Free,
        Make,
        MoveBefore,
        MoveAfter,
        // Takes the block out of the cycle without freeing it, since only direct children of FNCT
        // are evaluated each cycle.
        MoveIntoSub
    };
    // `node` is the letter of the child to change or to make. `other` is the neighbour in the two
    // moves beside a node and is 0 elsewhere. The strings are literals, so a copy of the struct
    // stays valid inside an action that runs later.
    struct TChange {
        const char* what;
        TOp op;
        char node;
        char other;
        const char* order;
    };
    void Apply(const TChange& change)
    {
        // Handled before the look-up, because the block to make does not exist yet and the
        // assertion on the node below would fail.
        if (change.op == TOp::Make) return MakeLogBlocks(std::string(1, change.node));
        TNod* node = Named(change.node);
        ASSERT_NE(node, nullptr);
        switch (change.op) {
        case TOp::Free:
            fnct->FreeChild(*node);
            break;
        case TOp::MoveBefore:
            EXPECT_TRUE(node->MoveBefore(Named(change.other)));
            break;
        case TOp::MoveAfter:
            EXPECT_TRUE(node->MoveAfter(Named(change.other)));
            break;
        case TOp::MoveIntoSub:
            EXPECT_TRUE(node->MoveTo(Named('S'), false, ""));
            break;
        // Not reached, as Make has returned above; it keeps the switch complete over TOp.
        case TOp::Make:
            break;
        }
    }
    // The names of the blocks evaluated in one cycle, in their order.
    std::string CycleLog()
    {
        // The cycles run by PastStart also write into the log, so it is emptied here for the
        // result to hold one cycle alone.
        log.clear();
        Cycle();
        return log;
    }
    std::string log;
};

TEST_F(Fnct, ALaterBlockSeesAnEarlierBlocksNewOutputInTheSameCycleAnEarlierOneInTheNext)
{
    // Order in FNCT: Late (reads First), First (reads X), Second (reads First).
    auto* late = MakeBlock<TNodFnctTestCopy>("Late");
    auto* first = MakeBlock<TNodFnctTestCopy>("First");
    auto* second = MakeBlock<TNodFnctTestCopy>("Second");
    Link(*first, TNodFnctTestCopy::kIn, *number);
    Link(*second, TNodFnctTestCopy::kIn, *first->ChildById(TNodFnctTestCopy::kOut));
    Link(*late, TNodFnctTestCopy::kIn, *first->ChildById(TNodFnctTestCopy::kOut));
    PastStart();
    SetX(5);
    Cycle();
    EXPECT_EQ(first->GetPropDouble(TNodFnctTestCopy::kOut), 5);
    EXPECT_EQ(second->GetPropDouble(TNodFnctTestCopy::kOut), 5);
    // The order in the folder decides, not the links: Late ran before First in this cycle and so
    // read the output of the cycle before, which was 0.
    EXPECT_EQ(late->GetPropDouble(TNodFnctTestCopy::kOut), 0);
    Cycle();
    EXPECT_EQ(late->GetPropDouble(TNodFnctTestCopy::kOut), 5);
}

TEST_F(Fnct, AnInputWhoseINVFlagIsSetTakesTheComplementOfItsSource)
{
    auto* copy = MakeBlock<TNodFnctTestCopy>("F0001");
    Link(*copy, TNodFnctTestCopy::kIn, *number);
    PastStart();
    SetX(7.5);
    // For an analog input the complement is the negated value. The flag counts at the next
    // evaluation, and the link stays as it is when the flag is set or cleared.
    Invert(*copy, TNodFnctTestCopy::kIn, true);
    Cycle();
    EXPECT_EQ(copy->GetPropDouble(TNodFnctTestCopy::kOut), -7.5);
    Invert(*copy, TNodFnctTestCopy::kIn, false);
    Cycle();
    EXPECT_EQ(copy->GetPropDouble(TNodFnctTestCopy::kOut), 7.5);
}

TEST_F(Fnct, OnlyTheDirectChildrenOfFNCTAreEvaluatedEachCycleAndEveryBlockOnceAtStart)
{
    auto* direct = MakeBlock<TNodFnctTestCopy>("Direct");
    TNod* sub = fnct->CreateChild(TNodFolder::StaticClass(), "Sub", true);
    auto* deeper = MakeBlock<TNodFnctTestCopy>("Deeper", sub);
    auto* childOfBlock = MakeBlock<TNodFnctTestCopy>("Child", direct);
    auto* outside = MakeBlock<TNodFnctTestCopy>("Outside", plant);
    for (auto* block : { direct, deeper, childOfBlock, outside }) EXPECT_EQ(block->evaluations, 1);
    PastStart();
    // How many cycles PastStart ran is measured, not assumed: the evaluations so far less the one
    // made at start. Taking both off later leaves the cycles of the 1000 ms alone, 1000 / 100 =
    // 10.
    const int cycles = direct->evaluations - 1;
    EXPECT_GE(cycles, 1);
    Advance(1000);
    EXPECT_EQ(direct->evaluations - 1 - cycles, 10) << "one evaluation per 100 ms cycle";
    for (auto* block : { deeper, childOfBlock, outside }) EXPECT_EQ(block->evaluations, 1);
}

TEST_F(Fnct, ADisabledResourceEvaluatesNoBlock)
{
    auto* block = MakeBlock<TNodFnctTestCopy>("F0001");
    PastStart();
    ASSERT_TRUE(resource->SetBool(false));
    // Taken after the resource is disabled, since the block has already been evaluated at its
    // making and during PastStart.
    const int before = block->evaluations;
    Advance(1000);
    EXPECT_EQ(block->evaluations, before);
}

TEST_F(Fnct, InCountIsClampedIntoTheMinimumToEight)
{
    auto* sum = MakeBlock<TNodFnctTestSum>("F0001");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->Count(), 2) << "a new block has the minimum";
    struct TCase {
        int written;
        int count;
    };
    // The writes follow one another on the same block, so inputs are both made and freed: the
    // count goes 8, 2, 3, 2, 8, stays at 8 for 9 and ends at 2. The -5 shows that the value is
    // taken as signed; read as unsigned it would be clamped to 8.
    for (const TCase& c : { TCase { 12, 8 }, TCase { 0, 2 }, TCase { 3, 3 }, TCase { -5, 2 }, TCase { 8, 8 },
             TCase { 9, 8 }, TCase { 1, 2 } }) {
        ASSERT_TRUE(sum->SetPropShort(TNodFnctDynIO::kPropInCount, static_cast<std::int16_t>(c.written)));
        EXPECT_EQ(sum->GetPropShort(TNodFnctDynIO::kPropInCount), c.count) << "written " << c.written;
        // All eight places are looked at whatever the count, so that an input left over above it
        // is noticed as well as one missing below it.
        for (int i = 1; i <= 8; ++i) {
            TNod* input = sum->ChildByName("In" + std::to_string(i));
            EXPECT_EQ(input != nullptr, i <= c.count) << "In" << i << " after " << c.written;
            EXPECT_EQ(sum->GetInput(i), i <= c.count ? input : nullptr);
            if (input == nullptr) continue;
            EXPECT_EQ(input->ID(), TNodFnctTestSum::kFirstIn + i - 1);
            // Positions run from 2 in steps of 2: In1 at 2, In3 at 6, In8 at 16.
            EXPECT_EQ(static_cast<TNodPropIO*>(input)->Position(), 2 + 2 * (i - 1));
            EXPECT_TRUE(input->IsOfClass(TNodPropIOInAnalog::StaticClass()));
        }
    }
}

TEST_F(Fnct, ARemovedInputGoesWithItsLinkAndComesBackUnlinkedUnderItsNameAndID)
{
    auto* sum = MakeBlock<TNodFnctTestSum>("F0001");
    sum->SetInputCount(3);
    // This is In3, the input that goes when the count falls to 2. In1 and In2 hold 0, so the sum
    // is X alone.
    Link(*sum, TNodFnctTestSum::kFirstIn + 2, *number);
    PastStart();
    SetX(4);
    Cycle();
    EXPECT_EQ(sum->GetPropDouble(TNodFnctTestSum::kOut), 4);
    // The variable may have subscribers other than this link, so only the difference is tested.
    const std::size_t subscribers = number->SubscriberCount();
    sum->SetInputCount(2);
    EXPECT_EQ(sum->ChildByName("In3"), nullptr);
    EXPECT_EQ(number->SubscriberCount(), subscribers - 1) << "the link left its source";
    Cycle();
    EXPECT_EQ(sum->GetPropDouble(TNodFnctTestSum::kOut), 0);
    sum->SetInputCount(3);
    auto* again = static_cast<TNodPropIOIn*>(sum->ChildByName("In3"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ID(), TNodFnctTestSum::kFirstIn + 2);
    EXPECT_FALSE(again->IsLinked());
    Cycle();
    // X is still 4, so the 0 shows that neither the link nor the last value read came back with
    // the input.
    EXPECT_EQ(sum->GetPropDouble(TNodFnctTestSum::kOut), 0);
}

TEST_F(Fnct, AnInputFreedFromOutsideIsForgottenAndMadeAgain)
{
    auto* sum = MakeBlock<TNodFnctTestSum>("F0001");
    sum->SetInputCount(3);
    TNod* in2 = sum->ChildByName("In2");
    ASSERT_NE(in2, nullptr);
    sum->FreeChild(*in2);
    EXPECT_EQ(sum->GetInput(2), nullptr);
    PastStart(); // the block evaluates without the input
    // The same number as before: the call has to make the missing In2 again although the count
    // asked for is not a new one.
    sum->SetInputCount(3);
    EXPECT_NE(sum->GetInput(2), nullptr);
    EXPECT_NE(sum->ChildByName("In2"), nullptr);
}

TEST_F(Fnct, ADuplicateKeepsItsDynamicInputsTheirValuesAndLinks)
{
    auto* sum = MakeBlock<TNodFnctTestSum>("F0001");
    sum->SetInputCount(4);
    ASSERT_TRUE(sum->ChildByName("In4")->SetDouble(2.5));
    Link(*sum, TNodFnctTestSum::kFirstIn, *number);
    TNod* copied = sum->Duplicate("F0002");
    ASSERT_NE(copied, nullptr);
    auto* copy = copied->As<TNodFnctTestSum>();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Count(), 4);
    for (int i = 1; i <= 4; ++i) EXPECT_NE(copy->GetInput(i), nullptr) << i;
    EXPECT_EQ(copy->ChildByName("In4")->GetDouble(), 2.5);
    PastStart();
    SetX(1);
    Cycle();
    // 1 comes through the copied link of In1 and 2.5 from the value copied into In4; In2 and In3
    // add 0. X was set after the duplication, so a copied value of In1 would not give this sum.
    EXPECT_EQ(copy->GetPropDouble(TNodFnctTestSum::kOut), 3.5);
}

// A property made by its block is never moved by a page: the tree's moves are tried on it all the same.
void Movable(TNod& node) { node.SetAttrib(static_cast<std::uint8_t>(node.Attrib() & ~kAttrByParent)); }

// A block keeps the properties it found by ID; whatever changes its children, it reads at the next cycle the
// child that has the ID then, or nothing. A kept node that went would be read after its free (the sanitizer
// build says so).
TEST_F(Fnct, ABlockReadsAtTheNextCycleTheInputThatHasTheIDThenOrNone)
{
    TNodRess* other = Make<TNodRessDIY>("R2");
    ASSERT_NE(other, nullptr);
    // What a change may work on. `aIn` is found before the change and may be freed by it, so it is
    // not used once `apply` has run.
    struct TBlocks {
        TNodFnctTestCopy* a;
        TNodFnctTestCopy* b;
        TNod* aIn;
        TNod* otherFnct;
    };
    // The outputs are those of the cycle after the change. A's input starts at 3 and B's at 8, so
    // the result tells whose input was read, and 0 means that none was found.
    struct TCase {
        const char* change;
        void (*apply)(TBlocks& f);
        double aOut;
        double bOut;
    };
    const TCase cases[] = {
        { "A's input deleted", [](TBlocks& f) { f.a->FreeChild(*f.aIn); }, 0, 8 },
        { "A's input moved to B, whose own went",
            [](TBlocks& f) {
                // B's own input goes first, so that the one moved in is the only child of B with
                // this ID.
                f.b->FreeChild(*f.b->ChildById(TNodFnctTestCopy::kIn));
                Movable(*f.aIn);
                ASSERT_TRUE(f.aIn->MoveTo(f.b, false, "In"));
            },
            0, 3 },
        { "A's input given another ID", [](TBlocks& f) { f.aIn->SetID(9); }, 0, 8 },
        { "another input given the ID and placed before it",
            [](TBlocks& f) {
                TNod* spare = NodDeclareIOByName(*f.a, 0, TNodPropIOInAnalog::StaticClass(), "Spare", false, 1, 5);
                ASSERT_NE(spare, nullptr);
                ASSERT_TRUE(spare->SetDouble(5));
                spare->SetID(TNodFnctTestCopy::kIn);
                Movable(*spare);
                Movable(*f.aIn);
                // Two children of A now carry the same ID. The spare stands first and is the one
                // that answers, so A gives 5 and not 3.
                ASSERT_TRUE(spare->MoveBefore(f.aIn));
            },
            5, 8 },
        { "A's input moved after its output, keeping its ID",
            [](TBlocks& f) {
                Movable(*f.aIn);
                ASSERT_TRUE(f.aIn->MoveAfter(f.a->ChildById(TNodFnctTestCopy::kOut)));
            },
            3, 8 },
        { "A moved into another resource's FNCT folder",
            [](TBlocks& f) { ASSERT_TRUE(f.a->MoveTo(f.otherFnct, false, "F")); }, 3, 8 },
        { "A's input linked to B's output",
            [](TBlocks& f) { Link(*f.a, TNodFnctTestCopy::kIn, *f.b->ChildById(TNodFnctTestCopy::kOut)); }, 8, 8 },
    };
    PastStart();
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.change);
        // Each case gets its own pair, A1 and B1, then A2 and B2, because the earlier pairs stay
        // behind in their changed state.
        const std::string suffix = std::to_string(++n);
        TBlocks f { MakeBlock<TNodFnctTestCopy>("A" + suffix), MakeBlock<TNodFnctTestCopy>("B" + suffix), nullptr,
            other->ChildById(TRessProp::FNCT) };
        ASSERT_NE(f.a, nullptr);
        ASSERT_NE(f.b, nullptr);
        f.aIn = f.a->ChildById(TNodFnctTestCopy::kIn);
        ASSERT_TRUE(f.aIn->SetDouble(3));
        ASSERT_TRUE(f.b->ChildById(TNodFnctTestCopy::kIn)->SetDouble(8));
        // A evaluates once with its input in place, so that the change meets a block that has
        // already found its properties.
        Cycle();
        ASSERT_EQ(f.a->GetPropDouble(TNodFnctTestCopy::kOut), 3);
        const int before = f.a->evaluations;
        c.apply(f);
        Cycle();
        EXPECT_EQ(f.a->evaluations, before + 1);
        EXPECT_EQ(f.a->GetPropDouble(TNodFnctTestCopy::kOut), c.aOut);
        EXPECT_EQ(f.b->GetPropDouble(TNodFnctTestCopy::kOut), c.bOut);
    }
}

TEST_F(Fnct, ABlockWhoseOutputWentEvaluatesWithoutWritingAndADuplicateReadsItsOwnInputs)
{
    auto* a = MakeBlock<TNodFnctTestCopy>("A");
    ASSERT_TRUE(a->ChildById(TNodFnctTestCopy::kIn)->SetDouble(3));
    PastStart();
    // Duplicated after A has evaluated: the copy must find its own children and not go on with
    // those of A, hence 6 beside 3.
    auto* copy = a->Duplicate("C") != nullptr ? fnct->ChildByName("C")->As<TNodFnctTestCopy>() : nullptr;
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->ChildById(TNodFnctTestCopy::kIn)->SetDouble(6));
    Cycle();
    EXPECT_EQ(a->GetPropDouble(TNodFnctTestCopy::kOut), 3);
    EXPECT_EQ(copy->GetPropDouble(TNodFnctTestCopy::kOut), 6);
    a->FreeChild(*a->ChildById(TNodFnctTestCopy::kOut));
    ASSERT_TRUE(a->ChildById(TNodFnctTestCopy::kIn)->SetDouble(4));
    const int before = a->evaluations;
    Cycle();
    EXPECT_EQ(a->evaluations, before + 1);
    // A still evaluates but its 4 goes nowhere, and in particular not into the output of the copy.
    EXPECT_EQ(copy->GetPropDouble(TNodFnctTestCopy::kOut), 6);
}

TEST_F(Fnct, ASumReadsTheInputsThatInCountLeavesItAtTheNextCycle)
{
    auto* sum = MakeBlock<TNodFnctTestSum>("F0001");
    sum->SetInputCount(3);
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(sum->GetInput(i)->SetDouble(i));
    PastStart();
    ASSERT_EQ(sum->GetPropDouble(TNodFnctTestSum::kOut), 6);
    struct TCase {
        int count;
        double value; // written to the last input when it is made again
        double sum;
    };
    // The inputs start as 1, 2 and 3. With two left the sum is 1 + 2 = 3; In3 made again with 10
    // gives 13; In8 with 1 gives 14, as In4 to In7 hold 0; back at two it is 3. A value of 0 means
    // that nothing is written.
    for (const TCase& c : { TCase { 2, 0, 3 }, TCase { 3, 10, 13 }, TCase { 8, 1, 14 }, TCase { 2, 0, 3 } }) {
        ASSERT_TRUE(sum->SetPropShort(TNodFnctDynIO::kPropInCount, static_cast<std::int16_t>(c.count)));
        if (c.value != 0) {
            ASSERT_TRUE(sum->GetInput(c.count)->SetDouble(c.value));
        }
        Cycle();
        EXPECT_EQ(sum->GetPropDouble(TNodFnctTestSum::kOut), c.sum) << "InCount " << c.count;
    }
}

TEST_F(Fnct, AResourceWhoseFNCTFolderWentCyclesWithoutIt)
{
    auto* block = MakeBlock<TNodFnctTestCopy>("F0001");
    PastStart();
    // From here `fnct` and `block` point to freed nodes. The new folder is therefore passed to
    // MakeBlock by hand, and `block` is assigned again before it is used.
    resource->FreeChild(*fnct);
    Advance(1000);
    TNod* again = resource->AddProp(TRessProp::FNCT, TNodFolder::StaticClass(), 0, 0);
    ASSERT_NE(again, nullptr);
    // The folder joins a resource that is already running, so it is given its Start here, before a
    // block is made in it.
    again->Command(TNodCommand::Start);
    block = MakeBlock<TNodFnctTestCopy>("F0001", again);
    ASSERT_NE(block, nullptr);
    const int before = block->evaluations;
    Advance(1000);
    EXPECT_EQ(block->evaluations - before, 10) << "the new folder's blocks evaluate each cycle";
}

TEST_F(Fnct, TheCycleFollowsTheOrderOfTheFolderAsItsBlocksAreMovedFreedAddedAndTakenAway)
{
    MakeLogBlocks("ABC");
    ASSERT_NE(fnct->CreateChild(TNodFolder::StaticClass(), "Sub", true), nullptr);
    PastStart();
    ASSERT_EQ(CycleLog(), "ABC");
    // Each step starts from the order the step before it left: ABC, CAB, CBA, CA, CAD. Moving the
    // folder does not change the log, since it is no block itself.
    const TChange steps[] = {
        { "C moved first", TOp::MoveBefore, 'C', 'A', "CAB" },
        { "A moved down", TOp::MoveAfter, 'A', 'B', "CBA" },
        { "B freed", TOp::Free, 'B', 0, "CA" },
        { "D made", TOp::Make, 'D', 0, "CAD" },
        { "the folder put first", TOp::MoveBefore, 'S', 'C', "CAD" },
        { "A moved into the folder", TOp::MoveIntoSub, 'A', 0, "CD" },
    };
    for (const TChange& step : steps) {
        SCOPED_TRACE(step.what);
        Apply(step);
        EXPECT_EQ(CycleLog(), step.order);
        // A second cycle without a change shows that the new order lasts.
        EXPECT_EQ(CycleLog(), step.order) << "and the cycle after";
    }
}

TEST_F(Fnct, ABlockThatChangesTheFolderWhileItEvaluatesLeavesTheRestEvaluatedByPlaceAndNoFreedBlock)
{
    // `thisCycle` is the log of the cycle in which the change happens. When C moves D first, D
    // lands behind the walk and is missed: ABC now, DABC next. When B moves A last, A is met a
    // second time: ABCDA now, BCDA next.
    struct TCase {
        char actor; // the block that makes the change while it evaluates, once
        TChange change; // its order: the cycle after
        const char* thisCycle;
    };
    // The walk goes on after the actor's place in the folder as it is now: a later block freed is not reached,
    // one made or moved after the actor is, and none after the actor is skipped.
    const TCase cases[] = {
        { 'A', { "A frees C", TOp::Free, 'C', 0, "ABD" }, "ABD" },
        { 'B', { "B frees A", TOp::Free, 'A', 0, "BCD" }, "ABCD" },
        { 'B', { "B frees itself", TOp::Free, 'B', 0, "ACD" }, "ABCD" },
        { 'D', { "D frees B", TOp::Free, 'B', 0, "ACD" }, "ABCD" },
        { 'A', { "A makes E", TOp::Make, 'E', 0, "ABCDE" }, "ABCDE" },
        { 'C', { "C moves D first", TOp::MoveBefore, 'D', 'A', "DABC" }, "ABC" },
        { 'B', { "B moves A last", TOp::MoveAfter, 'A', 'D', "BCDA" }, "ABCDA" },
        { 'A', { "A moves D into a folder", TOp::MoveIntoSub, 'D', 0, "ABC" }, "ABC" },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.change.what);
        while (fnct->ChildCount() > 0) fnct->FreeChild(*fnct->ChildAt(1));
        // The letters are used again in each case, which is why the folder is emptied first.
        MakeLogBlocks("ABCD");
        ASSERT_NE(fnct->CreateChild(TNodFolder::StaticClass(), "Sub", true), nullptr);
        PastStart();
        ASSERT_EQ(CycleLog(), "ABCD");
        const TChange change = c.change;
        // Set only after the check above, as the next evaluation uses the action up. It runs
        // inside the first CycleLog below, with its own copy of the change.
        Named(c.actor)->As<TNodFnctTestLog>()->action = [this, change] { Apply(change); };
        EXPECT_EQ(CycleLog(), c.thisCycle);
        EXPECT_EQ(CycleLog(), c.change.order);
    }
}

TEST_F(Fnct, NilPassesItsTextOnCutTo255)
{
    auto* nil = MakeBlock<TNodFnctNil>("F0001");
    ASSERT_NE(nil, nullptr);
    TNod* str = plant->CreateChild(TNodVarString::StaticClass(), "S", true);
    ASSERT_NE(str, nullptr);
    Link(*nil, TNodFnctNil::kPropIn, *str);
    PastStart();
    ASSERT_TRUE(str->SetValueText("pump on"));
    Cycle();
    EXPECT_EQ(nil->GetPropText(TNodFnctNil::kPropOut), "pump on");
    ASSERT_TRUE(str->SetValueText(std::string(300, 'a')));
    Cycle();
    EXPECT_EQ(nil->Text().size(), 255U);
    // A direct write to the output is cut as well. No cycle runs before the check, since an
    // evaluation would bring back the text of the linked variable.
    ASSERT_TRUE(nil->SetPropText(TNodFnctNil::kPropOut, std::string(400, 'b')));
    EXPECT_EQ(nil->Text(), std::string(255, 'b'));
}

TEST_F(Fnct, TheBaseAndNilAreRegisteredByCodeAndDrawnByClass)
{
    // Addresses are compared: the registry has to return the class object itself, not one that
    // merely looks alike.
    EXPECT_EQ(&registry.NodClassFromCode(TNodFnct::kClassCode), &TNodFnct::StaticClass());
    EXPECT_EQ(&registry.NodClassFromCode(TNodFnctNil::kClassCode), &TNodFnctNil::StaticClass());
    EXPECT_TRUE(TNod::ClassIsFixed(TNodFnct::StaticClass()));

    const TFnctDrawInfo base = TNodFnct::DrawInfoOfClass(TNodFnct::StaticClass());
    EXPECT_EQ(base.classCode, 63);
    EXPECT_EQ(base.picture, TFnctImage::Icon);
    EXPECT_EQ(base.iconImage, TFnctImage::Icon);
    EXPECT_EQ(base.lineImage, 1536023);
    EXPECT_EQ(base.bodyImage, 1536073);
    EXPECT_EQ(base.width, 4);
    EXPECT_EQ(base.height, 3);
    EXPECT_EQ(base.groupText, 0);

    const TFnctDrawInfo nil = TNodFnct::DrawInfoOfClass(TNodFnctNil::StaticClass());
    EXPECT_EQ(nil.classCode, 321);
    EXPECT_EQ(nil.picture, 1620413);
    EXPECT_EQ(nil.iconImage, 1620315);
    EXPECT_EQ(nil.groupText, TFnctText::GroupOthers);
    EXPECT_EQ(TNod::ClassCaption(TNodFnctNil::StaticClass()), "NIL");

    // The View child answers the draw information of its block's class.
    auto* block = MakeBlock<TNodFnctNil>("F0001");
    // The child is asked for by ID and class, which is what allows the cast; a null result stays
    // null and is caught by the next line.
    auto* view = static_cast<TNodViewFnct*>(block->ChildByIdOfClass(TNodFnct::kPropView, TNodViewFnct::StaticClass()));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetName(), "View");
    TFnctDrawInfo fromView;
    view->GetDrawInfo(fromView);
    EXPECT_EQ(fromView.picture, 1620413);
    EXPECT_EQ(fromView.groupText, TFnctText::GroupOthers);
}

TEST_F(Fnct, CaptionsAreTheBlockNameAndItsPropertysName)
{
    // All 19 characters come back, so the caption does not shorten a name of this length.
    auto* nil = MakeBlock<TNodFnctNil>("Pump_and_valve_1234");
    EXPECT_EQ(nil->GetCaption(), "Pump_and_valve_1234");
    EXPECT_EQ(nil->GetPropCaption(TNodFnctNil::kPropIn), "Pump_and_valve_1234.In");
    auto* sum = MakeBlock<TNodFnctTestSum>("F0001");
    EXPECT_EQ(sum->GetPropCaption(TNodFnctDynIO::kPropInCount), "F0001.InCount");
}

} // namespace

#include "blocks/FnctFixtures.h"
#include "tree/NodPropTable.h"

#include <string>

namespace {

// A block that copies its analog input to its output and counts its evaluations.
class TNodFnctTestCopy : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctTestCopy);
    static constexpr std::int32_t kIn = 2;
    static constexpr std::int32_t kOut = 3;
    void Evaluate() override
    {
        ++evaluations;
        OutDouble(kOut, InAnalog(kIn));
    }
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
    static constexpr std::int32_t kFirstIn = 4;
    void StateChanged(TNodCommand kind) override
    {
        TNodFnctDynIO::StateChanged(kind);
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
        for (int i = 1; i <= Count(); ++i) sum += InAnalog(kFirstIn + i - 1);
        OutDouble(kOut, sum);
    }
};
constinit const TNodPropDecl TNodFnctTestSum::kProps[] = {
    FnctIO(TNodFnctTestSum::kOut, "Out", TNodPropIOOutAnalog::StaticClass, 1),
};
DORVAN_NOD_CLASS_DEF(TNodFnctTestSum, TNodFnctDynIO, ClassInfo(0, 9302, kDefaultIcon, 0))

class Fnct : public TFnctTest {
protected:
    void SetUp() override
    {
        TFnctTest::SetUp();
        registry.Register(TNodFnctTestCopy::StaticClass());
        registry.Register(TNodFnctTestSum::StaticClass());
    }
    void SetX(double value) { ASSERT_TRUE(number->SetDouble(value)); }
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
    for (const TCase& c : { TCase { 12, 8 }, TCase { 0, 2 }, TCase { 3, 3 }, TCase { -5, 2 }, TCase { 8, 8 },
             TCase { 9, 8 }, TCase { 1, 2 } }) {
        ASSERT_TRUE(sum->SetPropShort(TNodFnctDynIO::kPropInCount, static_cast<std::int16_t>(c.written)));
        EXPECT_EQ(sum->GetPropShort(TNodFnctDynIO::kPropInCount), c.count) << "written " << c.written;
        for (int i = 1; i <= 8; ++i) {
            TNod* input = sum->ChildByName("In" + std::to_string(i));
            EXPECT_EQ(input != nullptr, i <= c.count) << "In" << i << " after " << c.written;
            EXPECT_EQ(sum->GetInput(i), i <= c.count ? input : nullptr);
            if (input == nullptr) continue;
            EXPECT_EQ(input->ID(), TNodFnctTestSum::kFirstIn + i - 1);
            EXPECT_EQ(static_cast<TNodPropIO*>(input)->Position(), 2 + 2 * (i - 1));
            EXPECT_TRUE(input->IsOfClass(TNodPropIOInAnalog::StaticClass()));
        }
    }
}

TEST_F(Fnct, ARemovedInputGoesWithItsLinkAndComesBackUnlinkedUnderItsNameAndID)
{
    auto* sum = MakeBlock<TNodFnctTestSum>("F0001");
    sum->SetInputCount(3);
    Link(*sum, TNodFnctTestSum::kFirstIn + 2, *number);
    PastStart();
    SetX(4);
    Cycle();
    EXPECT_EQ(sum->GetPropDouble(TNodFnctTestSum::kOut), 4);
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
    struct TBlocks {
        TNodFnctTestCopy* a;
        TNodFnctTestCopy* b;
        TNod* aIn;
        TNod* otherFnct;
    };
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
        const std::string suffix = std::to_string(++n);
        TBlocks f { MakeBlock<TNodFnctTestCopy>("A" + suffix), MakeBlock<TNodFnctTestCopy>("B" + suffix), nullptr,
            other->ChildById(TRessProp::FNCT) };
        ASSERT_NE(f.a, nullptr);
        ASSERT_NE(f.b, nullptr);
        f.aIn = f.a->ChildById(TNodFnctTestCopy::kIn);
        ASSERT_TRUE(f.aIn->SetDouble(3));
        ASSERT_TRUE(f.b->ChildById(TNodFnctTestCopy::kIn)->SetDouble(8));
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
    resource->FreeChild(*fnct);
    Advance(1000);
    TNod* again = resource->AddProp(TRessProp::FNCT, TNodFolder::StaticClass(), 0, 0);
    ASSERT_NE(again, nullptr);
    again->Command(TNodCommand::Start);
    block = MakeBlock<TNodFnctTestCopy>("F0001", again);
    ASSERT_NE(block, nullptr);
    const int before = block->evaluations;
    Advance(1000);
    EXPECT_EQ(block->evaluations - before, 10) << "the new folder's blocks evaluate each cycle";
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
    ASSERT_TRUE(nil->SetPropText(TNodFnctNil::kPropOut, std::string(400, 'b')));
    EXPECT_EQ(nil->Text(), std::string(255, 'b'));
}

TEST_F(Fnct, TheBaseAndNilAreRegisteredByCodeAndDrawnByClass)
{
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
    auto* nil = MakeBlock<TNodFnctNil>("Pump_and_valve_1234");
    EXPECT_EQ(nil->GetCaption(), "Pump_and_valve_1234");
    EXPECT_EQ(nil->GetPropCaption(TNodFnctNil::kPropIn), "Pump_and_valve_1234.In");
    auto* sum = MakeBlock<TNodFnctTestSum>("F0001");
    EXPECT_EQ(sum->GetPropCaption(TNodFnctDynIO::kPropInCount), "F0001.InCount");
}

} // namespace

// The conversion blocks in their resource's cycle on the fake clock: analog to natural binary and Gray
// code and back over every value of 1 to 8 bits, Fault for a value that does not fit, the bit properties
// named from 0, and the flow rate accumulated into a volume; the flow block's unit editor on its page.

#include "blocks/FnctBlockPages.h"
#include "blocks/Fnct_Conversion.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

class FnctConversion : public TFnctPagesTest {
protected:
    void SetUp() override
    {
        TFnctPagesTest::SetUp();
        PastStart();
    }
    // The bits of a block, bit 0 first.
    static std::vector<bool> Bits(TNodFnctDynIO& block)
    {
        std::vector<bool> bits;
        for (int i = 1; i <= block.Count(); ++i) bits.push_back(block.GetInput(i)->GetBool());
        return bits;
    }
    static void SetBits(TNodFnctDynIO& block, unsigned value)
    {
        for (int i = 1; i <= block.Count(); ++i)
            ASSERT_TRUE(block.GetInput(i)->SetBool(((value >> (i - 1)) & 1U) != 0));
    }
};

TEST_F(FnctConversion, ANewBitBlockHasOneBitNamedFromZero)
{
    struct TCase {
        const TNodClass& (*cls)();
        const char* first;
        const char* fourth;
        std::int32_t firstId;
    };
    const TCase cases[] = {
        { TNodFnctConvAnaBin::StaticClass, "B0", "B3", TNodFnctConvAnaBits::kPropFirstBit },
        { TNodFnctConvAnaGray::StaticClass, "G0", "G3", TNodFnctConvAnaBits::kPropFirstBit },
        { TNodFnctConvBinAna::StaticClass, "B0", "B3", TNodFnctConvBitsAna::kPropFirstBit },
        { TNodFnctConvGrayAna::StaticClass, "G0", "G3", TNodFnctConvBitsAna::kPropFirstBit },
    };
    for (const TCase& c : cases) {
        TNod* made = fnct->CreateChild(c.cls(), "F0001", true);
        ASSERT_NE(made, nullptr);
        auto& block = static_cast<TNodFnctDynIO&>(*made);
        EXPECT_EQ(block.Count(), 1);
        EXPECT_EQ(block.GetInput(1)->GetName(), c.first);
        EXPECT_EQ(block.GetInput(1)->ID(), c.firstId);
        block.SetInputCount(0);
        EXPECT_EQ(block.Count(), 1) << "one bit at least";
        block.SetInputCount(4);
        EXPECT_EQ(block.GetInput(4)->GetName(), c.fourth);
        EXPECT_EQ(block.GetInput(4)->ID(), c.firstId + 3);
        block.SetInputCount(9);
        EXPECT_EQ(block.Count(), 8);
        fnct->FreeChild(block);
    }
}

TEST_F(FnctConversion, AnalogToBitsWritesTheValueOrSetsFault)
{
    struct TCase {
        bool gray;
        int bits;
        double in;
        std::vector<bool> out;
        bool fault;
    };
    // Each row follows the one before in the same block of its kind: a Gray fault keeps the bits.
    const TCase cases[] = {
        { false, 4, 5, { true, false, true, false }, false },
        { false, 4, 20, { false, false, true, false }, true }, // the low bits of 20 all the same
        { false, 4, 3.9, { true, true, false, false }, false }, // the integer part
        { false, 4, -1, { true, true, true, true }, true }, // a negative value's two's complement
        { false, 4, 15, { true, true, true, true }, false },
        { false, 4, 16, { false, false, false, false }, true },
        { true, 3, 2, { true, true, false }, false }, // gray 3
        { true, 3, 8, { true, true, false }, true }, // kept
        { true, 3, -0.5, { false, false, false }, false }, // the integer part of -0.5 is 0
        { true, 3, 7, { false, false, true }, false }, // gray 4
        { true, 3, -3, { false, false, true }, true },
    };
    auto* binary = MakeBlock<TNodFnctConvAnaBin>("F0001");
    auto* gray = MakeBlock<TNodFnctConvAnaGray>("F0002");
    ASSERT_NE(binary, nullptr);
    ASSERT_NE(gray, nullptr);
    binary->SetInputCount(4);
    gray->SetInputCount(3);
    for (const TCase& c : cases) {
        TNodFnctConvAnaBits& block = c.gray ? static_cast<TNodFnctConvAnaBits&>(*gray) : *binary;
        ASSERT_TRUE(block.SetPropDouble(TNodFnctConvAnaBits::kPropInput, c.in));
        Cycle();
        EXPECT_EQ(Bits(block), c.out) << (c.gray ? "gray " : "binary ") << c.in;
        EXPECT_EQ(block.Fault(), c.fault) << (c.gray ? "gray " : "binary ") << c.in;
        EXPECT_EQ(block.GetPropBool(TNodFnctConvAnaBits::kPropFault), c.fault);
    }
}

TEST_F(FnctConversion, EveryValueOfEveryWidthGoesThereAndBack)
{
    // Analog to bits and back to analog, linked in one FNCT folder, for every width and every value it holds,
    // plus the first value it does not.
    for (const bool gray : { false, true }) {
        TNod* to = fnct->CreateChild(
            gray ? TNodFnctConvAnaGray::StaticClass() : TNodFnctConvAnaBin::StaticClass(), "F0001", true);
        TNod* back = fnct->CreateChild(
            gray ? TNodFnctConvGrayAna::StaticClass() : TNodFnctConvBinAna::StaticClass(), "F0002", true);
        auto& bits = static_cast<TNodFnctConvAnaBits&>(*to);
        auto& value = static_cast<TNodFnctConvBitsAna&>(*back);
        for (int n = 1; n <= 8; ++n) {
            bits.SetInputCount(n);
            value.SetInputCount(n);
            for (int i = 1; i <= n; ++i) Link(value, value.GetInput(i)->ID(), *bits.GetInput(i));
            for (int v = 0; v < (1 << n); ++v) {
                ASSERT_TRUE(bits.SetPropDouble(TNodFnctConvAnaBits::kPropInput, v));
                bits.Evaluate();
                value.Evaluate();
                ASSERT_FALSE(bits.Fault()) << n << " bits, " << v;
                ASSERT_EQ(value.Output(), v) << (gray ? "gray, " : "binary, ") << n << " bits, " << v;
                if (gray) {
                    unsigned changed = 0;
                    const unsigned code = GrayOf(static_cast<std::uint8_t>(v));
                    const unsigned previous = GrayOf(static_cast<std::uint8_t>(v == 0 ? 0 : v - 1));
                    for (unsigned x = code ^ previous; x != 0; x >>= 1) changed += x & 1U;
                    ASSERT_EQ(changed, v == 0 ? 0U : 1U) << "one bit changes from " << v - 1 << " to " << v;
                }
            }
            ASSERT_TRUE(bits.SetPropDouble(TNodFnctConvAnaBits::kPropInput, 1 << n));
            bits.Evaluate();
            EXPECT_TRUE(bits.Fault()) << n << " bits, " << (1 << n);
        }
        fnct->FreeChild(*to);
        fnct->FreeChild(*back);
    }
}

TEST_F(FnctConversion, BitsToAnalogReadBinaryOrGray)
{
    auto* binary = MakeBlock<TNodFnctConvBinAna>("F0001");
    auto* gray = MakeBlock<TNodFnctConvGrayAna>("F0002");
    binary->SetInputCount(3);
    gray->SetInputCount(3);
    // G0 and G1 true, G2 false.
    SetBits(*binary, 3);
    SetBits(*gray, 3);
    Cycle();
    EXPECT_EQ(binary->Output(), 3);
    EXPECT_EQ(gray->Output(), 2);
    EXPECT_EQ(gray->GetPropDouble(TNodFnctConvBitsAna::kPropOutput), 2);
    // A removed bit no longer counts.
    SetBits(*binary, 7);
    binary->SetInputCount(2);
    Cycle();
    EXPECT_EQ(binary->Output(), 3);
    // The inverse of the Gray table over the whole byte.
    for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(GrayInverse(GrayOf(static_cast<std::uint8_t>(i))), i) << i;
}

TEST_F(FnctConversion, FlowRateAccumulatesAboutEveryTwoSeconds)
{
    // Outside a resource's FNCT folder, evaluated by the test every 100 ms.
    auto* flow = MakeBlock<TNodFnctConvDebVol>("F0001", plant);
    ASSERT_NE(flow, nullptr);
    const auto tenth = [&] {
        clock.Advance(100, {}, 100);
        flow->Evaluate();
    };
    ASSERT_TRUE(flow->SetPropDouble(TNodFnctConvDebVol::kPropFlowRate, 60));
    ASSERT_TRUE(flow->SetPropSmall(TNodFnctConvDebVol::kPropUnit, 1)); // per minute: 1 a second
    // The volume moves once more than 2000 ms have gone by: at the 21st tenth, by 2.1.
    std::vector<double> seen;
    for (int i = 0; i < 63; ++i) {
        tenth();
        seen.push_back(flow->Volume());
    }
    EXPECT_EQ(seen[19], 0);
    EXPECT_NEAR(seen[20], 2.1, 1e-9);
    EXPECT_NEAR(seen[40], 2.1, 1e-9);
    EXPECT_NEAR(seen[41], 4.2, 1e-9);
    EXPECT_NEAR(seen[62], 6.3, 1e-9);
    // Clear held true keeps the volume at 0.
    ASSERT_TRUE(flow->SetPropBool(TNodFnctConvDebVol::kPropClear, true));
    for (int i = 0; i < 50; ++i) {
        tenth();
        ASSERT_EQ(flow->Volume(), 0);
    }
    ASSERT_TRUE(flow->SetPropBool(TNodFnctConvDebVol::kPropClear, false));
    // Per hour, 3600 an hour is 1 a second; per second, 1 a second too.
    struct TCase {
        std::int8_t unit;
        double rate;
    };
    for (const TCase c : { TCase { 2, 3600 }, TCase { 0, 1 } }) {
        ASSERT_TRUE(flow->SetPropDouble(TNodFnctConvDebVol::kPropVolume, 10)); // the volume is writable
        ASSERT_TRUE(flow->SetPropSmall(TNodFnctConvDebVol::kPropUnit, c.unit));
        ASSERT_TRUE(flow->SetPropDouble(TNodFnctConvDebVol::kPropFlowRate, c.rate));
        for (int i = 0; i < 21; ++i) tenth();
        EXPECT_NEAR(flow->Volume(), 12.1, 1e-9) << "unit " << int { c.unit };
    }
    // A unit outside 0..2 is clamped.
    ASSERT_TRUE(flow->SetPropSmall(TNodFnctConvDebVol::kPropUnit, 5));
    EXPECT_EQ(flow->GetPropSmall(TNodFnctConvDebVol::kPropUnit), 2);
}

TEST_F(FnctConversion, AGapOfFiftySecondsCountsAsSixtyFiveAndACopyKeepsTheVolume)
{
    auto* flow = MakeBlock<TNodFnctConvDebVol>("F0001", plant);
    ASSERT_TRUE(flow->SetPropDouble(TNodFnctConvDebVol::kPropFlowRate, 1));
    clock.Advance(55000, {}, 100);
    flow->Evaluate();
    EXPECT_NEAR(flow->Volume(), 65.535, 1e-9);
    // The volume and the unit are saved: a copy starts from them, and its first evaluation only starts its
    // stopwatch.
    ASSERT_TRUE(flow->SetPropSmall(TNodFnctConvDebVol::kPropUnit, 1));
    TNod* copy = flow->Duplicate("F0002");
    ASSERT_NE(copy, nullptr);
    auto* twin = copy->As<TNodFnctConvDebVol>();
    ASSERT_NE(twin, nullptr);
    EXPECT_NEAR(twin->Volume(), 65.535, 1e-9);
    EXPECT_EQ(twin->GetPropSmall(TNodFnctConvDebVol::kPropUnit), 1);
    clock.Advance(55000, {}, 100);
    twin->Evaluate();
    EXPECT_NEAR(twin->Volume(), 65.535 + 65.535 / 60, 1e-9);
}

TEST_F(FnctConversion, PagesShowTheUnitSelectAndTheOutputButtons)
{
    auto* flow = Block<TNodFnctConvDebVol>("F0001");
    std::string page = Page(Url(*flow), 3, {}, false);
    EXPECT_THAT(page, HasSubstr("F0001: Function Flowrate/Volume"));
    EXPECT_THAT(page, HasSubstr("<b>Unit</b>"));
    auto* bits = Block<TNodFnctConvAnaGray>("F0002");
    page = Page(Url(*bits), 3);
    EXPECT_THAT(page, HasSubstr("F0002: Function Analog/Gray"));
    EXPECT_THAT(page, HasSubstr("Add one Output"));
    EXPECT_THAT(page, HasSubstr("<b>G0</b>"));
    (void)Page(Url(*bits), 3, "BP_25=1");
    EXPECT_EQ(bits->Count(), 2);
    EXPECT_EQ(bits->GetInput(2)->GetName(), "G1");
}

} // namespace

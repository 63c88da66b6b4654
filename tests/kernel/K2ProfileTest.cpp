// The two builds of the kernel on the same values: DorvanTool's default profile and the operating control's,
// switched in one process the way the control switches its own copy of the kernel at its start.
#include "kernel/K2Profile.h"

#include "kernel/K2Status.h"
#include "kernel/K2ToolNumber.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Puts a profile for one test and gives DorvanTool's back afterwards, whatever the test did.
class ProfileTest : public ::testing::Test {
protected:
    void TearDown() override { KernelSetProfile(KernelDefaultProfile()); }
};

struct TwoBuilds {
    std::string tool;
    std::string control;
};

// Runs the probe once under each profile and leaves the default one set. The probe must compute
// its text on each call, since a value worked out beforehand would be the same in both results.
template <class Probe> TwoBuilds Both(Probe probe)
{
    KernelSetProfile(KernelDefaultProfile());
    TwoBuilds result;
    result.tool = probe();
    KernelSetProfile(KernelControlProfile());
    result.control = probe();
    KernelSetProfile(KernelDefaultProfile());
    return result;
}

} // namespace

// Texts are rounded under both profiles, only the number of decimals differs: 0.123456789 ends in
// 79 at eight and in 8 at seven. Trailing zeros are dropped, so 0.00000001 becomes plain 0 at
// seven decimals.
TEST_F(ProfileTest, FloatTextsKeepEightOrSevenDecimals)
{
    const struct {
        double value;
        const char* tool;
        const char* control;
    } cases[] = {
        { 12.5, "12,5", "12,5" },
        { 0.123456789, "0,12345679", "0,1234568" },
        { -1.00000006, "-1,00000006", "-1,0000001" },
        { 3.0, "3", "3" },
        { 0.00000001, "0,00000001", "0" },
    };
    for (const auto& c : cases) {
        const TwoBuilds texts = Both([&] { return FloatToStrS(c.value); });
        EXPECT_EQ(texts.tool, c.tool) << c.value;
        EXPECT_EQ(texts.control, c.control) << c.value;
    }
    // The value has nine decimals, so the count is held to each profile's limit.
    const TwoBuilds count = Both([] { return std::to_string(FloatDecimalCount(0.123456789)); });
    EXPECT_EQ(count.tool, "8");
    EXPECT_EQ(count.control, "7");
}

TEST_F(ProfileTest, RoundingHalfAwayOrTowardZero)
{
    const struct {
        int decimals;
        double value;
        double tool;
        double control;
    } cases[] = {
        { 2, 1.236, 1.24, 1.23 },
        { 2, -1.236, -1.24, -1.23 },
        { 0, 2.5, 3.0, 2.0 },
        { 0, -2.5, -3.0, -2.0 },
        { 1, 0.05, 0.1, 0.0 },
        // 0.29 * 100 is 28.999999999999996 in binary: truncation keeps the 29 the text shows.
        { 2, 0.29, 0.29, 0.29 },
        { 3, 7.0, 7.0, 7.0 },
    };
    for (const auto& c : cases) {
        KernelSetProfile(KernelDefaultProfile());
        EXPECT_DOUBLE_EQ(FloatRoundTo(c.decimals, c.value), c.tool) << c.decimals << " " << c.value;
        KernelSetProfile(KernelControlProfile());
        EXPECT_DOUBLE_EQ(FloatRoundTo(c.decimals, c.value), c.control) << c.decimals << " " << c.value;
    }
    KernelSetProfile(KernelControlProfile());
    // Three significant digits of 12.3456 use two before the point and leave one decimal, 12.3.
    EXPECT_DOUBLE_EQ(FloatRoundDigits(3, 12.3456), 12.3) << "significant digits follow the truncation";
}

// The control's build accepts any text starting with VRAI in either case, so "vraiment" is true,
// but T only as a single capital letter. Numbers other than 0, like "2", are true in both builds.
TEST_F(ProfileTest, FrenchBooleansOnlyInTheControlsBuild)
{
    const struct {
        const char* text;
        bool tool;
        bool control;
    } cases[] = {
        { "T", false, true },
        { "VRAI", false, true },
        { "vraiment", false, true },
        { "FAUX", false, false },
        { "faux 12", false, false },
        { "TRUE", true, true },
        { "fals", false, false },
        { "Tx", false, false },
        { "t", false, false },
        { "", false, false },
        { "2", true, true },
    };
    for (const auto& c : cases) {
        KernelSetProfile(KernelDefaultProfile());
        EXPECT_EQ(StrToBool(c.text), c.tool) << '"' << c.text << '"';
        KernelSetProfile(KernelControlProfile());
        EXPECT_EQ(StrToBool(c.text), c.control) << '"' << c.text << '"';
    }
}

// Past the last name a code gives an empty text, not an error: the control's names end at 18 and
// the default ones at 20.
TEST_F(ProfileTest, StatusNamesRunToEighteenInTheControlsBuild)
{
    // The literal for code 10 is split because a hex escape takes every hex digit that follows,
    // and the d of "dia" is one. The accented letter is the single byte E9, as in Latin-1.
    const struct {
        int code;
        const char* tool;
        const char* control;
    } cases[] = {
        { 0, "Ok", "Ok" },
        { 7, "Error Unknown", "Error x" },
        { 10, "Error Media",
            "Error M\xE9"
            "dia" },
        { 13, "Time-Out", "Time-Out" },
        { 18, "TooBig", "TooBig" },
        { 19, "PIN Error", "" },
        { 20, "CRC Error", "" },
        { 21, "", "" },
    };
    for (const auto& c : cases) {
        const TwoBuilds names = Both([&] { return StatusText(static_cast<std::uint8_t>(c.code)); });
        EXPECT_EQ(names.tool, c.tool) << c.code;
        EXPECT_EQ(names.control, c.control) << c.code;
    }
}

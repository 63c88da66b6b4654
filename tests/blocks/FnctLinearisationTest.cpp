// The linearisation block in its resource's cycle: interpolation inside the segment that holds the input,
// Error outside the table and on a segment of equal X, the points kept sorted by X, the count of points
// within 2..8 and its properties, a copy and a reload that keep the points; its page, served by the web
// server's own dispatch; and the randomised rounds of its fuzz entry.

#include "blocks/FnctBlockPages.h"
#include "blocks/Fnct_Linearisation.h"
#include "entries/FuzzLinearisation.h"
#include "entries/FuzzSeeds.h"

#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using TPoints = std::vector<std::pair<double, double>>;

class FnctLinearisation : public TFnctPagesTest {
protected:
    void SetUp() override
    {
        TFnctPagesTest::SetUp();
        PastStart();
        block = MakeBlock<TNodFnctLinearisation>("F0001");
        ASSERT_NE(block, nullptr);
    }
    void SetPoints(const TPoints& points)
    {
        ASSERT_TRUE(block->SetPropSmall(TNodFnctLinearisation::kPropCount, static_cast<std::int8_t>(points.size())));
        for (std::size_t k = 1; k <= points.size(); ++k) {
            ASSERT_TRUE(block->SetPropDouble(TNodFnctLinearisation::XId(static_cast<int>(k)), points[k - 1].first));
            ASSERT_TRUE(block->SetPropDouble(TNodFnctLinearisation::YId(static_cast<int>(k)), points[k - 1].second));
        }
    }
    TPoints Points()
    {
        TPoints points;
        for (int k = 1; k <= block->Count(); ++k)
            points.emplace_back(block->GetPropDouble(TNodFnctLinearisation::XId(k)),
                block->GetPropDouble(TNodFnctLinearisation::YId(k)));
        return points;
    }
    // The input, then one resource cycle.
    void In(double x)
    {
        ASSERT_TRUE(block->SetPropDouble(TNodFnctLinearisation::kPropIn, x));
        Cycle();
    }
    double Out() { return block->GetPropDouble(TNodFnctLinearisation::kPropOut); }
    bool Error() { return block->GetPropBool(TNodFnctLinearisation::kPropError); }

    TNodFnctLinearisation* block = nullptr;
};

TEST_F(FnctLinearisation, ANewBlockHasTwoPointsAtZeroAndShowsError)
{
    EXPECT_EQ(block->Count(), 2);
    for (const char* name : { "X1", "Y1", "X2", "Y2" }) EXPECT_NE(block->ChildByName(name), nullptr) << name;
    EXPECT_EQ(block->ChildByName("X3"), nullptr);
    EXPECT_EQ(block->ChildById(6)->GetName(), "X1");
    EXPECT_EQ(block->ChildById(9)->GetName(), "Y2");
    Cycle();
    EXPECT_TRUE(Error());
    ASSERT_TRUE(block->SetPropDouble(TNodFnctLinearisation::XId(2), 1));
    In(0.5);
    EXPECT_FALSE(Error());
}

TEST_F(FnctLinearisation, InterpolatesInsideTheTableAndKeepsOutOutsideIt)
{
    SetPoints({ { 0, 0 }, { 10, 100 } });
    struct TStep {
        double in;
        double out;
        bool error;
    };
    // Each row is one cycle after the other: outside the table Out keeps the last value.
    const TStep steps[] = {
        { 5, 50, false },
        { 10, 100, false },
        { 0, 0, false },
        { 2.5, 25, false },
        { 11, 25, true },
        { -1, 25, true },
        { 7.5, 25, false }, // back into the table: the segment is found, Out follows at the next cycle
        { 7.5, 75, false },
    };
    for (const TStep& step : steps) {
        In(step.in);
        EXPECT_DOUBLE_EQ(Out(), step.out) << "in " << step.in;
        EXPECT_EQ(Error(), step.error) << "in " << step.in;
    }
}

TEST_F(FnctLinearisation, ATableChangedUnderTheInputIsSearchedAgain)
{
    // The segment the input stood in before the table changed is not computed on: outside the new table
    // Error stays true and Out keeps its value.
    SetPoints({ { 0, 0 }, { 10, 100 } });
    In(5);
    EXPECT_DOUBLE_EQ(Out(), 50);
    ASSERT_TRUE(block->SetPropDouble(TNodFnctLinearisation::XId(2), 4));
    for (int i = 0; i < 3; ++i) {
        Cycle();
        EXPECT_TRUE(Error()) << "cycle " << i;
        EXPECT_DOUBLE_EQ(Out(), 50) << "cycle " << i;
    }
    // Back inside: found at once, computed at the next cycle, without Error.
    In(2);
    EXPECT_FALSE(Error());
    In(2);
    EXPECT_DOUBLE_EQ(Out(), 50);
    EXPECT_FALSE(Error());
}

TEST_F(FnctLinearisation, MovesIntoAnotherSegmentInTwoCycles)
{
    SetPoints({ { 0, 0 }, { 10, 100 }, { 20, 0 } });
    In(10);
    EXPECT_DOUBLE_EQ(Out(), 100) << "an inner point takes the segment that starts there";
    In(5);
    In(5);
    EXPECT_DOUBLE_EQ(Out(), 50);
    In(12);
    EXPECT_DOUBLE_EQ(Out(), 50) << "the first cycle finds the segment only";
    EXPECT_FALSE(Error());
    In(12);
    EXPECT_DOUBLE_EQ(Out(), 80);
}

TEST_F(FnctLinearisation, PointsTypedInAnyOrderAreSortedByX)
{
    struct TCase {
        TPoints typed;
        TPoints sorted;
        double in;
        double out;
    };
    const TCase cases[] = {
        { { { 10, 100 }, { 0, 0 } }, { { 0, 0 }, { 10, 100 } }, 5, 50 },
        { { { 30, 3 }, { 10, 1 }, { 20, 2 }, { 0, 0 } }, { { 0, 0 }, { 10, 1 }, { 20, 2 }, { 30, 3 } }, 25, 2.5 },
        // Points of equal X keep their order.
        { { { 5, 1 }, { 0, 0 }, { 5, 2 } }, { { 0, 0 }, { 5, 1 }, { 5, 2 } }, 2.5, 0.5 },
        { { { 8, 8 }, { 7, 7 }, { 6, 6 }, { 5, 5 }, { 4, 4 }, { 3, 3 }, { 2, 2 }, { 1, 1 } },
            { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 6, 6 }, { 7, 7 }, { 8, 8 } }, 7.5, 7.5 },
    };
    for (const TCase& c : cases) {
        SetPoints(c.typed);
        In(c.in);
        EXPECT_EQ(Points(), c.sorted) << "in " << c.in;
        EXPECT_DOUBLE_EQ(Out(), c.out) << "in " << c.in;
        EXPECT_FALSE(Error()) << "in " << c.in;
    }
}

TEST_F(FnctLinearisation, EqualXGiveErrorAndLeaveOut)
{
    SetPoints({ { 0, 0 }, { 10, 100 } });
    In(5);
    SetPoints({ { 3, 0 }, { 3, 100 } });
    In(3);
    EXPECT_TRUE(Error());
    EXPECT_DOUBLE_EQ(Out(), 50);
    Cycle();
    EXPECT_TRUE(Error());
    EXPECT_DOUBLE_EQ(Out(), 50);
}

TEST_F(FnctLinearisation, TheCountIsClampedAndMakesOrFreesThePoints)
{
    struct TCase {
        int written;
        int count;
    };
    for (const TCase c : { TCase { 3, 3 }, TCase { 12, 8 }, TCase { 2, 2 }, TCase { 0, 2 }, TCase { -5, 2 } }) {
        ASSERT_TRUE(block->SetPropSmall(TNodFnctLinearisation::kPropCount, static_cast<std::int8_t>(c.written)));
        EXPECT_EQ(block->Count(), c.count) << c.written;
        EXPECT_EQ(block->GetPropSmall(TNodFnctLinearisation::kPropCount), c.count) << c.written;
        for (int k = 1; k <= 8; ++k) {
            const bool there = k <= c.count;
            EXPECT_EQ(block->ChildByName("X" + std::to_string(k)) != nullptr, there) << c.written << " X" << k;
            EXPECT_EQ(block->ChildByName("Y" + std::to_string(k)) != nullptr, there) << c.written << " Y" << k;
        }
    }
    // A point freed and made again starts at 0.
    SetPoints({ { 1, 1 }, { 2, 2 }, { 3, 3 } });
    ASSERT_TRUE(block->SetPropSmall(TNodFnctLinearisation::kPropCount, 2));
    ASSERT_TRUE(block->SetPropSmall(TNodFnctLinearisation::kPropCount, 3));
    EXPECT_EQ(block->GetPropDouble(TNodFnctLinearisation::XId(3)), 0);
}

TEST_F(FnctLinearisation, ACopyAndAReloadKeepThePoints)
{
    SetPoints({ { 0, 0 }, { 10, 100 }, { 20, 0 } });
    In(15);
    // A copy (saved and read back as the tree's records) evaluates at its start.
    TNod* copy = block->Duplicate("F0002");
    ASSERT_NE(copy, nullptr);
    auto* twin = copy->As<TNodFnctLinearisation>();
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->Count(), 3);
    EXPECT_EQ(twin->GetPropDouble(TNodFnctLinearisation::XId(3)), 20);
    EXPECT_EQ(twin->GetPropDouble(TNodFnctLinearisation::YId(2)), 100);
    EXPECT_EQ(twin->ChildByName("X4"), nullptr);
    std::size_t points = 0;
    for (TNod* child = twin->FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->ID() >= TNodFnctLinearisation::kPropFirstPoint) ++points;
    EXPECT_EQ(points, 6U) << "no point made twice";
    Cycle();
    Cycle();
    EXPECT_DOUBLE_EQ(twin->GetPropDouble(TNodFnctLinearisation::kPropOut), 50);
}

TEST_F(FnctLinearisation, PageShowsEachPointInOneRowAndItsButtonsChangeTheCount)
{
    auto* shown = Block<TNodFnctLinearisation>("F0001");
    std::string page = Page(Url(*shown), 3);
    EXPECT_THAT(page, HasSubstr("F0001: Function Linearization"));
    EXPECT_THAT(page, HasSubstr("class=\"FnctPoint\"><td><b>X1</b></td><td>"));
    EXPECT_THAT(page, Not(HasSubstr("<b>DynVarCount</b>")));
    EXPECT_THAT(page, HasSubstr("name=\"BP_25\"")) << "the add button";
    EXPECT_THAT(page, Not(HasSubstr("name=\"BP_26\""))) << "dimmed at two points";
    EXPECT_THAT(page, HasSubstr("Add a point"));
    (void)Page(Url(*shown), 3, "BP_25=1");
    EXPECT_EQ(shown->Count(), 3);
    (void)Page(Url(*shown), 2, "BP_25=1");
    EXPECT_EQ(shown->Count(), 3) << "below the write level";
    page = Page(Url(*shown), 3);
    EXPECT_THAT(page, HasSubstr("<b>Y3</b>"));
    EXPECT_THAT(page, HasSubstr("name=\"BP_26\""));
    // Points typed on the page, posted with Validate: the page's evaluation sorts them.
    const std::string x2 = shown->ChildById(TNodFnctLinearisation::XId(2))->GetRootPath();
    const std::string x3 = shown->ChildById(TNodFnctLinearisation::XId(3))->GetRootPath();
    (void)Page(Url(*shown), 3, x2 + "=7,5&" + x3 + "=2,5&BP_12=1");
    EXPECT_EQ(shown->GetPropDouble(TNodFnctLinearisation::XId(2)), 2.5);
    EXPECT_EQ(shown->GetPropDouble(TNodFnctLinearisation::XId(3)), 7.5);
    (void)Page(Url(*shown), 3, "BP_26=1");
    EXPECT_EQ(shown->Count(), 2);
}

TEST(FnctLinearisationFuzz, PointTextsNeverBreakTheTable)
{
    FuzzRandomRounds(&FuzzLinearisation, FuzzSeeds("fuzz_linearisation"), 0x11ea, 3000);
}

} // namespace

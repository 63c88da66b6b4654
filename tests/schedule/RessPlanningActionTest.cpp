/*
 * Checks a resource that holds a list of dated texts and shows the latest one whose time has come.
 * The tests import tab-separated lines into the list, move the fixture's clock, then read index,
 * count, caption, value and witness back from the resource. Actions are numbered from 1 in order
 * of time, so index 0 means that none is current. Import merges into the list already there, and
 * the export text doubles as the saved form.
 */
#include "entries/FuzzPlanning.h"
#include "entries/FuzzSeeds.h"
#include "schedule/PlanningFixture.h"
#include "schedule/Ress_PlanningAction.h"

#include <string>

namespace {

namespace P = TRessPlanningActionProp;

// Import needs this line first: without it the action lines are ignored. The last column may be
// left out on import; export fills it with the action's number.
constexpr char kHeader[] = "Year\tMonth\tDay\tHour\tMinute\tSecond\tLegend=Value\tIndex\r\n";

class RessPlanningAction : public TPlanningTest {
protected:
    TNodRessPlanningAction* Actions()
    {
        auto* ress = Make<TNodRessPlanningAction>();
        // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_NE(ress, nullptr);
        EXPECT_NE(ress->List(), nullptr);
        return ress;
    }
    static void Import(TNodPropPlanningAction& list, const std::string& text)
    {
        TBuffer buffer(0, 0);
        buffer.AddStr(text);
        // True is expected even for text that adds nothing, such as a lone header, so the tests
        // judge an import by Count.
        EXPECT_TRUE(list.ImportText(&buffer));
    }
    static std::string Export(TNodPropPlanningAction& list)
    {
        TBuffer buffer(0, 0);
        list.ExportText(buffer);
        return buffer.ToString();
    }
};

TEST_F(RessPlanningAction, EmptyListGivesNothing)
{
    auto* ress = Actions();
    At(2024, 5, 1, 10, 0);
    PastStart();
    EXPECT_EQ(ress->GetPropLong(P::ActionIndex), 0);
    EXPECT_EQ(ress->GetPropLong(P::ActionCount), 0);
    EXPECT_EQ(ress->GetPropText(P::Caption), "");
    EXPECT_EQ(ress->GetPropText(P::Value), "");
}

TEST_F(RessPlanningAction, ActionsFireAtTheirSecondWithAOneSecondPulse)
{
    auto* ress = Actions();
    Import(*ress->List(),
        std::string(kHeader) + "2024\t05\t01\t12\t00\t00\tNoon=12\t2\r\n2024\t05\t01\t08\t00\t00\tMorning=8\t1\r\n");
    At(2024, 5, 1, 7, 59, 59);
    PastStart();
    EXPECT_EQ(ress->GetPropLong(P::ActionCount), 2);
    EXPECT_EQ(ress->GetPropLong(P::ActionIndex), 1);
    At(2024, 5, 1, 10, 0);
    Advance(1000);
    EXPECT_EQ(ress->GetPropLong(P::ActionIndex), 1);
    EXPECT_EQ(ress->GetPropText(P::Caption), "Morning");
    EXPECT_EQ(ress->GetPropText(P::Value), "8");
    // Morning is still current, but its pulse belonged to 08:00:00 and is long over.
    EXPECT_FALSE(ress->WitnessInput());
    At(2024, 5, 1, 11, 59, 59);
    Advance(500);
    EXPECT_EQ(ress->GetPropLong(P::ActionIndex), 1);
    Advance(600); // 12:00:00
    EXPECT_EQ(ress->GetPropLong(P::ActionIndex), 2);
    EXPECT_EQ(ress->GetPropText(P::Caption), "Noon");
    EXPECT_TRUE(ress->WitnessInput());
    Advance(1000); // 12:00:01
    EXPECT_FALSE(ress->WitnessInput());
    EXPECT_EQ(ress->GetValueText(), "Noon");
    ASSERT_TRUE(ress->SetPropBool(P::CaptAndValue, true));
    EXPECT_EQ(ress->GetValueText(), "Noon=12");
}

TEST_F(RessPlanningAction, ImportMergesCarriesOverAndReplaces)
{
    auto* ress = Actions();
    TNodPropPlanningAction& list = *ress->List();
    // The blank year, month and day of the second line are taken from the line before, which gives
    // 2024-05-01 09:00:00.
    Import(list, std::string(kHeader) + "2024\t5\t1\t8\t0\t0\tFirst=1\r\n\t\t\t9\t\t\tSecond=2\r\n");
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.TimeAt(2), PartsToSeconds(2024, 5, 1, 9, 0, 0, 0));
    // Same moment: the text is replaced, the count stays.
    Import(list, std::string(kHeader) + "2024\t05\t01\t09\t00\t00\tReplaced\r\n\r\n");
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.TextAt(2), "Replaced");
    // Long texts are cut; parts out of range are clamped.
    Import(list, std::string(kHeader) + "2024\t13\t40\t25\t70\t70\t" + std::string(40, 'x') + "\r\n");
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.TextAt(3), std::string(31, 'x'));
    // Month 13 becomes 12, day 40 becomes 31, hour 25 becomes 23, minute and second 70 become 59.
    EXPECT_EQ(list.TimeAt(3), PartsToSeconds(2024, 12, 31, 23, 59, 59, 0));
    EXPECT_EQ(Export(list),
        std::string(kHeader) + "2024\t05\t01\t08\t00\t00\tFirst=1\t1\r\n2024\t05\t01\t09\t00\t00\tReplaced\t2\r\n"
            + "2024\t12\t31\t23\t59\t59\t" + std::string(31, 'x') + "\t3\r\n");
    // Without the header, or a header alone: nothing.
    Import(list, "2030\t01\t01\t00\t00\t00\tLost\r\n2030\t01\t02\t00\t00\t00\tLost\r\n");
    Import(list, kHeader);
    Import(list, "");
    EXPECT_EQ(list.Count(), 3u);
    TPlanningAction action;
    // With three actions the valid numbers are 1 to 3; a refused Get leaves the time at 0.
    EXPECT_FALSE(list.Get(0, action));
    EXPECT_FALSE(list.Get(4, action));
    EXPECT_EQ(action.time, 0);
    EXPECT_TRUE(list.Get(1, action));
    EXPECT_EQ(action.text, "First=1");
}

TEST_F(RessPlanningAction, ClearInputEmptiesTheListWithinASecond)
{
    auto* ress = Actions();
    Import(*ress->List(), std::string(kHeader) + "2024\t05\t01\t08\t00\t00\tA\r\n2024\t05\t01\t09\t00\t00\tB\r\n");
    At(2024, 5, 1, 10, 0);
    PastStart();
    EXPECT_EQ(ress->GetPropLong(P::ActionCount), 2);
    ASSERT_TRUE(ress->ChildById(P::Clear)->SetBool(true));
    Advance(1000);
    EXPECT_EQ(ress->List()->Count(), 0u);
    // The list is empty after the first second; the resource's own outputs are read only after
    // another one.
    Advance(1000);
    EXPECT_EQ(ress->GetPropLong(P::ActionCount), 0);
    EXPECT_EQ(ress->GetPropLong(P::ActionIndex), 0);
    EXPECT_EQ(ress->GetPropText(P::Caption), "");
}

TEST_F(RessPlanningAction, SavedAsItsExportText)
{
    auto* ress = Actions();
    Import(*ress->List(), std::string(kHeader) + "2024\t05\t01\t08\t00\t00\tA=1\r\n");
    TNod* list = ress->ChildById(P::List);
    QodValue value;
    ASSERT_TRUE(list->GetValue(value));
    ASSERT_NE(value.blob, nullptr);
    // This must be the very text ExportText gives: loaded into a second resource, it has to export
    // again byte for byte.
    const std::string saved = value.blob->ToString();
    auto* other = Actions();
    TBuffer copy(0, 0);
    copy.AddStr(saved);
    ASSERT_TRUE(other->ChildById(P::List)->SetBLOB(&copy));
    EXPECT_EQ(Export(*other->List()), saved);
}

TEST(PlanningFuzz, DayPlanCodecSurvivesDamagedTexts)
{
    // No expectation stands here: what counts as a failure is decided in FuzzRandomRounds and the
    // entry point passed to it.
    FuzzRandomRounds(FuzzPlanningDay, FuzzSeeds("fuzz_planning_day"), 20261215, 2000);
}

TEST(PlanningFuzz, ActionImportSurvivesDamagedTexts)
{
    FuzzRandomRounds(FuzzPlanningImport, FuzzSeeds("fuzz_planning_import"), 20261216, 1500);
}

} // namespace

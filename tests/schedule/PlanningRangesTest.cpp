#include "schedule/PlanningRanges.h"

#include "entries/FuzzPlanning.h"
#include "entries/FuzzSeeds.h"
#include "schedule/PlanningFixture.h"

#include <string>

namespace {

namespace R = TPlanningRangesProp;

class PlanningRanges : public TPlanningTest {
protected:
    TNodPlanningPlages* Ranges()
    {
        auto* s = MakeSchedule<TNodPlanningPlages>();
        s->AddOrRemovePeriod("Comfort=21", true);
        return s;
    }
    static std::string Write(TNodPlanningDayPlg& day, std::string_view text)
    {
        EXPECT_TRUE(day.SetValueText(text));
        return day.GetValueText();
    }
};

TEST(PlanningTimeText, ValidityAndClamping)
{
    struct TCase {
        const char* text;
        std::int32_t seconds; // -1: refused
    };
    const TCase cases[] = {
        { "08:00", 8 * 3600 },
        { " 8h30", 8 * 3600 + 1800 },
        { "23:59", 86340 },
        { "24:30", 23 * 3600 + 1800 },
        { "99:99", -1 },
        { "23:60", -1 },
        { "", 0 },
        { "7", 7 * 3600 },
        { "12:5", 12 * 3600 + 300 },
    };
    for (const TCase& c : cases) {
        const std::optional<std::int32_t> read = PlanningTimeOfText(c.text);
        EXPECT_EQ(read.value_or(-1), c.seconds) << c.text;
    }
}

TEST_F(PlanningRanges, DayTextsAreReadAndNormalised)
{
    struct TCase {
        const char* text;
        const char* normalised;
    };
    // The unset ranges are written as an explicit empty range, never as the time of the mark 9999 (02:46).
    const TCase cases[] = {
        { "08:00;12:00|14:00;24:00", "08:00;12:00|14:00;23:59|00:00;00:00|00:00;00:00" },
        { "08:00;12:00|10:00;14:00", "08:00;09:59|10:00;14:00|00:00;00:00|00:00;00:00" },
        // Cut to less than a minute by the next range: left empty, so that the text reads back the same (written
        // "10:00;10:00" it was refused at the next reading, which then lost the ranges after it).
        { "10:00;12:00|10:01;23:00|23:30;23:45", "00:00;00:00|10:01;23:00|23:30;23:45|00:00;00:00" },
        { "10:00;12:00|08:00;09:00", "10:00;12:00|00:00;00:00|00:00;00:00|00:00;00:00" },
        { "08:00;99:99", "08:00;08:01|00:00;00:00|00:00;00:00|00:00;00:00" },
        { "08:00;", "00:00;00:00|00:00;00:00|00:00;00:00|00:00;00:00" },
        // A refused range ends the reading: the ranges after it keep no time.
        { "08:00;09:00|99:99;10:00|11:00;12:00", "08:00;09:00|00:00;00:00|00:00;00:00|00:00;00:00" },
        { "1:00;2:00|3:00;4:00|5:00;6:00|7:00;8:00|9:00;10:00", "01:00;02:00|03:00;04:00|05:00;06:00|07:00;08:00" },
        // An explicit empty range (written, or "--:--" twice from the editor) is skipped, not an end.
        { "08:00;09:00|00:00;00:00|11:00;12:00", "08:00;09:00|00:00;00:00|11:00;12:00|00:00;00:00" },
        { "99:99;99:99|00:00;01:00", "00:00;00:00|00:00;01:00|00:00;00:00|00:00;00:00" },
    };
    auto* s = Ranges();
    TNodPlanningDayPlg* day = s->DayOf(0, 1);
    ASSERT_NE(day, nullptr);
    for (const TCase& c : cases) EXPECT_EQ(Write(*day, c.text), c.normalised) << c.text;
    // After a refused range, nothing stale: the third range of the refused text is unset.
    (void)Write(*day, "08:00;09:00|10:00;11:00|11:30;12:00");
    (void)Write(*day, "08:00;09:00|99:99;10:00|11:30;12:00");
    EXPECT_FALSE(TNodPlanningDayPlg::IsSet(day->Range(2)));
    EXPECT_FALSE(day->Contains(11 * 3600 + 45 * 60, 4));
    // Two ranges per period: the text holds two fields.
    ASSERT_TRUE(s->SetPropSmall(R::PlgCount, 2));
    EXPECT_EQ(Write(*day, "08:00;09:00"), "08:00;09:00|00:00;00:00");
    ASSERT_TRUE(s->SetPropSmall(R::PlgCount, 9));
    EXPECT_EQ(s->PlgCount(), 4);
}

TEST_F(PlanningRanges, OverlapsWithAnotherPeriodAreRefused)
{
    auto* s = Ranges();
    (void)Write(*s->DayOf(0, 1), "08:00;10:00");
    EXPECT_EQ(Write(*s->DayOf(1, 1), "09:00;11:00|12:00;13:00"), "00:00;00:00|12:00;13:00|00:00;00:00|00:00;00:00");
    EXPECT_EQ(s->TakeOverlap(), "Period1");
    EXPECT_EQ(s->TakeOverlap(), "");
    // Another weekday does not collide; an unset range is never tested for overlap.
    EXPECT_EQ(Write(*s->DayOf(1, 2), "09:00;11:00"), "09:00;11:00|00:00;00:00|00:00;00:00|00:00;00:00");
    (void)Write(*s->DayOf(0, 3), "02:40;02:50");
    (void)Write(*s->DayOf(1, 3), "10:00;12:00|08:00;09:00");
    EXPECT_EQ(s->TakeOverlap(), "");
}

TEST_F(PlanningRanges, StateAndActivityFollowTheRanges)
{
    auto* s = Ranges();
    // 2010-03-01 is a Monday.
    (void)Write(*s->DayOf(0, 1), "08:00;10:00");
    (void)Write(*s->DayOf(1, 1), "09:00;11:00|10:00;12:00"); // the first collides; the second stays
    At(2010, 3, 1, 7, 0);
    EXPECT_EQ(s->CurrentPeriod(), 0);
    EXPECT_EQ(s->Manual(), kPlanningAutomatic);
    EXPECT_FALSE(s->ReturnAuto());
    EXPECT_EQ(s->ChildById(TPlanningProp::Manual), nullptr);
    At(2010, 3, 1, 9, 0);
    EXPECT_EQ(s->CurrentPeriod(), 1);
    EXPECT_TRUE(s->Period(0)->ChildById(R::Activity)->GetBool());
    At(2010, 3, 1, 10, 0);
    EXPECT_EQ(s->CurrentPeriod(), 2);
    EXPECT_FALSE(s->Period(0)->ChildById(R::Activity)->GetBool());
    EXPECT_TRUE(s->Period(1)->ChildById(R::Activity)->GetBool());
    At(2010, 3, 2, 10, 0); // Tuesday: nothing
    EXPECT_EQ(s->CurrentPeriod(), 0);
    EXPECT_FALSE(s->Period(1)->ChildById(R::Activity)->GetBool());
}

TEST_F(PlanningRanges, ResourceCaptionIsOffOrThePeriod)
{
    auto* ress = Make<TNodRessPlanningPA>();
    ASSERT_NE(ress, nullptr);
    auto* s = static_cast<TNodPlanningPlages*>(ress->Schedule());
    s->AddOrRemovePeriod("Comfort=21", true);
    for (int i = 0; i < 6; ++i) s->AddOrRemovePeriod("x", true);
    EXPECT_EQ(s->PeriodCount(), 5);
    (void)Write(*s->DayOf(1, 1), "08:00;12:00");
    At(2010, 3, 1, 7, 0);
    PastStart();
    EXPECT_EQ(ress->GetPropText(TRessPlanningProp::Caption), "OFF");
    EXPECT_EQ(ress->GetPropText(TRessPlanningProp::Value), "");
    EXPECT_EQ(ress->GetValueText(), "Period : OFF");
    At(2010, 3, 1, 8, 0);
    Advance(1000);
    EXPECT_EQ(ress->Schedule()->CurrentPeriod(), 2);
    EXPECT_EQ(ress->GetPropText(TRessPlanningProp::Caption), "Comfort=21");
    EXPECT_EQ(ress->GetPropText(TRessPlanningProp::Value), "21");
    EXPECT_TRUE(ress->WitnessInput());
}

TEST(PlanningFuzz, DayTextReaderSurvivesDamagedTexts)
{
    FuzzRandomRounds(FuzzPlanningRanges, FuzzSeeds("fuzz_planning_ranges"), 20261217, 1500);
}

} // namespace

#include "kernel/K2QOD.h"
#include "schedule/PlanningFixture.h"
#include "schedule/PlanningRanges.h"
#include "support/PeerProcess.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace P = TPlanningProp;

// ---- the day plan codec ------------------------------------------------------------------------------------

TEST(PlanningDayCodec, TextsDecodeAsTheirLengthSays)
{
    struct TCase {
        std::string text;
        std::string expected; // the 96 digits read back
    };
    const std::string zeros(96, '0');
    const TCase cases[] = {
        // Digit j is the period of quarter-hour j: "F0..." gives 15 then 0.
        { "F0" + std::string(94, '0'), "F0" + std::string(94, '0') },
        { std::string(96, '1'), std::string(96, '1') },
        // Lower case and other characters count as 0; a lone last digit gives the byte 0.
        { "a1Z2" + std::string(92, '3'), "0102" + std::string(92, '3') },
        { "123", "12" + std::string(94, '0') },
        // Longer texts: the first 48 bytes.
        { std::string(96, '2') + "FFFF", std::string(96, '2') },
        { "", zeros },
        // Exactly 48 characters are the bytes themselves: "0" is 0x30, read back as "30".
        { std::string(48, '0'),
            [] {
                std::string s;
                for (int i = 0; i < 48; ++i) s += "30";
                return s;
            }() },
    };
    for (const TCase& c : cases) EXPECT_EQ(PlanningDayToText(PlanningDayFromText(c.text)), c.expected) << c.text;
}

TEST(PlanningDayCodec, QuarterHoursSitInTheirNibbles)
{
    TPlanningDayBytes bytes {};
    // Quarter-hour 1 is byte 0's high nibble, 2 its low nibble, 96 byte 47's low nibble.
    EXPECT_TRUE(PlanningDayBytesSet(bytes, 1, 0xA));
    EXPECT_TRUE(PlanningDayBytesSet(bytes, 2, 0x3));
    EXPECT_TRUE(PlanningDayBytesSet(bytes, 96, 0x7));
    EXPECT_FALSE(PlanningDayBytesSet(bytes, 96, 0x7));
    EXPECT_FALSE(PlanningDayBytesSet(bytes, 0, 1));
    EXPECT_FALSE(PlanningDayBytesSet(bytes, 97, 1));
    EXPECT_EQ(bytes[0], 0xA3);
    EXPECT_EQ(bytes[47], 0x07);
    EXPECT_EQ(PlanningDayBytesGet(bytes, 97), 0);
    // Every quarter-hour and period round-trips through the text.
    for (int q = 1; q <= 96; ++q) {
        TPlanningDayBytes one {};
        (void)PlanningDayBytesSet(one, q, q % 16);
        EXPECT_EQ(PlanningDayFromText(PlanningDayToText(one)), one) << q;
    }
}

TEST(PlanningDayCodec, QuarterOfTime)
{
    const TKernelTime day = PartsToSeconds(2010, 6, 1, 0, 0, 0, 0);
    EXPECT_EQ(PlanningQuarterOf(day), 1);
    EXPECT_EQ(PlanningQuarterOf(day + 899), 1);
    EXPECT_EQ(PlanningQuarterOf(day + 900), 2);
    EXPECT_EQ(PlanningQuarterOf(day + 86399), 96);
    EXPECT_EQ(PlanningQuarterOf(day + 86400), 1);
}

class Planning : public TPlanningTest { };

TEST_F(Planning, RangesPaintTheirQuarterHours)
{
    struct TCase {
        int sh, sm, eh, em;
        int first, last; // painted span, across midnight when last < first
    };
    const TCase cases[] = {
        { 8, 0, 12, 0, 33, 48 }, { 22, 0, 2, 0, 89, 8 }, { 0, 0, 23, 59, 1, 96 },
        { 8, 0, 8, 0, 33, 32 }, // equal times: the whole day
        { 30, 99, 25, 70, 96, 96 }, // clamped to 23:59 both
    };
    auto* plan = MakeSchedule<TNodPlanningDay>()->DayPlanAt(0);
    ASSERT_NE(plan, nullptr);
    for (const TCase& c : cases) {
        plan->Assign({});
        EXPECT_TRUE(PlanningDaySetRange(*plan, 5, c.sh, c.sm, c.eh, c.em));
        for (int q = 1; q <= 96; ++q) {
            const bool inside = c.last < c.first ? (q >= c.first || q <= c.last) : (q >= c.first && q <= c.last);
            EXPECT_EQ(plan->Get(q), inside ? 5 : 0) << c.sh << ":" << c.sm << " q" << q;
        }
    }
}

TEST_F(Planning, NewDailyScheduleIsInactiveAllDay)
{
    auto* s = MakeSchedule<TNodPlanningDay>();
    EXPECT_EQ(s->GetPropText(P::Day), std::string(96, '0'));
    EXPECT_EQ(s->PeriodText(0), "Inactive");
    EXPECT_EQ(s->PeriodText(1), "Active");
    EXPECT_EQ(s->Manual(), kPlanningAutomatic);
    At(2010, 3, 4, 10, 0);
    EXPECT_EQ(s->CurrentPeriod(), 0);
    EXPECT_FALSE(s->IsValueSaved());
    EXPECT_EQ(s->Identifier().substr(0, 3), "Pl_");
    EXPECT_NE(MakeSchedule<TNodPlanningDay>("Other")->Identifier(), s->Identifier());
}

TEST_F(Planning, DailyFollowsItsPlanAcrossMinutesAndMidnight)
{
    auto* s = MakeSchedule<TNodPlanningDay>();
    ASSERT_TRUE(s->SetPropText(P::Day, "F0" + std::string(94, '0')));
    At(2010, 3, 4, 23, 59, 59);
    EXPECT_EQ(s->CurrentPeriod(), 0);
    Advance(1000); // 00:00:00: quarter-hour 1, period 15
    EXPECT_EQ(s->CurrentPeriod(), 15);
    Advance(15 * 60 * 1000);
    EXPECT_EQ(s->CurrentPeriod(), 0);
    // A plan changed mid-minute is used at once (the change makes the schedule dirty).
    ASSERT_TRUE(s->SetPropText(P::Day, PlanText(1, 1, 96)));
    Advance(1000);
    EXPECT_EQ(s->CurrentPeriod(), 1);
}

TEST_F(Planning, WeeklyUsesTheWeekdaysPlan)
{
    auto* s = MakeSchedule<TNodPlanningWeek>();
    for (int w = 1; w <= 7; ++w) ASSERT_TRUE(s->SetPropText(P::Monday + w - 1, PlanText(w, 1, 96)));
    // 2010-03-01 is a Monday.
    for (int day = 1; day <= 7; ++day) {
        At(2010, 3, day, 12, 0);
        EXPECT_EQ(s->CurrentPeriod(), day) << day;
    }
    // The whole week painted, then Tuesday 22:00 to Wednesday 02:00.
    s->FillStates(0, {}, true, {});
    DateRec start;
    start.day = 2;
    start.hour = 22;
    DateRec end;
    end.day = 3;
    end.hour = 2;
    s->FillStates(4, start, false, end);
    EXPECT_EQ(s->WeekdayPlan(2)->GetValueText(), PlanText(4, 89, 96));
    EXPECT_EQ(s->WeekdayPlan(3)->GetValueText(), PlanText(4, 1, 8));
    EXPECT_EQ(s->WeekdayPlan(1)->GetValueText(), std::string(96, '0'));
}

TEST_F(Planning, ManualHoldsUntilThePlanChangesWithReturnAuto)
{
    auto* s = MakeSchedule<TNodPlanningDay>();
    ASSERT_TRUE(s->SetPropText(P::Day, PlanText(1, 33, 48))); // Active 08:00 to 12:00
    At(2010, 3, 4, 7, 0);
    ASSERT_TRUE(s->SetPropSmall(P::Manual, 3));
    ASSERT_TRUE(s->SetPropBool(P::ReturnAuto, true));
    EXPECT_EQ(s->CurrentPeriod(), 3);
    Advance(30 * 60 * 1000);
    EXPECT_EQ(s->CurrentPeriod(), 3);
    Advance(31 * 60 * 1000); // 08:01: the plan went to 1
    EXPECT_EQ(s->Manual(), kPlanningAutomatic);
    EXPECT_EQ(s->CurrentPeriod(), 1);
    // Without ReturnAuto the override stays; back to automatic by -1 (255).
    ASSERT_TRUE(s->SetPropBool(P::ReturnAuto, false));
    ASSERT_TRUE(s->SetPropSmall(P::Manual, 2));
    Advance(5 * 60 * 60 * 1000);
    EXPECT_EQ(s->CurrentPeriod(), 2);
    ASSERT_TRUE(s->SetPropSmall(P::Manual, -1));
    EXPECT_EQ(s->CurrentPeriod(), 0);
}

TEST_F(Planning, ReturnAutoCountsFromTheToggleNotFromAnEarlierChange)
{
    auto* s = MakeSchedule<TNodPlanningDay>();
    ASSERT_TRUE(s->SetPropText(P::Day, PlanText(1, 33, 48) + ""));
    ASSERT_TRUE(s->SetPropText(P::Day, [] {
        std::string t = PlanText(1, 33, 48);
        for (int q = 57; q <= 64; ++q) t[q - 1] = '2'; // 14:00 to 16:00 in 2
        return t;
    }()));
    At(2010, 3, 4, 7, 0);
    ASSERT_TRUE(s->SetPropSmall(P::Manual, 3)); // held from 07:00 (plan 0)
    Advance(2 * 60 * 60 * 1000); // 09:00: the plan changed to 1 meanwhile, no ReturnAuto
    EXPECT_EQ(s->CurrentPeriod(), 3);
    ASSERT_TRUE(s->SetPropBool(P::ReturnAuto, true)); // the return waits for the next change
    Advance(60 * 1000);
    EXPECT_EQ(s->CurrentPeriod(), 3);
    Advance(3 * 60 * 60 * 1000); // 12:01: the plan went back to 0
    EXPECT_EQ(s->CurrentPeriod(), 0);
    EXPECT_EQ(s->Manual(), kPlanningAutomatic);
}

TEST_F(Planning, AdvanceSwitchesEarlyIntoAndOutOfThePeriod)
{
    auto* s = MakeSchedule<TNodPlanningDay>();
    ASSERT_TRUE(s->SetPropText(P::Day, PlanText(1, 33, 68))); // 1 from 08:00 to 17:00
    ASSERT_TRUE(s->SetPropLong(P::AdvTimeStart, 60));
    ASSERT_TRUE(s->SetPropLong(P::AdvTimeStop, 15));
    ASSERT_TRUE(s->SetPropSmall(P::AdvPeriod, 1));
    At(2010, 3, 4, 6, 58);
    ASSERT_TRUE(s->SetPropBool(P::Advance, true));
    EXPECT_EQ(s->AdvMode(), 0);
    Advance(60 * 1000); // 06:59
    EXPECT_EQ(s->AdvMode(), 0);
    Advance(60 * 1000); // 07:00
    EXPECT_EQ(s->AdvMode(), 1);
    EXPECT_EQ(s->CurrentPeriod(), 0);
    Advance((9 * 60 + 44) * 60 * 1000); // 16:44
    EXPECT_EQ(s->AdvMode(), 1);
    Advance(60 * 1000); // 16:45
    EXPECT_EQ(s->AdvMode(), 0);
    EXPECT_EQ(s->CurrentPeriod(), 1);
    // Values are clamped.
    ASSERT_TRUE(s->SetPropLong(P::AdvTimeStart, 5000));
    EXPECT_EQ(s->AdvTimeStart(), 1440);
    ASSERT_TRUE(s->SetPropSmall(P::AdvPeriod, 40));
    EXPECT_EQ(s->AdvPeriod(), 14);
}

TEST_F(Planning, AdvanceEndsWhenTheClockJumpsOverTheExit)
{
    auto* s = MakeSchedule<TNodPlanningDay>();
    ASSERT_TRUE(s->SetPropText(P::Day, PlanText(1, 33, 48)));
    ASSERT_TRUE(s->SetPropSmall(P::AdvPeriod, 1));
    ASSERT_TRUE(s->SetPropLong(P::AdvTimeStart, 30));
    At(2010, 3, 4, 9, 0);
    ASSERT_TRUE(s->SetPropBool(P::Advance, true));
    EXPECT_EQ(s->AdvMode(), 1);
    At(2010, 3, 4, 15, 0); // the exit at 12:00 was never seen
    EXPECT_EQ(s->AdvMode(), 0);
}

TEST_F(Planning, PeriodsAddRemoveAndTexts)
{
    auto* s = MakeSchedule<TNodPlanningDay>();
    for (int i = 0; i < 20; ++i) s->AddOrRemovePeriod("x=" + std::to_string(i), true);
    EXPECT_EQ(s->PeriodCount(), 15);
    EXPECT_EQ(s->PeriodText(14), "x=12");
    s->ClearPeriods();
    EXPECT_EQ(s->PeriodCount(), 2);
    s->SetPeriodText(1, "Comfort=21");
    EXPECT_EQ(PlanningLabelOf(s->PeriodText(1)), "Comfort");
    EXPECT_EQ(PlanningValueOf(s->PeriodText(1)), "21");
    struct TCase {
        std::int8_t kind;
        std::string legend;
    };
    for (const TCase& c : { TCase { 0, "Comfort=21" }, TCase { 1, "Comfort" }, TCase { 2, "21" } }) {
        ASSERT_TRUE(s->SetPropSmall(P::Kind, c.kind));
        EXPECT_EQ(s->LegendText(1), c.legend);
        EXPECT_EQ(s->LegendText(0), "Inactive"); // no "=": whole
    }
    EXPECT_EQ(s->PeriodText(9), "");
}

TEST_F(Planning, YearTableLayoutAndBadData)
{
    auto* s = MakeSchedule<TNodPlanningYear>();
    EXPECT_EQ(s->DayTypeCount(), 2); // TD0 and TD1 made at start
    // 29 February 2008: day 60 of year offset 8, the high nibble of byte 183 + 29.
    EXPECT_TRUE(s->SetDayType(8, 60, 9));
    EXPECT_EQ(s->Table()[183 + 29], 0x90);
    EXPECT_TRUE(s->SetDayType(8, 59, 3));
    EXPECT_EQ(s->Table()[183 + 29], 0x93);
    // Outside the years and days: 0 and no change.
    EXPECT_FALSE(s->SetDayType(6, 1, 1));
    EXPECT_FALSE(s->SetDayType(50, 1, 1));
    EXPECT_FALSE(s->SetDayType(10, 367, 1));
    EXPECT_FALSE(s->SetDayType(10, 0, 1));
    EXPECT_EQ(s->DayType(50, 1), 0);
    TBuffer* data = s->GetPropBLOB(P::YearData);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Size(), kPlanningDataSize);
    // A Data of another size is ignored; one of the right size replaces the table.
    TBuffer wrong(0, 0);
    wrong.AddStr(std::string(7868, '\x11'));
    EXPECT_FALSE(s->SetPropBLOB(P::YearData, &wrong));
    EXPECT_EQ(s->DayType(8, 60), 9);
    TBuffer right(0, 0);
    right.AddStr(std::string(kPlanningDataSize, '\x21'));
    EXPECT_TRUE(s->SetPropBLOB(P::YearData, &right));
    EXPECT_EQ(s->DayType(8, 60), 2);
    EXPECT_EQ(s->DayType(8, 59), 1);
}

TEST_F(Planning, YearlyFollowsTheClockAcrossTheNewYear)
{
    auto* s = MakeSchedule<TNodPlanningYear>();
    s->AddOrRemoveDayType("d2", true);
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(s->DayTypeNode(n)->Day()->SetValueText(PlanText(n + 4, 1, 96)));
    ASSERT_TRUE(s->SetDayType(10, 365, 1)); // 31 December 2010
    ASSERT_TRUE(s->SetDayType(11, 1, 2)); // 1 January 2011
    At(2010, 12, 31, 23, 59, 58);
    EXPECT_EQ(s->CurrentPeriod(), 5);
    Advance(2000);
    EXPECT_EQ(s->CurrentPeriod(), 6);
    At(2011, 1, 2, 0, 0, 1); // 2 January: day type 0
    EXPECT_EQ(s->CurrentPeriod(), 4);
}

TEST_F(Planning, DayTypesAddAndRemoveWithinTheirBounds)
{
    auto* s = MakeSchedule<TNodPlanningYear>();
    EXPECT_EQ(s->DayTypeNode(0)->GetValueText(), "Planning1");
    for (int i = 0; i < 20; ++i) s->AddOrRemoveDayType("d", true);
    EXPECT_EQ(s->DayTypeCount(), 15);
    for (int i = 0; i < 20; ++i) s->AddOrRemoveDayType("", false);
    EXPECT_EQ(s->DayTypeCount(), 2);
}

// ---- the calendar of 2007 to 2049, with Python's datetime and calendar as oracle --------------------------

struct TOracle {
    struct TDay {
        int year, month, day, yday, weekday;
    };
    struct TYear {
        int march, october;
        bool leap;
    };
    std::vector<TDay> days;
    std::map<int, TYear> years;
};

TOracle ReadOracle()
{
    TOracle oracle;
    TPeerProcess peer({ "/usr/bin/python3", PeerScriptPath("calendar_oracle.py") });
    if (!peer.WaitDone(60) || peer.ExitCode() != 0) return oracle;
    std::istringstream lines(peer.Output());
    for (std::string kind; lines >> kind;) {
        if (kind == "D") {
            TOracle::TDay d {};
            lines >> d.year >> d.month >> d.day >> d.yday >> d.weekday;
            oracle.days.push_back(d);
        } else {
            int year = 0, leap = 0;
            TOracle::TYear y {};
            lines >> year >> y.march >> y.october >> leap;
            y.leap = leap != 0;
            oracle.years[year] = y;
        }
    }
    return oracle;
}

TEST_F(Planning, YearTablesFollowTheCalendarFrom2007To2049)
{
    const TOracle oracle = ReadOracle();
    ASSERT_EQ(oracle.days.size(), 15706u); // 43 years, 11 of them leap
    auto* year = MakeSchedule<TNodPlanningYear>("Year");
    auto* week = MakeSchedule<TNodPlanningWeek>("Week");
    for (int n = 2; n < 15; ++n) year->AddOrRemoveDayType("d" + std::to_string(n), true);
    for (int n = 0; n < 15; ++n) ASSERT_TRUE(year->DayTypeNode(n)->Day()->SetValueText(PlanText(n, 1, 96)));
    for (int w = 1; w <= 7; ++w) ASSERT_TRUE(week->SetPropText(P::Monday + w - 1, PlanText(w, 1, 96)));
    // Every day gets a day type of its own number of the year, written as the calendar editor writes it.
    for (const TOracle::TDay& d : oracle.days)
        EXPECT_TRUE(year->SetDayType(d.year - 2000, d.yday, d.yday % 15) || d.yday % 15 == 0);
    int mismatches = 0;
    for (const TOracle::TDay& d : oracle.days) {
        const TKernelTime noon = PartsToSeconds(d.year, d.month, d.day, 12, 0, 0, 0);
        const TKernelTime late = PartsToSeconds(d.year, d.month, d.day, 23, 59, 59, 0);
        if (year->StateAt(noon) != d.yday % 15 || year->StateAt(late) != d.yday % 15) ++mismatches;
        if (week->StateAt(noon) != d.weekday) ++mismatches;
        if (mismatches == 1) {
            ADD_FAILURE() << d.year << "-" << d.month << "-" << d.day;
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Leap years have day 366; common years read day 366 as the next year's first day type slot, never used.
    for (const auto& [y, info] : oracle.years) EXPECT_EQ(DayOfYearOf(y, 12, 31), info.leap ? 366 : 365) << y;
    // Outside the table: day type 0.
    EXPECT_EQ(year->StateAt(PartsToSeconds(2050, 1, 2, 12, 0, 0, 0)), 0);
    EXPECT_EQ(year->StateAt(PartsToSeconds(2006, 12, 31, 12, 0, 0, 0)), 0);
}

TEST_F(Planning, EvaluationFollowsTheSummerTimeSwitch)
{
    const TOracle oracle = ReadOracle();
    ASSERT_EQ(oracle.years.size(), 43u);
    SetTimeZone(1);
    SetSummerHour(true);
    auto* s = MakeSchedule<TNodPlanningDay>();
    std::string plan(96, '0');
    for (int q = 1; q <= 96; ++q) plan[static_cast<std::size_t>(q - 1)] = "0123456789ABCDE"[q % 15];
    ASSERT_TRUE(s->SetPropText(P::Day, plan));
    for (const auto& [y, info] : oracle.years) {
        // 00:59:30 UTC on the last Sunday of March is 01:59:30 local (quarter 8); a minute later, 03:00:30
        // (quarter 13): the hour from 02:00 is skipped.
        clock.SetKernelTime(PartsToSeconds(y, 3, info.march, 0, 59, 30, 0));
        Advance(10);
        EXPECT_EQ(s->CurrentPeriod(), 8) << y;
        Advance(60 * 1000);
        EXPECT_EQ(s->CurrentPeriod(), 13 % 15) << y;
        // 00:59:30 UTC on the last Sunday of October is 02:59:30 summer time; a minute later 02:00:30 winter.
        clock.SetKernelTime(PartsToSeconds(y, 10, info.october, 0, 59, 30, 0));
        Advance(10);
        EXPECT_EQ(s->CurrentPeriod(), 12) << y;
        Advance(60 * 1000);
        EXPECT_EQ(s->CurrentPeriod(), 9) << y;
    }
}

} // namespace

namespace {

// Every node under a schedule as "relative path = value text", in tree order; the day of a schedule by time
// ranges by its ranges (one never written reads "", and as its explicit empty ranges once loaded).
void Describe(TNod& node, const std::string& prefix, std::vector<std::string>& out)
{
    std::string value = node.GetValueText();
    if (const auto* day = node.As<TNodPlanningDayPlg>()) {
        value.clear();
        for (int i = 0; i < kPlanningRangesMax; ++i)
            value += std::to_string(day->Range(i).first) + ";" + std::to_string(day->Range(i).second) + "|";
    }
    out.push_back(prefix + " = " + value);
    for (TNod* child = node.FirstChild(); child != nullptr; child = child->NextSibling())
        Describe(*child, prefix + "." + std::string(child->GetName()), out);
}

} // namespace

TEST_F(Planning, SchedulesComeBackWholeFromASavedTree)
{
    auto* week = MakeSchedule<TNodPlanningWeek>("Week");
    ASSERT_TRUE(week->WeekdayPlan(3)->SetValueText(PlanText(1, 33, 48)));
    week->SetPeriodText(1, "Comfort=21");
    week->AddOrRemovePeriod("Eco=17", true);
    ASSERT_TRUE(week->WeekdayPlan(7)->SetValueText(PlanText(2, 1, 96)));
    ASSERT_TRUE(week->SetPropSmall(P::Manual, 2));
    ASSERT_TRUE(week->SetPropBool(P::ReturnAuto, true));
    ASSERT_TRUE(week->SetPropBool(P::Advance, true));
    ASSERT_TRUE(week->SetPropLong(P::AdvTimeStart, 45));
    auto* year = MakeSchedule<TNodPlanningYear>("Year");
    year->AddOrRemoveDayType("Holiday", true);
    ASSERT_TRUE(year->DayTypeNode(2)->Day()->SetValueText(PlanText(1, 1, 96)));
    ASSERT_TRUE(year->SetDayType(8, 60, 2)); // 29 February 2008
    ASSERT_TRUE(year->SetDayType(49, 365, 1)); // the table's last year
    ASSERT_TRUE(year->SetPropBool(P::YearSunday, true));
    auto* ranges = MakeSchedule<TNodPlanningPlages>("Ranges");
    ASSERT_TRUE(ranges->DayOf(0, 1)->SetValueText("08:00;10:00|14:00;16:30"));
    Advance(1000);
    std::vector<std::string> before;
    Describe(*holder, "S", before);

    TBuffer saved;
    ASSERT_TRUE(root->WriteQOD(saved, true));
    TNodRootOwner other = TNodRoot::Create(false);
    other->SetRegistry(&registry);
    saved.Seek(0);
    ASSERT_TRUE(other->LoadFromBuffer(saved));
    TNod* loaded = other->FindPath(":S");
    ASSERT_NE(loaded, nullptr);
    std::vector<std::string> after;
    Describe(*loaded, "S", after);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]);
    auto* back = other->FindPath(":S.Year")->As<TNodPlanningYear>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Table(), year->Table()) << "the year table, byte for byte";
    EXPECT_EQ(back->DayType(8, 60), 2);
    EXPECT_EQ(back->DayType(49, 365), 1);
    EXPECT_EQ(other->FindPath(":S.Week")->As<TNodPlanning>()->Manual(), 2);
}

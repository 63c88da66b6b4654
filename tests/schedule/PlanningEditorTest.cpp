// The schedule editors through the web server's own dispatch: what the pages write for the script library,
// and what posted codes change (only a POST, and only by a user who may write the schedule).
#include "html/HTMLText.h"
#include "resources/RessPageFixture.h"
#include "schedule/Planning.h"
#include "schedule/PlanningRanges.h"
#include "schedule/Ress_Planning.h"
#include "schedule/Ress_PlanningAction.h"

#include <string>

namespace {

namespace S = TPlanningProp;

class PlanningEditor : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        RegisterScheduleClasses(registry);
    }
    template <class T> T* Resource()
    {
        T* ress = Make<T>();
        EXPECT_NE(ress, nullptr);
        Advance(3000);
        return ress;
    }
    std::string Post(std::uint32_t session, const TNod& node, std::int32_t tab, const std::string& body)
    {
        return Page(session, node, tab, {}, body);
    }
};

TEST_F(PlanningEditor, WeeklyEditorWritesRowsPaletteAndScripts)
{
    auto* ress = Resource<TNodRessPlanningH>();
    const std::string page = Page(Session(admin), *ress, 10);
    for (int day = 1; day <= 7; ++day) {
        const std::string code = "C_0" + std::to_string(day) + "040000";
        EXPECT_NE(page.find("name=\"" + code + "\" value=\"" + std::string(96, '0') + "\""), std::string::npos) << code;
    }
    for (const char* part : { "id=\"03040000:96\"", "class=\"WHR0\"", "id=\"CCH0\"", "name=\"C_99990000\"",
             "id=\"CD0\"", "id=\"Qor0\"", "WPInit0()", "function WPSA0()", "WDA('01040000:0','','','')",
             "WPDA('C_07040000','0')", "LIB.js-1883694", "id=\"C_99980000\"", "name=\"C_99950000\"", "Wednesday" })
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // A period with an empty text has no palette cell and no option.
    ress->Schedule()->AddOrRemovePeriod("", true);
    const std::string again = Page(Session(admin), *ress, 10);
    EXPECT_EQ(again.find("WPM(this,&#39;2&#39;)"), std::string::npos);
    EXPECT_NE(again.find("WPM(this,&#39;1&#39;)"), std::string::npos);
}

TEST_F(PlanningEditor, PostedRowsChangeThePlansOnlyByAPostOfAWriter)
{
    auto* ress = Resource<TNodRessPlanningH>();
    auto* week = static_cast<TNodPlanningWeek*>(ress->Schedule());
    const std::string ones(96, '1');
    const std::string body = "C_03040000=" + ones + "&C_99980000=Enable";
    // A GET with the same fields in its query changes nothing; neither does a guest's POST.
    (void)Page(Session(admin), *ress, 10, body);
    (void)Post(Session(guest), *ress, 10, body);
    EXPECT_EQ(week->WeekdayPlan(3)->GetValueText(), std::string(96, '0'));
    (void)Post(Session(admin), *ress, 10, body);
    EXPECT_EQ(week->WeekdayPlan(3)->GetValueText(), ones);
    EXPECT_EQ(week->WeekdayPlan(2)->GetValueText(), std::string(96, '0'));
    // Lower case reads as digits; other characters as 0; beyond 96 ignored.
    (void)Post(Session(admin), *ress, 10, "C_01040000=ab" + std::string(94, 'z') + "55");
    EXPECT_EQ(week->WeekdayPlan(1)->GetValueText(), "AB" + std::string(94, '0'));
    // Out of range: a row 8, a month part, a paint state of 256 or more: nothing.
    (void)Post(Session(admin), *ress, 10, "C_08040000=" + ones + "&C_03050000=" + std::string(96, '2'));
    EXPECT_EQ(week->WeekdayPlan(3)->GetValueText(), ones);
    (void)Post(Session(admin), *ress, 10, "C_99990000=300");
    EXPECT_EQ(week->PaintState(), 0);
    (void)Post(Session(admin), *ress, 10, "C_99990000=3&C_99970000=All");
    EXPECT_EQ(week->PaintState(), 3);
    EXPECT_EQ(week->WeekdayPlan(7)->GetValueText(), std::string(96, '3'));
}

TEST_F(PlanningEditor, ManualSelectAndReturnAuto)
{
    auto* ress = Resource<TNodRessPlanningQ>();
    TNodPlanning* schedule = ress->Schedule();
    (void)Post(Session(admin), *ress, 10, "C_99950000=1&C_99940000=TRUE");
    EXPECT_EQ(schedule->Manual(), 1);
    EXPECT_TRUE(schedule->ReturnAuto());
    EXPECT_EQ(schedule->CurrentPeriod(), 1);
    (void)Post(Session(admin), *ress, 10, "C_99950000=300");
    EXPECT_EQ(schedule->Manual(), 1);
    (void)Post(Session(admin), *ress, 10, "C_99950000=-1");
    EXPECT_EQ(schedule->Manual(), kPlanningAutomatic);
    EXPECT_EQ(schedule->CurrentPeriod(), 0);
    // The period texts on the Parameters tab (code 9996, the period in the second number).
    (void)Post(Session(admin), *ress, 13, "C_99960001=  Comfort=21");
    EXPECT_EQ(schedule->PeriodText(1), "Comfort=21");
    (void)Post(Session(admin), *ress, 13, "BP_25=Add");
    EXPECT_EQ(schedule->PeriodCount(), 3);
}

TEST_F(PlanningEditor, CalendarRowsUseTheSessionYear)
{
    auto* ress = Resource<TNodRessPlanningA>();
    auto* year = static_cast<TNodPlanningYear*>(ress->Schedule());
    const std::uint32_t session = Session(admin);
    const std::string page = Page(session, *ress, 11);
    EXPECT_NE(page.find("name=\"C_99930000\""), std::string::npos);
    EXPECT_NE(page.find("id=\"00050000:31\""), std::string::npos);
    EXPECT_NE(page.find("class=\"WHA0\""), std::string::npos);
    (void)Post(session, *ress, 11, "C_99930000=10");
    (void)Post(session, *ress, 11, "C_00050000=" + std::string(31, '2'));
    for (int day = 1; day <= 31; ++day) EXPECT_EQ(year->DayType(10, day), 2) << day;
    EXPECT_EQ(year->DayType(10, 32), 0);
    // A year out of range is not taken; a month 13 changes nothing.
    (void)Post(session, *ress, 11, "C_99930000=60");
    (void)Post(session, *ress, 11, "C_00060000=" + std::string(29, '3'));
    EXPECT_EQ(year->DayType(10, 32), 3);
    (void)Post(session, *ress, 11, "C_00170000=" + std::string(31, '4'));
    EXPECT_EQ(year->DayType(10, 1), 2);
    // The day type table: row r is day type r - 1.
    (void)Post(session, *ress, 12, "C_02040000=" + std::string(96, '5'));
    EXPECT_EQ(year->DayTypeNode(1)->Day()->GetValueText(), std::string(96, '5'));
    // The Days tab adds and removes day types.
    (void)Post(session, *ress, 32, "BP_27=Add");
    EXPECT_EQ(year->DayTypeCount(), 3);
}

TEST_F(PlanningEditor, ActionListExportsAndClearsByPostsOfItsParametersTab)
{
    auto* ress = Resource<TNodRessPlanningAction>();
    TBuffer text(0, 0);
    text.AddStr("Year\tMonth\tDay\tHour\tMinute\tSecond\tLegend=Value\tIndex\r\n2024\t05\t01\t08\t00\t00\tA=1\r\n");
    ASSERT_TRUE(ress->List()->ImportText(&text));
    const std::uint32_t session = Session(admin);
    const std::string parameters = Page(session, *ress, 13);
    for (const char* part : { "Number&nbsp;of&nbsp;actions", "Erase&nbsp;action&nbsp;list",
             "Export&nbsp;action&nbsp;list", "BP_25", "BP_26", "R00001-24" })
        EXPECT_NE(parameters.find(part), std::string::npos) << part;
    const std::string exported = Post(session, *ress, 13, "BP_26=Export");
    EXPECT_EQ(exported,
        "Year\tMonth\tDay\tHour\tMinute\tSecond\tLegend=Value\tIndex\r\n2024\t05\t01\t08\t00\t00\tA=1\t1\r\n");
    EXPECT_TRUE(last->AttachmentName().ends_with("Export.Txt")) << last->AttachmentName();
    // The guest may not clear it; a GET does not either.
    (void)Post(Session(guest), *ress, 13, "BP_25=Clear");
    (void)Page(session, *ress, 13, "BP_25=Clear");
    EXPECT_EQ(ress->List()->Count(), 1u);
    (void)Post(session, *ress, 13, "BP_25=Clear");
    EXPECT_EQ(ress->List()->Count(), 0u);
}

TEST_F(PlanningEditor, TimeRangesArePostedAsWeekdayRowsAndOverlapsAreSaid)
{
    auto* ress = Resource<TNodRessPlanningPA>();
    auto* ranges = static_cast<TNodPlanningPlages*>(ress->Schedule());
    ranges->AddOrRemovePeriod("Comfort", true);
    ASSERT_TRUE(ranges->DayOf(0, 1)->SetValueText("08:00;10:00"));
    const std::uint32_t session = Session(admin);
    // The second period shown, then its Monday row posted: 0900 reads 09:00, "--:--" leaves a range empty.
    (void)Post(session, *ress, 10, "C_99800000=P1");
    std::string body;
    const char* monday[] = { "0900", "11:00", "12:00", "13:00", "--:--", "--:--", "--:--", "--:--" };
    for (int c = 0; c < 8; ++c) body += (c != 0 ? "&" : "") + HTMLCtrlName(100 + c, 0) + "=" + monday[c];
    const std::string page = Post(session, *ress, 10, body);
    EXPECT_EQ(ranges->DayOf(1, 1)->GetValueText(), "00:00;00:00|12:00;13:00|00:00;00:00|00:00;00:00");
    EXPECT_NE(page.find("Error!&nbsp;Overlap&nbsp;with&nbsp;period:&nbsp;Period1"), std::string::npos);
    EXPECT_NE(page.find("value=\"12:00\""), std::string::npos);
    // Said once.
    EXPECT_EQ(Page(session, *ress, 10).find("Error!&nbsp;Overlap"), std::string::npos);
    // A guest's post changes nothing.
    (void)Post(Session(guest), *ress, 10, body);
    EXPECT_EQ(ranges->DayOf(1, 1)->GetValueText(), "00:00;00:00|12:00;13:00|00:00;00:00|00:00;00:00");
}

} // namespace

// The control's plannings: the day table's nibbles, the range fills of the day and week plannings, the state
// and its label on the control's clock, once a minute or at once, and posted forms of any content.

#include "opcontrol/Planning.h"

#include "kernel/K2QOD.h"
#include "opcontrol/Temps.h"
#include "tree/Nod_BDClass.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

// The control's clock stands at t until its next update (the answer, whether the machine's clock was set, is no).
void SetControlClock(TKernelTime t) { (void)Temps().SetClock(t, 0); }

constexpr TKernelTime kMonday2001 = 32869230 - 37230; // 2001-01-15 00:00:00, a Monday
constexpr TKernelTime kHour = 3600;

// The slots of a table that hold a state, as ranges "a-b" joined by ",".
std::string Slots(const TDayTable& table, int state)
{
    std::string text;
    for (int slot = 1; slot <= kDaySlots; ++slot) {
        if (DayTableSlot(table, slot) != state) continue;
        int last = slot;
        while (last < kDaySlots && DayTableSlot(table, last + 1) == state) ++last;
        text += (text.empty() ? "" : ",") + std::to_string(slot) + "-" + std::to_string(last);
        slot = last;
    }
    return text;
}

class PlanningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTreeClasses(m_registry);
        RegisterPlanningClasses(m_registry);
        m_root->SetRegistry(&m_registry);
        m_root->Run();
        SetControlClock(kMonday2001);
    }
    template <class T> T& Make(std::string_view name)
    {
        TNod* node = TNod::Create(T::StaticClass(), name, *m_root);
        node->Command(TNodCommand::Start);
        return *static_cast<T*>(node);
    }

    TNodClassRegistry m_registry;
    TNodRootOwner m_root = TNodRoot::Create(false);
};

TEST(DayTable, SlotsAreNibblesOddHigh)
{
    TDayTable table {};
    EXPECT_TRUE(DayTableSetSlot(table, 1, 0xA));
    EXPECT_TRUE(DayTableSetSlot(table, 2, 3));
    EXPECT_TRUE(DayTableSetSlot(table, 96, 0x1F)); // low four bits only
    EXPECT_FALSE(DayTableSetSlot(table, 96, 0xF));
    EXPECT_FALSE(DayTableSetSlot(table, 0, 1));
    EXPECT_FALSE(DayTableSetSlot(table, 97, 1));
    EXPECT_EQ(table[0], 0xA3);
    EXPECT_EQ(table[47], 0x0F);
    EXPECT_EQ(DayTableSlot(table, 1), 0xA);
    EXPECT_EQ(DayTableSlot(table, 97), 0);
}

TEST(DayTable, FillWrapsAndSaysWhetherAnythingChanged)
{
    TDayTable table {};
    EXPECT_TRUE(DayTableFill(table, 2, 89, 24));
    EXPECT_EQ(Slots(table, 2), "1-24,89-96");
    EXPECT_FALSE(DayTableFill(table, 2, 90, 10));
    EXPECT_FALSE(DayTableFill(table, 5, -40, 0)); // nothing inside 1..96
    EXPECT_TRUE(DayTableFill(table, 5, 95, 200));
    EXPECT_EQ(Slots(table, 5), "95-96");
}

TEST(DayTable, TextGivesItsFirst48Bytes)
{
    EXPECT_EQ(DayTableFromText(""), TDayTable {});
    const TDayTable shortText = DayTableFromText("\x12\x34");
    EXPECT_EQ(shortText[0], 0x12);
    EXPECT_EQ(shortText[1], 0x34);
    EXPECT_EQ(shortText[2], 0);
    const TDayTable longText = DayTableFromText(std::string(60, 'A'));
    EXPECT_EQ(longText[47], 'A');
}

TEST_F(PlanningTest, DayPlanningStateAndLabelFollowTheQuarterHour)
{
    auto& planning = Make<TNodPlanningDay>("Week");
    ASSERT_TRUE(planning.SetPropText(TNodPlanning::kLibelle, "Off|On|Night"));
    EXPECT_EQ(planning.LabelCount(), 3);
    TDayTable table {};
    DayTableFill(table, 2, 33, 36);
    ASSERT_NE(planning.ChildById(3), nullptr);
    ASSERT_TRUE(planning.ChildById(3)->SetValueText(
        std::string_view(reinterpret_cast<const char*>(table.data()), table.size())));

    struct TCase {
        TKernelTime at;
        int state;
        const char* label;
    };
    for (const TCase& c :
        { TCase { kMonday2001 + 8 * kHour, 2, "Night" }, TCase { kMonday2001 + 9 * kHour - 1, 2, "Night" },
            TCase { kMonday2001 + 9 * kHour, 0, "Off" }, TCase { kMonday2001 + 8 * kHour - 1, 0, "Off" } }) {
        SetControlClock(c.at);
        planning.PlanningUpdate(true);
        EXPECT_EQ(planning.GetSmall(), c.state) << c.at;
        EXPECT_EQ(planning.GetPropText(TNodPlanning::kValue), c.label) << c.at;
    }
    // The current state is not saved with the tree.
    EXPECT_FALSE(planning.IsValueSaved());
}

TEST_F(PlanningTest, TheStateIsReadOncePerMinuteUnlessAsked)
{
    auto& planning = Make<TNodPlanningDay>("P");
    SetControlClock(kMonday2001 + 8 * kHour + 30);
    m_root->Run();
    EXPECT_EQ(planning.GetSmall(), 0);
    // The table changes without telling the planning (straight into the bytes): the same minute keeps the state.
    auto* day = static_cast<TNodPropPlanningDay*>(planning.ChildById(3));
    TDayTable table = day->Table();
    DayTableFill(table, 4, 33, 33);
    day->SetMuted(true);
    day->SetTable(table);
    day->SetMuted(false);
    m_root->Run();
    EXPECT_EQ(planning.GetSmall(), 0);
    SetControlClock(kMonday2001 + 8 * kHour + 60);
    m_root->Run();
    EXPECT_EQ(planning.GetSmall(), 4);
}

TEST_F(PlanningTest, DayRangesFromTheForm)
{
    struct TCase {
        int startHour, startMinute, endHour, endMinute;
        const char* slots;
    };
    for (const TCase& c : { TCase { 22, 0, 6, 0, "1-24,89-96" }, TCase { 8, 0, 9, 0, "33-36" },
             TCase { 8, 14, 8, 59, "33-36" }, TCase { 0, 0, 23, 59, "1-96" }, TCase { -3, 99, 40, -1, "4-92" } }) {
        auto& planning = Make<TNodPlanningDay>("D");
        planning.PlanningSetRange(2, { 1, 1, c.startHour, c.startMinute }, false, { 1, 1, c.endHour, c.endMinute });
        EXPECT_EQ(Slots(static_cast<TNodPropPlanningDay*>(planning.ChildById(3))->Table(), 2), c.slots)
            << c.startHour << ":" << c.startMinute << "-" << c.endHour << ":" << c.endMinute;
        ASSERT_TRUE(m_root->DeleteChild(&planning));
    }
}

TEST_F(PlanningTest, WeekRangesCrossDaysAndTheWeekEnd)
{
    auto& planning = Make<TNodPlanningWeek>("W");
    planning.PlanningSetRange(3, { 1, 7, 23, 0 }, false, { 1, 1, 1, 0 });
    EXPECT_EQ(Slots(planning.DayOfWeek(7)->Table(), 3), "93-96");
    EXPECT_EQ(Slots(planning.DayOfWeek(1)->Table(), 3), "1-4");
    for (int day = 2; day <= 6; ++day) EXPECT_EQ(Slots(planning.DayOfWeek(day)->Table(), 3), "") << day;

    planning.PlanningSetRange(5, { 1, 2, 12, 0 }, false, { 1, 4, 6, 0 });
    EXPECT_EQ(Slots(planning.DayOfWeek(2)->Table(), 5), "49-96");
    EXPECT_EQ(Slots(planning.DayOfWeek(3)->Table(), 5), "1-96");
    EXPECT_EQ(Slots(planning.DayOfWeek(4)->Table(), 5), "1-24");

    // An end at Monday 00:00 stops at the end of Sunday.
    planning.PlanningSetRange(6, { 1, 7, 22, 0 }, false, { 1, 1, 0, 0 });
    EXPECT_EQ(Slots(planning.DayOfWeek(7)->Table(), 6), "89-96");
    EXPECT_EQ(Slots(planning.DayOfWeek(1)->Table(), 3), "1-4");

    // The week planning reads the table of the day: Sunday 23:30 is the Sunday after the Monday.
    SetControlClock(kMonday2001 + 6 * 24 * kHour + 23 * kHour + 1800);
    planning.PlanningUpdate(true);
    EXPECT_EQ(planning.GetSmall(), 6);
    SetControlClock(kMonday2001 + 7 * 24 * kHour + 1800);
    planning.PlanningUpdate(true);
    EXPECT_EQ(planning.GetSmall(), 3);
}

TEST_F(PlanningTest, PostedFormsApplyTheRangeOrTheWholeWeek)
{
    auto& planning = Make<TNodPlanningWeek>("W");
    planning.PlanningApplyForm(
        { { 1, "2" }, { 3, "7" }, { 4, "23" }, { 5, "0" }, { 7, "1" }, { 8, "1" }, { 9, "0" }, { 10, "Ok" } });
    EXPECT_EQ(Slots(planning.DayOfWeek(7)->Table(), 2), "93-96");
    EXPECT_EQ(Slots(planning.DayOfWeek(1)->Table(), 2), "1-4");
    planning.PlanningApplyForm({ { 1, "1" }, { 11, "Tout" } });
    for (int day = 1; day <= 7; ++day) EXPECT_EQ(Slots(planning.DayOfWeek(day)->Table(), 1), "1-96") << day;
    EXPECT_EQ(planning.GetSmall(), 1); // applied at once
}

TEST_F(PlanningTest, GarbagePostsNeverLeaveTheTables)
{
    auto& week = Make<TNodPlanningWeek>("W");
    auto& day = Make<TNodPlanningDay>("D");
    std::mt19937 random(20261217);
    const std::vector<std::string> texts { "", "-1", "99999999999", "12abc", "x", "-2147483648", "7", "0", "96" };
    for (int round = 0; round < 500; ++round) {
        std::map<int, std::string> fields;
        for (int n = 1; n <= 11; ++n)
            if (random() % 3 != 0) fields[n] = texts[random() % texts.size()];
        week.PlanningApplyForm(fields);
        day.PlanningApplyForm(fields);
        ASSERT_GE(week.GetSmall(), 0);
        ASSERT_LE(week.GetSmall(), 15);
        ASSERT_LE(day.GetSmall(), 15);
    }
}

TEST_F(PlanningTest, ClassesComeFromTheirCodes)
{
    EXPECT_EQ(&m_registry.NodClassFromCode(160), &TNodPropPlanningDay::StaticClass());
    EXPECT_EQ(&m_registry.NodClassFromCode(162), &TNodPlanningDay::StaticClass());
    EXPECT_EQ(&m_registry.NodClassFromCode(163), &TNodPlanningWeek::StaticClass());
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

std::string Palette(int entry) { return "{" + std::to_string(entry) + "}"; }

std::size_t Count(const std::string& text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(PlanningTest, ThePageShowsTheTableAndTheFormToEditors)
{
    auto& planning = Make<TNodPlanningDay>("Astreinte");
    ASSERT_TRUE(planning.SetPropText(TNodPlanning::kLibelle, "Off|<b>On</b>|Night"));
    planning.PlanningSetRange(2, { 1, 1, 8, 0 }, false, { 1, 1, 9, 0 });
    SetControlClock(kMonday2001 + 8 * kHour + 20 * 60); // slot 34
    planning.PlanningUpdate(true);

    std::string guest;
    planning.PlanningWritePage(guest, 1, Palette);
    const std::string header
        = "<table><tr align=\"center\"{19} style=\"font-size=12; color=#FFFFFF ;\"><td width=80>&nbsp;</td>"
          "<td colspan=4>00</td><td colspan=4>01</td>";
    EXPECT_EQ(guest.substr(0, header.size()), header);
    EXPECT_NE(
        guest.find("<td colspan=4>23</td></tr><tr style=\"font-size=12\"><td{18}>Astreinte</td><td{20}>&nbsp;</td>"),
        std::string::npos);
    EXPECT_EQ(Count(guest, "<td{6}"), 4u); // state 2 in palette entry 6, slots 33-36
    EXPECT_EQ(Count(guest, "<td{20}"), 92u);
    EXPECT_NE(
        guest.find("<td{6}>&nbsp;</td><td{6} style=\"border: 2px ridge #000000\">&nbsp;</td>"), std::string::npos);
    EXPECT_EQ(guest.find("<select"), std::string::npos); // a guest only sees the table

    std::string editor;
    planning.PlanningWritePage(editor, 2, Palette);
    for (const char* field :
        { "name=\"1\"", "name=\"4\"", "name=\"5\"", "name=\"8\"", "name=\"9\"", "name=\"10\"", "name=\"11\"" })
        EXPECT_NE(editor.find(field), std::string::npos) << field;
    EXPECT_EQ(editor.find("name=\"3\""), std::string::npos); // a day planning has no weekday
    EXPECT_NE(editor.find("<option value=\"2\"{6} selected>Night</option>"), std::string::npos);
    EXPECT_NE(editor.find("&lt;b&gt;On&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(editor.find("<b>"), std::string::npos);
}

TEST_F(PlanningTest, TheWeekPageHasADayRowEachAndMarksToday)
{
    auto& planning = Make<TNodPlanningWeek>("W");
    std::string html;
    planning.PlanningWritePage(html, 2, Palette);
    EXPECT_EQ(Count(html, "<tr style=\"font-size=12\">"), 7u);
    EXPECT_EQ(Count(html, "border: 2px ridge"), 1u);
    EXPECT_NE(html.find("name=\"3\""), std::string::npos);
    EXPECT_NE(html.find("name=\"7\""), std::string::npos);
}

} // namespace
} // namespace corvane

// The yearly planning of a BRANT unit as the state item exchanges it: day codes and day types, the month
// texts of "PA!" and the year of a "PA=" answer, over a planning held here in memory.

#include "kernel/K2Time.h"
#include "trsii/Ress_QNPA.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// Day types "TD0".. with their value texts, and the day type of each day of one year.
class TDays final : public TQNPlanningDays {
public:
    TDays(int year, std::vector<std::string> valueTexts)
        : m_year(year)
        , m_types(std::move(valueTexts))
    {
        m_days.fill(0);
    }
    bool DayTypeExists(int i) const override { return i >= 0 && i < static_cast<int>(m_types.size()); }
    std::string DayTypeCaption(int i) const override
    {
        const std::string& text = m_types[static_cast<std::size_t>(i)];
        const std::size_t equal = text.find('=');
        return equal == std::string::npos ? (text.empty() ? "Day" + std::to_string(i) : text) : text.substr(0, equal);
    }
    std::string DayTypeValueText(int i) const override { return m_types[static_cast<std::size_t>(i)]; }
    void SetDayTypeValueText(int i, std::string_view text) override
    {
        m_types[static_cast<std::size_t>(i)] = std::string(text);
    }
    bool AddDayType() override
    {
        if (m_types.size() >= static_cast<std::size_t>(kDayTypesMax)) return false;
        m_types.emplace_back();
        return true;
    }
    int DayTypeCount() const override { return static_cast<int>(m_types.size()); }
    int DayIndex(int dayOfYear) const override { return m_days[static_cast<std::size_t>(dayOfYear)]; }
    void SetDayIndex(int dayOfYear, int index) override
    {
        if (dayOfYear < 1 || dayOfYear > (IsLeapYear(m_year) ? 366 : 365)) return;
        m_days[static_cast<std::size_t>(dayOfYear)] = index;
    }
    const std::vector<std::string>& Types() const { return m_types; }

private:
    int m_year;
    std::vector<std::string> m_types;
    std::array<int, 367> m_days {};
};

std::string PlanningLine(int first, const std::vector<int>& values)
{
    std::string line = "PA=\t1\t" + std::to_string(first);
    for (const int v : values) line += "\t" + std::to_string(v);
    return line;
}

} // namespace

TEST(QNPlanning, SiteCodesOfDayTypeValueTexts)
{
    EXPECT_EQ(QNSiteCode("Holiday=4"), 4);
    EXPECT_EQ(QNSiteCode("Work=1 2"), 12) << "kept to its digits";
    EXPECT_EQ(QNSiteCode("Sunday="), std::nullopt);
    EXPECT_EQ(QNSiteCode("Sunday"), std::nullopt);
    EXPECT_EQ(QNSiteCode("A=B=3"), 3);
}

TEST(QNPlanning, CodesFindOrTakeTheirDayTypes)
{
    TDays days(2026, { "Normal", "Work=0", "Holiday=4", "Free", "Free2" });
    struct TCase {
        std::int32_t v;
        int index;
    };
    // v = 0 asks for a day type without code: TD0; v = 1 for code 0 (TD1); v = 5 for code 4 (TD2); v = 8
    // for code 7, which nobody carries: TD3, the first free one after TD0, takes it.
    for (const TCase c : { TCase { 0, 0 }, TCase { 1, 1 }, TCase { 5, 2 }, TCase { 8, 3 }, TCase { 8, 3 } })
        EXPECT_EQ(QNDayTypeForCode(days, c.v), c.index) << c.v;
    EXPECT_EQ(days.Types()[3], "Free=7");
    EXPECT_EQ(QNDayTypeForCode(days, 9), 4);
    EXPECT_EQ(days.Types()[4], "Free2=8");
    // None free: a new day type for the code.
    EXPECT_EQ(QNDayTypeForCode(days, 10), 5);
    ASSERT_EQ(days.DayTypeCount(), 6);
    EXPECT_EQ(QNSiteCode(days.Types()[5]), 9);
}

TEST(QNPlanning, AllFifteenDayTypesTakenRewriteNoneAndAnswerNoSixteenth)
{
    std::vector<std::string> full;
    full.emplace_back("Normal");
    for (int i = 1; i < 15; ++i) full.push_back("T" + std::to_string(i) + "=" + std::to_string(i));
    TDays days(2026, full);
    EXPECT_EQ(QNDayTypeForCode(days, 15), 14) << "code 14 is TD14's";
    EXPECT_EQ(QNDayTypeForCode(days, 50), 0) << "a code without a day type falls to TD0";
    EXPECT_EQ(days.Types(), full) << "no day type rewritten";
    EXPECT_EQ(days.DayTypeCount(), 15);
}

TEST(QNPlanning, MonthTextsGiveEveryDaysCode)
{
    TDays days(2028, { "Normal", "Work=0", "Holiday=4" });
    // February 2028 (a leap year): the 2nd is a holiday, the 3rd a work day.
    days.SetDayIndex(DayOfYearOf(2028, 2, 2), 2);
    days.SetDayIndex(DayOfYearOf(2028, 2, 3), 1);
    const std::string text = QNMonthText(days, 2028, 2);
    EXPECT_EQ(std::count(text.begin(), text.end(), '|') + 1, 29);
    EXPECT_EQ(text.substr(0, 12), "000|005|001|");
    // A day whose day type is gone gives no value.
    days.SetDayIndex(DayOfYearOf(2028, 3, 1), 9);
    const std::string march = QNMonthText(days, 2028, 3);
    EXPECT_EQ(std::count(march.begin(), march.end(), '|') + 1, 30);
}

TEST(QNPlanning, PlanningAnswerSetsTheYear)
{
    TDays leap(2028, { "Normal", "Work=0" });
    std::vector<int> values(365, 1);
    values[9] = 6; // day 10: code 5, a new day type
    ASSERT_TRUE(QNParsePlanning(leap, PlanningLine(0, values)));
    EXPECT_EQ(leap.DayIndex(1), 1);
    EXPECT_EQ(leap.DayIndex(10), 2);
    EXPECT_EQ(QNSiteCode(leap.Types()[2]), 5);
    EXPECT_EQ(leap.DayIndex(365), 1);
    EXPECT_EQ(leap.DayIndex(366), 0) << "day 366 of a leap year: code 0, the day type without code";

    TDays days(2026, { "Normal", "Work=0" });
    EXPECT_FALSE(QNParsePlanning(days, "PA=\t17\t0\t1\t1"));
    EXPECT_FALSE(QNParsePlanning(days, "PA=\t0\t0\t1"));
    EXPECT_EQ(days.DayIndex(1), 0);
    // From a later day on: the values stand at their days' places, those before the first day are passed.
    std::vector<int> later(100, 7);
    later.push_back(1);
    later.push_back(1);
    ASSERT_TRUE(QNParsePlanning(days, PlanningLine(100, later)));
    EXPECT_EQ(days.DayTypeCount(), 2) << "the values passed over make no day type";
    EXPECT_EQ(days.DayIndex(100), 0);
    EXPECT_EQ(days.DayIndex(101), 1);
    EXPECT_EQ(days.DayIndex(102), 1);
    EXPECT_EQ(days.DayIndex(103), 0) << "absent values are code 0";
    // A first day near the integer's end changes nothing.
    ASSERT_TRUE(QNParsePlanning(days, PlanningLine(2147483647, { 1 })));
    ASSERT_TRUE(QNParsePlanning(days, PlanningLine(-2147483647, { 1 })));
    EXPECT_EQ(days.DayIndex(1), 0);
}

#pragma once

// The schedules' test tree: the resources' tree (a root on a fake clock, the attribute node, the resource
// folder, a variable to link to) with the schedule classes registered, a folder ":S" to hold bare schedules,
// and helpers that move the clock to a local date and evaluate.

#include "kernel/K2Time.h"
#include "resources/RessFixtures.h"
#include "schedule/Planning.h"
#include "schedule/Ress_Planning.h"

#include <string>
#include <string_view>

class TPlanningTest : public TRessTest {
protected:
    void SetUp() override
    {
        m_zone = TimeZone();
        m_summer = SummerHour();
        SetTimeZone(0);
        SetSummerHour(false);
        TRessTest::SetUp();
        RegisterScheduleClasses(registry);
        holder = TNod::Create(TNodFolder::StaticClass(), "S", *root);
        holder->Command(TNodCommand::Start);
    }
    void TearDown() override
    {
        TRessTest::TearDown();
        SetTimeZone(m_zone);
        SetSummerHour(m_summer);
    }
    // A bare schedule of the class under ":S", started.
    template <class T> T* MakeSchedule(std::string_view name = "Index")
    {
        auto* made = static_cast<T*>(TNod::Create(T::StaticClass(), name, *holder));
        made->Command(TNodCommand::Start);
        return made;
    }
    // The clock on a local date and time (time zone 0 without summer time: local is UTC), then one pass.
    void At(int year, int month, int day, int hour, int minute, int second = 0)
    {
        clock.SetKernelTime(PartsToSeconds(year, month, day, hour, minute, second, 0));
        Advance(10);
    }
    // One plan text: period p from quarter-hour first to last (1-based), 0 elsewhere.
    static std::string PlanText(int period, int first, int last)
    {
        std::string text(96, '0');
        for (int q = first; q <= last; ++q) text[static_cast<std::size_t>(q - 1)] = "0123456789ABCDEF"[period];
        return text;
    }

    TNod* holder = nullptr;

private:
    std::int8_t m_zone = 0;
    bool m_summer = false;
};

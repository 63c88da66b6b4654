/*
 * Runs the three schedule formats through their readers and writers. Each entry lets arbitrary
 * text in, checks the normalised state it produced, then writes that state out and reads it again.
 * The import entry uses a second, empty list for this, while the ranges entry reads the text back
 * into the same day.
 */
#include "entries/FuzzPlanning.h"

#include "kernel/K2Buffer.h"
#include "platform/os/Check.h"
#include "schedule/Planning.h"
#include "schedule/PlanningRanges.h"
#include "schedule/Ress_PlanningAction.h"
#include "tree/Nod.h"

#include <algorithm>
#include <string>
#include <string_view>

void FuzzPlanningDay(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // There is no refusal here: whatever the text, a plan comes out, and the checks below apply to
    // it.
    const TPlanningDayBytes plan = PlanningDayFromText(text);
    const std::string digits = PlanningDayToText(plan);
    Check(digits.size() == 96, "FuzzPlanningDay: a plan's text is not 96 digits");
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), "FuzzPlanningDay: a digit is not upper-case hex");
        // Digits sort below letters in ASCII, so one comparison decides: 'C' gives 67 - 65 + 10 =
        // 12.
        const int value = c <= '9' ? c - '0' : c - 'A' + 10;
        // Quarter-hours count from 1 to 96, so the digit at index 0 belongs to quarter-hour 1.
        Check(PlanningDayBytesGet(plan, static_cast<int>(i) + 1) == value, "FuzzPlanningDay: a quarter-hour differs");
    }
    Check(PlanningDayFromText(digits) == plan, "FuzzPlanningDay: the text does not decode to its plan");
}

namespace {

TNodOwner MadeList()
{
    TNodOwner list = TNod::CreateDetached(TNodPropPlanningAction::StaticClass(), "List");
    Check(list != nullptr, "FuzzPlanningImport: no list");
    return list;
}

} // namespace

void FuzzPlanningImport(std::span<const std::uint8_t> bytes)
{
    TNodOwner owner = MadeList();
    // The cast relies on MadeList creating exactly this class. The owner must stay in scope as
    // long as the reference is used.
    auto& list = static_cast<TNodPropPlanningAction&>(*owner);
    (void)list.Put({ 500000000, "Before=1" });
    (void)list.Put({ 700000000, "After=2" });
    TBuffer text(0, 0);
    text.Append(bytes.data(), bytes.size());
    // Import must answer true for any bytes; whether they change the list is a separate matter,
    // settled by the header.
    Check(list.ImportText(&text), "FuzzPlanningImport: a text was refused");
    const std::string_view view = text.View();
    if (!TNodPropPlanningAction::ImportHasHeader(view))
        Check(list.Count() == 2, "FuzzPlanningImport: a text without header changed the list");
    Check(list.Count() <= TNodPropPlanningAction::kMaxActions, "FuzzPlanningImport: the list outgrew its cap");
    for (std::size_t n = 1; n <= list.Count(); ++n) {
        Check(list.TextAt(n).size() <= TNodPropPlanningAction::kTextMax, "FuzzPlanningImport: a text is too long");
        // Strict order also rules out two actions at the same time, which is why the lookup by
        // time below must give exactly this position.
        if (n > 1) Check(list.TimeAt(n - 1) < list.TimeAt(n), "FuzzPlanningImport: the list is out of order");
        Check(list.FindAt(list.TimeAt(n)) == n, "FuzzPlanningImport: an action is not found at its time");
    }
    TBuffer exported(0, 0);
    list.ExportText(exported);
    TNodOwner againOwner = MadeList();
    auto& again = static_cast<TNodPropPlanningAction&>(*againOwner);
    Check(again.ImportText(&exported), "FuzzPlanningImport: the export was refused");
    // The counts are compared first, so that the loop below never asks the second list for a
    // position it lacks.
    Check(again.Count() == list.Count(), "FuzzPlanningImport: the export does not read back whole");
    for (std::size_t n = 1; n <= list.Count(); ++n) {
        Check(again.TimeAt(n) == list.TimeAt(n), "FuzzPlanningImport: a time does not read back");
        Check(again.TextAt(n) == list.TextAt(n), "FuzzPlanningImport: a text does not read back");
    }
}

void FuzzPlanningRanges(std::span<const std::uint8_t> bytes)
{
    TNodRootOwner root = TNodRoot::Create(false);
    auto* schedule = static_cast<TNodPlanningPlages*>(TNod::Create(TNodPlanningPlages::StaticClass(), "Index", *root));
    Check(schedule != nullptr, "FuzzPlanningRanges: no schedule");
    // Adds the second period, whose Monday is fetched below as DayOf(1, 1).
    schedule->AddOrRemovePeriod("Other", true);
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The first byte is the length of the first text, capped at what follows it. In ten bytes
    // starting with 4, the first text has 4 bytes and the second 5; starting with 200, the first
    // takes all 9 and the second is empty.
    const std::size_t cut = all.empty() ? 0 : std::min<std::size_t>(static_cast<std::uint8_t>(all[0]), all.size() - 1);
    const std::string_view first = all.empty() ? all : all.substr(1, cut);
    const std::string_view second = all.empty() ? all : all.substr(1 + cut);
    if (!all.empty()) (void)schedule->SetPropSmall(TPlanningRangesProp::PlgCount, static_cast<std::int8_t>(all[0] % 5));
    TNodPlanningDayPlg* a = schedule->DayOf(0, 1);
    TNodPlanningDayPlg* b = schedule->DayOf(1, 1);
    Check(a != nullptr && b != nullptr, "FuzzPlanningRanges: a period has no Monday");
    a->ReadDayText(first);
    b->ReadDayText(second);
    // Read back from the schedule, because the result of setting the count (0 to 4, from the same
    // first byte) was ignored.
    const int n = schedule->PlgCount();
    for (TNodPlanningDayPlg* day : { a, b }) {
        const std::string value = day->GetValueText();
        // A field "HH:MM;HH:MM" has 11 characters and a separator follows all but the last, so
        // three ranges give 3 * 12 - 1 = 35.
        Check(value.size() == static_cast<std::size_t>(n) * 12 - 1, "FuzzPlanningRanges: a value has not N fields");
        for (int i = 0; i < n; ++i) {
            const auto& range = day->Range(i);
            if (!TNodPlanningDayPlg::IsSet(range)) continue;
            // Times are seconds of the day, and 86399 is 23:59:59.
            Check(range.first < range.second && range.second <= 86399, "FuzzPlanningRanges: a range is upside down");
        }
        const std::string before = value;
        day->ReadDayText(before);
        Check(day->GetValueText() == before, "FuzzPlanningRanges: a normalised text reads differently");
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) {
            const auto& x = a->Range(i);
            const auto& y = b->Range(k);
            if (!TNodPlanningDayPlg::IsSet(x) || !TNodPlanningDayPlg::IsSet(y)) continue;
            // Ranges that only touch are allowed: 28800 to 43200 and 43200 to 50400 pass, since
            // 43200 < 43200 is false.
            Check(!(x.first < y.second && y.first < x.second), "FuzzPlanningRanges: two periods overlap");
        }
    (void)schedule->TakeOverlap();
}

#include "entries/FuzzPlanning.h"

#include "kernel/K2Buffer.h"
#include "platform/os/Check.h"
#include "schedule/Planning.h"
#include "schedule/Ress_PlanningAction.h"
#include "tree/Nod.h"

#include <string>
#include <string_view>

void FuzzPlanningDay(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const TPlanningDayBytes plan = PlanningDayFromText(text);
    const std::string digits = PlanningDayToText(plan);
    Check(digits.size() == 96, "FuzzPlanningDay: a plan's text is not 96 digits");
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), "FuzzPlanningDay: a digit is not upper-case hex");
        const int value = c <= '9' ? c - '0' : c - 'A' + 10;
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
    auto& list = static_cast<TNodPropPlanningAction&>(*owner);
    (void)list.Put({ 500000000, "Before=1" });
    (void)list.Put({ 700000000, "After=2" });
    TBuffer text(0, 0);
    text.Append(bytes.data(), bytes.size());
    Check(list.ImportText(&text), "FuzzPlanningImport: a text was refused");
    const std::string_view view = text.View();
    if (!TNodPropPlanningAction::ImportHasHeader(view))
        Check(list.Count() == 2, "FuzzPlanningImport: a text without header changed the list");
    Check(list.Count() <= TNodPropPlanningAction::kMaxActions, "FuzzPlanningImport: the list outgrew its cap");
    for (std::size_t n = 1; n <= list.Count(); ++n) {
        Check(list.TextAt(n).size() <= TNodPropPlanningAction::kTextMax, "FuzzPlanningImport: a text is too long");
        if (n > 1) Check(list.TimeAt(n - 1) < list.TimeAt(n), "FuzzPlanningImport: the list is out of order");
        Check(list.FindAt(list.TimeAt(n)) == n, "FuzzPlanningImport: an action is not found at its time");
    }
    TBuffer exported(0, 0);
    list.ExportText(exported);
    TNodOwner againOwner = MadeList();
    auto& again = static_cast<TNodPropPlanningAction&>(*againOwner);
    Check(again.ImportText(&exported), "FuzzPlanningImport: the export was refused");
    Check(again.Count() == list.Count(), "FuzzPlanningImport: the export does not read back whole");
    for (std::size_t n = 1; n <= list.Count(); ++n) {
        Check(again.TimeAt(n) == list.TimeAt(n), "FuzzPlanningImport: a time does not read back");
        Check(again.TextAt(n) == list.TextAt(n), "FuzzPlanningImport: a text does not read back");
    }
}

/*
 * Keeps weekly time ranges for a set of periods, works out which period is active now, and offers
 * both an HTML editor and a resource that reports the result. Day texts, whether set as a value or
 * posted from the editor, all go through ReadDayText, which turns them into ranges in seconds
 * since midnight and a normalised text. PrepareState tests the current time against those ranges
 * and stores the current period, counted from 1 with 0 for none, which the resource turns into its
 * caption, value and journal entries. A clash between periods found during a reading is kept on
 * the schedule, moved to a session variable by OnWebCommand, and shown once by WriteEditorBody.
 */
#include "schedule/PlanningRanges.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLRequest.h"
#include "html/HTMLStore.h"
#include "html/HTMLText.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Page.h"
#include "schedule/PlanningTexts.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace {

namespace R = TPlanningRangesProp;

// Written by ReadDayText for each range it leaves unset, and recognised by IsEmptyRange when that
// text is read back.
constexpr char kEmptyRange[] = "00:00;00:00";
constexpr int kCommand = 7;
constexpr int kPeriodSelect = 9980;
constexpr std::int32_t kTabStatus = 10;

// A range field "start;end" as the reading takes it: "24:00" as the end reads 23:59, a valid start with a
// refused end lasts one minute; nullopt when refused or when the start is not before the end.
std::optional<TNodPlanningDayPlg::TRange> RangeOf(std::string_view field)
{
    const std::vector<std::string_view> parts = StrSplitViews(field, ';');
    const std::string_view startText = StrSplitAt(parts, 0).substr(0, 15);
    std::string endText(StrSplitAt(parts, 1).substr(0, 15));
    // PlanningTimeOfText clamps the hour to 23 but keeps the minutes, so "24:00" would come out as
    // 23:00 and cut the last hour off the day.
    if (endText == "24:00") endText = "23:59";
    const std::optional<std::int32_t> start = PlanningTimeOfText(startText);
    std::optional<std::int32_t> end = PlanningTimeOfText(endText);
    // "08:00;99:99" becomes 08:00 to 08:01. A start of 23:59 gains nothing, because
    // PlanningTimeText caps the sum at the same minute, and the next test then refuses the range
    // as empty.
    if (start && !end) end = PlanningTimeOfText(PlanningTimeText(*start + 60));
    if (!start || !end || *start >= *end) return std::nullopt;
    return TNodPlanningDayPlg::TRange { *start, *end };
}

// An explicit empty range: the normalised text's "00:00;00:00" and the editor's "--:--" (posted "99:99") in both
// cells. It leaves its range unset and the reading goes on, so that a text read back gives the same ranges.
bool IsEmptyRange(std::string_view field)
{
    if (field == kEmptyRange) return true;
    const std::vector<std::string_view> parts = StrSplitViews(field, ';');
    // Both cells have to be "99:99". With only the start unset, as in "99:99;08:00", the field is
    // not an empty range; RangeOf refuses it and the reading of the day ends there.
    return parts.size() == 2 && parts[0] == "99:99" && parts[1] == "99:99";
}

// Skips blanks, then reads digits from `at` and leaves `at` on the first character that is not a
// digit. Without digits the result is 0, so callers cannot tell a missing number from a zero.
int ReadNumber(std::string_view text, std::size_t& at)
{
    while (at < text.size() && text[at] == ' ') ++at;
    int value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
        // Capping at each digit keeps a long run of digits from overflowing the int; the callers
        // clamp to much smaller limits anyway.
        value = std::min(value * 10 + (text[at] - '0'), 10000);
        ++at;
    }
    return value;
}

} // namespace

// Gives seconds since midnight, a multiple of 60. Out-of-range numbers are clamped rather than
// refused, so "8:75" reads as 08:59, and an empty text reads as midnight.
std::optional<std::int32_t> PlanningTimeOfText(std::string_view text)
{
    std::size_t at = 0;
    const int hours = std::clamp(ReadNumber(text, at), 0, 23);
    if (at < text.size()) ++at; // the separator, whatever it is
    const int minutes = std::clamp(ReadNumber(text, at), 0, 59);
    // Clamping turns "99:99" into 23:59, so landing on 23:59 is taken as the mark of an unset time
    // unless the text is exactly "23:59". Anything else that clamps there, such as "23:75", is
    // refused too.
    if (hours == 23 && minutes == 59 && text != "23:59") return std::nullopt;
    return hours * 3600 + minutes * 60;
}

// Drops the seconds, so 35999 is written as 09:59. Values outside the day are clamped first, which
// keeps the hour at two digits.
std::string PlanningTimeText(std::int32_t seconds)
{
    seconds = std::clamp(seconds, 0, 86399);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", seconds / 3600, seconds / 60 % 60);
    return text;
}

// ---- a period's day -----------------------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodPlanningDayPlg, TNodVarString, ClassInfo(7, 167, 307, 0))

bool TNodPlanningDayPlg::Contains(std::int32_t timeOfDay, int n) const
{
    // The cap keeps the index inside the array when a caller passes a larger count.
    for (int i = 0; i < std::min(n, kPlanningRangesMax); ++i) {
        const TRange& range = m_ranges[static_cast<std::size_t>(i)];
        // The start belongs to the range and the end does not: 08:00 to 12:00 is active at 28800
        // but no longer at 43200.
        if (IsSet(range) && range.first <= timeOfDay && timeOfDay < range.second) return true;
    }
    return false;
}

// Looks at the day with the same child id, hence the same weekday, in the schedule's other
// periods. Returns the display text of a clashing period, the last one found if there are several,
// or an empty text when nothing clashes or there is no parent schedule.
std::string TNodPlanningDayPlg::FindOverlap(std::int32_t start, std::int32_t end)
{
    auto* schedule = static_cast<TNodPlanningPlages*>(ParentOfClass(TNodPlanningPlages::StaticClass()));
    if (schedule == nullptr) return {};
    const int n = schedule->PlgCount();
    std::string found;
    for (TNod* period = schedule->FirstChildOfClass(TNodPlanningPeriod::StaticClass()); period != nullptr;
         period = period->NextSiblingOfClass(TNodPlanningPeriod::StaticClass())) {
        TNod* node = period->ChildById(ID());
        auto* day = node != nullptr ? node->As<TNodPlanningDayPlg>() : nullptr;
        if (day == nullptr || day == this) continue;
        for (int i = 0; i < n; ++i) {
            const TRange& range = day->m_ranges[static_cast<std::size_t>(i)];
            // Both comparisons are strict, so ranges that only touch do not clash: 08:00 to 12:00
            // in one period and 12:00 to 14:00 in another are accepted together.
            if (IsSet(range) && start < range.second && range.first < end) found = period->GetValueText();
        }
    }
    return found;
}

// Reports success even when ranges were refused; the outcome shows only in the normalised text and
// in the overlap noted on the schedule.
bool TNodPlanningDayPlg::SetValue(const QodValue& value)
{
    ReadDayText(QodValueToText(value));
    return true;
}

// Reads "start;end" fields separated by "|", one for each range the schedule uses, and rewrites
// m_value in normalised form. Each field is checked against its neighbours in the same text first
// and against the other periods last.
void TNodPlanningDayPlg::ReadDayText(std::string_view text)
{
    auto* schedule = static_cast<TNodPlanningPlages*>(ParentOfClass(TNodPlanningPlages::StaticClass()));
    const int n = schedule != nullptr ? schedule->PlgCount() : kPlanningRangesMax;
    std::string normalised;
    if (text.empty()) {
        // No change of range: the text says the ranges as they are.
        for (int i = 0; i < n; ++i) {
            const TRange& range = m_ranges[static_cast<std::size_t>(i)];
            normalised += IsSet(range) ? PlanningTimeText(range.first) + ";" + PlanningTimeText(range.second)
                                       : std::string(kEmptyRange);
            normalised += "|";
        }
    } else {
        const std::vector<std::string_view> fields = StrSplitViews(text, '|');
        bool ended = false;
        for (int i = 0; i < n; ++i) {
            TRange& range = m_ranges[static_cast<std::size_t>(i)];
            // This test has to come before RangeOf, which would refuse "00:00;00:00" as well and
            // so end the reading. In "00:00;00:00|08:00;12:00" the first range is left unset and
            // the second is still read.
            if (!ended && IsEmptyRange(StrSplitAt(fields, static_cast<std::size_t>(i)))) {
                range = { kPlanningUnset, kPlanningUnset };
                normalised += kEmptyRange;
                normalised += "|";
                continue;
            }
            const std::optional<TRange> read
                = ended ? std::nullopt : RangeOf(StrSplitAt(fields, static_cast<std::size_t>(i)));
            if (!read) {
                // The reading ends at a refused range; the ranges after it are unset as well, so that no
                // stale time stays behind a text that no longer says it.
                ended = true;
                range = { kPlanningUnset, kPlanningUnset };
                normalised += kEmptyRange;
                normalised += "|";
                continue;
            }
            std::int32_t start = read->first;
            std::int32_t end = read->second;
            // A later range that starts inside this one cuts it.
            for (int k = n - 1; k > i; --k) {
                const std::optional<TRange> later = RangeOf(StrSplitAt(fields, static_cast<std::size_t>(k)));
                // With "08:00;12:00|10:00;14:00" the first end becomes 35999, one second before
                // 10:00, and is written as 09:59. Each cut lowers `end`, so the earliest later
                // start that falls inside the range decides.
                if (later && later->first > start && later->first <= end) end = later->first - 1;
            }
            // A range cut to less than a minute would be written with equal start and end, which a later
            // reading refuses and so ends there, losing the ranges after it: it is left as an explicit empty
            // range instead, and the reading goes on.
            bool unset = end / 60 == start / 60;
            // An earlier range that starts at or after this one: this one is out of order.
            for (int k = 0; k < i && !unset; ++k) {
                // An explicit empty range reads as starting at 00:00, so without this skip
                // "00:00;00:00|00:00;06:00" would lose its second range as out of order.
                if (IsEmptyRange(StrSplitAt(fields, static_cast<std::size_t>(k)))) continue;
                const std::optional<std::int32_t> earlier = PlanningTimeOfText(
                    StrSplitAt(StrSplitViews(StrSplitAt(fields, static_cast<std::size_t>(k)), ';'), 0).substr(0, 15));
                // Compares with the start given in the text, not with the stored range, so an
                // earlier field still counts here when its own range was dropped for an overlap.
                if (earlier && *earlier >= start) unset = true;
            }
            // Another period's range of the same weekday around it: refused, and the editor says with whom.
            if (!unset) {
                // Uses the end after cutting: a range shortened to 09:59 no longer clashes with
                // another period's range that starts at 10:00.
                const std::string other = FindOverlap(start, end);
                if (!other.empty()) {
                    unset = true;
                    if (schedule != nullptr) schedule->NoteOverlap(other);
                }
            }
            if (unset) {
                range = { kPlanningUnset, kPlanningUnset };
                normalised += kEmptyRange;
            } else {
                range = { start, end };
                normalised += PlanningTimeText(start) + ";" + PlanningTimeText(end);
            }
            normalised += "|";
        }
    }
    // Each field added a trailing "|"; the last one goes, so that the text has separators only
    // between fields.
    if (!normalised.empty()) normalised.pop_back();
    // Announces a change only when the normalised text differs, so posting an unchanged form does
    // not signal every weekday.
    if (normalised != m_value) {
        m_value = normalised;
        Changed();
    }
    if (schedule != nullptr) schedule->MarkDirty(false);
}

// ---- the schedule -----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodPlanningPlages::kProps[] = {
    NodProp(R::PeriodCount, "PeriodCount", TNodPropVirtualSmall::StaticClass, 0x97)
        .Get<&TNodPlanningPlages::ReadPeriodCount>(),
    NodProp(R::PlgCount, "PlgCount", TNodPropVirtualSmall::StaticClass, 0xB7)
        .Member<&TNodPlanningPlages::m_plgCount>()
        .Range(1, kPlanningRangesMax),
};
DORVAN_NOD_CLASS_DEF(TNodPlanningPlages, TNodPlanning, ClassInfo(2, 166, kDefaultIcon, 0))

TNodPlanningPlages::TNodPlanningPlages() { SetKindField(TPlanningKind::Ranges); }

void TNodPlanningPlages::StateChanged(TNodCommand kind)
{
    // A new schedule gets one period before the base class handles the creation. Its name "P0" is
    // the one ShownPeriodName falls back to.
    if (kind == TNodCommand::Create && PeriodCount() == 0) {
        if (TNod* p0 = TNod::Create(TNodPlanningPeriod::StaticClass(), "P0", *this))
            (void)p0->SetValueText(IntlText(TPlanningText::Period) + "1");
    }
    TNodPlanning::StateChanged(kind);
}

// Weekdays run from 1 for Monday to 7, and the day nodes have consecutive ids from R::Monday, so
// Wednesday is R::Monday + 2. Returns null for a missing period, a weekday out of range or a
// missing day node.
TNodPlanningDayPlg* TNodPlanningPlages::DayOf(int period, int weekday)
{
    TNodPlanningPeriod* node = Period(period);
    if (node == nullptr || weekday < 1 || weekday > 7) return nullptr;
    TNod* day = node->ChildById(R::Monday + weekday - 1);
    return day != nullptr ? day->As<TNodPlanningDayPlg>() : nullptr;
}

std::string TNodPlanningPlages::TakeOverlap()
{
    std::string taken = std::move(m_overlap);
    // A moved-from string has no guaranteed content, so it is cleared explicitly; otherwise the
    // same overlap might be taken twice.
    m_overlap.clear();
    return taken;
}

// Goes through the periods in child order and asks today's node of each whether the present time
// lies in one of its ranges. A period without a node for today counts as inactive.
void TNodPlanningPlages::PrepareState()
{
    const TKernelTime t = LocalNow();
    const auto timeOfDay = static_cast<std::int32_t>(TimeOfDay(t));
    const int weekday = WeekDay(t);
    std::uint8_t state = 0;
    std::uint8_t count = 0;
    // Every period's `Activity` says whether it is active now (not only those up to the first active one).
    for (TNod* period = FirstChildOfClass(TNodPlanningPeriod::StaticClass()); period != nullptr;
         period = period->NextSiblingOfClass(TNodPlanningPeriod::StaticClass())) {
        ++count;
        TNod* node = period->ChildById(R::Monday + weekday - 1);
        auto* day = node != nullptr ? node->As<TNodPlanningDayPlg>() : nullptr;
        const bool active = day != nullptr && day->Contains(timeOfDay, m_plgCount);
        // Activity is written only when it differs, so an unchanged state causes no needless set
        // on each pass.
        if (TNod* activity = period->ChildById(R::Activity); activity != nullptr && activity->GetBool() != active)
            (void)activity->SetBool(active);
        // The first active period wins. If the second and third are both active, both show
        // Activity but the current period is 2; with none active it stays 0.
        if (active && state == 0) state = count;
    }
    SetCurrentPeriod(state);
}

// The choice kept in the session is checked against the existing periods, since a period may have
// gone since it was chosen. The fallback is not checked, so callers must cope with finding no node
// of that name.
std::string TNodPlanningPlages::ShownPeriodName(THTMLPage& html)
{
    const std::string name = html.GetSessionVarText(Identifier() + "_Mode", "");
    if (!name.empty() && ChildByNameOfClass(name, TNodPlanningPeriod::StaticClass()) != nullptr) return name;
    return "P0";
}

void TNodPlanningPlages::WriteEditorBody(THTMLPage& html, const TPlanningActor*, bool editable, int control, bool, bool)
{
    const std::string shown = ShownPeriodName(html);
    html.Tag("<table border=0 cellspacing=2 cellpadding=2 width=\"100%\"><tr><td>")
        .Text(IntlText(TPlanningText::Period))
        .Tag(" <select onchange=\"this.form.submit()\"");
    html.Attr("name", HTMLCtrlName(kPeriodSelect, control));
    html.Tag(">");
    // Becomes -1 when no period is current, which matches no index, so no option is highlighted.
    // The highlight marks the active period, while `selected` marks the one being edited.
    const int active = CurrentPeriod() - 1;
    for (int p = 0; p < PeriodCount(); ++p) {
        TNodPlanningPeriod* period = Period(p);
        if (period == nullptr) continue;
        html.Tag("<option");
        html.Attr("value", period->GetName());
        if (p == active) html.Attr("style", "background-color:#00FF00");
        if (period->GetName() == shown) html.Tag(" selected");
        html.Tag(">").Text(period->GetValueText()).Tag("</option>");
    }
    html.Tag("</select></td>");
    const std::string overlap = html.GetSessionVarText(Identifier() + "_Err", "");
    if (!overlap.empty()) {
        html.Tag("<td><b><font face=\"Arial Alternative\" size=1 color=\"#CC0000\" id=\"PlgErr\">")
            .Text(IntlText(TPlanningText::OverlapError) + ": " + overlap)
            .Tag("</font></b></td>");
        (void)html.SetSessionVarText(Identifier() + "_Err", "");
    }
    html.Tag("<td align=right>").Text(IntlText(TPlanningText::Hour) + ":" + SecondsToText(LocalNow(), kDateTimeOfDay));
    html.Tag("</td></tr></table>");

    html.Tag("<table border=0 cellspacing=1 cellpadding=1><tr style=\"background-color:#336699;color:#FFFFFF;"
             "font-size:12px\"><td width=80");
    html.Attr("id", "CD" + std::to_string(control));
    html.Tag(">&nbsp;<input type=\"hidden\" value=\"\"");
    html.Attr("id", "Qor" + std::to_string(control));
    html.Tag("></td>");
    for (int i = 0; i < m_plgCount; ++i)
        html.Tag("<td>")
            .Text(IntlText(TPlanningText::Begin))
            .Tag("</td><td>")
            .Text(IntlText(TPlanningText::End))
            .Tag("</td>");
    html.Tag("</tr>");
    const int today = WeekDay(LocalNow());
    int cell = 0;
    // Stays null when the fallback name has no node; the table is then still written in full, with
    // every cell as "--:--".
    TNodPlanningPeriod* period = ChildByNameOfClass(shown, TNodPlanningPeriod::StaticClass()) != nullptr
        ? static_cast<TNodPlanningPeriod*>(ChildByNameOfClass(shown, TNodPlanningPeriod::StaticClass()))
        : nullptr;
    for (int weekday = 1; weekday <= 7; ++weekday) {
        html.Tag("<tr");
        if (weekday == today) html.Attr("style", "background-color:#FFFFC0");
        html.Tag("><td nowrap>")
            .Text(IntlText(TPlanningText::Monday + (weekday - 1) * TPlanningText::kNameStep))
            .Tag("</td>");
        TNod* node = period != nullptr ? period->ChildById(R::Monday + weekday - 1) : nullptr;
        auto* day = node != nullptr ? node->As<TNodPlanningDayPlg>() : nullptr;
        for (int i = 0; i < m_plgCount; ++i) {
            const TNodPlanningDayPlg::TRange range
                = day != nullptr ? day->Range(i) : TNodPlanningDayPlg::TRange { kPlanningUnset, kPlanningUnset };
            const bool set = TNodPlanningDayPlg::IsSet(range);
            for (std::int32_t t : { range.first, range.second }) {
                html.Tag("<td><input type=\"text\" size=8");
                // Cells are numbered row by row from 100, begin before end, so begins are even and
                // ends odd. With two ranges a day, Monday has 100 to 103 and Tuesday 104 to 107.
                // OnWebCommand works the weekday out from this number, so both must change
                // together.
                html.Attr("name", HTMLCtrlName(100 + cell, control));
                html.Attr("value", set ? PlanningTimeText(t) : std::string("--:--"));
                if (!editable) html.Tag(" readonly");
                html.Tag("></td>");
                ++cell;
            }
        }
        html.Tag("</tr>");
    }
    html.Tag("</table>");
    if (editable) {
        html.Tag("<input type=\"submit\"");
        html.Attr("name", HTMLCtrlName(9998, control));
        html.Attr("value", IntlText(TPlanningText::Enable));
        html.Tag(">");
    }
}

// Handles the editor's form on the status tab and leaves other pages and commands to the base
// class. Cell texts are strung together in the order they arrive, so the reading relies on the
// fields being posted in the order WriteEditorBody wrote them.
void TNodPlanningPlages::OnWebCommand(THTMLPage& html, std::string_view text, int command, int code, int control)
{
    if (html.PageMode() != kTabStatus || command != kCommand) {
        TNodPlanning::OnWebCommand(html, text, command, code, control);
        return;
    }
    // The whole form, read again from its start: the time fields of a weekday make one day text.
    const std::string shown = ShownPeriodName(html);
    // Looked up before the loop, which may store a newly selected period in the session. The
    // posted times belong to the period that was on display, not to the one just chosen.
    auto* period = static_cast<TNodPlanningPeriod*>(ChildByNameOfClass(shown, TNodPlanningPeriod::StaticClass()));
    if (!html.BeginFormRead()) return;
    std::string accumulator;
    std::string value;
    int posted = 0;
    (void)m_overlap.size();
    // ReadDayText can also note an overlap when a day is set outside this form; clearing here
    // keeps such a leftover out of this form's message.
    m_overlap.clear();
    while (html.NextPostedAction(value, 255, posted)) {
        if (posted != kCommand) continue;
        const int c = html.CommandA();
        if (c == kPeriodSelect) {
            (void)html.SetSessionVarText(Identifier() + "_Mode", value);
            continue;
        }
        if (c < 100 || c > 100 + 7 * 2 * kPlanningRangesMax) continue;
        // Left as it is, "--:--" would read as midnight, because its dashes yield no digits;
        // "99:99" is the form the reading takes as unset.
        std::string field = value == "--:--" ? std::string("99:99") : value;
        // Lets a time be typed without a separator: "0830" becomes "08:30".
        if (field.size() == 4 && std::all_of(field.begin(), field.end(), [](char ch) {
                return std::isdigit(static_cast<unsigned char>(ch)) != 0 || ch == '+' || ch == '-' || ch == ','
                    || ch == '.';
            }))
            field.insert(2, ":");
        accumulator += field + ((c & 1) == 0 ? ";" : "|");
        const int pair = (c - 99) / 2;
        // True on the last end cell of a weekday. With two ranges a day, cell 103 gives pair 2 and
        // weekday 1, while cell 101 gives pair 1 and the text goes on growing. m_plgCount is the
        // divisor and must not be 0; its property is declared with a range from 1.
        if ((c & 1) != 0 && c > 100 && pair % m_plgCount == 0) {
            const int weekday = pair / m_plgCount;
            if (period != nullptr && weekday >= 1 && weekday <= 7)
                if (TNod* node = period->ChildById(R::Monday + weekday - 1))
                    if (auto* day = node->As<TNodPlanningDayPlg>()) day->ReadDayText(accumulator);
            accumulator.clear();
        }
    }
    const std::string overlap = TakeOverlap();
    if (!overlap.empty()) (void)html.SetSessionVarText(Identifier() + "_Err", overlap);
    MarkDirty();
}

// ---- the resource -----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessPlanningPA::kProps[] = {
    NodProp(TRessPlanningProp::Index, "Index", TNodPlanningPlages::StaticClass, kRessPropSaved).Io(6, 1),
};
// A resource that presents a schedule's current period. Schedule() may give null, and the methods
// below treat that much like a schedule with no active period.
DORVAN_NOD_CLASS_DEF(
    TNodRessPlanningPA, TNodRessPlanning, ClassInfo(1, 358, kDefaultIcon, TPlanningText::WeeklyPeriods))

TNodRessPlanningPA::TNodRessPlanningPA() { SetClassOptions(0x00C0); }

std::string TNodRessPlanningPA::CaptionText()
{
    TNodPlanning* schedule = Schedule();
    if (schedule == nullptr || schedule->CurrentPeriod() == 0) return IntlText(TPlanningText::OffState);
    // CurrentPeriod counts from 1 and PeriodText from 0, so current period 2 is read as index 1.
    // The zero case has to be handled first, or the index would be -1.
    return schedule->PeriodText(schedule->CurrentPeriod() - 1);
}

// Gives an empty text when no period is active, where CaptionText gives the off text instead.
std::string TNodRessPlanningPA::ValueText()
{
    TNodPlanning* schedule = Schedule();
    if (schedule == nullptr || schedule->CurrentPeriod() == 0) return {};
    return PlanningValueOf(schedule->PeriodText(schedule->CurrentPeriod() - 1));
}

std::string TNodRessPlanningPA::GetValueText() { return IntlText(TPlanningText::Period) + " : " + CaptionText(); }

void TNodRessPlanningPA::WriteJournalSettings(THTMLPage& html, bool editable)
{
    TNodRess::WriteJournalSettings(html, editable);
}

// Value and caption are signalled before the null check, since both still have a text to show
// without a schedule.
void TNodRessPlanningPA::PeriodChanged()
{
    ChangedById(TRessPlanningProp::Value);
    ChangedById(TRessPlanningProp::Caption);
    TNodPlanning* schedule = Schedule();
    if (schedule == nullptr) return;
    // In one-shot mode each change is journalled as a pulse carrying the new caption, including a
    // change to no period. The witness input below follows in either mode and is on while some
    // period is current.
    if (OneShotMode())
        (void)JournalWitnessEvent(
            TRessEventKind::Pulse, JrnlMode(), true, 0, IntlText(TPlanningText::PeriodChange) + ": " + CaptionText());
    SetWitnessInput(schedule->CurrentPeriod() != 0);
}

void RegisterPlanningRangesClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPlanningDayPlg::StaticClass());
    registry.Register(TNodPlanningPlages::StaticClass());
    registry.Register(TNodRessPlanningPA::StaticClass());
}

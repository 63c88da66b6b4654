/*
 * Runs a planning that gives each quarter hour of a day, or of a week, a state from 0 to 15 and
 * shows the current state as a label. Day tables pack two slots per byte, and PlanningUpdate turns
 * the clock into a slot, reads its state into m_value and signals a change. Ticks, a changed
 * clock, an edited table and a posted form all lead to that one method. The base class holds the
 * timing, the labels and the page, while the day and week classes choose the table and fill
 * ranges. PlanningWritePage and PlanningApplyForm share field numbers, so they must change
 * together.
 */
#include "opcontrol/Planning.h"

#include "kernel/K2QOD.h"
#include "kernel/K2ToolStr.h"
#include "opcontrol/Intl.h"
#include "opcontrol/NetTools.h"
#include "opcontrol/Temps.h"
#include "opcontrol/VarWeb.h"
#include "tree/Nod_BDClass.h"

#include <algorithm>
#include <charconv>

namespace corvane {

namespace {

// Shared by the label list and the day tables; the Value property is declared with its own flags.
constexpr std::uint8_t kPlanningFlags = 0xB7;

int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

// A posted number: its leading decimal digits (a sign allowed); anything else reads 0.
int PostedInt(const std::map<int, std::string>& fields, int n)
{
    const auto at = fields.find(n);
    if (at == fields.end()) return 0;
    const std::string& text = at->second;
    int value = 0;
    // Reading stops at the first character that is no digit, so "12h" gives 12. A leading space or
    // "+" gives 0, and so does a number too large for an int.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return error == std::errc() ? value : 0;
}

// Brings each part into its range, so a field that was not posted and reads 0 becomes month 1 or
// weekday 1, while hour and minute stay 0.
TPlanningMoment ClampMoment(const TPlanningMoment& m)
{
    return { Clamp(m.month, 1, 12), Clamp(m.weekday, 1, 7), Clamp(m.hour, 0, 23), Clamp(m.minute, 0, 59) };
}

} // namespace

// ---- day tables -------------------------------------------------------------------------------------

int DayTableSlot(const TDayTable& table, int slot)
{
    // Slots count from 1. Odd slots sit in the high half of a byte and even ones in the low half:
    // slots 1 and 2 share byte 0, slot 3 is the high half of byte 1. A slot outside the day reads
    // as state 0.
    if (slot < 1 || slot > kDaySlots) return 0;
    const std::uint8_t byte = table[static_cast<std::size_t>((slot + 1) / 2 - 1)];
    return (slot % 2) != 0 ? byte >> 4 : byte & 0x0F;
}

// Keeps the neighbouring slot's half of the byte and stores the low four bits of the state, so 17
// is stored as 1. The result tells whether the table really changed, which callers use to decide
// on a notification; a slot outside the day changes nothing and gives false.
bool DayTableSetSlot(TDayTable& table, int slot, int state)
{
    if (slot < 1 || slot > kDaySlots) return false;
    std::uint8_t& byte = table[static_cast<std::size_t>((slot + 1) / 2 - 1)];
    const std::uint8_t nibble = static_cast<std::uint8_t>(state & 0x0F);
    const std::uint8_t updated = (slot % 2) != 0 ? static_cast<std::uint8_t>((byte & 0x0F) | (nibble << 4))
                                                 : static_cast<std::uint8_t>((byte & 0xF0) | nibble);
    if (updated == byte) return false;
    byte = updated;
    return true;
}

// Fills both ends included. A last slot before the first wraps past midnight: 89 to 24 fills
// 89..96, then 1..24. With last 0 the second part is empty, so the fill runs just to the end of
// the day.
bool DayTableFill(TDayTable& table, int state, int first, int last)
{
    bool changed = false;
    const auto fill = [&](int from, int to) {
        // The set call stands left of the "||" so that it still runs once a change has been seen;
        // swapped, the loop would stop writing after the first changed slot.
        for (int slot = std::max(from, 1); slot <= std::min(to, kDaySlots); ++slot)
            changed = DayTableSetSlot(table, slot, state) || changed;
    };
    if (last < first) {
        fill(first, kDaySlots);
        fill(1, last);
    } else {
        fill(first, last);
    }
    return changed;
}

// A short text leaves the remaining slots at state 0, and bytes beyond the table's size are
// dropped.
TDayTable DayTableFromText(std::string_view text)
{
    TDayTable table {};
    std::copy_n(text.begin(), std::min(text.size(), table.size()), table.begin());
    return table;
}

// ---- TNodPropPlanningDay -----------------------------------------------------------------------------

DORVAN_NOD_CLASS_DEF(TNodPropPlanningDay, TNodPropVirtualString, ClassInfoDefault(7, 160))

bool TNodPropPlanningDay::GetValue(QodValue& value)
{
    // The packed bytes go out as they are, with an explicit length because a pair of slots in
    // state 0 is a zero byte that would otherwise end the text.
    QodSetString(value, std::string_view(reinterpret_cast<const char*>(m_table.data()), m_table.size()));
    return true;
}

bool TNodPropPlanningDay::SetValue(const QodValue& value)
{
    // SetTable compares first, so writing an identical table succeeds without signalling a change.
    SetTable(DayTableFromText(QodValueToText(value)));
    return true;
}

bool TNodPropPlanningDay::SetTable(const TDayTable& table)
{
    if (table == m_table) return false;
    m_table = table;
    Changed();
    return true;
}

// Signals once for the whole range, however many slots changed, and not at all when they already
// held the state.
bool TNodPropPlanningDay::Fill(int state, int first, int last)
{
    if (!DayTableFill(m_table, state, first, last)) return false;
    Changed();
    return true;
}

// ---- TNodPlanning ------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodPlanning::kProps[] = {
    NodProp(kValue, "Value", TNodPropVirtualString::StaticClass, 0x97),
    NodProp(kLibelle, "Libelle", TNodPropStr63::StaticClass, kPlanningFlags),
};
DORVAN_NOD_CLASS_DEF(TNodPlanning, TNodVarSmall, ClassInfoDefault(2, 0))

void TNodPlanning::StateChanged(TNodCommand kind)
{
    TNodVarSmall::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // The current state follows the clock: it is not saved.
        SetAttrib(static_cast<std::uint8_t>(Attrib() & ~kAttrWritable));
        break;
    case TNodCommand::Start:
        // The label count is taken before ticking begins; PropChanged keeps it current afterwards.
        m_labelCount = StrFieldCount(GetPropText(kLibelle), '|');
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        PlanningUpdate(false);
        break;
    case TNodCommand::ClockSet:
        PlanningUpdate(true);
        break;
    default:
        break;
    }
}

// Reacts to direct children only. A new label list can alter the shown text while the state number
// stays the same, so the value is signalled without an update. An edited table forces an update,
// since the slot in force may have changed within a minute already handled.
void TNodPlanning::PropChanged(TNod& node)
{
    TNodVarSmall::PropChanged(node);
    if (&node == this || node.Parent() != this) return;
    if (node.ID() == kLibelle) {
        m_labelCount = StrFieldCount(node.GetValueText(), '|');
        ChangedById(kValue);
    } else if (node.IsOfClass(TNodPropPlanningDay::StaticClass())) {
        PlanningUpdate(true);
    }
}

bool TNodPlanning::GetPropValue(std::int32_t id, QodValue& value)
{
    // The value is not stored as text: it is the label of m_value, looked up at each read.
    if (id != kValue) return TNodVarSmall::GetPropValue(id, value);
    QodSetString(value, Label(m_value));
    return true;
}

// States count from 0 and label fields from 1, so state 0 takes the first field.
std::string TNodPlanning::Label(int state) { return StrExtractField(GetPropText(kLibelle), state + 1, '|'); }

// Gives null when no child with this id is a day table; callers check for it before use.
TNodPropPlanningDay* TNodPlanning::Day(std::int32_t id)
{
    TNod* child = ChildByIdOfClass(id, TNodPropPlanningDay::StaticClass());
    return child != nullptr ? static_cast<TNodPropPlanningDay*>(child) : nullptr;
}

// Without "always" the work is done once per clock minute, however often ticks arrive. The minute
// is noted before the table is looked up, so a missing table is tried again at the next minute or
// forced call, and the old state stays meanwhile.
void TNodPlanning::PlanningUpdate(bool always)
{
    const TKernelTime now = Temps().Now();
    const std::int64_t minute = now / 60;
    if (!always && minute == m_lastMinute) return;
    m_lastMinute = minute;
    TNodPropPlanningDay* table = PlanningDayTable(now);
    if (table == nullptr) return;
    // Time of day in seconds over 900 gives the quarter hour: 08:20 is 30000 s, so 33, and slot 34
    // covers 08:15 to 08:30.
    const int state = DayTableSlot(table->Table(), static_cast<int>(TempsTimeOfDay(now) / 900) + 1);
    if (state == m_value) return;
    // The new state is stored before the signals, so whoever reads the value in response gets the
    // new label.
    m_value = static_cast<std::int8_t>(state);
    Changed();
    ChangedById(kValue);
}

void TNodPlanning::PlanningApplyForm(const std::map<int, std::string>& fields)
{
    // Field 1 is the state, 2 to 5 the start and 6 to 9 the end, each as month, weekday, hour,
    // minute. They are kept in members so that the page can offer the same moments again.
    m_formState = PostedInt(fields, 1) & 0x0F;
    m_formStart
        = ClampMoment({ PostedInt(fields, 2), PostedInt(fields, 3), PostedInt(fields, 4), PostedInt(fields, 5) });
    m_formEnd = ClampMoment({ PostedInt(fields, 6), PostedInt(fields, 7), PostedInt(fields, 8), PostedInt(fields, 9) });
    // Fields 10 and 11 are the two submit buttons: the first fills the chosen range, the second
    // the whole table, and the moments are ignored then.
    if (fields.contains(10)) PlanningSetRange(m_formState, m_formStart, false, m_formEnd);
    if (fields.contains(11)) PlanningSetRange(m_formState, m_formStart, true, m_formEnd);
    // Forced, so the state follows the edited table at once rather than at the next minute.
    PlanningUpdate(true);
}

// ---- TNodPlanningDay ---------------------------------------------------------------------------------

constinit const TNodPropDecl TNodPlanningDay::kProps[] = {
    NodProp(kFirstDay, "Day", TNodPropPlanningDay::StaticClass, kPlanningFlags),
};
DORVAN_NOD_CLASS_DEF(TNodPlanningDay, TNodPlanning, ClassInfoDefault(2, 162))

TNodPropPlanningDay* TNodPlanningDay::PlanningDayTable(std::int32_t /*localTime*/) { return Day(kFirstDay); }

// Month and weekday play no part here, as one table serves every day.
void TNodPlanningDay::PlanningSetRange(int state, const TPlanningMoment& start, bool all, const TPlanningMoment& end)
{
    TNodPropPlanningDay* table = Day(kFirstDay);
    if (table == nullptr) return;
    if (all) {
        table->Fill(state, 1, kDaySlots);
        return;
    }
    const TPlanningMoment from = ClampMoment(start);
    const TPlanningMoment to = ClampMoment(end);
    // The start's quarter is included and the end's is not: 08:20 to 10:00 gives slots 34 to 40.
    // Adding a minute to the end lets 09:59 also give 40 and 23:59 reach slot 96. Equal times on a
    // quarter, such as 08:00 twice, give 33 to 32, which wraps and fills the whole day.
    table->Fill(state, from.hour * 4 + from.minute / 15 + 1, to.hour * 4 + (to.minute + 1) / 15);
}

// ---- TNodPlanningWeek --------------------------------------------------------------------------------

constinit const TNodPropDecl TNodPlanningWeek::kProps[] = {
    NodProp(3, "Monday", TNodPropPlanningDay::StaticClass, kPlanningFlags),
    NodProp(4, "Tuesday", TNodPropPlanningDay::StaticClass, kPlanningFlags),
    NodProp(5, "Wednesday", TNodPropPlanningDay::StaticClass, kPlanningFlags),
    NodProp(6, "Thursday", TNodPropPlanningDay::StaticClass, kPlanningFlags),
    NodProp(7, "Friday", TNodPropPlanningDay::StaticClass, kPlanningFlags),
    NodProp(8, "Saturday", TNodPropPlanningDay::StaticClass, kPlanningFlags),
    NodProp(9, "Sunday", TNodPropPlanningDay::StaticClass, kPlanningFlags),
};
DORVAN_NOD_CLASS_DEF(TNodPlanningWeek, TNodPlanning, ClassInfoDefault(2, 163))

TNodPropPlanningDay* TNodPlanningWeek::PlanningDayTable(std::int32_t localTime)
{
    return DayOfWeek(TempsWeekday(localTime));
}

void TNodPlanningWeek::PlanningSetRange(int state, const TPlanningMoment& start, bool all, const TPlanningMoment& end)
{
    // Fills week slots first..last (0..671, first <= last) day by day.
    const auto fill = [&](int first, int last) {
        // Needed for an end of Monday 00:00, where last is -1. Without this return, Monday's table
        // would be asked for slots 1 to 0, which its own fill takes as a wrap over the whole day.
        if (last < first) return;
        for (int day = first / kDaySlots; day <= last / kDaySlots; ++day) {
            TNodPropPlanningDay* table = Day(day + kFirstDay);
            if (table == nullptr) continue;
            // Only the first and last day are partial; days between are filled whole. Week slots
            // 128 to 223 become slots 33..96 of Tuesday and 1..32 of Wednesday.
            const int from = day == first / kDaySlots ? first % kDaySlots + 1 : 1;
            const int to = day == last / kDaySlots ? last % kDaySlots + 1 : kDaySlots;
            table->Fill(state, from, to);
        }
    };
    if (all) {
        fill(0, kWeekSlots - 1);
        return;
    }
    const TPlanningMoment a = ClampMoment(start);
    const TPlanningMoment b = ClampMoment(end);
    // Week slots count from 0 at Monday 00:00, and the end's quarter is left out by the final -1.
    // Sunday 22:00 to Monday 06:00 gives 664 and 23, so the fill wraps over the end of the week.
    // Equal moments fill the whole week.
    const int first = (a.weekday - 1) * kDaySlots + a.hour * 4 + a.minute / 15;
    const int last = (b.weekday - 1) * kDaySlots + b.hour * 4 + b.minute / 15 - 1;
    if (last < first) {
        fill(first, kWeekSlots - 1);
        fill(0, last);
    } else {
        fill(first, last);
    }
}

// ---- the planning's page ------------------------------------------------------------------------------

int PlanningStatePalette(int state)
{
    // States above 9 share the last entry, since a slot can hold up to 15 but only ten colours are
    // listed.
    static constexpr std::array<int, 10> kEntries { 20, 9, 6, 3, 12, 8, 5, 2, 11, 7 };
    return kEntries[static_cast<std::size_t>(Clamp(state, 0, 9))];
}

// The leading space lets the result be appended straight after a tag name or another attribute.
std::string PaletteClass(int entry) { return " class=\"p" + std::to_string(entry) + "\""; }

namespace {

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Writes one cell per quarter hour, coloured by its state. Slots start at 1, so a marked value of
// 0 frames no cell.
void WriteDayRow(std::string& html, std::string_view label, const TDayTable& table, int marked, TPaletteStyle palette)
{
    html += "<tr style=\"font-size=12\"><td";
    html += palette(18);
    html += ">" + HtmlEscape(label) + "</td>";
    for (int slot = 1; slot <= kDaySlots; ++slot) {
        html += "<td";
        html += palette(PlanningStatePalette(DayTableSlot(table, slot)));
        if (slot == marked) html += " style=\"border: 2px ridge #000000\"";
        html += ">&nbsp;</td>";
    }
    html += "</tr>";
}

// A select of numbered options: value i shows text(i); the current one selected.
template <class F> void WriteSelect(std::string& html, int field, int low, int high, int current, F text)
{
    // The option text is inserted unescaped, so the callable must return text ready for HTML, as
    // the weekday one does.
    html += "<select name=\"" + std::to_string(field) + "\">";
    for (int i = low; i <= high; ++i)
        html += "<option value=\"" + std::to_string(i) + "\"" + (i == current ? " selected" : "") + ">" + text(i)
            + "</option>";
    html += "</select>";
}

} // namespace

// Viewers of level 1 or below get the coloured table only; higher levels also get the editing
// fields. The inputs are written without a form element around them.
void TNodPlanning::PlanningWritePage(std::string& html, int viewerLevel, TPaletteStyle palette)
{
    const TKernelTime now = Temps().Now();
    const int nowSlot = static_cast<int>(TempsTimeOfDay(now) / 900) + 1;
    html += "<table>";
    html += "<tr align=\"center\"";
    html += palette(19);
    html += " style=\"font-size=12; color=#FFFFFF ;\"><td width=80>&nbsp;</td>";
    // Each hour spans four columns to line up with the 96 quarter-hour cells of a row.
    for (int hour = 0; hour < 24; ++hour) html += "<td colspan=4>" + TwoDigits(hour) + "</td>";
    html += "</tr>";
    if (PlanningType() == 0) {
        if (TNodPropPlanningDay* day = Day(kFirstDay)) WriteDayRow(html, GetName(), day->Table(), nowSlot, palette);
    } else {
        const int today = TempsWeekday(now);
        // Weekday 1 is Monday, whose table has id 3, hence the + 2. Only today's row carries the
        // mark for the current quarter.
        for (int weekday = 1; weekday <= 7; ++weekday)
            if (TNodPropPlanningDay* day = Day(weekday + 2))
                WriteDayRow(html, IntlDayName(weekday), day->Table(), weekday == today ? nowSlot : 0, palette);
    }
    html += "</table>";
    if (viewerLevel <= 1) return;

    const auto hours = [](int i) { return TwoDigits(i) + "h"; };
    const auto minutes = [](int i) { return TwoDigits(i * 15) + "m"; };
    const auto days = [](int i) { return HtmlEscape(IntlDayName(i)); };
    html += HtmlEscape(IntlPickField("Modifier|Aendern|Modificare|Modificar")) + ":<table>";
    // Field numbers follow PlanningApplyForm: a first field of 1 puts weekday, hour and minute in
    // 3, 4 and 5, and one of 5 puts them in 7, 8 and 9. Month, at first field + 1, is not offered
    // and so reads as 1 when posted.
    const auto moment = [&](std::string_view title, int firstField, const TPlanningMoment& m) {
        html += "<tr><td>" + HtmlEscape(IntlPickField(title)) + "</td><td>";
        if (PlanningType() == 1) WriteSelect(html, firstField + 2, 1, 7, m.weekday, days);
        WriteSelect(html, firstField + 3, 0, 23, m.hour, hours);
        // Minutes go in quarter hours: the option values are the minutes themselves.
        html += "<select name=\"" + std::to_string(firstField + 4) + "\">";
        // A kept minute between quarters selects the one it falls in: 20 / 15 is 1, so 15 is
        // preselected.
        for (int q = 0; q < 4; ++q)
            html += "<option value=\"" + std::to_string(q * 15) + "\"" + (m.minute / 15 == q ? " selected" : "") + ">"
                + minutes(q) + "</option>";
        html += "</select></td></tr>";
    };
    moment("Début|Anfang|Inizio|Inicio", 1, m_formStart);
    moment("Fin|Ende|Fine|", 5, m_formEnd);
    html += "<tr><td>" + HtmlEscape(IntlPickField("Mode|Modus|Modo|Modo")) + "</td><td><select name=\"1\">";
    // At least one option is written even without labels. The preselected mode is the state now in
    // force, not the one last posted.
    for (int state = 0; state < std::max(m_labelCount, 1); ++state)
        html += "<option value=\"" + std::to_string(state) + "\"" + palette(PlanningStatePalette(state))
            + (state == m_value ? " selected" : "") + ">" + HtmlEscape(Label(state)) + "</option>";
    html += "</select></td></tr></table>";
    html += "<input type=\"submit\" name=\"10\" value=\"Ok\">";
    html += "<input type=\"submit\" name=\"11\" value=\"" + HtmlEscape(IntlPickField("Tout|Alles|Tutto|Todo")) + "\">";
}

// The two concrete plans are registered along with their day table; their common base TNodPlanning
// is not.
void RegisterPlanningClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodPropPlanningDay::StaticClass());
    registry.Register(TNodPlanningDay::StaticClass());
    registry.Register(TNodPlanningWeek::StaticClass());
}

} // namespace corvane

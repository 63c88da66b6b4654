/*
 * Keeps a yearly planning in step with the one held by a QOR-NET unit, in both directions. An
 * answer line from the unit goes through ParsePlanning into the days of the current year, each
 * value being matched to a day type by the number after "=" in its text. The other way, Process
 * notices an edit and asks for an export; GetExportRequest then puts the month back to 1,
 * GetExportAsText gives that month's text and NextMonth moves on. The conversion rules are free
 * functions that reach the days only through TQNPlanningDays, which TYearDays implements over the
 * planning node.
 */
#include "trsii/Ress_QNPA.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLRequest.h"
#include "html/HTMLStore.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "resources/Ress_Page.h"
#include "schedule/Planning.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"
#include "trsii/Mess_TRSII.h"
#include "trsii/Ress_IEQorNet.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::int64_t kLastDay = 371;
// A 31-day month of three-digit values takes 31 * 3 + 30 = 123 characters, so the cut is only
// reached with much longer codes.
constexpr std::size_t kMonthTextMax = 255;

} // namespace

// Gathers the digits found after the first "=" and skips other characters, so "Night=1 2" gives
// 12. Stopping at nine digits keeps the number within 32 bits. No "=", or nothing after it, means
// a day type without a code, which is not the same as code 0.
std::optional<std::int32_t> QNSiteCode(std::string_view valueText)
{
    const std::size_t equal = valueText.find('=');
    if (equal == std::string_view::npos) return std::nullopt;
    std::string digits;
    for (const char c : valueText.substr(equal + 1))
        if (c >= '0' && c <= '9' && digits.size() < 9) digits += c;
    if (valueText.substr(equal + 1).empty()) return std::nullopt;
    return StrToIntS(digits);
}

// The unit's value v is one more than the code in a day type's text: v = 5 looks for "=4", and v =
// 0 for a day type without a code. When none fits, a free day type is rewritten or a new one
// added, so this lookup can change the planning.
int QNDayTypeForCode(TQNPlanningDays& days, std::int32_t v)
{
    // Widened before the subtraction, so the lowest 32-bit value cannot overflow.
    const std::int64_t wanted = std::int64_t { v } - 1;
    int i = 0;
    for (; i < TQNPlanningDays::kDayTypesMax && days.DayTypeExists(i); ++i) {
        const std::optional<std::int32_t> code = QNSiteCode(days.DayTypeValueText(i));
        if (code.has_value() && *code == wanted) return i;
        if (wanted == -1 && !code.has_value()) return i;
        // Day types holding another code are left alone, and day type 0 keeps its text even when
        // it has no code. A free one further on, captioned "TD1", becomes "TD1=4" for v = 5.
        if (code.has_value() || wanted == -1 || i == 0) continue;
        // A free day type after TD0 takes the code.
        days.SetDayTypeValueText(i, days.DayTypeCaption(i) + "=" + std::to_string(wanted));
        return i;
    }
    // All fifteen taken: the code has no day type of its own, and none is rewritten for it.
    if (i >= TQNPlanningDays::kDayTypesMax || !days.AddDayType()) return 0;
    const int last = days.DayTypeCount() - 1;
    // For v = 0 the added day type gets no code, since having none is what that value means.
    if (wanted >= 0) days.SetDayTypeValueText(last, days.DayTypeCaption(last) + "=" + std::to_string(wanted));
    return last;
}

// Writes the month as "|"-separated values, adding back the 1 that QNDayTypeForCode takes off: a
// day type "TD1=4" gives "005", one without a code "000".
std::string QNMonthText(const TQNPlanningDays& days, int year, int month)
{
    std::string text;
    const int count = DaysInMonth(year, month);
    for (int d = 1; d <= count; ++d) {
        const int index = days.DayIndex(DayOfYearOf(year, month, d));
        // Such a day adds no field at all, so the text then holds fewer values than the month has
        // days.
        if (!days.DayTypeExists(index)) continue;
        const std::optional<std::int32_t> code = QNSiteCode(days.DayTypeValueText(index));
        char value[16];
        std::snprintf(value, sizeof value, "%03d", code.has_value() ? static_cast<int>(*code + 1) : 0);
        if (!text.empty()) text += '|';
        text += value;
    }
    return text.substr(0, kMonthTextMax);
}

// Fields count from 1: field 2 is the planning's number, field 3 the count of days before the
// first one told. With field 3 at 0, day 1 is read from field 4. Only a number outside 1..16 gives
// false; a negative first day, or one from 371 up, sets no day and still gives true.
bool QNParsePlanning(TQNPlanningDays& days, std::string_view line)
{
    const std::vector<std::string> fields = TrsIIFields(line);
    const auto field = [&](std::int64_t n) {
        return n >= 1 && static_cast<std::size_t>(n - 1) < fields.size() ? fields[static_cast<std::size_t>(n - 1)]
                                                                         : std::string();
    };
    const std::int32_t number = StrToIntS(field(2));
    if (number < 1 || number > 16) return false;
    // 64 bits: a first day near the integer's end must not wrap into the year.
    const std::int64_t first = StrToIntS(field(3));
    for (std::int64_t d = first + 1; d >= 1 && d <= kLastDay; ++d) {
        const int index = QNDayTypeForCode(days, StrToIntS(field(d + 3)));
        // Days 367 to 371 are looked up, which may still give a day type a code, but they are not
        // stored. Day 366 is passed on in every year; TYearDays drops it when the year is not a
        // leap year.
        if (d <= 366) days.SetDayIndex(static_cast<int>(d), index);
    }
    return true;
}

// ---- the planning variable -------------------------------------------------------------------------------

namespace {

constexpr std::int32_t kTabDays = 32;
constexpr std::int32_t kTabCalendarAlone = 33;
// Texts of the yearly planning resource, shared with it.
constexpr std::int32_t kTextYears = 3872001;
constexpr std::int32_t kTextDays = 3872601;

// The days of one year of a yearly schedule, as the unit's rules see them. The unit's answers write through
// it: what they change is no operator's edit, so the schedule's edit flag is left as it was.
class TYearDays final : public TQNPlanningDays {
public:
    TYearDays(TNodPlanningYear& planning, int year)
        : m_planning(planning)
        , m_year(year)
    { }
    bool DayTypeExists(int i) const override { return m_planning.DayTypeNode(i) != nullptr; }
    std::string DayTypeCaption(int i) const override
    {
        const std::string label = PlanningLabelOf(DayTypeValueText(i));
        return label.empty() ? "TD" + std::to_string(i) : label;
    }
    std::string DayTypeValueText(int i) const override
    {
        TNodPlanningDayType* dayType = m_planning.DayTypeNode(i);
        return dayType != nullptr ? dayType->GetValueText() : std::string();
    }
    void SetDayTypeValueText(int i, std::string_view text) override
    {
        TNodPlanningDayType* dayType = m_planning.DayTypeNode(i);
        if (dayType == nullptr) return;
        // The flag is read before the write, so it is cleared afterwards only if it was not
        // already up. An operator's edit still waiting for Process is therefore not lost.
        const bool edited = m_planning.EditChanged();
        (void)dayType->SetValueText(text);
        if (!edited) (void)m_planning.TakeEditChanged();
    }
    bool AddDayType() override
    {
        const int count = m_planning.DayTypeCount();
        if (count >= kDayTypesMax) return false;
        const bool edited = m_planning.EditChanged();
        m_planning.AddOrRemoveDayType({}, true);
        if (!edited) (void)m_planning.TakeEditChanged();
        // Success is judged by the count, as the caller takes the last day type for the new one.
        return m_planning.DayTypeCount() > count;
    }
    int DayTypeCount() const override { return m_planning.DayTypeCount(); }
    // The planning counts its years from 2000: 2024 is passed as 24.
    int DayIndex(int dayOfYear) const override { return m_planning.DayType(m_year - 2000, dayOfYear); }
    void SetDayIndex(int dayOfYear, int index) override
    {
        if (dayOfYear < 1 || dayOfYear > (IsLeapYear(m_year) ? 366 : 365)) return;
        (void)m_planning.SetDayType(m_year - 2000, dayOfYear, index);
    }

private:
    TNodPlanningYear& m_planning;
    int m_year;
};

} // namespace

constinit const TNodPropDecl TNodRessQNPA::kProps[] = {
    NodProp(TQNPAProp::Planning, "Planning", TNodPlanningYear::StaticClass, kRessPropSaved).Io(6, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessQNPA, TNodRessImportExport, ClassInfo(1, 496, kDefaultIcon, TQNPAText::Caption))

TNodRessQNPA::TNodRessQNPA()
{
    AddClassOptions(TRessOption::NoJournal | TRessOption::NoWitness | TRessOption::NoDelays);
    AddVariableOptions(TIEOption::DoExport | TIEOption::DoImport | TIEOption::NoInLink | TIEOption::NoModeSection
        | TIEOption::NoStatusFormat);
}

void TNodRessQNPA::StateChanged(TNodCommand kind)
{
    TNodRessImportExport::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        SetExtraTabTexts(kTextYears, 0);
        // Outside a QOR-NET site the address is made here: the planning's number on the unit.
        if (AddressProp() == nullptr)
            (void)AddPropNamed(TIEProp::Address, TNodPropIEAddressQN::StaticClass(), kAttrDefault, "Address");
        break;
    case TNodCommand::Start:
        SetKind(0);
        if (TNodPlanningYear* planning = Planning()) (void)planning->SetEnabled(true);
        break;
    default:
        break;
    }
}

// The child is looked up once and kept; while there is none, each call searches again, so callers
// must handle null.
TNodPlanningYear* TNodRessQNPA::Planning()
{
    if (m_planning == nullptr) {
        TNod* child = ChildByIdOfClass(TQNPAProp::Planning, TNodPlanningYear::StaticClass());
        m_planning = child != nullptr ? static_cast<TNodPlanningYear*>(child) : nullptr;
    }
    return m_planning;
}

void TNodRessQNPA::ChildRemoved(TNod& child)
{
    // Without this, Planning() would go on handing out a node that has left the tree.
    if (&child == m_planning) m_planning = nullptr;
    TNodRessImportExport::ChildRemoved(child);
}

// The station's clock is used when the variable is in a tree, the system's otherwise. A year
// outside the planning's range is moved to the nearest one it has.
int TNodRessQNPA::CurrentYear() const
{
    const TKernelTime now = Root() != nullptr ? Root()->ClockLocal() : NowLocal();
    return 2000 + std::clamp<int>(SecondsToDate(now).year, kPlanningFirstYear, kPlanningLastYear);
}

std::string TNodRessQNPA::MonthText(int month)
{
    TNodPlanningYear* planning = Planning();
    if (planning == nullptr || month < 1 || month > kMonths) return {};
    return QNMonthText(TYearDays(*planning, CurrentYear()), CurrentYear(), month);
}

// Returns the length of the month being left, then advances. After December the month rests at 13,
// where this returns 0 and MonthText gives an empty text, which marks the end of the year.
int TNodRessQNPA::NextMonth()
{
    const int days = m_month >= 1 && m_month <= kMonths ? DaysInMonth(CurrentYear(), m_month) : 0;
    if (m_month <= kMonths) ++m_month;
    return days;
}

// Once an answer has come, later edits are exported instead of causing another read.
bool TNodRessQNPA::ParsePlanning(std::string_view line, std::uint16_t seq)
{
    (void)Imported(seq);
    m_received = true;
    TNodPlanningYear* planning = Planning();
    if (planning == nullptr) return false;
    TYearDays days(*planning, CurrentYear());
    return QNParsePlanning(days, line);
}

int TNodRessQNPA::DayTypeForCode(std::int32_t v)
{
    TNodPlanningYear* planning = Planning();
    if (planning == nullptr) return 0;
    TYearDays days(*planning, CurrentYear());
    return QNDayTypeForCode(days, v);
}

bool TNodRessQNPA::GetImportRequest(std::int32_t& code) const
{
    code = TQNPARequest::Read;
    return true;
}

bool TNodRessQNPA::GetExportRequest(std::int32_t& code) const
{
    code = TQNPARequest::Write;
    // Each export request starts again at January, so asking for one in the middle of a transfer
    // rewinds it.
    m_month = 1;
    return true;
}

bool TNodRessQNPA::GetExportAsText(std::string& text, std::size_t maxLength, std::uint16_t& seq) const
{
    // The base call supplies the sequence number and the pending state; its text is replaced by
    // the month's. The cast is needed because Planning() stores the child it finds.
    const bool pending = TNodRessImportExport::GetExportAsText(text, maxLength, seq);
    text = const_cast<TNodRessQNPA*>(this)->MonthText(m_month).substr(0, std::min(maxLength, kTextMax));
    return pending;
}

// Single values are refused in every form: a planning comes in only as a whole line, through
// ParsePlanning.
bool TNodRessQNPA::SetImportedFromBool(bool, std::uint16_t) { return false; }
bool TNodRessQNPA::SetImportedFromInteger(std::int32_t, std::uint16_t) { return false; }
bool TNodRessQNPA::SetImportedFromReal(std::uint16_t, double) { return false; }
bool TNodRessQNPA::SetImportedFromString(std::string_view, std::uint16_t) { return false; }

void TNodRessQNPA::Process()
{
    TNodRessImportExport::Process();
    TNodPlanningYear* planning = Planning();
    // Taking the flag also clears it, so one edit makes one request. An edit made before the first
    // answer is used up by the read and is not exported afterwards by itself.
    if (planning == nullptr || !planning->TakeEditChanged()) return;
    // Until the unit has told its planning, an edit here would overwrite a year nobody has seen: read first.
    if (m_received)
        RequestExport();
    else
        RequestImport();
}

// ---- the pages ---------------------------------------------------------------------------------------------

void TNodRessQNPA::WriteExtraActions(THTMLPage& html)
{
    if (html.UserLevel() >= 3) html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
    if (html.UserLevel() >= 2) html.WriteNodTabIntl(kTextDays, this, 0, "", kTabDays);
}

void TNodRessQNPA::ParameterPage(THTMLPage& html)
{
    TNodPlanningYear* planning = Planning();
    const std::int32_t tab = html.PageMode();
    if (tab == TRessPage::Status) {
        html.FormTableBeginDefault();
        html.WriteTextRow(HTMLIntlText(TIEText::Status), GetDisplayValue());
        html.TableEnd();
        WriteStatistics(html);
        return;
    }
    if (planning != nullptr && (tab == TRessPage::Extra1 || tab == kTabCalendarAlone)) {
        // The editor is drawn under the calendar tab's mode even when the calendar stands alone;
        // the real mode is put back for whatever follows.
        html.SetPageMode(TRessPage::Extra1);
        planning->WriteEditor(html);
        html.SetPageMode(tab);
        return;
    }
    // The user level is tested here as well as in WriteExtraActions, so a mode reached without its
    // tab falls through to the base page.
    if (tab == TRessPage::Parameters && html.UserLevel() >= 3) {
        TNodPropIEAddress* address = AddressProp();
        TNod* number = address != nullptr ? address->ChildById(TNodPropIEAddressQN::kPropAddress) : nullptr;
        html.FormTableBegin(300, 23);
        html.WriteSectionRowIntl(TQNText::SiteVariable);
        if (number != nullptr)
            html.WriteNodValueRow(HTMLIntlText(TQNPAText::Caption), 50, "", number, html.MayWrite(*number), false);
        html.TableEnd();
        return;
    }
    if (planning != nullptr && tab == kTabDays && html.UserLevel() >= 2) {
        planning->WriteDayTypes(html);
        return;
    }
    TNodRessImportExport::ParameterPage(html);
}

void TNodRessQNPA::OnWebCommand(THTMLPage& html, std::string_view text, int code)
{
    const std::int32_t tab = html.PageMode();
    const bool planningTab = tab == TRessPage::Extra1 || tab == TRessPage::Extra2 || tab == TRessPage::Parameters
        || tab == kTabDays || tab == kTabCalendarAlone;
    if (!planningTab) {
        TNodRessImportExport::OnWebCommand(html, text, code);
        return;
    }
    TNodPlanningYear* planning = Planning();
    // Every posted code may change the planning: only a POST of a user who may write it and command the variable.
    const THTMLRequest& request = html.Request();
    // A refused command ends here without a message and is not handed to the base class.
    if (planning == nullptr || !request.IsPostRequest() || !planning->MayEdit(request) || !CanCommand(request)) return;
    // The planning sees the same mode as when its editor was drawn, so both calendar tabs are
    // handled alike.
    const std::int32_t shown = tab == kTabCalendarAlone ? TRessPage::Extra1 : tab;
    html.SetPageMode(shown);
    planning->OnWebCommand(html, text, code, html.CommandA(), html.CommandB());
    html.SetPageMode(tab);
}

// The appointment agent of the Dorvan remote units: the cycle, the slots over the reception modems, the
// proposals written during a call or sent by SMS, the lost appointments, and the agent's pages.

#include "telegestion/TeleDorvan.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLStore.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2StackSMS.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "line/Net_U.h"
#include "qop/Ress_IEDorvan.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Text.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>

namespace {

namespace TText {
inline constexpr std::int32_t Caption = 4950087; // "Dorvan Appointments"
inline constexpr std::int32_t Appointment = 4952400; // "Appointment"
inline constexpr std::int32_t LabelOfMeeting = 4950399;
inline constexpr std::int32_t CycleStart = 4950716;
inline constexpr std::int32_t Interval = 4951015;
inline constexpr std::int32_t Duration = 4951899;
inline constexpr std::int32_t ResetMeetings = 4951352;
inline constexpr std::int32_t NextStart = 4951629;
inline constexpr std::int32_t CycleDuration = 4952211;
inline constexpr std::int32_t ModemsRx = 4952468;
inline constexpr std::int32_t ModemSms = 4952803;
inline constexpr std::int32_t Dorvan = 4950193;
inline constexpr std::int32_t Succeeded = 4955100;
inline constexpr std::int32_t Lost = 4955400;
} // namespace TText

constexpr std::uint8_t kPropSaved = 0xB7;
constexpr std::uint16_t kPollMs = 100;
constexpr std::int64_t kDaySeconds = 86'400;
constexpr std::size_t kPhoneMax = 15;
constexpr std::uint8_t kAppointmentKind = 1;
constexpr std::string_view kSmsPrefix = "QIP>APT!;";
constexpr std::uint8_t kInstallerLevel = 3;

namespace TColumn {
// These keys tie the columns added in the grid's constructor to the cases of CellText, so both
// must use the same ones. Icon has no case there: RenderRow draws that cell itself.
inline constexpr std::uint32_t Icon = 1;
inline constexpr std::uint32_t Site = 2;
inline constexpr std::uint32_t Status = 3;
inline constexpr std::uint32_t Statistics = 4;
} // namespace TColumn

// A clock before the epoch counts as 0, so the casts to unsigned 32 bits do not wrap a negative
// time.
std::int64_t NowUtc() { return std::max<TKernelTime>(Now(), 0); }

} // namespace

// ---- the agent ---------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodAgentTeleDorvan::kProps[] = {
    NodProp(TDorvanAgentProp::APTStart, "APTStart", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Get<&TNodAgentTeleDorvan::StartNumber>()
        .Set<&TNodAgentTeleDorvan::WriteStart>(),
    NodProp(TDorvanAgentProp::APTInterval, "APTInterval", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleDorvan::m_aptInterval>()
        .Range(kIntervalMin, kIntervalMax),
    NodProp(TDorvanAgentProp::APTDelay, "APTDelay", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleDorvan::m_aptDelay>()
        .Range(kDelayMin, kDelayMax),
    NodProp(TDorvanAgentProp::APTLabel, "APTLabel", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodAgentTeleDorvan::m_aptLabel>()
        .Cut(kLabelMax),
    NodProp(TDorvanAgentProp::ModemRx1, "ModemRx1", TNodAlias::StaticClass, kPropSaved),
    NodProp(TDorvanAgentProp::ModemRx1 + 1, "ModemRx2", TNodAlias::StaticClass, kPropSaved),
    NodProp(TDorvanAgentProp::ModemRx1 + 2, "ModemRx3", TNodAlias::StaticClass, kPropSaved),
    NodProp(TDorvanAgentProp::ModemRx1 + 3, "ModemRx4", TNodAlias::StaticClass, kPropSaved),
    NodProp(TDorvanAgentProp::ModemSMS, "ModemSMS", TNodAlias::StaticClass, kPropSaved),
};
DORVAN_NOD_CLASS_DEF(TNodAgentTeleDorvan, TNodAgentTelegestion,
    ClassInfo(1, TNodAgentTeleDorvan::kClassCode, kDefaultIcon, TText::Caption))

void TNodAgentTeleDorvan::StateChanged(TNodCommand kind)
{
    TNodAgentTelegestion::StateChanged(kind);
    // Defaults are set at creation alone; other commands leave the agent's settings untouched.
    if (kind == TNodCommand::Create) {
        SetTargetClass(TNodRessIESiteTele::StaticClass(), TTeleText::Sites);
        // The integer division drops the time of day, giving midnight UTC: 200000 / 86400 is 2, so
        // the start is 172800.
        m_aptStart = static_cast<std::uint32_t>(NowUtc() / kDaySeconds * kDaySeconds);
        m_aptInterval = 86'400;
        m_aptDelay = 300;
        m_aptLabel = NodText::Cut("AP" + GetName(), kLabelMax);
    }
}

bool TNodAgentTeleDorvan::WriteStart(const QodValue& value)
{
    const std::string text = QodValueToText(value);
    TKernelTime start = 0;
    // A slash marks a date as the page's edit field shows it; text without one is read as a plain
    // number of seconds.
    if (text.find('/') != std::string::npos)
        start = TextToSeconds(StrTrim(text), kDateLong);
    else
        start = StrToIntS(StrTrim(text));
    // A negative value becomes 0 instead of wrapping to a date far ahead.
    m_aptStart = static_cast<std::uint32_t>(std::max<TKernelTime>(start, 0));
    return true;
}

TNod* TNodAgentTeleDorvan::Target(std::int32_t id) { return AliasFinalTarget(ChildById(id)); }

// Answers 0 when there is no cycle: the agent is off or in error, or the interval is not positive,
// which would also break the division below. SlotStart passes that 0 on and Serve then proposes
// nothing.
std::uint32_t TNodAgentTeleDorvan::NextCycleStart() const
{
    if (!IsOn() || InError() || m_aptInterval <= 0) return 0;
    const std::int64_t now = NowUtc();
    const std::int64_t start = m_aptStart;
    // A first start still ahead is given as it is, even when it is closer than the lead time;
    // Serve does its own lead time check.
    if (start >= now) return m_aptStart;
    // The first cycle start strictly after now. With start 0, interval 86400 and now 100000, the
    // division gives 1, plus 1 makes 2, so t is 172800. At exactly 86400 the result is 172800 as
    // well.
    const std::int64_t t = start + ((now - start) / m_aptInterval + 1) * m_aptInterval;
    // A cycle too close to prepare is skipped for the one after: 172800 becomes 259200 once now is
    // past 172800 less the lead time.
    return static_cast<std::uint32_t>(t >= now + kLeadTime ? t : t + m_aptInterval);
}

std::int64_t TNodAgentTeleDorvan::CycleDuration()
{
    // Widened before multiplying, so that a long delay over many sites does not overflow 32 bits.
    // Ten sites at 300 s give 3000 s.
    return static_cast<std::int64_t>(CountTargets(TNodRessIESiteDorvan::StaticClass())) * m_aptDelay;
}

// Slots count from 1: with a delay of 300 s, slot 1 starts with the cycle and slot 3 starts 600 s
// later. Slot 0, which Serve passes when no modem is ready, answers 0.
std::uint32_t TNodAgentTeleDorvan::SlotStart(std::int32_t k) const
{
    if (k <= 0) return 0;
    const std::uint32_t start = NextCycleStart();
    if (start == 0) return 0;
    return static_cast<std::uint32_t>(start + static_cast<std::int64_t>(k - 1) * m_aptDelay);
}

// Rebuilds the list of numbers the units may call. Modems that are missing, off, stopped or
// without number leave no gap: with just ModemRx1 and ModemRx3 usable the list has two entries, so
// an index in it is not a modem's property number.
void TNodAgentTeleDorvan::RefreshModems()
{
    m_phones.clear();
    for (std::int32_t id = TDorvanAgentProp::ModemRx1; id < TDorvanAgentProp::ModemRx1 + 4; ++id) {
        TNod* target = Target(id);
        auto* modem = target != nullptr ? target->As<TNodNetU>() : nullptr;
        if (modem == nullptr || !modem->GetBool() || modem->Status() == TRunState::Stop) continue;
        const std::string number = modem->GetPropText(TNodNetU::kPropModemNumber);
        if (!number.empty()) m_phones.push_back(NodText::Cut(number, kPhoneMax));
    }
}

bool TNodAgentTeleDorvan::SmsModemReady()
{
    TNod* target = Target(TDorvanAgentProp::ModemSMS);
    auto* modem = target != nullptr ? target->As<TNodNetModemGSM>() : nullptr;
    // Room in the queue is part of being ready, so that Serve does not make a proposal whose SMS
    // could not be queued.
    return modem != nullptr && modem->GetBool() && modem->Status() != TRunState::Stop && modem->QueueHasRoom();
}

bool TNodAgentTeleDorvan::SendAppointmentSMS(std::string_view phone, std::string_view text)
{
    TNod* target = Target(TDorvanAgentProp::ModemSMS);
    auto* modem = target != nullptr ? target->As<TNodNetModemGSM>() : nullptr;
    if (modem == nullptr) return false;
    SmsRecord record;
    record.sendState = TSendState::ToSend;
    record.SetNumber(phone);
    record.SetText(std::string(kSmsPrefix) + std::string(text));
    // The answer says whether the modem's queue took the SMS, not whether the unit received it.
    return modem->QueueSMS(record);
}

// Finds the sites from the aliases that subscribe to this agent: each such alias leads up to the
// site that holds it. The order of the list matters, because a site's position in it decides its
// slot and its reception modem in Serve.
std::vector<TNodRessIESiteDorvan*> TNodAgentTeleDorvan::Sites()
{
    std::vector<TNodRessIESiteDorvan*> sites;
    for (int position = 1;; ++position) {
        TNodSubscriber* subscriber = GetSubscriber(position);
        // Positions count from 1 and the first null ends the walk.
        if (subscriber == nullptr) break;
        TNod* alias = subscriber->SubscriberNod();
        if (alias == nullptr || !alias->IsOfClass(TNodAliasTeleAgent::StaticClass())) continue;
        TNod* site = alias->ParentOfClass(TNodRessIESiteDorvan::StaticClass());
        auto* dorvan = site != nullptr ? site->As<TNodRessIESiteDorvan>() : nullptr;
        // A site with several aliases to this agent is kept once; a second entry would take a
        // second slot and shift the sites behind it.
        if (dorvan != nullptr && std::find(sites.begin(), sites.end(), dorvan) == sites.end()) sites.push_back(dorvan);
    }
    return sites;
}

void TNodAgentTeleDorvan::Poll()
{
    // Armed before anything else, so the early return below does not stop the cycle.
    TickIn(kPollMs);
    // Handled before the IsOn test, so a reset works on an agent that is off too.
    if (m_resetRequest) {
        m_resetRequest = false;
        for (TNodRessIESiteDorvan* site : Sites())
            if (TNodRessIEDorvanAppointment* appointment = site->Appointment()) appointment->ResetAppointments();
    }
    // One site a tick; after the last, the next tick starts the round again.
    const std::vector<TNodRessIESiteDorvan*> sites = Sites();
    // The list is built again at each tick, so this test also covers a list that shrank since the
    // last one. Thirty sites take 31 ticks, the last of which just resets the cursor: about 3.1 s
    // a round.
    if (!IsOn() || m_cursor >= static_cast<std::int32_t>(sites.size())) {
        m_cursor = 0;
        return;
    }
    ++m_cursor;
    // Read once at the start of a round, so that the sites of that round are shared out over the
    // same list of modems.
    if (m_cursor == 1) RefreshModems();
    Serve(*sites[static_cast<std::size_t>(m_cursor - 1)], m_cursor);
}

// Decides what one site needs now: nothing, the loss of an appointment that ran out, or a new
// proposal by SMS or through the unit's call. It runs again every round, so a return for a passing
// cause, such as a busy SMS modem, is simply tried again later.
void TNodAgentTeleDorvan::Serve(TNodRessIESiteDorvan& site, std::int32_t position)
{
    TNodRessIEDorvanAppointment* appointment = site.Appointment();
    if (!site.Active() || appointment == nullptr) return;
    // n units share each slot, one per reception modem.
    const auto n = static_cast<std::int32_t>(m_phones.size());
    // With two modems, positions 1 and 2 share slot 1 on modems 1 and 2, and position 3 gets slot
    // 2 on modem 1. Without a modem both numbers are 0, which also avoids the division by zero.
    const std::int32_t k = n > 0 ? (position - 1) / n + 1 : 0;
    const std::int32_t m = n > 0 ? (position - 1) % n + 1 : 0;
    std::int64_t s = SlotStart(k);
    const std::int64_t c = appointment->Current().date;
    const std::int64_t d = appointment->Pending().date;
    const std::int64_t now = NowUtc();
    bool sms = true;
    if (c != 0) {
        // The current appointment has not run out. If it or the pending one already reaches the
        // slot sought, nothing is left to do. For c at 172800, a delay of 300 and an interval of
        // 86400, the slot sought at 172900 is 259200, so a new proposal is due.
        if (now < c + m_aptDelay) {
            if (c >= s || (d != 0 && d >= s)) return;
            sms = false; // the unit is in its call: the next appointment is written to it directly
        } else {
            // Still current when its slot is over: an appointment at 172800 with a delay of 300 is
            // lost from 173100 on.
            appointment->LoseAppointment();
        }
    }
    // Read afresh instead of reusing d, since LoseAppointment may have run in between.
    const std::int64_t pending = appointment->Pending().date;
    // No cycle, a proposal already waiting for this slot or a later one, no reception modem, or no
    // number for the unit: in each case there is nothing to propose. The test on m also guards the
    // index m - 1 below.
    if (s <= 0 || (pending != 0 && pending >= s) || m <= 0 || site.PhoneNumber().empty()) return;
    // Checked before proposing, so that no proposal is made by SMS while the modem cannot take
    // one. A proposal written during the call does not need the modem.
    if (sms && !SmsModemReady()) return;
    // Too close to the slot for the unit to learn of it in time, so the same slot of the next
    // cycle is taken: 172800 becomes 259200 with a daily interval.
    if (now >= s - kLeadTime) s += m_aptInterval;
    if (!appointment->ProposeAppointment(static_cast<std::uint32_t>(s), kAppointmentKind, sms,
            m_phones[static_cast<std::size_t>(m - 1)], m_aptLabel, 0))
        return;
    // An SMS the modem took completes the export; one it refused leaves it for the unit's call.
    if (sms && SendAppointmentSMS(site.PhoneNumber(), appointment->Pending().ShortText()))
        (void)appointment->ExportAcknowledged(appointment->ExportSequence());
}

void TNodAgentTeleDorvan::OnWebCommand(THTMLPage& html, int code)
{
    TNodAgentTelegestion::OnWebCommand(html, code);
    // Only a POST of the page's own form by an installer resets the units' appointments.
    if (code != kWebReset || !html.IsPostRequest() || html.UserLevel() < kInstallerLevel || !html.MayWrite(*this))
        return;
    RequestReset();
    // An agent that is off gets its reset at once through this direct call; one that is on does it
    // at its next tick.
    if (!IsOn()) Poll();
}

void TNodAgentTeleDorvan::WriteAppointmentBox(THTMLPage& html)
{
    const bool editable = html.MayWrite(*this);
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(TText::Appointment);
    html.WriteNodValueRow(IntlText(TText::LabelOfMeeting), 20, {}, ChildById(TDorvanAgentProp::APTLabel), true, false);
    if (TNod* start = ChildById(TDorvanAgentProp::APTStart)) {
        const std::string shown = SecondsToText(static_cast<TKernelTime>(m_aptStart), kDateLong);
        // Whoever may write gets a field that posts to the property itself. The date text it sends
        // back contains slashes, which is how WriteStart tells it from a number.
        if (editable)
            html.WriteTextInputRow(IntlText(TText::CycleStart), start->GetRootPath(), false, 20, shown);
        else
            html.WriteTextRow(IntlText(TText::CycleStart), shown);
    }
    html.WriteNodValueRow(IntlText(TText::Interval), 10, {}, ChildById(TDorvanAgentProp::APTInterval), true, false);
    html.WriteNodValueRow(IntlText(TText::Duration), 10, {}, ChildById(TDorvanAgentProp::APTDelay), true, false);
    if (editable) html.WriteButtonRow("", IntlText(TText::ResetMeetings), 250, kWebReset);
    const std::uint32_t next = NextCycleStart();
    html.WriteInfoRow(IntlText(TText::NextStart), next != 0 ? SecondsToText(next, kDateLong) : std::string("---"));
    html.WriteInfoRow(IntlText(TText::CycleDuration), SecondsToText(static_cast<TKernelTime>(CycleDuration()), 16));
    html.WriteSectionRowIntl(TText::ModemsRx);
    // The four aliases have consecutive ids from ModemRx1 on, which RefreshModems relies on as
    // well.
    for (int i = 0; i < 4; ++i)
        html.WriteNodValueRow(
            "Modem " + std::to_string(i + 1), 40, {}, ChildById(TDorvanAgentProp::ModemRx1 + i), true, false);
    html.WriteSectionRowIntl(TText::ModemSms);
    html.WriteNodValueRow("GSM", 40, {}, ChildById(TDorvanAgentProp::ModemSMS), true, false);
    html.TableEnd();
}

void TNodAgentTeleDorvan::WritePageBody(THTMLPage& html)
{
    // Mode 1 shows the sites' grid alone, mode 0 the appointment box above the inherited body, and
    // any other mode the inherited body alone.
    if (html.PageMode() == 1) {
        auto& grid = html.MakeControl<THTMLGridATDorvan>(*this);
        grid.Prepare();
        grid.Render();
        return;
    }
    if (html.PageMode() == 0) WriteAppointmentBox(html);
    TNodAgentTelegestion::WritePageBody(html);
}

// ---- the sites' grid -------------------------------------------------------------------------------------------

THTMLGridATDorvan::THTMLGridATDorvan(TNodAgentTeleDorvan& agent)
    : THTMLGrid(&agent, 0, static_cast<std::int32_t>(TColumn::Site), TGridSortLinks::Yes, 20)
    , m_agent(agent)
{
    // The order of these calls is the order of the cells in RenderRow; a column added or moved
    // here has to be changed there too.
    AddColumn(20, TGridAlign::Center, "", false, false, TColumn::Icon);
    AddColumn(-30, TGridAlign::Left, HTMLIntlText(TText::Dorvan), true, false, TColumn::Site);
    AddColumn(-50, TGridAlign::Left, HTMLIntlText(TTeleText::Status), true, false, TColumn::Status);
    AddColumn(-20, TGridAlign::Left, HTMLIntlText(TIEText::Statistics), false, false, TColumn::Statistics);
    SetFilterOn(false);
}

void THTMLGridATDorvan::LoadRows()
{
    // Rows are kept as untyped pointers. CellText and RenderRow cast them back to
    // TNodRessIESiteDorvan, so a row must be added as exactly that type.
    for (TNodRessIESiteDorvan* site : m_agent.Sites()) AddRow(site);
}

std::string THTMLGridATDorvan::CellText(void* row, std::uint32_t key)
{
    auto* site = static_cast<TNodRessIESiteDorvan*>(row);
    TNodRessIEDorvanAppointment* appointment = site != nullptr ? site->Appointment() : nullptr;
    switch (key) {
    case TColumn::Site:
        return site != nullptr ? site->GetCaption() : std::string();
    case TColumn::Status:
        return appointment != nullptr ? appointment->GetValueText() : std::string("---");
    case TColumn::Statistics:
        if (appointment == nullptr) return {};
        // Twelve acknowledged and three lost appointments end the text with "= 12/3".
        return IntlText(TText::Succeeded) + "/" + IntlText(TText::Lost) + " = " + std::to_string(appointment->CptAck())
            + "/" + std::to_string(appointment->CptLost());
    default:
        return {};
    }
}

void THTMLGridATDorvan::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* site = static_cast<TNodRessIESiteDorvan*>(row);
    if (html == nullptr || site == nullptr) return;
    // RowBegin opens the table row that the closing tag below ends, so no return may come between
    // the two.
    RowBegin("DorvanSite");
    html->WriteToolCellNodLink(site, 0, 0, site->GetIcon(), {});
    html->WriteTextCell(CellText(row, TColumn::Site));
    html->WriteTextCell(CellText(row, TColumn::Status));
    html->WriteTextCell(CellText(row, TColumn::Statistics));
    html->Tag("</tr>");
}

void RegisterTeleDorvanClasses(TNodClassRegistry& registry) { registry.Register(TNodAgentTeleDorvan::StaticClass()); }

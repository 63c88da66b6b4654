/*
 * Turns a detection loop, a tamper input, an inhibition input and the zone's service state into
 * one of ten alarm states at each call of Process. Process starts from the state it published last
 * time (m_alarmId), so a state such as the inhibition by count holds because it is carried over.
 * It leaves the loop to LoopStep, which runs the exit and entry deadlines, and both count their
 * alarms through RaiseAlarm. The resulting state then gives the witness, the faults and the output
 * properties.
 */
#include "resources/Ress_Alarm.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "resources/Ress_Page.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_AttribZone.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <algorithm>

namespace {

namespace P = TRessAlarmProp;
namespace S = TRessAlarmState;

namespace TAlarmText {
inline constexpr std::int32_t Caption = 4200001; // "Intrusion alarm"
inline constexpr std::int32_t Witness = 4200301; // "When in alarm state"
inline constexpr std::int32_t Family = 4200601; // "Safety"
inline constexpr std::int32_t State0 = 4200901; // "Sleep" .. "Configuration error", 300 apart
inline constexpr std::int32_t StatusColon = 1620929;
inline constexpr std::int32_t Startup = 4204001; // "Startup"
inline constexpr std::int32_t ByArea = 4204301; // "by the area"
inline constexpr std::int32_t H24 = 4204601; // "H24"
inline constexpr std::int32_t OutputDelay = 4204901; // "Output delay (s)"
inline constexpr std::int32_t InputDelay = 4205201; // "Input delay"
inline constexpr std::int32_t AlarmsBeforeInhibition = 4205501; // "Nb of alarms before inhibition"
} // namespace TAlarmText

// Far enough below the 32-bit limit that RaiseAlarm can add 1 before it takes the minimum:
// 2,000,000,001 still fits.
constexpr std::int32_t kCountMax = 2'000'000'000;

std::string T(std::int32_t number) { return IntlText(number); }

} // namespace

// The range 0 to 9 of AlarmID spans the states of TRessAlarmState. A new state needs this range,
// the clamp in GetValueText and the run of texts from State0 extended together.
constinit const TNodPropDecl TNodRessAlarm::kProps[] = {
    NodProp(P::Inhibition, "Inhibition", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(6, 1),
    NodProp(P::InLink, "InLink", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(9, 1),
    NodProp(P::AutoProtect, "AutoProtect", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(12, 1),
    NodProp(P::OutDelay, "OutDelay", TNodPropVirtualShort::StaticClass, kRessPropSaved)
        .Member<&TNodRessAlarm::m_outDelay>()
        .Range(0, kDelayMax),
    NodProp(P::InDelay, "InDelay", TNodPropVirtualShort::StaticClass, kRessPropSaved)
        .Member<&TNodRessAlarm::m_inDelay>()
        .Range(0, kDelayMax),
    NodProp(P::AlarmMax, "AlarmMax", TNodPropVirtualShort::StaticClass, kRessPropSaved)
        .Member<&TNodRessAlarm::m_alarmMax>()
        .Range(0, kAlarmMaxMax),
    NodProp(P::AlarmMode, "AlarmMode", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessAlarm::m_alarmMode>()
        .Range(0, 1),
    NodProp(P::AlarmCount, "AlarmCount", TNodPropIOOutVirtualInteger::StaticClass, kRessPropSaved)
        .Member<&TNodRessAlarm::m_alarmCount>()
        .Range(0, kCountMax)
        .Io(12, 1),
    NodProp(P::Alarm, "Alarm", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRessAlarm::m_alarm>()
        .Io(6, 1),
    NodProp(P::AlarmID, "AlarmID", TNodPropIOOutVirtualInteger::StaticClass, kRessPropSaved)
        .Member<&TNodRessAlarm::m_alarmId>()
        .Range(0, 9)
        .Io(9, 1),
    NodProp(P::OutDelayOn, "OutDelayOn", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRessAlarm::m_outDelayOn>()
        .Io(15, 1),
    NodProp(P::InDelayOn, "InDelayOn", TNodPropIOOutVirtualDigital::StaticClass, kRessPropSaved)
        .Get<&TNodRessAlarm::m_inDelayOn>()
        .Io(18, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessAlarm, TNodRess, ClassInfo(1, 347, kDefaultIcon, TAlarmText::Caption))

TNodRessAlarm::TNodRessAlarm() { SetWitnessSourceText(TAlarmText::Witness); }

void TNodRessAlarm::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    // The places given here repeat the first Io number of the same properties in kProps
    // (AlarmCount 12, AlarmID 9), so a change of one needs the other.
    if (kind == TNodCommand::Create) {
        (void)RessSetIOEnable(*this, P::Inhibition, false, 1, 6);
        (void)RessSetIOEnable(*this, P::AutoProtect, false, 1, 12);
        for (const auto& [id, place] : { std::pair { P::AlarmCount, 12 }, std::pair { P::AlarmID, 9 },
                 std::pair { P::OutDelayOn, 15 }, std::pair { P::InDelayOn, 18 } })
            (void)RessSetIOEnable(*this, id, false, 1, static_cast<std::int16_t>(place));
    } else if (kind == TNodCommand::Start) {
        // A zone in service at start arms the resource at its first cycle.
        m_lastInService = !IsZoneInService();
        // Deadlines are uptimes of the running kernel and mean nothing after a restart.
        m_entryDeadline = 0;
        m_latch = false;
    }
}

void TNodRessAlarm::ChildRemoved(TNod& child)
{
    // The three references let go of the child before the base class handles the removal, so that
    // ReadInput does not reach a removed input through them.
    m_inhibition.Forget(child);
    m_inLink.Forget(child);
    m_autoProtect.Forget(child);
    TNodRess::ChildRemoved(child);
}

std::int32_t TNodRessAlarm::RaiseAlarm(std::int32_t k)
{
    // With AlarmMax 3, the first three alarms bring the count to 3 and return k; the fourth finds
    // 3 >= 3, leaves the count alone and returns the inhibition. AlarmMax 0 sets no limit.
    if (m_alarmMax != 0 && m_alarmCount >= m_alarmMax) return S::InhibitedByCount;
    UpdateLong(P::AlarmCount, std::min(m_alarmCount + 1, kCountMax), m_alarmCount);
    return k;
}

// Receives the state carried over from the last cycle and returns it unchanged where neither the
// loop nor a deadline decides a new one.
std::int32_t TNodRessAlarm::LoopStep(std::int32_t s, bool armed, bool& fault)
{
    const bool v = ReadInput(m_inLink, P::InLink);
    const std::int32_t now = Uptime();
    // Unarmed, the deadlines and the latch are left as they are; the next arming in Process clears
    // the entry delay and the latch.
    if (!armed) {
        fault = v;
        return v ? S::Fault : S::Rest;
    }
    if (v) {
        // Armed at uptime 1000 with OutDelay 30, a detection is ignored up to 1029 and judged from
        // 1030 on.
        if (now < m_exitDeadline) return s;
        // The latch keeps a loop that stays in detection at one counted alarm.
        if (m_latch) return S::Alarm;
        // The first detection fixes the deadline, and later ones do not move it. With InDelay 0
        // the deadline is now, so the test below raises the alarm in the same cycle.
        if (m_entryDeadline == 0) {
            m_entryDeadline = now + m_inDelay;
            s = S::EntryDelay;
        }
        if (now >= m_entryDeadline) {
            m_entryDeadline = 0;
            m_latch = true;
            s = RaiseAlarm(S::Alarm);
        }
        return s;
    }
    if (m_entryDeadline == 0) {
        // A quiet loop with no entry delay running frees the latch, so the next detection counts
        // as a new alarm.
        m_latch = false;
        return now < m_exitDeadline ? S::ExitDelay : S::Sleep;
    }
    if (now >= m_entryDeadline) {
        // The loop went quiet during the entry delay: the intrusion still counts once.
        m_entryDeadline = 0;
        // The loop is already quiet, so nothing is latched: if it stays quiet, the next cycle
        // reports Sleep.
        m_latch = false;
        return RaiseAlarm(S::Alarm);
    }
    return s;
}

void TNodRessAlarm::Process()
{
    std::int32_t s = m_alarmId;
    bool fault = false;
    TNodAttribZone* zone = GetZone();
    if (zone == nullptr) {
        s = S::ConfigurationError;
    } else {
        bool armed = zone->InService();
        // Arming acts on the change alone. It replaces the carried state by ExitDelay, which also
        // ends an inhibition by count, and restarts the count at 0.
        if (armed != m_lastInService) {
            m_lastInService = armed;
            if (armed) {
                m_exitDeadline = Uptime() + m_outDelay;
                s = S::ExitDelay;
                m_entryDeadline = 0;
                m_latch = false;
                UpdateLong(P::AlarmCount, 0, m_alarmCount);
            }
        }
        // Placed after the edge test, so that in mode 1 the loop is watched whatever the zone says
        // while the exit delay and the count reset still follow the zone.
        if (m_alarmMode == 1) armed = true;
        // This state was carried over from m_alarmId and skips the inputs, so it lasts until an
        // arming replaces it.
        if (s != S::InhibitedByCount) {
            if (ReadInput(m_inhibition, P::Inhibition)) {
                s = S::ForcedInhibition;
            } else {
                const bool tamper = ReadInput(m_autoProtect, P::AutoProtect);
                // The change counts one alarm when the tamper input rises, and its level holds the
                // state below. Neither looks at armed, so tampering also alarms with the zone out
                // of service.
                if (tamper != m_lastAutoProtect) {
                    m_lastAutoProtect = tamper;
                    if (tamper) s = RaiseAlarm(S::AutoProtection);
                }
                if (tamper)
                    s = S::AutoProtection;
                else
                    s = LoopStep(s, armed, fault);
            }
        }
    }
    const bool alarm = s == S::Alarm || s == S::AutoProtection;
    SetWitnessInput(alarm);
    UpdateBool(P::Alarm, alarm, m_alarm);
    // The zone fault: a loop in detection while the zone is out of service, reported through the zone's
    // signal of the resource (its out-of-service defect).
    SetZoneAlarmInput(Active() && fault);
    // The next cycle starts from this value.
    UpdateLong(P::AlarmID, s, m_alarmId);
    UpdateBool(P::OutDelayOn, s == S::ExitDelay, m_outDelayOn);
    UpdateBool(P::InDelayOn, s == S::EntryDelay, m_inDelayOn);
    SetFault(s == S::ConfigurationError);
}

std::string TNodRessAlarm::GetValueText()
{
    // State 7 (ExitDelay) gives text 4200901 + 2100 = 4203001.
    std::string text = T(TAlarmText::State0 + 300 * std::clamp(m_alarmId, 0, 9));
    if (m_alarmCount > 0) text += " (" + std::to_string(m_alarmCount) + "!)";
    return text;
}

void TNodRessAlarm::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    entry.family = TAlarmText::Family;
}

void TNodRessAlarm::WriteExtraActions(THTMLPage& html)
{
    if (html.UserLevel() >= 3) html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
}

void TNodRessAlarm::ParameterPage(THTMLPage& html)
{
    const std::int32_t subPage = html.PageMode();
    if (subPage == TRessPage::Status) {
        html.FormTableBegin(300, 23);
        html.WriteTextRow(T(TAlarmText::StatusColon), GetDisplayValue());
        html.WriteSeparatorRow();
        html.TableEnd();
        return;
    }
    // Tests the level again, since leaving out the tab does not keep the page from being asked
    // for; a lower level gets the base class's page.
    if (subPage == TRessPage::Parameters && html.UserLevel() >= 3) {
        html.FormTableBegin(300, 23);
        if (TNod* mode = ChildById(P::AlarmMode)) {
            TNodAttribZone* zone = GetZone();
            html.FieldRowBegin(T(TAlarmText::Startup));
            if (html.EditMode()) {
                // The select carries the root path of AlarmMode, and its options are the two
                // values of that property's range.
                html.SelectBegin(1, 0, false, mode->GetRootPath());
                html.WriteOption("0", T(TAlarmText::ByArea) + " " + (zone != nullptr ? zone->GetCaption() : "???"),
                    m_alarmMode == 0);
                html.WriteOption("1", T(TAlarmText::H24), m_alarmMode == 1);
                html.SelectEnd();
            } else {
                html.Text(m_alarmMode == 1 ? T(TAlarmText::H24) : T(TAlarmText::ByArea));
            }
            html.FieldRowEnd();
        }
        html.WriteChildFieldRowIntl(TAlarmText::OutputDelay, P::OutDelay);
        html.WriteChildFieldRowIntl(TAlarmText::InputDelay, P::InDelay);
        html.WriteChildFieldRowIntl(TAlarmText::AlarmsBeforeInhibition, P::AlarmMax);
        html.TableEnd();
        return;
    }
    TNodRess::ParameterPage(html);
}

void RegisterRessAlarmClasses(TNodClassRegistry& registry) { registry.Register(TNodRessAlarm::StaticClass()); }

#pragma once

// The intrusion alarm (class code 347): watches one detection loop (InLink) of an intruder alarm. It is armed
// by its zone going in service, or always (AlarmMode 1, "H24"); arming starts an exit delay (OutDelay) during
// which the loop is not judged; a detection afterwards starts an entry delay (InDelay) at whose end an alarm
// is counted. A tamper input (AutoProtect) counts an alarm on its rising edge, the Inhibition input silences
// everything, and after AlarmMax alarms the resource inhibits itself until the next arming. A loop in
// detection while the zone is out of service is a fault, reported to the zone; without a zone the resource
// says "Configuration error". The alarm states (1 and 4) drive the witness, which the resource base delays,
// journals and signals as it does for every resource.
//
// Delays run on the kernel's seconds of uptime. Owns its property children through the tree.

#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"

#include <cstdint>
#include <string>

namespace TRessAlarmProp {
inline constexpr std::int32_t Inhibition = 27;
inline constexpr std::int32_t InLink = 28;
inline constexpr std::int32_t AutoProtect = 29;
inline constexpr std::int32_t OutDelay = 30;
inline constexpr std::int32_t InDelay = 31;
inline constexpr std::int32_t AlarmMax = 32;
inline constexpr std::int32_t AlarmMode = 33;
inline constexpr std::int32_t AlarmCount = 34;
inline constexpr std::int32_t Alarm = 35;
inline constexpr std::int32_t AlarmID = 36;
inline constexpr std::int32_t OutDelayOn = 37;
inline constexpr std::int32_t InDelayOn = 38;
} // namespace TRessAlarmProp

// The states (AlarmID).
namespace TRessAlarmState {
inline constexpr std::int32_t Sleep = 0;
inline constexpr std::int32_t Alarm = 1;
inline constexpr std::int32_t Rest = 2;
inline constexpr std::int32_t Fault = 3;
inline constexpr std::int32_t AutoProtection = 4;
inline constexpr std::int32_t ForcedInhibition = 5;
inline constexpr std::int32_t InhibitedByCount = 6;
inline constexpr std::int32_t ExitDelay = 7;
inline constexpr std::int32_t EntryDelay = 8;
inline constexpr std::int32_t ConfigurationError = 9;
} // namespace TRessAlarmState

class TNodRessAlarm : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessAlarm);
    TNodRessAlarm();

    static constexpr std::int16_t kDelayMax = 900;
    static constexpr std::int16_t kAlarmMaxMax = 100;

    std::int32_t State() const { return m_alarmId; }
    std::int32_t AlarmCount() const { return m_alarmCount; }
    [[nodiscard]] bool AlarmOn() const { return m_alarm; }

    std::string GetValueText() override;
    void Process() override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void StateChanged(TNodCommand kind) override;
    void ChildRemoved(TNod& child) override;
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;

private:
    // Counts an alarm into state k, or inhibits once AlarmMax alarms were counted.
    std::int32_t RaiseAlarm(std::int32_t k);
    std::int32_t LoopStep(std::int32_t s, bool armed, bool& fault);
    [[nodiscard]] bool ReadInput(TRessInputRef<TNodPropIOInBoolean>& ref, std::int32_t id)
    {
        auto* input = ref.Get(*this, id);
        return input != nullptr && input->Read();
    }

    std::int16_t m_outDelay = 0;
    std::int16_t m_inDelay = 0;
    std::int16_t m_alarmMax = 0;
    std::int8_t m_alarmMode = 0;
    std::int32_t m_alarmCount = 0;
    bool m_alarm = false;
    std::int32_t m_alarmId = 0;
    bool m_outDelayOn = false;
    bool m_inDelayOn = false;
    // Runtime only.
    bool m_lastInService = false;
    std::int32_t m_exitDeadline = 0;
    std::int32_t m_entryDeadline = 0; // 0: no entry delay running
    bool m_latch = false;
    bool m_lastAutoProtect = false;
    TRessInputRef<TNodPropIOInBoolean> m_inhibition;
    TRessInputRef<TNodPropIOInBoolean> m_inLink;
    TRessInputRef<TNodPropIOInBoolean> m_autoProtect;
};

void RegisterRessAlarmClasses(TNodClassRegistry& registry);

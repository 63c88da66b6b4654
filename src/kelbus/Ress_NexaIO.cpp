/*
 * Turns the channels of Nexa I/O modules into the small binary records exchanged with the module:
 * a flags byte followed by a little-endian value. EncodeRecord writes a channel's settings and
 * command into the request, and DecodeRecord takes the module's answer into member fields.
 * ReadInput and WriteOutput link those fields with the base classes' input and output values.
 * Several values, such as a counter preset, a safety level or a new ratio, are sent once: a
 * pending mark is set on change and cleared by the encoder that sends them. Encoding therefore
 * changes state, and a record that is built must also be sent.
 */
#include "kelbus/Ress_NexaIO.h"

#include "html/HTMLBuffer.h"
#include "kelbus/Ress_Nexa.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropConvert.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <climits>

namespace {

constexpr std::uint8_t kReadOnly = 0x97;

namespace TNexaIOText {
inline constexpr std::int32_t DI = 3652801;
inline constexpr std::int32_t DO = 3653001;
inline constexpr std::int32_t AI = 3653201;
inline constexpr std::int32_t AO = 3653401;
inline constexpr std::int32_t DOCP = 3969401;
inline constexpr std::int32_t PIDValve = 3961201; // "Commande 3 Points régulée (SVA)"
inline constexpr std::int32_t Valve = 3961301; // "Commande 3 Points (SVA)"
inline constexpr std::int32_t AVA = 3969601;
inline constexpr std::int32_t OutputSignal = 3969801;
} // namespace TNexaIOText

// The module's firmware version, for the features that need a recent one.
std::uint16_t ModuleVersion(const TNod& channel)
{
    // A channel without a Nexa module as parent gets version 0, so a feature that asks for a
    // minimum version stays off.
    const auto* module = channel.Parent() != nullptr ? channel.Parent()->As<TNodRessNEXA>() : nullptr;
    return module != nullptr ? module->Identity().Version() : 0;
}

// An empty record reads as flags 0; for a digital input that means off, no fault and no valid
// counter.
std::uint8_t RecordFlags(std::string_view record) { return record.empty() ? 0 : static_cast<std::uint8_t>(record[0]); }

} // namespace

void NexaPutRecord(std::string& out, std::uint8_t flags, std::uint32_t value, std::size_t size)
{
    // The record is exactly size bytes: the flags, then size - 1 value bytes, lowest first. Value
    // 500 (0x01F4) with size 3 gives flags, F4, 01. Bits that do not fit are dropped without
    // notice, so callers must limit the value beforehand.
    out += static_cast<char>(flags);
    for (std::size_t n = 1; n < size; ++n) {
        out += static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

std::uint32_t NexaRecordValue(std::string_view record)
{
    // A record shorter than the long form gives 0 and is not read past its end. Otherwise the
    // bytes are gathered from the last down to index 1, the reverse of NexaPutRecord: 10 27
    // followed by zeros gives 0x2710, or 10000.
    if (record.size() < kNexaLongRecord) return 0;
    std::uint32_t value = 0;
    for (std::size_t n = kNexaLongRecord - 1; n >= 1; --n) value = value << 8 | static_cast<std::uint8_t>(record[n]);
    return value;
}

double NexaSensorDivisor(std::uint8_t sensor)
{
    // The module sends whole counts whose scale depends on the sensor code: 25000 under code 0 is
    // 2.5, and 107900 under code 2 is 107.9. Any other code divides by 1, leaving the count as it
    // is.
    switch (sensor) {
    case 0:
    case 1:
        return 10000.0;
    case 2:
    case 3:
        return 1000.0;
    case 4:
        return 100000.0;
    default:
        return 1.0;
    }
}

std::uint8_t NexaSensorCode(int convert)
{
    // Several conversions share one sensor code, because the module only measures and NexaConvert
    // computes the temperature afterwards: 3 and 5 both ask for code 2. The clamp keeps the index
    // inside the nine entries, so -1 acts as 0 and 12 as 8.
    static constexpr std::uint8_t kCodes[] = { 4, 0, 1, 2, 3, 2, 3, 3, 3 };
    return kCodes[std::clamp(convert, 0, 8)];
}

double NexaConvert(int convert, double measured)
{
    // Only conversions 5 to 8 compute a temperature from the measured value; the others return it
    // unchanged.
    switch (convert) {
    case 5:
        return PlatinumToTemperature(false, measured);
    case 6:
        return PlatinumToTemperature(true, measured);
    case 7:
        return NickelToTemperature(false, measured);
    case 8:
        return NickelToTemperature(true, measured);
    default:
        return measured;
    }
}

std::uint32_t NexaAnalogValue(int convert, bool percent, double x)
{
    // With percent, x is a share of full scale: 50 gives 5000 of 10000 here, and 10000 of 20000
    // under convert 1. Without it, x is in the output's own unit and is sent in thousandths: 2.5
    // gives 2500. The clamp turns a negative x into 0 and holds a large one at full scale. Other
    // converts send 0.
    if (convert == 0)
        return static_cast<std::uint32_t>(IntClamp(FloatToInt(percent ? x * 100.0 : x * 1000.0), 0, 10000));
    if (convert == 1)
        return static_cast<std::uint32_t>(IntClamp(FloatToInt(percent ? x * 200.0 : x * 1000.0), 0, 20000));
    return 0;
}

// ---- valves ------------------------------------------------------------------------------------------------

void TNexaValve::EncodeValve(bool open, std::string& request)
{
    // A valve uses two outputs, so this is called with open true for one and false for the other.
    // The sign of the command picks the way: positive opens, negative closes, and 0 matches
    // neither, so both outputs get the idle record.
    const std::int32_t command = ValveCommand();
    const bool thisWay = open ? command > 0 : command < 0;
    if (!ValveActive() || !thisWay) {
        NexaPutRecord(request, 4, 0, kNexaShortRecord);
        return;
    }
    std::uint8_t flags = 8; // positive pulse
    std::uint32_t value = 0;
    if (ValvePending()) {
        // The pending mark is cleared only by the output that moves, since the other one has
        // already returned. The duration goes out once; later requests carry value 0 without bit
        // 1, so the same motion is not ordered again. A command of -25 gives 250 steps, or 2.5 s.
        // Widening to 64 bits before abs keeps the lowest 32-bit value from overflowing.
        ValvePending() = false;
        flags |= 1;
        // The motion in 10 ms steps, at most 600 s.
        value = static_cast<std::uint32_t>(std::min<std::int64_t>(std::abs(std::int64_t { command }) * 10, 60000));
    }
    NexaPutRecord(request, flags, value, kNexaShortRecord);
}

void TNexaValve::DecodeValve(bool open, std::uint8_t flags) { SetValveOutput(open, (flags & 1) != 0); }

// The number 232 is TNexaChannelCode::Valve, and the other classes here likewise carry their code
// from that namespace. Modules select channels by these codes, so both places must change
// together.
DORVAN_NOD_CLASS_DEF(TNodRessNexa_SVA, TNodRess_SVAxxx, ClassInfoFixed(1, 232, kDefaultIcon, TNexaIOText::Valve))

void TNodRessNexa_SVA::SetValveOutput(bool open, bool on) { SetValveFlag(open, on); }

DORVAN_NOD_CLASS_DEF(
    TNodRessNexaPID_SVA, TNodRess_PID_SVAxxx, ClassInfoFixed(1, 230, kDefaultIcon, TNexaIOText::PIDValve))

void TNodRessNexaPID_SVA::SetValveOutput(bool open, bool on) { SetValveFlag(open, on); }

// ---- digital input -----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessNexaDI::kProps[] = {
    NodProp(TNexaDIProp::AC, "AC", TNodPropVirtualBoolean::StaticClass, kRessPropSaved).Member<&TNodRessNexaDI::m_ac>(),
    NodProp(TNexaDIProp::Integration, "Integration", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaDI::m_integration>()
        .Range(0, 60000),
    NodProp(TNexaDIProp::Not, "Not", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaDI::m_not>(),
    NodProp(TNexaDIProp::Fall, "Fall", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaDI::m_fall>(),
    NodProp(TNexaDIProp::Clear, "Clear", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(18, 1),
    NodProp(TNexaDIProp::CountIndex, "CountIndex", TNodPropIOOutVirtualInteger::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaDI::m_countIndex>()
        .Range(0, 2147483647)
        .Io(18, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessNexaDI, TNodRessBasicDigitalIn, ClassInfoFixed(1, 225, kDefaultIcon, TNexaIOText::DI))

void TNodRessNexaDI::StateChanged(TNodCommand kind)
{
    TNodRessBasicDigitalIn::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    m_value = false;
    // A 512 integrates in AC, always; a 505 never.
    if (Parent() != nullptr && Parent()->Class().Info().code == NexaModelCode(10)) m_ac = true;
}

void TNodRessNexaDI::PropChanged(TNod& node)
{
    // The module keeps the running count, so zeroing CountIndex alone would not last: the next
    // reply would bring the old count back. The pending preset makes EncodeRecord send the 0 and
    // keeps DecodeRecord from taking a count before that.
    if (node.Parent() == this && node.ID() == TNexaDIProp::Clear) {
        auto* clear = dynamic_cast<TNodPropIOInBoolean*>(&node);
        if (clear != nullptr && clear->Read()) {
            UpdateLong(TNexaDIProp::CountIndex, 0, m_countIndex);
            m_presetPending = true;
        }
    }
    TNodRessBasicDigitalIn::PropChanged(node);
}

void TNodRessNexaDI::EncodeRecord(std::string& request)
{
    std::uint8_t flags = 0;
    if (m_fall) flags |= 2;
    if (m_presetPending) flags |= 4;
    if (Active()) flags |= 8;
    if (Manual() != 0) flags |= 0x40;
    std::uint32_t value = 0;
    // The value field has two uses, told apart by flag 4: a counter preset, or else the
    // integration time. With Integration 50 and a preset of 1234 pending, this request carries
    // 1234 and the next one 50. AC is sent as 0xFFFF, which cannot be mistaken for a time because
    // Integration stops at 60000.
    if (m_presetPending)
        value = static_cast<std::uint32_t>(m_countIndex);
    else
        value = m_ac ? 0xFFFFU : static_cast<std::uint32_t>(m_integration);
    m_presetPending = false;
    NexaPutRecord(request, flags, value, kNexaLongRecord);
}

void TNodRessNexaDI::DecodeRecord(std::string_view record)
{
    const std::uint8_t flags = RecordFlags(record);
    m_state = (flags & 1) != 0;
    SetFault((flags & 2) != 0);
    if ((flags & 4) == 0) {
        // The module has no valid counter (it started again): it is given the last known one.
        m_presetPending = true;
    } else if (!m_presetPending) {
        // The count is taken only when no preset is waiting, otherwise it would overwrite the
        // value about to be sent. It is unsigned on the line and is held at 2147483647, so
        // 3000000000 does not turn negative in CountIndex.
        const std::uint32_t count = NexaRecordValue(record);
        UpdateLong(TNexaDIProp::CountIndex, static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX)),
            m_countIndex);
    }
}

// Not inverts the state when it is read, so m_state stays as the module reported it.
void TNodRessNexaDI::ReadInput() { StoreInput(m_state != m_not); }

// ---- digital output ----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessNexaDO::kProps[] = {
    NodProp(TNexaDOProp::InLink, "InLink", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(8, 1),
    NodProp(TNexaDOProp::BackValue, "BackValue", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNexaDO::m_backValue>()
        .Io(7, 1),
    NodProp(TNexaDOProp::Kind, "Kind", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaDO::m_kind>()
        .Range(1, 4),
    NodProp(TNexaDOProp::Not, "Not", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaDO::m_not>(),
    NodProp(TNexaDOProp::DefValue, "DefValue", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaDO::m_defValue>(),
    NodProp(TNexaDOProp::Delay, "Delay", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Get<&TNodRessNexaDO::m_delay>()
        .Set<&TNodRessNexaDO::WriteDelay>(),
};
// The command travels from InLink through ReadInput to the base class, comes back as Output() in
// WriteOutput, and leaves in EncodeRecord as m_effective. BackValue is separate: it shows what the
// module reports, not what was asked.
DORVAN_NOD_CLASS_DEF(TNodRessNexaDO, TNodRessBasicDigitalOut, ClassInfoFixed(1, 226, kDefaultIcon, TNexaIOText::DO))

void TNodRessNexaDO::StateChanged(TNodCommand kind)
{
    TNodRessBasicDigitalOut::StateChanged(kind);
    if (kind == TNodCommand::Create) m_value = false;
}

void TNodRessNexaDO::ChildRemoved(TNod& child)
{
    // The reference must let go of a child that is being removed, or a later ReadInput could use a
    // node that is gone.
    m_inLink.Forget(child);
    TNodRessBasicDigitalOut::ChildRemoved(child);
}

void TNodRessNexaDO::WriteDelay(const QodValue& value)
{
    // Milliseconds of a pulse in modes 1-3, seconds of a tele-breaker's longest on-time in mode 4.
    const std::int64_t v = QodGetLong(value);
    // The limits follow the mode at the time of the write. In mode 4 a Delay of 0 is allowed and
    // means no automatic switch-off; in the other modes 0 is stored as 1.
    const std::int32_t next = Mode() == 4 ? static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, 1893455999))
                                          : static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 1, 600000));
    // An unchanged value raises no change notification.
    if (next == m_delay) return;
    m_delay = next;
    ChangedById(TNexaDOProp::Delay);
}

void TNodRessNexaDO::ReadInput()
{
    auto* link = m_inLink.Get(*this, TNexaDOProp::InLink);
    const bool command = link != nullptr && link->Read();
    if (Mode() != 4) {
        StoreInput(command);
        return;
    }
    // Tele-breaker: each rising edge toggles, and an output left on goes off after Delay seconds.
    bool input = Input();
    // Only a change from off to on toggles; the release is merely remembered. With Delay 30, a
    // press at uptime 100 turns the output on with deadline 130, a release at 101 changes nothing,
    // and the output goes off at 130 unless a second press does it sooner. The deadline is not
    // tested in a cycle where the command changes.
    if (command != m_lastCommand) {
        m_lastCommand = command;
        if (command) {
            input = !input;
            if (input) m_breakerDeadline = Uptime() + m_delay;
        }
    } else if (input && m_delay > 0 && Uptime() >= m_breakerDeadline) {
        input = false;
    }
    StoreInput(input);
}

// The inequality acts as an exclusive or, so Not inverts the output, but only in modes 1 and 4.
// With Not set and Output() false, mode 1 sends on while mode 2 still sends off.
void TNodRessNexaDO::WriteOutput() { m_effective = Output() != (m_not && (Mode() == 1 || Mode() == 4)); }

void TNodRessNexaDO::EncodeRecord(std::string& request)
{
    std::uint8_t flags = m_effective ? 1 : 0;
    if (m_defValue) flags |= 2;
    // Modes 1 and 4 send the same code, because the tele-breaker's toggling and timing are done in
    // ReadInput and the module sees a plain on/off output.
    flags |= Mode() == 2 ? 8 : Mode() == 3 ? 12 : 4;
    if (Manual() != 0) flags |= 0x40;
    // A Delay in milliseconds goes out in steps of 10 ms: 500 gives 50, and the longest, 600000,
    // gives 60000, which still fits 16 bits. Below 10 ms the division gives 0.
    NexaPutRecord(request, flags, IntToWord(m_delay / 10), kNexaShortRecord);
}

void TNodRessNexaDO::DecodeRecord(std::string_view record)
{
    UpdateBool(TNexaDOProp::BackValue, (RecordFlags(record) & 1) != 0, m_backValue);
}

void TNodRessNexaDO::SetFromText(int flag, std::string_view text)
{
    auto* link = m_inLink.Get(*this, TNexaDOProp::InLink);
    // A linked input takes its value from its link, so text is accepted only while it is not
    // linked.
    if (link == nullptr || link->IsLinked()) return;
    // With flag 1 only the first character counts: 1, A or a means on, and anything else,
    // including empty text, means off.
    const bool on = flag == 1 ? !text.empty() && (text[0] == '1' || text[0] == 'A' || text[0] == 'a') : StrToBool(text);
    (void)link->SetBool(on);
}

// ---- chrono-proportional output ----------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessNexaDOCP::kProps[] = {
    NodProp(TNexaDOCPProp::InLink, "InLink", TNodPropIOInInteger::StaticClass, kRessPropSaved).Io(6, 1),
    NodProp(TNexaDOCPProp::Output, "Output", TNodPropIOOutVirtualInteger::StaticClass, kReadOnly)
        .Get<&TNodRessNexaDOCP::m_output>()
        .Io(10, 1),
    NodProp(TNexaDOCPProp::DefValue, "DefValue", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaDOCP::m_defValue>(),
    NodProp(TNexaDOCPProp::Period, "Period", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaDOCP::m_period>()
        .Range(1000, 600000),
    NodProp(TNexaDOCPProp::Manual, "Manual", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaDOCP::m_manual>()
        .Range(0, 2),
    NodProp(TNexaDOCPProp::ManualVal, "ManualVal", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaDOCP::m_manualVal>()
        .Range(0, 100),
};
// Process chooses the ratio and queues it when it changes; EncodeRecord sends it once and fills
// the other requests with the settings.
DORVAN_NOD_CLASS_DEF(TNodRessNexaDOCP, TNodRess, ClassInfoFixed(1, 229, kDefaultIcon, TNexaIOText::DOCP))

TNodRessNexaDOCP::TNodRessNexaDOCP()
{
    AddClassOptions(
        TRessOption::NoWitness | TRessOption::NoDelays | TRessOption::NoJournal | TRessOption::NoWitnessProcessing);
}

void TNodRessNexaDOCP::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    if (kind == TNodCommand::Create) m_value = false;
    // Without notification: the first cycle sends any ratio other than 0.
    if (kind == TNodCommand::Start) m_output = 0;
}

void TNodRessNexaDOCP::ChildRemoved(TNod& child)
{
    m_inLink.Forget(child);
    TNodRess::ChildRemoved(child);
}

void TNodRessNexaDOCP::Process()
{
    auto* link = m_inLink.Get(*this, TNexaDOCPProp::InLink);
    // Any manual mode other than 0 puts ManualVal in place of the input, and a missing input
    // counts as 0 %.
    const std::int32_t ratio = m_manual != 0 ? m_manualVal : link != nullptr ? link->Read() : 0;
    if (ratio == m_output) return;
    UpdateLong(TNexaDOCPProp::Output, ratio, m_output);
    // Bit 0x80 marks a ratio as waiting, so that 0 % (0x80) differs from nothing to send (0); 45 %
    // is 0xAD. The clamp to 100 keeps the ratio within the low seven bits, clear of the mark.
    m_pendingRatio = static_cast<std::uint8_t>(0x80 + IntClamp(m_output, 0, 100));
}

void TNodRessNexaDOCP::EncodeRecord(std::string& request)
{
    std::uint8_t flags = 0;
    // The flags byte takes one of three forms that must not be mixed, since a ratio fills the low
    // seven bits where the setting flags would go. A ratio that waits while the channel is
    // inactive is kept, and goes out in the first request after it becomes active.
    if (!Active()) {
        flags = 4;
    } else if ((m_pendingRatio & 0x80) != 0) {
        flags = m_pendingRatio;
        m_pendingRatio = 0;
    } else {
        flags = 0x10;
        if (m_defValue) flags |= 2;
        if (m_manual != 0) flags |= 0x40;
    }
    // The period is sent in 10 ms steps in all three forms: 1000 ms gives 100, and the largest,
    // 600000, gives 60000.
    NexaPutRecord(request, flags, IntToWord(m_period / 10), kNexaShortRecord);
}

std::string TNodRessNexaDOCP::GetValueText() { return std::to_string(m_output) + " %"; }

bool TNodRessNexaDOCP::GetManualState(bool& manual) const
{
    manual = m_manual != 0;
    return true;
}

// ---- analogue input ----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessNexaAI::kProps[] = {
    NodProp(TNexaAIProp::Offset, "Offset", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaAI::m_offset>(),
    NodProp(TNexaAIProp::Convert, "Convert", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaAI::m_convert>()
        .Range(0, 8),
    NodProp(TNexaAIProp::Filter, "Filter", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaAI::m_filter>(),
};
DORVAN_NOD_CLASS_DEF(TNodRessNexaAI, TNodRessBasicAnalog, ClassInfoFixed(1, 227, kDefaultIcon, TNexaIOText::AI))

void TNodRessNexaAI::StateChanged(TNodCommand kind)
{
    TNodRessBasicAnalog::StateChanged(kind);
    if (kind == TNodCommand::Create) m_value = false;
}

void TNodRessNexaAI::EncodeRecord(std::string& request)
{
    // The requested code is remembered so that DecodeRecord can tell whether a reply was measured
    // with it.
    m_sensor = NexaSensorCode(m_convert);
    std::uint8_t flags = m_sensor;
    // The mask drops the top hexadecimal digit, which marks Alpha and Beta versions, so 0xA200
    // counts as 0x200 and gets the filter while 0x01FF does not.
    if (m_filter && (ModuleVersion(*this) & 0x0FFF) >= 0x200) flags |= 0x10;
    if (!Active()) flags |= 0x20;
    if (Manual() != 0) flags |= 0x40;
    NexaPutRecord(request, flags, 500, kNexaShortRecord);
}

void TNodRessNexaAI::DecodeRecord(std::string_view record)
{
    const std::uint8_t flags = RecordFlags(record);
    // After Convert goes from 1 to 3 the expected code goes from 0 to 2, and replies still marked
    // 0 are faults until the module follows. Returning early keeps the last good measurement, so a
    // count is never scaled with the wrong divisor.
    if ((flags & 0x80) != 0 || (flags & 0x0F) != m_sensor) {
        SetInputFault(true);
        return;
    }
    SetInputFault(false);
    // The cast to a signed number comes before the division, so that readings below zero work:
    // 0xFFFFD8F0 becomes -10000, which is -1.0 under code 0.
    m_measured = static_cast<std::int32_t>(NexaRecordValue(record)) / NexaSensorDivisor(m_sensor);
}

// The offset is added after the conversion, so it is in the unit of the result: degrees for a
// temperature probe, not ohms.
void TNodRessNexaAI::ReadInput() { StoreInput(NexaConvert(m_convert, m_measured) + m_offset); }

// ---- analogue output ---------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessNexaAO::kProps[] = {
    NodProp(TNexaAOProp::InLink, "InLink", TNodPropIOInAnalog::StaticClass, kRessPropSaved).Io(6, 1),
    NodProp(TNexaAOProp::DefAO, "DefAO", TNodPropVirtualDouble::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaAO::m_defAO>(),
    NodProp(TNexaAOProp::Average, "Average", TNodPropVirtualBoolean::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaAO::m_average>(),
    NodProp(TNexaAOProp::Convert, "Convert", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaAO::m_convert>()
        .Range(0, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessNexaAO, TNodRessBasicAnalog, ClassInfoFixed(1, 228, kDefaultIcon, TNexaIOText::AO))

void TNodRessNexaAO::StateChanged(TNodCommand kind)
{
    TNodRessBasicAnalog::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    m_value = false;
    SetOutputRange(0, 100);
    // A new channel sends its DefAO first, even if that property is never edited; PropChanged asks
    // for it again after each change.
    m_safetyPending = true;
}

void TNodRessNexaAO::PropChanged(TNod& node)
{
    if (node.Parent() == this && node.ID() == TNexaAOProp::DefAO) m_safetyPending = true;
    TNodRessBasicAnalog::PropChanged(node);
}

void TNodRessNexaAO::ChildRemoved(TNod& child)
{
    m_inLink.Forget(child);
    TNodRessBasicAnalog::ChildRemoved(child);
}

void TNodRessNexaAO::ReadInput()
{
    auto* link = m_inLink.Get(*this, TNexaAOProp::InLink);
    StoreInput(link != nullptr ? link->Read() : 0.0);
}

void TNodRessNexaAO::WriteOutput() { m_send = Output(); }

void TNodRessNexaAO::EncodeRecord(std::string& request)
{
    std::uint8_t flags = static_cast<std::uint8_t>(m_convert);
    if (Manual() != 0) flags |= 0x40;
    double x = m_send;
    // One request carries DefAO marked with 0x80 in place of the live value, and the next returns
    // to m_send. With Convert 0, Average on, DefAO 10 and an output of 40, the values sent are
    // 1000 and then 4000.
    if (m_safetyPending) {
        flags |= 0x80;
        x = m_defAO;
        m_safetyPending = false;
    }
    NexaPutRecord(request, flags, NexaAnalogValue(m_convert, m_average, x), kNexaLongRecord);
}

void TNodRessNexaAO::DecodeRecord(std::string_view record)
{
    const std::uint8_t flags = RecordFlags(record);
    // The reply must repeat the output kind in its low five bits; a module still set to the other
    // kind is shown as a fault. Bit 0x40 is left out of the comparison.
    SetFault((flags & 0x80) != 0 || (flags & 0x1F) != static_cast<std::uint8_t>(m_convert));
}

void TNodRessNexaAO::SetFromText(int flag, std::string_view text)
{
    auto* link = m_inLink.Get(*this, TNexaAOProp::InLink);
    // Text is taken only for flag 0, and only while the input is not linked.
    if (link == nullptr || link->IsLinked() || flag != 0) return;
    QodValue value;
    QodSetDouble(value, StrToFloatS(text));
    (void)link->SetValue(value);
}

// ---- PID analogue output -----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessNexaAVA::kProps[] = {
    NodProp(TNexaAOProp::AVAConvert, "Convert", TNodPropVirtualSmall::StaticClass, kRessPropSaved)
        .Member<&TNodRessNexaAVA::m_convert>()
        .Range(0, 1),
};
// Sends the output of a PID regulator in the same record layout as the plain analogue output, but
// takes the value straight from Output(), with no input or WriteOutput of its own.
DORVAN_NOD_CLASS_DEF(TNodRessNexaAVA, TNodRessXXX_AV, ClassInfoFixed(1, 231, kDefaultIcon, TNexaIOText::AVA))

void TNodRessNexaAVA::PropChanged(TNod& node)
{
    // The safety level belongs to the regulator's base class, so its property is watched under the
    // base's identifier.
    if (node.Parent() == this && node.ID() == TRessPIDProp::DefAO) m_safetyPending = true;
    TNodRessXXX_AV::PropChanged(node);
}

void TNodRessNexaAVA::EncodeRecord(std::string& request)
{
    std::uint8_t flags = static_cast<std::uint8_t>(m_convert);
    // Here 1 is the value of Manual that leaves bit 0x40 clear, whereas the plain analogue output
    // clears it at 0.
    if (Manual() != 1) flags |= 0x40;
    double x = Output();
    if (m_safetyPending) {
        flags |= 0x80;
        x = DefAO();
        m_safetyPending = false;
    }
    // The regulator's output is always treated as a percentage: 50 gives 5000 for 0-10 V and 10000
    // for 0-20 mA.
    NexaPutRecord(request, flags, NexaAnalogValue(m_convert, true, x), kNexaLongRecord);
}

void TNodRessNexaAVA::DecodeRecord(std::string_view record)
{
    const std::uint8_t flags = RecordFlags(record);
    SetFault((flags & 0x80) != 0 || (flags & 0x1F) != static_cast<std::uint8_t>(m_convert));
}

void TNodRessNexaAVA::WriteRegulationRows(THTMLPage& html)
{
    // The base rows come first and the signal choice follows them. A leading # marks the current
    // option, so Convert 1 gives "0=0-10 Volts|#1=0-20 mA".
    TNodRessXXX_AV::WriteRegulationRows(html);
    html.WriteChildSelectRow(IntlText(TNexaIOText::OutputSignal), TNexaAOProp::AVAConvert, 200,
        std::string(m_convert == 0 ? "#" : "") + "0=0-10 Volts|" + (m_convert == 1 ? "#" : "") + "1=0-20 mA");
}

void RegisterNexaIOClasses(TNodClassRegistry& registry)
{
    // A channel class added to this code must also be listed here for the registry to know it.
    registry.Register(TNodRessNexaDI::StaticClass());
    registry.Register(TNodRessNexaDO::StaticClass());
    registry.Register(TNodRessNexaDOCP::StaticClass());
    registry.Register(TNodRessNexaAI::StaticClass());
    registry.Register(TNodRessNexaAO::StaticClass());
    registry.Register(TNodRessNexaAVA::StaticClass());
    registry.Register(TNodRessNexa_SVA::StaticClass());
    registry.Register(TNodRessNexaPID_SVA::StaticClass());
}

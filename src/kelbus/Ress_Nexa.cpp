#include "kelbus/Ress_Nexa.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"
#include "resources/Ress_Page.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <cstdio>

namespace {

constexpr std::uint8_t kReadOnly = 0x97;

namespace TNexaText {
inline constexpr std::int32_t Witness = 3653601; // "If unconnected"
inline constexpr std::int32_t Connected = 1620721; // "Connected"
inline constexpr std::int32_t Unconnected = 3967901;
inline constexpr std::int32_t Release = 3968001;
inline constexpr std::int32_t Models = 3968101; // model n at Models + 100 n
} // namespace TNexaText

struct TNexaModel {
    std::int32_t code;
    std::uint8_t family;
};

constexpr TNexaModel kModels[kNexaModelCount] = {
    { 0, TNexaFamily::None },
    { 199, TNexaFamily::Master }, // 507
    { 200, TNexaFamily::Power }, // 508
    { 197, TNexaFamily::IO }, // 505
    { 193, TNexaFamily::IO }, // 501
    { 194, TNexaFamily::IO }, // 502
    { 195, TNexaFamily::IO }, // 503
    { 198, TNexaFamily::SecondaryPower }, // 508S
    { 201, TNexaFamily::Power }, // 510
    { 202, TNexaFamily::IO }, // 511
    { 203, TNexaFamily::IO }, // 512
    { 204, TNexaFamily::IO }, // 513
    { 205, TNexaFamily::IO }, // 514
};

// Bits of a power supply's status byte.
constexpr std::uint8_t kPower24 = 0x01;
constexpr std::uint8_t kPower12 = 0x02;
constexpr std::uint8_t kBatt = 0x04;
constexpr std::uint8_t kFault = 0x08;
constexpr std::uint8_t kUserPowerOn = 0x10;
constexpr std::uint8_t kBattCharge = 0x20;

} // namespace

std::int32_t NexaModelCode(int typeIndex)
{
    return typeIndex >= 0 && typeIndex < kNexaModelCount ? kModels[typeIndex].code : 0;
}

int NexaModelIndex(std::int32_t classCode)
{
    for (int n = 1; n < kNexaModelCount; ++n)
        if (kModels[n].code == classCode) return n;
    return 0;
}

std::uint8_t NexaModelFamily(std::int32_t classCode)
{
    const int n = NexaModelIndex(classCode);
    return n != 0 ? kModels[n].family : TNexaFamily::None;
}

std::int32_t NexaModelCaption(int typeIndex)
{
    return typeIndex > 0 && typeIndex < kNexaModelCount ? TNexaText::Models + 100 * typeIndex : 0;
}

std::string NexaVersionText(std::uint16_t version)
{
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", version);
    std::string text = std::string("v") + digits[1] + "." + digits[2] + "." + digits[3];
    if (digits[0] == 'A') text += " Alpha";
    if (digits[0] == 'B') text += " Beta";
    return text;
}

// ---- TNodRessNEXA ----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessNEXA::kProps[] = {
    NodProp(TNexaProp::Connected, "Connected", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA::m_connected>()
        .Io(9, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessNEXA, TNodRess, ClassInfoFixed(1, 0, kDefaultIcon, 0))

TNodRessNEXA::TNodRessNEXA() { SetWitnessSourceText(TNexaText::Witness); }

bool TNodRessNEXA::MakeSubRequest(std::string& request)
{
    request.clear();
    if (m_connected) {
        BuildSubRequest(request);
    } else {
        // Identify: the module answers with its identity record.
        request += '\x06';
        request += '\x09';
        for (std::size_t n = 5; n < TNexaIdentity::kSize; ++n) request += static_cast<char>(m_identity.bytes[n]);
    }
    return !request.empty() && request[0] != '\0';
}

bool TNodRessNEXA::TakeSubReply(std::string_view reply)
{
    // Length, flags, type index at least, and no more claimed than was received.
    if (reply.size() < 3) return false;
    const auto length = static_cast<std::uint8_t>(reply[0]);
    if (length < 3 || length > reply.size()) return false;
    reply = reply.substr(0, length);
    if (reply[2] == '\0') {
        // The slot reports itself empty: the module is gone at its next cycle.
        m_deadline = Uptime();
        return false;
    }
    if ((static_cast<std::uint8_t>(reply[1]) & 1) != 0) {
        if (length != TNexaIdentity::kSize) return false;
        for (std::size_t n = 0; n < TNexaIdentity::kSize; ++n)
            m_identity.bytes[n] = static_cast<std::uint8_t>(reply[n]);
        KeepAlive();
        return true;
    }
    if (!DecodeSubReply(reply)) return false;
    KeepAlive();
    return true;
}

void TNodRessNEXA::KeepAlive()
{
    m_deadline = Uptime() + kAliveSeconds;
    UpdateBool(TNexaProp::Connected, true, m_connected);
}

void TNodRessNEXA::Process()
{
    UpdateBool(TNexaProp::Connected, m_deadline != 0 && Uptime() < m_deadline, m_connected);
    SetWitnessInput(Active() && !m_connected);
}

std::string TNodRessNEXA::GetValueText()
{
    return IntlText(m_connected ? TNexaText::Connected : TNexaText::Unconnected);
}

void TNodRessNEXA::ParameterPage(THTMLPage& html)
{
    TNodRess::ParameterPage(html);
    if (html.PageMode() != TRessPage::Identity || m_identity.Version() == 0) return;
    html.FormTableBegin(300, 23);
    html.WriteSectionRowIntl(TNexaText::Release);
    html.WriteTextRow("WID", IdToStr(m_identity.Wid()));
    html.WriteTextRow("Software", NexaVersionText(m_identity.Version()));
    html.TableEnd();
}

// ---- power supplies ----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessNEXA508x::kProps[] = {
    NodProp(TNexaProp::UserPower, "UserPower", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(3, 1),
    NodProp(TNexaProp::UserPowerOn, "UserPowerOn", TNodPropIOOutVirtualAnalog::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA508x::UserPowerOnValue>()
        .Io(9, 1),
    NodProp(TNexaProp::BattVolt, "BattVolt", TNodPropIOOutVirtualAnalog::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA508x::BattVoltValue>()
        .Io(11, 1),
    NodProp(TNexaProp::BattCharge, "BattCharge", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA508x::m_battCharge>()
        .Io(13, 1),
    NodProp(TNexaProp::Batt, "Batt", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA508x::m_batt>()
        .Io(16, 1),
    NodProp(TNexaProp::Power12v, "Power12v", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA508x::m_power12>()
        .Io(17, 1),
    NodProp(TNexaProp::Power24v, "Power24v", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA508x::m_power24>()
        .Io(18, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessNEXA508x, TNodRessNEXA, ClassInfoFixed(1, 0, kDefaultIcon, 0))

void TNodRessNEXA508x::StateChanged(TNodCommand kind)
{
    TNodRessNEXA::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        (void)RessSetIOEnable(*this, TNexaProp::Connected, false, 1, 7);
        (void)RessSetIOEnable(*this, TRessProp::Fault, false, 1, 15);
    }
}

void TNodRessNEXA508x::ChildRemoved(TNod& child)
{
    m_userPower.Forget(child);
    TNodRessNEXA::ChildRemoved(child);
}

bool TNodRessNEXA508x::Flag(std::int32_t id) const
{
    switch (id) {
    case TNexaProp::UserPowerOn:
        return m_userPowerOn;
    case TNexaProp::BattCharge:
        return m_battCharge;
    case TNexaProp::Batt:
        return m_batt;
    case TNexaProp::Power12v:
        return m_power12;
    case TNexaProp::Power24v:
        return m_power24;
    case TRessProp::Fault:
        return Fault();
    default:
        return false;
    }
}

bool TNodRessNEXA508x::DecodeSubReply(std::string_view reply)
{
    if (reply.size() != kReplySize || static_cast<std::uint8_t>(reply[0]) != kReplySize) return false;
    const auto status = static_cast<std::uint8_t>(reply[3]);
    const std::int32_t battery = static_cast<std::uint8_t>(reply[4]);
    UpdateBool(TNexaProp::Power24v, (status & kPower24) != 0, m_power24);
    UpdateBool(TNexaProp::Power12v, (status & kPower12) != 0, m_power12);
    UpdateBool(TNexaProp::Batt, (status & kBatt) != 0, m_batt);
    SetFault((status & kFault) != 0);
    if (((status & kUserPowerOn) != 0) != m_userPowerOn) {
        m_userPowerOn = !m_userPowerOn;
        ChangedById(TNexaProp::UserPowerOn);
    }
    UpdateBool(TNexaProp::BattCharge, (status & kBattCharge) != 0, m_battCharge);
    if (battery != m_battery) {
        m_battery = battery;
        ChangedById(TNexaProp::BattVolt);
    }
    return true;
}

void TNodRessNEXA508x::BuildSubRequest(std::string& request)
{
    auto* userPower = m_userPower.Get(*this, TNexaProp::UserPower);
    request += static_cast<char>(kRequestSize);
    request += '\x08';
    request += static_cast<char>(userPower != nullptr && userPower->Read() ? 16 : 0);
}

DORVAN_NOD_CLASS_DEF(TNodRessNEXA508, TNodRessNEXA508x, ClassInfoFixed(1, 200, kDefaultIcon, TNexaText::Models + 200))

DORVAN_NOD_CLASS_DEF(
    TNodRessNEXA508S, TNodRessNEXA508x, ClassInfoFixed(1, 198, kDefaultIcon, TNexaText::Models + 700))

void TNodRessNEXA508S::StateChanged(TNodCommand kind)
{
    TNodRessNEXA508x::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    for (std::int32_t id = TNexaProp::BattVolt; id <= TNexaProp::Power12v; ++id) (void)NodSetIOEnable(*this, id, 0);
}

constinit const TNodPropDecl TNodRessNEXA510::kProps[] = {
    NodProp(TNexaProp::Power24v, "Power230v", TNodPropIOOutVirtualDigital::StaticClass, kReadOnly)
        .Get<&TNodRessNEXA510::m_power24>()
        .Io(18, 1),
};
DORVAN_NOD_CLASS_DEF(TNodRessNEXA510, TNodRessNEXA508x, ClassInfoFixed(1, 201, kDefaultIcon, TNexaText::Models + 800))

void RegisterNexaClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodRessNEXA508::StaticClass());
    registry.Register(TNodRessNEXA508S::StaticClass());
    registry.Register(TNodRessNEXA510::StaticClass());
}

#pragma once

// The appointment agent of the Dorvan remote units (class 125, "Dorvan Appointments"). The units do not stay
// connected: they call in at appointments the agent gives them. It spreads the units whose site names it
// (their APTAgent alias) over each cycle and over its reception modems (n units share each slot of APTDelay
// seconds, one per modem), proposes each unit its next appointment (written to the unit during its call, or
// sent by SMS "QIP>APT!;..." through the GSM modem when it missed one or never had one), counts kept and lost
// appointments in the sites' appointment variables (qop/Ress_IEDorvan.h), and never gives one 40 days or more
// ahead.
//   TNodAgentTeleDorvan  the agent: its cycle, slots, modems and SMS
//   THTMLGridATDorvan    its sites' grid: the site, its appointment state and counts
//
// The agent owns nothing but its properties; the sites and their appointment variables belong to the resource
// folder, the modems to the hardware folder.

#include "html/HTMLGrid.h"
#include "telegestion/Tele_Agent.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TNodRessIESiteDorvan;

namespace TDorvanAgentProp {
inline constexpr std::int32_t APTStart = 11;
inline constexpr std::int32_t APTInterval = 12;
inline constexpr std::int32_t APTDelay = 13;
inline constexpr std::int32_t APTLabel = 14;
inline constexpr std::int32_t ModemRx1 = 15; // .. ModemRx4 = 18
inline constexpr std::int32_t ModemSMS = 19;
} // namespace TDorvanAgentProp

class TNodAgentTeleDorvan final : public TNodAgentTelegestion {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAgentTeleDorvan);
    static constexpr std::int32_t kClassCode = 125;
    static constexpr std::int32_t kIntervalMin = 1800;
    static constexpr std::int32_t kIntervalMax = 3'456'000;
    static constexpr std::int32_t kDelayMin = 60;
    static constexpr std::int32_t kDelayMax = 1800;
    // A slot that starts sooner than this moves to the next cycle (s).
    static constexpr std::int64_t kLeadTime = 900;
    static constexpr std::size_t kLabelMax = 20;
    static constexpr int kWebReset = 25;

    std::uint32_t APTStart() const { return m_aptStart; }
    std::int32_t APTInterval() const { return m_aptInterval; }
    std::int32_t APTDelay() const { return m_aptDelay; }
    const std::string& APTLabel() const { return m_aptLabel; }
    const std::vector<std::string>& Phones() const { return m_phones; }

    // The start of the next cycle (kernel time), at least 900 s ahead unless APTStart itself lies ahead; 0
    // while the agent is off, in error, or without an interval.
    std::uint32_t NextCycleStart() const;
    // The agent's remote-unit sites times APTDelay.
    std::int64_t CycleDuration();
    // The start of slot k (1 the first) of the next cycle; 0 for k <= 0 or without a cycle.
    std::uint32_t SlotStart(std::int32_t k) const;
    void RefreshModems();
    [[nodiscard]] bool SmsModemReady();
    // Queues "QIP>APT!;" and the appointment text for the number on the GSM modem; false when not taken.
    [[nodiscard]] bool SendAppointmentSMS(std::string_view phone, std::string_view text);
    // The remote-unit sites that name the agent, in subscriber order.
    std::vector<TNodRessIESiteDorvan*> Sites();
    void RequestReset() { m_resetRequest = true; }

    void Poll() override;
    TProtocolSet GetActionKinds() const override { return TProtocolSet { 3 }; }
    void OnWebCommand(THTMLPage& html, int code) override;
    void WritePageBody(THTMLPage& html) override;
    void StateChanged(TNodCommand kind) override;

private:
    std::int32_t StartNumber() const { return static_cast<std::int32_t>(m_aptStart); }
    [[nodiscard]] bool WriteStart(const QodValue& value);
    TNod* Target(std::int32_t id);
    void Serve(TNodRessIESiteDorvan& site, std::int32_t position);
    void WriteAppointmentBox(THTMLPage& html);

    std::uint32_t m_aptStart = 0;
    std::int32_t m_aptInterval = 86'400;
    std::int32_t m_aptDelay = 300;
    std::string m_aptLabel;
    std::vector<std::string> m_phones;
    std::int32_t m_cursor = 0;
    bool m_resetRequest = false;
};

class THTMLGridATDorvan : public THTMLGrid {
public:
    explicit THTMLGridATDorvan(TNodAgentTeleDorvan& agent);
    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;
    std::string CellText(void* row, std::uint32_t key) override;

private:
    TNodAgentTeleDorvan& m_agent;
};

void RegisterTeleDorvanClasses(TNodClassRegistry& registry);

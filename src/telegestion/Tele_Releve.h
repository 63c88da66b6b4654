#pragma once

// The tele-reading agent (class 116, "PSTN TeleSupervision"): calls remote sites over a switched line and
// reads their journal, status and historical lines through a site-exchange protocol (TRSII, TRSII Plus or
// QOP). The sites are tele-sites whose Agent alias names the agent; a site asks for a call (by command, by
// its Call input or by its schedule), the agent makes one action per request, and the action dials through
// the modem call machine, lets the protocol handler of the line read the site (marking each reading job in
// its parts: 0 the journal, 2 the historical lines, 4 and 7 the status, 5 the QOP description) and writes
// its progress into the site's agent properties.
//
// One modem serves the sites in turn: among the agent's actions waiting for a modem, the one with the
// fewest attempts, then the one waiting longest, dials first. A line that drops while a job is not done
// ends the action with 15; a busy line, no connection, a time-out or no dial tone is called again after
// DelayTenta while the attempts last. A reading is given eight hours in all.

#include "telegestion/Tele_Modem.h"

#include <cstdint>
#include <string>

class TNodRessIESiteTele;

namespace TAgentProp {
inline constexpr std::int32_t ReleveProtocol = 11;
inline constexpr std::int32_t ReleveCall = 12;
inline constexpr std::int32_t ReleveJrnl = 13;
inline constexpr std::int32_t ReleveStatus = 14;
inline constexpr std::int32_t ReleveLine = 15;
} // namespace TAgentProp

// How long a reading may take in all (s).
inline constexpr std::int32_t kReleveLifeSeconds = 28'800;

class TNodAgentTeleReleve final : public TNodAgentTelegestion {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAgentTeleReleve);
    static constexpr std::int32_t kClassCode = 116;

    std::uint8_t Protocol() const { return static_cast<std::uint8_t>(m_protocol); }
    [[nodiscard]] bool ReadJrnl() const { return m_jrnl; }
    [[nodiscard]] bool ReadStatus() const { return m_status; }
    [[nodiscard]] bool ReadLine() const { return m_line; }
    // 0, 2 (TRSII), 3 (QOP), 29 (TRSII Plus); anything else is stored as 0.
    [[nodiscard]] static bool ProtocolAllowed(std::int32_t protocol);

    // A new action for every site naming the agent that is on, has a number and no pending action.
    void CallAllSites();

    void Poll() override;
    TProtocolSet GetActionKinds() const override { return TProtocolSet { m_protocol }; }
    void WritePageBody(THTMLPage& html) override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

private:
    void WriteProtocol(const QodValue& value);
    // The site of an alias that names the agent; nil for another kind of subscriber.
    static TNodRessIESiteTele* SiteOf(TNod* alias);

    std::int8_t m_protocol = 0;
    bool m_jrnl = true;
    bool m_status = true;
    bool m_line = true;
    bool m_callWas = false;
    int m_scanCursor = 0;
};

class TATActionTeleReleve final : public TATActionTeleAlarmData {
public:
    // The parts to read, the eight hours, the first report into the site.
    void Start(TNodAgentTeleReleve& agent);
    TNodRessIESiteTele* Site() const;
    [[nodiscard]] bool CallAgain() const { return m_callAgain; }

    void FillParams(ConnParams& params) override;
    void OnLinkEvent(TLinkEvent kind) override;
    bool CanCall() override;
    void StartPhase() override;
    void ActionStep() override;
    // The call's text and the parts: " (Log?,Status!)".
    std::string GetStatusText() const override;

private:
    void ReportProgress();

    bool m_callAgain = false;
};

void RegisterTeleReleveClasses(TNodClassRegistry& registry);

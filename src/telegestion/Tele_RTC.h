#pragma once

// The switched-line tele-alarm: agents that deliver the journal's events by calling out over a modem
// network. The action takes a free modem, dials the agent's number, hands the connected line to the protocol
// handler of the agent's protocol and ends when that handler has marked the delivery done (part 0 of the
// action's marks, found by the action's number in the connection record) and the line has stayed quiet for
// DelayWDExch seconds, or when the line drops after the delivery.
//
//   TNodAgentTARTC        the base of the calling agents: the number to dial, the protocol of the exchange
//   TNodATARTCMess        the base of the agents that send a text made from a template (HyperText)
//   TNodATARTCPC   (114)  a supervision PC: the main number and three backups, TRSII, TRSII+ or Virel
//   TNodATARTCTorvel (124) the same towards the Torvel receiver
//
// What ends a call: an empty number fails at once with 8 ("Error Param"); a line that stays busy, does not
// answer, times out or has no dial tone is called again after DelayTenta while the attempts last (the PC
// agent dials its next number each time); a line lost before the handler finished fails with 9 and is
// called again too; a handler that reports a failure ends the action with 12 ("Refused"), for good.
//
// Numbers are reduced to the characters a modem dials (digits, "*", "#", "+", "A" to "D" and the dial
// modifiers): anything else that a page or a saved tree holds is dropped before the number reaches the
// dial command.

#include "telegestion/Tele_Alarm.h"
#include "telegestion/Tele_Modem.h"

#include <cstdint>
#include <string>
#include <string_view>

class TNodRessIESiteTele;

namespace TAgentProp {
inline constexpr std::int32_t PhoneNumber = 13;
inline constexpr std::int32_t RtcHyperText = 14;
inline constexpr std::int32_t PhoneNumberAlt1 = 14;
inline constexpr std::int32_t PhoneNumberAlt2 = 15;
inline constexpr std::int32_t PhoneNumberAlt3 = 16;
inline constexpr std::int32_t PcProtocol = 17;
} // namespace TAgentProp

// The characters of the text that a modem dials, in order: digits, "*", "#", "+", "A" to "D", and the dial
// modifiers "," "W" "P" "T" "!" "@" (lower-case modifiers are taken in upper case); everything else dropped.
std::string DialCharacters(std::string_view text);

// The link id of a modem call record: the class code of the modem network class.
inline constexpr std::int32_t kModemNetClassCode = 514;

class TNodAgentTARTC : public TNodAgentTeleAlarm {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAgentTARTC);
    static constexpr std::size_t kPhoneNumberMax = 31;

    const std::string& PhoneNumber() const { return m_phoneNumber; }
    std::uint8_t Protocol() const { return m_protocol; }

    // ---- TNodAgentTeleAlarm
    TATAction* CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& arg, TJrnlEvent& event) override;
    TProtocolSet GetActionKinds() const override;
    // Page mode 0: after the base body, the section "Parameters" (DelayWDExch and the number).
    void WritePageBody(THTMLPage& html) override;

protected:
    // The rows of the "Parameters" section; the PC agent adds its own after these.
    virtual void WriteParameterRows(THTMLPage& html);
    void SetProtocol(std::uint8_t protocol) { m_protocol = protocol; }

private:
    std::string m_phoneNumber;
    std::uint8_t m_protocol = 0;
};

class TATActionTeleAlarmRTC : public TATActionTeleAlarmData {
public:
    // Moves to the next number to dial (the PC action's backups); nothing here.
    virtual void NextNumber() { }

    // ---- TATActionTeleAlarmData
    // Link 514, the agent's protocol, the station's identity, mode 3, option 2, the agent's number (dial
    // characters only), a data conversation on the line, the action's number.
    void FillParams(ConnParams& params) override;
    void OnLinkEvent(TLinkEvent kind) override;
    // A busy line, no connection, a time-out or no dial tone: the next number, called again after
    // DelayTenta while the attempts last.
    void StartPhase() override;
    std::string GetStatusText() const override;

protected:
    TNodAgentTARTC* RtcAgent() const;
    // The base record without its number.
    void FillBaseParams(ConnParams& params);
};

// The results after which a switched-line call is made again.
[[nodiscard]] bool RtcFailureRetried(std::uint8_t result);

class TNodATARTCMess : public TNodAgentTARTC {
public:
    DORVAN_NOD_CLASS_PROPS(TNodATARTCMess);
    // The page mode of the "Format" tab.
    static constexpr int kFormatPage = 4;

    const std::string& HyperText() const { return m_hyperText; }

    void WriteMenuLinks(THTMLPage& html) override;
    void WritePageBody(THTMLPage& html) override;
    void StateChanged(TNodCommand kind) override;

private:
    std::string m_hyperText;
};

// The message template a switched-line or SMS agent starts with: date, station between double angle
// brackets, the source, "Status" in the current language and the state; lineEnd between the parts.
std::string RtcDefaultTemplate(std::string_view separator, std::string_view lead);

class TNodATARTCPC : public TNodAgentTARTC {
public:
    DORVAN_NOD_CLASS_PROPS(TNodATARTCPC);
    static constexpr std::int32_t kClassCode = 114;

    // The number of index 0 (main) to 3 (third backup).
    const std::string& Number(int index) const;
    // 0 (none), 2 (TRSII), 14 (Virel), 29 (TRSII Plus); anything else is stored as 0.
    [[nodiscard]] static bool ProtocolAllowed(std::int32_t protocol);

    TATAction* CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& arg, TJrnlEvent& event) override;

protected:
    void WriteParameterRows(THTMLPage& html) override;

private:
    void WriteProtocol(const QodValue& value);
    std::int8_t ProtocolValue() const { return static_cast<std::int8_t>(Protocol()); }

    std::string m_alt1;
    std::string m_alt2;
    std::string m_alt3;
};

class TNodATARTCTorvel final : public TNodATARTCPC {
public:
    DORVAN_NOD_CLASS(TNodATARTCTorvel);
    static constexpr std::int32_t kClassCode = 124;

    TATAction* CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& arg, TJrnlEvent& event) override;
};

class TATActionTeleAlarmRTCPC : public TATActionTeleAlarmRTC {
public:
    // 0 the main number, 1 to 3 the backups.
    std::uint8_t NumberIndex() const { return m_numberIndex; }

    // From NumberIndex on, the first number that is not empty (after 3 comes 0); with all four empty,
    // NumberIndex 0 and the empty main number (the call then fails with 8).
    void FillParams(ConnParams& params) override;
    void NextNumber() override { m_numberIndex = static_cast<std::uint8_t>((m_numberIndex + 1) % 4); }

private:
    std::uint8_t m_numberIndex = 0;
};

// The Torvel receiver's action: its class tells the TRSII server whom it serves.
class TATActionTeleAlarmRTCTorvel final : public TATActionTeleAlarmRTCPC { };

// A PC call that carries only the events of one tele site: the Virel server sends through it only the events
// whose source lies under that site. The path (127 characters) is taken from the agent; the target text is
// the site's own identity. Nothing in the program makes one yet: the class carries the filter for whoever
// routes a site's events to a receiver of its own.
class TATActionTeleAlarmRTCRouting final : public TATActionTeleAlarmRTCPC {
public:
    static constexpr std::size_t kSitePathMax = 127;

    explicit TATActionTeleAlarmRTCRouting(std::string_view sitePath);
    const std::string& SitePath() const { return m_sitePath; }
    // The tele site the path names from the agent; nil when there is none.
    TNodRessIESiteTele* Site() const;
    // Whether the node is the site or lies under it (false without a site).
    [[nodiscard]] bool Carries(const TNod* node) const;
    std::string GetTargetText() const override;

private:
    std::string m_sitePath;
};

void RegisterTeleRtcClasses(TNodClassRegistry& registry);

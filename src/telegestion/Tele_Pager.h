#pragma once

// The tele-alarms that leave through a modem without a data conversation:
//
//   TNodAgentTeleAlarmSMS  (117)  one short message per event, handed to the send slot of a free GSM modem
//                                 network; the modem's verdict ends the action (sent: Ok; a time-out or a
//                                 message still queued after 900 s: 13; refused parameters: 8; memory full:
//                                 6; anything else: 7); the number is the diffusion argument's Param
//   TNodAgentRTCPagerDTMF  (123)  a numeric pager: the paging service is dialled through the embedded modem
//                                 and a short digit message is keyed in as DTMF tones in the same dial
//                                 string; the release of the line counts as delivery
//
// The SMS text is the agent's template expanded for the event, cut to 160 characters (the program's texts
// are one byte a character, so a cut never splits one; the modem's encoder keeps whole characters of the
// 7-bit alphabet). The pager's message keeps only what a keypad can send: the identity digits, the second
// "#" field of the source resource's title reduced to digits and "*", and the kind digit; the number keeps
// only the dial characters.

#include "kernel/K2StackSMS.h"
#include "telegestion/Tele_Alarm.h"
#include "telegestion/Tele_Modem.h"

#include <cstdint>
#include <string>
#include <string_view>

class TNodNetU;

namespace TAgentProp {
inline constexpr std::int32_t SmsHyperText = 13;
inline constexpr std::int32_t PagerNumber = 13;
inline constexpr std::int32_t PagerIdentity = 14;
inline constexpr std::int32_t PagerFormat = 15;
} // namespace TAgentProp

// How long an SMS may wait for the modem's verdict (s).
inline constexpr std::int32_t kSmsVerdictSeconds = 900;

class TNodAgentTeleAlarmSMS final : public TNodAgentTeleAlarm {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAgentTeleAlarmSMS);
    static constexpr std::int32_t kClassCode = 117;
    static constexpr int kFormatPage = 4;

    const std::string& HyperText() const { return m_hyperText; }

    TATAction* CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& arg, TJrnlEvent& event) override;
    [[nodiscard]] bool IsMessagingAgent() const override { return true; }
    void WriteMenuLinks(THTMLPage& html) override;
    void WritePageBody(THTMLPage& html) override;
    void StateChanged(TNodCommand kind) override;

private:
    std::string m_hyperText;
};

class TATActionTeleAlarmSMS final : public TATActionTeleModem {
public:
    TATActionTeleAlarmSMS();
    ~TATActionTeleAlarmSMS() override;

    // The message to the number (47 characters), the text cut to 160, the record "to send" at the local
    // time; the argument is told "Wait". False (and the argument told error 8) without a number.
    [[nodiscard]] bool Prepare(
        TNodPropUserDiffArg* arg, std::string_view number, std::string_view text, std::int32_t eventId);

    const SmsRecord& Record() const { return m_record; }
    std::uint32_t Handle() const { return m_handle; }
    TNodNetU* Modem() const { return m_modem; }

    [[nodiscard]] bool IsModemUsable(TNodNetU& net, TNodSet* filter) override;
    void ActionStep() override;
    // "<base> send SMS to <number>", CR, the text.
    std::string GetStatusText() const override;

protected:
    void Release() override;

private:
    void TakeModem(TNodNetU* net);
    void ReleaseHandle();
    void End(std::uint8_t result);

    TNodCallbackSubscriber m_argWatch;
    TNodCallbackSubscriber m_modemWatch;
    TNodPropUserDiffArg* m_arg = nullptr;
    std::int32_t m_eventId = 0;
    SmsRecord m_record;
    TNodNetU* m_modem = nullptr;
    std::int32_t m_deadline = 0;
    std::uint32_t m_handle = 0;
};

// The verdict of the modem on a message, as a result code: 0 sent, 13 time-out, 8 parameters, 6 full, 7
// anything else; -1 while it is queued or being sent.
int SmsVerdictResult(TSendState state);

// ---------------------------------------------------------------------------------------------------

// The pager's filters: the number keeps # * 0-9 A-D , @ P T W (20 characters); the identity # * 0-9 A-D
// (10 characters). Lower-case letters are dropped.
std::string PagerNumberFilter(std::string_view text);
std::string PagerIdentityFilter(std::string_view text);
// The code of a resource title: its second "#" field, digits and "*" only, at most 15; "000" when empty.
std::string PagerTitleCode(std::string_view title);
// The message: identity, code and kind digit, with "*" between them unless format 2; 16 characters.
std::string PagerMessage(std::string_view identity, std::string_view code, char kindDigit, std::uint8_t format);
// "T", the number, the wait ("&," for format 0, "," otherwise), the message, "#;": 47 characters.
std::string PagerDialString(std::string_view number, std::uint8_t format, std::string_view message);

class TNodAgentRTCPagerDTMF final : public TNodAgentTeleAlarm {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAgentRTCPagerDTMF);
    static constexpr std::int32_t kClassCode = 123;

    const std::string& PhoneNumber() const { return m_number; }
    const std::string& Identity() const { return m_identity; }
    std::uint8_t Format() const { return static_cast<std::uint8_t>(m_format); }

    TATAction* CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& arg, TJrnlEvent& event) override;
    [[nodiscard]] bool IsMessagingAgent() const override { return true; }
    [[nodiscard]] bool AsksParam() const override { return false; }
    void WritePageBody(THTMLPage& html) override;

private:
    void WriteNumber(const QodValue& value);
    void WriteIdentity(const QodValue& value);

    std::string m_number;
    std::string m_identity;
    std::int8_t m_format = 0;
};

class TATActionRTCPagerDTMF final : public TATActionTeleAlarmData {
public:
    void SetMessage(std::string_view message, std::int32_t eventId);
    const std::string& Message() const { return m_message; }

    void FillParams(ConnParams& params) override;
    void OnLinkEvent(TLinkEvent kind) override;
    void StartPhase() override;
    std::string GetStatusText() const override;

private:
    std::int32_t m_eventId = 0;
    std::string m_message;
};

void RegisterTelePagerClasses(TNodClassRegistry& registry);

#pragma once

// The tele-alarm by e-mail: the agent (class 113, "Notification via e-mail") and its action. For each user
// whose active diffusion argument names the agent, the tele-alarm base makes one action; the action makes a
// message (telegestion/TeleAlarmMail.h) addressed to the argument's Param (else the user's Mail), opens the
// agent's SMTP connection (Cnx) and hands the message to the SMTP client when the client asks for it; a
// message the server took confirms the action and raises the user's last-event ids to the last event in it.
// With Gather, the events that arrive within ten seconds of the action's making join its message.
//
// A temporary failure (a time-out, a server full or gone) is tried again DelayTenta seconds later with the
// same message, through a new opening of the connection, while the agent's attempts last: the server gets
// the text that failed, never one made again from a journal that moved meanwhile. A refusal (the recipient,
// the parameters) fails at once with Error 8 on the argument, and the failure's text in Info.
//
// The action owns its message; the SMTP client only holds it during a dialogue, which the action ends
// before it goes.

#include "telegestion/TeleAlarmMail.h"
#include "telegestion/Tele_Alarm.h"

#include <cstdint>
#include <memory>
#include <string>

namespace TAgentProp {
inline constexpr std::int32_t Gather = 14;
inline constexpr std::int32_t HyperObject = 15;
inline constexpr std::int32_t HyperText = 16;
} // namespace TAgentProp

class TNodAgentTeleAlarmMail : public TNodAgentTeleAlarmWEB {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAgentTeleAlarmMail);
    static constexpr std::int32_t kClassCode = 113;
    // The page mode of the "Format" tab.
    static constexpr int kFormatPage = 4;
    // The attribute byte of Gather while the subject names one event's field: not writable, not saved.
    static constexpr std::uint8_t kGatherLockedAttrib = 0x97;
    static constexpr std::uint8_t kGatherAttrib = 0xB7;

    TMailGather Gather() const { return m_gather ? TMailGather::AllEvents : TMailGather::OneEvent; }
    const std::string& HyperObject() const { return m_hyperObject; }
    const std::string& HyperText() const { return m_hyperText; }
    // The subject names a field of one event: Gather stays off.
    [[nodiscard]] bool GatherLocked() const { return MailSubjectNamesOneEvent(m_hyperObject); }

    // An action found the connection in use: the agent hands it over as soon as it is free.
    void WaitForConnection();

    // ---- TNodAgentTeleAlarm
    TATAction* CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& arg, TJrnlEvent& event) override;
    void Poll() override;
    [[nodiscard]] bool IsMessagingAgent() const override { return true; }
    TProtocolSet GetActionKinds() const override;
    void WriteMenuLinks(THTMLPage& html) override;
    void WritePageBody(THTMLPage& html) override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

private:
    void ApplyGatherLock();
    [[nodiscard]] bool WriteGather(const QodValue& value);
    void HandOverConnection();

    bool m_gather = false;
    bool m_connectionWanted = false;
    // The connection's status, watched while an action waits for it: its end hands it over at once.
    TNodCallbackSubscriber m_statusWatch { [this](TNod& /*status*/, TNodReason reason) {
        if (reason == TNodReason::Changed) HandOverConnection();
    } };
    std::string m_hyperObject;
    std::string m_hyperText;
};

class TATActionTeleAlarmMail final : public TATAction {
public:
    TATActionTeleAlarmMail();
    ~TATActionTeleAlarmMail() override;

    // The making of the message, once the folder numbered the action: the sender (the station's Mail),
    // the recipient, the subject; without sender or recipient the action fails with 8 and Info says which.
    void Start(TNodAgentTeleAlarmMail& agent, TNodPropUserDiffArg& arg, TNodUser& user);
    // What the SMTP client asks for: the message, written from the user's events at the first call and the
    // same one afterwards; nil when there is nothing to send (the action then fails with 8).
    TMail* MailProvider();

    TMail* Mail() const { return m_mail.get(); }
    const std::string& Info() const { return m_info; }
    std::int32_t LastEventSent() const { return m_lastEventSent; }
    TNodPropUserDiffArg* DiffArg() const { return m_diffArg; }
    // Waiting in WaitCall or WaitRetry for the connection, which was in use at its last step.
    [[nodiscard]] bool WaitsForConnection() const { return m_waitsForConnection; }

    // ---- TATAction
    // An ended mail action has no step left: it rests until its listing time frees it, so that the folder's
    // passes go to the actions with work to do.
    void StartPhase() override;
    void ActionStep() override;
    // The base text, and " (<Info>)" when there is one.
    std::string GetStatusText() const override;

protected:
    void Release() override;

private:
    TNodAgentTeleAlarmMail* MailAgent() const;
    void Report(std::uint8_t status, std::string_view text);
    // WaitCall and WaitRetry: the connection opened with the message again "To Send".
    void OpenConnection();
    // Init: what the client wrote into the message.
    void ReadOutcome();
    void TemporaryFailure(std::string_view info);

    TNodCallbackSubscriber m_argWatch;
    TNodPropUserDiffArg* m_diffArg = nullptr;
    std::string m_info;
    std::unique_ptr<TMail> m_mail;
    bool m_built = false;
    bool m_waitsForConnection = false;
    std::int32_t m_lastEventSent = 0;
    // After the message: freed first, it ends a dialogue that still holds the message.
    std::unique_ptr<TMailSending> m_sending;
};

void RegisterTeleMailClasses(TNodClassRegistry& registry);

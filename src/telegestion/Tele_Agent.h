#pragma once

// Telegestion: the work the station does towards the outside on its own initiative (calling a site to read
// it, sending an alarm to a user). Every such job is done by an agent (TNodAgentTelegestion), a node of the
// one telegestion folder (telegestion/Tele_Folder.h), and every single job is a remote action (TATAction):
// one action of one agent towards one target node. The folder owns every action in one list and steps one
// of them per scheduler pass; an action walks its phases (WaitCall, WaitRetry, Init, Transmitted, then
// Confirmed or Failed), counts its attempts, and is freed by the folder when its deadline has passed or when
// its agent or its target went.
//
// A concrete agent derives from TNodAgentTelegestion and overrides Poll (make its actions), and its action
// class derives from TATAction and overrides StartPhase and ActionStep (do the work, end with Succeed or
// Fail). An action never owns its agent or its target: it watches the target (a target that goes leaves the
// action without target, and the folder frees it), and the agent frees its actions when it goes.

#include "kernel/K2Status.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNet.h"
#include "tree/Nod.h"
#include "tree/Nod_Variable.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TATAction;
class TNodFolderTelegestion;
class TNodSet;

// The phases of an action, with the numbers pages and handlers read. 0 to 3 are pending, 4 and 5 ended.
enum class TActionPhase : std::uint8_t {
    WaitCall = 0,
    WaitRetry = 1,
    Init = 2,
    Transmitted = 3,
    Confirmed = 4,
    Failed = 5,
};
constexpr std::uint8_t PhaseNumber(TActionPhase phase) { return static_cast<std::uint8_t>(phase); }
[[nodiscard]] constexpr bool PhasePending(TActionPhase phase) { return phase < TActionPhase::Confirmed; }
// A set of phases for FindActionOf: bit n for phase n; empty accepts any phase.
using TPhaseSet = std::uint8_t;
constexpr TPhaseSet PhaseBit(TActionPhase phase) { return static_cast<TPhaseSet>(1u << PhaseNumber(phase)); }
inline constexpr TPhaseSet kPhasesAny = 0;
inline constexpr TPhaseSet kPhasesPending = 0x0F;

// The name of a phase ("Waiting for Call" ...) and of a result code ("Ok", "Refused !", ... "Error") in the
// user's language.
std::string PhaseText(TActionPhase phase);
std::string ResultText(std::uint8_t result, TActionPhase phase);
// The store's 20 x 20 pictures of a phase and of a result code (the codes without one share the error's).
std::int32_t PhaseImage(TActionPhase phase);
std::int32_t ResultImage(std::uint8_t result);

namespace TAgentProp {
inline constexpr std::int32_t Title = 1;
inline constexpr std::int32_t Abort = 2;
inline constexpr std::int32_t Reset = 3;
inline constexpr std::int32_t DelayOk = 4;
inline constexpr std::int32_t DelayError = 5;
inline constexpr std::int32_t DelayTenta = 6;
inline constexpr std::int32_t MaxTenta = 7;
inline constexpr std::int32_t DelayDisabled = 8;
inline constexpr std::int32_t DelayWDExch = 9;
inline constexpr std::int32_t ModemSet = 10;
} // namespace TAgentProp

// The ranges of the agent's delays (seconds) and attempts.
namespace TAgentLimit {
inline constexpr std::int32_t DelayMin = 10;
inline constexpr std::int32_t DelayKeptMax = 2'419'200; // four weeks: DelayOk, DelayError
inline constexpr std::int32_t DelayTentaMax = 604'800; // a week
inline constexpr std::int32_t MaxTentaMax = 1'000'000;
inline constexpr std::int32_t DelayWDExchMax = 120;
} // namespace TAgentLimit

// How long a new action may stay listed while nothing ends it, and what a wait for a retry adds.
inline constexpr std::int32_t kActionLifeSeconds = 3600;
inline constexpr std::int32_t kRetryLifeSeconds = 86'400;

// The base of every agent: its Boolean value says whether it is on. It has no class code of its own.
class TNodAgentTelegestion : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAgentTelegestion);
    ~TNodAgentTelegestion() override;

    [[nodiscard]] bool IsOn() const { return m_value; }
    std::int32_t DelayOk() const { return m_delayOk; }
    std::int32_t DelayError() const { return m_delayError; }
    std::int32_t DelayTenta() const { return m_delayTenta; }
    std::int32_t MaxTenta() const { return m_maxTenta; }
    std::int32_t DelayDisabled() const { return m_delayDisabled; }
    std::int32_t DelayWDExch() const { return m_delayWDExch; }
    const std::string& Title() const { return m_title; }
    // The agent's status code (a concrete agent's SetState); 0 or 2: no error.
    std::uint8_t AgentState() const { return m_state; }
    const TNodClass& TargetClass() const { return *m_targetClass; }
    std::int32_t TargetCaptionText() const { return m_targetCaption; }
    std::int32_t PageImage() const { return m_pageImage; }

    // 0 off, 2 on with at least one action, else 1 ("Stop", "Start", "Run").
    std::uint8_t RunState() const;
    // The state is neither 0 nor 2.
    [[nodiscard]] bool InError() const { return m_state != 0 && m_state != 2; }
    // The run state's name, and "(<status name>)" when in error; 63 characters.
    std::string StateText() const;
    std::size_t ActionCount() const;
    // False while an action of this agent for the target is pending, or has failed and blocks new ones
    // until its BlockedUntil; a confirmed one does not block.
    [[nodiscard]] bool CanCreateAction(const TNod* target) const;
    // The set behind ModemSet when it names one; nil otherwise (every modem allowed).
    TNodSet* ModemSetTarget();
    // The subscribers of class TNodAliasTeleAgent that lie below a node of the class.
    std::size_t CountTargets(const TNodClass& cls);

    // ---- the hooks of a concrete agent
    // Told by every action of the agent after its phase changed.
    virtual void ActionPhaseChanged(TATAction& /*action*/, TActionPhase /*phase*/) { }
    virtual void SetState(std::uint8_t code) { m_state = code; }
    // At every tick of the agent while it is on: a concrete agent makes its actions here.
    virtual void Poll() { }
    // Extra tabs, the answer to a posted button of the page, extra rows of the "Limits" table.
    virtual void WriteMenuLinks(THTMLPage& /*html*/) { }
    virtual void OnWebCommand(THTMLPage& /*html*/, int /*code*/) { }
    virtual void WritePageBody(THTMLPage& html);
    virtual void WriteExtraRows(THTMLPage& /*html*/) { }
    // The protocol numbers the agent's actions use (empty: none said).
    virtual TProtocolSet GetActionKinds() const { return {}; }

    // ---- TNod
    std::string GetCaption() const override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void WriteHTMLPage(THTMLPage& html) override;

protected:
    // The constructors of concrete agents set these (at creation).
    void SetTargetClass(const TNodClass& cls, std::int32_t captionText)
    {
        m_targetClass = &cls;
        m_targetCaption = captionText;
    }
    void SetPageImage(std::int32_t image) { m_pageImage = image; }

private:
    [[nodiscard]] bool HasModemSet() const;
    void SetDelayErrorValue(const QodValue& value);
    void SetDelayDisabledValue(const QodValue& value);

    std::string m_title;
    std::int32_t m_delayOk = 60;
    std::int32_t m_delayError = 3600;
    std::int32_t m_delayTenta = 60;
    std::int32_t m_maxTenta = 3;
    std::int32_t m_delayDisabled = 600;
    std::int32_t m_delayWDExch = 2;
    std::uint8_t m_state = 0;
    const TNodClass* m_targetClass = &TNod::StaticClass();
    std::int32_t m_targetCaption = 0;
    std::int32_t m_pageImage = 0;
};

// One remote action: one job of one agent towards one target. Made by TATAction::Create, which hands it to
// the folder; freed by the folder only.
class TATAction : public TNodSubscriber {
public:
    TATAction();
    ~TATAction() override;
    TATAction(const TATAction&) = delete;
    TATAction& operator=(const TATAction&) = delete;

    // Makes an action of class T (built from args) of the agent towards the target: numbered and listed by
    // the folder, deadlines and delays set, then in WaitCall. Nil without telegestion folder.
    template <class T, class... TArgs> static T* Create(TNodAgentTelegestion& agent, TNod& target, TArgs&&... args);

    TNodAgentTelegestion* Agent() const { return m_agent; }
    TNod* Target() const { return m_target; }
    std::uint32_t Number() const { return m_number; }
    TKernelTime CreatedAt() const { return m_createdAt; }
    TKernelTime PhaseAt() const { return m_phaseAt; }
    TActionPhase Phase() const { return m_phase; }
    [[nodiscard]] bool Pending() const { return PhasePending(m_phase); }
    std::uint8_t Result() const { return m_result; }
    // 32 bits: an agent may ask up to 1,000,000 attempts.
    std::uint32_t Attempts() const { return m_attempts; }
    std::int32_t DelayOk() const { return m_delayOk; }
    std::int32_t DelayError() const { return m_delayError; }
    std::int32_t DelayTenta() const { return m_delayTenta; }
    std::int32_t MaxTenta() const { return m_maxTenta; }
    std::int32_t DelayDisabled() const { return m_delayDisabled; }
    std::int32_t DelayWDExch() const { return m_delayWDExch; }
    // Deadlines in seconds of Uptime.
    std::int32_t ExpireAt() const { return m_expireAt; }
    std::int32_t NextStepAt() const { return m_nextStepAt; }
    std::int32_t BlockedUntil() const { return m_blockedUntil; }
    std::int32_t ExchangeDeadline() const { return m_exchangeDeadline; }
    std::uint8_t Part(int index) const { return index >= 0 && index < 8 ? m_parts[index] : 0; }
    // The destination (255 characters): a tele-alarm agent copies its diffusion argument's Param here.
    const std::string& Address() const { return m_address; }
    void SetAddress(std::string_view address);

    // ---- phases and results
    void SetPhase(TActionPhase phase);
    // Result 2, WaitRetry, listed DelayTenta + 86,400 s, not blocking.
    void Retry();
    void BeginInit();
    void MarkTransmitted();
    // Result 0, listed DelayOk, not blocking, Confirmed.
    void Succeed();
    // Result code, listed DelayError, blocking new actions DelayDisabled, Failed.
    void Fail(std::uint8_t code);
    void Fail(TStatus status) { Fail(StatusCode(status)); }
    // Marks 0 none, 1 to do, 2 running, 3 done, 4 failed.
    void SetPart(int index, std::uint8_t mark);
    void ArmExchangeWatchdog();
    [[nodiscard]] bool ExchangeWatchdogExpired() const;
    void SetExpiry(std::int32_t seconds);
    void StepIn(std::int32_t seconds);
    [[nodiscard]] bool CanRetry() const { return m_attempts < static_cast<std::uint32_t>(m_maxTenta); }
    // Saturates: the counter never wraps back below MaxTenta.
    void CountAttempt();
    // " (Log?,Status!)" from parts 0, 2 and 4; empty when none is marked.
    std::string PartsText() const;

    // ---- the hooks of a concrete action
    // After every phase change.
    virtual void StartPhase() { }
    // One step of work, called by the folder when NextStepAt has come and the agent is on.
    virtual void ActionStep() { }
    // "Status:<phase>" and ",  <result>" when the result is not 0.
    virtual std::string GetStatusText() const;
    // The station's identity.
    virtual std::string GetTargetText() const;

    // ---- TNodSubscriber: the target
    void NodNotify(TNod& node, TNodReason reason) override;

protected:
    // Before the folder frees the action: a pending one ends with 17 "Manual abort" (its agent told), then
    // it leaves its target. A subclass that holds more (a line) lets it go after calling this.
    virtual void Release();

private:
    friend class TNodFolderTelegestion;
    void Begin(TNodAgentTelegestion& agent, TNod& target, std::uint32_t number);
    void AgentGone() { m_agent = nullptr; }

    TNodAgentTelegestion* m_agent = nullptr;
    TNod* m_target = nullptr;
    std::uint32_t m_number = 0;
    TKernelTime m_createdAt = 0;
    TKernelTime m_phaseAt = 0;
    TActionPhase m_phase = TActionPhase::Confirmed;
    std::uint8_t m_result = 2;
    std::uint32_t m_attempts = 0;
    std::int32_t m_delayOk = 0;
    std::int32_t m_delayError = 0;
    std::int32_t m_delayTenta = 0;
    std::int32_t m_maxTenta = 0;
    std::int32_t m_delayDisabled = 0;
    std::int32_t m_delayWDExch = 0;
    std::int32_t m_expireAt = 0;
    std::int32_t m_nextStepAt = 0;
    std::int32_t m_blockedUntil = 0;
    std::int32_t m_exchangeDeadline = 0;
    std::array<std::uint8_t, 8> m_parts {};
    std::string m_address;
    bool m_doomed = false; // freed at the folder's next safe point
};

// The one telegestion folder, nil when there is none.
TNodFolderTelegestion* TelegestionFolder();

// Hands a made action to the folder (defined in telegestion/Tele_Folder.cpp): nil without folder.
TATAction* TeleAdoptAction(std::unique_ptr<TATAction> action, TNodAgentTelegestion& agent, TNod& target);

template <class T, class... TArgs> T* TATAction::Create(TNodAgentTelegestion& agent, TNod& target, TArgs&&... args)
{
    if (TelegestionFolder() == nullptr) return nullptr;
    return static_cast<T*>(TeleAdoptAction(std::make_unique<T>(std::forward<TArgs>(args)...), agent, target));
}

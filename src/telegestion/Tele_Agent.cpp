// The agent base and the remote action base.

#include "telegestion/Tele_Agent.h"

#include "ipnet/Net_Hard.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolStr.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Text.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Set.h"

#include <algorithm>
#include <limits>

namespace {

// Gives agents their settings and run state, and carries each remote action through its phases. An
// agent ticks only while its value is on, and each tick calls Poll, where a concrete agent makes
// actions after asking CanCreateAction. Begin copies the agent's delays into the new action and
// enters WaitCall; from there the phase methods set result and deadlines and go through SetPhase,
// which tells the agent and then runs StartPhase. The two sides share the folder's action list,
// which agents search to count, block, abort or free their actions. Deadlines are in seconds of
// Uptime, while creation and phase times are local clock times.
constexpr std::uint8_t kPropSaved = 0xB7;
// The software kind of the stations whose agents choose their modems by a set.
constexpr std::uint8_t kSoftKindModemSets = 4;
constexpr std::size_t kAddressMax = 255;
// Limits both the stored Title and the composed state text.
constexpr std::size_t kStateTextMax = 63;
constexpr std::size_t kPartPieceMax = 31;

std::int32_t UptimeNow() { return Uptime(); }

// Deadlines are seconds of Uptime; a sum that would pass the counter's end stays at its end.
std::int32_t After(std::int32_t seconds)
{
    // The sum is made in 64 bits so that it cannot overflow before the clamp: at Uptime
    // 2,147,483,000 a delay of 3600 gives 2,147,486,600, which is kept as 2,147,483,647.
    const std::int64_t at = std::int64_t { UptimeNow() } + seconds;
    return static_cast<std::int32_t>(std::min<std::int64_t>(at, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

TNodFolderTelegestion* TelegestionFolder() { return TeleContext().folder; }

std::string PhaseText(TActionPhase phase)
{
    const int n = PhaseNumber(phase);
    // The phase captions lie 200 text numbers apart, in the order of the enum, so Transmitted (3)
    // reads PhaseFirst + 600. A new phase needs its caption at that spacing; a number above Failed
    // gives an empty text.
    return n <= PhaseNumber(TActionPhase::Failed) ? IntlText(TTeleText::PhaseFirst + 200 * n) : std::string();
}

std::int32_t PhaseImage(TActionPhase phase)
{
    // WaitCall, WaitRetry, Init, Transmitted, Confirmed, Failed.
    constexpr std::int32_t kImages[] = { 2471600, 2472000, 2472400, 2472800, 2473200, 2473600 };
    const auto n = static_cast<std::size_t>(PhaseNumber(phase));
    // A phase number beyond the table shows the picture of Failed, the last entry, so the table
    // must keep the order of the enum.
    return n < std::size(kImages) ? kImages[n] : kImages[std::size(kImages) - 1];
}

std::int32_t ResultImage(std::uint8_t result)
{
    switch (result) {
    case 0:
        return 2474000; // Ok
    case 1:
        return 2474400; // Refused
    case 2:
        return 2474800; // In Progress
    case 3:
        return 2475200; // End
    case 5:
        return 2475600; // Busy
    case 9:
        return 2476000; // No Connection
    case 13:
        return 2476400; // Too late
    case 17:
        return 2476800; // Manual abort
    default:
        return 2477200; // any other error
    }
}

// Names the same codes as ResultImage; a code added to one switch belongs in the other too, or its
// picture and its text will disagree.
std::string ResultText(std::uint8_t result, TActionPhase phase)
{
    switch (result) {
    case 0:
        return IntlText(TTeleText::ResultOk);
    case 1:
        return IntlText(TTeleText::ResultRefused);
    case 2:
        // Waiting for a retry says so by its phase already.
        return phase == TActionPhase::WaitRetry ? std::string() : IntlText(TTeleText::ResultInProgress);
    case 3:
        return IntlText(TTeleText::ResultEnd);
    case 5:
        return IntlText(TTeleText::ResultBusy);
    case 9:
        return IntlText(TTeleText::ResultNoConnection);
    case 13:
        return IntlText(TTeleText::ResultTooLate);
    case 17:
        return IntlText(TTeleText::ResultManualAbort);
    default:
        return IntlText(TTeleText::ResultError);
    }
}

// ---------------------------------------------------------------------------------------------------
// The agent

constinit const TNodPropDecl TNodAgentTelegestion::kProps[] = {
    NodProp(TAgentProp::Title, "Title", TNodPropVirtualString::StaticClass, kPropSaved)
        .Member<&TNodAgentTelegestion::m_title>()
        .Cut(kStateTextMax),
    NodProp(TAgentProp::Abort, "Abort", TNodAliasBoolean::StaticClass, kPropSaved),
    NodProp(TAgentProp::Reset, "Reset", TNodAliasBoolean::StaticClass, kPropSaved),
    NodProp(TAgentProp::DelayOk, "DelayOk", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Member<&TNodAgentTelegestion::m_delayOk>()
        .Range(TAgentLimit::DelayMin, TAgentLimit::DelayKeptMax),
    NodProp(TAgentProp::DelayError, "DelayError", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Get<&TNodAgentTelegestion::m_delayError>()
        .Set<&TNodAgentTelegestion::SetDelayErrorValue>(),
    NodProp(TAgentProp::DelayTenta, "DelayTenta", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Member<&TNodAgentTelegestion::m_delayTenta>()
        .Range(TAgentLimit::DelayMin, TAgentLimit::DelayTentaMax),
    NodProp(TAgentProp::MaxTenta, "MaxTenta", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Member<&TNodAgentTelegestion::m_maxTenta>()
        .Range(1, TAgentLimit::MaxTentaMax),
    NodProp(TAgentProp::DelayDisabled, "DelayDisabled", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Get<&TNodAgentTelegestion::m_delayDisabled>()
        .Set<&TNodAgentTelegestion::SetDelayDisabledValue>(),
    NodProp(TAgentProp::DelayWDExch, "DelayWDExch", TNodPropVirtualLong::StaticClass, kPropSaved)
        .Member<&TNodAgentTelegestion::m_delayWDExch>()
        .Range(0, TAgentLimit::DelayWDExchMax),
    NodProp(TAgentProp::ModemSet, "ModemSet", TNodAlias::StaticClass, kPropSaved)
        .When<&TNodAgentTelegestion::HasModemSet>(),
};
DORVAN_NOD_CLASS_DEF(TNodAgentTelegestion, TNodVarBoolean, ClassInfoDefault(1, 0))

TNodAgentTelegestion::~TNodAgentTelegestion() = default;

// Decides whether the ModemSet property applies to this station. Without a hardware node the
// default software kind is compared instead.
bool TNodAgentTelegestion::HasModemSet() const
{
    const TNodHard* hard = TcpipContext().hard;
    return (hard != nullptr ? hard->SoftKind() : TNodHard::kDefaultSoftKind) == kSoftKindModemSets;
}

void TNodAgentTelegestion::SetDelayErrorValue(const QodValue& value)
{
    // The new DelayError must be stored before the comparison below. With 3600 and a DelayDisabled
    // of 600, setting DelayError to 300 also lowers DelayDisabled to 300.
    StorePropLongRange(TAgentProp::DelayError, value, m_delayError, TAgentLimit::DelayMin, TAgentLimit::DelayKeptMax);
    // The inhibition after a failure never outlasts the failed action's listing.
    if (m_delayDisabled > m_delayError) {
        m_delayDisabled = m_delayError;
        // DelayDisabled was changed here without passing through its own setter, so its change has
        // to be announced separately.
        ChangedById(TAgentProp::DelayDisabled);
    }
}

// The upper limit is the current DelayError, not a constant, so to raise both delays past the old
// DelayError, raise DelayError first.
void TNodAgentTelegestion::SetDelayDisabledValue(const QodValue& value)
{
    StorePropLongRange(TAgentProp::DelayDisabled, value, m_delayDisabled, TAgentLimit::DelayMin, m_delayError);
}

std::string TNodAgentTelegestion::GetCaption() const { return m_title.empty() ? GetName() : m_title; }

std::uint8_t TNodAgentTelegestion::RunState() const
{
    // The value is tested before the actions, so an agent that is off reads Stop even while
    // actions of its own are still listed.
    if (!m_value) return static_cast<std::uint8_t>(TRunState::Stop);
    return ActionCount() != 0 ? static_cast<std::uint8_t>(TRunState::Run) : static_cast<std::uint8_t>(TRunState::Start);
}

std::string TNodAgentTelegestion::StateText() const
{
    std::string text = RunStateText(RunState());
    if (InError()) text += " (" + StatusText(m_state) + ")";
    return text.substr(0, kStateTextMax);
}

std::size_t TNodAgentTelegestion::ActionCount() const
{
    const TNodFolderTelegestion* folder = TelegestionFolder();
    return folder != nullptr ? folder->ActionCountOf(this) : 0;
}

// Searches the whole list, since several actions for one target may be listed and a single
// blocking one is enough to refuse. Without a folder or a target the answer is false, so a caller
// needs no check of its own.
bool TNodAgentTelegestion::CanCreateAction(const TNod* target) const
{
    const TNodFolderTelegestion* folder = TelegestionFolder();
    if (folder == nullptr || target == nullptr) return false;
    bool may = true;
    folder->ForEachAction([&](const TATAction& action) {
        if (action.Agent() != this || action.Target() != target) return;
        if (action.Pending()) may = false;
        // The block ends at the very second of BlockedUntil: a failure at Uptime 1000 with a
        // DelayDisabled of 600 refuses up to 1599 and allows at 1600. The block lives in the
        // listed action, so it vanishes if that action is freed earlier.
        if (action.Phase() == TActionPhase::Failed && Uptime() < action.BlockedUntil()) may = false;
    });
    return may;
}

// Nil covers three cases alike: no ModemSet child, an alias that leads nowhere, and a target that
// is not a set.
TNodSet* TNodAgentTelegestion::ModemSetTarget()
{
    TNod* alias = ChildById(TAgentProp::ModemSet);
    TNod* target = alias != nullptr ? AliasFinalTarget(alias) : nullptr;
    return target != nullptr ? target->As<TNodSet>() : nullptr;
}

std::size_t TNodAgentTelegestion::CountTargets(const TNodClass& cls)
{
    std::size_t count = 0;
    // Subscriber positions start at 1 and the first nil ends the list. Aliases are counted, not
    // the nodes above them, so two aliases below the same node count twice.
    for (int position = 1;; ++position) {
        TNodSubscriber* subscriber = GetSubscriber(position);
        if (subscriber == nullptr) break;
        TNod* node = subscriber->SubscriberNod();
        if (node != nullptr && node->IsOfClass(TNodAliasTeleAgent::StaticClass())
            && node->ParentOfClass(cls) != nullptr)
            ++count;
    }
    return count;
}

void TNodAgentTelegestion::StateChanged(TNodCommand kind)
{
    TNodVarBoolean::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // A new agent starts switched off, so it makes no actions until somebody turns it on.
        m_value = false;
        m_title.clear();
        m_delayOk = 60;
        m_delayError = 3600;
        m_delayTenta = 60;
        m_maxTenta = 3;
        m_delayDisabled = 600;
        m_delayWDExch = 2;
        m_state = 0;
        break;
    case TNodCommand::Start:
        // Ticks follow the value from here on; changes made before the start are picked up by this
        // line, because PropChanged acts only on a running agent.
        TickEnable(m_value);
        break;
    case TNodCommand::Tick:
        if (m_value) Poll();
        break;
    case TNodCommand::Destroy:
        // Its actions go with it; what they were to deliver stays where it was (nothing was confirmed).
        if (TNodFolderTelegestion* folder = TelegestionFolder()) folder->FreeActions(this, nullptr);
        break;
    default:
        break;
    }
}

// Handles two sources: the agent's own value, which switches its ticks, and its direct children
// Abort and Reset, which act on the agent's actions for every target. Only a true value triggers
// them; writing false does nothing.
void TNodAgentTelegestion::PropChanged(TNod& node)
{
    TNodVarBoolean::PropChanged(node);
    if (&node == this) {
        if (State() == TNodState::Running) TickEnable(m_value);
        return;
    }
    TNodFolderTelegestion* folder = TelegestionFolder();
    if (folder == nullptr || node.Parent() != this) return;
    if (node.ID() == TAgentProp::Abort && node.GetBool()) folder->AbortActions(this, nullptr);
    if (node.ID() == TAgentProp::Reset && node.GetBool()) folder->FreeActions(this, nullptr);
}

// ---------------------------------------------------------------------------------------------------
// The action

TATAction::TATAction() = default;
TATAction::~TATAction() = default;

// Sets every field before the first phase change, because that change already calls the agent and
// StartPhase, which may read them.
void TATAction::Begin(TNodAgentTelegestion& agent, TNod& target, std::uint32_t number)
{
    m_agent = &agent;
    m_createdAt = NowLocal();
    m_phaseAt = m_createdAt;
    m_number = number;
    (void)target.Subscribe(*this); // the subscribed call sets the target
    m_target = &target;
    m_expireAt = After(kActionLifeSeconds);
    // The delays are copied, so a later change of the agent's properties affects new actions only.
    m_delayOk = agent.DelayOk();
    m_delayError = agent.DelayError();
    m_delayTenta = agent.DelayTenta();
    m_maxTenta = agent.MaxTenta();
    m_delayDisabled = agent.DelayDisabled();
    m_delayWDExch = agent.DelayWDExch();
    m_exchangeDeadline = After(m_delayWDExch);
    m_blockedUntil = UptimeNow();
    // Zero makes the first step due at once.
    m_nextStepAt = 0;
    // SetPhase ignores a change to the same phase, so the action starts from an ended phase to
    // make WaitCall count as a change and run the hooks.
    m_phase = TActionPhase::Confirmed;
    m_result = 2;
    m_parts.fill(0);
    SetPhase(TActionPhase::WaitCall);
}

void TATAction::Release()
{
    // Must come before the target is left, so that the agent, told of the failure, can still read
    // which target it concerned.
    if (Pending()) Fail(TStatus::Abort);
    if (m_target != nullptr) {
        TNod* target = m_target;
        // Cleared before unsubscribing, so the notification that may come back finds no target
        // left to clear.
        m_target = nullptr;
        target->Unsubscribe(*this);
    }
}

// Keeps m_target in step with the subscription, so the action does not hold a pointer to a node
// that has gone. Notices from other nodes leave the target alone.
void TATAction::NodNotify(TNod& node, TNodReason reason)
{
    if (reason == TNodReason::Subscribed) m_target = &node;
    if (reason == TNodReason::Unsubscribed && &node == m_target) m_target = nullptr;
}

void TATAction::SetAddress(std::string_view address) { m_address = std::string(address.substr(0, kAddressMax)); }

void TATAction::SetPhase(TActionPhase phase)
{
    if (phase == m_phase) return;
    // The phase is stored before the hooks run, so they see the new one, and a StartPhase that
    // fails at once can call Fail from inside. The agent's hook still reads the time of the
    // previous phase in PhaseAt.
    m_phase = phase;
    if (m_agent != nullptr) m_agent->ActionPhaseChanged(*this, phase);
    m_phaseAt = NowLocal();
    StartPhase();
}

void TATAction::Retry()
{
    m_result = 2;
    SetPhase(TActionPhase::WaitRetry);
    // Set after the phase change, so it replaces any expiry that StartPhase chose for WaitRetry.
    // With a DelayTenta of 60 the action stays listed for 86,460 s.
    m_expireAt = After(m_delayTenta + kRetryLifeSeconds);
    m_blockedUntil = 0;
}

// Neither this nor MarkTransmitted renews the expiry: the deadline set earlier goes on running
// through both phases.
void TATAction::BeginInit()
{
    m_result = 0;
    SetPhase(TActionPhase::Init);
}

void TATAction::MarkTransmitted()
{
    m_result = 0;
    SetPhase(TActionPhase::Transmitted);
}

void TATAction::Succeed()
{
    m_result = 0;
    // Deadlines are set before the phase here and in Fail, unlike in Retry, so the hooks see the
    // final values and may override them with SetExpiry.
    m_expireAt = After(m_delayOk);
    m_blockedUntil = 0;
    SetPhase(TActionPhase::Confirmed);
}

// Failing an already failed action renews its result, listing and block, but the hooks are not
// called again.
void TATAction::Fail(std::uint8_t code)
{
    m_result = code;
    m_expireAt = After(m_delayError);
    m_blockedUntil = After(m_delayDisabled);
    SetPhase(TActionPhase::Failed);
}

void TATAction::SetPart(int index, std::uint8_t mark)
{
    if (index >= 0 && index < 8) m_parts[index] = mark;
}

void TATAction::ArmExchangeWatchdog() { m_exchangeDeadline = After(m_delayWDExch); }

// The deadline second itself counts as expired: armed at 100 with a delay of 2 it expires at 102,
// and with a delay of 0 at once.
bool TATAction::ExchangeWatchdogExpired() const { return UptimeNow() >= m_exchangeDeadline; }

void TATAction::SetExpiry(std::int32_t seconds)
{
    m_expireAt = After(seconds);
    // Also lifts the block of a failed action, so its agent may make a new one for the target
    // right away.
    m_blockedUntil = 0;
}

void TATAction::StepIn(std::int32_t seconds) { m_nextStepAt = After(seconds); }

void TATAction::CountAttempt()
{
    if (m_attempts < std::numeric_limits<std::uint32_t>::max()) ++m_attempts;
}

std::string TATAction::PartsText() const
{
    std::string text;
    const std::pair<int, std::int32_t> parts[] = {
        { 0, TTeleText::PartLog },
        { 2, TTeleText::PartHistorical },
        { 4, TTeleText::PartStatus },
    };
    // Each marked part gives its name with a sign: ? to do, ... running, ! done, # on both sides
    // for failed. Unmarked parts and unknown marks are skipped without leaving a comma.
    for (const auto& [index, caption] : parts) {
        const std::string name = IntlText(caption);
        std::string piece;
        switch (m_parts[index]) {
        case 1:
            piece = name + "?";
            break;
        case 2:
            piece = name + "...";
            break;
        case 3:
            piece = name + "!";
            break;
        case 4:
            piece = "#" + name + "#";
            break;
        default:
            continue;
        }
        if (!text.empty()) text += ",";
        text += piece.substr(0, kPartPieceMax);
    }
    return text.empty() ? text : " (" + text + ")";
}

std::string TATAction::GetStatusText() const
{
    std::string text = IntlText(TTeleText::Status) + ":" + PhaseText(m_phase);
    if (m_result != 0) text += ",  " + ResultText(m_result, m_phase);
    return text;
}

// Looks up System and then Identity by name from the root of the target's tree; if any step is
// absent, or the target has gone, the text is empty.
std::string TATAction::GetTargetText() const
{
    TNod* root = m_target != nullptr ? static_cast<TNod*>(m_target->Root()) : nullptr;
    TNod* system = root != nullptr ? root->ChildByName("System") : nullptr;
    TNod* identity = system != nullptr ? system->ChildByName("Identity") : nullptr;
    return identity != nullptr ? identity->GetValueText() : std::string();
}

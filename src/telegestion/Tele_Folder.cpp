// The telegestion folder: the one list of remote actions, one of them stepped at each scheduler pass.

#include "telegestion/Tele_Folder.h"

#include "comm/CommContext.h"
#include "html/GUI_Menu.h"
#include "telegestion/TeleContext.h"
#include "telegestion/Tele_Alarm.h"
#include "telegestion/Tele_RTC.h"
#include "telegestion/Tele_Releve.h"
#include "telegestion/Tele_Text.h"
#include "tree/Nod_Alias.h"
#include "web/Srv_User.h"
#include "web/WebContext.h"

#include <algorithm>

namespace {

// The menu entry of the folder: top menu 2, for installers and above.
constexpr std::uint16_t kMenuEntry = 2 * 256;
constexpr std::uint8_t kMenuLevel = TNodFolderTelegestion::kManageLevel;
constexpr int kAgentNameDigits = 3;

} // namespace

DORVAN_NOD_CLASS_DEF(TNodFolderTelegestion, TNodMajor, ClassInfoFixed(0, 112, kDefaultIcon, TTeleText::FolderCaption))

TNodFolderTelegestion::~TNodFolderTelegestion()
{
    FreeAll();
    if (TeleContext().folder == this) TeleContext().folder = nullptr;
    if (WebContext().diffusionAgents == this) WebContext().diffusionAgents = nullptr;
    if (CommContext().teleActions == this) CommContext().teleActions = nullptr;
}

TATAction* TeleAdoptAction(std::unique_ptr<TATAction> action, TNodAgentTelegestion& agent, TNod& target)
{
    TNodFolderTelegestion* folder = TelegestionFolder();
    return folder != nullptr ? folder->Adopt(std::move(action), agent, target) : nullptr;
}

TATAction* TNodFolderTelegestion::Adopt(std::unique_ptr<TATAction> action, TNodAgentTelegestion& agent, TNod& target)
{
    TATAction* made = action.get();
    // Newest first; a counter that would wrap starts again at 1 (0 names no action).
    m_counter = m_counter == UINT32_MAX ? 1 : m_counter + 1;
    m_actions.push_front(std::move(action));
    made->Begin(agent, target, m_counter);
    return made;
}

bool TNodFolderTelegestion::Matches(const TATAction& action, const TNodAgentTelegestion* agent, const TNod* target)
{
    if (agent == nullptr && target == nullptr) return false;
    return (agent == nullptr || action.Agent() == agent) && (target == nullptr || action.Target() == target);
}

TATAction* TNodFolderTelegestion::FindAction(std::uint32_t number) const
{
    if (number == 0) return nullptr;
    for (const auto& action : m_actions)
        if (!action->m_doomed && action->Number() == number) return action.get();
    return nullptr;
}

TATAction* TNodFolderTelegestion::FindActionOf(
    const TNodAgentTelegestion* agent, const TNod* target, TPhaseSet phases) const
{
    for (const auto& action : m_actions) {
        if (action->m_doomed || !Matches(*action, agent, target)) continue;
        if (phases == kPhasesAny || (phases & PhaseBit(action->Phase())) != 0) return action.get();
    }
    return nullptr;
}

std::size_t TNodFolderTelegestion::ActionCountOf(const TNodAgentTelegestion* agent) const
{
    return static_cast<std::size_t>(std::count_if(m_actions.begin(), m_actions.end(),
        [&](const auto& action) { return !action->m_doomed && action->Agent() == agent; }));
}

void TNodFolderTelegestion::AbortActions(const TNodAgentTelegestion* agent, const TNod* target)
{
    // A failure may make an action ask for more (a retry, the freeing of others): on a snapshot.
    std::vector<TATAction*> matching;
    for (const auto& action : m_actions)
        if (!action->m_doomed && Matches(*action, agent, target)) matching.push_back(action.get());
    for (TATAction* action : matching)
        if (!action->m_doomed && action->Pending()) action->Fail(TStatus::Abort);
}

void TNodFolderTelegestion::FreeActions(const TNodAgentTelegestion* agent, const TNod* target)
{
    std::vector<TATAction*> matching;
    for (const auto& action : m_actions)
        if (!action->m_doomed && Matches(*action, agent, target)) matching.push_back(action.get());
    for (TATAction* action : matching) Doom(*action);
}

void TNodFolderTelegestion::Doom(TATAction& action)
{
    if (action.m_doomed) return;
    action.m_doomed = true;
    m_anyDoomed = true;
    action.Release();
}

void TNodFolderTelegestion::Reap()
{
    if (!m_anyDoomed) return;
    m_anyDoomed = false;
    for (auto it = m_actions.begin(); it != m_actions.end();) {
        if (!(*it)->m_doomed) {
            ++it;
            continue;
        }
        if (it == m_cursor) ++m_cursor;
        it = m_actions.erase(it);
    }
}

void TNodFolderTelegestion::FreeAll()
{
    for (const auto& action : m_actions) Doom(*action);
    m_actions.clear();
    m_cursor = m_actions.end();
    m_anyDoomed = false;
}

void TNodFolderTelegestion::Tick()
{
    // One step per pass. The turn goes round the list from the cursor: an action past its deadline, or without
    // agent or target, is freed on the way; one that is not due, or whose agent is off (it still expires), is
    // passed over; the first due one is stepped and the cursor stays after it. Actions waiting on their delays
    // (confirmed ones stay listed for DelayOk) thus cost no pass: with a hundred actions listed, the one that is
    // due is stepped at the next pass rather than after a round of the whole list.
    Reap();
    const std::int32_t now = Uptime();
    for (std::size_t left = m_actions.size(); left > 0 && !m_actions.empty(); --left) {
        if (m_cursor == m_actions.end()) m_cursor = m_actions.begin();
        TATAction* action = m_cursor->get();
        if (action->ExpireAt() < now || action->Agent() == nullptr || action->Target() == nullptr) {
            Doom(*action);
            Reap(); // moves the cursor past it
            continue;
        }
        ++m_cursor;
        if (now >= action->NextStepAt() && action->Agent()->IsOn()) {
            // The step may make or free actions: new ones go to the head, freed ones are reaped past the cursor.
            const bool ended = !action->Pending();
            const std::int32_t stepAt = action->NextStepAt();
            action->ActionStep();
            // An action that was ended already has had its step after the end (its line let go); when it asks
            // for no other, it stays listed until its deadline without taking the passes of the others.
            if (ended && !action->Pending() && action->NextStepAt() == stepAt)
                action->StepIn(action->ExpireAt() - now + 1);
            Reap();
            return;
        }
    }
}

TNodAgentTelegestion* TNodFolderTelegestion::CreateAgentChild(const TNodClass& cls)
{
    if (!cls.InheritsFrom(TNodAgentTelegestion::StaticClass()) || cls.Code() == 0) return nullptr;
    const std::string name = FreeChildName("T", kAgentNameDigits);
    TNod* made = CreateChild(cls, name, true);
    return made != nullptr ? made->As<TNodAgentTelegestion>() : nullptr;
}

void TNodFolderTelegestion::SetLastModemPath(std::string_view path)
{
    m_lastModemPath = std::string(path.substr(0, kNodPathMax));
}

bool TNodFolderTelegestion::IsAlarmAgentOn(TNod& node)
{
    auto* agent = node.As<TNodAgentTeleAlarm>();
    return agent != nullptr && agent->IsOn();
}

bool TNodFolderTelegestion::AsksParam(TNod& agent)
{
    auto* alarm = agent.As<TNodAgentTeleAlarm>();
    return alarm != nullptr && alarm->AsksParam();
}

void TNodFolderTelegestion::WriteAgentSelect(THTMLBuffer& html, TNodAlias& alias)
{
    WriteAgentSelect(html, alias, TNodAgentTeleAlarm::StaticClass(), {});
}

// ---- the tele actions as the line protocols reach them

TNodUser* TNodFolderTelegestion::TargetUser(std::uint32_t action)
{
    TATAction* found = FindAction(action);
    TNod* target = found != nullptr ? found->Target() : nullptr;
    return target != nullptr ? target->As<TNodUser>() : nullptr;
}

void TNodFolderTelegestion::KeepAlive(std::uint32_t action)
{
    if (TATAction* found = FindAction(action); found != nullptr && found->Pending()) found->ArmExchangeWatchdog();
}

bool TNodFolderTelegestion::IsTorvel(std::uint32_t action)
{
    return dynamic_cast<TATActionTeleAlarmRTCTorvel*>(FindAction(action)) != nullptr;
}

void TNodFolderTelegestion::SetPart(std::uint32_t action, int part, std::uint8_t mark)
{
    TATAction* found = FindAction(action);
    if (found == nullptr || !found->Pending()) return;
    found->SetPart(part, mark);
    found->ArmExchangeWatchdog();
}

bool TNodFolderTelegestion::ReadingParts(std::uint32_t action, std::array<std::uint8_t, 8>& parts)
{
    const auto* reading = dynamic_cast<const TATActionTeleReleve*>(FindAction(action));
    if (reading == nullptr || !reading->Pending()) return false;
    for (int part = 0; part < 8; ++part) parts[static_cast<std::size_t>(part)] = reading->Part(part);
    return true;
}

TNod* TNodFolderTelegestion::ActionTarget(std::uint32_t action)
{
    const TATAction* found = FindAction(action);
    return found != nullptr ? found->Target() : nullptr;
}

TNod* TNodFolderTelegestion::FirstAgentOfCode(std::int32_t classCode)
{
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->As<TNodAgentTelegestion>() != nullptr && child->Class().Code() == classCode) return child;
    return nullptr;
}

void TNodFolderTelegestion::WriteAgentSelectOfCode(
    THTMLPage& html, TNodAlias& alias, std::int32_t classCode, const TProtocolSet& protocols)
{
    // The class is the one of an agent of that code; without any, the select offers "..." alone.
    TNod* agent = FirstAgentOfCode(classCode);
    WriteAgentSelect(html, alias, agent != nullptr ? agent->Class() : TNodFolderTelegestion::StaticClass(), protocols);
}

void TNodFolderTelegestion::StateChanged(TNodCommand kind)
{
    TNodMajor::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // One folder: the newest is the one agents and the users' pages reach.
        TeleContext().folder = this;
        WebContext().diffusionAgents = this;
        CommContext().teleActions = this;
        break;
    case TNodCommand::Start:
        TickEnable(true);
        if (GUIMenuFindEntryByTarget(this, 0) == nullptr)
            (void)GUIMenuAddEntry(kMenuEntry, kMenuLevel, 0, nullptr, false, 0, this, TTeleText::MenuEntry);
        break;
    case TNodCommand::Tick:
        Tick();
        break;
    case TNodCommand::Destroy:
        FreeAll();
        if (TeleContext().folder == this) TeleContext().folder = nullptr;
        if (WebContext().diffusionAgents == this) WebContext().diffusionAgents = nullptr;
        if (CommContext().teleActions == this) CommContext().teleActions = nullptr;
        break;
    default:
        break;
    }
}

void TNodFolderTelegestion::ChildRemoved(TNod& child)
{
    // An agent that goes leaves its actions without agent: the next visit frees them.
    for (const auto& action : m_actions)
        if (action->Agent() == &child) action->AgentGone();
}

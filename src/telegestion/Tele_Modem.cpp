// The modem search and the call machine of the actions that call out through a modem network.

#include "telegestion/Tele_Modem.h"

#include "comm/Net_Connexion.h"
#include "ipnet/Net_Hard.h"
#include "ipstack/TcpipContext.h"
#include "kernel/K2Intl.h"
#include "line/Net_U.h"
#include "resources/ResourcesContext.h"
#include "resources/Ress_Folder.h"
#include "telegestion/Tele_Folder.h"
#include "telegestion/Tele_Text.h"
#include "tree/Nod_Set.h"

#include <vector>

namespace {

// The pause the connection keeps between its own tries of a call the action asked.
constexpr std::int32_t kCallRetryPause = 10;

// The networks of the class below the node, in tree order.
void CollectNets(TNod* top, const TNodClass& netClass, std::vector<TNodNetU*>& nets)
{
    // A missing folder simply adds no network.
    if (top == nullptr) return;
    // A network already in the list is skipped. The hardware walk may have begun at the root and
    // the resource walk can then meet the same networks again; a double entry would give one of
    // them two turns.
    for (TNod* node = TNod::NextInTree(top, top, false); node != nullptr; node = TNod::NextInTree(node, top, false))
        if (node->IsOfClass(netClass))
            if (auto* net = node->As<TNodNetU>();
                net != nullptr && std::find(nets.begin(), nets.end(), net) == nets.end())
                nets.push_back(net);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The modem search

TNodNetU* TATActionTeleModem::FindModem(const TNodClass& netClass)
{
    TNodFolderTelegestion* folder = TelegestionFolder();
    if (folder == nullptr || Agent() == nullptr) return nullptr;
    TNodSet* filter = Agent()->ModemSetTarget();
    // The hardware folder's networks (the whole tree in a tree without one), then the resource folder's.
    TNod* hardware = TcpipContext().hard;
    if (hardware == nullptr && Target() != nullptr) hardware = Target()->Root();
    std::vector<TNodNetU*> nets;
    CollectNets(hardware, netClass, nets);
    // Marks the border in the list: an index from this count on comes from the resource folder.
    const std::size_t hardwareCount = nets.size();
    if (TNodFolderRessource* resources = ResourcesContext().folder) CollectNets(resources, netClass, nets);
    if (nets.empty()) {
        // With no network at all the remembered path is cleared, so a later search starts at the
        // head of the list.
        folder->SetLastModemPath({});
        return nullptr;
    }
    // After the one taken last, each in its turn, once round.
    std::size_t start = 0;
    // With three networks and the last one taken at index 1, start is 2 and the order is 2, 0, 1.
    // If the last was at index 2, start is 3 and the modulo below brings it back to 0. A path no
    // longer in the list leaves start at 0.
    for (std::size_t i = 0; i < nets.size(); ++i)
        if (!folder->LastModemPath().empty() && nets[i]->GetRootPath() == folder->LastModemPath()) start = i + 1;
    for (std::size_t n = 0; n < nets.size(); ++n) {
        const std::size_t i = (start + n) % nets.size();
        if (!IsModemUsable(*nets[i], filter)) continue;
        folder->SetLastModemPath(nets[i]->GetRootPath());
        folder->SetSearchResources(i >= hardwareCount);
        return nets[i];
    }
    // None now: the next search begins with the first one met here.
    folder->SetLastModemPath(nets[start % nets.size()]->GetRootPath());
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// The call

TATActionTeleAlarmData::TATActionTeleAlarmData() = default;

TATActionTeleAlarmData::~TATActionTeleAlarmData()
{
    // Only the watch is dropped here; hanging up belongs to Release.
    if (m_modemNet != nullptr) m_modemNet->Unsubscribe(m_watch);
}

// Forgets a network that ends the subscription. If a call was running, the next ActionStep finds
// no network and fails the action.
void TATActionTeleAlarmData::TNetWatch::NodNotify(TNod& node, TNodReason reason)
{
    if (reason == TNodReason::Unsubscribed && &node == m_owner.m_modemNet) m_owner.m_modemNet = nullptr;
}

TNodConnexion* TATActionTeleAlarmData::CallConnexion(TNodNetU& net)
{
    // The shared connection is passed over, so a network that has no other one gives null and
    // IsModemUsable turns it down.
    const TNodConnexion* shared = net.SharedConnexion();
    for (TNod* child = net.FirstChildOfClass(TNodConnexion::StaticClass()); child != nullptr;
         child = child->NextSiblingOfClass(TNodConnexion::StaticClass()))
        if (child != shared) return child->As<TNodConnexion>();
    return nullptr;
}

bool TATActionTeleAlarmData::IsModemUsable(TNodNetU& net, TNodSet* filter)
{
    if (!net.CanDial() || CallConnexion(net) == nullptr) return false;
    // Without a filter set, each network that can dial is admitted.
    if (filter != nullptr && !filter->Contains(&net)) return false;
    bool taken = false;
    if (const TNodFolderTelegestion* folder = TelegestionFolder())
        folder->ForEachAction([&](const TATAction& action) {
            const auto* call = dynamic_cast<const TATActionTeleAlarmData*>(&action);
            // An action holds its network from TakeNet to ReleaseNet, so a line still waiting to
            // be hung up counts as taken. The action's own hold does not count against it.
            if (call != nullptr && call != this && call->ModemNet() == &net) taken = true;
        });
    return !taken;
}

void TATActionTeleAlarmData::TakeNet(TNodNetU* net)
{
    // Taking the same network again must not break the subscription that already exists.
    if (m_modemNet == net) return;
    if (m_modemNet != nullptr) m_modemNet->Unsubscribe(m_watch);
    // Cleared before the new subscription, so that a refused one leaves null, which StartCall
    // tests for.
    m_modemNet = nullptr;
    if (net != nullptr && net->Subscribe(m_watch)) m_modemNet = net;
}

void TATActionTeleAlarmData::ReleaseNet()
{
    if (m_modemNet == nullptr) return;
    // TakeNet clears the member, so the pointer is copied first. The watch is gone before the link
    // closes, and the closing cannot notify this action any more.
    TNodNetU* net = m_modemNet;
    TakeNet(nullptr);
    net->CloseLink(static_cast<TStatus>(Result()));
}

void TATActionTeleAlarmData::Release()
{
    TATActionTeleModem::Release();
    ReleaseNet();
}

void TATActionTeleAlarmData::StartPhase()
{
    switch (Phase()) {
    case TActionPhase::WaitCall:
        // Set at WaitCall and not at WaitRetry, so a class chosen by a concrete action still holds
        // for its retries.
        m_netClass = &TNodNetU::StaticClass();
        return;
    case TActionPhase::WaitRetry:
    case TActionPhase::Confirmed:
    case TActionPhase::Failed:
        // Idle lets the step after the retry delay dial again; Finished stops the call machine for
        // good.
        m_callState = Phase() == TActionPhase::WaitRetry ? TCallState::Idle : TCallState::Finished;
        // The line is let go in the next step and not here, because a concrete action may end
        // itself from inside OnLinkEvent, while the connected step is still running.
        m_releasePending = true;
        StepIn(0);
        return;
    case TActionPhase::Init:
    case TActionPhase::Transmitted:
        return;
    }
}

void TATActionTeleAlarmData::StartCall()
{
    TakeNet(nullptr);
    // The record starts empty at each try, so no value of the former call remains in it.
    m_params = ConnParams {};
    FillParams(m_params);
    // Waiting would not bring a number, so this fails at once instead of searching again.
    if (m_params.DialNumber.empty()) {
        Fail(TStatus::ErrorParam);
        return;
    }
    TNodNetU* net = FindModem(m_netClass != nullptr ? *m_netClass : TNodNetU::StaticClass());
    // No free network, or a concrete action that does not want to call yet, means another search
    // one second later, with no attempt counted. FindModem has run before CanCall is asked, so the
    // folder's turn has moved on even when CanCall refuses.
    if (net == nullptr || !CanCall()) {
        StepIn(1);
        return;
    }
    TakeNet(net);
    if (m_modemNet == nullptr) {
        Fail(TStatus::ErrorUnknown);
        return;
    }
    // Clears an error that an earlier call may have left on the network.
    m_modemNet->SetError(TStatus::Ok);
    TNodConnexion* connexion = CallConnexion(*m_modemNet);
    if (connexion == nullptr) {
        Fail(TStatus::ErrorUnknown);
        return;
    }
    // The record names this action: the protocol handler that carries the call finds it by its number.
    m_params.TeleActionId = Number();
    connexion->OpenWithParams(kCallRetryPause, m_params);
    // A connection that is stopped right after the opening did not start the call; its own error
    // becomes the result and no attempt is counted.
    if (connexion->Status() != TRunState::Stop) {
        CountAttempt();
        m_callState = TCallState::Calling;
    } else {
        Fail(connexion->Error());
    }
}

void TATActionTeleAlarmData::ActionStep()
{
    // 1. A line to let go (the action ended or waits for a retry).
    if (m_releasePending) {
        m_releasePending = false;
        ReleaseNet();
        // The delay runs from the hanging up. The step after it finds no release pending and the
        // state Idle, and starts a new call.
        if (Phase() == TActionPhase::WaitRetry) StepIn(DelayTenta());
        return;
    }
    // 2. An ended action does nothing more.
    if (!Pending()) return;
    TNodConnexion* connexion = m_modemNet != nullptr ? CallConnexion(*m_modemNet) : nullptr;
    // 3. A call without its network, or a network that lost its Hayes driver.
    if ((m_callState == TCallState::Calling || m_callState == TCallState::Connected)
        && (m_modemNet == nullptr || m_modemNet->Hayes() == nullptr)) {
        Fail(TStatus::ErrorUnknown);
        return;
    }
    switch (m_callState) {
    case TCallState::Idle:
        StartCall();
        return;
    case TCallState::Calling:
        // Looked at before the connection's status and error, so a line that is up is used
        // whatever they say.
        if (m_modemNet->IsConnected()) {
            m_callState = TCallState::Connected;
            BeginInit();
            OnLinkEvent(TLinkEvent::Connected);
            return;
        }
        // Ok and Wait are the two errors that leave the call running; any other one, or a stopped
        // connection, fails it.
        if (connexion == nullptr || connexion->Status() == TRunState::Stop
            || (connexion->Error() != TStatus::Ok && connexion->Error() != TStatus::Wait))
            Fail(TStatus::NoConnexion);
        return;
    case TCallState::Connected:
        OnLinkEvent(TLinkEvent::Step);
        // The state is read again because the step just made may have ended the action or lost the
        // network; Lost goes only to a call that is still connected by its own account.
        if (m_callState == TCallState::Connected && m_modemNet != nullptr && !m_modemNet->IsConnected())
            OnLinkEvent(TLinkEvent::Lost);
        return;
    case TCallState::Finished:
        return;
    }
}

std::string TATActionTeleAlarmData::GetStatusText() const
{
    switch (m_callState) {
    case TCallState::Idle:
        // Idle covers both the pause before a retry and the search for a modem, so the phase
        // decides between the two texts.
        if (Phase() == TActionPhase::WaitRetry) return PhaseText(TActionPhase::WaitRetry) + "...";
        return IntlText(TTeleText::SearchModem) + "...";
    case TCallState::Calling:
        return IntlText(TTeleText::CallThe) + " " + m_params.DialNumber + "...";
    case TCallState::Connected:
        return IntlText(TTeleText::Communication) + "...";
    case TCallState::Finished:
        return ResultText(Result(), Phase());
    }
    return {};
}

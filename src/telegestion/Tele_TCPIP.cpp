// The tele-alarm over TCP/IP: the agent's two routes, the action's choice of route, retries and endings.

#include "telegestion/Tele_TCPIP.h"

#include "comm/Net_Connexion.h"
#include "html/HTMLBuffer.h"
#include "ipstack/Net_TCP.h"
#include "journal/JrnlContext.h"
#include "journal/Nod_Jrnl.h"
#include "kernel/K2Intl.h"
#include "kernel/K2Time.h"
#include "telegestion/Tele_Text.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "web/Srv_User.h"

namespace {

constexpr std::uint8_t kPropSaved = 0xB7;
constexpr std::int32_t kTextCaption = 3524201; // "Media Type -> TCP/IP"
constexpr std::int32_t kTextQuiet = 3523001; // "Waiting time without exchanges"
constexpr std::int32_t kTextCnx1 = 3524801; // "Connexion principale"
constexpr std::int32_t kTextCnx2 = 3525001; // "Connexion secondaire"
// GetActionKinds and WritePageBody each build their own set from these two numbers. The sets have
// to stay alike, or the page would offer connections that the agent does not name as its own.
constexpr int kProtocolTrsII = 2;
constexpr int kProtocolTrsIIPlus = 29;

constexpr std::uint8_t kPartToDo = 1;
constexpr std::uint8_t kPartRunning = 2;
constexpr std::uint8_t kPartDone = 3;
constexpr std::uint8_t kPartFailed = 4;

// Every status but Stop counts as in use, so OpenRoute takes a route only when it is fully
// stopped.
bool Active(const TNodConnexion& connexion) { return connexion.Status() != TRunState::Stop; }

} // namespace

// ---------------------------------------------------------------------------------------------------
// The agent

constinit const TNodPropDecl TNodATTCPIP::kProps[] = {
    NodProp(TAgentProp::Cnx1, "CNX1", TNodAlias::StaticClass, kPropSaved),
    NodProp(TAgentProp::Cnx2, "CNX2", TNodAlias::StaticClass, kPropSaved),
};
DORVAN_NOD_CLASS_DEF(TNodATTCPIP, TNodAgentTeleAlarm, ClassInfo(1, TNodATTCPIP::kClassCode, kDefaultIcon, kTextCaption))

TNodConnexion* TNodATTCPIP::Route(bool second)
{
    // The property is only an alias. Its final target is looked up at each call, so a changed
    // setting counts from the next opening. The class test has to come before the cast.
    TNod* alias = ChildById(second ? TAgentProp::Cnx2 : TAgentProp::Cnx1);
    TNod* target = alias != nullptr ? AliasFinalTarget(alias) : nullptr;
    if (target == nullptr || !target->IsOfClass(TNodConnexionTCP::StaticClass())) return nullptr;
    return target->As<TNodConnexion>();
}

TProtocolSet TNodATTCPIP::GetActionKinds() const { return TProtocolSet { kProtocolTrsII, kProtocolTrsIIPlus }; }

TATAction* TNodATTCPIP::CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& /*arg*/, TJrnlEvent& event)
{
    // A young event waits: the next turns of the scan find it again.
    const JrnlEventRecord& record = event.Record();
    // DateOrg is preferred, and DateRec stands in when it is 0. With the limit of 60, an event
    // dated 1000 still waits at 1060 and gets its action from 1061 on.
    const std::int64_t date = record.DateOrg != 0 ? record.DateOrg : record.DateRec;
    if (date + kTcpEventMinAge >= std::int64_t { NowLocal() }) return nullptr;
    auto* action = TATAction::Create<TATActionTCPIP>(*this, user);
    // Start may fail the action at once, and it is returned all the same. A null result means only
    // that the event is too young or that Create gave nothing.
    if (action != nullptr) action->Start();
    return action;
}

void TNodATTCPIP::WritePageBody(THTMLPage& html)
{
    TNodAgentTeleAlarm::WritePageBody(html);
    if (html.PageMode() != 0) return;
    html.FormTableBeginDefault();
    html.WriteSectionRowIntl(TTeleText::Parameters);
    html.WriteNodValueRow(IntlText(kTextQuiet), 10, {}, ChildById(TAgentProp::DelayWDExch), true, false);
    const TProtocolSet protocols { kProtocolTrsII, kProtocolTrsIIPlus };
    if (TNod* cnx1 = ChildById(TAgentProp::Cnx1))
        WriteConnexionSelect(html, kTextCnx1, *cnx1, protocols, TNodConnexionTCP::StaticClass(), TCnxKindSet {});
    if (TNod* cnx2 = ChildById(TAgentProp::Cnx2))
        WriteConnexionSelect(html, kTextCnx2, *cnx2, protocols, TNodConnexionTCP::StaticClass(), TCnxKindSet {});
    html.TableEnd();
}

// ---------------------------------------------------------------------------------------------------
// The action

TATActionTCPIP::TATActionTCPIP() = default;

// ReleaseConnexion returns at once when nothing is held, so the destructor, Release and the phase
// changes can each call it in any order.
TATActionTCPIP::~TATActionTCPIP() { ReleaseConnexion(); }

TNodATTCPIP* TATActionTCPIP::TcpAgent() const { return Agent() != nullptr ? Agent()->As<TNodATTCPIP>() : nullptr; }

void TATActionTCPIP::Start()
{
    const bool user = Target() != nullptr && Target()->IsOfClass(TNodUser::StaticClass());
    if (!user || JrnlContext().journal == nullptr || TcpAgent() == nullptr) Fail(TStatus::ErrorParam);
}

void TATActionTCPIP::TCnxWatch::NodNotify(TNod& node, TNodReason reason)
{
    if (&node != m_owner.m_connexion) return;
    switch (reason) {
    case TNodReason::Unsubscribed:
        // The connection goes: it is let go and forgotten; the next step finds the route lost.
        m_owner.m_connexion = nullptr;
        return;
    case TNodReason::Changed:
        // A connection that closed is dealt with at the action's next step, outside the connection's own
        // call.
        if (!Active(*m_owner.m_connexion)) m_owner.StepIn(0);
        return;
    default:
        return;
    }
}

void TATActionTCPIP::ReleaseConnexion()
{
    TNodConnexion* connexion = m_connexion;
    if (connexion == nullptr) return;
    // Cleared before Unsubscribe and SetStatus, so that a notice raised by either no longer
    // matches in NodNotify and schedules no step.
    m_connexion = nullptr;
    connexion->Unsubscribe(m_watch);
    // The connection is stopped only while its record still carries this action's number. One that
    // was opened since for another exchange is left running.
    if (Active(*connexion) && connexion->Params().TeleActionId == Number()) connexion->SetStatus(TRunState::Stop);
}

void TATActionTCPIP::Release()
{
    TATAction::Release();
    ReleaseConnexion();
}

void TATActionTCPIP::OpenRoute(bool switchRoute)
{
    // The route of the last attempt is let go first, otherwise it could still be active and be
    // passed over as busy.
    ReleaseConnexion();
    TNodATTCPIP* agent = TcpAgent();
    if (agent == nullptr) {
        Fail(TStatus::ErrorUnknown);
        return;
    }
    if (switchRoute) m_useCnx2 = !m_useCnx2;
    TNodConnexion* route = agent->Route(m_useCnx2);
    // When the wanted route is unset or busy, the flag turns to the other one, so it names the
    // route really tried. On a retry after CNX1 the flag goes to CNX2; if CNX2 is busy it goes
    // back, and CNX1 is opened again.
    if (route == nullptr || Active(*route)) {
        m_useCnx2 = !m_useCnx2;
        route = agent->Route(m_useCnx2);
    }
    if (route != nullptr && !Active(*route)) {
        // Each opening is one attempt: MaxTenta openings in all.
        CountAttempt();
        ConnParams record = route->GetParams();
        record.TeleActionId = Number();
        route->OpenWithParams(0, record);
        // The opening is judged by the status it leaves. A route that is already stopped again
        // counts as a used attempt and goes on to AfterRouteFailure.
        if (Active(*route)) {
            SetPart(0, kPartToDo);
            // Without a subscription m_connexion stays null, and the next step in Init fails the
            // action unless the part is done by then.
            if (route->Subscribe(m_watch)) m_connexion = route;
            ArmExchangeWatchdog();
            BeginInit();
            return;
        }
    }
    AfterRouteFailure();
}

void TATActionTCPIP::AfterRouteFailure()
{
    // A delivery already marked done outweighs the loss of the route: retrying would send the same
    // events again.
    if (Part(0) == kPartDone) {
        MarkTransmitted();
        return;
    }
    if (CanRetry()) {
        ReleaseConnexion();
        Retry();
        // The time is kept as well as the scheduled step, because ActionStep ignores any step that
        // comes before it.
        m_retryAt = Uptime() + DelayTenta();
        StepIn(DelayTenta());
        return;
    }
    Fail(TStatus::NoConnexion);
}

void TATActionTCPIP::StartPhase()
{
    if (!Pending()) ReleaseConnexion();
}

void TATActionTCPIP::ActionStep()
{
    if (Target() == nullptr) {
        Fail(TStatus::ErrorUnknown);
        return;
    }
    switch (Phase()) {
    case TActionPhase::WaitCall:
        // The first opening leaves the flag alone and so begins with CNX1. Only a retry asks for
        // the other route.
        OpenRoute(false);
        return;
    case TActionPhase::WaitRetry:
        if (Uptime() >= m_retryAt) OpenRoute(true);
        return;
    case TActionPhase::Init:
        // A closed route is handled before the mark is looked at, since AfterRouteFailure itself
        // tells a finished delivery from a lost one.
        if (m_connexion != nullptr && !Active(*m_connexion)) {
            AfterRouteFailure();
            return;
        }
        switch (Part(0)) {
        case kPartToDo:
        case kPartRunning:
            // Waiting for the handler: looked at again a second later (or at once when the route closes).
            if (m_connexion == nullptr)
                Fail(TStatus::NoConnexion);
            else
                StepIn(1);
            return;
        case kPartDone:
            // With the connection gone the action passes through Transmitted. With it still open,
            // success waits until the exchange watchdog has run out, so the connection is not
            // closed under an exchange that goes on.
            if (m_connexion == nullptr)
                MarkTransmitted();
            else if (ExchangeWatchdogExpired())
                Succeed();
            else
                StepIn(1);
            return;
        case kPartFailed:
            Fail(TStatus::Refused);
            return;
        default:
            Fail(TStatus::ErrorUnknown);
            return;
        }
    case TActionPhase::Transmitted:
        Succeed();
        return;
    case TActionPhase::Confirmed:
    case TActionPhase::Failed:
        ReleaseConnexion();
        return;
    }
}

void RegisterTeleTcpClasses(TNodClassRegistry& registry) { registry.Register(TNodATTCPIP::StaticClass()); }

#pragma once

// The tele-alarm to a supervision PC over TCP/IP (class 127, "Media Type -> TCP/IP"): the action opens one
// of the agent's two TCP connections, CNX1 (the main route) or CNX2 (the secondary one), with its own
// number in the connection record; the TRSII or TRSII Plus handler of the connection finds the action by
// that number, sends the user's events, marks part 0 and raises the user's last-event ids. The action ends
// Confirmed once the handler marked the delivery done and DelayWDExch passed without an exchange, or when
// the connection closed after the delivery.
//
// A route in use by another exchange is passed for the other one; a route that cannot be opened or closes
// before the delivery is given up for DelayTenta, and the next attempt takes the other route when it is
// free; after MaxTenta attempts the action fails with 9. A handler that reports a failure ends it with 12.
// An event is sent only once it is more than 60 seconds old: a younger one is found again by a later turn.

#include "telegestion/Tele_Alarm.h"

#include <cstdint>

class TNodConnexion;

namespace TAgentProp {
inline constexpr std::int32_t Cnx1 = 13;
inline constexpr std::int32_t Cnx2 = 14;
} // namespace TAgentProp

// How old an event must be before it goes over TCP/IP (s).
inline constexpr std::int32_t kTcpEventMinAge = 60;

class TNodATTCPIP final : public TNodAgentTeleAlarm {
public:
    DORVAN_NOD_CLASS_PROPS(TNodATTCPIP);
    static constexpr std::int32_t kClassCode = 127;

    // The TCP connection at the end of CNX1 (second false) or CNX2; nil when unset or of another class.
    TNodConnexion* Route(bool second);

    TATAction* CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& arg, TJrnlEvent& event) override;
    TProtocolSet GetActionKinds() const override;
    // Page mode 0: the section "Parameters" with DelayWDExch and the two connection selects.
    void WritePageBody(THTMLPage& html) override;
};

class TATActionTCPIP final : public TATAction {
public:
    TATActionTCPIP();
    ~TATActionTCPIP() override;

    [[nodiscard]] bool UseCnx2() const { return m_useCnx2; }
    TNodConnexion* Connexion() const { return m_connexion; }
    std::int32_t RetryAt() const { return m_retryAt; }

    // Fails with 8 when the target is no user, there is no journal or no agent.
    void Start();

    void ActionStep() override;
    void StartPhase() override;

protected:
    void Release() override;

private:
    TNodATTCPIP* TcpAgent() const;
    void OpenRoute(bool switchRoute);
    void AfterRouteFailure();
    // Closes the connection in use (status 0) and forgets it.
    void ReleaseConnexion();

    // The watch of the connection in use.
    class TCnxWatch : public TNodSubscriber {
    public:
        explicit TCnxWatch(TATActionTCPIP& owner)
            : m_owner(owner)
        { }
        void NodNotify(TNod& node, TNodReason reason) override;

    private:
        TATActionTCPIP& m_owner;
    };

    bool m_useCnx2 = false;
    TNodConnexion* m_connexion = nullptr;
    std::int32_t m_retryAt = 0;
    TCnxWatch m_watch { *this };
};

void RegisterTeleTcpClasses(TNodClassRegistry& registry);

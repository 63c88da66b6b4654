#pragma once

// The actions that call out through a modem network (TNodNetU): TATActionTeleModem finds a network that may
// dial now, giving each network its turn (the folder remembers the last one taken); TATActionTeleAlarmData
// runs the call: search a modem, dial through the network's connection with the action's record, wait for
// the line, hand the connected line to the concrete action (OnLinkEvent), and hang up when the action ends
// or waits for a retry. A concrete action fills the record (FillParams: the number to dial, the protocol),
// ends itself from OnLinkEvent with Succeed or Fail, and decides in its StartPhase on Failed whether to
// Retry; a retry hangs up, waits DelayTenta, then dials again.
//
// The action holds the network it calls through (watched: a network that goes is forgotten) and releases
// its line when it is freed.

#include "kernel/K2ToolNet.h"
#include "telegestion/Tele_Agent.h"

#include <cstdint>
#include <string>

class TNodConnexion;
class TNodNetU;

class TATActionTeleModem : public TATAction {
public:
    // Whether the action may call through the network now; false in the base.
    [[nodiscard]] virtual bool IsModemUsable(TNodNetU& /*net*/, TNodSet* /*filter*/) { return false; }
    // A network of the class that IsModemUsable takes, after the one taken last (each in its turn): the
    // hardware folder's networks first, then those below the resource folder; nil when none may dial now.
    TNodNetU* FindModem(const TNodClass& netClass);
};

// The call's own progress.
enum class TCallState : std::uint8_t {
    Idle = 0, // no line
    Calling = 1,
    Connected = 2,
    Finished = 3,
};

// What the call tells the concrete action.
enum class TLinkEvent : std::uint8_t {
    Lost = 0,
    Connected = 1,
    Step = 2, // one step while connected
};

class TATActionTeleAlarmData : public TATActionTeleModem {
public:
    TATActionTeleAlarmData();
    ~TATActionTeleAlarmData() override;

    TCallState CallState() const { return m_callState; }
    TNodNetU* ModemNet() const { return m_modemNet; }
    const ConnParams& Params() const { return m_params; }

    // ---- the hooks of a concrete call
    // Fills the connection record (the number to dial in DialNumber); the base clears it.
    virtual void FillParams(ConnParams& params) { params = ConnParams {}; }
    virtual void OnLinkEvent(TLinkEvent /*kind*/) { }
    virtual bool CanCall() { return true; }

    // The network can dial, has a connection, is in the filter set when there is one, and no other action
    // calls through it.
    [[nodiscard]] bool IsModemUsable(TNodNetU& net, TNodSet* filter) override;
    void StartPhase() override;
    void ActionStep() override;
    std::string GetStatusText() const override;

    // The connection of a modem network the calls go through (its first connection but the shared one).
    static TNodConnexion* CallConnexion(TNodNetU& net);

protected:
    void Release() override;
    // The class of the networks the call searches (TNodNetU by default, set again at every WaitCall): a
    // concrete action that needs another sets it in its StartPhase after the base's.
    void SetNetClass(const TNodClass& netClass) { m_netClass = &netClass; }
    // Hangs up now, without waiting for the next step (which never comes while the agent is off).
    void HangUpNow()
    {
        m_releasePending = false;
        ReleaseNet();
    }

private:
    // The watch of the network in use.
    class TNetWatch : public TNodSubscriber {
    public:
        explicit TNetWatch(TATActionTeleAlarmData& owner)
            : m_owner(owner)
        { }
        void NodNotify(TNod& node, TNodReason reason) override;

    private:
        TATActionTeleAlarmData& m_owner;
    };

    void TakeNet(TNodNetU* net);
    // Hangs up the network in use (the action's result as reason) and forgets it.
    void ReleaseNet();
    void StartCall();

    TCallState m_callState = TCallState::Idle;
    TNodNetU* m_modemNet = nullptr;
    bool m_releasePending = false;
    ConnParams m_params;
    const TNodClass* m_netClass = nullptr;
    TNetWatch m_watch { *this };
};

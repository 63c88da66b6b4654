#pragma once

// The tele-alarm agent base: delivers the journal's events to users. Which events a user receives, and
// through which agent, is set on the user (web/Srv_UserDiff.h): each user has up to ten diffusion arguments,
// one active at a time, each naming an agent through a TNodAliasTeleAgent alias and giving the destination
// ("Param"). The base turns this into actions: every 100 ms it looks at one alias that points to it (so every
// user whose argument names the agent gets its turn), asks the journal for the user's next event and makes
// one action for that user. A concrete agent (e-mail, switched line, pager) only says how an action is made
// and how it delivers:
//
//   class TNodAgentTeleAlarmMail : public TNodAgentTeleAlarmWEB {
//       TATAction* CreateAlarmAction(TNodUser& user, TNodPropUserDiffArg& arg, TJrnlEvent& event) override
//       {   // the base copies arg.Param() into the action's Address after this returns
//           return TATAction::Create<TATActionMail>(*this, user, ...);
//       }
//   };
//
// The concrete action delivers the events from the user's working last-event id on, raises the user's ids
// to the last event delivered when the delivery is confirmed (AdvanceLastEventId), ends with Succeed or Fail,
// and reports on the argument through TNodPropUserDiffArg::SetResult (2 while sending, 0 after success, 8 on
// a fatal error, which HoldOnError then keeps away from until it changes). On failure the ids stay: the same
// events are offered again once the user is no longer blocked.

#include "telegestion/Tele_Agent.h"
#include "tree/Nod_AttribSet.h"

#include <cstdint>

class TJrnlEvent;
class TNodPropUserDiffArg;
class TNodUser;

namespace TAgentProp {
inline constexpr std::int32_t HoldOnError = 11;
inline constexpr std::int32_t OldOfEvent = 12;
inline constexpr std::int32_t Cnx = 13;
} // namespace TAgentProp

inline constexpr std::int32_t kOldOfEventMax = 31'536'000; // a year
// The pace of the diffusion: one alias per tick, a tick every 100 ms.
inline constexpr std::uint16_t kAlarmPollMs = 100;

// The user's diffusion groups: the events it is to receive meet them.
TAttribSet UserDiffGroups(TNodUser& user);

// The next event the user is to receive: after its working last-event id, marked for diffusion, meeting
// its diffusion groups. The working id moves past the events passed over, never backwards; nil when there
// is none or no journal.
TJrnlEvent* UserNextDiffEvent(TNodUser& user);

class TNodAgentTeleAlarm : public TNodAgentTelegestion {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAgentTeleAlarm);

    [[nodiscard]] bool HoldOnError() const { return m_holdOnError; }
    std::int32_t OldOfEvent() const { return m_oldOfEvent; }

    // ---- the hooks of a concrete tele-alarm agent
    // Makes the action that delivers the event to the user (TATAction::Create) and returns it; nil when it
    // cannot (nothing is recorded then and the scan goes on). The base copies the argument's Param into the
    // action's Address afterwards.
    virtual TATAction* CreateAlarmAction(TNodUser& /*user*/, TNodPropUserDiffArg& /*arg*/, TJrnlEvent& /*event*/)
    {
        return nullptr;
    }
    // True for the e-mail agent, whose action sends by itself.
    [[nodiscard]] virtual bool IsMessagingAgent() const { return false; }
    // Whether the users' arguments give this agent a destination ("Param" on the user page).
    [[nodiscard]] virtual bool AsksParam() const { return true; }

    // ---- TNodAgentTelegestion
    // One alias a tick (re-armed every 100 ms), as described above.
    void Poll() override;
    void WriteExtraRows(THTMLPage& html) override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;

private:
    // The next subscriber of class TNodAliasTeleAgent after ScanCursor, going on from the head past the end;
    // nil when the agent has none.
    TNod* NextTargetAlias();

    bool m_holdOnError = true;
    std::uint64_t m_pollDue = 0; // the poll's rhythm
    std::int32_t m_oldOfEvent = 0;
    int m_scanCursor = 0;
};

// A tele-alarm agent that sends through a configured connection (its property 13 "Cnx").
class TNodAgentTeleAlarmWEB : public TNodAgentTeleAlarm {
public:
    DORVAN_NOD_CLASS_PROPS(TNodAgentTeleAlarmWEB);

    // The connection at the end of Cnx; nil when unset or unresolved.
    TNod* Connection();

    // Page mode 0: after the base body, the section "Connection" with the select of the SMTP connections.
    void WritePageBody(THTMLPage& html) override;
};

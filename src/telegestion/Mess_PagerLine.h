#pragma once

// What the pager protocols of a switched-line call (TAP, EMI-UCP) share: the socket finds the call's action
// by the number in its connection record, reads the user's events from the journal after its own committed
// id (the user's working id when the call began), and commits an event only when the centre acknowledged
// it: the user's working and stored last-event ids then move to it. A refusal commits nothing, so the event
// is offered again by the next call.

#include "comm/Net.h"
#include "tree/Nod_AttribSet.h"

#include <cstdint>
#include <string>

class TATAction;
class TJrnlEvent;
class TNodATARTCMess;
class TNodUser;

// The handler side the pager protocols share: what arrives is gathered in the input, and what is to leave waits
// in the output until the channel takes it, tried again at each tick; both are emptied when the connection
// opens or closes.
class TMessageriePagerLine : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;

    [[nodiscard]] bool OutputEmpty() const { return m_output.empty(); }
    void Event(TTeleEvent kind) override;

protected:
    // Hands the waiting output to the channel; it is kept while the channel does not take it.
    void FlushOutput();

    std::string m_input;
    std::string m_output;
};

class TSocketPagerLine : public TSocketMono {
public:
    using TSocketMono::TSocketMono;

    std::int32_t CommittedId() const { return m_committedId; }
    std::int32_t InFlightId() const { return m_inFlightId; }

protected:
    // The call's action (nil when it went), its target user and its message agent.
    TATAction* Action() const;
    TNodUser* User() const;
    TNodATARTCMess* Agent() const;
    // At the socket's start: the user's diffusion groups and working id; false without user.
    [[nodiscard]] bool TakeUser();
    // The next event to send after the committed id: its id in flight; nil when none.
    TJrnlEvent* NextEvent();
    // The template of the agent expanded for the event ("???" without agent).
    std::string EventText(const TJrnlEvent& event) const;
    // The user's ids and the committed id move to the event in flight.
    void Commit();
    void SetPart(std::uint8_t mark);
    void ArmWatchdog();

private:
    TAttribSet m_groups {};
    std::int32_t m_committedId = 0;
    std::int32_t m_inFlightId = 0;
};

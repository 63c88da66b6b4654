#pragma once

// What a protocol handler may ask of the tele action that owns its conversation (the action number of the
// connection record, ConnParams::TeleActionId): the telegestion folder answers while it exists (it installs
// itself in the communication context), so that the line protocols reach the actions without knowing the
// telegestion layer. Without it, or for a number it does not know, a conversation has no tele action.

#include "kernel/K2ToolNet.h"
#include "tree/Forward.h"

#include <array>
#include <cstdint>

class TNod;
class TNodAlias;
class TNodUser;

class TTeleActionLink {
public:
    virtual ~TTeleActionLink() = default;
    // The user the action delivers to; nil when the action is unknown or targets no user.
    virtual TNodUser* TargetUser(std::uint32_t action) = 0;
    // Restarts the action's exchange time-out.
    virtual void KeepAlive(std::uint32_t action) = 0;
    // The action calls a Torvel receiver (which wants the keep-alive byte).
    [[nodiscard]] virtual bool IsTorvel(std::uint32_t action) = 0;
    // Marks part n of the action (0 the journal): 1 to do, 2 under way, 3 done, 4 failed.
    virtual void SetPart(std::uint32_t action, int part, std::uint8_t mark) = 0;
    // The eight part marks of a pending tele-reading action; false (parts left alone) for any other action.
    [[nodiscard]] virtual bool ReadingParts(std::uint32_t action, std::array<std::uint8_t, 8>& parts) = 0;
    // The node the action works for (the site a reading reads); nil when the action is unknown.
    virtual TNod* ActionTarget(std::uint32_t action) = 0;
    // The first agent of the folder whose class has the code; nil when none. Sites below the telegestion layer
    // name their agents' classes by code.
    virtual TNod* FirstAgentOfCode(std::int32_t classCode) = 0;
    // The select of the agents of the class with the code that serve one of the protocols, bound to the alias
    // (the folder's agent select), for a site's page.
    virtual void WriteAgentSelectOfCode(
        THTMLPage& html, TNodAlias& alias, std::int32_t classCode, const TProtocolSet& protocols)
        = 0;
};

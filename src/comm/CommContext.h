#pragma once

#include "comm/Net_Monitor.h"
#include "comm/Net_Protocol.h"
#include "platform/os/NestedContext.h"

#include <functional>

// The communication layer's piece of the program context (see kernel/K2Context.h): the protocol
// registry filled at start, the system-wide monitoring switch's reader and the monitor window's hook.
// Current from its building to its freeing (platform/os/NestedContext.h); the program context owns the
// program's one, a test builds its own.
class TCommContext : public TNestedContext<TCommContext> {
public:
    TCommContext() = default;
    explicit TCommContext(TNestedBase base)
        : TNestedContext(base)
    { }

    TProtocolRegistry protocols;
    std::function<bool()> monitoringSwitch; // empty: monitoring on
    TNetMonitorWindowHook monitorWindowHook;
};

// The current communication context (an empty base one while none exists).
TCommContext& CommContext();

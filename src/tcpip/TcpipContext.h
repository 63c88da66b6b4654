#pragma once

#include "platform/os/NestedContext.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>

class TEventLoop;
class TNodHard;
class TNodTCPIP;

// The IP layer's piece of the program context (see kernel/K2Context.h): the event loop the IP
// networks open their sockets on, the hook that reports an exception escaping a socket handler, the
// IP hub and the hardware folder of the running tree (each registers itself when made and leaves when
// freed) and the service ports the settings move. Current from its building to its freeing
// (platform/os/NestedContext.h); the program context owns the program's one, a test builds its own. Owns nothing it
// points at.
class TTcpipContext : public TNestedContext<TTcpipContext> {
public:
    TTcpipContext() = default;
    explicit TTcpipContext(TNestedBase base)
        : TNestedContext(base)
    { }

    TEventLoop* loop = nullptr; // none: the networks open no sockets
    std::function<void(std::exception_ptr)> exceptionHook;
    TNodTCPIP* hub = nullptr;
    TNodHard* hard = nullptr;
    std::map<std::string, std::uint16_t, std::less<>> servicePortOverrides;
};

// The current IP context (an empty base one while none exists).
TTcpipContext& TcpipContext();

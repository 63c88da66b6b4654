#pragma once

#include "platform/os/NestedContext.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>

class TEventLoop;
class TNodHard;
class TNodTCPIP;
class TAutoConfSites;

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
    TNodTCPIP* hub = nullptr; // the last hub made; none while none runs
    TNodHard* hard = nullptr; // the hardware folder; none while none exists
    std::map<std::string, std::uint16_t, std::less<>> servicePortOverrides;
    // The user checks of PPP callers (empty: nobody authenticates): PAP hands identity and password, CHAP
    // the name and a test of a candidate password; each answers the user's level, 0 for refused.
    std::function<std::uint8_t(std::string_view identity, std::string_view password)> pppPapLogin;
    std::function<std::uint8_t(std::string_view name, const std::function<bool(std::string_view password)>& matches)>
        pppChapLogin;
    TAutoConfSites* autoConfSites = nullptr; // the tele-reading sites the auto-configuration finds or creates
};

// The current IP context (an empty base one while none exists).
TTcpipContext& TcpipContext();

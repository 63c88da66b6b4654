#pragma once

#include "kernel/K2Intl.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2Time.h"
#include "platform/os/NestedContext.h"
#include "platform/serial/SerialDevice.h"
#include "store/Store.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class TBuffer;
class TEventLoop;
class THard;

// How the program's state is held, layer by layer.
//
// Nothing a layer keeps between two calls lives in a variable of its own: it lives in a context
// object that someone builds, owns and frees. Each layer owns the piece it knows about, and a
// lower layer never sees the type of a higher one:
//   - TKernelContext (here): the kernel record, the running flag, identity and URL texts, the
//     clock and time zone, the current language, the platform layer in use, the resource store
//     in force, the value records' shared BLOB buffer, the event loop the COM ports watch on and
//     the COM ports' open failures already told;
//   - the tree's context (tree/Nod.h, TTreeContext): the page writer, the structure log, the
//     station URL and the series of generated names; a TNodRoot reaches it, and the node being
//     ticked is the root's own;
//   - the window library's context is the TApplication itself (platform/vcl): the forms it owns,
//     its registries, the current application;
//   - the communication layer's protocol registry (comm/Net_Protocol.h, TProtocolRegistry);
//   - the shell's program context (windows/Main_Fiche.h, TProgramContext) owns all of these for
//     the running program: main builds it first and frees it last.
//
// The kernel's documented names stay what they were (Now(), IntlLanguage(), HardPlatform(),
// KernelConfig() ...): they read the current kernel context. Building a context makes it current;
// freeing it makes the one built before it current again, so contexts nest strictly (a test
// fixture builds one, uses it and throws it away; nothing has to be undone by hand). Until main or
// a test builds one, the process's base context is current, so that a library call made outside
// any of them still finds fresh state.
//
// Left process-wide on purpose, each with a comment where it lives: the memory counters and the
// allocation failure switch (K2Memory: they count what the process allocates), the live-buffer
// registry (K2Buffer: leak checks see every buffer), the platform clock's test switch
// (platform/os: the one clock of the process), and the SIGINT self-pipe descriptor (a signal
// handler can reach nothing else). tools/globals.allowed lists these and every other writable global
// the libraries may keep, with the reason; tools/check-globals (run by ./dorvan test) names a new one.

// The kernel's own state (the record, the running flag, the system node's texts).
struct TKernelState {
    TKernelConfig config;
    bool running = false;
    std::string identity;
    std::string url;
    bool allowPrograms = false;
};

// The kernel clock as the main loop last read it.
struct TKernelClockState {
    TKernelTime now = 0;
    std::uint16_t tick = 0;
    std::uint16_t msField = 0;
    std::uint16_t previousMsField = 0;
    std::int32_t uptime = 0;
    bool originTaken = false;
    std::int64_t uptimeOriginMs = 0; // on the monotonic clock
    std::int64_t testShiftSeenMs = 0; // the test clock's shift at the last reading
    TKernelTime startTime = 0;
    std::uint8_t defaultFormat = kDateLong;
    std::int8_t timeZone = 0;
    bool summerHour = false;
    bool localCacheValid = false;
    TKernelTime localCacheUtc = 0;
    TKernelTime localCacheValue = 0;
};

// The kernel's piece of the program context. Not copyable: it is an identity, current or not.
class TKernelContext : public TNestedContext<TKernelContext> {
public:
    // Fresh state (as at program start), made current until it is freed.
    TKernelContext();
    // The base context: fresh state, never made current.
    explicit TKernelContext(TNestedBase base);
    ~TKernelContext();

    TKernelState kernel;
    TKernelClockState clock;
    int language = kLanguageFrench;
    THard* platform = nullptr; // the platform layer in use; not an owner (the shell owns it)
    TStoreDescriptor store;
    std::unique_ptr<TBuffer> qodBlob; // created on first use
    TEventLoop* serialLoop = nullptr; // the loop COM ports register on when they open; none: owners poll
    // COM ports whose open failure was told on stderr, and why: told again only for another reason, after the
    // port opened once.
    std::map<std::uint16_t, TSerialOpenResult> serialFailuresTold;
};

// The current kernel context.
TKernelContext& KernelContext();

// Uptime() read where the current context's clock keeps it, without a call: for the code that stamps every
// frame of a line with it.
inline std::int32_t UptimeInline()
{
    const TKernelContext* current = TKernelContext::Current();
    return current != nullptr ? current->clock.uptime : KernelContext().clock.uptime;
}

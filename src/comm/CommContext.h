#pragma once

#include "comm/MonitorDevices.h"
#include "comm/Net_Monitor.h"
#include "comm/Net_Protocol.h"
#include "comm/Net_TeleLink.h"
#include "platform/os/NestedContext.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TNod;

// The communication layer's piece of the program context (see kernel/K2Context.h): the protocol
// registry filled at start, the system-wide monitoring switch's reader, the monitor window's hook, and
// what the monitor console reaches: its device registry and the user check of its login.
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
    TMonitorDevices monitorDevices;
    TMonitorDeviceRegistration platformDevice; // the platform's device, once the console protocol is registered
    TConsoleLinkLogin consoleLogin; // empty: nobody logs in to the console
    // The sequence number the next QOP session starts from (0: none yet, taken from the clock).
    std::uint16_t qopNextSequence = 0;
    // The bytes of the QOP messages all the handlers are receiving, held to one total together.
    std::size_t qopReceiving = 0;
    // The push publication directory and the subscription directory of the running tree (the process
    // folder's children 12 and 13), nil while none exists; each sets and clears its own.
    TNod* qopExportDirectory = nullptr;
    TNod* qopImportDirectory = nullptr;
    // A TRSII "GET?": the push publication whose connection is the one given writes its records into the
    // reply (the first pull of a session also asks a full build); false when no publication is linked. The
    // publication directory installs it while it exists; empty: no publication.
    std::function<bool(TNod& connection, bool firstOfSession, std::int32_t fromRecord, std::uint32_t fromDate,
        std::string& reply, std::int32_t maxLines)>
        publicationPull;
    // The tele actions as the line protocols reach them (comm/Net_TeleLink.h); nil while none answers.
    TTeleActionLink* teleActions = nullptr;
};

// The current communication context (an empty base one while none exists).
TCommContext& CommContext();

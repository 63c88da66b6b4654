#pragma once

// A node that hosts the serial port of the network under it: a field bus module's serial channel, whose
// bytes travel inside the bus's frames. A serial network (a COM network, a modem network) whose parent is
// such a host opens its port there instead of a COM port of the PC; the port it gets behaves as any other
// (rings, data method, Poll), only its bytes are moved by the host.

#include "kernel/K2Serial.h"

#include <memory>

class TNod;

class TSerialHost {
public:
    virtual ~TSerialHost() = default;
    // A port bound to the host, calling the data method when bytes arrive; nil when the host gives none.
    virtual std::unique_ptr<TSerial> OpenHostedPort(TSerial::TDataMethod dataMethod) = 0;
    // The largest block the host carries at once (0: none of its own): the network's channel offers it to
    // the protocols that cut their frames to the channel's size.
    virtual int BlockMax() const { return 0; }
    // A modem on the hosted port reports its radio level (0-100).
    virtual void ModemRadioLevel(int /*percent*/) { }
};

// The host of a network's port: its parent, when that is a host.
TSerialHost* SerialHostOf(const TNod& network);

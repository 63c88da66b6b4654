#pragma once

#include "kernel/K2Serial.h"
#include "opcontrol/K1Pipe.h"

#include <string>

// A serial port of the operating control that runs over the pipe mailboxes of its port (K1Pipe.h), so that a
// serial network of the tree talks to another program on the same machine without hardware. Bytes to send
// leave in messages of at most 255 bytes, one at a time: the next waits until the other side has emptied the
// mailbox. Its files exist while it is open.
namespace corvane {

class TComPipe : public TSerial {
public:
    // Opened at once; XON/XOFF off, baud-rate index 6.
    TComPipe(
        const TControlFiles& files, std::uint16_t port, std::size_t rxSize, std::size_t txSize, TDataMethod received);
    ~TComPipe() override;

    // Closes first, makes the mailboxes, empties both rings: Ok, or ErrorMedia when the files cannot be made.
    [[nodiscard]] TStatus Open() override;
    // ErrorMemory (11) when not open; every byte of a waiting message into the Rx ring: Ok; none: No.
    [[nodiscard]] TStatus ReadPort() override;
    // ErrorMemory when not open; Ok once every byte of the Tx ring has left; Wait while the mailbox is taken.
    [[nodiscard]] TStatus WritePort() override;
    void Close() override;

    [[nodiscard]] bool Opened() const { return m_opened; }
    // Bytes taken out of the Tx ring that wait for the mailbox to be free.
    [[nodiscard]] std::size_t Waiting() const { return m_waiting.size(); }

private:
    const TControlFiles& m_files;
    bool m_opened = false;
    std::string m_waiting;
};

} // namespace corvane

#pragma once

// The scripted modem tests/peers/fake_modem.py on the far end of a fresh pseudo-terminal pair, for the tests
// that run the Hayes driver (alone or under a modem network) on a real COM port, and the loop that drives
// the program against it on the fake clock.

#include "platform/loop/EventLoop.h"
#include "support/PeerProcess.h"
#include "support/PtyPair.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TModemPeer {
public:
    // A fresh pair in folder, the modem program on its far end with the script's options ("gsm", "pin=1234",
    // "slow=1", ...). False when the pair did not come up.
    bool Start(const std::string& folder, const std::vector<std::string>& options);
    // The end the program opens as its COM port.
    const std::string& ProgramEnd() const { return m_pair->ProgramEnd(); }
    // What the modem program wrote so far: one line per command it took ("CMD AT+CPIN=1234"), PDU, ...
    const std::string& Output();
    // Its lines that start with prefix, the prefix cut.
    std::vector<std::string> Lines(std::string_view prefix);
    // Ends the modem program (before the port is freed, so that it does not write into a closed line).
    void Stop() { m_peer.reset(); }

private:
    std::unique_ptr<TPtyPair> m_pair;
    std::unique_ptr<TPeerProcess> m_peer;
};

// Runs the program against the modem until done() holds; false when it does not within realSeconds of real
// time. Each pass moves the fake clock by one 10 ms step of its own (step(10): the clock and a scheduler
// pass), then lets the loop read the port. While waiting() (the driver has asked the modem and waits for its
// answer) that read waits, bounded, for the modem's bytes and ends as soon as they come: the clock never
// copies real time, so a modem late under load is no time-out, and a silent one still times out after its
// own fake deadline. A wait that has heard nothing for two real seconds in a row stops waiting until the far end
// speaks or the driver asks anew: a far end silent on purpose costs the fake deadline, not five times it.
bool RunUntil(TEventLoop& loop, const std::function<void(std::int64_t)>& step, const std::function<bool()>& waiting,
    const std::function<bool()>& done, int realSeconds = 30);

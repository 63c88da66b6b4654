/*
 * Stands in for the network around the Hayes driver and records what the driver asks of it, so a
 * test can set the inputs as plain fields and read the outcome from counters and lists. OpenMedia
 * prepares the line, and later Poll calls attach the driver, run it and act on its phase. Received
 * bytes go from the port through OnLineData to the driver; sent bytes go through the callbacks
 * given to Attach. With memoryLine set there is no port, and sent bytes collect in wire.
 */
#pragma once

// A modem network for the Hayes driver's tests: it owns a real COM port (a socat pseudo-terminal whose
// far end is the scripted modem tests/peers/fake_modem.py), attaches its "Hayes" child to the line, hands
// it the received bytes and reads its phase at every tick as a modem network does: 2 and 3 wait, 0 is a
// connection, anything else closes the link (19 also switches the network off) and the driver starts
// again at the next tick.

#include "comm/CommFixtures.h"
#include "kernel/K2Serial.h"
#include "line/Driver_Hayes.h"
#include "line/SmsPduReader.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class TTestModemNet : public TNodNet, public TModemHost, public TSubProtocolLine {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TTestModemNet", &TNodNet::StaticClass(), ClassInfo(1, 9341, 98, 0),
            &MakeNod<TTestModemNet> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }

    // Searches the children on each call and returns the first Hayes driver, or null if there is
    // none, so callers have to test the result.
    TNodProtocolHayes* Hayes() const
    {
        for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
            if (auto* hayes = dynamic_cast<TNodProtocolHayes*>(child)) return hayes;
        return nullptr;
    }
    // Null before the line is opened, after it is closed and on a memory line. OpenMedia frees the
    // old port, so don't keep this pointer across a reopening.
    TSerial* Port() const { return m_port.get(); }

    void OpenMedia(bool on, TRunState& status, TStatus& error) override
    {
        // The driver is stopped before its port is freed, since its callbacks write to that port.
        // This happens on opening as well as closing, so a reopened line starts with a new
        // attachment.
        if (TNodProtocolHayes* hayes = Hayes()) hayes->Stop();
        m_port.reset();
        if (!on) return;
        // memoryLine is read here and again in Poll, so set it before the network is switched on.
        if (memoryLine) {
            status = TRunState::Start;
            return;
        }
        m_port = std::make_unique<TCom>(
            2, [this](TSerial& port) { OnLineData(port); }, 60000, 60000, 6, 0, 1, 0);
        if (m_port->OpenStatus() == TStatus::Ok)
            status = TRunState::Start;
        else
            error = TStatus::ErrorMedia;
    }
    void OnLineData(TSerial& port)
    {
        // Bytes that arrive while no driver is attached are thrown away, so a later attachment
        // doesn't take them for answers to its own commands.
        TNodProtocolHayes* hayes = Hayes();
        if (hayes != nullptr && hayes->Attached())
            hayes->OnReceive(port);
        else
            port.ClearRx();
    }
    void Poll() override
    {
        // A reopen request is only counted, one tick later; several requests between two ticks
        // count as one, and the port itself is left alone.
        if (m_reopen) {
            m_reopen = false;
            ++reopens;
        }
        // The port is polled before the driver, so bytes that arrived are already handed over when
        // the driver takes its step in the same tick.
        if (m_port != nullptr) m_port->Poll();
        TNodProtocolHayes* hayes = Hayes();
        if (hayes == nullptr || !IsOn() || (m_port == nullptr && !memoryLine)) return;
        // Attaching uses up the whole tick; the driver is first polled on the next one. The memory
        // line always reports 4096 bytes free, so it never holds the driver back.
        if (!hayes->Attached() && memoryLine) {
            hayes->Attach(
                1, [] { return std::uint16_t { 4096 }; },
                [this](const std::uint8_t* bytes, std::size_t n) {
                    wire.append(reinterpret_cast<const char*>(bytes), n);
                });
            return;
        }
        if (!hayes->Attached()) {
            hayes->Attach(
                1,
                [this] {
                    // Free room is capped before narrowing to 16 bits: 70000 would otherwise wrap
                    // to 4464. Without a port it is 0.
                    return static_cast<std::uint16_t>(m_port ? std::min<std::size_t>(m_port->TxFree(), 65535) : 0);
                },
                [this](const std::uint8_t* bytes, std::size_t n) {
                    // A block is written whole or not at all, so a command is never cut short on
                    // the line.
                    if (m_port != nullptr && m_port->TxFree() >= n) {
                        (void)m_port->WriteData(bytes, n);
                        (void)m_port->WritePort();
                    }
                });
            return;
        }
        hayes->Poll();
        const TStatus phase = hayes->Phase();
        if (phase == TStatus::Wait || phase == TStatus::End) return;
        // Nothing here clears connected again: it tells that a connection was reached, not that it
        // still holds.
        if (phase == TStatus::Ok) {
            connected = true;
            return;
        }
        // The phase was copied before Stop, so the list and the error both get the code that ended
        // the link.
        closes.push_back(StatusCode(phase));
        hayes->Stop();
        SetError(phase);
        if (phase == TStatus::PinError) (void)SetBool(false);
    }

    // ---- TModemHost
    std::uint8_t ModemKind() const override { return kind; }
    bool DialEnabled() const override { return dialEnabled; }
    std::string GsmPin() const override { return pin; }
    std::string GsmServer() const override { return server; }
    void SetLinkError(TStatus status) override { SetError(status); }
    std::uint8_t CallMode() const override { return callMode; }
    void SetCallMode(std::uint8_t mode) override { callMode = mode; }
    bool HasPpp() const override { return hasPpp; }
    void SetPppLogin(std::string_view login, std::string_view password) override
    {
        // Both parts are joined for a single comparison, as in "user:pass".
        pppLogin = std::string(login) + ":" + std::string(password);
    }
    void RequestLineReopen() override { m_reopen = true; }
    void PurgeLine() override
    {
        // Drops pending bytes in both directions; on a memory line it does nothing and wire keeps
        // its content.
        if (m_port != nullptr) {
            m_port->ClearRx();
            m_port->ClearTx();
        }
    }
    void RestartNetwork() override { ++restarts; }
    void RestartServers() override { ++serverRestarts; }
    bool SmsTxEnabled() const override { return true; }
    std::uint32_t SmsTxCount() const override { return smsTx; }
    void CountSmsTx() override { ++smsTx; }
    void CountSmsRx() override { ++smsRx; }
    bool TakeQueuedSms(SmsRecord& record) override
    {
        // Messages leave in the order they were queued, and an empty queue leaves the caller's
        // record untouched.
        if (queue.empty()) return false;
        record = queue.front();
        queue.pop_front();
        return true;
    }
    bool SmsReceiverReady() override { return receiverReady; }
    void DeliverSms(const SmsRecord& record) override { received.push_back(record); }
    void SetRadioLevel(int percent) override { radio = percent; }

    // ---- TSubProtocolLine
    bool IncomingCallMark() const override { return m_incoming; }
    void SetIncomingCallMark(bool on) override { m_incoming = on; }
    int InterfaceNumber() const override { return 0; }

    // Without a port: what the driver sends is kept in `wire`, answers are fed with ReceiveBytes.
    bool memoryLine = false;
    // Grows with each send and is not emptied here, so a test that looks at one command has to
    // clear it first.
    std::string wire;
    std::uint8_t kind = 1;
    bool dialEnabled = true;
    std::string pin;
    std::string server;
    std::uint8_t callMode = 0;
    bool hasPpp = false;
    std::string pppLogin;
    bool receiverReady = true;
    std::deque<SmsRecord> queue;
    std::vector<SmsRecord> received;
    std::uint32_t smsTx = 0;
    std::uint32_t smsRx = 0;
    // Stays at -1 until the driver reports a level.
    int radio = -1;
    int reopens = 0;
    int restarts = 0;
    int serverRestarts = 0;
    bool connected = false;
    // Status codes of the closed links, oldest first; Wait, End and Ok never enter it.
    std::vector<int> closes;

private:
    std::unique_ptr<TSerial> m_port;
    bool m_reopen = false;
    bool m_incoming = false;
};

#pragma once

// The base of the line sub-protocols that a serial line or modem network runs one after the other on
// the same port (the Hayes modem driver, the auto-configuration protocol, PPP). Each is a child node of
// its network, whose Boolean value is the sub-protocol's enable switch.
//
// The network attaches the sub-protocol whose turn it is (Attach: its monitor flag and two line methods,
// the free room of the transmit ring and the writer of bytes), polls every sub-protocol at each tick
// (Poll: one Step while started; Stop once the switch is off) and hands its serial port to OnReceive of the
// one that owns the line when bytes arrive. Stop always forgets both line methods, so a stopped
// sub-protocol cannot write on the line. A sub-protocol that finishes or fails sets its phase and stops.
// The phase is a status code: End before the start, Wait while the sub-protocol works, Ok once it has
// connected, any other code the end it came to (the modem driver and the auto-configuration protocol
// give a few their own meaning).
//
// It owns nothing; its line methods are the network's.

#include "comm/Net_Monitor.h"
#include "kernel/K2Status.h"
#include "tree/Nod_Property.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TSerial;

// What a network that runs sub-protocols offers them beyond its line methods.
class TSubProtocolLine {
public:
    virtual ~TSubProtocolLine() = default;
    // The incoming-call mark: the modem driver sets it when a call rings in and clears it when it resets
    // the line; PPP and the auto-configuration protocol read it to know that the other end called.
    [[nodiscard]] virtual bool IncomingCallMark() const = 0;
    virtual void SetIncomingCallMark(bool on) = 0;
    // The network's IP interface number in the IP hub.
    virtual int InterfaceNumber() const = 0;
};

class TNodSubProtocol : public TNodPropBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodSubProtocol);

    using TSendBytes = std::function<void(const std::uint8_t* bytes, std::size_t length)>;
    using TTxRoom = std::function<std::uint16_t()>;

    static constexpr std::int32_t kPropPhase = 1;
    static constexpr TStatus kPhaseInitial = TStatus::End;

    [[nodiscard]] TStatus Phase() const { return m_phase; }
    // Connected (Ok) or still working (Wait): the sub-protocol has come to no end yet.
    [[nodiscard]] bool Underway() const { return m_phase == TStatus::Ok || m_phase == TStatus::Wait; }
    [[nodiscard]] bool Started() const { return m_started; }
    std::uint8_t MonitorFlag() const { return m_monitor; }
    [[nodiscard]] bool Attached() const { return static_cast<bool>(m_sendBytes); }

    // Binds the sub-protocol to the line and starts it when it is enabled (a disabled one stays attached
    // but not started).
    void Attach(std::uint8_t monitor, TTxRoom room, TSendBytes send);
    // One poll of the network's tick.
    void Poll();
    // OnStop, not started, both line methods forgotten.
    void Stop();

    [[nodiscard]] bool LineConnected() const;
    void SetLineConnected(bool on);
    int InterfaceNumber() const;
    // A monitor line of the owning network, when the monitoring switch is on and this sub-protocol's
    // Monitor flag is set; subclasses prefix their lines with their tag ("HAYES:", ...).
    void Log(TTraceKind kind, std::string_view text);

    // ---- TNod
    void StateChanged(TNodCommand kind) override;

    // ---- the sub-protocol's own operations
    virtual void OnStart() { }
    virtual void Step() { }
    virtual void OnStop() { }
    // The network's serial port, when bytes have arrived: the sub-protocol takes what it wants.
    virtual void OnReceive(TSerial& /*port*/) { }
    // The status row of the network page: with the status view shown and the sub-protocol enabled, a row
    // "Status" with the phase text.
    virtual void WriteStatusRow(THTMLPage& html, bool statusView);
    // The display name of the current phase.
    virtual std::string PhaseText() const { return "..."; }

protected:
    void SetPhase(TStatus phase);
    // The line methods for subclasses: the free room (0 when not attached) and a write (nothing when not
    // attached).
    std::uint16_t TxRoom() const { return m_txRoom ? m_txRoom() : 0; }
    void SendBytes(const std::uint8_t* bytes, std::size_t length)
    {
        if (m_sendBytes) m_sendBytes(bytes, length);
    }

private:
    TStatus m_phase = kPhaseInitial;
    bool m_started = false;
    std::uint8_t m_monitor = 0;
    TSendBytes m_sendBytes;
    TTxRoom m_txRoom;
};

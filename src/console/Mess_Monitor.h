#pragma once

// The TELNET console: protocol 1 ("TELNET") of the protocol registry. Every connection accepted by a
// TELNET server connection (the LAN's service on port 23) gets one TMessagerieMonitor with one
// TSocketMonitor, which owns one monitor console (console/K2Monitor.h) and carries characters between it
// and the line.
//
// TELNET: the socket asks the client at once to let the server echo and to suppress go-ahead
// (character at a time, as the console edits the line itself); it answers every other option with a
// refusal, skips subnegotiations, doubles the byte 255 it sends and undoubles it when received, and
// takes the client's CR LF or CR NUL for one Enter. A plain TCP client (socat, nc) works as well.
//
// Flow: received bytes wait in an input queue and reach the console only while less than kTxHold bytes
// of its output wait to be sent; while anything waits, the line is not read further (HoldReceive), so a
// client that floods or never reads fills neither queue beyond its cap: the input queue holds at most
// kRxMax bytes and the output kTxMax, beyond which the connection is closed (TooBig). The console is
// stepped only while its output is below 256 bytes, so a long listing is produced no faster than it
// leaves; a paused listing sends nothing. A console that asks to end (failed logins, logged out and
// silent) has its connection closed at the next tick, after its last text is handed to the line.
//
// Trace: the link's traffic monitor shows the received bytes before the console sees them; the socket
// tells it, from the console's state, which of them are typed secrets (the password, input with echo
// off, downloads, the value of a command that writes a password or a PIN), and those show as "****" in
// the monitor, its export and the monitor window. The console echoes such a value as asterisks, so that
// the sent side shows none of it either.

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "console/K2Monitor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr std::uint8_t kProtocolTelnet = 1;

// The TELNET side of the line: data bytes out of the received stream, answers to the client's
// negotiation, and the escaping of what is sent.
class TTelnetFilter {
public:
    // The server's opening: WILL ECHO, WILL SUPPRESS-GO-AHEAD.
    static std::string Opening();
    // Bytes 255 doubled.
    static std::string Escape(std::string_view text);
    // One received byte: true and the data byte when it is one; negotiation answers are appended to
    // replies.
    [[nodiscard]] bool Feed(std::uint8_t byte, std::uint8_t& data, std::string& replies);

private:
    enum class TState : std::uint8_t {
        Data,
        Command, // after IAC
        Option, // after IAC WILL/WONT/DO/DONT
        Sub, // inside a subnegotiation
        SubCommand, // IAC inside a subnegotiation
        AfterCR,
    };
    TState m_state = TState::Data;
    std::uint8_t m_verb = 0;
};

class TSocketMonitor : public TSocketMono {
public:
    static constexpr std::size_t kRxMax = 64 * 1024;
    static constexpr std::size_t kTxHold = 4096;
    static constexpr std::size_t kTxMax = 64 * 1024;
    static constexpr std::size_t kSendChunk = 4096;

    explicit TSocketMonitor(const ConnParams& params);
    ~TSocketMonitor() override;

    void Event(TTeleEvent kind) override;
    [[nodiscard]] TStatus OnReceive(TBuffer& buffer) override;

    TMonitor* Console() const { return m_console.get(); }
    std::size_t Pending() const { return m_tx.size(); }
    std::size_t Queued() const { return m_rx.size() - m_rxPos; }

private:
    void Output(std::string_view text);
    void Feed();
    void Flush();
    void UpdateHold();
    // Installs (or removes) the console's judgement of what the link's traffic monitor may show of the
    // received bytes: a password being typed, a secret value, or anything typed with echo off, shows as
    // "****".
    void WatchTrace(bool on);

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<TMonitor> m_console;
    TTelnetFilter m_telnet;
    std::string m_tx; // output not yet taken by the line
    std::string m_rx; // received bytes; [m_rxPos, size) not yet given to the console
    std::size_t m_rxPos = 0;
    bool m_held = false;
    bool m_closeNext = false;
};

class TMessagerieMonitor : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
};

// Registers the TELNET console (1) and puts the platform's device into the console's device registry
// (once per communication context).
[[nodiscard]] bool RegisterMonitorProtocols(TProtocolRegistry& registry);

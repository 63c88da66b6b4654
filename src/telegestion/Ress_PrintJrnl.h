#pragma once

// The journal printer: a resource that prints the station's journal, one formatted text per event, on a
// text printer reached through a connection of the "Text Printer" protocol (24): a serial line, or a TCP
// connection to a print server.
//
//   TNodRessPrintJrnl (311)   watches the journal and writes one event text whenever the printer is free
//   TMessagerieTextPrinter    the protocol handler of the connection (one socket)
//   TSocketTextPrinter        a plain output buffer that its ticks drain into the line
//
// A new printer prints nothing of the journal's past: its first pass starts at the newest event. Then, as
// long as the printer takes what it is given (fewer than 50 bytes wait), one event every 100 ms; an event
// passed over by the kind filter costs 2 s; nothing to do, or no printer, 5 s. PrintAll prints the whole
// journal again from its oldest event, PrintHold holds everything back while true, PrintAck drops what was
// not printed yet, NewPage sends a form feed before the next text. A printer that takes nothing for more
// than 30 s puts the resource in fault, which clears as soon as it takes bytes again.

#include "comm/Net.h"
#include "comm/Net_Protocol.h"
#include "kernel/K2Time.h"
#include "resources/Ress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TJrnlEvent;
class TNodConnexion;

inline constexpr std::uint8_t kProtocolTextPrinter = 24;

namespace TRessPrintProp {
inline constexpr std::int32_t Connexion = 27;
inline constexpr std::int32_t HyperText = 28;
inline constexpr std::int32_t PrintKind = 29;
inline constexpr std::int32_t ToDiff = 30;
inline constexpr std::int32_t PrintAll = 31;
inline constexpr std::int32_t PrintHold = 32;
inline constexpr std::int32_t PrintAck = 33;
inline constexpr std::int32_t NewPage = 34;
} // namespace TRessPrintProp

class TSocketTextPrinter final : public TSocketMono {
public:
    static constexpr std::size_t kFreeBelow = 50;

    using TSocketMono::TSocketMono;

    // The buffer exists and fewer than 50 bytes wait in it.
    [[nodiscard]] bool PrinterFree() const { return m_buffer != nullptr && m_buffer->Size() < kFreeBelow; }
    // Appends the text (at most 255 characters); false without buffer.
    [[nodiscard]] bool PrinterWrite(std::string_view text);
    std::size_t Waiting() const { return m_buffer != nullptr ? m_buffer->Size() : 0; }

    void Event(TTeleEvent kind) override;

private:
    std::unique_ptr<TBuffer> m_buffer;
};

class TMessagerieTextPrinter final : public TMessagerieMono {
public:
    using TMessagerieMono::TMessagerieMono;
    // A printer answers nothing the program reads: what comes back is dropped.
    [[nodiscard]] TStatus Receive(TBuffer& buffer) override;
};

// Whether an event of that kind passes the kind filter (0 all, 1 pulse or apparition, 2 pulse, apparition
// or disappearance, 3 system).
[[nodiscard]] bool PrintKindPasses(std::uint8_t printKind, std::uint8_t eventKind);

class TNodRessPrintJrnl final : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessPrintJrnl);
    static constexpr std::int32_t kClassCode = 311;
    static constexpr std::int32_t kFormatPage = 32;
    static constexpr int kExampleCommand = 40;
    static constexpr std::uint16_t kIdleMs = 5000;
    static constexpr std::uint16_t kPrintedMs = 100;
    static constexpr std::uint16_t kPassedMs = 2000;
    static constexpr std::int32_t kBusySeconds = 30;

    TNodRessPrintJrnl();

    const std::string& HyperText() const { return m_hyperText; }
    std::int32_t LastPrinted() const { return m_lastPrinted; }
    std::int32_t Cursor() const { return m_cursor; }
    [[nodiscard]] bool PassRunning() const { return m_running; }
    // The printer socket of the connection, when it is open with the text printer protocol.
    TSocketTextPrinter* Printer();

    // ---- TNodRess
    void Process() override;
    std::string GetValueText() override;
    void ParameterPage(THTMLPage& html) override;
    void OnWebCommand(THTMLPage& html, std::string_view text, int code) override;
    // The tabs "Parameters" and "Format", from user level 3.
    void WriteExtraActions(THTMLPage& html) override;

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

private:
    void Cycle();
    [[nodiscard]] bool InputOn(std::int32_t id);

    std::string m_hyperText;
    std::int8_t m_printKind = 0;
    bool m_toDiff = false;
    bool m_running = false;
    bool m_exampleWanted = false;
    std::int32_t m_cursor = 0;
    std::int32_t m_lastPrinted = 0;
    std::string m_control;
    std::int32_t m_watchdog = 0; // seconds since start
    MsTimer m_next = 0;
    bool m_nextArmed = false;
};

bool RegisterTextPrinterProtocol(TProtocolRegistry& registry);
void RegisterTelePrinterClasses(TNodClassRegistry& registry);

#pragma once

// The bytes each KelBUS channel puts into a module's requests and takes from its answers, apart from the
// nodes that hold the channels: the channel resources and the serial channel call these, the fuzz entry
// feeds them any bytes. A reader takes its bytes from an answer at a position and moves the position on;
// it never reads past the answer's end (missing bytes read as 0 and the position stops at the end).

#include "kernel/K2Serial.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// Reads one byte of an answer at `at` (0 past the end), moving `at` on within the answer.
std::uint8_t KelbusTakeByte(std::string_view answer, std::size_t& at);

// ---- digital input

// Poll byte: integration index × 2 (bits 1-3), bit 0 the module bit, bit 4 the fault.
std::uint8_t KelbusDIRequestByte(std::uint8_t integration, bool moduleBit, bool fault);
// Pulses counted between two readings of the module's 8-bit counter: (new - last) modulo 256.
std::int32_t KelbusCounterStep(std::uint8_t last, std::uint8_t now);
// The integration time in milliseconds of an index 0-7 for a module's firmware version.
std::int32_t KelbusIntegrationMs(std::uint8_t version, std::uint8_t index);

// ---- analogue input and output

// The signed raw count of an analogue answer: 16383 on over-range (bit 6), negated with bit 7.
std::int32_t KelbusAIRaw(std::uint8_t b0, std::uint8_t b1);
// Percent 0..100 to the byte sent: × 2.55 truncated, clamped to 0..255.
std::uint8_t KelbusPercentToByte(double percent);

// ---- serial channel (COM block)

// The baud byte of a baud code (codes 7 and 9-15 sent as code 6, 9600).
std::uint8_t KelbusComBaudByte(std::uint8_t baudCode);
// Parity code 0-4 (none, odd, even, mark, space), data-bit code (1: 8 bits, else 7), stop-bit code (1: 2).
std::uint8_t KelbusComFormatByte(std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits);

// The exchange of one serial channel of a module: the block waiting for the module's acknowledgement,
// the toggle bit, the module's readiness and the settings flag. The port is the serial port a network
// opened on the channel (nil while none): its transmit ring feeds the blocks, its receive ring takes the
// module's bytes.
class TKelbusComExchange {
public:
    static constexpr std::size_t kBlockMax = 120;
    static constexpr std::size_t kVisualBlockMax = 56;

    // COM number 1 or 2; the block limit (120, or 56 for the terminal module).
    void Setup(std::uint8_t comNumber, std::size_t blockMax)
    {
        m_com = comNumber;
        m_blockMax = blockMax;
    }
    std::uint8_t ComNumber() const { return m_com; }
    std::size_t BlockMax() const { return m_blockMax; }
    // Appends a data request's block: the header, and the block while the module is ready.
    void AppendData(std::string& request, bool enabled, TSerial* port);
    // Appends a settings block (header 0x20 | COM bit, baud, format, RS-485, four zeros).
    void AppendSettings(std::string& request, std::uint8_t baudCode, std::uint8_t parity, std::uint8_t dataBits,
        std::uint8_t stopBits, bool rs485);
    // Takes the COM block of an answer from `at` to its end. Answers whether bytes went to the port.
    bool TakeAnswer(std::string_view answer, std::size_t at, TSerial* port);
    // The slave side: the answer to a request's COM block (its header at `at`, the first data byte), the
    // answer starting as a copy of the request's head. The control byte gets bit 6; the length covers the identifier,
    // header and data.
    static std::string SlaveExchange(std::string_view request, std::size_t at, TSerial* port);

    void SetSettingsWanted() { m_settingsWanted = true; }
    [[nodiscard]] bool TakeSettingsWanted() { return std::exchange(m_settingsWanted, false); }
    [[nodiscard]] bool SettingsWanted() const { return m_settingsWanted; }
    void DropBlock() { m_block.clear(); }
    const std::string& Block() const { return m_block; }
    [[nodiscard]] bool ModuleReady() const { return m_ready; }
    [[nodiscard]] bool Toggle() const { return m_toggle; }

private:
    std::uint8_t m_com = 1;
    std::size_t m_blockMax = kBlockMax;
    std::string m_block;
    bool m_toggle = false;
    bool m_ready = true;
    bool m_settingsWanted = false;
};

/*
 * Converts channel values to and from the bytes of KelBUS requests and answers. The free functions
 * hold no state, so the same input gives the same byte. TKelbusComExchange keeps a block, a toggle
 * bit and two flags between polls: AppendData fills and sends the block, and TakeAnswer releases
 * it once the module has turned the toggle. SlaveExchange is the opposite end of that dialogue and
 * uses none of this state.
 */
#include "kelbus/KelBUS_IOCodec.h"

#include <algorithm>
#include <array>
#include <cmath>

std::uint8_t KelbusTakeByte(std::string_view answer, std::size_t& at)
{
    if (at >= answer.size()) {
        at = answer.size();
        return 0;
    }
    return static_cast<std::uint8_t>(answer[at++]);
}

std::uint8_t KelbusDIRequestByte(std::uint8_t integration, bool moduleBit, bool fault)
{
    // Index 5 with the module bit set gives 0x0B, and 0x1B with the fault. The mask keeps a larger
    // index out of the fault bit.
    return static_cast<std::uint8_t>(((integration & 7) << 1) | (moduleBit ? 1 : 0) | (fault ? 0x10 : 0));
}

// Adding 256 first keeps the remainder positive across a wrap: from 250 to 4 is 10 pulses. Equal
// readings give 0, so 256 pulses between two polls would not show.
std::int32_t KelbusCounterStep(std::uint8_t last, std::uint8_t now) { return (now - last + 256) % 256; }

std::int32_t KelbusIntegrationMs(std::uint8_t version, std::uint8_t index)
{
    static constexpr std::array<std::int32_t, 8> kOld { 1, 2, 5, 10, 25, 100, 200, 250 };
    static constexpr std::array<std::int32_t, 8> kNew { 1, 50, 100, 200, 500, 1000, 2000, 5000 };
    // Index 5 means 100 ms below version 32 and 1000 ms from 32 on. The mask keeps the lookup
    // inside the eight entries.
    return (version < 32 ? kOld : kNew)[index & 7];
}

std::int32_t KelbusAIRaw(std::uint8_t b0, std::uint8_t b1)
{
    // On over-range b1 is ignored. Otherwise 0x81, 0x02 gives 1 × 256 + 2 = 258, then -258 through
    // bit 7.
    std::int32_t raw = (b0 & 0x40) != 0 ? 0x3FFF : (b0 & 0x3F) * 256 + b1;
    return (b0 & 0x80) != 0 ? -raw : raw;
}

std::uint8_t KelbusPercentToByte(double percent)
{
    // 2.55 has no exact binary form: 100 × 2.55 comes out just below 255. A margin far below one step
    // keeps the whole percent on its byte (100 % is 255), as the module expects.
    const double scaled = percent * 2.55 + 1e-9;
    if (!(scaled > 0)) return 0; // NaN and negative values
    if (scaled >= 255) return 255;
    return static_cast<std::uint8_t>(std::trunc(scaled));
}

std::uint8_t KelbusComBaudByte(std::uint8_t baudCode)
{
    switch (baudCode) {
    case 0:
        return 0x11;
    case 1:
        return 0x44;
    case 2:
        return 0x55;
    case 3:
        return 0x66;
    case 4:
        return 0x88;
    case 5:
        return 0x99;
    case 8:
        return 0xCC;
    default:
        return 0xBB; // 6, and the codes the module has no rate for: 9600
    }
}

std::uint8_t KelbusComFormatByte(std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits)
{
    static constexpr std::array<std::uint8_t, 5> kEight { 0x04, 0x01, 0x00, 0x06, 0x05 };
    static constexpr std::array<std::uint8_t, 5> kSeven { 0x07, 0x03, 0x02, 0x09, 0x08 };
    const std::size_t p = parity < 5 ? parity : 0;
    const std::uint8_t parityValue = dataBits == 1 ? kEight[p] : kSeven[p];
    // Even parity (2) with 8 data bits and two stop bits gives 0x00 | 0x40 = 0x40. A parity code
    // above 4 is treated as none.
    return static_cast<std::uint8_t>(parityValue | (stopBits == 1 ? 0x40 : 0x00));
}

void TKelbusComExchange::AppendData(std::string& request, bool enabled, TSerial* port)
{
    if (!enabled) m_block.clear();
    // Only an empty block is refilled, so an unacknowledged one goes out again unchanged. The size
    // test precedes GetTx, so no byte is taken that the block cannot hold.
    if (enabled && m_ready && m_block.empty() && port != nullptr) {
        std::uint8_t b = 0;
        while (m_block.size() < m_blockMax && port->GetTx(b)) m_block += static_cast<char>(b);
    }
    // "All fits" only when nothing is left waiting behind this block: a port with more than a block
    // waiting, however much, gets the bit clear.
    const bool allFits = port == nullptr || !enabled || port->TxCount() == 0;
    // With 150 bytes waiting and a limit of 120, 30 stay behind and 0x20 is clear; COM 2 with the
    // toggle set then sends 0xC1.
    std::uint8_t header = 0x01;
    if (allFits) header |= 0x20;
    if (m_toggle) header |= 0x40;
    if (m_com == 2) header |= 0x80;
    request += static_cast<char>(header);
    // While the module is not ready the header still goes out alone, and the block is kept for
    // later.
    if (enabled && m_ready) request += m_block;
}

void TKelbusComExchange::AppendSettings(std::string& request, std::uint8_t baudCode, std::uint8_t parity,
    std::uint8_t dataBits, std::uint8_t stopBits, bool rs485)
{
    request += static_cast<char>(0x20 | (m_com == 2 ? 0x80 : 0));
    request += static_cast<char>(KelbusComBaudByte(baudCode));
    request += static_cast<char>(KelbusComFormatByte(parity, dataBits, stopBits));
    request += static_cast<char>(rs485 ? 8 : 0);
    request.append(4, '\0');
}

bool TKelbusComExchange::TakeAnswer(std::string_view answer, std::size_t at, TSerial* port)
{
    if (at >= answer.size()) return false;
    const auto header = static_cast<std::uint8_t>(answer[at]);
    const bool toggle = (header & 0x40) != 0;
    // The module's toggle is adopted as it stands; an unchanged one means the block was not taken
    // and must be repeated.
    if (toggle != m_toggle) {
        m_toggle = toggle;
        m_block.clear(); // the module took it
    }
    m_ready = (header & 0x08) == 0;
    if ((header & 0x10) != 0) m_settingsWanted = true;
    bool took = false;
    // Bytes the port refuses are skipped; one stored byte is enough to report true.
    for (std::size_t i = at + 1; i < answer.size(); ++i) {
        if (port == nullptr || !port->PutRx(static_cast<std::uint8_t>(answer[i]))) continue;
        took = true;
    }
    return took;
}

std::string TKelbusComExchange::SlaveExchange(std::string_view request, std::size_t at, TSerial* port)
{
    // The COM header is the first data byte: the identifier and the header make the answer's length 5.
    if (at != 6 || at >= request.size()) return {};
    const auto header = static_cast<std::uint8_t>(request[at]);
    if (port != nullptr) {
        for (std::size_t i = at + 1; i < request.size(); ++i) (void)port->PutRx(static_cast<std::uint8_t>(request[i]));
    }
    std::string answer(request.substr(0, at));
    answer[0] = static_cast<char>(static_cast<std::uint8_t>(answer[0]) | 0x40);
    // The COM bit and bit 3 are kept and the toggle turned: 0xE1 becomes 0x80, or 0xA1 with a
    // port.
    std::uint8_t out = (header & 0xC8) ^ 0x40;
    if (port != nullptr) out |= 0x21;
    answer += static_cast<char>(out);
    std::size_t data = 0;
    std::uint8_t b = 0;
    while (port != nullptr && data < 128 && port->GetTx(b)) {
        answer += static_cast<char>(b);
        ++data;
    }
    answer[1] = static_cast<char>(5 + data);
    return answer;
}

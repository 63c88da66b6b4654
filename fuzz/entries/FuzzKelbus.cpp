/*
 * Drives the KelBUS line port with arbitrary bytes, then hands the same bytes to the COM exchange
 * readers and the analogue count conversion. In the first part the input arrives in pieces, the
 * port calls the handler for each frame it accepts, and whatever it sends is collected and taken
 * apart again at the end. The port's counters must agree with the number of handler calls.
 */
#include "entries/FuzzKelbus.h"

#include "comm/Net_Protocol.h"
#include "kelbus/Hard_KelBus.h"
#include "kelbus/KelBUS_IOCodec.h"
#include "kelbus/Net_KelBUS.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Context.h"
#include "kernel/K2Frame.h"
#include "platform/os/Check.h"

#include <algorithm>
#include <string>

namespace {

// Serves as the port's own identifier and also as the one put into the handler's answers.
constexpr std::uint32_t kOwnId = 0x00000102;

// Reads the frames the port wrote back: STX, stuffed bytes, ETX, each within 255 bytes and with a good CRC.
void CheckSent(std::string_view sent)
{
    std::size_t at = 0;
    while (at < sent.size()) {
        Check(sent[at] == '\x02', "FuzzKelbus: a frame sent without STX");
        // The first ETX byte ends the frame, which works because an ETX value inside the data has
        // to be sent stuffed.
        const std::size_t end = sent.find('\x03', at);
        Check(end != std::string_view::npos, "FuzzKelbus: a frame sent without ETX");
        Check(end - at + 1 <= kKelbusFrameMax, "FuzzKelbus: a frame sent longer than 255 bytes");
        std::string frame;
        for (std::size_t i = at + 1; i < end; ++i) {
            auto b = static_cast<std::uint8_t>(sent[i]);
            Check(b != 2, "FuzzKelbus: a raw STX inside a frame sent");
            // Undoes the stuffing: DLE is dropped and bit 7 of the next byte cleared, so 10 82
            // gives back 02. The CRC is checked over the bytes restored this way, without STX and
            // ETX.
            if (b == 0x10) {
                Check(i + 1 < end, "FuzzKelbus: a frame sent ends on DLE");
                b = static_cast<std::uint8_t>(sent[++i]) & 0x7F;
            }
            frame += static_cast<char>(b);
        }
        Check(StrCheckCRC16(frame), "FuzzKelbus: a frame sent with a bad CRC");
        at = end + 1;
    }
}

// The serial channel's readers of a module's answer and of a master's request, fed the bytes as frames: the
// block never passes its limit, the answer of the slave side stays a sound frame.
void FuzzComBlocks(std::span<const std::uint8_t> bytes)
{
    const std::string frame(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    TSerial port(1, nullptr, 512, 512, 6, 0, 1, 0);
    TKelbusComExchange com;
    // Bit 0 of the first byte gives 1 or 2 as the first argument, bit 1 gives 120 or 56 as the
    // second; empty input uses 1 and 120.
    com.Setup(1 + (bytes.empty() ? 0 : bytes[0] & 1), (bytes.empty() || (bytes[0] & 2) == 0) ? 120 : 56);
    // The same frame is read from every 7th offset up to its end, so the readers also meet starts
    // in mid-frame and, at most once, a start with nothing left. The test on bit 3 of the offset
    // varies the request: true at 0 and 7, false at 14.
    for (std::size_t at = 0; at <= frame.size(); at += 7) {
        (void)port.WriteStr(frame.substr(0, std::min<std::size_t>(frame.size(), 200)));
        std::string request;
        com.AppendData(request, (at & 8) == 0, &port);
        Check(com.Block().size() <= 120, "FuzzKelbus: a COM block over its limit");
        Check(request.size() <= 1 + com.Block().size(), "FuzzKelbus: a COM request carries more than its block");
        (void)com.TakeAnswer(frame, at, &port);
        const std::string answer = TKelbusComExchange::SlaveExchange(frame, at, &port);
        if (!answer.empty()) {
            Check(answer.size() >= 7 && answer.size() <= 7 + 128, "FuzzKelbus: a slave COM answer of bad size");
            // The second byte counts what follows the first two, so an answer of 7 bytes carries 5
            // there.
            Check(static_cast<std::size_t>(static_cast<std::uint8_t>(answer[1])) + 2 == answer.size(),
                "FuzzKelbus: a slave COM answer's length differs from its size");
        }
        // Empties the port before the next round writes to it again.
        std::uint8_t b = 0;
        while (port.ReadByte(b) == TStatus::Ok) { }
    }
    // The slave station's channel over the bus answers every request with a sound frame, its block within
    // 120 bytes, and never holds more than its cap of what it received.
    ConnParams params;
    KelbusParamsSet(params, 1, 0);
    TCvKeB channel(params);
    for (std::size_t at = 0; at <= frame.size(); at += 5) {
        // New data is sent only once the previous block has gone, so a block is carried over
        // several exchanges until the channel clears it.
        if (channel.OutBlock().empty()) {
            TBuffer out;
            out.AddStr(frame.substr(0, std::min<std::size_t>(frame.size(), 300)));
            static const TProtocolClass protocol(0);
            static TMessagerie handler(params, protocol);
            (void)channel.Send(out, handler);
            Check(channel.OutBlock().size() <= TCvKeB::kBlockMax, "FuzzKelbus: a bus channel's block over 120");
        }
        const std::string answer = channel.Exchange(frame, at);
        if (answer.empty()) continue;
        // The size depends on the offset: at 5 the answer has at least 6 bytes, and at most
        // kBlockMax more.
        Check(answer.size() >= at + 1 && answer.size() <= at + 1 + TCvKeB::kBlockMax,
            "FuzzKelbus: a bus channel's answer of bad size");
        Check(channel.ReceivedWaiting() <= 8 * TCvKeB::kReceiveHold, "FuzzKelbus: a bus channel holds too much");
    }
    // Takes the bytes in pairs and leaves out an odd last one. The bound 16383 is the largest
    // 14-bit value, allowed with either sign.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const std::int32_t raw = KelbusAIRaw(bytes[i], bytes[i + 1]);
        Check(raw >= -16383 && raw <= 16383, "FuzzKelbus: an analogue count out of range");
    }
}

} // namespace

void FuzzKelbus(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    TKernelContext kernel;
    // The first byte sets both choices: 13 gives mode 13 % 3 = 1 and pieces of 1 + 3 = 4 bytes.
    const std::uint8_t mode = bytes[0] % 3;
    const std::size_t piece = 1 + (bytes[0] >> 2) % 64;
    bytes = bytes.subspan(1);
    // Declared before the port because the handler counts through a reference to it.
    int handled = 0;
    TComKelBUS port(
        0, [](std::string&) {},
        [&](std::string_view frame, std::string& answer) {
            Check(frame.size() >= 2 && frame.size() <= 253, "FuzzKelbus: a frame of impossible size handed");
            const auto control = static_cast<std::uint8_t>(frame[0]);
            Check((control & 0x80) == 0, "FuzzKelbus: a control byte with bit 7 handed");
            Check(static_cast<std::size_t>(static_cast<std::uint8_t>(frame[1])) + 2 == frame.size(),
                "FuzzKelbus: a frame's length byte differs from its size");
            if (KelbusHasId(control)) {
                Check(frame.size() >= kKelbusDataAt, "FuzzKelbus: a frame with identifier too short");
                // Only mode 0 must filter by identifier; the other modes may hand over frames
                // meant for other stations.
                if (mode == 0) Check(KelbusFrameId(frame) == kOwnId, "FuzzKelbus: a slave took another's frame");
            }
            ++handled;
            // Answer with the frame itself as data, often too long to send once stuffed.
            answer = KelbusMakeFrame(0x44, kOwnId, frame);
        },
        6, kOwnId);
    port.SetMode(static_cast<TKelbusMode>(mode));
    std::string sent;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        for (std::size_t i = 0; i < n; ++i) (void)port.PutRx(bytes[at + i]);
        at += n;
        // At most four rounds per piece, so bytes the port leaves in its queue cannot keep the
        // loop running; they wait for the next piece.
        for (int round = 0; round < 4 && port.RxCount() > 0; ++round) port.DataReceived();
        std::uint8_t b = 0;
        while (port.GetTx(b)) sent += static_cast<char>(b);
    }
    CheckSent(sent);
    const KelbusStats& stats = port.LineStats();
    Check(stats.rx == static_cast<std::uint32_t>(handled), "FuzzKelbus: RX differs from the frames handled");
    // Each handled frame got an answer, and each answer must be counted once: as sent, under len
    // or under overload.
    Check(stats.tx + stats.len + stats.overload == stats.rx, "FuzzKelbus: an answer neither sent nor counted");
    // Gets the input without its first byte, which has already been used for the mode and piece
    // size.
    FuzzComBlocks(bytes);
}

/*
 * Feeds the bytes one at a time to a single frame reader, which keeps its state between them, so a
 * good frame may follow a bad one. Each good frame is copied, encoded, read by a fresh reader and
 * compared, then passed to the text writer.
 */
#include "entries/FuzzPpp.h"

#include "line/Net_PPP.h"
#include "platform/os/Check.h"

#include <vector>

void FuzzPpp(std::span<const std::uint8_t> bytes)
{
    TPppFrameReader reader;
    for (std::uint8_t byte : bytes) {
        const auto result = reader.Feed(byte);
        if (result == TPppFrameReader::TResult::Bad)
            Check(reader.Bad().size() <= kPppFrameMax, "FuzzPpp: bad frame too long");
        if (result != TPppFrameReader::TResult::Frame) continue;
        const auto frame = reader.Frame();
        // The lower bound is also what allows copy[0] and copy[1] to be read below.
        Check(frame.size() >= 3 && frame.size() <= kPppFrameMax - 2, "FuzzPpp: frame length");
        const std::vector<std::uint8_t> copy(frame.begin(), frame.end());
        // Written again with any map, the frame reads back unchanged.
        const auto line = PppEncodeFrame(copy, copy[0] | copy[0] << 8 | copy[1] << 16, (copy[0] & 1) != 0);
        // The map was built from the frame itself: one starting FF 03 gives 0xFF | 0xFF00 |
        // 0x30000 = 0x3FFFF.
        TPppFrameReader again;
        bool read = false;
        for (std::uint8_t b : line) {
            if (again.Feed(b) != TPppFrameReader::TResult::Frame) continue;
            Check(std::vector<std::uint8_t>(again.Frame().begin(), again.Frame().end()) == copy,
                "FuzzPpp: a written frame reads back different");
            read = true;
        }
        Check(read, "FuzzPpp: a written frame does not read back");
        // Every protocol's line is written from the packet without reading past it.
        std::size_t at = copy[0] == 0xFF ? 2 : 0;
        const auto packet = std::span<const std::uint8_t>(copy).subspan(std::min(at, copy.size()));
        // The packet is tried under all of these protocols, whatever it really carries.
        for (std::uint16_t protocol :
            { kPppLCP, kPppIPCP, kPppPAP, kPppCHAP, kPppIP, kPppCCP, std::uint16_t { 0x1234 } })
            (void)PppPacketText(protocol, packet);
    }
}

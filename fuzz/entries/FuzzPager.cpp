/*
 * Feeds the bytes to the stream readers of three pager protocols in small arrivals, each protocol
 * with its own input string that lives across arrivals. After each arrival a reader is called
 * until it has nothing more to take, and each take must shorten the input, which is what ends the
 * inner loops. The text builders then run once on the whole input.
 */
#include "entries/FuzzPager.h"

#include "platform/os/Check.h"
#include "telegestion/Mess_EMI_UCP.h"
#include "telegestion/Mess_ESPA.h"
#include "telegestion/Mess_TAP.h"
#include "telegestion/Mess_Virel.h"

#include <string>
#include <string_view>

namespace {

constexpr std::size_t kInputMax = 2048;

// The piece length is 1 to 16. A first byte of 18 gives 1 + 18 % 16 = 3, so ten further bytes
// arrive as 3, 3, 3 and 1; substr shortens the last one.
void Arrivals(std::span<const std::uint8_t> bytes, const auto& take)
{
    if (bytes.empty()) return;
    const std::size_t piece = 1 + bytes[0] % 16;
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()) + 1, bytes.size() - 1);
    for (std::size_t at = 0; at < all.size(); at += piece) take(all.substr(at, piece));
}

} // namespace

void FuzzPager(std::span<const std::uint8_t> bytes)
{
    std::string espa;
    Arrivals(bytes, [&](std::string_view arrival) {
        espa.append(arrival);
        // The oldest bytes are dropped and the newest 2048 kept, here before the units are taken;
        // the other two protocols trim after reading.
        if (espa.size() > kInputMax) espa.erase(0, espa.size() - kInputMax);
        std::size_t before = espa.size();
        while (auto unit = EspaNextUnit(espa)) {
            Check(espa.size() < before, "FuzzPager: an ESPA unit was taken without shortening the input");
            before = espa.size();
            (void)EspaIsNak(unit->bytes);
            (void)EspaNakReason(unit->bytes);
        }
    });

    std::string ucp;
    Arrivals(bytes, [&](std::string_view arrival) {
        ucp.append(arrival);
        for (;;) {
            const std::size_t before = ucp.size();
            const TUcpTake take = UcpNextOperation(ucp);
            if (!take.whole) break;
            Check(ucp.size() < before, "FuzzPager: a UCP operation was taken without shortening the input");
            // Something may be taken from the input without an operation to hand on; the loop then
            // simply goes on.
            if (take.operation) {
                const std::string& op = *take.operation;
                Check(op.size() >= 2, "FuzzPager: a UCP operation without its checksum was handed on");
                // The last two characters are the checksum of all that precedes them.
                Check(UcpChecksum(op.substr(0, op.size() - 2)) == op.substr(op.size() - 2),
                    "FuzzPager: a UCP operation whose checksum fails was handed on");
                (void)UcpResult(op);
            }
        }
        if (ucp.size() > kInputMax) ucp.erase(0, ucp.size() - kInputMax);
    });

    std::string virel;
    Arrivals(bytes, [&](std::string_view arrival) {
        // The eighth bit is cleared before the reader sees a character, so 0x82 arrives as 0x02.
        for (char c : arrival) virel += static_cast<char>(c & 0x7F);
        bool bad = false;
        std::size_t before = virel.size();
        while (auto record = VirelNextRecord(virel, bad)) {
            Check(virel.size() < before, "FuzzPager: a Virel record was taken without shortening the input");
            before = virel.size();
            // The expected length depends on the letter and on the fourth byte, given as 0 when
            // the record is too short to have one.
            Check(record->bytes.size()
                    == VirelRecordLength(record->letter, record->bytes.size() > 3 ? record->bytes[3] : 0),
                "FuzzPager: a Virel record of another length than its letter's");
            if (auto event = VirelReadEvent(record->bytes)) {
                const std::string again = VirelEventRecord(&*event);
                Check(again.size() == 140, "FuzzPager: a Virel event record is not 140 bytes");
            }
        }
        if (virel.size() > kInputMax) virel.erase(0, virel.size() - kInputMax);
    });

    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A third of the bytes goes to the first argument and the rest to the second: ten bytes split
    // into 3 and 7.
    const std::string block = TapBlock(text.substr(0, text.size() / 3), text.substr(text.size() / 3));
    Check(block.size() <= 255 + 5, "FuzzPager: a TAP block is longer than its frame");
    Check(block.front() == '\x02' && block.back() == '\r', "FuzzPager: a TAP block is not framed");
    const std::size_t etx = block.find('\x03');
    // The block ends with ETX, three checksum characters and CR. In a block of 20 the first ETX
    // must be at 15; an earlier one would come from the texts, and a missing one fails too.
    Check(etx == block.size() - 5, "FuzzPager: a TAP text carries an ETX");
    Check(TapChecksum(block.substr(0, etx + 1)) == block.substr(etx + 1, 3), "FuzzPager: a TAP checksum differs");
    const std::string message = EspaMessage(text.substr(0, 8), text, 1, 1, 1, 1);
    std::size_t bars = 0;
    for (char c : message) bars += c == '|' ? 1 : 0;
    // Five bars separate the fields, so a bar let through from the text would raise the count. A
    // message of 255 characters is excused.
    Check(bars == 5 || message.size() == 255, "FuzzPager: an ESPA text shifted the fields of its message");
    const std::string data = UcpDataText(text.substr(0, 40), text);
    Check(data.size() <= 255, "FuzzPager: a UCP data text is longer than 255");
}

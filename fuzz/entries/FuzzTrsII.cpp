/*
 * Puts the fuzz bytes to two uses: straight through the line splitter and the readers of a line,
 * then as a unit's answers to a client session on a fuzz channel. The session part opens the
 * channel, ticks until a first request is pending, asks for the start item's other requests, then
 * lets FuzzLockStep alternate deliveries and ticks. Each tick moves what the channel sent into one
 * string, whose size paces the lock-step and whose lines are checked once at the end.
 */
#include "entries/FuzzTrsII.h"

#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "entries/FuzzLink.h"
#include "kernel/K2Frame.h"
#include "platform/os/Check.h"
#include "trsii/Mess_TRSII.h"
#include "trsii/TrsII_Start.h"

#include <string>
#include <string_view>

namespace {

void FuzzSplitter(std::string_view stream)
{
    TBuffer buffer;
    buffer.AddStr(stream);
    buffer.ClearBit7();
    for (;;) {
        const std::size_t before = buffer.Size();
        std::unique_ptr<TBuffer> line;
        bool garbage = false;
        std::uint8_t terminator = 13;
        const bool cut = SplitLine(buffer, line, garbage, TFit::Loose, terminator);
        Check(buffer.Size() <= before, "FuzzTrsII: the splitter grew the buffer");
        if (cut) {
            Check(line != nullptr && line->Size() >= 3, "FuzzTrsII: a line cut with fewer than two bytes");
            const std::uint8_t last = line->View().back();
            Check(last == 13 || last == 3, "FuzzTrsII: a line cut without its terminator");
            // An inequality, because the splitter may drop other bytes along with the cut; only a
            // larger sum would mean bytes that were not in the buffer.
            Check(buffer.Size() + line->Size() <= before, "FuzzTrsII: the cut line is not from the buffer");
            if (CheckLine(*line)) {
                std::string text = line->ToString();
                // A terminator (13 or 3) would fail this test too, so CheckLine must have taken it
                // off the line.
                for (const char c : text)
                    Check(c == '\t' || static_cast<unsigned char>(c) >= 32,
                        "FuzzTrsII: a checked line kept a control byte");
                const std::string address = TrsIITakeAddress(text, "STATION");
                Check(address.find('"') == std::string::npos, "FuzzTrsII: an address kept its quotes");
                const std::vector<std::string> fields = TrsIIFields(text);
                // A line of one field passes an empty status, which must still give a code in the
                // range below.
                const std::uint8_t code = TrsIIAnswerCode(fields.size() > 1 ? fields[1] : std::string());
                Check(
                    code >= 1 && code <= 17 && code != 3 && code != 12, "FuzzTrsII: a status gave an impossible code");
            }
            continue;
        }
        // No cut but a smaller buffer means bytes were discarded, so another pass may find a line.
        // An unchanged size would repeat for ever.
        if (buffer.Size() == before) break; // a partial line waits for more
    }
}

// Every line the station sent sums to a multiple of 64, apart from the wake-up switch (blanks, ETX, then
// ESC "W" and two digits).
void CheckSentLines(std::string_view sent)
{
    std::string line;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const char c = static_cast<char>(static_cast<unsigned char>(sent[i]) & 0x7F);
        if (c == '\x1b') {
            // With the loop's own increment this passes four bytes: ESC, the letter and the two
            // digits. They stay out of the sum of the line being gathered.
            i += 3;
            continue;
        }
        if (c != '\r' && c != '\x03') {
            line += c;
            continue;
        }
        unsigned sum = 0;
        for (const char b : line) sum += static_cast<unsigned char>(b);
        // The sum leaves out the terminator: "A" (65) followed by "?" (63) gives 128 and passes. A
        // blank or empty line is exempt.
        Check(line.find_first_not_of(' ') == std::string::npos || sum % 64 == 0,
            "FuzzTrsII: the station sent a line with a bad check");
        line.clear();
    }
}

} // namespace

void FuzzTrsII(std::span<const std::uint8_t> bytes)
{
    TFuzzPieces pieces(bytes);
    FuzzSplitter(pieces.stream);

    (void)RegisterTrsIIProtocols(ProtocolRegistry());
    TFuzzClock clock;
    TFuzzSite site;
    auto* connection
        = static_cast<TNodConnexion*>(TNod::Create(TNodConnexionAbstract::StaticClass(), "UNIT", *site.net));
    const std::uint8_t protocol = pieces.step % 2 == 1 ? kProtocolTrsIIPlus : kProtocolTrsII;
    connection->Setup(false, 4, ":", "", "", protocol, TCnxKind::Customer);
    ConnParams params;
    params.ProtocolId = protocol;
    params.Kind = TCnxKind::Customer;
    // The network takes ownership of the channel, so this reference must not be used after Reap.
    auto& channel = static_cast<TFuzzCv&>(site.net->AdoptChannel(std::make_unique<TFuzzCv>(params)));
    if (channel.Open(connection, params) != TStatus::Ok) return;
    std::string sent;
    const auto tick = [&] {
        clock.Advance(10);
        const bool alive = channel.Tick();
        sent += channel.sent;
        channel.sent.clear();
        // The session is looked up again at each tick, and only on a live channel; a null result
        // skips the checks.
        if (auto* session = alive ? dynamic_cast<TSocketTrsII*>(channel.Socket()) : nullptr) {
            Check(session->QueueLength() <= TSocketTrsII::kQueueMax, "FuzzTrsII: the queue passed 100 requests");
            Check(session->Sequence() >= -1 && session->Sequence() <= TSocketTrsII::kSequenceMax,
                "FuzzTrsII: a sequence number out of 0..50,000");
        }
        return alive;
    };
    // The wake-up switch, then the identification goes out and waits; every other request queues behind.
    for (int n = 0; n < 250 && tick(); ++n) {
        auto* session = dynamic_cast<TSocketTrsII*>(channel.Socket());
        if (session == nullptr || !session->Pending()) continue;
        if (auto* start = session->FindItem<TItemStart>())
            for (std::int32_t request = TStartRequest::Ref; request <= TStartRequest::Cancel + 1; ++request)
                start->Request(request, false);
        break;
    }
    // The unit answers in lock-step: a line (up to its LF), then the ticks until the station asks again.
    // What the handler leaves in the receive buffer waits for the next arrival, as on the media channels.
    TBuffer received;
    const auto deliver = [&](std::string_view piece) {
        if (!channel.Alive()) return false;
        received.AddStr(piece);
        (void)channel.OnReceive(received);
        Check(received.Size() <= TMessagerieTrsII::kReceiveMax + piece.size(),
            "FuzzTrsII: the receive buffer passed its cap");
        return channel.Alive();
    };
    FuzzLockStep(pieces, 300, deliver, tick, [&] { return sent.size(); });
    // Up to 64 more ticks collect what the session still has to send before the lines are checked.
    for (int n = 0; n < 64 && channel.Alive(); ++n)
        if (!tick()) break;
    CheckSentLines(sent);
    if (channel.Alive()) channel.Close(TStatus::End);
    site.net->Reap();
}

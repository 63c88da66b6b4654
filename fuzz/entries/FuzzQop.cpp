/*
 * Runs arbitrary bytes through the QOP receiving code at two depths. The frame entry hands each
 * piece of the input to three separate checks: cutting and reassembly with a round trip through
 * the fragmenter, the handler's reception beside the step-by-step one, and the one-pass codec
 * beside the two-pass one. The session entry builds a site with a connection, logs in, then
 * alternates between feeding and ticking while it gathers what the program sends. That output is
 * cut into frames only at the end, so a frame spread over several ticks is still seen whole.
 */
#include "entries/FuzzQop.h"

#include "comm/Net_Connexion.h"
#include "comm/Net_Protocol.h"
#include "entries/FuzzLink.h"
#include "kernel/K2Frame.h"
#include "platform/os/Check.h"
#include "qop/Mess_QOP.h"
#include "qopframe/QopFrame.h"

#include <string>
#include <string_view>

namespace {

// Every frame in the bytes the program sent decodes: sound CRC and stuffing, a fragment header.
void CheckSentFrames(std::string_view sent)
{
    TBuffer input;
    input.AddStr(sent);
    TBuffer frame;
    for (;;) {
        const TQopCut cut = QopCutFrame(input, frame);
        if (cut == TQopCut::NeedMore) break;
        if (cut == TQopCut::Dropped) {
            // Only the escape ("  ESC W20") travels unframed, and it holds no STX.
            continue;
        }
        TQopFragment fragment;
        Check(QopParseFragment(frame.Bytes(), fragment), "FuzzQop: the program sent a fragment without a header");
    }
}

// The input and the reassembly belong to the caller and live on between calls, so a frame or
// message split over two pieces is finished by a later call. The count of messages only serves to
// vary the frame size of the round trip.
void TakeFrames(TBuffer& input, TQopReassembly& reassembly, std::size_t& messages)
{
    TBuffer frame;
    for (;;) {
        const std::size_t before = input.Size();
        const TQopCut cut = QopCutFrame(input, frame);
        Check(input.Size() <= before, "FuzzQop: the cutter grew its input");
        if (cut == TQopCut::NeedMore) break;
        if (cut == TQopCut::Dropped) continue;
        // The STX and ETX around a frame are consumed but not handed out, hence the 2: a frame of
        // 10 bytes needs at least 12 bytes of input.
        Check(frame.Size() + 2 <= before, "FuzzQop: a frame longer than the bytes it came from");
        TQopFragment fragment;
        if (!QopParseFragment(frame.Bytes(), fragment)) continue;
        // The payload is an offset into the frame. It has to be checked before the subspan below,
        // whose behaviour is undefined for an offset past the end.
        Check(fragment.payload <= frame.Size(), "FuzzQop: a payload past the frame");
        const TQopTake take = reassembly.Take(fragment, frame.Bytes().subspan(fragment.payload));
        Check(reassembly.Message().Size() <= kQopMessageMax, "FuzzQop: a message passed its cap");
        if (take != TQopTake::Complete) continue;
        ++messages;
        // A last fragment with nothing in it completes an empty message, which the handler drops and no
        // sender makes (a message always has its header byte): nothing to frame again.
        if (reassembly.Message().IsEmpty()) {
            reassembly.Reset();
            continue;
        }
        // The program's fragmenter gives the same message back, whatever the frame size.
        TBuffer framed;
        // The count was raised just above, so the first message is framed at the minimum plus 1,
        // the 199th at the minimum plus 199 and the 200th at the minimum itself.
        QopFrameMessage(reassembly.Message().Bytes(), TQopAnnouncement::WhenFragmented,
            kQopMinMaxFrame + static_cast<int>(messages % 200), framed);
        TQopReassembly again;
        TBuffer frame2;
        // Starts as Dropped so that a fragmenter that writes no frame at all fails the check after
        // the loop.
        TQopTake last = TQopTake::Dropped;
        while (QopCutFrame(framed, frame2) == TQopCut::Frame) {
            TQopFragment f;
            Check(QopParseFragment(frame2.Bytes(), f), "FuzzQop: the fragmenter wrote a bad header");
            last = again.Take(f, frame2.Bytes().subspan(f.payload));
        }
        Check(last == TQopTake::Complete && again.Message().SameAs(&reassembly.Message()),
            "FuzzQop: a message framed again did not come back whole");
        // Only after the comparison, which still reads the message; the next fragment must then
        // start from an empty reassembly.
        reassembly.Reset();
    }
}

// The handler's reception (a fragment's message bytes unstuffed straight after the message) and the cutter,
// QopParseFragment and Take, in step over the same input: the same frames, fragments and messages.
struct TReceptionPair {
    // Unread bytes start at the offset beside each buffer. Only what remains after the offsets is
    // compared, so the two sides need not stand at the same position.
    TBuffer input;
    std::size_t from = 0;
    TQopReassembly reassembly;
    TBuffer simpleInput;
    std::size_t simpleFrom = 0;
    // Used by the step-by-step side alone. The other side keeps its cut frame inside the
    // reassembly, which is why ParseCut and TakeCut are given no frame.
    TBuffer frame;
    TQopReassembly simple;

    void Take(std::string_view piece)
    {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
        const TStatus appended = QopAppendInput(input, from, bytes);
        Check(appended == QopAppendInput(simpleInput, simpleFrom, bytes), "FuzzQop: the reception kept other bytes");
        if (appended != TStatus::Ok) {
            // As the handler: what passes the cap is dropped whole.
            input.Clear();
            // The offset must return to zero with the cleared buffer: a substr starting past the
            // end of the view would throw.
            from = 0;
            simpleInput.Clear();
            simpleFrom = 0;
        }
        for (;;) {
            // Both sides cut before any result is acted on, so a disagreement shows at the first
            // frame where it occurs.
            const TQopCut cut = reassembly.Cut(input, from);
            Check(cut == QopCutFrame(simpleInput, simpleFrom, frame), "FuzzQop: the reception cut another frame");
            Check(input.View().substr(from) == simpleInput.View().substr(simpleFrom),
                "FuzzQop: the reception left other bytes");
            if (cut == TQopCut::NeedMore) break;
            if (cut == TQopCut::Dropped) continue;
            TQopFragment fragment;
            TQopFragment simpleFragment;
            const bool parsed = reassembly.ParseCut(fragment);
            Check(
                parsed == QopParseFragment(frame.Bytes(), simpleFragment), "FuzzQop: the reception read other headers");
            if (!parsed) continue;
            Check(fragment.number == simpleFragment.number && fragment.more == simpleFragment.more
                    && fragment.announced == simpleFragment.announced
                    && fragment.announcedSize == simpleFragment.announcedSize,
                "FuzzQop: the reception read another fragment");
            // Compared after each fragment and not just on completion, so partly built messages
            // and the next expected number have to agree too.
            const TQopTake take = reassembly.TakeCut(fragment);
            Check(take == simple.Take(simpleFragment, frame.Bytes().subspan(simpleFragment.payload))
                    && reassembly.Message().SameAs(&simple.Message()) && reassembly.Expected() == simple.Expected(),
                "FuzzQop: the reception took another message");
            if (take == TQopTake::Complete) {
                // Both sides restart together; resetting one alone would make the next comparison
                // of messages fail.
                reassembly.Reset();
                simple.Reset();
            }
        }
    }
};

// The one-pass stuffing and unescaping with the CRC beside them against the two passes they replace.
void CheckOnePassCodec(std::string_view piece)
{
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    // An escaped byte becomes two, so stuffing at most doubles the piece: 3 bytes give at most 6,
    // and the buffer has 7. Unescaping never needs more than that.
    std::string plain(2 * piece.size() + 1, '\0');
    std::string onePass(2 * piece.size() + 1, '\0');
    auto* plainOut = reinterpret_cast<std::uint8_t*>(plain.data());
    auto* onePassOut = reinterpret_cast<std::uint8_t*>(onePass.data());
    std::uint16_t crc = kCrc16Ones;
    std::size_t n = StuffTo(bytes, plainOut, kDle, kStx, kEtx, kStuffOffset);
    // The CRC here covers the bytes before stuffing, so the reference is computed over the piece
    // and not over the stuffed output.
    Check(StuffCrc16To(bytes, onePassOut, kDle, kStx, kEtx, kStuffOffset, crc) == n
            && plain.compare(0, n, onePass, 0, n) == 0 && crc == Crc16Update(kCrc16Ones, bytes),
        "FuzzQop: the one-pass stuffing differs");
    bool whole = true;
    bool onePassWhole = true;
    // The one-pass functions update the CRC in place, so it must start again from its initial
    // value before the second comparison.
    crc = kCrc16Ones;
    n = UnescapeTo(bytes, plainOut, kDle, kStuffOffset, whole);
    // In this direction the CRC covers the unescaped output, hence the reference over the first n
    // bytes of the plain buffer. Both buffers still hold older bytes beyond n, which the
    // comparison leaves out.
    Check(UnescapeCrc16To(bytes, onePassOut, kDle, kStuffOffset, onePassWhole, crc) == n
            && plain.compare(0, n, onePass, 0, n) == 0 && whole == onePassWhole
            && crc == Crc16Update(kCrc16Ones, { plainOut, n }),
        "FuzzQop: the one-pass unescaping differs");
}

} // namespace

void FuzzQopFrames(std::span<const std::uint8_t> bytes)
{
    TFuzzPieces pieces(bytes);
    TBuffer input;
    TQopReassembly reassembly;
    std::size_t messages = 0;
    TReceptionPair pair;
    for (std::string_view piece = pieces.Next(); !piece.empty(); piece = pieces.Next()) {
        input.AddStr(piece);
        TakeFrames(input, reassembly, messages);
        pair.Take(piece);
        CheckOnePassCodec(piece);
    }
    std::string shown(pieces.stream);
    Check(QopShownBytes(shown) <= shown.size(), "FuzzQop: the monitor shows more than the block");
}

void FuzzQopSession(std::span<const std::uint8_t> bytes)
{
    TFuzzPieces pieces(bytes);
    (void)RegisterQopProtocols(ProtocolRegistry());
    TFuzzClock clock;
    TFuzzSite site;
    auto* connection
        = static_cast<TNodConnexion*>(TNod::Create(TNodConnexionAbstract::StaticClass(), "PEER", *site.net));
    connection->Setup(false, 4, ":", "", "", kProtocolQOP, TCnxKind::Customer);
    ConnParams params;
    params.ProtocolId = kProtocolQOP;
    params.Kind = TCnxKind::Customer;
    auto& channel = static_cast<TFuzzCv&>(site.net->AdoptChannel(std::make_unique<TFuzzCv>(params)));
    if (channel.Open(connection, params) != TStatus::Ok) return;
    std::string sent;
    // Advances the clock and runs the channel once, then moves its output to the gathered bytes so
    // that nothing is counted twice. The socket is looked at only while the channel is alive.
    const auto tick = [&] {
        clock.Advance(10);
        const bool alive = channel.Tick();
        sent += channel.sent;
        channel.sent.clear();
        if (auto* session = alive ? dynamic_cast<TSocketQOP*>(channel.Socket()) : nullptr) {
            Check(session->Sequence() <= 15, "FuzzQop: a sequence number beyond 15");
            Check(static_cast<int>(session->State()) <= static_cast<int>(TQopState::Waiting), "FuzzQop: a lost state");
            Check(session->Access() <= 2, "FuzzQop: an access level beyond 2");
        }
        return alive;
    };
    const auto message = [&](std::string_view body) {
        TBuffer framed;
        QopFrameMessage(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()),
            TQopAnnouncement::WhenFragmented, 1024, framed);
        return channel.Feed(framed.View());
    };
    // The peer logs in as the administrator.
    std::string ping = "\x81";
    // Each text follows its length byte, here 4 for the four letters of PEER; the zero at the end
    // is an empty text.
    ping += static_cast<char>(4);
    ping += "PEER";
    const std::string login = "Admin:" + std::string(kFuzzAdminPassword);
    ping += static_cast<char>(login.size());
    ping += login;
    ping += '\0';
    if (!message(ping)) return;
    // Up to five ticks let the login be handled before the first message of the input arrives.
    for (int n = 0; n < 5 && tick(); ++n) { }
    // Each piece is one message; then the whole stream raw.
    for (std::string_view piece = pieces.Next(); !piece.empty() && channel.Alive(); piece = pieces.Next()) {
        if (!message(piece)) break;
        // The bound is inclusive, so a tick count of 0 still gives three ticks per message.
        for (int n = 0; n <= pieces.ticks + 2 && tick(); ++n) { }
    }
    if (channel.Alive() && channel.Feed(pieces.stream))
        for (int n = 0; n < 64 && tick(); ++n) { }
    CheckSentFrames(sent);
    if (channel.Alive()) channel.Close(TStatus::End);
    site.net->Reap();
}

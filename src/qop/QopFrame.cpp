/*
 * Turns protocol messages into checksummed, byte-stuffed frames and back, and words their codes
 * for traces. On the way out, QopNextFrame cuts one fragment per call from a message, and
 * QopFrameMessage repeats it to the end. On the way in, QopCutFrame lifts a frame out of the
 * received bytes, QopParseFragment reads its fragment header, and TQopReassembly joins payloads in
 * number order. Progress lives in the caller's buffers and fragment counter or in the reassembly
 * object, so one message must be finished or reset before the next begins.
 */
#include "qop/QopFrame.h"

#include "kernel/K2ByteReader.h"
#include "kernel/K2Frame.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Indexed by message code, so the order is fixed by the protocol. Entry 0 doubles as the answer
// for codes past the table, and the padding to 15 characters keeps trace columns aligned.
constexpr std::array<std::string_view, 16> kMessageNames {
    "QOP_?          ",
    "QOP_ReadQOD    ",
    "QOP_WriteQOD   ",
    "QOP_ReadValue  ",
    "QOP_WriteValue ",
    "QOP_LinkStart  ",
    "QOP_LinkValue  ",
    "QOP_LinkStop   ",
    "QOP_Ping       ",
    "QOP_Edite      ",
    "QOP_Agent      ",
    "QOP_Pong       ",
    "QOP_LinkAck    ",
    "QOP_RepValue   ",
    "QOP_RepQOD     ",
    "QOP_Status     ",
};

constexpr std::array<std::string_view, 10> kStatusNames {
    "QOP_Ok",
    "QOP_Busy",
    "QOP_NotFound",
    "QOP_NotPermiss",
    "QOP_ErrSeq",
    "QOP_TooBig",
    "QOP_TimeLimit",
    "QOP_FullSyncro",
    "QOP_ErrTrame",
    "QOP_ErrProcess",
};

constexpr std::array<std::string_view, 19> kEditNames {
    "",
    "ChildCreate",
    "Kill",
    "Rename",
    "Duplique",
    "MoveFirst",
    "MovePrev",
    "MoveNext",
    "MoveLast",
    "Changed",
    "GetClass",
    "GetClassFamille",
    "GetClassStructure",
    "GetValue",
    "GetValueFamille",
    "GetValueStructure",
    "PutValue",
    "PublicSet",
    "PublicClear",
};

// Least significant byte first, as ReadU32LE expects on the receiving side: 300 goes out as 2C 01
// 00 00.
void AddU32LE(TBuffer& buffer, std::uint32_t value)
{
    const std::uint8_t bytes[4] = { static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24) };
    buffer.Append(bytes, 4);
}

} // namespace

std::string_view QopMessageName(std::uint8_t code)
{
    return code < kMessageNames.size() ? kMessageNames[code] : kMessageNames[0];
}

std::string_view QopStatusName(std::uint8_t status)
{
    return status < kStatusNames.size() ? kStatusNames[status] : "?";
}

// Starts from all letters in lower case and raises the one at each set bit's position: 0x81 gives
// "[Ac--nosR]". Bits 0x04 and 0x08 have no letter and leave the text unchanged.
std::string QopFlagsText(std::uint8_t flags)
{
    std::string text = "[ac--nosr]";
    constexpr std::array<std::pair<std::uint8_t, std::size_t>, 6> kBits { { { 0x01, 1 }, { 0x02, 2 }, { 0x10, 5 },
        { 0x20, 6 }, { 0x40, 7 }, { 0x80, 8 } } };
    for (const auto& [bit, at] : kBits)
        if ((flags & bit) != 0) text[at] = static_cast<char>(text[at] - 'a' + 'A');
    return text;
}

std::string_view QopEditName(std::uint8_t action) { return action < kEditNames.size() ? kEditNames[action] : ""; }

// The sequence is shown modulo 100 to stay two digits wide: sequence 205 with code 8 starts "05
// QOP_Ping".
std::string QopTracePrefix(std::uint8_t sequence, std::uint8_t code)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02u ", static_cast<unsigned>(sequence % 100));
    return std::string(digits).append(QopMessageName(code));
}

// ---- sending ----------------------------------------------------------------------------------------------

int QopUsableFrame(int maxFrame)
{
    // Zero or a negative size selects the default; a positive one is raised to the minimum, which
    // keeps the limit computed below from shrinking under it.
    if (maxFrame <= 0) return kQopDefaultMaxFrame;
    return std::max(maxFrame, kQopMinMaxFrame);
}

// Worst-case room for header and payload: STX and ETX take 2 bytes, stuffing can double everything
// between them, and the CRC takes 2 bytes before stuffing. For a usable frame of 256 that is 254 /
// 2 - 2 = 125; 125 + 2 bytes doubled, plus 2, is 256 again.
int QopFragmentLimit(int maxFrame) { return ((QopUsableFrame(maxFrame) - 2) / 2) - 2; }

// The position in the message is outgoing's read position, and fragment holds the next number. The
// caller starts with fragment at 0 and passes both back untouched until sent.last; frame is
// overwritten on each call.
TQopSent QopNextFrame(
    TBuffer& outgoing, std::uint32_t& fragment, TQopAnnouncement announcement, int maxFrame, TBuffer& frame)
{
    TQopSent sent;
    frame.Clear();
    const std::size_t total = outgoing.Size();
    const std::size_t start = outgoing.ReadPos();
    // Nothing left to send: the frame stays empty and last is set, so a caller's loop ends even
    // for an empty message.
    if (start >= total) {
        fragment = 0;
        sent.last = true;
        return sent;
    }
    const std::size_t remaining = total - start;
    auto limit = static_cast<std::size_t>(QopFragmentLimit(maxFrame));
    if (fragment == 0 && (announcement == TQopAnnouncement::Always || total > limit)) {
        frame.AddByte(kQopAnnounce);
        AddU32LE(frame, static_cast<std::uint32_t>(total));
        limit -= kQopAnnounceSize;
        sent.announced = true;
        sent.announcedSize = static_cast<std::uint32_t>(total);
    }
    // A fragment number past 22 bits cannot be written: the message is cut short there. No message the
    // program builds comes near it (kQopMessageMax is far below).
    const std::uint32_t number = std::min(fragment, kQopFragmentMax);
    const std::size_t headerAt = frame.Size();
    if (number <= 63) {
        frame.AddByte(static_cast<std::uint8_t>(number));
        limit -= 1;
    } else {
        // The long form spreads 22 bits over three bytes, high bits first: number 300 leaves 0 in
        // the low six bits of the first byte, then 1 and 44.
        frame.AddByte(static_cast<std::uint8_t>(kQopLongHeader | ((number >> 16) & 0x3F)));
        frame.AddByte(static_cast<std::uint8_t>(number >> 8));
        frame.AddByte(static_cast<std::uint8_t>(number));
        limit -= 3;
    }
    std::size_t take = remaining;
    if (remaining > limit) {
        // The flag is patched in afterwards because whether more follows depends on the limit left
        // once the header's own length is known. With a limit of 125, fragment 1 carries at most
        // 124 payload bytes.
        frame.Data()[headerAt] |= kQopMore;
        take = limit;
        ++fragment;
    } else {
        fragment = 0;
    }
    frame.Append(outgoing.Data() + start, take);
    // The CRC covers the unstuffed bytes and is then stuffed with them, so the receiver must
    // unescape before checking it.
    AddCRC16(frame, TCrc16Start::Ones);
    Frame(frame, kDle, kStx, kEtx, kStuffOffset);
    outgoing.Seek(start + take);
    sent.last = start + take >= total;
    if (sent.last) fragment = 0;
    return sent;
}

// Appends to frames without clearing it, so several messages can be gathered in one buffer.
void QopFrameMessage(
    std::span<const std::uint8_t> message, TQopAnnouncement announcement, int maxFrame, TBuffer& frames)
{
    TBuffer outgoing(message.size() + 1, 1024);
    outgoing.Append(message);
    outgoing.Seek(0);
    TBuffer frame(static_cast<std::size_t>(QopUsableFrame(maxFrame)) + 16, 1024);
    std::uint32_t fragment = 0;
    for (;;) {
        const TQopSent sent = QopNextFrame(outgoing, fragment, announcement, maxFrame, frame);
        frames.AddBuffer(&frame);
        if (sent.last) break;
    }
}

// ---- receiving --------------------------------------------------------------------------------------------

TQopCut QopCutFrame(TBuffer& input, TBuffer& frame)
{
    frame.Clear();
    std::size_t etx = 0;
    // Without an ETX the bytes are kept for the next call, unless they exceed kQopInputMax; then
    // all are discarded, which bounds the input on a line that never ends a frame.
    if (!input.FindByte(kEtx, 0, etx)) {
        if (input.Size() > kQopInputMax) {
            input.Clear();
            return TQopCut::Dropped;
        }
        return TQopCut::NeedMore;
    }
    const std::span<const std::uint8_t> bytes = input.Bytes().first(etx);
    // A frame starts at its STX, which stuffing keeps out of every frame's inside: an earlier STX before
    // this ETX began a frame that was cut short (a line that dropped bytes), and what follows it up to the
    // last STX is lost with it, not taken for the start of this frame.
    const auto stx = std::find(bytes.rbegin(), bytes.rend(), kStx);
    if (stx == bytes.rend()) {
        input.Delete(0, etx + 1, TFit::Loose);
        return TQopCut::Dropped;
    }
    // The reverse iterator's distance is the index just after the STX: with the STX at index 1 it
    // gives 2.
    const auto from = static_cast<std::size_t>(bytes.rend() - stx);
    frame.Append(bytes.data() + from, etx - from);
    // The input is consumed through the ETX before the checks, so a damaged frame cannot be met
    // again and the next call goes on behind it.
    input.Delete(0, etx + 1, TFit::Loose);
    if (!Unescape(frame, kDle, kStuffOffset) || frame.Size() < 3 || !CheckCRC16(frame, TCrc16Start::Ones)) {
        frame.Clear();
        return TQopCut::Dropped;
    }
    return TQopCut::Frame;
}

// Returns false when the bytes end inside the announcement or header; payload is the offset of the
// first byte after them. Should announcements repeat, the last size counts.
bool QopParseFragment(std::span<const std::uint8_t> bytes, TQopFragment& fragment)
{
    fragment = TQopFragment {};
    TByteReader reader(bytes);
    std::uint8_t first = 0;
    for (;;) {
        if (!reader.ReadU8(first)) return false;
        if (first != kQopAnnounce) break;
        std::uint32_t size = 0;
        if (!reader.ReadU32LE(size)) return false;
        fragment.announced = true;
        fragment.announcedSize = size;
    }
    fragment.more = (first & kQopMore) != 0;
    if ((first & kQopLongHeader) == 0) {
        fragment.number = first & 0x3F;
    } else {
        std::uint8_t middle = 0;
        std::uint8_t low = 0;
        if (!reader.ReadU8(middle) || !reader.ReadU8(low)) return false;
        fragment.number
            = (static_cast<std::uint32_t>(first & 0x3F) << 16) | (static_cast<std::uint32_t>(middle) << 8) | low;
    }
    fragment.payload = reader.Pos();
    return true;
}

TQopReassembly::TQopReassembly()
    : m_message(1024, 4096)
{ }

void TQopReassembly::Reset()
{
    m_message.Clear();
    m_expected = 0;
}

// Fragments must arrive numbered 0, 1, 2 and so on. A gap, a repeat or a failed append discards
// what was gathered, together with the fragment at hand, and waits for number 0.
TQopTake TQopReassembly::Take(const TQopFragment& fragment, std::span<const std::uint8_t> payload)
{
    if (fragment.number != m_expected) {
        Reset();
        return TQopTake::Dropped;
    }
    if (m_message.TryAppend(payload.data(), payload.size(), kQopMessageMax) != TStatus::Ok) {
        Reset();
        return TQopTake::Dropped;
    }
    if (fragment.more) {
        ++m_expected;
        return TQopTake::Partial;
    }
    // Just the number restarts here; the finished message stays in m_message. Take does not clear
    // it, so Reset must come before the next message's first fragment.
    m_expected = 0;
    return TQopTake::Complete;
}

// ---- traces -----------------------------------------------------------------------------------------------

std::size_t QopShownBytes(std::string_view bytes)
{
    // Each frame is looked at from its STX: the first few bytes unstuffed are enough to see the fragment
    // header and, in fragment 0, the message header.
    for (std::size_t at = bytes.find(static_cast<char>(kStx)); at != std::string_view::npos;
         at = bytes.find(static_cast<char>(kStx), at + 1)) {
        std::array<std::uint8_t, 12> head {};
        std::size_t n = 0;
        for (std::size_t r = at + 1; r < bytes.size() && n < head.size(); ++r) {
            auto b = static_cast<std::uint8_t>(bytes[r]);
            // Either byte ends the frame, so bytes of a following frame are never read as part of
            // this header.
            if (b == kEtx || b == kStx) break;
            if (b == kDle) {
                if (r + 1 >= bytes.size()) break;
                b = static_cast<std::uint8_t>(static_cast<std::uint8_t>(bytes[++r]) - kStuffOffset);
            }
            head[n++] = b;
        }
        TQopFragment fragment;
        if (!QopParseFragment(std::span<const std::uint8_t>(head.data(), n), fragment)) {
            // Too little to tell: a Ping may hide behind it.
            if (n < head.size()) return at + 1;
            continue;
        }
        // A later fragment may carry the rest of a Ping's login.
        if (fragment.number != 0) return at + 1;
        if (fragment.payload >= n || QopCodeOf(head[fragment.payload]) == TQopCode::Ping) return at + 1;
    }
    // No frame gave cause to stop, so the whole text may be shown; the earlier returns end it
    // right after the STX of the frame in question.
    return bytes.size();
}

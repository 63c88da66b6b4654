#include "qopframe/QopFrame.h"

#include "kernel/K2ByteReader.h"
#include "kernel/K2Frame.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace {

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

} // namespace

std::string_view QopMessageName(std::uint8_t code)
{
    return code < kMessageNames.size() ? kMessageNames[code] : kMessageNames[0];
}

std::string_view QopStatusName(std::uint8_t status)
{
    return status < kStatusNames.size() ? kStatusNames[status] : "?";
}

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

std::string QopTracePrefix(std::uint8_t sequence, std::uint8_t code)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02u ", static_cast<unsigned>(sequence % 100));
    return std::string(digits).append(QopMessageName(code));
}

// ---- sending ----------------------------------------------------------------------------------------------

int QopUsableFrame(int maxFrame)
{
    if (maxFrame <= 0) return kQopDefaultMaxFrame;
    return std::max(maxFrame, kQopMinMaxFrame);
}

int QopFragmentLimit(int maxFrame) { return ((QopUsableFrame(maxFrame) - 2) / 2) - 2; }

namespace {

// Cuts the fragment of `message` that starts at `start` (before its end), frames it and appends the frame to
// `out`; answers the number of message bytes it carries. The headers (announcement, fragment header) are put
// together here; the message bytes are read where they lie, checked and stuffed straight into the frame.
std::size_t AppendNextFrame(std::span<const std::uint8_t> message, std::size_t start, std::uint32_t& fragment,
    TQopAnnouncement announcement, int maxFrame, TBuffer& out, TQopSent& sent)
{
    const std::size_t total = message.size();
    const std::size_t remaining = total - start;
    auto limit = static_cast<std::size_t>(QopFragmentLimit(maxFrame));
    std::array<std::uint8_t, kQopAnnounceSize + 3> head {};
    std::size_t headSize = 0;
    if (fragment == 0 && (announcement == TQopAnnouncement::Always || total > limit)) {
        const auto size = static_cast<std::uint32_t>(total);
        head[headSize++] = kQopAnnounce;
        for (int shift = 0; shift < 32; shift += 8) head[headSize++] = static_cast<std::uint8_t>(size >> shift);
        limit -= kQopAnnounceSize;
        sent.announced = true;
        sent.announcedSize = size;
    }
    // A fragment number past 22 bits cannot be written: the message is cut short there. No message the
    // program builds comes near it (kQopMessageMax is far below).
    const std::uint32_t number = std::min(fragment, kQopFragmentMax);
    const std::size_t headerAt = headSize;
    if (number <= 63) {
        head[headSize++] = static_cast<std::uint8_t>(number);
        limit -= 1;
    } else {
        head[headSize++] = static_cast<std::uint8_t>(kQopLongHeader | ((number >> 16) & 0x3F));
        head[headSize++] = static_cast<std::uint8_t>(number >> 8);
        head[headSize++] = static_cast<std::uint8_t>(number);
        limit -= 3;
    }
    std::size_t take = remaining;
    if (remaining > limit) {
        head[headerAt] |= kQopMore;
        take = limit;
        ++fragment;
    } else {
        fragment = 0;
    }
    const std::span<const std::uint8_t> headBytes(head.data(), headSize);
    const std::span<const std::uint8_t> payload = message.subspan(start, take);
    // STX, everything doubled at worst, ETX; the CRC runs over the message bytes as they are stuffed.
    const std::size_t at = out.Size();
    out.SetSize(at + 2 * (headSize + take + 2) + 2, TFit::Loose);
    std::uint8_t* to = out.Data() + at;
    std::size_t w = 0;
    to[w++] = kStx;
    std::uint16_t crc = Crc16Update(kCrc16Ones, headBytes);
    w += StuffTo(headBytes, to + w, kDle, kStx, kEtx, kStuffOffset);
    w += StuffCrc16To(payload, to + w, kDle, kStx, kEtx, kStuffOffset, crc);
    const std::array<std::uint8_t, 2> crcBytes { static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8) };
    w += StuffTo(crcBytes, to + w, kDle, kStx, kEtx, kStuffOffset);
    to[w++] = kEtx;
    out.SetSize(at + w, TFit::Loose);
    sent.last = start + take >= total;
    if (sent.last) fragment = 0;
    return take;
}

} // namespace

TQopSent QopNextFrame(
    TBuffer& outgoing, std::uint32_t& fragment, TQopAnnouncement announcement, int maxFrame, TBuffer& frame)
{
    TQopSent sent;
    frame.Clear();
    const std::size_t start = outgoing.ReadPos();
    if (start >= outgoing.Size()) {
        fragment = 0;
        sent.last = true;
        return sent;
    }
    const std::size_t taken = AppendNextFrame(outgoing.Bytes(), start, fragment, announcement, maxFrame, frame, sent);
    outgoing.Seek(start + taken);
    return sent;
}

void QopFrameMessage(
    std::span<const std::uint8_t> message, TQopAnnouncement announcement, int maxFrame, TBuffer& frames)
{
    // Frame after frame from the message where it lies, each appended to the others.
    std::uint32_t fragment = 0;
    for (std::size_t at = 0; at < message.size();) {
        TQopSent sent;
        at += AppendNextFrame(message, at, fragment, announcement, maxFrame, frames, sent);
    }
}

// ---- receiving --------------------------------------------------------------------------------------------

namespace {

// Where the next frame of the unread input lies: its ETX, and the last STX before it. A frame starts at its
// STX, which stuffing keeps out of every frame's inside: an earlier STX before this ETX began a frame that was
// cut short (a line that dropped bytes), and what follows it up to the last STX is lost with it, not taken for
// the start of this frame.
struct TQopBounds {
    std::span<const std::uint8_t> unread;
    std::size_t etx = 0;
    const void* stxAt = nullptr; // nil: no STX before the ETX
};

// Nothing when a frame's ETX is there (bounds filled); else NeedMore, or Dropped when the bytes waiting for an
// ETX pass the input's cap (the input emptied, as when it is all read).
std::optional<TQopCut> QopFindBounds(
    TBuffer& input, std::size_t& from, TQopBounds& bounds, std::size_t inputMax = kQopInputMax)
{
    if (from >= input.Size()) {
        input.Clear();
        from = 0;
        return TQopCut::NeedMore;
    }
    bounds.unread = input.Bytes().subspan(from);
    const void* etxAt = std::memchr(bounds.unread.data(), kEtx, bounds.unread.size());
    if (etxAt == nullptr) {
        if (bounds.unread.size() > inputMax) {
            input.Clear();
            from = 0;
            return TQopCut::Dropped;
        }
        return TQopCut::NeedMore;
    }
    bounds.etx = static_cast<std::size_t>(static_cast<const std::uint8_t*>(etxAt) - bounds.unread.data());
    bounds.stxAt = bounds.etx == 0 ? nullptr : ::memrchr(bounds.unread.data(), kStx, bounds.etx);
    return std::nullopt;
}

// The bytes up to the frame's ETX are used. They stay in the buffer until it is all read: moving the unread
// bytes down here would move a buffer holding many frames again and again. QopAppendInput takes their room
// back when new bytes need it.
void QopUseThrough(TBuffer& input, std::size_t& from, std::size_t etx)
{
    from += etx + 1;
    if (from == input.Size()) {
        input.Clear();
        from = 0;
    }
}

} // namespace

TQopCut QopCutFrame(TBuffer& input, std::size_t& from, TBuffer& frame)
{
    frame.Clear();
    TQopBounds bounds;
    if (const std::optional<TQopCut> none = QopFindBounds(input, from, bounds)) return *none;
    const std::span<const std::uint8_t> unread = bounds.unread;
    const std::size_t etx = bounds.etx;
    const void* stxAt = bounds.stxAt;
    bool whole = false;
    if (stxAt != nullptr) {
        const auto begin = static_cast<std::size_t>(static_cast<const std::uint8_t*>(stxAt) - unread.data()) + 1;
        frame.SetSize(etx - begin, TFit::Loose);
        whole = true;
        frame.SetSize(
            UnescapeTo(unread.subspan(begin, etx - begin), frame.Data(), kDle, kStuffOffset, whole), TFit::Loose);
    }
    QopUseThrough(input, from, etx);
    if (stxAt == nullptr) return TQopCut::Dropped;
    if (!whole || frame.Size() < 3 || !CheckCRC16(frame, TCrc16Start::Ones)) {
        frame.Clear();
        return TQopCut::Dropped;
    }
    return TQopCut::Frame;
}

TQopCut QopCutFrame(TBuffer& input, TBuffer& frame)
{
    std::size_t from = 0;
    const TQopCut cut = QopCutFrame(input, from, frame);
    if (from != 0) input.Delete(0, from, TFit::Loose);
    return cut;
}

TStatus QopAppendInput(TBuffer& input, std::size_t& from, std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return TStatus::Ok;
    const std::size_t size = input.Size();
    const bool pastCap = bytes.size() > kQopMessageMax || size > kQopMessageMax - bytes.size();
    const bool outOfRoom = bytes.size() > input.Capacity() - size && 2 * from >= size;
    if (from > 0 && (pastCap || outOfRoom)) {
        input.Delete(0, from, TFit::Loose);
        from = 0;
    }
    return input.TryAppend(bytes.data(), bytes.size(), kQopMessageMax);
}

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

namespace {
constexpr std::size_t kGrowStepMax = 1024 * 1024;
} // namespace

TQopReassembly::TQopReassembly()
    : m_message(1024, 4096)
{ }

void TQopReassembly::SetLimits(std::size_t messageMax, std::size_t inputMax)
{
    m_limit = std::min(messageMax, kQopMessageMax);
    m_inputLimit = std::min(inputMax, kQopInputMax);
}

std::optional<std::uint8_t> TQopReassembly::TakeOversized() { return std::exchange(m_oversized, std::nullopt); }

void TQopReassembly::Release()
{
    Reset();
    if (m_message.Capacity() > 4 * kQopStrangerMessageMax) m_message.ClearShrink();
}

void TQopReassembly::Reset()
{
    m_message.Clear();
    m_expected = 0;
    m_cut = TCutState::None;
    m_frame.Clear();
}

namespace {

// The longest headers read before the message bytes are placed: one announcement and a 3-byte header, with
// room for a few announcements more.
constexpr std::size_t kPlacedHeadMax = 32;

} // namespace

TQopCut TQopReassembly::Cut(TBuffer& input, std::size_t& from)
{
    m_cut = TCutState::None;
    m_frame.Clear();
    // The frame starts after the last STX before its ETX, as QopCutFrame takes it.
    TQopBounds bounds;
    if (const std::optional<TQopCut> none = QopFindBounds(input, from, bounds, m_inputLimit)) return *none;
    const std::span<const std::uint8_t> unread = bounds.unread;
    const std::size_t etx = bounds.etx;
    const void* stxAt = bounds.stxAt;
    // The frame buffer's way, as QopCutFrame cuts.
    auto framed = [&] {
        const TQopCut cut = QopCutFrame(input, from, m_frame);
        if (cut == TQopCut::Frame) m_cut = TCutState::Framed;
        return cut;
    };
    if (stxAt == nullptr) return framed();
    const auto begin = static_cast<std::size_t>(static_cast<const std::uint8_t*>(stxAt) - unread.data()) + 1;
    const std::span<const std::uint8_t> stuffed = unread.subspan(begin, etx - begin);
    // The headers one byte at a time, until the fragment header is whole; then the rest (message bytes and
    // CRC) unstuffed after the message. Anything unusual (headers reaching the CRC or unusually long, an
    // escape at the end, no room within the cap) goes the frame buffer's way.
    std::array<std::uint8_t, kPlacedHeadMax> head {};
    std::size_t headSize = 0;
    std::size_t r = 0;
    bool done = false;
    std::size_t left = 0; // bytes still to read in the current part after its first
    bool header = false; // the current part is the fragment header
    while (!done && r < stuffed.size() && headSize < head.size()) {
        std::uint8_t b = stuffed[r++];
        if (b == kDle) {
            if (r == stuffed.size()) break;
            b = static_cast<std::uint8_t>(stuffed[r++] - kStuffOffset);
        }
        head[headSize++] = b;
        if (left > 0) {
            done = --left == 0 && header;
        } else if (b == kQopAnnounce) {
            left = kQopAnnounceSize - 1;
        } else if ((b & kQopLongHeader) != 0) {
            left = 2;
            header = true;
        } else {
            done = true;
        }
    }
    const std::size_t rest = stuffed.size() - r;
    const std::size_t size = m_message.Size();
    TQopFragment fragment;
    const bool plain = done && rest >= 2 && size <= m_limit && rest <= m_limit - size + 2
        && QopParseFragment(std::span<const std::uint8_t>(head.data(), headSize), fragment)
        && fragment.payload == headSize;
    if (!plain) return framed();
    // The room doubles as the message grows (by 1 MB at most), as Take lets it.
    if (size + rest > m_message.Capacity())
        m_message.SetGrowStep(std::clamp<std::size_t>(m_message.Capacity(), 4096, kGrowStepMax));
    if (!m_message.TrySetSize(size + rest, TFit::Loose)) return framed();
    bool whole = true;
    std::uint16_t crc = Crc16Update(kCrc16Ones, std::span<const std::uint8_t>(head.data(), headSize));
    const std::size_t placed
        = UnescapeCrc16To(stuffed.subspan(r), m_message.Data() + size, kDle, kStuffOffset, whole, crc);
    m_message.SetSize(size, TFit::Loose);
    QopUseThrough(input, from, etx);
    if (!whole || placed < 2 || crc != 0) return TQopCut::Dropped;
    m_cut = TCutState::Placed;
    m_placedFragment = fragment;
    m_placedSize = placed - 2;
    return TQopCut::Frame;
}

bool TQopReassembly::ParseCut(TQopFragment& fragment)
{
    if (m_cut == TCutState::Placed) {
        fragment = m_placedFragment;
        return true;
    }
    if (m_cut == TCutState::Framed && QopParseFragment(m_frame.Bytes(), fragment)) return true;
    m_cut = TCutState::None;
    m_frame.Clear();
    return false;
}

TQopTake TQopReassembly::TakeCut(const TQopFragment& fragment)
{
    const TCutState cut = m_cut;
    m_cut = TCutState::None;
    if (cut == TCutState::Framed) {
        const TQopTake take = Take(fragment, m_frame.Bytes().subspan(fragment.payload));
        m_frame.Clear();
        return take;
    }
    if (cut != TCutState::Placed || fragment.number != m_expected) {
        Reset();
        return TQopTake::Dropped;
    }
    // The message bytes already lie after the message, within its room.
    m_message.SetSize(m_message.Size() + m_placedSize, TFit::Loose);
    if (fragment.more) {
        ++m_expected;
        return TQopTake::Partial;
    }
    m_expected = 0;
    return TQopTake::Complete;
}

TQopTake TQopReassembly::Take(const TQopFragment& fragment, std::span<const std::uint8_t> payload)
{
    if (fragment.number != m_expected) {
        Reset();
        return TQopTake::Dropped;
    }
    // The room doubles as the message grows (by 1 MB at most), rather than growing by one small step per
    // fragment; a failure to grow is still TryAppend's to report.
    if (m_message.Size() + payload.size() > m_message.Capacity())
        m_message.SetGrowStep(std::clamp<std::size_t>(m_message.Capacity(), 4096, kGrowStepMax));
    if (m_message.TryAppend(payload.data(), payload.size(), m_limit) != TStatus::Ok) {
        std::optional<std::uint8_t> header;
        if (!m_message.IsEmpty())
            header = m_message.Data()[0];
        else if (!payload.empty())
            header = payload[0];
        Reset();
        m_oversized = header;
        return TQopTake::Dropped;
    }
    if (fragment.more) {
        ++m_expected;
        return TQopTake::Partial;
    }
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
    return bytes.size();
}

#include "kelbus/Hard_KelBus.h"

#include "kernel/K2CodePath.h"
#include "kernel/K2Context.h"
#include "kernel/K2Frame.h"
#include "kernel/K2Time.h"
#include "kernel/K2ToolNumber.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The bytes the receiver acts on wherever they come: STX, ETX and DLE.
bool IsLineControl(std::uint8_t b) { return b == kStx || b == kEtx || b == kDle; }

#ifdef __SSE2__
// The same 16 bytes at a time: bit k set when byte k of the block is one of them; `dle` receives the block's
// compare with DLE.
[[gnu::always_inline]] inline std::uint32_t LineControlsOf(__m128i x, __m128i& dle)
{
    dle = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(kDle)));
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(kStx))),
        _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(kEtx))));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(ends, dle)));
}
[[gnu::always_inline]] inline std::uint32_t LineControlsOf(__m128i x)
{
    __m128i dle;
    return LineControlsOf(x, dle);
}
#endif

} // namespace

// ---- Frames

std::string KelbusIdToStr(std::uint32_t id)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((id >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

std::uint32_t KelbusStrToId(std::string_view bytes)
{
    if (bytes.size() < 4) return 0;
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < 4; ++i) id = id << 8 | static_cast<std::uint8_t>(bytes[i]);
    return id;
}

std::string KelbusMakeFrame(std::uint8_t control, std::uint32_t id, std::string_view data)
{
    std::string frame;
    frame.reserve(6 + data.size());
    frame += static_cast<char>(control & ~kKelbusNoId);
    frame += static_cast<char>((data.size() + 4) & 0xFF);
    frame += KelbusIdToStr(id);
    frame.append(data);
    return frame;
}

std::string KelbusMakeBroadcast(std::uint8_t control, std::string_view data)
{
    std::string frame;
    frame += static_cast<char>(control | kKelbusNoId);
    frame += static_cast<char>(data.size() & 0xFF);
    frame.append(data);
    return frame;
}

std::uint32_t KelbusFrameId(std::string_view frame)
{
    if (frame.size() < kKelbusDataAt || !KelbusHasId(static_cast<std::uint8_t>(frame[0]))) return 0;
    return KelbusStrToId(frame.substr(2, 4));
}

namespace {

// Writes a byte as the line carries it; answers the new write index.
std::size_t PutStuffed(std::uint8_t* out, std::size_t w, std::uint8_t b)
{
    if (IsLineControl(b)) {
        out[w] = kDle;
        out[w + 1] = static_cast<std::uint8_t>(b + kStuffOffset);
        return w + 2;
    }
    out[w] = b;
    return w + 1;
}

} // namespace

std::size_t KelbusLineFormInto(std::string_view frame, TKelbusLine& line)
{
    // STX, the frame and its CRC stuffed, ETX: past 255 bytes whatever the bytes once the frame passes 251.
    const std::size_t n = frame.size();
    if (n + 4 > kKelbusFrameMax) return 0;
    // One pass: the CRC register steps over each block of 16 frame bytes while the block is written stuffed
    // beside it (stored whole, then the bytes from its first line byte on one by one). The room holds the
    // largest (every byte escaped) and a block stored past what a short run writes.
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.data());
    std::uint8_t* out = line.data();
    const TCrc16Slices& t = kCrc16Slices;
    std::uint16_t crc = kCrc16Ones;
    std::size_t w = 0;
    out[w++] = kStx;
    std::size_t r = 0;
#ifdef __SSE2__
    if (ForcedCodePath() != TCodePath::Portable) {
        for (; r + 16 <= n; r += 16) {
            crc = Crc16Step16(crc, p + r, t);
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), x);
            const auto mask = LineControlsOf(x);
            if (mask == 0) {
                w += 16;
                continue;
            }
            const auto first = static_cast<std::size_t>(std::countr_zero(mask));
            w += first;
            for (std::size_t k = first; k < 16; ++k) w = PutStuffed(out, w, p[r + k]);
        }
    }
#endif
    // The rest (all of it on the portable path) 8 bytes at a time in the same way, then one by one.
    for (; r + 8 <= n; r += 8) {
        crc = Crc16Step(crc, p + r, 8, t);
        std::uint64_t x = 0;
        std::memcpy(&x, p + r, 8);
        std::memcpy(out + w, &x, 8);
        const std::uint64_t mask = AnyOf3Mask(x, kStx, kEtx, kDle);
        if (mask == 0) {
            w += 8;
            continue;
        }
        const auto first = static_cast<std::size_t>(std::countr_zero(mask)) / 8;
        w += first;
        for (std::size_t k = first; k < 8; ++k) w = PutStuffed(out, w, p[r + k]);
    }
    if (r < n) {
        crc = Crc16Step(crc, p + r, n - r, t);
        for (; r < n; ++r) w = PutStuffed(out, w, p[r]);
    }
    // An empty frame has the CRC of an empty text, 0, as the kernel gives it.
    if (n == 0) crc = 0;
    w = PutStuffed(out, w, static_cast<std::uint8_t>(crc & 0xFF));
    w = PutStuffed(out, w, static_cast<std::uint8_t>(crc >> 8));
    out[w++] = kEtx;
    return w > kKelbusFrameMax ? 0 : w;
}

bool KelbusLineFormTo(std::string_view frame, std::string& line)
{
    TKelbusLine out;
    const std::size_t n = KelbusLineFormInto(frame, out);
    line.assign(reinterpret_cast<const char*>(out.data()), n);
    return n != 0;
}

std::string KelbusLineForm(std::string_view frame)
{
    std::string line;
    (void)KelbusLineFormTo(frame, line);
    return line;
}

// ---- Identity record

std::string TKelbusIdentity::Record() const
{
    std::string bytes;
    bytes.reserve(kSize);
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((id >> (8 * i)) & 0xFF);
    bytes += Tail();
    return bytes;
}

bool TKelbusIdentity::FromRecord(std::string_view bytes)
{
    if (bytes.size() != kSize) return false;
    id = 0;
    for (int i = 3; i >= 0; --i) id = id << 8 | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    SetTail(bytes.substr(4));
    return true;
}

std::string TKelbusIdentity::Tail() const
{
    std::string bytes;
    bytes.reserve(kAnswerMax);
    for (std::uint8_t b : { version, di, dout, ai, ao, com, kind, reserved }) bytes += static_cast<char>(b);
    for (std::uint8_t b : sub) bytes += static_cast<char>(b);
    return bytes;
}

void TKelbusIdentity::SetTail(std::string_view bytes)
{
    auto at = [&](std::size_t i) -> std::uint8_t { return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0; };
    version = at(0);
    di = at(1);
    dout = at(2);
    ai = at(3);
    ao = at(4);
    com = at(5);
    kind = at(6);
    reserved = at(7);
    for (std::size_t i = 0; i < sub.size(); ++i) sub[i] = at(8 + i);
}

// ---- Statistics

void KelbusStatsReset(bool enabled, KelbusStats& stats)
{
    stats = KelbusStats {};
    stats.enabled = enabled;
}

namespace {

struct TStatsItem {
    std::string_view name;
    std::uint32_t value;
    int width;
};

void AddItem(std::string& text, const TStatsItem& item, TKelbusStatsForm form)
{
    const std::string value = IntToStrZero(item.value, item.width);
    if (form == TKelbusStatsForm::Compact) {
        text += ' ';
        text += item.name;
        text += ':';
        text += value;
        return;
    }
    std::string name(item.name);
    name.resize(12, ' ');
    text += name;
    text += ':';
    text += value;
    text += '\r';
}

void AddGroup(
    std::string& text, std::string_view heading, std::initializer_list<TStatsItem> items, TKelbusStatsForm form)
{
    bool headed = heading.empty() || form == TKelbusStatsForm::Compact;
    for (const TStatsItem& item : items) {
        if (item.value == 0) continue;
        if (!headed) {
            text += "=> ";
            text += heading;
            text += '\r';
            headed = true;
        }
        AddItem(text, item, form);
    }
}

} // namespace

std::string KelbusStatsText(const KelbusStats& stats, TKelbusStatsForm form, bool txRx, bool details)
{
    std::string text;
    if (!stats.enabled) return text;
    if (txRx) AddGroup(text, "", { { "TX", stats.tx, 8 }, { "RX", stats.rx, 8 } }, form);
    if (details) {
        AddGroup(text, "UC",
            { { "Frame", stats.frame, 8 }, { "Parity", stats.parity, 8 }, { "Overload", stats.overload, 8 },
                { "CRC", stats.crc, 8 }, { "Len", stats.len, 8 }, { "Delay Max", stats.delayMax, 4 } },
            form);
        AddGroup(text, "Extension",
            { { "Misc", stats.misc, 8 }, { "Eeprom", stats.eeprom, 8 }, { "Len", stats.extLen, 8 },
                { "Code", stats.code, 8 }, { "Busy", stats.busy, 8 }, { "WID", stats.wid, 8 } },
            form);
    }
    return text;
}

bool KelbusStatsHasErrors(const KelbusStats& s)
{
    if (!s.enabled) return false;
    for (std::uint32_t v :
        { s.frame, s.parity, s.overload, s.crc, s.len, s.misc, s.eeprom, s.extLen, s.code, s.busy, s.wid })
        if (v != 0) return true;
    return false;
}

// ---- The line port

TComKelBUS::TComKelBUS(
    std::uint16_t port, TFrameBuilder builder, TFrameHandler handler, std::uint8_t baud, std::uint32_t ownId)
    : TCom(
        port, [this](TSerial&) { DataReceived(); }, kRingSize, kRingSize, baud, 0, 1, 0)
    , m_builder(std::move(builder))
    , m_handler(std::move(handler))
    , m_ownId(ownId)
{
    KelbusStatsReset(true, m_lineStats);
    KelbusStatsReset(false, m_moduleStats);
}

TStatus TComKelBUS::Open()
{
    m_rxState = TKelbusRxState::Idle;
    m_escape = false;
    m_expected = 0;
    m_count = 0;
    m_pending.clear();
    return TCom::Open();
}

void TComKelBUS::Listen()
{
    if (m_mode == TKelbusMode::Holding) m_mode = TKelbusMode::Listening;
    m_lastActivity = UptimeInline();
    m_collision = false;
}

void TComKelBUS::DataReceived()
{
    // The ring is read where its bytes lie side by side. The bytes taken are released before a completed
    // frame goes to the handler (which may answer, send and read the ring again), as one ReadByte at a time
    // would have.
    // A frame lying whole in the run, its STX first, is most often taken in one go (TakeWholeFrame); when it
    // needs the automaton (a rule acting, a line byte inside, the run ending first), the run goes to it.
    // The handler reads its frame in the frame buffer: bytes arriving while it runs wait for the next call.
    if (m_handling) return;
    const bool whole = ForcedCodePath() != TCodePath::Portable;
    bool stop = false;
    while (!stop) {
        const std::size_t n = RxContiguousCount();
        if (n == 0) {
            // All read: the next bytes go to the ring's start, a line the driver reads at once in one piece.
            RewindRx();
            return;
        }
        const std::uint8_t* p = RxReadPointer();
        bool complete = false;
        bool good = false;
        std::size_t used = 0;
        if (whole && m_rxState == TKelbusRxState::Idle) {
            if (p[0] == kStx) {
                // The uptime the frame keeps as the last activity, read before it is taken (nothing between
                // changes it).
                used = TakeWholeLine(p, n, UptimeInline(), good);
                complete = used != 0;
            } else if (p[0] == kEtx) {
                // The ETX after a frame: idle again.
                m_escape = false;
                used = 1;
            }
        }
        if (used == 0) {
            used = TakeRun(p, n, stop, complete);
            // A frame complete in the automaton (a complete frame holds at least its control byte, its
            // length and its CRC).
            if (complete) good = Crc16Update(kCrc16Ones, { m_rx.data(), m_count }) == 0;
        }
        ReleaseRx(used);
        if (!complete) continue;
        FrameComplete(good);
        // The ETX that ends the frame's line, read here (the handler saw it waiting, as the automaton leaves
        // it): it returns the automaton to idle, where the frame left it.
        if (m_rxState == TKelbusRxState::Idle && RxCount() != 0 && *RxReadPointer() == kEtx) {
            m_escape = false;
            ReleaseRx(1);
        }
    }
}

[[gnu::always_inline]] inline std::size_t TComKelBUS::TakeWholeLine(
    const std::uint8_t* p, std::size_t n, std::int32_t now, bool& good)
{
    // A line split where the ring wraps is read from a copy of its two pieces side by side (as much as the
    // longest line takes).
    std::array<std::uint8_t, kKelbusLineRoom> joined;
    const std::uint8_t* readable = RxWrapPointer() + RxSize();
    const std::size_t waiting = RxCount();
    if (n < waiting && n < kKelbusLineRoom) {
        const std::size_t m = std::min(waiting, joined.size());
        std::memcpy(joined.data(), p, n);
        std::memcpy(joined.data() + n, RxWrapPointer(), m - n);
        p = joined.data();
        n = m;
        readable = p + m;
    }
    return TakeWholeFrame(p, n, readable, now, good);
}

[[gnu::always_inline]] inline std::size_t TComKelBUS::TakeWholeFrame(
    const std::uint8_t* p, std::size_t n, const std::uint8_t* readable, std::int32_t now, bool& good)
{
    std::uint8_t* out = m_rx.data();
    std::size_t i = 1;
    std::size_t count = 0;
    std::uint8_t control = 0;
    std::uint8_t length = 0;
    // The header (control byte, length, identifier) most often holds no line byte, or few: the bytes before its
    // first line byte are the line's, taken as one word; the rest is read byte by byte, plain or escaped before
    // an ordinary byte; anything else is the automaton's. The header is stored once, as a word.
    auto next = [&](std::uint8_t& b) {
        if (i >= n) return false;
        const std::uint8_t c = p[i];
        if (c != kDle) {
            if (c == kStx || c == kEtx) return false;
            b = c;
            ++i;
            return true;
        }
        if (i + 1 >= n || IsLineControl(p[i + 1])) return false;
        b = p[i + 1] & 0x7F;
        i += 2;
        return true;
    };
    // The 8 bytes after the STX as a word, and how many of them come before the first line byte; a run too
    // short for the word is read byte by byte (as if its first byte were a line byte).
    std::uint64_t head = 0;
    std::size_t plain = 0;
    if (n >= 9) {
#ifdef __SSE2__
        if (p + 17 <= readable) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            head = static_cast<std::uint64_t>(_mm_cvtsi128_si64(x));
            const auto lines = LineControlsOf(x);
            plain = static_cast<std::size_t>(std::countr_zero(lines | 0x100));
        } else
#endif
        {
            std::memcpy(&head, p + 1, 8);
            const std::uint64_t lineBytes = AnyOf3Mask(head, kStx, kEtx, kDle);
            plain = lineBytes == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(lineBytes)) / 8;
        }
    }
    if (plain != 0) {
        // The control byte is plain: so are the bytes up to the first line byte.
        const std::size_t size = KelbusHasId(p[1]) ? kKelbusDataAt : 2;
        count = std::min(plain, size);
        i = 1 + count;
        if (count < 8) head &= (std::uint64_t { 1 } << (8 * count)) - 1;
        for (; count < size; ++count) {
            std::uint8_t b = 0;
            if (!next(b)) return 0;
            head |= std::uint64_t { b } << (8 * count);
        }
        std::memcpy(out, &head, 8);
        control = static_cast<std::uint8_t>(head);
        length = static_cast<std::uint8_t>(head >> 8);
    } else {
        if (!next(control) || !next(length)) return 0;
        out[0] = control;
        out[1] = length;
        count = 2;
        if (KelbusHasId(control))
            for (; count < kKelbusDataAt; ++count)
                if (!next(out[count])) return 0;
    }
    if (m_collision || (control & 0x80) != 0) return 0;
    if (KelbusIsAnswer(control) ? m_mode == TKelbusMode::Slave : m_mode == TKelbusMode::Holding) return 0;
    const std::size_t expected = std::size_t { length } + 4;
    if (expected > kKelbusFrameMax || (KelbusHasId(control) && length < 4)) return 0;
    if (KelbusHasId(control) && m_mode == TKelbusMode::Slave
        && (std::uint32_t { out[2] } << 24 | std::uint32_t { out[3] } << 16 | std::uint32_t { out[4] } << 8 | out[5])
            != m_ownId)
        return 0;
    // The data and the CRC up to the length's end (at least two bytes) copied into the frame buffer, ordinary
    // bytes a block at a time, DLE pairs unescaped; then the CRC register over the whole frame (read back while
    // the copy's stores are still on their way, it would wait on them block by block). The frame is the
    // automaton's unless it ends in the run with no line byte but DLE pairs inside.
    const TCrc16Slices& t = kCrc16Slices;
    std::uint16_t crc = kCrc16Ones;
    std::size_t checked = 0;
    for (;;) {
#ifdef __SSE2__
        // Blocks inside the run and short of the frame's end, the most of a long frame, in a loop of their
        // own: whole when they hold no line byte, up to their first DLE pair otherwise (the byte it stands for
        // is inside the frame); the block that stops it is looked at again below.
        while (i + 16 <= n && count + 16 < expected) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), x);
            __m128i dle;
            const auto mask = LineControlsOf(x, dle);
            if (mask == 0) {
                i += 16;
                count += 16;
                continue;
            }
            const auto run = static_cast<std::size_t>(std::countr_zero(mask));
            if (run == 15 || ((static_cast<std::uint32_t>(_mm_movemask_epi8(dle)) >> run) & 1) == 0
                || ((mask >> (run + 1)) & 1) != 0)
                break;
            out[count + run] = p[i + run + 1] & 0x7F;
            i += run + 2;
            count += run + 1;
        }
#endif
        // The ordinary bytes from i, stored as they come (the frame buffer has room for 16 past its longest
        // frame); `block`: a whole block with no line byte, the byte after it not looked at yet; `pair`: the
        // block's first line byte is a DLE before an ordinary byte.
        std::size_t run = 0;
        bool block = false;
        bool pair = false;
#ifdef __SSE2__
        if (p + i + 16 <= readable) {
            // Bytes of the ring past the run's end may be read: they stand for its end, never for frame bytes.
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), x);
            __m128i dle;
            auto mask = LineControlsOf(x, dle);
            auto dles = static_cast<std::uint32_t>(_mm_movemask_epi8(dle));
            if (n - i < 16) {
                const std::uint32_t end = std::uint32_t { 1 } << (n - i);
                mask = (mask & (end - 1)) | end;
                dles &= end - 1;
            }
            block = mask == 0;
            run = block ? 16 : static_cast<std::size_t>(std::countr_zero(mask));
            pair = run < 15 && ((dles >> run) & 1) != 0 && ((mask >> (run + 1)) & 1) == 0;
        } else
#endif
            if (i + 8 <= n) {
            std::uint64_t x = 0;
            std::memcpy(&x, p + i, 8);
            std::memcpy(out + count, &x, 8);
            const std::uint64_t mask = AnyOf3Mask(x, kStx, kEtx, kDle);
            block = mask == 0;
            run = block ? 8 : static_cast<std::size_t>(std::countr_zero(mask)) / 8;
        } else {
            while (i + run < n && !IsLineControl(p[i + run])) {
                out[count + run] = p[i + run];
                ++run;
            }
        }
        const std::size_t left = expected - count;
        if (run >= left) {
            i += left;
            count = expected;
            break;
        }
        i += run;
        count += run;
        if (!block) {
            // A line byte at i, or the end of the run: only a DLE before an ordinary byte stays in the frame.
            if (!pair && (i + 1 >= n || p[i] != kDle || IsLineControl(p[i + 1]))) return 0;
            out[count++] = p[i + 1] & 0x7F;
            i += 2;
            if (count == expected) break;
        }
    }
    for (; checked + 16 <= count; checked += 16) crc = Crc16Step16(crc, out + checked, t);
    if (checked < count) crc = Crc16Step(crc, out + checked, count - checked, t);
    m_count = count;
    m_expected = expected;
    m_lastActivity = now;
    m_rxState = TKelbusRxState::Idle;
    m_escape = false;
    good = crc == 0;
    return i;
}

std::size_t TComKelBUS::TakeRun(const std::uint8_t* p, std::size_t n, bool& stop, bool& complete)
{
    // The automaton's state is kept in locals over the run and stored back when the run stops.
    TKelbusRxState state = m_rxState;
    bool escape = m_escape;
    std::size_t count = m_count;
    std::size_t i = 0;
    auto leave = [&] {
        m_rxState = state;
        m_escape = escape;
        m_count = count;
        return i;
    };
    while (i < n) {
        if (state == TKelbusRxState::Idle) {
            // Nothing but an STX leaves idle (most often the run's first byte); an escape flag left by the
            // bytes skipped is cleared by it.
            if (p[i] != kStx) {
                const void* stx = std::memchr(p + i, kStx, n - i);
                if (stx == nullptr) {
                    escape = p[n - 1] == kDle;
                    i = n;
                    return leave();
                }
                i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(stx) - p);
            }
            ++i;
            state = TKelbusRxState::Control;
            escape = false;
            continue;
        }
        if (state == TKelbusRxState::Data && !escape && count < kKelbusFrameMax) {
            m_count = count;
            i += TakeDataRun(p + i, n - i);
            count = m_count;
            if (count == m_expected) {
                state = TKelbusRxState::Idle;
                complete = true;
                return leave();
            }
            if (i == n) break;
            // A line byte the run leaves to the automaton (STX, ETX, a DLE before one of them or at the end of
            // the run), or a byte past the longest frame.
        }
        std::uint8_t byte = p[i++];
        if (byte == kStx) {
            state = TKelbusRxState::Control;
            escape = false;
            continue;
        }
        if (byte == kEtx) {
            state = TKelbusRxState::Idle;
            escape = false;
            continue;
        }
        if (byte == kDle) {
            escape = true;
            continue;
        }
        if (escape) {
            escape = false;
            byte &= 0x7F;
        }
        switch (state) {
        case TKelbusRxState::Idle:
            break;
        case TKelbusRxState::Control:
            if (m_collision || (byte & 0x80) != 0) break;
            if (!KelbusIsAnswer(byte) && m_mode == TKelbusMode::Holding) {
                // Another master speaks while this one waits for an answer.
                m_collision = true;
                stop = true;
                return leave();
            }
            if (KelbusIsAnswer(byte) && m_mode == TKelbusMode::Slave) {
                // A module answering the master: nothing for a slave; the rest waits for the next poll.
                stop = true;
                return leave();
            }
            m_lastActivity = UptimeInline();
            m_rx[0] = byte;
            count = 1;
            state = TKelbusRxState::Length;
            break;
        case TKelbusRxState::Length:
            m_expected = std::size_t { byte } + 4;
            m_rx[count++] = byte;
            if (!KelbusHasId(m_rx[0]))
                state = TKelbusRxState::Data;
            else
                state = byte < 4 ? TKelbusRxState::Idle : TKelbusRxState::Identifier;
            break;
        case TKelbusRxState::Identifier:
            // Index count - 2: 0 for the most significant byte.
            if (m_mode == TKelbusMode::Slave && byte != ((m_ownId >> (24 - 8 * (count - 2))) & 0xFF)) {
                state = TKelbusRxState::Idle; // a frame for another module
                break;
            }
            m_rx[count++] = byte;
            if (count == kKelbusDataAt) state = TKelbusRxState::Data;
            break;
        case TKelbusRxState::Data:
            if (count >= kKelbusFrameMax) {
                state = TKelbusRxState::Idle; // longer than the longest frame: abandoned
                break;
            }
            m_rx[count++] = byte;
            if (count == m_expected) {
                state = TKelbusRxState::Idle;
                complete = true;
                return leave();
            }
            break;
        }
    }
    return leave();
}

std::size_t TComKelBUS::TakeDataRun(const std::uint8_t* p, std::size_t n)
{
    const std::size_t end = std::min(m_expected, kKelbusFrameMax);
    const bool vector = ForcedCodePath() != TCodePath::Portable;
    std::size_t count = m_count;
    std::size_t i = 0;
    while (count < end && i < n) {
        // The ordinary bytes up to the next line byte; a DLE pair goes on the run.
        const std::size_t limit = std::min(end - count, n - i);
        std::size_t run = 0;
#ifdef __SSE2__
        if (vector) {
            // 16 bytes at a time, stored as they come before they are looked at (the frame buffer has room
            // for 16 past its longest frame): the run ends at the first line byte among them or at the limit.
            while (run < limit && run + 16 <= n - i) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + run));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(m_rx.data() + count + run), x);
                const auto mask = LineControlsOf(x);
                if (mask != 0) {
                    run += static_cast<std::size_t>(std::countr_zero(mask));
                    break;
                }
                run += 16;
            }
            // Then 8 at a time (the rest of a frame is often shorter than a block), then one by one.
            while (run < limit && run + 8 <= n - i) {
                std::uint64_t x = 0;
                std::memcpy(&x, p + i + run, 8);
                std::memcpy(m_rx.data() + count + run, &x, 8);
                const std::uint64_t mask = AnyOf3Mask(x, kStx, kEtx, kDle);
                if (mask != 0) {
                    run += static_cast<std::size_t>(std::countr_zero(mask)) / 8;
                    break;
                }
                run += 8;
            }
            run = std::min(run, limit);
            while (run < limit && !IsLineControl(p[i + run])) {
                m_rx[count + run] = p[i + run];
                ++run;
            }
        } else
#else
        (void)vector;
#endif
        {
            while (run < limit && !IsLineControl(p[i + run])) ++run;
            std::memcpy(m_rx.data() + count, p + i, run);
        }
        count += run;
        i += run;
        if (count == end || i == n) break;
        if (p[i] != kDle || i + 1 == n || IsLineControl(p[i + 1])) break;
        m_rx[count++] = p[i + 1] & 0x7F;
        i += 2;
    }
    m_count = count;
    return i;
}

[[gnu::always_inline]] inline void TComKelBUS::FrameComplete(bool good)
{
    m_pending.clear();
    if (good) {
        KelbusCount(m_lineStats.rx);
        if (m_handler) {
            m_handling = true;
            m_handler({ reinterpret_cast<const char*>(m_rx.data()), m_count - 2 }, m_pending);
            m_handling = false;
        }
    } else {
        KelbusCount(m_lineStats.crc);
        KelbusCount(m_moduleStats.crc);
        IncCounter();
    }
    if (m_pending.empty() && m_mode == TKelbusMode::Holding && m_builder) m_builder(m_pending);
    if (!m_pending.empty()) (void)WritePort();
}

void TComKelBUS::SendPending()
{
    if (m_pending.empty()) return;
    TKelbusLine line;
    const std::size_t n = KelbusLineFormInto(m_pending, line);
    m_pending.clear();
    if (n == 0) {
        KelbusCount(m_lineStats.len); // too long once stuffed: never on the line
        IncCounter();
        return;
    }
    if (WriteData(line.data(), n) != TStatus::Ok) {
        KelbusCount(m_lineStats.overload); // no room in the transmit ring: lost
        IncCounter();
        return;
    }
    KelbusCount(m_lineStats.tx);
}

TStatus TComKelBUS::WritePort()
{
    // The builder and the handler may write through here again (a frame completed inside the builder's
    // work); the outer call sends and pumps.
    if (!m_inWrite) {
        m_inWrite = true;
        if (m_pending.empty() && m_builder) m_builder(m_pending);
        SendPending();
        m_inWrite = false;
    }
    return TCom::WritePort();
}

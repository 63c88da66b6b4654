#include "kernel/K2Frame.h"

#include "kernel/K2CodePath.h"
#include "kernel/K2Tool.h"

#include <array>
#include <bit>
#include <cstring>
#include <functional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <smmintrin.h>
#include <wmmintrin.h>
#define DORVAN_HAS_CLMUL 1
// Compiled for carry-less multiplication without a -march flag; run only when the processor has it.
#define DORVAN_CLMUL __attribute__((target("pclmul,sse4.1")))
#endif

namespace {

// Tables for the sliced CRCs: table k advances the register over a byte followed by k zero bytes, so that
// a group of bytes costs one lookup per byte with no dependency between the lookups; only the XOR of their
// results feeds the next group. Both CRCs here are reflected (low bit first), so the same recurrence builds
// the tables of the 32-bit and of the 16-bit register.
template <typename TWord, std::size_t Slices> using TSliceTables = std::array<std::array<TWord, 256>, Slices>;

template <typename TWord, std::size_t Slices> constexpr TSliceTables<TWord, Slices> MakeSliceTables(TWord polynomial)
{
    TSliceTables<TWord, Slices> tables {};
    for (std::uint32_t n = 0; n < 256; ++n) {
        TWord c = static_cast<TWord>(n);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? static_cast<TWord>(polynomial ^ (c >> 1)) : static_cast<TWord>(c >> 1);
        tables[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (std::size_t t = 1; t < Slices; ++t)
            tables[t][n] = static_cast<TWord>((tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF]);
    return tables;
}

constexpr auto kCrc32Tables = MakeSliceTables<std::uint32_t, 16>(0xEDB88320u);

} // namespace

constexpr TCrc16Slices kCrc16Slices = MakeSliceTables<std::uint16_t, 16>(static_cast<std::uint16_t>(0xA001));

namespace {

constexpr const TCrc16Slices& kCrc16Tables = kCrc16Slices;

static_assert(kCrc32Tables[0][1] == 0x77073096u && kCrc16Tables[0][1] == 0xC0C1);

// Runs a reflected CRC register over the bytes, Slices bytes per step. The register (at most 4 bytes wide) is
// added to the first 4 bytes of the group, then every byte of the group is looked up in the table for its
// distance from the group's end.
template <typename TWord, std::size_t Slices>
TWord SlicedCrc(TWord crc, const std::uint8_t* p, std::size_t n, const TSliceTables<TWord, Slices>& t)
{
    static_assert(Slices >= 4);
    for (; n >= Slices; n -= Slices, p += Slices) {
        // Only the bytes the register covers need it added; the others are looked up straight from memory,
        // which costs one load each instead of a shift and a mask.
        std::uint32_t head = 0;
        std::memcpy(&head, p, sizeof head);
        if constexpr (std::endian::native == std::endian::big) head = __builtin_bswap32(head);
        head ^= crc;
        TWord next = static_cast<TWord>(t[Slices - 1][head & 0xFF] ^ t[Slices - 2][(head >> 8) & 0xFF]
            ^ t[Slices - 3][(head >> 16) & 0xFF] ^ t[Slices - 4][head >> 24]);
#pragma GCC unroll 16
        for (std::size_t k = 4; k < Slices; ++k) next ^= t[Slices - 1 - k][p[k]];
        crc = next;
    }
    for (; n > 0; --n, ++p) crc = static_cast<TWord>((crc >> 8) ^ t[0][(crc ^ *p) & 0xFF]);
    return crc;
}

#ifdef DORVAN_HAS_CLMUL

// CRC-32 by folding with carry-less multiplication. Four 128-bit lanes each stand for a stretch of the
// message; multiplying a lane by x^512 mod P (split in two 64-bit halves, the constants below) moves it
// 64 bytes on, where it is added to the next data. At the end the lanes are folded into one, and that one
// is congruent to everything read so far: running the table CRC over its 16 bytes with a zero register gives
// the register the bytes themselves would have given. The constants are x^(n) mod P for the reflected
// polynomial, for a fold over 512 bits (k1, k2) and over 128 bits (k3, k4).
DORVAN_CLMUL __m128i Fold(__m128i lane, __m128i constants, __m128i data)
{
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), data);
}

DORVAN_CLMUL __m128i Load(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Folds whole 16-byte groups of the bytes (at least 64) into 16 bytes that leave the same CRC; p and n move
// past what was read.
DORVAN_CLMUL void FoldCrc32(std::uint32_t crc, const std::uint8_t*& p, std::size_t& n, std::uint8_t* rest)
{
    const __m128i k1k2 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
    const __m128i k3k4 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
    __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = Load(p + 16);
    __m128i x2 = Load(p + 32);
    __m128i x3 = Load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; n -= 64, p += 64) {
        x0 = Fold(x0, k1k2, Load(p));
        x1 = Fold(x1, k1k2, Load(p + 16));
        x2 = Fold(x2, k1k2, Load(p + 32));
        x3 = Fold(x3, k1k2, Load(p + 48));
    }
    x1 = Fold(x0, k3k4, x1);
    x2 = Fold(x1, k3k4, x2);
    x3 = Fold(x2, k3k4, x3);
    for (; n >= 16; n -= 16, p += 16) x3 = Fold(x3, k3k4, Load(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x3);
}

#endif

#if defined(__x86_64__) || defined(__i386__)
#define DORVAN_HAS_SHUFFLE 1
// Compiled for byte shuffles without a -march flag; run only when the processor has them.
#define DORVAN_SHUFFLE __attribute__((target("ssse3,popcnt")))

// Shuffle patterns for 8 bytes and the mask of those among them to escape. Stuffing: each byte, preceded by
// the escape (lane 8 of the source, which holds escapes from there on) when its bit is set; 8 + the bits
// set bytes long. Unescaping: the bytes whose bit is clear (the escapes go), 8 - the bits set bytes long;
// lanes past the length are zeroed (index 0x80).
struct TShufflePatterns {
    alignas(16) std::array<std::array<std::uint8_t, 16>, 256> stuff {};
    alignas(16) std::array<std::array<std::uint8_t, 16>, 256> unescape {};
};

constexpr TShufflePatterns MakeShufflePatterns()
{
    TShufflePatterns patterns {};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::size_t s = 0;
        std::size_t u = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if ((mask >> i) & 1) {
                patterns.stuff[mask][s++] = 8;
            } else {
                patterns.unescape[mask][u++] = static_cast<std::uint8_t>(i);
            }
            patterns.stuff[mask][s++] = static_cast<std::uint8_t>(i);
        }
        for (; s < 16; ++s) patterns.stuff[mask][s] = 0x80;
        for (; u < 16; ++u) patterns.unescape[mask][u] = 0x80;
    }
    return patterns;
}

constexpr TShufflePatterns kShufflePatterns = MakeShufflePatterns();

bool UseByteShuffles()
{
    if (ForcedCodePath() == TCodePath::Portable) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
}

DORVAN_SHUFFLE __m128i Pattern(const std::array<std::uint8_t, 16>& pattern)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(pattern.data()));
}

// Stuffs the whole blocks of 16 bytes and runs the CRC over them; `read` says how many bytes were taken. A block
// is stored as two halves of up to 16 bytes each, the writer moving on by their stuffed length; the room of
// twice the bytes keeps every store inside it (w <= 2r before each half).
DORVAN_SHUFFLE std::size_t StuffCrcBlocks(const std::uint8_t* p, std::size_t n, std::uint8_t* out, std::uint8_t escape,
    std::uint8_t start, std::uint8_t end, std::uint8_t offset, std::uint16_t& crc, std::size_t& read)
{
    const __m128i ve = _mm_set1_epi8(static_cast<char>(escape));
    const __m128i vs = _mm_set1_epi8(static_cast<char>(start));
    const __m128i vn = _mm_set1_epi8(static_cast<char>(end));
    const __m128i vo = _mm_set1_epi8(static_cast<char>(offset));
    std::uint16_t c = crc;
    std::size_t r = 0;
    std::size_t w = 0;
    for (; r + 16 <= n; r += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r));
        c = Crc16Step16(c, p + r, kCrc16Tables);
        const __m128i hit
            = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, ve), _mm_cmpeq_epi8(x, vs)), _mm_cmpeq_epi8(x, vn));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        const __m128i y = _mm_add_epi8(x, _mm_and_si128(hit, vo));
        const unsigned low = mask & 0xFF;
        const unsigned high = mask >> 8;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w),
            _mm_shuffle_epi8(_mm_unpacklo_epi64(y, ve), Pattern(kShufflePatterns.stuff[low])));
        w += 8 + static_cast<std::size_t>(__builtin_popcount(low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w),
            _mm_shuffle_epi8(_mm_unpackhi_epi64(y, ve), Pattern(kShufflePatterns.stuff[high])));
        w += 8 + static_cast<std::size_t>(__builtin_popcount(high));
    }
    crc = c;
    read = r;
    return w;
}

// The CRC follows the bytes written this far behind, so that it reads them once their stores have settled.
constexpr std::size_t kCrcLag = 64;

// One step of the CRC over the 16 bytes at `checked` once the writer is kCrcLag bytes past them, without a
// branch: the step is always run and its result kept or not (a branch on how far the writer went, which moves
// by the escapes dropped, is often mispredicted). After each block of 16 the writer is less than kCrcLag past
// `checked`. The 16 bytes read lie within the room whether the step is kept or not: once a step is kept the
// writer stays at least kCrcLag - 16 bytes past them, and before that they are the room's first 16 bytes (the
// passes run while 16 bytes remain to read and write no more than they read).
inline void CrcStepBehind(const std::uint8_t* out, std::size_t w, std::size_t& checked, std::uint16_t& crc)
{
    const std::uint16_t next = Crc16Step16(crc, out + checked, kCrc16Tables);
    const std::uint16_t keep = w - checked >= kCrcLag ? 0xFFFFu : 0u;
    crc = static_cast<std::uint16_t>(crc ^ ((crc ^ next) & keep));
    checked += keep & 16u;
}

// Where an unescaping pass stands: bytes read and written, bytes of the output the CRC has run over, whether
// the last block ended with an escape (the next block's first byte is then its byte).
struct TUnescapeRun {
    std::size_t r = 0;
    std::size_t w = 0;
    std::size_t checked = 0;
    std::uint16_t crc = 0;
    unsigned carry = 0;
};

// A block whose escapes the vector code does not take (an escape escaped, which no stuffing makes), byte by
// byte, the escape that ends it carried over as the vector code carries it.
inline void UnescapeBlockBytes(const std::uint8_t* p, std::size_t length, std::uint8_t* out, std::uint8_t escape,
    std::uint8_t offset, std::size_t& r, std::size_t& w, unsigned& carry)
{
    const std::size_t stop = r + length;
    if (carry != 0) out[w++] = static_cast<std::uint8_t>(p[r++] - offset);
    carry = 0;
    while (r < stop) {
        if (p[r] != escape) {
            out[w++] = p[r++];
        } else if (r + 1 == stop) {
            carry = 1;
            ++r;
        } else {
            out[w++] = static_cast<std::uint8_t>(p[r + 1] - offset);
            r += 2;
        }
    }
}

// Unescapes blocks of 16 bytes while 16 remain and runs the CRC over what it writes. Every block is taken
// whole, so that the next load never waits for this block's escapes: an escape that ends a block carries over.
// Each half is stored as 8 bytes, the writer moving on by the bytes kept (w <= r keeps the stores inside the
// room).
DORVAN_SHUFFLE void UnescapeCrcBlocks(const std::uint8_t* p, std::size_t n, std::uint8_t* out, std::uint8_t escape,
    std::uint8_t offset, TUnescapeRun& run)
{
    const __m128i ve = _mm_set1_epi8(static_cast<char>(escape));
    const __m128i vo = _mm_set1_epi8(static_cast<char>(offset));
    // In locals: stores through `out` could otherwise be the run's own bytes.
    std::uint16_t c = run.crc;
    std::size_t r = run.r;
    std::size_t w = run.w;
    std::size_t checked = run.checked;
    unsigned carry = run.carry;
    while (r + 16 <= n) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r));
        const __m128i isEscape = _mm_cmpeq_epi8(x, ve);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(isEscape));
        if ((mask & ((mask << 1) | carry)) != 0) [[unlikely]] {
            UnescapeBlockBytes(p, 16, out, escape, offset, r, w, carry);
        } else {
            const __m128i y = _mm_sub_epi8(x,
                _mm_or_si128(_mm_and_si128(_mm_slli_si128(isEscape, 1), vo),
                    _mm_cvtsi32_si128(static_cast<int>(carry * offset))));
            const unsigned low = mask & 0xFF;
            const unsigned high = mask >> 8;
            _mm_storel_epi64(
                reinterpret_cast<__m128i*>(out + w), _mm_shuffle_epi8(y, Pattern(kShufflePatterns.unescape[low])));
            w += 8 - static_cast<std::size_t>(__builtin_popcount(low));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + w),
                _mm_shuffle_epi8(_mm_srli_si128(y, 8), Pattern(kShufflePatterns.unescape[high])));
            w += 8 - static_cast<std::size_t>(__builtin_popcount(high));
            carry = mask >> 15;
            r += 16;
        }
        CrcStepBehind(out, w, checked, c);
    }
    run = { r, w, checked, c, carry };
}

#if defined(__x86_64__)
#define DORVAN_HAS_WIDE_SHUFFLE 1
#define DORVAN_WIDE_SHUFFLE __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt")))

// Byte compression over 64 bytes (AVX-512 VBMI2), unless the code is held to 128-bit vectors or to the portable
// code.
bool UseWideShuffles()
{
    if (ForcedCodePath() != TCodePath::Hardware) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
}

// The same over blocks of 64 bytes: the bytes after escapes lowered, the escapes squeezed out in one
// compression, the 64 bytes stored whole (w <= r keeps the store inside the room).
DORVAN_WIDE_SHUFFLE void UnescapeCrcWideBlocks(const std::uint8_t* p, std::size_t n, std::uint8_t* out,
    std::uint8_t escape, std::uint8_t offset, TUnescapeRun& run)
{
    const __m512i ve = _mm512_set1_epi8(static_cast<char>(escape));
    const __m512i vo = _mm512_set1_epi8(static_cast<char>(offset));
    std::uint16_t c = run.crc;
    std::size_t r = run.r;
    std::size_t w = run.w;
    std::size_t checked = run.checked;
    unsigned carry = run.carry;
    while (r + 64 <= n) {
        const __m512i x = _mm512_loadu_si512(p + r);
        const std::uint64_t mask = _mm512_cmpeq_epi8_mask(x, ve);
        if ((mask & ((mask << 1) | carry)) != 0) [[unlikely]] {
            UnescapeBlockBytes(p, 64, out, escape, offset, r, w, carry);
        } else {
            const __m512i y = _mm512_mask_sub_epi8(x, (mask << 1) | carry, x, vo);
            _mm512_storeu_si512(out + w, _mm512_maskz_compress_epi8(~mask, y));
            w += 64 - static_cast<std::size_t>(__builtin_popcountll(mask));
            carry = static_cast<unsigned>(mask >> 63);
            r += 64;
        }
        while (w - checked >= kCrcLag) {
            c = Crc16Step16(c, out + checked, kCrc16Tables);
            checked += 16;
        }
    }
    run = { r, w, checked, c, carry };
}
#endif

// The vector passes, widest first, then the escape left over at their end; the CRC over what they wrote.
std::size_t UnescapeCrcVector(const std::uint8_t* p, std::size_t n, std::uint8_t* out, std::uint8_t escape,
    std::uint8_t offset, bool& whole, std::uint16_t& crc, std::size_t& read)
{
    TUnescapeRun run;
    run.crc = crc;
#ifdef DORVAN_HAS_WIDE_SHUFFLE
    if (UseWideShuffles()) UnescapeCrcWideBlocks(p, n, out, escape, offset, run);
#endif
    UnescapeCrcBlocks(p, n, out, escape, offset, run);
    if (run.carry != 0) {
        if (run.r < n)
            out[run.w++] = static_cast<std::uint8_t>(p[run.r++] - offset);
        else
            whole = false; // the bytes end with an escape
    }
    crc = Crc16Update(run.crc, { out + run.checked, run.w - run.checked });
    read = run.r;
    return run.w;
}

#endif

std::span<const std::uint8_t> Bytes(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

bool IsEscaped(std::uint8_t b, std::uint8_t escape, std::uint8_t start, std::uint8_t end)
{
    return b == escape || b == start || b == end;
}

// The index of the first of the n bytes equal to a, b or c; n when there is none. With SSE2 (every x86-64
// processor has it) 32 bytes are compared at a time; the portable loop serves the rest, other processors
// and the runs that tests force onto it.
std::size_t FindAnyOf3(
    const std::uint8_t* p, std::size_t n, std::uint8_t a, std::uint8_t b, std::uint8_t c, bool vector)
{
    std::size_t i = 0;
#ifdef __SSE2__
    if (vector) {
        const __m128i va = _mm_set1_epi8(static_cast<char>(a));
        const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
        const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
        auto hits = [&](const std::uint8_t* at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i m
                = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)), _mm_cmpeq_epi8(x, vc));
            return static_cast<std::uint32_t>(_mm_movemask_epi8(m));
        };
        for (; i + 32 <= n; i += 32) {
            const std::uint32_t mask = hits(p + i) | (hits(p + i + 16) << 16);
            if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
        }
        if (i + 16 <= n) {
            const std::uint32_t mask = hits(p + i);
            if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
            i += 16;
        }
    }
#else
    (void)vector;
#endif
    for (; i < n; ++i)
        if (IsEscaped(p[i], a, b, c)) return i;
    return n;
}

bool VectorScan() { return ForcedCodePath() != TCodePath::Portable; }

// Whether the n bytes read and the room written do not overlap.
bool Apart(const std::uint8_t* in, std::size_t n, const std::uint8_t* out, std::size_t room)
{
    return std::less_equal<const std::uint8_t*>()(out + room, in)
        || std::less_equal<const std::uint8_t*>()(in + n, out);
}

std::uint8_t SumOf(std::span<const std::uint8_t> bytes)
{
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    return static_cast<std::uint8_t>(sum);
}

std::uint8_t XorOf(std::span<const std::uint8_t> bytes)
{
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes) x ^= b;
    return x;
}

std::uint8_t NegOf(std::uint8_t sum) { return static_cast<std::uint8_t>(256 - sum); }

// Drops the last n bytes; the read position goes back to 0 as with every size change.
void DropTail(TBuffer& buffer, std::size_t n) { buffer.SetSize(buffer.Size() - n, TFit::Loose); }

} // namespace

std::uint16_t Crc16Of(std::span<const std::uint8_t> bytes, TCrc16Start start)
{
    if (bytes.empty()) return 0;
    return Crc16Update(start == TCrc16Start::Ones ? kCrc16Ones : 0, bytes);
}

std::uint16_t Crc16Update(std::uint16_t crc, std::span<const std::uint8_t> bytes)
{
    return SlicedCrc<std::uint16_t, 16>(crc, bytes.data(), bytes.size(), kCrc16Tables);
}

std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes)
{
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
#ifdef DORVAN_HAS_CLMUL
    if (n >= 64 && UseCarrylessMultiply()) {
        std::uint8_t rest[16];
        FoldCrc32(crc, p, n, rest);
        crc = SlicedCrc<std::uint32_t, 16>(0, rest, sizeof rest, kCrc32Tables);
    }
#endif
    return SlicedCrc<std::uint32_t, 16>(crc, p, n, kCrc32Tables);
}

std::uint32_t Crc32Of(std::span<const std::uint8_t> bytes)
{
    return bytes.empty() ? 0 : Crc32Update(kCrc32Start, bytes);
}

std::uint8_t LineCheckCharOf(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return 0;
    const unsigned rest = SumOf(bytes) % 64;
    return static_cast<std::uint8_t>(rest == 0 ? 64 : 128 - rest);
}

std::uint8_t LineCheckChar(const TBuffer& buffer) { return LineCheckCharOf(buffer.Bytes()); }

void AddLineCheck(TBuffer& buffer, TLineFeed lineFeed, std::uint8_t terminator)
{
    if (buffer.IsEmpty()) return;
    // The check character covers the contents and the TAB in front of it.
    const unsigned rest = (SumOf(buffer.Bytes()) + kTab) % 64;
    const std::uint8_t tail[4] = { kTab, static_cast<std::uint8_t>(rest == 0 ? 64 : 128 - rest), terminator, kLf };
    buffer.Append(tail, lineFeed == TLineFeed::With ? 4 : 3);
}

bool SplitLine(TBuffer& buffer, std::unique_ptr<TBuffer>& line, bool& garbage, TFit fit, std::uint8_t& terminator)
{
    garbage = false;
    line.reset();
    std::size_t i = 0;
    while (i < buffer.Size()) {
        const std::uint8_t* data = buffer.Data();
        const std::uint8_t low = data[i] & 0x7F;
        if (low == kStx || low == kTab || low >= kBlank) {
            ++i;
            continue;
        }
        if (low == kCr || low == kEtx) {
            terminator = low;
            if (i >= 2) {
                line = buffer.CutRange(0, i + 1, fit);
                return line != nullptr;
            }
            buffer.Delete(0, i + 1, fit);
            i = 0;
            continue;
        }
        if (low == kLf) {
            buffer.Delete(0, i + 1, fit);
            i = 0;
            continue;
        }
        if (low == kEsc) {
            if (i + 1 >= buffer.Size()) return false;
            if (data[i + 1] == 'W') {
                if (i + 3 >= buffer.Size()) return false;
                buffer.Delete(0, i + 4, fit);
                i = 0;
                continue;
            }
            garbage = true;
            buffer.Delete(0, i + 2, fit);
            return false;
        }
        garbage = true;
        buffer.Delete(0, i + 1, fit);
        return false;
    }
    return false;
}

bool CheckLine(TBuffer& buffer)
{
    std::uint8_t* data = buffer.Data();
    const std::size_t size = buffer.Size();
    std::size_t kept = 0;
    unsigned sum = 0;
    bool allBlanks = true;
    std::uint8_t terminator = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b == kCr || b == kEtx) {
            terminator = b;
            break;
        }
        if (b == kTab || b >= kBlank) {
            data[kept++] = b;
            sum += b;
            if (b != kBlank) allBlanks = false;
        }
    }
    bool valid = false;
    if (kept >= 2) valid = sum % 64 == 0 || (terminator == kCr && data[kept - 1] == kBlank);
    if (kept == 0 || allBlanks) valid = false;
    buffer.SetSize(kept == 0 ? 0 : kept - 1, TFit::Loose);
    return valid;
}

std::size_t TabFieldCount(const TBuffer& buffer) { return buffer.FieldCount(kTab); }

bool GetTabField(TBuffer& buffer, int n, TFieldMode mode, std::string& text)
{
    return buffer.GetField(n, kTab, mode, text);
}

std::int32_t TabFieldInt(TBuffer& buffer, int n)
{
    std::string field;
    return buffer.GetField(n, kTab, TFieldMode::Copy, field) ? StrToIntS(field) : 0;
}

std::string TakeCommand(TBuffer& buffer, std::string_view expectedWord)
{
    std::string text;
    std::uint8_t first = 0;
    // A buffer holding a byte always has a first field, and a missing field reads as an empty text.
    if (buffer.ByteAt(first, 0) && (first == '"' || first == '*'))
        return buffer.GetField(1, kTab, TFieldMode::Cut, text) ? text : std::string();
    if (expectedWord.empty() || !buffer.GetField(1, kTab, TFieldMode::Copy, text)) return {};
    if (text.size() > expectedWord.size() || !StrSameText(text, expectedWord.substr(0, text.size()))) return {};
    return buffer.GetField(1, kTab, TFieldMode::Cut, text) ? text : std::string();
}

std::size_t FindAnyOf(std::span<const std::uint8_t> bytes, std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    return FindAnyOf3(bytes.data(), bytes.size(), a, b, c, VectorScan());
}

std::size_t StuffTo(std::span<const std::uint8_t> bytes, std::uint8_t* out, std::uint8_t escape, std::uint8_t start,
    std::uint8_t end, std::uint8_t offset)
{
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t r = 0;
    std::size_t w = 0;
#ifdef __SSE2__
    if (VectorScan() && Apart(p, n, out, 2 * n)) {
        // 16 bytes at a time. The block is stored whole; without a byte to escape the writer moves on by 16,
        // otherwise by the bytes before the first one, which is then escaped, and the next block starts after
        // it. The store stays within the room (w <= 2r); it would overwrite bytes still to be read if `out`
        // lay among them, hence only for areas apart.
        const __m128i ve = _mm_set1_epi8(static_cast<char>(escape));
        const __m128i vs = _mm_set1_epi8(static_cast<char>(start));
        const __m128i vn = _mm_set1_epi8(static_cast<char>(end));
        while (r + 16 <= n) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r));
            const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, ve), _mm_cmpeq_epi8(x, vs)), _mm_cmpeq_epi8(x, vn))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), x);
            if (mask == 0) {
                r += 16;
                w += 16;
                continue;
            }
            const auto run = static_cast<std::size_t>(std::countr_zero(mask));
            r += run;
            w += run;
            out[w++] = escape;
            out[w++] = static_cast<std::uint8_t>(p[r++] + offset);
        }
        // The rest, shorter than a block (often most of a short frame), 8 bytes at a time in the same way.
        while (r + 8 <= n) {
            std::uint64_t x = 0;
            std::memcpy(&x, p + r, 8);
            std::memcpy(out + w, &x, 8);
            const std::uint64_t mask = AnyOf3Mask(x, escape, start, end);
            if (mask == 0) {
                r += 8;
                w += 8;
                continue;
            }
            const auto run = static_cast<std::size_t>(std::countr_zero(mask)) / 8;
            r += run;
            w += run;
            out[w++] = escape;
            out[w++] = static_cast<std::uint8_t>(p[r++] + offset);
        }
    }
#endif
    for (; r < n; ++r) {
        const std::uint8_t b = p[r];
        if (IsEscaped(b, escape, start, end)) {
            out[w++] = escape;
            out[w++] = static_cast<std::uint8_t>(b + offset);
        } else {
            out[w++] = b;
        }
    }
    return w;
}

std::size_t UnescapeTo(
    std::span<const std::uint8_t> bytes, std::uint8_t* out, std::uint8_t escape, std::uint8_t offset, bool& whole)
{
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t r = 0;
    std::size_t w = 0;
#ifdef __SSE2__
    if (VectorScan() && Apart(p, n, out, n)) {
        // As the stuffing above: blocks stored whole (w <= r keeps the store within the room), the writer
        // moving on by the bytes before the first escape; in place the loop below does it.
        const __m128i ve = _mm_set1_epi8(static_cast<char>(escape));
        while (r + 16 <= n) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r));
            const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, ve)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), x);
            if (mask == 0) {
                r += 16;
                w += 16;
                continue;
            }
            const auto run = static_cast<std::size_t>(std::countr_zero(mask));
            r += run;
            w += run;
            if (r + 1 == n) break; // an escape with nothing after it: the loop below
            out[w++] = static_cast<std::uint8_t>(p[r + 1] - offset);
            r += 2;
        }
    }
#endif
    while (r < n) {
        const void* hit = std::memchr(p + r, escape, n - r);
        const std::size_t run
            = hit != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - (p + r)) : n - r;
        if (run != 0 && out + w != p + r) std::memmove(out + w, p + r, run);
        w += run;
        r += run;
        if (r == n) break;
        if (r + 1 == n) {
            whole = false; // an escape with nothing after it
            break;
        }
        out[w++] = static_cast<std::uint8_t>(p[r + 1] - offset);
        r += 2;
    }
    return w;
}

std::size_t StuffCrc16To(std::span<const std::uint8_t> bytes, std::uint8_t* out, std::uint8_t escape,
    std::uint8_t start, std::uint8_t end, std::uint8_t offset, std::uint16_t& crc)
{
    std::size_t r = 0;
    std::size_t w = 0;
#ifdef DORVAN_HAS_SHUFFLE
    if (UseByteShuffles() && Apart(bytes.data(), bytes.size(), out, 2 * bytes.size()))
        w = StuffCrcBlocks(bytes.data(), bytes.size(), out, escape, start, end, offset, crc, r);
#endif
    const std::span<const std::uint8_t> rest = bytes.subspan(r);
    crc = Crc16Update(crc, rest);
    return w + StuffTo(rest, out + w, escape, start, end, offset);
}

std::size_t UnescapeCrc16To(std::span<const std::uint8_t> bytes, std::uint8_t* out, std::uint8_t escape,
    std::uint8_t offset, bool& whole, std::uint16_t& crc)
{
    std::size_t r = 0;
    std::size_t w = 0;
#ifdef DORVAN_HAS_SHUFFLE
    if (UseByteShuffles() && Apart(bytes.data(), bytes.size(), out, bytes.size()))
        w = UnescapeCrcVector(bytes.data(), bytes.size(), out, escape, offset, whole, crc, r);
#endif
    if (r < bytes.size()) {
        const std::size_t more = UnescapeTo(bytes.subspan(r), out + w, escape, offset, whole);
        crc = Crc16Update(crc, { out + w, more });
        w += more;
    }
    return w;
}

void Frame(TBuffer& buffer, std::uint8_t escape, std::uint8_t start, std::uint8_t end, std::uint8_t offset)
{
    const std::size_t n = buffer.Size();
    if (n == 0) return;
    // Grow beyond the largest possible frame, move the payload past it and build the frame from the front:
    // the two areas apart, the stuffing goes a block at a time.
    buffer.SetSize(3 * n + 2, TFit::Loose);
    std::uint8_t* data = buffer.Data();
    std::memcpy(data + 2 * n + 2, data, n);
    data[0] = start;
    std::size_t w = 1 + StuffTo({ data + 2 * n + 2, n }, data + 1, escape, start, end, offset);
    data[w++] = end;
    buffer.SetSize(w, TFit::Loose);
}

bool Unescape(TBuffer& buffer, std::uint8_t escape, std::uint8_t offset)
{
    bool whole = true;
    const std::size_t size = buffer.Size();
    const std::size_t w = UnescapeTo(buffer.Bytes(), buffer.Data(), escape, offset, whole);
    if (w != size) buffer.SetSize(w, TFit::Loose);
    return whole;
}

std::uint16_t CRC16(const TBuffer& buffer, TCrc16Start start) { return Crc16Of(buffer.Bytes(), start); }

void AddCRC16(TBuffer& buffer, TCrc16Start start)
{
    if (buffer.IsEmpty()) return;
    const std::uint16_t crc = Crc16Of(buffer.Bytes(), start);
    const std::uint8_t tail[2] = { static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8) };
    buffer.Append(tail, 2);
}

bool CheckCRC16(TBuffer& buffer, TCrc16Start start)
{
    if (buffer.IsEmpty()) return true;
    if (buffer.Size() < 2 || Crc16Of(buffer.Bytes(), start) != 0) return false;
    DropTail(buffer, 2);
    return true;
}

std::uint32_t CRC32(const TBuffer& buffer) { return Crc32Of(buffer.Bytes()); }

void AddCRC32(TBuffer& buffer)
{
    if (buffer.IsEmpty()) return;
    const std::uint32_t crc = Crc32Of(buffer.Bytes());
    const std::uint8_t tail[4] = { static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
        static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24) };
    buffer.Append(tail, 4);
}

bool CheckCRC32(TBuffer& buffer)
{
    if (buffer.IsEmpty()) return true;
    if (buffer.Size() < 4 || Crc32Of(buffer.Bytes()) != 0) return false;
    DropTail(buffer, 4);
    return true;
}

std::uint8_t Xor8(const TBuffer& buffer) { return XorOf(buffer.Bytes()); }

void AddXor8(TBuffer& buffer)
{
    if (!buffer.IsEmpty()) buffer.AddByte(XorOf(buffer.Bytes()));
}

bool CheckXor8(const TBuffer& buffer) { return !buffer.IsEmpty() && XorOf(buffer.Bytes()) == 0; }

std::uint8_t Sum8(const TBuffer& buffer) { return SumOf(buffer.Bytes()); }

void AddHexSum8(TBuffer& buffer)
{
    if (buffer.IsEmpty()) return;
    static const char digits[] = "0123456789ABCDEF";
    const std::uint8_t sum = SumOf(buffer.Bytes());
    const char text[2] = { digits[sum >> 4], digits[sum & 15] };
    buffer.Append(text, 2);
}

bool CheckHexSum8(const TBuffer& buffer)
{
    const std::size_t size = buffer.Size();
    if (size < 3) return false;
    const std::string_view digits = buffer.View().substr(size - 2);
    return HexToByte(digits) == SumOf(buffer.Bytes().first(size - 2));
}

std::uint8_t Sum8Neg(const TBuffer& buffer) { return NegOf(SumOf(buffer.Bytes())); }

void AddSum8Neg(TBuffer& buffer)
{
    if (!buffer.IsEmpty()) buffer.AddByte(NegOf(SumOf(buffer.Bytes())));
}

bool CheckSum8Neg(TBuffer& buffer)
{
    const std::size_t size = buffer.Size();
    if (size == 0) return false;
    if (buffer.Data()[size - 1] != NegOf(SumOf(buffer.Bytes().first(size - 1)))) return false;
    DropTail(buffer, 1);
    return true;
}

std::string StrAddLineCheck(std::string_view text, TLineFeed lineFeed)
{
    std::string result(text);
    if (text.empty() || text.size() >= kShortStringMax) return result;
    result += static_cast<char>(LineCheckCharOf(Bytes(text)));
    if (result.size() < kShortStringMax) result += static_cast<char>(kCr);
    if (lineFeed == TLineFeed::With && result.size() < kShortStringMax) result += static_cast<char>(kLf);
    return result;
}

std::string StrFrameStx(std::string_view text)
{
    std::string framed(2 * text.size() + 2, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(framed.data());
    out[0] = kStx;
    std::size_t w = 1 + StuffTo(Bytes(text), out + 1, kDle, kStx, kEtx, kStuffOffset);
    out[w++] = kEtx;
    framed.resize(w);
    return framed;
}

std::size_t StrStuffedLength(std::string_view text, std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    const bool vector = VectorScan();
    std::size_t length = n;
    for (std::size_t r = FindAnyOf3(p, n, a, b, c, vector); r < n;
         r += 1 + FindAnyOf3(p + r + 1, n - r - 1, a, b, c, vector))
        ++length;
    return length;
}

std::uint16_t StrCRC16(std::string_view text) { return Crc16Of(Bytes(text), TCrc16Start::Ones); }

std::string StrAddCRC16(std::string_view text)
{
    const std::uint16_t crc = StrCRC16(text);
    std::string result(text);
    result += static_cast<char>(crc & 0xFF);
    result += static_cast<char>(crc >> 8);
    return result;
}

bool StrCheckCRC16(std::string_view text) { return StrCRC16(text) == 0; }

std::string StrSetEvenParity(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        const std::uint8_t b = static_cast<std::uint8_t>(c);
        if (__builtin_parity(b)) c = static_cast<char>(b ^ 0x80);
    }
    return result;
}

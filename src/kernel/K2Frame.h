#pragma once

#include "kernel/K2Buffer.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// Line framing and checksums shared by the line protocols: the TRSII check character and line splitter,
// STX/DLE/ETX byte stuffing, CRC-16 (MODBUS and ARC), CRC-32 without final inversion (JAMCRC), and the
// XOR and sum checks of the pager and receiver protocols. The protocols decide when to call them; these
// functions only compute, append, verify and strip. CRCs are appended low byte first, so that the same
// CRC run over data plus CRC gives 0.

constexpr std::uint8_t kStx = 2;
constexpr std::uint8_t kEtx = 3;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kDle = 16;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kBlank = 32;
// The escape offset of the QOP and KelBUS links: an escaped byte has bit 7 inverted.
constexpr std::uint8_t kStuffOffset = 128;

// Where the CRC-16 register starts: 0xFFFF gives CRC-16/MODBUS, 0 gives CRC-16/ARC.
enum class TCrc16Start : std::uint8_t {
    Ones,
    Zero,
};

enum class TLineFeed : std::uint8_t {
    Without,
    With,
};

// ---- Checksums of plain bytes ----

std::uint16_t Crc16Of(std::span<const std::uint8_t> bytes, TCrc16Start start);
// Runs the CRC-16 register over the bytes (reflected 0xA001, no final inversion): a frame checked in pieces
// (headers, then the data where it lies) gives the register of the bytes in one piece.
std::uint16_t Crc16Update(std::uint16_t crc, std::span<const std::uint8_t> bytes);
constexpr std::uint16_t kCrc16Ones = 0xFFFF;
// Runs the CRC-32 register over the bytes (reflected 0xEDB88320, no final inversion).
std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes);
constexpr std::uint32_t kCrc32Start = 0xFFFFFFFFu;
// The register started at 0xFFFFFFFF and run over the bytes; 0 for no bytes.
std::uint32_t Crc32Of(std::span<const std::uint8_t> bytes);
// 128 - (sum mod 64), or 64 when the sum is a multiple of 64: the byte that makes the sum a multiple of 64.
// 0 for no bytes.
std::uint8_t LineCheckCharOf(std::span<const std::uint8_t> bytes);

// The CRC-16 register stepped by a codec over the bytes as it copies them (a frame's bytes are rarely all in
// one piece before they are copied). Table k advances the register over a byte followed by k others; the
// same tables that Crc16Update runs on.
using TCrc16Slices = std::array<std::array<std::uint16_t, 256>, 16>;
extern const TCrc16Slices kCrc16Slices;
// The register run over 16 bytes in one step: one lookup a byte, none waiting on another, and the bytes that
// the register does not reach summed first, so that a step waits on the one before only for two lookups.
inline std::uint16_t Crc16Step16(std::uint16_t crc, const std::uint8_t* p, const TCrc16Slices& t)
{
    // The first four bytes read as one word, as Crc16Update reads them: one load where there were four.
    std::uint32_t head = 0;
    std::memcpy(&head, p, sizeof head);
    if constexpr (std::endian::native == std::endian::big) head = __builtin_bswap32(head);
    std::uint32_t rest = t[13][(head >> 16) & 0xFFu] ^ t[12][head >> 24];
#pragma GCC unroll 16
    for (std::size_t k = 4; k < 16; ++k) rest ^= t[15 - k][p[k]];
    head ^= crc;
    return static_cast<std::uint16_t>(rest ^ t[15][head & 0xFFu] ^ t[14][(head >> 8) & 0xFFu]);
}
// The register run over n bytes (1 to 16) in one step, as Crc16Update would run it over them.
inline std::uint16_t Crc16Step(std::uint16_t crc, const std::uint8_t* p, std::size_t n, const TCrc16Slices& t)
{
    if (n == 16) return Crc16Step16(crc, p, t);
    if (n == 1) return static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ p[0]) & 0xFFu]);
    std::uint32_t rest = 0;
    for (std::size_t k = 2; k < n; ++k) rest ^= t[n - 1 - k][p[k]];
    return static_cast<std::uint16_t>(rest ^ t[n - 1][p[0] ^ (crc & 0xFFu)] ^ t[n - 2][p[1] ^ (crc >> 8)]);
}

// ---- Operations on a buffer's contents ----

std::uint8_t LineCheckChar(const TBuffer& buffer);
// Unless empty: TAB, the check character of the contents with that TAB, the terminator, LF when asked.
void AddLineCheck(TBuffer& buffer, TLineFeed lineFeed, std::uint8_t terminator);
// The TRSII receive splitter: cuts the first complete line (with its terminator) from the front of the
// buffer into `line` and answers true; drops what cannot belong to a line (setting `garbage` for foreign
// bytes and unknown escape sequences); keeps a partial line in place for the next call. `fit` is passed to
// the cut.
[[nodiscard]] bool SplitLine(
    TBuffer& buffer, std::unique_ptr<TBuffer>& line, bool& garbage, TFit fit, std::uint8_t& terminator);
// Verifies a line taken by SplitLine and strips it to its text and the TAB before the check character.
[[nodiscard]] bool CheckLine(TBuffer& buffer);
std::size_t TabFieldCount(const TBuffer& buffer);
[[nodiscard]] bool GetTabField(TBuffer& buffer, int n, TFieldMode mode, std::string& text);
std::int32_t TabFieldInt(TBuffer& buffer, int n);
// The first TAB field when it is quoted (starts with '"' or '*') or abbreviates the expected word (ignoring
// ASCII case); the field is then removed with its TAB. Otherwise an empty text and nothing removed.
std::string TakeCommand(TBuffer& buffer, std::string_view expectedWord);

// ---- Stuffing of plain bytes
// Both go over runs of ordinary bytes whole (a vector compare finds the next byte to escape) and copy them as
// a block; the byte-by-byte loop only meets the bytes that change.

// The index of the first byte equal to a, b or c; the number of bytes when there is none.
std::size_t FindAnyOf(std::span<const std::uint8_t> bytes, std::uint8_t a, std::uint8_t b, std::uint8_t c);
// Eight bytes read as one word (least significant first): bit 7 set in each byte that may equal a, b or c; the
// lowest bit set is exact, the first such byte (those above it may be false).
inline std::uint64_t AnyOf3Mask(std::uint64_t x, std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    auto zeroBytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    return zeroBytes(x ^ (kOnes * a)) | zeroBytes(x ^ (kOnes * b)) | zeroBytes(x ^ (kOnes * c));
}
// Writes the bytes stuffed (escape, start and end bytes sent as the escape followed by byte + offset) to
// `out`, which has room for twice their number, and answers the number written. `out` may lie in the same
// block as the bytes provided that it never passes them (out + 2 x i <= bytes + i for every i).
std::size_t StuffTo(std::span<const std::uint8_t> bytes, std::uint8_t* out, std::uint8_t escape, std::uint8_t start,
    std::uint8_t end, std::uint8_t offset);
// Writes the bytes with their escapes removed (an escape and the byte after it become that byte - offset) to
// `out`, which has room for their number and may be the bytes themselves, and answers the number written.
// A final escape with no byte after it is dropped and `whole` set false (otherwise left as it was).
std::size_t UnescapeTo(
    std::span<const std::uint8_t> bytes, std::uint8_t* out, std::uint8_t escape, std::uint8_t offset, bool& whole);
// The same two with the CRC-16 register run over the plain bytes (those read by StuffCrc16To, those written by
// UnescapeCrc16To) as Crc16Update runs it, in the same pass: the bytes are read from memory once, and where
// the processor has byte shuffles (SSSE3) each block of 16 is stuffed or unescaped without a branch on where
// its escapes lie, beside the table walk of the CRC. `out` lies apart from the bytes (no overlap).
std::size_t StuffCrc16To(std::span<const std::uint8_t> bytes, std::uint8_t* out, std::uint8_t escape,
    std::uint8_t start, std::uint8_t end, std::uint8_t offset, std::uint16_t& crc);
std::size_t UnescapeCrc16To(std::span<const std::uint8_t> bytes, std::uint8_t* out, std::uint8_t escape,
    std::uint8_t offset, bool& whole, std::uint16_t& crc);

// Replaces the contents by start, the stuffed payload (escape, start and end bytes sent as the escape
// followed by byte + offset) and end. An empty buffer stays empty.
void Frame(TBuffer& buffer, std::uint8_t escape, std::uint8_t start, std::uint8_t end, std::uint8_t offset);
// Removes the escapes in place (the start and end bytes already removed). A final escape with no byte after
// it is dropped and the answer is false; otherwise true.
[[nodiscard]] bool Unescape(TBuffer& buffer, std::uint8_t escape, std::uint8_t offset);

std::uint16_t CRC16(const TBuffer& buffer, TCrc16Start start);
void AddCRC16(TBuffer& buffer, TCrc16Start start);
// True when the CRC-16 of data plus CRC is 0; the two CRC bytes are then removed. An empty buffer passes.
[[nodiscard]] bool CheckCRC16(TBuffer& buffer, TCrc16Start start);
std::uint32_t CRC32(const TBuffer& buffer);
void AddCRC32(TBuffer& buffer);
[[nodiscard]] bool CheckCRC32(TBuffer& buffer);

std::uint8_t Xor8(const TBuffer& buffer);
void AddXor8(TBuffer& buffer);
[[nodiscard]] bool CheckXor8(const TBuffer& buffer);
std::uint8_t Sum8(const TBuffer& buffer);
void AddHexSum8(TBuffer& buffer);
[[nodiscard]] bool CheckHexSum8(const TBuffer& buffer);
std::uint8_t Sum8Neg(const TBuffer& buffer);
void AddSum8Neg(TBuffer& buffer);
[[nodiscard]] bool CheckSum8Neg(TBuffer& buffer);

// ---- Operations on a ShortString ----

// The text, its check character (no TAB before it), CR and LF when asked, each added only while the text
// holds fewer than 255 characters; an empty text or one of 255 characters comes back unchanged.
std::string StrAddLineCheck(std::string_view text, TLineFeed lineFeed);
// STX, the text with bytes 2, 3 and 16 sent as DLE and the byte with bit 7 inverted, ETX. The framed text may
// exceed 255 bytes: it is wire bytes, and cutting it would break the frame.
std::string StrFrameStx(std::string_view text);
std::size_t StrStuffedLength(std::string_view text, std::uint8_t a, std::uint8_t b, std::uint8_t c);
std::uint16_t StrCRC16(std::string_view text);
std::string StrAddCRC16(std::string_view text);
[[nodiscard]] bool StrCheckCRC16(std::string_view text);
std::string StrSetEvenParity(std::string_view text);

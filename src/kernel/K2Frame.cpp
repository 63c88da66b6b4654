#include "kernel/K2Frame.h"

#include "kernel/K2Tool.h"

#include <array>
#include <cstring>

namespace {

// Eight tables for the slicing-by-8 CRC-32: table k advances a byte that sits k bytes before the end of an
// 8-byte group, so that eight bytes cost eight lookups and no shifts between them.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrc32Tables()
{
    std::array<std::array<std::uint32_t, 256>, 8> tables {};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (int t = 1; t < 8; ++t) tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
    return tables;
}

constexpr std::array<std::array<std::uint32_t, 256>, 8> kCrc32Tables = MakeCrc32Tables();

constexpr std::array<std::uint16_t, 256> MakeCrc16Table()
{
    std::array<std::uint16_t, 256> table {};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xA001u ^ (c >> 1) : c >> 1;
        table[n] = static_cast<std::uint16_t>(c);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrc16Table = MakeCrc16Table();

std::span<const std::uint8_t> Bytes(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

bool IsEscaped(std::uint8_t b, std::uint8_t escape, std::uint8_t start, std::uint8_t end)
{
    return b == escape || b == start || b == end;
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
void DropTail(TBuffer& buffer, std::size_t n) { (void)buffer.SetSize(buffer.Size() - n, TFit::Loose); }

} // namespace

std::uint16_t Crc16Of(std::span<const std::uint8_t> bytes, TCrc16Start start)
{
    if (bytes.empty()) return 0;
    std::uint16_t crc = start == TCrc16Start::Ones ? 0xFFFF : 0;
    for (std::uint8_t b : bytes) crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrc16Table[(crc ^ b) & 0xFF]);
    return crc;
}

std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes)
{
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    const auto& t = kCrc32Tables;
    for (; n >= 8; n -= 8, p += 8) {
        const std::uint32_t low = crc
            ^ (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
                | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][p[4]]
            ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; --n, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
    return crc;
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

bool AddLineCheck(TBuffer& buffer, TLineFeed lineFeed, std::uint8_t terminator)
{
    if (buffer.IsEmpty()) return true;
    // The check character covers the contents and the TAB in front of it.
    const unsigned rest = (SumOf(buffer.Bytes()) + kTab) % 64;
    const std::uint8_t tail[4] = { kTab, static_cast<std::uint8_t>(rest == 0 ? 64 : 128 - rest), terminator, kLf };
    return buffer.Append(tail, lineFeed == TLineFeed::With ? 4 : 3);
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
            (void)buffer.Delete(0, i + 1, fit);
            i = 0;
            continue;
        }
        if (low == kLf) {
            (void)buffer.Delete(0, i + 1, fit);
            i = 0;
            continue;
        }
        if (low == kEsc) {
            if (i + 1 >= buffer.Size()) return false;
            if (data[i + 1] == 'W') {
                if (i + 3 >= buffer.Size()) return false;
                (void)buffer.Delete(0, i + 4, fit);
                i = 0;
                continue;
            }
            garbage = true;
            (void)buffer.Delete(0, i + 2, fit);
            return false;
        }
        garbage = true;
        (void)buffer.Delete(0, i + 1, fit);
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
    (void)buffer.SetSize(kept == 0 ? 0 : kept - 1, TFit::Loose);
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
    (void)buffer.GetField(n, kTab, TFieldMode::Copy, field);
    return StrToIntS(field);
}

std::string TakeCommand(TBuffer& buffer, std::string_view expectedWord)
{
    std::string text;
    std::uint8_t first = 0;
    if (buffer.ByteAt(first, 0) && (first == '"' || first == '*')) {
        (void)buffer.GetField(1, kTab, TFieldMode::Cut, text);
        return text;
    }
    if (expectedWord.empty()) return {};
    (void)buffer.GetField(1, kTab, TFieldMode::Copy, text);
    if (text.size() > expectedWord.size() || !StrSameText(text, expectedWord.substr(0, text.size()))) return {};
    (void)buffer.GetField(1, kTab, TFieldMode::Cut, text);
    return text;
}

bool Frame(TBuffer& buffer, std::uint8_t escape, std::uint8_t start, std::uint8_t end, std::uint8_t offset)
{
    const std::size_t n = buffer.Size();
    if (n == 0) return true;
    // Grow to the largest possible frame, keep the payload in the upper part and build the frame from the
    // front: the writer never overtakes the reader.
    if (!buffer.SetSize(2 * n + 2, TFit::Loose)) return false;
    std::uint8_t* data = buffer.Data();
    std::memmove(data + n + 2, data, n);
    std::size_t w = 0;
    data[w++] = start;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = data[n + 2 + i];
        if (IsEscaped(b, escape, start, end)) {
            data[w++] = escape;
            data[w++] = static_cast<std::uint8_t>(b + offset);
        } else {
            data[w++] = b;
        }
    }
    data[w++] = end;
    (void)buffer.SetSize(w, TFit::Loose);
    return true;
}

bool Unescape(TBuffer& buffer, std::uint8_t escape, std::uint8_t offset)
{
    std::uint8_t* data = buffer.Data();
    const std::size_t size = buffer.Size();
    std::size_t w = 0;
    bool whole = true;
    for (std::size_t r = 0; r < size; ++r) {
        if (data[r] != escape) {
            data[w++] = data[r];
        } else if (r + 1 < size) {
            data[w++] = static_cast<std::uint8_t>(data[++r] - offset);
        } else {
            whole = false;
        }
    }
    if (w != size) (void)buffer.SetSize(w, TFit::Loose);
    return whole;
}

std::uint16_t CRC16(const TBuffer& buffer, TCrc16Start start) { return Crc16Of(buffer.Bytes(), start); }

bool AddCRC16(TBuffer& buffer, TCrc16Start start)
{
    if (buffer.IsEmpty()) return true;
    const std::uint16_t crc = Crc16Of(buffer.Bytes(), start);
    const std::uint8_t tail[2] = { static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8) };
    return buffer.Append(tail, 2);
}

bool CheckCRC16(TBuffer& buffer, TCrc16Start start)
{
    if (buffer.IsEmpty()) return true;
    if (buffer.Size() < 2 || Crc16Of(buffer.Bytes(), start) != 0) return false;
    DropTail(buffer, 2);
    return true;
}

std::uint32_t CRC32(const TBuffer& buffer) { return Crc32Of(buffer.Bytes()); }

bool AddCRC32(TBuffer& buffer)
{
    if (buffer.IsEmpty()) return true;
    const std::uint32_t crc = Crc32Of(buffer.Bytes());
    const std::uint8_t tail[4] = { static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
        static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24) };
    return buffer.Append(tail, 4);
}

bool CheckCRC32(TBuffer& buffer)
{
    if (buffer.IsEmpty()) return true;
    if (buffer.Size() < 4 || Crc32Of(buffer.Bytes()) != 0) return false;
    DropTail(buffer, 4);
    return true;
}

std::uint8_t Xor8(const TBuffer& buffer) { return XorOf(buffer.Bytes()); }

bool AddXor8(TBuffer& buffer) { return buffer.IsEmpty() || buffer.AddByte(XorOf(buffer.Bytes())); }

bool CheckXor8(const TBuffer& buffer) { return !buffer.IsEmpty() && XorOf(buffer.Bytes()) == 0; }

std::uint8_t Sum8(const TBuffer& buffer) { return SumOf(buffer.Bytes()); }

bool AddHexSum8(TBuffer& buffer)
{
    if (buffer.IsEmpty()) return true;
    static const char digits[] = "0123456789ABCDEF";
    const std::uint8_t sum = SumOf(buffer.Bytes());
    const char text[2] = { digits[sum >> 4], digits[sum & 15] };
    return buffer.Append(text, 2);
}

bool CheckHexSum8(const TBuffer& buffer)
{
    const std::size_t size = buffer.Size();
    if (size < 3) return false;
    const std::string_view digits = buffer.View().substr(size - 2);
    return HexToByte(digits) == SumOf(buffer.Bytes().first(size - 2));
}

std::uint8_t Sum8Neg(const TBuffer& buffer) { return NegOf(SumOf(buffer.Bytes())); }

bool AddSum8Neg(TBuffer& buffer) { return buffer.IsEmpty() || buffer.AddByte(NegOf(SumOf(buffer.Bytes()))); }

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
    std::string framed;
    framed.reserve(StrStuffedLength(text, kStx, kEtx, kDle) + 2);
    framed += static_cast<char>(kStx);
    for (char c : text) {
        const std::uint8_t b = static_cast<std::uint8_t>(c);
        if (IsEscaped(b, kDle, kStx, kEtx)) {
            framed += static_cast<char>(kDle);
            framed += static_cast<char>(b ^ 0x80);
        } else {
            framed += c;
        }
    }
    framed += static_cast<char>(kEtx);
    return framed;
}

std::size_t StrStuffedLength(std::string_view text, std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    std::size_t length = text.size();
    for (char ch : text) length += IsEscaped(static_cast<std::uint8_t>(ch), a, b, c) ? 1 : 0;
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

/*
 * Converts between bytes and 6-bit printable codes, and between Windows-1252 text and the GSM
 * 7-bit alphabet. The first half is built on Encode and Decode, which handle one group of 3 bytes
 * or 4 characters; the public functions choose the filler for short groups and loop over longer
 * input. The GSM half works in two separate stages: StrToGsm7 gives one code per byte and Gsm7Pack
 * squeezes those into octets, while Gsm7Unpack and then Gsm7ToStr go the other way. Results built
 * with AddCut stop growing at kShortStringMax.
 */
#include "kernel/K2Base64.h"

#include "kernel/K2Tool.h"

#include <array>

namespace {

constexpr std::string_view kXXAlphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value must be below 64, since it indexes the alphabets unchecked. In the UU form it is added
// to 32, except that 0 is written as a backtick so that no blank appears in the output.
char CharOf(std::uint8_t value, TCodeType type)
{
    switch (type) {
    case TCodeType::XX:
        return kXXAlphabet[value];
    case TCodeType::Base64:
        return kBase64Alphabet[value];
    case TCodeType::UU:
        return value == 0 ? '`' : static_cast<char>(32 + value);
    }
    return static_cast<char>(32 + value);
}

constexpr std::array<std::int8_t, 256> MakeReverse(std::string_view alphabet)
{
    // Entries stay -1 for characters outside the alphabet, which is how ValueOf recognises them.
    // The index is cast to unsigned because char may be signed.
    std::array<std::int8_t, 256> reverse {};
    for (auto& r : reverse) r = -1;
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        reverse[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::int8_t>(i);
    return reverse;
}

constexpr std::array<std::int8_t, 256> kXXReverse = MakeReverse(kXXAlphabet);
constexpr std::array<std::int8_t, 256> kBase64Reverse = MakeReverse(kBase64Alphabet);

// The 6-bit value of a character; an invalid one contributes (code - 32) mod 64 and is counted.
std::uint8_t ValueOf(char c, TCodeType type, int& invalid)
{
    const std::uint8_t code = static_cast<std::uint8_t>(c);
    // For UU this is the whole decoding, and no character counts as invalid. The backtick has code
    // 96, and (96 - 32) & 63 is 0, the same as a blank.
    const std::uint8_t raw = static_cast<std::uint8_t>((code - 32) & 63);
    if (type == TCodeType::UU) return raw;
    const std::int8_t value = (type == TCodeType::XX ? kXXReverse : kBase64Reverse)[code];
    if (value >= 0) return static_cast<std::uint8_t>(value);
    ++invalid;
    return raw;
}

// Writes 4 characters whatever remaining is, with the filler in place of missing bytes. "Man"
// (0x4D 0x61 0x6E) splits into 19, 22, 5 and 46, which is "TWFu" in Base64.
void Encode(const std::uint8_t* source, char* out, int remaining, TCodeType type, std::uint8_t filler)
{
    const std::uint8_t b0 = remaining > 0 ? source[0] : filler;
    const std::uint8_t b1 = remaining > 1 ? source[1] : filler;
    const std::uint8_t b2 = remaining > 2 ? source[2] : filler;
    out[0] = CharOf(static_cast<std::uint8_t>(b0 >> 2), type);
    out[1] = CharOf(static_cast<std::uint8_t>(((b0 & 3) << 4) | (b1 >> 4)), type);
    out[2] = CharOf(static_cast<std::uint8_t>(((b1 & 15) << 2) | (b2 >> 6)), type);
    out[3] = CharOf(static_cast<std::uint8_t>(b2 & 63), type);
}

// Writes 3 bytes to out and answers how many of them count. Each invalid character takes one off,
// which is how padding works: "TWE=" has one, so 2 bytes ("Ma") are valid. With UU nothing is
// invalid, so the answer is 3 even for a short group.
int Decode(const char* source, std::uint8_t* out, int remaining, TCodeType type, char filler)
{
    int invalid = 0;
    std::uint8_t s[4];
    for (int i = 0; i < 4; ++i) s[i] = ValueOf(i < remaining ? source[i] : filler, type, invalid);
    out[0] = static_cast<std::uint8_t>((s[0] << 2) | (s[1] >> 4));
    out[1] = static_cast<std::uint8_t>(((s[1] & 15) << 4) | (s[2] >> 2));
    out[2] = static_cast<std::uint8_t>(((s[2] & 3) << 6) | s[3]);
    return invalid >= 3 ? 0 : 3 - invalid;
}

std::span<const std::uint8_t> Bytes(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// Groups of 3 bytes, then 2 or 3 characters for a final group of 1 or 2 bytes.
template <class TSink> void EncodeAll(std::span<const std::uint8_t> bytes, std::uint8_t filler, TSink sink)
{
    char group[4];
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        Encode(bytes.data() + at, group, 3, TCodeType::Base64, filler);
        sink(group, 4);
    }
    const int rest = static_cast<int>(bytes.size() - at);
    if (rest > 0) {
        // Encode fills all four characters, but only rest + 1 of them carry data: 1 byte needs 2
        // characters and 2 bytes need 3. The remainder is dropped here, and padding is left to the
        // caller.
        Encode(bytes.data() + at, group, rest, TCodeType::Base64, filler);
        sink(group, static_cast<std::size_t>(rest) + 1);
    }
}

// ---- GSM 7-bit default alphabet, rendered in Windows-1252 ('_' for the Greek capitals it lacks) ----

constexpr std::array<std::uint8_t, 128> kGsmToWindows = {
    0x40, 0xA3, 0x24, 0xA5, 0xE8, 0xE9, 0xF9, 0xEC, 0xF2, 0xC7, 0x0A, 0xD8, 0xF8, 0x0D, 0xC5, 0xE5, // 0
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x1B, 0xC6, 0xE6, 0xDF, 0xC9, // 16
    0x20, 0x21, 0x22, 0x23, 0xA4, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, // 32
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, // 48
    0xA1, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, // 64
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xC4, 0xD6, 0xD1, 0xDC, 0xA7, // 80
    0xBF, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, // 96
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xE4, 0xF6, 0xF1, 0xFC, 0xE0, // 112
};

struct TGsmExtension {
    std::uint8_t windows;
    std::uint8_t code;
};

// The characters sent as the escape 27 followed by their extension code.
constexpr TGsmExtension kGsmExtensions[] = {
    { 0x0C, 10 },
    { '[', 60 },
    { '\\', 47 },
    { ']', 62 },
    { '^', 20 },
    { '{', 40 },
    { '|', 64 },
    { '}', 41 },
    { '~', 61 },
    { 0x80, 101 },
};

// Single-code counterparts for Windows bytes from 128 up, the reverse of kGsmToWindows: 0xE4
// becomes 123, and entry 123 of that table is 0xE4. A change in one has to be made in the other.
constexpr TGsmExtension kGsmHigh[] = {
    { 0xA3, 1 },
    { 0xA4, 36 },
    { 0xA7, 95 },
    { 0xC4, 91 },
    { 0xD1, 93 },
    { 0xD6, 92 },
    { 0xDC, 94 },
    { 0xE0, 127 },
    { 0xE4, 123 },
    { 0xE8, 4 },
    { 0xE9, 5 },
    { 0xEC, 7 },
    { 0xF1, 125 },
    { 0xF2, 8 },
    { 0xF6, 124 },
    { 0xF9, 6 },
    { 0xFC, 126 },
};

// Bytes past the limit are dropped silently, so callers get a shortened result and no error.
void AddCut(std::string& text, std::uint8_t b)
{
    if (text.size() < kShortStringMax) text += static_cast<char>(b);
}

} // namespace

void GroupEncode(const std::uint8_t* source, char* out, int remaining, TCodeType type)
{
    Encode(source, out, remaining, type, 0);
}

void GroupEncodeBlank(const std::uint8_t* source, char* out, int remaining, TCodeType type)
{
    // Missing bytes are encoded as blanks, which changes the last data character: a lone "M"
    // starts with "TS" here and with "TQ" in GroupEncode.
    Encode(source, out, remaining, type, ' ');
}

int GroupDecode(const char* source, std::uint8_t* out, int remaining, TCodeType type)
{
    return Decode(source, out, remaining, type, '\0');
}

int GroupDecodeBlank(const char* source, std::uint8_t* out, int remaining, TCodeType type)
{
    // The filler matters for UU, where a missing character read as a blank has value 0, while the
    // NUL used by GroupDecode gives 32. In the other two alphabets both fillers count as invalid.
    return Decode(source, out, remaining, type, ' ');
}

std::string StrToBase64(std::string_view text)
{
    std::string result;
    // Rounds up to whole groups: 4 bytes give 6 characters plus "==", so 8 are reserved.
    result.reserve((text.size() + 2) / 3 * 4);
    EncodeAll(Bytes(text), 0, [&](const char* group, std::size_t n) { result.append(group, n); });
    while (result.size() % 4 != 0) result += '=';
    return result;
}

std::string StrToBase64Blank(std::string_view text)
{
    std::string result;
    // No "=" is added, so the length of the result need not be a multiple of 4.
    EncodeAll(Bytes(text), ' ', [&](const char* group, std::size_t n) { result.append(group, n); });
    return result;
}

std::string StrFromBase64(std::string_view text)
{
    std::string result;
    // Groups are taken strictly by position, so the input has to be one unbroken run of
    // characters. A last group of fewer than 4 is decoded as if padded.
    for (std::size_t at = 0; at < text.size(); at += 4) {
        std::uint8_t bytes[3];
        const int remaining = static_cast<int>(text.size() - at < 4 ? text.size() - at : 4);
        const int n = GroupDecode(text.data() + at, bytes, remaining, TCodeType::Base64);
        result.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    }
    return result;
}

std::unique_ptr<TBuffer> ToBase64(const TBuffer& buffer)
{
    auto result = std::make_unique<TBuffer>(buffer.Size() * 4 / 3 + 4, 0);
    // The final group stays unpadded, unlike in StrToBase64.
    EncodeAll(buffer.Bytes(), 0, [&](const char* group, std::size_t n) { result->Append(group, n); });
    return result;
}

std::string StrToGsm7(std::string_view text)
{
    std::string codes;
    for (char c : text) {
        const std::uint8_t b = static_cast<std::uint8_t>(c);
        bool done = false;
        // Extension characters are tried first, because further down "[" would pass through as 91,
        // which is the code of 0xC4 in this alphabet.
        for (const TGsmExtension& e : kGsmExtensions) {
            if (e.windows == b) {
                AddCut(codes, 27);
                AddCut(codes, e.code);
                done = true;
                break;
            }
        }
        if (done) continue;
        // Letters, digits and much of the punctuation have the same code in both alphabets; the
        // branches below handle the exceptions.
        std::uint8_t code = b;
        if (b >= 128) {
            code = 95;
            for (const TGsmExtension& e : kGsmHigh)
                if (e.windows == b) code = e.code;
        } else if (b == '@') {
            // The result may therefore contain NUL bytes, and its length must come from the
            // string, not from a terminator.
            code = 0;
        } else if (b == '$') {
            code = 2;
        } else if (b == '_') {
            code = 17;
        } else if (b == '`') {
            code = 39;
        } else if ((b < 32 && b != 10 && b != 13 && b != 27) || b == 127) {
            code = ' ';
        }
        AddCut(codes, code);
    }
    return codes;
}

std::string Gsm7ToStr(std::string_view codes)
{
    std::string text;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::uint8_t code = static_cast<std::uint8_t>(codes[i]) & 0x7F;
        // The pair 27, 101 becomes the single byte 0x80, and the extra increment skips the second
        // code. An escape that is last or has an unknown follower comes out as 0x1B, and the
        // follower is then decoded as an ordinary code.
        if (code == 27 && i + 1 < codes.size()) {
            const std::uint8_t next = static_cast<std::uint8_t>(codes[i + 1]);
            bool found = false;
            for (const TGsmExtension& e : kGsmExtensions) {
                if (e.code == next) {
                    AddCut(text, e.windows);
                    found = true;
                    break;
                }
            }
            if (found) {
                ++i;
                continue;
            }
        }
        AddCut(text, kGsmToWindows[code]);
    }
    return text;
}

std::string Gsm7Pack(std::string_view codes)
{
    const std::size_t n = codes.size();
    // Rounds the bit count up to whole octets: 8 codes take 56 bits and fit in 7 octets.
    std::string octets((n * 7 + 7) / 8, '\0');
    // Bit position 7 * i holds code i, least significant bit first.
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned code = static_cast<std::uint8_t>(codes[i]) & 0x7F;
        const std::size_t bit = 7 * i;
        const std::size_t octet = bit / 8;
        const unsigned shift = bit % 8;
        octets[octet] = static_cast<char>(static_cast<std::uint8_t>(octets[octet]) | ((code << shift) & 0xFF));
        // With a shift of 0 or 1 the 7 bits fit in one octet; beyond that the upper bits spill
        // into the next. For "hi" (0x68, 0x69) the second code has shift 7: its lowest bit makes
        // the first octet 0xE8 and the other six give 0x34.
        if (shift > 1 && octet + 1 < octets.size())
            octets[octet + 1] = static_cast<char>(static_cast<std::uint8_t>(octets[octet + 1]) | (code >> (8 - shift)));
    }
    return octets;
}

std::string Gsm7Unpack(std::string_view octets)
{
    std::string codes;
    unsigned carry = 0;
    unsigned carryBits = 0;
    for (std::size_t i = 0; i < octets.size() && codes.size() < kShortStringMax; ++i) {
        const unsigned octet = static_cast<std::uint8_t>(octets[i]);
        // Joins the bits left over from the previous octet, as the low part, with the low bits of
        // this one. 0xE8 gives 0x68 and carries 1; 0x34 then gives (0x68 | 1) = 0x69.
        AddCut(codes, static_cast<std::uint8_t>(((octet << carryBits) | carry) & 0x7F));
        carry = octet >> (7 - carryBits);
        ++carryBits;
        // After seven octets the carry is a complete eighth code. Seven packed codes also occupy 7
        // octets, so they come back as eight, the last being 0; a caller that knows the count has
        // to cut the result itself.
        if (carryBits == 7) {
            AddCut(codes, static_cast<std::uint8_t>(carry & 0x7F));
            carry = 0;
            carryBits = 0;
        }
    }
    return codes;
}

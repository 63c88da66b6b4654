#include "platform/os/Codepage.h"

#include <cstdint>
#include <cstring>

namespace {

// Unicode of the Windows-1252 bytes 0x80 to 0x9F; 0 where the code page has no character.
constexpr char16_t kHigh[32] = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161,
    0x203A, 0x0153, 0, 0x017E, 0x0178 };

// Eight bytes at a time: most texts that cross the boundary (journal rows, names) are plain ASCII.
bool IsAscii(std::string_view text)
{
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        if ((word & 0x8080808080808080ULL) != 0) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

// The Windows-1252 byte of a character; nothing (false) when the code page has none. The C1 controls
// stand for the undefined bytes of the same number (Windows1252ToUtf8 writes them so).
bool EncodeWindows1252(char32_t code, unsigned char& byte)
{
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
        byte = static_cast<unsigned char>(code);
        return true;
    }
    for (unsigned i = 0; i < 32; ++i) {
        if (kHigh[i] == code || (kHigh[i] == 0 && code == 0x80 + i)) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// Length and character of the UTF-8 sequence at the start of text; 0 when it is not a valid one.
std::size_t DecodeUtf8(std::string_view text, char32_t& code)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    if ((lead & 0xE0) == 0xC0) {
        code = lead & 0x1F;
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        code = lead & 0x0F;
        length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        code = lead & 0x07;
        length = 4;
    } else {
        return 0;
    }
    if (length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    constexpr char32_t kSmallest[5] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

} // namespace

char32_t Windows1252CodePoint(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80];
    return byte;
}

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Windows1252ToUtf8(std::string_view windows1252)
{
    if (IsAscii(windows1252)) return std::string(windows1252);
    std::string out;
    out.reserve(windows1252.size() + 16);
    for (const char c : windows1252) {
        const auto byte = static_cast<unsigned char>(c);
        const char32_t code = Windows1252CodePoint(byte);
        AppendUtf8(out, code != 0 ? code : byte);
    }
    return out;
}

std::string_view Utf8ToWindows1252View(std::string_view utf8, std::string& scratch)
{
    if (IsAscii(utf8)) return utf8;
    scratch = Utf8ToWindows1252(utf8);
    return scratch;
}

std::string Utf8ToWindows1252(std::string_view utf8)
{
    if (IsAscii(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t code = 0;
        const std::size_t length = lead < 0x80 ? 0 : DecodeUtf8(utf8.substr(i), code);
        if (length == 0) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        unsigned char byte = 0;
        out += EncodeWindows1252(code, byte) ? static_cast<char>(byte) : '?';
        i += length;
    }
    return out;
}

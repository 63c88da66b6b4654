#include "platform/vcl/VclText.h"

namespace {

// Unicode of the Windows-1252 bytes 0x80 to 0x9F; 0 where the code page has no character.
constexpr char16_t kHigh[32] = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161,
    0x203A, 0x0153, 0, 0x017E, 0x0178 };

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

} // namespace

std::string TerminalText(std::string_view windows1252)
{
    std::string out;
    out.reserve(windows1252.size() + 8);
    for (std::size_t i = 0; i < windows1252.size(); ++i) {
        const auto byte = static_cast<unsigned char>(windows1252[i]);
        if (byte == '\r') {
            out += '\n';
            if (i + 1 < windows1252.size() && windows1252[i + 1] == '\n') ++i;
        } else if (byte == '\n' || byte == '\t') {
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            out += '?';
        } else if (byte >= 0x80 && byte < 0xA0) {
            const char16_t code = kHigh[byte - 0x80];
            if (code == 0)
                out += '?';
            else
                AppendUtf8(out, code);
        } else {
            AppendUtf8(out, byte);
        }
    }
    return out;
}

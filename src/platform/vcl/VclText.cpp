/*
 * Converts in one pass over the bytes; CR, LF and TAB are tested before the general control range,
 * which would turn them into "?".
 */
#include "platform/vcl/VclText.h"

#include "platform/os/Codepage.h"

std::string TerminalText(std::string_view windows1252)
{
    std::string out;
    out.reserve(windows1252.size() + 8);
    for (std::size_t i = 0; i < windows1252.size(); ++i) {
        const auto byte = static_cast<unsigned char>(windows1252[i]);
        if (byte == '\r') {
            out += '\n';
            // Swallows the LF of a pair, so "a\r\nb" yields one line break, not two.
            if (i + 1 < windows1252.size() && windows1252[i + 1] == '\n') ++i;
        } else if (byte == '\n' || byte == '\t') {
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            out += '?';
        } else if (byte >= 0x80 && byte < 0xA0) {
            const char32_t code = Windows1252CodePoint(byte);
            if (code == 0)
                out += '?';
            else
                AppendUtf8(out, code);
        } else {
            // Windows-1252 equals Unicode here: 0xE9 is U+00E9, written as C3 A9.
            AppendUtf8(out, byte);
        }
    }
    return out;
}

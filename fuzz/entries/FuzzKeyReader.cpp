/*
 * Turns one input into a single call of KeyReaderEncode and holds the code it returns to the
 * promises of the chosen encoding and format. Byte 0 gives only the encoding, byte 1 the format,
 * and the bytes after them are the badge.
 */
#include "entries/FuzzKeyReader.h"

#include "access/Srv_EKey.h"
#include "kelbus/Ress_KelBUS_KeyReader.h"
#include "platform/os/Check.h"

#include <algorithm>
#include <string>
#include <string_view>

void FuzzKeyReader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 2) return;
    const auto encode = static_cast<std::uint8_t>(bytes[0] % 3);
    const auto format = static_cast<std::uint8_t>((bytes[1] >> 2) & 7);
    const std::string_view badge(reinterpret_cast<const char*>(bytes.data()) + 2, bytes.size() - 2);
    // Starts filled, so the decoder has to clear it itself in the formats that have no second
    // field.
    std::string second = "x";
    const std::string code = KeyReaderEncode(encode, format, badge, &second);
    Check(code == KeyCodeClean(code), "FuzzKeyReader: a code the key box would change");
    Check(code.size() <= TEKeyRecord::kCodeMax, "FuzzKeyReader: a code past 31 characters");
    // An empty badge and an empty code must go together; encoding 0 with format 3 is exempt, as
    // its result is spread over two fields.
    Check(badge.empty() == code.empty() || (encode == 0 && format == 3), "FuzzKeyReader: an empty code for a badge");
    const auto digits = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (encode == 1 && !badge.empty()) Check(code.size() == 5 && digits(code), "FuzzKeyReader: not 5 digits");
    if (encode == 2 && !badge.empty()) Check(code.size() == 8 && digits(code), "FuzzKeyReader: not 8 digits");
    if (encode == 0 && format == 3)
        Check(code.size() <= 12 && second.size() <= 8, "FuzzKeyReader: two blocks past their lengths");
    else
        Check(second.empty(), "FuzzKeyReader: a second field outside two blocks");
}

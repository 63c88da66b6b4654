// The text functions. Texts are ShortStrings: every result is cut to 255 characters, positions count from
// 1, and no position or count read from an argument ever reaches past either end of a text.

#include "eval/Func_Call.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr char kTab = 9;
constexpr char kBlank = ' ';

// The data type codes of the hexadecimal forms: the value types of the QOD records.
enum THexType : std::int32_t {
    kHexBoolean = 1,
    kHexSmall = 2,
    kHexShort = 3,
    kHexLong = 4,
    kHexSingle = 5,
    kHexDouble = 6,
    kHexString = 7,
};
constexpr std::size_t kHexStringMax = 127; // characters of a text in hexadecimal form (two digits each)

// 1-based position of `part` in `text`, 0 when absent; an empty part is never found.
std::size_t Position(std::string_view part, std::string_view text)
{
    if (part.empty()) return 0;
    const std::size_t at = text.find(part);
    return at == std::string_view::npos ? 0 : at + 1;
}

// The characters from 1-based `start`, at most `count` of them; nothing outside the text.
std::string Copy(std::string_view text, std::int32_t start, std::int32_t count)
{
    if (count <= 0) return {};
    const std::int64_t from = std::max<std::int64_t>(start, 1) - 1;
    if (from >= static_cast<std::int64_t>(text.size())) return {};
    return StrCut(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count)));
}

std::string Field(std::string_view text, std::int32_t index, char separator)
{
    if (index < 1) return {};
    std::size_t start = 0;
    for (std::int32_t i = 1; i < index; ++i) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) return {};
        start = at + 1;
    }
    const std::size_t end = text.find(separator, start);
    return StrCut(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Exactly `digits` digits of the value: zero-padded on the left, the high digits beyond dropped, a minus
// sign in place of the first digit of a negative value.
std::string Digits(std::int32_t value, std::int32_t digits)
{
    if (digits <= 0) return {};
    const auto width = static_cast<std::size_t>(std::min<std::int32_t>(digits, kShortStringMax));
    const std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
    std::string text = std::to_string(magnitude);
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    else
        text.erase(0, text.size() - width);
    if (value < 0) text[0] = '-';
    return text;
}

// Removes the character from the left padding, the body and the right padding as asked.
std::string DeleteChar(std::string_view text, bool left, bool body, bool right, char character)
{
    const std::size_t first = text.find_first_not_of(character);
    if (first == std::string_view::npos) return (left || body || right) ? std::string() : std::string(text);
    const std::size_t last = text.find_last_not_of(character);
    std::string result;
    if (!left) result.append(text.substr(0, first));
    const std::string_view middle = text.substr(first, last - first + 1);
    for (const char c : middle)
        if (!body || c != character) result += c;
    if (!right) result.append(text.substr(last + 1));
    return result;
}

std::string HexOfBytes(const void* memory, std::size_t n)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const std::uint8_t*>(memory);
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

std::string HexFromValue(const TEvalItem& value, std::int32_t type)
{
    switch (type) {
    case kHexBoolean:
        return ItemToDigital(value) ? "1" : "0";
    case kHexSmall:
        return IntToHexS(static_cast<std::uint8_t>(ItemToSmall(value)), 2);
    case kHexShort:
        return IntToHexS(static_cast<std::uint16_t>(ItemToShort(value)), 4);
    case kHexLong:
        return IntToHexS(static_cast<std::uint32_t>(ItemToInteger(value)), 8);
    case kHexSingle: {
        double x = ItemToFloat(value);
        x = std::isnan(x) ? 0.0 : std::clamp(x, -3.4028234663852886e38, 3.4028234663852886e38);
        const auto single = static_cast<float>(x);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &single, sizeof bits);
        const std::uint8_t bytes[4] = { static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24) };
        return HexOfBytes(bytes, 4);
    }
    case kHexDouble: {
        const double x = ItemToFloat(value);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        return HexOfBytes(bytes, 8);
    }
    case kHexString: {
        const std::string text = ItemToText(value);
        return HexOfBytes(text.data(), std::min(text.size(), kHexStringMax));
    }
    default:
        return {};
    }
}

// A hexadecimal digit of either case; -1 for any other character.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The first 8 hexadecimal digits of the text (other characters skipped), as an unsigned value.
std::uint32_t HexLeadingValue(std::string_view text)
{
    std::uint32_t value = 0;
    int digits = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) continue;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
        if (++digits == 8) break;
    }
    return value;
}

// The bytes of the digit pairs of the text (other characters skipped, an odd last digit dropped).
std::string HexPairs(std::string_view text, std::size_t limit)
{
    std::string bytes;
    int high = -1;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) continue;
        if (high < 0) {
            high = digit;
            continue;
        }
        bytes += static_cast<char>((high << 4) | digit);
        high = -1;
        if (bytes.size() == limit) break;
    }
    return bytes;
}

// Whether the type is known; the result is then written into the call.
bool HexToValue(std::string_view text, std::int32_t type, TFuncCall& call)
{
    switch (type) {
    case kHexBoolean:
        call.SetDigital(HexLeadingValue(text) > 0);
        return true;
    case kHexSmall:
        call.SetAnalog(static_cast<std::int8_t>(std::min<std::uint32_t>(HexLeadingValue(text), 255)));
        return true;
    case kHexShort:
        call.SetAnalog(static_cast<std::int16_t>(std::min<std::uint32_t>(HexLeadingValue(text), 65535)));
        return true;
    case kHexLong:
        call.SetAnalog(static_cast<std::int32_t>(HexLeadingValue(text)));
        return true;
    case kHexSingle:
    case kHexDouble: {
        const std::size_t size = type == kHexSingle ? 4 : 8;
        std::string bytes = HexPairs(text, size);
        bytes.resize(size, '\0');
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < size; ++i) bits |= std::uint64_t { static_cast<std::uint8_t>(bytes[i]) } << (8 * i);
        double x = 0.0;
        if (type == kHexSingle) {
            float single = 0.0F;
            const auto low = static_cast<std::uint32_t>(bits);
            std::memcpy(&single, &low, sizeof single);
            x = single;
        } else {
            std::memcpy(&x, &bits, sizeof x);
        }
        call.SetAnalog(FloatSanitize(x)); // bytes of a not-a-number or an infinity read as 0 or the bound
        return true;
    }
    case kHexString:
        call.SetText(HexPairs(text, kShortStringMax));
        return true;
    default:
        return false;
    }
}

// The field of the current language in "Fra|Eng|Deu|Ita|Span|Pol"; the French field where the chosen one
// is empty, one character long, or a "?x" placeholder.
std::string LanguageField(std::string_view text)
{
    const std::string french = Field(text, 1, '|');
    const int language = IntlLanguage();
    if (language <= 0) return french;
    const std::string chosen = Field(text, language + 1, '|');
    if (chosen.size() <= 1 || (chosen.size() == 2 && chosen[0] == '?')) return french;
    return chosen;
}

} // namespace

bool FuncCallString(TEvalFunction function, TFuncCall& call)
{
    if (function < TEvalFunction::StrLower || function > TEvalFunction::Intl) return false;
    // Results that are set before the first argument is read: a missing argument reads as 0.
    if (function == TEvalFunction::StrLength) call.SetAnalog(0);
    if (function == TEvalFunction::Char) call.SetText(std::string(1, '\0'));
    if (!call.Next()) return true;
    const TEvalItem first = call.Arg();
    const std::string text = ItemToText(first);
    switch (function) {
    case TEvalFunction::StrLower:
        call.SetText(StrLower(text));
        break;
    case TEvalFunction::StrUpper:
        call.SetText(StrUpper(text));
        break;
    case TEvalFunction::StrFind: {
        bool present = false;
        const std::string inside = call.NextText(&present);
        call.SetDigital(present && Position(StrUpper(text), StrUpper(inside)) > 0);
        break;
    }
    case TEvalFunction::StrPos:
        call.SetAnalog(static_cast<double>(Position(text, call.NextText())));
        break;
    case TEvalFunction::StrCopy: {
        const std::int32_t start = call.NextInteger();
        bool present = false;
        const std::int32_t count = call.NextInteger(&present);
        call.SetText(Copy(text, start, present ? count : static_cast<std::int32_t>(kShortStringMax)));
        break;
    }
    case TEvalFunction::StrField: {
        const std::int32_t index = call.NextInteger();
        call.SetText(Field(text, index, call.NextChar(kTab)));
        break;
    }
    case TEvalFunction::StrFieldCount: {
        const char separator = call.NextChar(kTab);
        call.SetAnalog(static_cast<double>(std::count(text.begin(), text.end(), separator) + 1));
        break;
    }
    case TEvalFunction::StrRec: {
        std::string joined = text;
        while (joined.size() < kShortStringMax && call.Next()) {
            joined += kTab;
            joined += ItemToText(call.Arg());
        }
        call.SetText(StrCut(joined));
        break;
    }
    case TEvalFunction::StrLength:
        call.SetAnalog(static_cast<double>(text.size()));
        break;
    case TEvalFunction::StrDecimal: {
        const std::int32_t decimals = std::clamp<std::int32_t>(call.NextInteger(), 0, 8);
        call.SetText(FloatToStrDec(decimals, ItemToFloat(first)));
        break;
    }
    case TEvalFunction::StrDigit:
        call.SetText(Digits(ItemToInteger(first), call.NextInteger()));
        break;
    case TEvalFunction::StrVisible:
        call.SetText(StrRemoveCtrl(text));
        break;
    case TEvalFunction::StrLabel:
        call.SetText(StrCut(NameFromText(text), kNodeNameMax));
        break;
    case TEvalFunction::StrPatchChar: {
        const char from = call.NextChar('\0');
        const char to = call.NextChar('\0');
        call.SetText(StrReplaceChar(text, from, to));
        break;
    }
    case TEvalFunction::StrDeleteChar: {
        bool more = false;
        const bool left = call.NextDigital(&more);
        if (!more) {
            call.SetText(DeleteChar(text, true, false, true, kBlank));
            break;
        }
        const bool body = call.NextDigital();
        const bool right = call.NextDigital();
        call.SetText(DeleteChar(text, left, body, right, call.NextChar(kBlank)));
        break;
    }
    case TEvalFunction::StrHexaFromValue:
        call.SetText(HexFromValue(first, call.NextInteger()));
        break;
    case TEvalFunction::StrHexaToValue:
        (void)HexToValue(text, call.NextInteger(), call); // an unknown type leaves the error item
        break;
    case TEvalFunction::Char:
        call.SetText(std::string(1, static_cast<char>(std::clamp<std::int32_t>(ItemToInteger(first), 0, 255))));
        break;
    case TEvalFunction::CharNum:
        call.SetAnalog(text.empty() ? 0 : static_cast<std::uint8_t>(text[0]));
        break;
    default:
        call.SetText(LanguageField(text));
        break;
    }
    return true;
}

#include "opcontrol/K1Rtl.h"

#include "opcontrol/Intl.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace corvane {

std::string FloatToText(double value, int precision, int digits, bool trim, std::size_t width)
{
    precision = std::clamp(precision, 1, 18);
    (void)digits; // the general format's exponent takes as many digits as it needs
    if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : value > 0 ? "INF" : "-INF";
    char text[64];
    std::snprintf(text, sizeof text, "%.*G", precision, value);
    std::string result(text);
    std::replace(result.begin(), result.end(), '.', kDecimalSeparator);
    const std::size_t separator = result.find(kDecimalSeparator);
    if (trim && separator != std::string::npos) {
        const std::size_t exponent = result.find('E');
        std::string mantissa = result.substr(0, exponent);
        const std::string tail = exponent == std::string::npos ? std::string {} : result.substr(exponent);
        std::size_t keep = separator + 1; // the zero right after the comma counts as kept
        for (std::size_t i = separator + 1; i < mantissa.size(); ++i)
            if (mantissa[i] != '0') keep = i;
        mantissa.resize(std::max(keep, separator + 1) + 1);
        result = mantissa + tail;
    }
    if (width != 0 && result.size() > width) result.resize(width);
    return result;
}

bool TextToFloat(std::string_view text, double& value)
{
    value = 0;
    text = text.substr(0, 255);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return false;
    std::string number;
    for (const char c : text) {
        // Only digits, signs, the exponent letter and the decimal comma make a number: no "inf", no hex.
        if (c == kDecimalSeparator)
            number += '.';
        else if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E')
            number += c;
        else
            return false;
    }
    errno = 0;
    char* end = nullptr;
    const double read = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size() || errno == ERANGE || !std::isfinite(read)) return false;
    value = read;
    return true;
}

std::string StatusName(int code)
{
    if (code < 0 || code > 18) return {};
    return RessGetField(TText::StatusNames, code + 1);
}

std::string HardwareIdText(const std::array<std::uint8_t, 6>& bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 3) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0xF];
    }
    return text;
}

std::string UpperText(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return result;
}

std::string LowerText(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return result;
}

} // namespace corvane

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The runtime services the operating control's kernel expects of its platform: number-to-text routines with
// the kernel's decimal comma, the names of status codes, the hardware identifier's text and the small text
// helpers. They hold no state.
namespace corvane {

constexpr char kDecimalSeparator = ',';

// General format with that many significant digits and the decimal comma; with trim, trailing zeros after
// the comma go, except one directly after it; cut to width (0: no cut).
[[nodiscard]] std::string FloatToText(double value, int precision, int digits, bool trim, std::size_t width);
// The text (cut at 255) read as a number with the decimal comma, blanks around it allowed; false and 0
// when it is no number.
[[nodiscard]] bool TextToFloat(std::string_view text, double& value);

// Field code + 1 of the status names: "Ok", "No", ... "TooBig" for 0 to 18; empty beyond.
[[nodiscard]] std::string StatusName(int code);
// Six bytes as upper-case hexadecimal digits, "-" after the third: 000A1B-2C3DFF.
[[nodiscard]] std::string HardwareIdText(const std::array<std::uint8_t, 6>& bytes);

[[nodiscard]] std::string UpperText(std::string_view text);
[[nodiscard]] std::string LowerText(std::string_view text);
[[nodiscard]] constexpr std::uint8_t LowByte(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }
[[nodiscard]] constexpr std::uint8_t HighByte(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }
// n rounded up to a multiple of 16; from 0xFFFFFFF0 on, 0xFFFFFFF0.
[[nodiscard]] constexpr std::uint32_t RoundSize(std::uint32_t n)
{
    return n >= 0xFFFFFFF0U ? 0xFFFFFFF0U : (n + 15U) & ~15U;
}

} // namespace corvane

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Conversions between numbers, Booleans, bits, unit identifiers and their texts, so that every
// subsystem writes and reads them the same way. Float texts use a comma as decimal separator
// (FloatToStrDot alone writes a point); reading accepts comma and point. Every float input is
// sanitized first: NaN becomes 0 and the infinities +/-99999999999999. Results are ShortStrings.
// Compare operations answer 0 equal, 1 first greater, 2 first smaller.

// Bits and Booleans.
[[nodiscard]] bool BitTest(std::uint32_t value, unsigned n);
std::uint32_t BitSet(std::uint32_t value, unsigned n);
std::uint32_t BitClear(std::uint32_t value, unsigned n);
std::uint32_t BitToggle(std::uint32_t value, unsigned n);
std::uint32_t BitMask(unsigned n);
[[nodiscard]] bool ByteArrayBitTest(const void* memory, std::size_t n);
void ByteArrayBitSet(void* memory, std::size_t n);
inline int BoolToInt(bool value) { return value ? 1 : 0; }
inline double BoolToFloat(bool value) { return value ? 1.0 : 0.0; }
std::string BoolToStr(bool value);
std::string BoolToStrLower(bool value);
std::string BoolToYesNo(bool value);
std::string BoolToChar(bool value);
int BoolCompare(bool a, bool b);
[[nodiscard]] inline bool IntToBool(std::int64_t value) { return value > 0; }
[[nodiscard]] bool FloatToBool(double value);

// Integers.
[[nodiscard]] bool IntInRange(std::int64_t value, std::int64_t min, std::int64_t max);
std::int32_t IntClamp(std::int32_t value, std::int32_t min, std::int32_t max);
std::uint16_t IntToWord(std::int64_t value);
int IntCompare(std::int64_t a, std::int64_t b);
int IntDigitCount(std::int64_t value);
inline std::uint32_t IntAsCard(std::int32_t value) { return static_cast<std::uint32_t>(value); }
// An object's address as an integer: pointer-wide, never cut to 32 bits.
inline std::uintptr_t ObjToInt(const void* object) { return reinterpret_cast<std::uintptr_t>(object); }
inline void* IntAsPtr(std::uintptr_t value) { return reinterpret_cast<void*>(value); }

// Integers to text.
std::string IntToStrS(std::int64_t value);
std::string CardToStrS(std::uint32_t value);
std::string IntToStrZero(std::int64_t value, int width);
std::string IntToStrLeft(std::int64_t value, int width);
std::string IntToStrRight(std::int64_t value, int width);
std::string IntToStrGrouped(std::int64_t value);
std::int64_t KbCount(std::int64_t bytes);
// Grouped counts with the translated unit: "12 Ko" in French, "12 Kb" in English; "1 234 octets".
std::string IntToKbText(std::int64_t bytes);
std::string IntToByteText(std::int64_t bytes);
std::string IntToHexS(std::uint64_t value, int digits);
std::string IntToHexDollar(std::uint32_t value);

// Unit identifiers: low word "-" high word, each in 5 digits; plain decimals above 1899999999.
[[nodiscard]] bool IdValid(std::uint32_t id);
[[nodiscard]] bool IsPlainId(std::uint32_t id);
std::string IdToStr(std::uint32_t id);
std::uint32_t StrToId(std::string_view text);
std::uint32_t StrToCardS(std::string_view text);

// Floats.
double FloatSanitize(double value);
std::int32_t FloatToInt(double value);
double FloatClamp(double value, double min, double max);
double FloatRoundTo(int decimals, double value);
double FloatRoundDigits(int digits, double value);
int FloatDigitCount(double value);
int FloatCompare(double a, double b, double epsilon);
int FloatDecimalCount(double value);
std::string FloatToStrS(double value);
std::string FloatToStrDot(double value);
std::string FloatToStrDec(int decimals, double value);
std::string FloatToStrZero(int width, int decimals, double value);
enum class TTrim : std::uint8_t {
    Keep,
    TrailingZeros,
};
std::string FloatToText(TTrim trim, int decimals, char separator, double value);
std::string FloatToStrFmt(int precision, int decimals, bool exponent, double value, char separator = ',');

// Text to numbers.
[[nodiscard]] bool StrParseBool(std::string_view text, bool& value);
[[nodiscard]] bool StrToBool(std::string_view text);
double StrToFloatS(std::string_view text);
std::int32_t StrToIntS(std::string_view text);
std::uint8_t StrToByte(std::string_view text);
std::uint16_t StrToWord(std::string_view text);

// Hexadecimal.
int HexDigitValue(char character);
std::uint8_t HexToByte(std::string_view text);
std::uint16_t HexToWord(std::string_view text);
std::uint32_t HexToInt(std::string_view text);
std::string HexToStr(std::string_view text);
enum class THexBars : std::uint8_t {
    None,
    Between,
};
std::string StrToHex(std::string_view text, THexBars bars);
std::string MemToHex(const void* memory, std::size_t n);
void HexToMem(void* memory, std::size_t n, std::string_view text);

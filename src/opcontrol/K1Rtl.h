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
// The memory services bound into the kernel's hooks: fixed blocks of size + 1 bytes, counted. The counters
// start at 0 with the library; a free never takes blocks in use below 0.
struct TMemoryStatus {
    std::uint16_t blocksInUse = 0;
    std::uint32_t bytesInUse = 0;
    std::uint64_t totalMemory = 2'000'000'000;
    std::uint64_t freeMemory = 0;
};
// A block of size usable bytes; nothing when memory runs out (the counters then stay as they were).
[[nodiscard]] void* RtlAllocate(std::uint32_t size);
// False for no block; else frees it and counts it out.
bool RtlFree(void* block);
// The usable size of a block; 0 for none.
[[nodiscard]] std::uint32_t RtlBlockSize(const void* block);
[[nodiscard]] std::int32_t RtlBlocksInUse();
[[nodiscard]] std::int32_t RtlBytesInUse();
[[nodiscard]] TMemoryStatus RtlMemoryStatus();
// The platform query hook: the control answers no.
[[nodiscard]] constexpr bool RtlPlatformQuery() { return false; }

// An entry of the field-bus module catalogue, 8 bytes: the module code, the name's text number, the four
// I/O counts and the flags.
struct TModuleEntry {
    std::uint8_t code;
    std::uint16_t nameText;
    std::uint8_t digitalIn;
    std::uint8_t digitalOut;
    std::uint8_t analogIn;
    std::uint8_t analogOut;
    std::uint8_t flags;
};
// The control's catalogue: the least its field-bus channel node needs, the unknown module (code 0) alone;
// the modules themselves are DorvanTool's business, not the control's.
[[nodiscard]] const TModuleEntry* ModuleCatalogue(std::size_t& count);
// The code byte of entry index (0-based) of the catalogue; 0 (the unknown module) outside it.
[[nodiscard]] std::uint8_t ModuleCodeOf(int index);

// Six bytes as upper-case hexadecimal digits, "-" after the third: 000A1B-2C3DFF.
[[nodiscard]] std::string HardwareIdText(const std::array<std::uint8_t, 6>& bytes);

// The control's kernel start: its copy of the kernel takes the control's build profile (7 decimals,
// truncating rounding, "T"/"VRAI"/"FAUX", status codes 0 to 18).
void ControlKernelStart();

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

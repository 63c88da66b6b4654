/*
 * Supplies the runtime helpers of the control: number and text conversion, a counting allocator,
 * and small lookups. RtlAllocate and RtlFree keep two shared counters, and each block carries its
 * size in a header ahead of it, so freeing needs no size from the caller. RtlMemoryStatus reports
 * those counters.
 */
#include "opcontrol/K1Rtl.h"

#include "kernel/K2Profile.h"
#include "opcontrol/Intl.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace corvane {

std::string FloatToText(double value, int precision, int digits, bool trim, std::size_t width)
{
    precision = std::clamp(precision, 1, 18);
    (void)digits; // the general format's exponent takes as many digits as it needs
    // Handled before formatting; these words are returned whole, without regard to width.
    if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : value > 0 ? "INF" : "-INF";
    char text[64];
    // Precision counts significant digits, and large or small values turn to exponent form: 1234.5
    // at precision 3 gives "1.23E+03".
    std::snprintf(text, sizeof text, "%.*G", precision, value);
    std::string result(text);
    std::replace(result.begin(), result.end(), '.', kDecimalSeparator);
    const std::size_t separator = result.find(kDecimalSeparator);
    if (trim && separator != std::string::npos) {
        // The exponent is set aside while trimming, so that the zero of "E+10" is not taken for a
        // trailing zero of the number.
        const std::size_t exponent = result.find('E');
        std::string mantissa = result.substr(0, exponent);
        const std::string tail = exponent == std::string::npos ? std::string {} : result.substr(exponent);
        // Ends on the last digit that is not zero: in "1,25" the separator is at 1 and keep
        // reaches 3, so four characters stay. At least one digit after the comma is kept.
        std::size_t keep = separator + 1; // the zero right after the comma counts as kept
        for (std::size_t i = separator + 1; i < mantissa.size(); ++i)
            if (mantissa[i] != '0') keep = i;
        mantissa.resize(std::max(keep, separator + 1) + 1);
        result = mantissa + tail;
    }
    // A plain cut without rounding: "123,45" at width 4 becomes "123,".
    if (width != 0 && result.size() > width) result.resize(width);
    return result;
}

bool TextToFloat(std::string_view text, double& value)
{
    // Set first, so every refusal leaves 0 in the caller's variable.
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
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // otherwise count as a failure.
    errno = 0;
    char* end = nullptr;
    const double read = std::strtod(number.c_str(), &end);
    // The character filter lets "1-2" through, but strtod stops after the 1, and the end check
    // refuses it. "1e999" is refused as out of range.
    if (end != number.c_str() + number.size() || errno == ERANGE || !std::isfinite(read)) return false;
    value = read;
    return true;
}

namespace {

// Counted in 32 bits as the kernel's hooks count them; the arithmetic wraps rather than overflowing.
std::int32_t g_blocksInUse = 0;
std::int32_t g_bytesInUse = 0;

// Two 32-bit words, so the caller's memory begins 8 bytes after the address calloc returned.
struct TBlockHeader {
    std::uint32_t size; // usable bytes
    std::uint32_t pad;
};

// Going through the unsigned type makes the sum wrap: 2147483647 + 1 becomes -2147483648.
std::int32_t Wrapped(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

constexpr TModuleEntry kModuleCatalogue[] = {
    { 0, 0, 0, 0, 0, 0, 0 },
};

} // namespace

void* RtlAllocate(std::uint32_t size)
{
    // The block carries one byte more than asked, as the control's allocator always gave.
    auto* header = static_cast<TBlockHeader*>(std::calloc(1, sizeof(TBlockHeader) + std::size_t { size } + 1));
    // Returns before the counters are touched, so a failed allocation is not counted.
    if (!header) return nullptr;
    // The size as asked for, without the extra byte; RtlFree subtracts the same figure that is
    // added here.
    header->size = size;
    ++g_blocksInUse;
    g_bytesInUse = Wrapped(std::int64_t { g_bytesInUse } + size);
    return header + 1;
}

bool RtlFree(void* block)
{
    if (!block) return false;
    // Steps back over the header, so the block must be a pointer that RtlAllocate returned.
    auto* header = static_cast<TBlockHeader*>(block) - 1;
    // Read before the free, as the header goes away with the block.
    const std::uint32_t size = header->size;
    std::free(header);
    if (g_blocksInUse > 0) --g_blocksInUse;
    g_bytesInUse = Wrapped(std::int64_t { g_bytesInUse } - size);
    return true;
}

std::uint32_t RtlBlockSize(const void* block)
{
    return block ? (static_cast<const TBlockHeader*>(block) - 1)->size : 0;
}

std::int32_t RtlBlocksInUse() { return g_blocksInUse; }
std::int32_t RtlBytesInUse() { return g_bytesInUse; }

TMemoryStatus RtlMemoryStatus()
{
    TMemoryStatus status;
    // Narrowed to 16 bits, so 65537 blocks show as 1.
    status.blocksInUse = static_cast<std::uint16_t>(g_blocksInUse);
    status.bytesInUse = static_cast<std::uint32_t>(g_bytesInUse);
    return status;
}

const TModuleEntry* ModuleCatalogue(std::size_t& count)
{
    count = std::size(kModuleCatalogue);
    return kModuleCatalogue;
}

std::uint8_t ModuleCodeOf(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= std::size(kModuleCatalogue)) return 0;
    return kModuleCatalogue[index].code;
}

std::string StatusName(int code)
{
    if (code < 0 || code > 18) return {};
    // Codes count from 0 and fields from 1: code 0 reads the first name, code 18 the nineteenth.
    return RessGetField(TText::StatusNames, code + 1);
}

std::string HardwareIdText(const std::array<std::uint8_t, 6>& bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The dash parts the six bytes into two halves, as in "001A2B-3C4D5E".
        if (i == 3) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0xF];
    }
    return text;
}

void ControlKernelStart() { KernelSetProfile(KernelControlProfile()); }

// Changes only a to z, whose capitals lie 32 lower; accented Windows-1252 letters stay as they
// are.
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

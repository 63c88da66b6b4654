/*
 * Packs a date, a stage and three version numbers into an eight-byte stamp, reads them back, and
 * turns hardware addresses into text and back. VersionFromText sets the byte positions that
 * VersionDate, VersionOrder and VersionToText read, so a change of layout must touch them all. The
 * address functions share nothing with the stamps but the digit-pair helper's file.
 */
#include "kernel/K2Version.h"

#include "kernel/K2Time.h"
#include "kernel/K2Tool.h"

namespace {

// Date text format "DD/MM/YYYY".
constexpr int kDateFormat = 4;

std::string Field(std::string_view text, std::size_t at, std::size_t length)
{
    // The bound is tested first because substr throws when the start lies past the end.
    return at < text.size() ? std::string(text.substr(at, length)) : std::string();
}

} // namespace

TVersionStamp ProgramVersion()
{
    TVersionStamp stamp {};
    VersionFromText("03/08/2011", "4.3.0", kStageRelease, stamp);
    return stamp;
}

void VersionClear(TVersionStamp& stamp) { stamp.fill(0); }

void VersionFromText(std::string_view dateText, std::string_view versionText, std::uint8_t stage, TVersionStamp& stamp)
{
    auto date = static_cast<std::uint32_t>(TextToSeconds(dateText, kDateFormat));
    for (int i = 0; i < 4; ++i) stamp[i] = static_cast<std::uint8_t>(date >> (8 * i));
    stamp[4] = stage;
    // Field 1 goes to the highest byte so that it weighs most in VersionOrder: "4.3.0" gives bytes
    // 5 to 7 as 0, 3, 4.
    stamp[5] = StrToByte(StrExtractField(versionText, 3, '.'));
    stamp[6] = StrToByte(StrExtractField(versionText, 2, '.'));
    stamp[7] = StrToByte(StrExtractField(versionText, 1, '.'));
}

std::int32_t VersionDate(const TVersionStamp& stamp)
{
    // Each byte is widened to unsigned first; shifted by 24 as a plain int, it could reach the
    // sign bit.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(stamp[0]) | static_cast<std::uint32_t>(stamp[1]) << 8
        | static_cast<std::uint32_t>(stamp[2]) << 16 | static_cast<std::uint32_t>(stamp[3]) << 24);
}

std::uint8_t VersionStage(const TVersionStamp& stamp) { return stamp[4]; }

std::uint32_t VersionOrder(const TVersionStamp& stamp)
{
    // Version 4.3.0, stage 2, gives 0x04030002.
    return static_cast<std::uint32_t>(stamp[4]) | static_cast<std::uint32_t>(stamp[5]) << 8
        | static_cast<std::uint32_t>(stamp[6]) << 16 | static_cast<std::uint32_t>(stamp[7]) << 24;
}

std::string VersionToText(const TVersionStamp& stamp)
{
    std::string text = "v" + std::to_string(stamp[7]) + "." + std::to_string(stamp[6]) + "." + std::to_string(stamp[5]);
    if (stamp[4] == kStageAlpha) text += 'a';
    if (stamp[4] == kStageBeta) text += 'b';
    text += ' ';
    text += SecondsToText(VersionDate(stamp), kDateFormat);
    return text;
}

std::string MacToText(const TMacAddress& address)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i == 3) text += '-';
        text += kDigits[address[i] >> 4];
        text += kDigits[address[i] & 0x0F];
    }
    return text;
}

void MacFromText(std::string_view text, TMacAddress& address)
{
    // 0-based offsets of the digit pairs: the dash sits at offset 6.
    static constexpr std::size_t kPairAt[6] = { 0, 2, 4, 7, 9, 11 };
    // A text that ends early hands HexToByte an empty or one-digit piece.
    for (std::size_t i = 0; i < address.size(); ++i) address[i] = HexToByte(Field(text, kPairAt[i], 2));
}

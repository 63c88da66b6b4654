#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Version stamps and hardware addresses as they are stored and shown.
//
// A version stamp is 8 bytes: the date as kernel time (4 bytes, least significant first), the stage (0 alpha,
// 1 beta, anything else a release), then the third, second and first version numbers. Read as a 32-bit
// little-endian word, bytes 4 to 7 order versions correctly. QK2 containers and the kernel configuration carry
// these bytes as they stand.
using TVersionStamp = std::array<std::uint8_t, 8>;

// A hardware (MAC) address: 6 bytes, shown as 12 upper-case hexadecimal digits with a dash after the sixth.
using TMacAddress = std::array<std::uint8_t, 6>;

constexpr std::uint8_t kStageAlpha = 0;
constexpr std::uint8_t kStageBeta = 1;
constexpr std::uint8_t kStageRelease = 2;

// The program's own stamp, used where no other is given: version 4.3.0, a release, dated 03/08/2011.
TVersionStamp ProgramVersion();
// The program's product name, shown before its version text ("Dorvan-Tool v4.3.0 03/08/2011").
constexpr std::string_view kProductName = "Dorvan-Tool";

void VersionClear(TVersionStamp& stamp);
// The date read from "DD/MM/YYYY", the three numbers from fields 1 to 3 of "a.b.c" (each 0 to 255), the stage
// as given.
void VersionFromText(std::string_view dateText, std::string_view versionText, std::uint8_t stage, TVersionStamp& stamp);
// "v4.3.0 03/08/2011"; "a" or "b" after the numbers for an alpha or a beta.
std::string VersionToText(const TVersionStamp& stamp);

// The fields of a stamp.
std::int32_t VersionDate(const TVersionStamp& stamp);
std::uint8_t VersionStage(const TVersionStamp& stamp);
// Bytes 4 to 7 as one word: compares versions (first number, second, third, then stage).
std::uint32_t VersionOrder(const TVersionStamp& stamp);

// "001A2B-3C4D5E".
std::string MacToText(const TMacAddress& address);
// The bytes from the digit pairs at positions 1, 3, 5 and 8, 10, 12 (upper-case digits only; others read as 0).
void MacFromText(std::string_view text, TMacAddress& address);

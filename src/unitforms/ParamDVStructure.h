#pragma once

#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "kernel/K2Time.h"
#include "unitforms/ParamDVNames.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The pieces of the structure files of remote units that need no window: the version stamp a file takes
// from the unit's ":System.Vers", the name proposed for a saved file, and which way a file's property names
// are converted for the connected unit.

// The stamp of a structure file, read from the unit's ":System.Vers" ("1.02.01 xx/03/2009 beta").
struct TUnitVersionStamp {
    std::string versionText; // major, minor and build joined by "."
    std::optional<TKernelTime> date; // none when the date word is missing or unreadable
    std::uint8_t release = 2; // 0 alpha, 1 beta, 2 release
};
TUnitVersionStamp ParseUnitVersion(std::string_view vers);

// major * 10000 + minor * 100 + build from "1.02.01" (missing or unreadable parts count 0).
std::int32_t UnitVersionNumber(std::string_view versionText);

// The proposed name of a saved structure: the unit's identity made safe as one file name (no folder part, at
// most 64 characters, "Dorvan" when nothing is left), "_" and the local day "YYYYMMDD".
std::string StructureFileName(std::string_view identity, TKernelTime localNow);

// Which way a file written by one version is converted for a unit of another: none when both speak alike.
std::optional<TNameDirection> StructureConversion(std::int32_t fileVersion, std::int32_t unitVersion);

// Whether a restore gives the unit the file's PIN code, SMS server and phone number, or keeps its own.
enum class TUnitValues : std::uint8_t {
    FromFile,
    KeepUnits,
};

// Walks the records of a structure body below its root in pre-order: each with the path of its parent
// (":" for the root's children). A visitor that changed the record answers true, and the record is
// re-encoded in place (its name changed, its children are found under the new name). False when the body is
// not a sound record stream.
using TStructureVisitor = std::function<bool(const std::string& parentPath, QodValue& record)>;
[[nodiscard]] bool WalkStructure(TBuffer& body, const TStructureVisitor& visit);

// Converts the property names of a structure body (QOD records, the root first) for the connected unit, in
// place: each record's name by its path (the window's mirror is the unit's vocabulary), the path values of
// aliases and read links (classes 48, 57, 59), and, when the unit keeps its own values, the records of
// ":Net.GSM.CPIN", ":Net.GSM.SMSServer" and ":System.PhoneNum" rebuilt from the mirror. False when the body
// is not a sound record stream (then it may be converted in part and must not be sent).
[[nodiscard]] bool ConvertStructure(
    TBuffer& body, std::optional<TNameDirection> direction, TUnitValues values, const TUnitVocabulary& window);

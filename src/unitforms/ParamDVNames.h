#pragma once

#include "tree/Forward.h"

#include <cstdint>
#include <string>
#include <string_view>

// The two vocabularies of property names of the remote units: units below application version 1.02.02 name
// many properties with short names ("Num", "TpInt"), later ones with long names ("PhoneNum", "Delay"). The PC
// side always speaks in long names and converts one level of a path at a time, by the category of the object
// that holds the property.

enum class TNameDirection : std::uint8_t {
    ToLong, // short names become long ones
    ToShort, // long names become short ones
};

// What the names need of the parametering window: which vocabulary the connected unit speaks, and the mirror
// of its tree (absent before the window made it). Not an owner.
struct TUnitVocabulary {
    bool shortNames = false;
    TNod* mirrorRoot = nullptr;
};

// The first application version that speaks long names, as major * 10000 + minor * 100 + build.
constexpr std::int32_t kLongNamesVersion = 10202;
constexpr bool UsesShortNames(std::int32_t version) { return version < kLongNamesVersion; }

struct TNameRow {
    std::uint8_t category;
    const char* shortName;
    const char* longName;
};
// The 88 rows, scanned in order.
extern const TNameRow kNameRows[88];

// The category (0 to 21) of the object at the path, from the mirror's class code when the mirror holds the
// node, else from the class code given, else from the path's last two fields.
std::uint8_t NameCategory(const TUnitVocabulary* window, std::string_view path, std::int32_t classCode);

// The path with the name of its level converted (the last field, or the one before a last "Link"). Nothing is
// converted without a window, or when the direction does not fit the window's vocabulary: to-short only for a
// unit of short names, to-long only for one of long names. The context node (the holder of the name) may be
// absent, and so may the class code of the holder.
std::string TranslateName(const TUnitVocabulary* window, std::string_view path, TNod* context, TNameDirection direction,
    std::int32_t classCode = 0);
// The form most callers use: to short names, no class code.
std::string TranslateName(const TUnitVocabulary* window, std::string_view path, TNod* context = nullptr);

#pragma once

#include "tree/Nod.h"
#include "unitforms/ParamDVNames.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What the parametering window learns of a unit from each structure answer, and the check of the password
// the operator typed against the unit's. The unit itself authenticates the link (its QOP login): this check
// only spares the traffic of a wrong password, it protects nothing.

struct TUnitDescription {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t build = 0;
    std::int32_t version = 0; // major * 10000 + minor * 100 + build, 0 without ":System.Vers"
    bool shortNames = false; // below 1.02.02
    bool version2 = false; // above 2.00.99
    std::uint8_t options = 0; // from ":System.Info.SOption": 1 or 2 (bit 0), + 4 (bit 1), + 8 (bit 2)
    std::uint8_t remoteKind = 0; // 4 with ":System.Struc.File"; else by ":System.Kind": 280 -> 1, 896 -> 2, 1 -> 3
};

// Reads the description from the mirror. The window's vocabulary decides the names looked up; the version
// read here decides the vocabulary of the next answers.
TUnitDescription DescribeUnit(TNod& mirror, const TUnitVocabulary& window);

// The one-character password of unattended updates: a setting (section MAIN, key "UpdateMarker") without a
// default; none until the installer sets one, and then those updates ask for the password.
std::optional<std::string> UpdateMarkerPassword();

enum class TPasswordCheck : std::uint8_t {
    Accepted,
    Cancelled, // the operator cancelled a question: the link is dropped
    Refused, // three wrong passwords: the link is dropped
};
// Compares the typed password with the unit's ":System.Psw" (exactly, in constant time); a mirror without it
// accepts, and so does a unit that shows it masked ("****") or empty. While they differ (and the typed one is not the
// marker password of a unit with ":System.System"), asks again up to three times; `ask` fills the text and answers
// false on cancel. The typed password is updated to the accepted one.
TPasswordCheck CheckUnitPassword(TNod& mirror, const TUnitVocabulary& window, std::string& typed,
    const std::optional<std::string>& marker, const std::function<bool(std::string&)>& ask);

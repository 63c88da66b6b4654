/*
 * Turns the raw mirror of a unit into the facts the window works with, and judges the typed
 * password against it. DescribeUnit reads version, options and kind through Find, which translates
 * each path with the window's vocabulary first, so a vocabulary that does not fit the unit makes
 * nodes look absent. CheckUnitPassword uses the same lookup, with the marker from
 * UpdateMarkerPassword as a second accepted word. Nothing is kept between calls.
 */
#include "unitforms/WParamDVMain.h"

#include "kernel/Hard.h"

#include <cstdlib>

namespace {

// Stops at the first non-digit and caps at 255, so the callers' cast to a byte cannot wrap and
// long digit runs cannot overflow: "12.5" gives 12, "300" gives 255, and text without a leading
// digit gives 0.
std::int32_t LeadingNumber(std::string_view text)
{
    std::int32_t value = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 255) return 255;
    }
    return value;
}

TNod* Find(TNod& mirror, const TUnitVocabulary& window, std::string_view path)
{
    return mirror.FindPath(TranslateName(&window, path, nullptr));
}

// The same answer whatever the place of the first difference.
bool SameSecret(std::string_view a, std::string_view b)
{
    // The lengths seed the result because the loop pads the shorter text with zeros: without this,
    // a text and the same text followed by a zero byte would compare equal.
    unsigned difference = static_cast<unsigned>(a.size() ^ b.size());
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= static_cast<unsigned>(x ^ y);
    }
    return difference == 0;
}

} // namespace

TUnitDescription DescribeUnit(TNod& mirror, const TUnitVocabulary& window)
{
    TUnitDescription unit;
    if (TNod* vers = Find(mirror, window, ":System.Vers")) {
        const std::string text = vers->GetValueText();
        const std::size_t first = text.find('.');
        const std::size_t second = first == std::string::npos ? std::string::npos : text.find('.', first + 1);
        unit.major = static_cast<std::uint8_t>(LeadingNumber(text));
        if (first != std::string::npos)
            unit.minor = static_cast<std::uint8_t>(LeadingNumber(std::string_view(text).substr(first + 1)));
        if (second != std::string::npos)
            unit.build = static_cast<std::uint8_t>(LeadingNumber(std::string_view(text).substr(second + 1)));
        // "1.02.03" gives 10203, and a part missing from the text counts as 0.
        unit.version = unit.major * 10000 + unit.minor * 100 + unit.build;
        unit.shortNames = UsesShortNames(unit.version);
        unit.version2 = unit.version > 20099;
    }
    if (TNod* option = Find(mirror, window, ":System.Info.SOption")) {
        // A value of 5 has bits 0 and 2 set, which gives 2 + 8 = 10.
        const auto bits = static_cast<std::uint16_t>(std::strtol(option->GetValueText().c_str(), nullptr, 10));
        unit.options = static_cast<std::uint8_t>(
            ((bits & 1) != 0 ? 2 : 1) + ((bits & 2) != 0 ? 4 : 0) + ((bits & 4) != 0 ? 8 : 0));
    }
    // The presence of this node settles the kind, and ":System.Kind" is then not read.
    if (Find(mirror, window, ":System.Struc.File") != nullptr) {
        unit.remoteKind = 4;
    } else if (TNod* kind = Find(mirror, window, ":System.Kind")) {
        switch (static_cast<std::uint16_t>(std::strtol(kind->GetValueText().c_str(), nullptr, 10))) {
        case 280:
            unit.remoteKind = 1;
            break;
        case 896:
            unit.remoteKind = 2;
            break;
        case 1:
            unit.remoteKind = 3;
            break;
        default:
            unit.remoteKind = 0;
            break;
        }
    }
    return unit;
}

std::optional<std::string> UpdateMarkerPassword()
{
    THard* hard = HardPlatform();
    if (hard == nullptr) return std::nullopt;
    const std::string marker = hard->ReadString("MAIN", "UpdateMarker", "");
    // A setting of two or more characters counts as none, just like an empty one.
    if (marker.size() != 1) return std::nullopt;
    return marker;
}

TPasswordCheck CheckUnitPassword(TNod& mirror, const TUnitVocabulary& window, std::string& typed,
    const std::optional<std::string>& marker, const std::function<bool(std::string&)>& ask)
{
    TNod* psw = Find(mirror, window, ":System.Psw");
    if (psw == nullptr) return TPasswordCheck::Accepted;
    const std::string unitPassword = psw->GetValueText();
    // A unit that shows its password masked (or not at all) keeps it to itself: only its own login check,
    // which has already let the link in, can judge the typed one.
    if (unitPassword.find_first_not_of('*') == std::string::npos) return TPasswordCheck::Accepted;
    const bool markerAllowed = marker.has_value() && Find(mirror, window, ":System.System") != nullptr;
    if (SameSecret(typed, unitPassword) || (markerAllowed && SameSecret(typed, *marker)))
        return TPasswordCheck::Accepted;
    for (int question = 0; question < 3; ++question) {
        std::string again;
        if (!ask || !ask(again)) return TPasswordCheck::Cancelled;
        // Cut to 15 characters before comparing. The marker is not accepted in these repeated
        // questions, just the unit's own password.
        again = again.substr(0, 15);
        if (SameSecret(again, unitPassword)) {
            typed = again;
            return TPasswordCheck::Accepted;
        }
    }
    return TPasswordCheck::Refused;
}

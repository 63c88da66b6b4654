/*
 * Turns status and run-state codes into names by picking one field of a list, from the profile's
 * own list when it has one and from the resource store otherwise.
 */
#include "kernel/K2Status.h"

#include "kernel/BDRess.h"
#include "kernel/K2Profile.h"

namespace {

constexpr std::uint8_t kLastStatus = 20;
constexpr std::uint8_t kLastRunState = 2;
constexpr std::size_t kNameLength = 15;

std::string Name(int text, std::uint8_t code, std::uint8_t last)
{
    if (code > last) return {};
    // Codes count from 0 and fields from 1, so code 0 is field 1.
    std::string name = StoreTextField(text, code + 1);
    if (name.size() > kNameLength) name.resize(kNameLength);
    return name;
}

} // namespace

std::string StatusText(std::uint8_t code)
{
    const std::string_view names = KernelProfile().statusNames;
    if (names.empty()) return Name(kTextStatusNames, code, kLastStatus);
    // A profile's own names: field code + 1, empty beyond the last field.
    std::size_t start = 0;
    // Steps over one bar per code. With "A|B|C", code 2 moves start from 0 to 2 to 4 and gives
    // "C"; code 3 finds no third bar.
    for (std::uint8_t field = 0; field < code; ++field) {
        const std::size_t bar = names.find('|', start);
        if (bar == std::string_view::npos) return {};
        start = bar + 1;
    }
    const std::size_t end = names.find('|', start);
    std::string name(names.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (name.size() > kNameLength) name.resize(kNameLength);
    return name;
}

std::string RunStateText(std::uint8_t state) { return Name(kTextRunStateNames, state, kLastRunState); }

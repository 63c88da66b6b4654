/*
 * Reads and rewrites option texts of the form "KEY=value|KEY=value", comparing keys without regard
 * to ASCII case. The free functions walk the entries from left to right; TAcxOptions reads bits of
 * numeric options through them, and StateBit also writes its text back.
 */
#include "opcontrol/AEXPSH.h"

#include "opcontrol/Intl.h"
#include "platform/os/AsciiText.h"

#include <charconv>

namespace corvane {

namespace {

// Calls visit(entry) for every "|"-separated entry in order until it answers true.
template <class TVisit> void ForEachEntry(std::string_view list, TVisit visit)
{
    // An empty list still gives one visit, with an empty entry.
    while (true) {
        const std::size_t bar = list.find('|');
        if (visit(list.substr(0, bar))) return;
        if (bar == std::string_view::npos) return;
        list.remove_prefix(bar + 1);
    }
}

std::string_view KeyOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

} // namespace

// The first match wins: "A=1|B|a=2" gives "1" for A and "True" for B.
bool AcxParamGet(std::string_view list, std::string_view key, std::string& value)
{
    value.clear();
    if (key.empty()) return false;
    bool found = false;
    ForEachEntry(list, [&](std::string_view entry) {
        if (!AsciiSameText(KeyOf(entry), key)) return false;
        const std::size_t equals = entry.find('=');
        value = equals == std::string_view::npos ? std::string {} : std::string(entry.substr(equals + 1));
        if (value.empty()) value = "True";
        found = true;
        return true;
    });
    return found;
}

// from_chars takes no leading plus, hence the strip. "12a" or an overflow gives 0, as a missing
// key does.
std::int32_t AcxParamNumber(std::string_view list, std::string_view key)
{
    std::string value;
    if (!AcxParamGet(list, key, value)) return 0;
    std::string_view digits = value;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc {} && end == digits.data() + digits.size() && !digits.empty() ? number : 0;
}

// Setting B to 3 in "A=1|B=2" gives "B=3|A=1". Old duplicates go too, and the cut at kAcxParamsMax
// can split the last entry.
std::string AcxParamSet(std::string_view list, std::string_view key, std::string_view value)
{
    if (key.empty()) return {};
    std::string result;
    result.append(key).append("=").append(value);
    ForEachEntry(list, [&](std::string_view entry) {
        if (!entry.empty() && !AsciiSameText(KeyOf(entry), key)) result.append("|").append(entry);
        return result.size() >= kAcxParamsMax;
    });
    if (result.size() > kAcxParamsMax) result.resize(kAcxParamsMax);
    return result;
}

bool TAcxOptions::Bit(std::string_view key, int bit) const
{
    return (static_cast<std::uint32_t>(AcxParamNumber(m_text, key)) >> bit & 1U) != 0;
}

// Once built, a set bit warns and zeroes the whole number, so the other bits then read clear and
// the warning is not repeated.
bool TAcxOptions::StateBit(int bit)
{
    if (!m_built) return true;
    if (!Bit("ETAT", bit)) return false;
    if (m_warn) m_warn(IntlText(TText::StateViewUnsupported));
    m_text = AcxParamSet(m_text, "ETAT", "0");
    return false;
}

} // namespace corvane

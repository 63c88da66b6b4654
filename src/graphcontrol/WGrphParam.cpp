/*
 * Turns the page's text parameters into a GraphParamRecord, looks single keys up in "|" lists and
 * gives the length and caption of each time interval. ParseHostAdd starts from the defaults and
 * overwrites them part by part, copying what it keeps out of the input text. The functions share
 * no changing state, so they can be called in any order.
 */
#include "graphcontrol/WGrphParam.h"

#include "graphcontrol/ControlStore.h"
#include "kernel/K2Base64.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"

#include <algorithm>

namespace plotwing {

namespace {

// Field n (1-based) of the text split at the separator; empty past the last field.
std::string_view Field(std::string_view text, int n, char separator) { return StrFieldView(text, n, separator); }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a holds.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

} // namespace

void GraphParamDefaults(GraphParamRecord& record) { record = GraphParamRecord {}; }

void ParseHostAdd(std::string_view text, GraphParamRecord& record)
{
    GraphParamDefaults(record);
    if (text.empty()) return;

    // At most three "@" parts; anything after a third "@" is ignored.
    const std::string_view identity = Field(text, 1, '@');
    const std::string_view address = Field(text, 2, '@');
    const std::string_view place = Field(text, 3, '@');

    const std::string decoded = StrFromBase64(identity);
    if (!decoded.empty() && decoded[0] == '#') {
        // At most ten characters after the "#" are read, enough for 2147483647; a lone "#" leaves
        // an empty view, which substr(1) allows.
        record.session = StrToIntS(std::string_view(decoded).substr(1, 10));
    } else {
        record.login = StrCut(Field(decoded, 1, ':'), kLoginMax);
        record.password = StrCut(Field(decoded, 2, ':'), kPasswordMax);
    }

    record.host = StrCut(Field(address, 1, ':'), kHostMax);
    const std::string_view port = Field(address, 2, ':');
    if (!port.empty()) {
        const std::int32_t value = StrToIntS(port);
        // Clamped before the cast, which would otherwise wrap: 70000 becomes 65535 and not 4464,
        // and -5 becomes 0.
        record.port = static_cast<std::uint16_t>(value <= 0 ? 0 : value >= 65535 ? 65535 : value);
    }

    const std::string_view zone = Field(place, 1, '|');
    if (!zone.empty())
        record.zone = static_cast<std::int8_t>(std::clamp<std::int32_t>(StrToIntS(zone), kZoneMin, kZoneMax));
    const std::string_view summer = Field(place, 2, '|');
    if (!summer.empty()) record.summer = StrToBool(summer) ? 1 : 0;
    const std::string_view site = Field(place, 3, '|');
    if (!site.empty()) record.site = StrCut(site, kSiteMax);
    const std::string_view folder = Field(place, 4, '|');
    if (!folder.empty()) record.folder = StrCut(folder, kFolderMax);
}

bool AcxParamGet(std::string_view list, std::string_view key, std::string& value, std::size_t maxLength)
{
    if (key.empty() || list.empty()) return false;
    std::size_t at = 0;
    // The test is <= so that an empty entry after a final "|" is still visited; it cannot match,
    // because the key is not empty. After the last entry, at is size + 1, which ends the loop.
    while (at <= list.size()) {
        std::size_t end = list.find('|', at);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view entry = list.substr(at, end - at);
        const std::size_t equals = entry.find('=');
        if (EqualsIgnoringAsciiCase(entry.substr(0, equals), key)) {
            const std::string_view found
                = equals == std::string_view::npos ? std::string_view {} : entry.substr(equals + 1);
            value = found.empty() ? std::string("True") : std::string(found.substr(0, maxLength));
            return true;
        }
        at = end + 1;
    }
    return false;
}

bool AcxParamsAllowEdit(std::string_view list)
{
    std::string value;
    if (!AcxParamGet(list, kAcxKeyGraph, value, kShortStringMax)) return true;
    // "True" (an entry without value) reads as 1.
    const std::int32_t level = EqualsIgnoringAsciiCase(value, "True") ? 1 : StrToIntS(value);
    // "GRPH=2" gives 2 and allows the editor; "GRPH" and "GRPH=1" both give 1 and refuse it.
    return level > 1;
}

namespace {

struct TInterval {
    std::uint32_t seconds;
    const char* prefix;
    int text;
};

// The row number is the interval's index, so moving a row changes what a stored index means. A
// month counts 31 days and a year 366.
constexpr TInterval kIntervals[kIntervalCount] = {
    { 60, "", kTextMinute },
    { 900, "1/4 ", kTextHour },
    { 3'600, "", kTextHour },
    { 43'200, "1/2 ", kTextDay },
    { 86'400, "", kTextDay },
    { 604'800, "", kTextWeek },
    { 2'678'400, "", kTextMonth },
    { 31'622'400, "", kTextYear },
};

// The index as the table reads it (modulo 128), or -1 past the table.
int TableIndex(int index)
{
    // 130 & 0x7F is 2, the hour; -1 gives 127, past the table, so a negative index never reaches
    // the array.
    const int wrapped = index & 0x7F;
    return wrapped < kIntervalCount ? wrapped : -1;
}

} // namespace

std::uint32_t IntervalSeconds(int index)
{
    const int at = TableIndex(index);
    return at < 0 ? 86'400 : kIntervals[at].seconds;
}

std::string IntervalCaption(int index)
{
    const int at = TableIndex(index);
    if (at < 0) return {};
    return kIntervals[at].prefix + IntlText(kIntervals[at].text);
}

// Differs from the table's own reading: 130 clamps to 7 here, while IntervalSeconds reads it as 2.
int IntervalClamp(int index) { return std::clamp(index, 0, kIntervalCount - 1); }

} // namespace plotwing

/*
 * Feeds one text to two parsers, one after the other. The first half parses it as a HostAdd
 * record, checks the record's limits, then has HostAddOf write it out so that a second parse must
 * give an equal record. The second half takes the first key straight from the text and looks it up
 * twice, as written and with its case turned by Flip; both lookups must agree.
 */
#include "entries/FuzzGraphParams.h"

#include "graphcontrol/WGrphParam.h"
#include "kernel/K2Base64.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>

namespace {

// The record in the HostAdd grammar, as DorvanTool's page writer puts it.
std::string HostAddOf(const plotwing::GraphParamRecord& r)
{
    // A session other than 0 takes the place of the login: session 7 writes "#7" before Base64.
    // Login and password are then lost in writing, so the round trip needs them empty beside a
    // session.
    const std::string identity = r.session != 0 ? "#" + std::to_string(r.session) : r.login + ":" + r.password;
    return StrToBase64(identity) + "@" + r.host + ":" + std::to_string(r.port) + "@" + std::to_string(r.zone) + "|"
        + std::to_string(r.summer) + "|" + r.site + "|" + r.folder + "|";
}

char Flip(char c)
{
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

} // namespace

void FuzzGraphParams(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    plotwing::GraphParamRecord record;
    plotwing::ParseHostAdd(text, record);
    Check(record.host.size() <= plotwing::kHostMax && record.login.size() <= plotwing::kLoginMax
            && record.password.size() <= plotwing::kPasswordMax && record.site.size() <= plotwing::kSiteMax
            && record.folder.size() <= plotwing::kFolderMax,
        "FuzzGraphParams: a field longer than its limit");
    Check(record.zone >= plotwing::kZoneMin && record.zone <= plotwing::kZoneMax && record.summer <= 1,
        "FuzzGraphParams: zone or summer out of range");
    Check(record.history == plotwing::kDefaultHistorySeconds, "FuzzGraphParams: HostAdd changed the history");
    Check(record.session == 0 || (record.login.empty() && record.password.empty()),
        "FuzzGraphParams: a session with a login");
    plotwing::GraphParamRecord again;
    plotwing::ParseHostAdd(HostAddOf(record), again);
    Check(again == record, "FuzzGraphParams: a record does not read back from its own HostAdd");

    // "a=1|b=2" gives the key "a"; without '=' the whole first part is the key. A text that begins
    // with '|' or '=' gives an empty key, which must not be found.
    const std::string_view first = text.substr(0, text.find('|'));
    const std::string_view key = first.substr(0, first.find('='));
    std::string value;
    std::string flipped(key);
    for (char& c : flipped) c = Flip(c);
    const bool found = plotwing::AcxParamGet(text, key, value, 15);
    Check(found == !key.empty(), "FuzzGraphParams: the first key of a list is not found");
    std::string other;
    Check(plotwing::AcxParamGet(text, flipped, other, 15) == found && other == value,
        "FuzzGraphParams: a key's case changed what was found");
    Check(value.size() <= 15, "FuzzGraphParams: a value longer than asked");
    (void)plotwing::AcxParamsAllowEdit(text);
}

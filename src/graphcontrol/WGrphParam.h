#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The graph control's page parameters: the record that HostAdd fills, the grammar the control reads it in, the
// lookup of AcxParams keys, and the table of time intervals that the forms and the drawing share.
//
// HostAdd is "<Base64 of identity>@<host>[:<port>]@<zone>|<summer>|<site>|<folder>|": the identity is
// "#<session>" or "<login>:<password>". DorvanTool's page writer encodes the same record; this is its reader.
// Everything here takes any text: a part that is missing or unreadable keeps its default, nothing fails. The
// folder is a Windows path as the page writes it; it names a file here only through the control's path mapper.

namespace plotwing {

inline constexpr std::size_t kHostMax = 127;
inline constexpr std::size_t kLoginMax = 63;
inline constexpr std::size_t kPasswordMax = 15;
inline constexpr std::size_t kSiteMax = 63;
inline constexpr std::size_t kFolderMax = 127;
inline constexpr std::int8_t kZoneMin = -12;
inline constexpr std::int8_t kZoneMax = 13;
inline constexpr std::uint32_t kDefaultHistorySeconds = 31'536'000; // 365 days
inline constexpr std::string_view kDefaultFolder = "c:\\Qor\\Plotwing";

struct GraphParamRecord {
    std::string host; // empty: the control ignores the parameters
    std::uint16_t port = 80;
    std::string login; // used when no session is given
    std::string password;
    std::int32_t session = 0; // 0: none
    std::int8_t zone = 1; // hours from UTC of the time shown
    std::uint8_t summer = 1; // the European summer hour is added
    std::uint32_t history = kDefaultHistorySeconds; // seconds fetched for a trace without local cache
    std::string site; // names the work folder
    std::string folder { kDefaultFolder }; // base folder of the local files (a Windows path)

    bool operator==(const GraphParamRecord&) const = default;
};

// Everything zeroed, then port 80, zone 1, summer 1, history 365 days and the folder "c:\Qor\Plotwing".
void GraphParamDefaults(GraphParamRecord& record);

// Fills the record from a HostAdd text, from its defaults. Never fails: missing parts keep their defaults.
void ParseHostAdd(std::string_view text, GraphParamRecord& record);

// Looks a key up in an AcxParams list ("KEY=VALUE" entries joined by "|"): the first entry whose key equals
// the wanted one, ASCII case ignored. The value is what follows the entry's first "=", cut to maxLength; an
// entry without value reads "True". False (value untouched) when the key or the list is empty or not found.
[[nodiscard]] bool AcxParamGet(std::string_view list, std::string_view key, std::string& value, std::size_t maxLength);

// The key whose value decides whether the preparation editor may be opened.
inline constexpr std::string_view kAcxKeyGraph = "GRPH";
// Whether the list allows the preparation editor: not when GRPH is present with an integer value of 1 or less.
[[nodiscard]] bool AcxParamsAllowEdit(std::string_view list);

// The time intervals, by index taken modulo 128: 0 minute, 1 quarter of an hour, 2 hour, 3 half-day, 4 day,
// 5 week, 6 month, 7 year; any other index 86,400 seconds and an empty caption.
inline constexpr int kIntervalCount = 8;
std::uint32_t IntervalSeconds(int index);
// The translated caption in the current language.
std::string IntervalCaption(int index);
int IntervalClamp(int index);

} // namespace plotwing

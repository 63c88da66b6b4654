#pragma once

#include "platform/com/ComObject.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the host reads of a page: its OBJECT elements, as a browser's container reads them, and the addresses
// it is given ("dorvan-acx:" followed by the page's URL) or finds in the element (a codebase relative to the page).

// An element's width or height: pixels, or a percentage of the window the host opens.
struct TAcxSize {
    std::int32_t value = 0; // 0: not given
    bool percent = false;
};

struct TAcxObject {
    TGuid classId {};
    std::string codebase; // the package's address as written, without "#Version=..."
    std::string version; // what follows "#Version=" ("1,0,0,0", or "-1,-1,-1,-1": always download)
    TAcxSize width;
    TAcxSize height;
    std::vector<std::pair<std::string, std::string>> params; // name and value, in page order
};

// The first OBJECT of the page with its PARAM elements up to its "</OBJECT>"; nothing, and why, when the page has
// none or the element cannot be read (no class id, an unterminated tag, more than kMaxParams parameters).
inline constexpr std::size_t kMaxParams = 64;
[[nodiscard]] std::optional<TAcxObject> AcxReadObject(std::string_view page, std::string& why);
// Every OBJECT of the page in page order, each with its PARAM elements up to its "</OBJECT>" (or the next OBJECT,
// which a page that nests one in another as its fallback holds). The page is read whole or not at all: nothing,
// and why ("OBJECT element 2: ..." past the first), when it holds none, when one of them cannot be read as above,
// or when it holds more than kMaxObjects.
inline constexpr std::size_t kMaxObjects = 8;
[[nodiscard]] std::optional<std::vector<TAcxObject>> AcxReadObjects(std::string_view page, std::string& why);

// An http URL taken apart; only http is fetched (no other scheme, no user part).
struct TAcxUrl {
    std::string host; // a name or an address; an IPv6 address without its brackets
    std::uint16_t port = 80;
    std::string path; // from the first "/", query included; "/" when none
    // "host:port" as the window's title names the server ("[::1]:8080" for IPv6).
    std::string Server() const;
    std::string Text() const;
};
[[nodiscard]] std::optional<TAcxUrl> AcxParseUrl(std::string_view text, std::string& why);
// The address the host is started with: "dorvan-acx:" + an http URL, or an http URL alone.
[[nodiscard]] std::optional<TAcxUrl> AcxParseStartAddress(std::string_view text, std::string& why);
// A codebase resolved against the page: an absolute http URL, or a path from the page's server ("/WEB/...").
// What is fetched from it runs only once verified against the host's own list.
[[nodiscard]] std::optional<TAcxUrl> AcxResolveCodebase(
    const TAcxUrl& page, std::string_view codebase, std::string& why);

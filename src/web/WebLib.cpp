#include "web/WebLib.h"

#include "kernel/BDRess.h"
#include "kernel/K2Time.h"
#include "platform/os/Files.h"
#include "web/WebContext.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr std::string_view kPrefix = "/WEB/LIB";

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view head)
{
    if (bytes.size() < head.size()) return false;
    for (std::size_t i = 0; i < head.size(); ++i)
        if (bytes[i] != static_cast<std::uint8_t>(head[i])) return false;
    return true;
}

// A digest of the whole binary area, taken once: it changes with every build that changes an item.
std::uint64_t StoreDigest()
{
    static const std::uint64_t digest = [] {
        const TStoreDescriptor& store = StoreGetDescriptor();
        std::uint64_t hash = 1469598103934665603ull;
        for (std::uint32_t i = 0; i < store.binaryAreaSize; ++i) {
            hash ^= store.binaryArea[i];
            hash *= 1099511628211ull;
        }
        return hash ^ store.binaryAreaSize;
    }();
    return digest;
}

std::string HexDigest(std::uint64_t digest)
{
    std::string text;
    for (int shift = 60; shift >= 0; shift -= 4) text.push_back("0123456789abcdef"[(digest >> shift) & 0xF]);
    return text;
}

// The package's bytes, from the kept copy while its file is the same; nothing when the file is missing or
// unreadable (a copy kept from an older state is let go: the file is what is served).
const TWebLibPackageFile* PackageOf(std::int32_t item)
{
    const std::string path = WebLibPackagePath(item);
    if (path.empty()) return nullptr;
    std::vector<TWebLibPackageFile>& kept = WebContext().packages;
    auto found = std::find_if(kept.begin(), kept.end(), [item](const TWebLibPackageFile& p) { return p.item == item; });
    const std::optional<TFileStamp> stamp = OsFileStamp(path);
    if (found != kept.end() && stamp && found->stamp == *stamp) return &*found;
    if (found != kept.end()) kept.erase(found);
    // As large as the host takes (the graph control of the sanitizer build passes 64 MB).
    constexpr std::uint64_t kMaxPackage = 128 * 1024 * 1024;
    auto bytes = std::make_shared<std::string>();
    if (!stamp || !OsReadFile(path, *bytes, kMaxPackage) || bytes->empty()) return nullptr;
    std::uint64_t hash = 1469598103934665603ull;
    for (const char c : *bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 1099511628211ull;
    }
    // The stamp taken before the read: a file changed while it was read is read again at the next request.
    kept.push_back({ item, *stamp, std::move(bytes), "\"" + std::to_string(item) + "-" + HexDigest(hash) + "\"" });
    return &kept.back();
}

} // namespace

std::string WebLibPackagePath(std::int32_t item)
{
    if (item == kWebLibPlotwingPackage) return ProgramFolder() + "controls/plotwing.pkg";
    if (item == kWebLibCorvanePackage) return ProgramFolder() + "controls/corvane.pkg";
    return {};
}

std::string_view WebLibContentType(std::string_view extension, std::span<const std::uint8_t> bytes)
{
    // A picture is what its bytes say, whatever its name.
    if (StartsWith(bytes, "GIF8")) return "image/gif";
    if (StartsWith(bytes, "\x89PNG")) return "image/png";
    if (StartsWith(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
    if (SameText(extension, "js")) return "text/javascript; charset=windows-1252";
    if (SameText(extension, "css")) return "text/css; charset=windows-1252";
    if (SameText(extension, "htm")) return "text/html; charset=windows-1252";
    if (SameText(extension, "cab")) return "application/vnd.ms-cab-compressed";
    return "application/octet-stream";
}

bool WebLibParse(std::string_view path, TWebLibItem& item)
{
    if (path.size() <= kPrefix.size() || !SameText(path.substr(0, kPrefix.size()), kPrefix)) return false;
    path.remove_prefix(kPrefix.size());
    std::string_view extension;
    if (path.front() == '.') {
        const std::size_t dash = path.find('-');
        if (dash == std::string_view::npos || dash > 4) return false;
        extension = path.substr(1, dash - 1);
        path.remove_prefix(dash);
    }
    if (path.size() < 2 || path.front() != '-' || path.size() > 11) return false;
    std::int64_t number = 0;
    for (char c : path.substr(1)) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    // A number beyond any item is a library path all the same: it names nothing.
    item.item = number > INT32_MAX ? 0 : static_cast<std::int32_t>(number);
    if (SameText(extension, "cab") && !WebLibPackagePath(item.item).empty()) {
        const TWebLibPackageFile* package = PackageOf(item.item);
        item.owner = package != nullptr ? package->bytes : nullptr;
        item.bytes = item.owner
            ? std::span(reinterpret_cast<const std::uint8_t*>(item.owner->data()), item.owner->size())
            : std::span<const std::uint8_t>();
        item.tag = package != nullptr ? package->tag : std::string();
        item.contentType = WebLibContentType(extension, item.bytes);
        return true;
    }
    item.bytes = item.item > 0 ? StoreItem(item.item) : std::span<const std::uint8_t>();
    item.contentType = WebLibContentType(extension, item.bytes);
    return true;
}

std::string WebLibETag(std::int32_t item)
{
    // "<item>-<digest in 16 hex digits>" in quotes, put together without a format parser (every library
    // answer makes one).
    return "\"" + std::to_string(item) + "-" + HexDigest(StoreDigest()) + "\"";
}

bool WebLibETagMatches(std::string_view ifNoneMatch, std::string_view tag)
{
    while (!ifNoneMatch.empty()) {
        const std::size_t comma = ifNoneMatch.find(',');
        std::string_view one = ifNoneMatch.substr(0, comma);
        ifNoneMatch = comma == std::string_view::npos ? std::string_view() : ifNoneMatch.substr(comma + 1);
        while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
        while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
        if (one.starts_with("W/")) one.remove_prefix(2);
        if (one == "*" || one == tag) return true;
    }
    return false;
}

std::int32_t WebLibLastModified()
{
    std::optional<std::int32_t>& modified = WebContext().libraryModified;
    if (!modified) modified = Now();
    return *modified;
}

#pragma once

// Library items of the resource store as the web server hands them out: the pictures, scripts, style sheets
// and HTML files that every page names as "/WEB/LIB.<ext>-<item>" (the extension may be missing).
//
// They hold nothing secret and the login page needs them, so they are answered before any session or
// node lookup, straight from the store built into the program. The content type follows the first bytes
// of a picture (a name says ".jpg" when the page could not tell) and the extension otherwise; an item the
// store lacks is not found.
//
// Validators: the ETag names the item and a digest of the whole store, so a new build invalidates what a
// browser kept; Last-Modified is the time the program started. Browsers are asked to check back each time
// (no-cache): the answer to a check is a 304 without body, and a script changed by an upgrade is never
// served stale.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct TWebLibItem {
    std::int32_t item = 0;
    std::span<const std::uint8_t> bytes; // inside the store (valid for the life of the program), or in `owner`
    std::string_view contentType;
    // What holds the bytes of an item read from a file (a control package), and that file's entity tag.
    std::shared_ptr<const std::string> owner;
    std::string tag;
};

// The controls' packages are no store items (an item number is a byte position of the store's binary area, where
// a library cannot stand): "/WEB/LIB.cab-<n>" of a control is read from its package file installed beside the
// program, "controls/plotwing.pkg" (853670) or "controls/corvane.pkg" (243544). A missing file is not found. The
// file is read again when it changes; its entity tag is its own digest.
inline constexpr std::int32_t kWebLibPlotwingPackage = 853670;
inline constexpr std::int32_t kWebLibCorvanePackage = 243544;
// The package file's path for an item, empty when the item is no control's package.
std::string WebLibPackagePath(std::int32_t item);

// True when the path has the form of a library item ("/WEB/LIB", ignoring case, an optional ".<ext>", "-"
// and the item number); item.bytes is empty when the store has no such item.
[[nodiscard]] bool WebLibParse(std::string_view path, TWebLibItem& item);

// The content type of an item: pictures by their first bytes, the rest by the extension named.
std::string_view WebLibContentType(std::string_view extension, std::span<const std::uint8_t> bytes);

// The entity tag of a store item, quoted.
std::string WebLibETag(std::int32_t item);

// Whether an If-None-Match value names the tag ("*" or one of a comma-separated list, weak or strong).
[[nodiscard]] bool WebLibETagMatches(std::string_view ifNoneMatch, std::string_view tag);

// The Last-Modified time of every library item (kernel seconds): the web context's first call here.
std::int32_t WebLibLastModified();

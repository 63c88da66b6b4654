/*
 * Turns a page's text into its OBJECT elements, and address texts into checked TAcxUrl values.
 * NextObject finds a tag; ReadObjectAt reads it and its PARAMs through ReadAttributes, and hands
 * back `end`, from where the search for the next one goes on. Positions into the page are passed
 * along, and no state is kept between calls. The start address and the codebase both end in
 * AcxParseUrl, so its limits hold for both. A refusal is an empty optional with the reason in
 * `why`.
 */
#include "acxhost/AcxPage.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::size_t kMaxAttribute = 64 * 1024;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `word` must be in lower case, as only the text's letters are lowered, and `at` must not be past
// the text's end, or the subtraction wraps.
bool StartsNoCase(std::string_view text, std::size_t at, std::string_view word)
{
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (LowerAscii(text[at + i]) != word[i]) return false;
    return true;
}

bool SameNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsNoCase(a, 0, b); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// A tag name at `at` (just past "<") that is `name` and then ends.
bool IsTag(std::string_view page, std::size_t at, std::string_view name)
{
    if (!StartsNoCase(page, at, name)) return false;
    const std::size_t end = at + name.size();
    return end == page.size() || IsBlank(page[end]) || page[end] == '>' || page[end] == '/';
}

// Character references as pages write them in attribute values; a code above 255 (no Windows-1252 byte) is "?".
std::string Decode(std::string_view value)
{
    std::string text;
    text.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            text += value[i];
            continue;
        }
        const std::size_t semicolon = value.find(';', i);
        // The semicolon may stand at most ten characters after the "&". A lone "&", as in an
        // address's query, stays as it is, and the text after it is copied in the usual way.
        if (semicolon == std::string_view::npos || semicolon - i > 10) {
            text += '&';
            continue;
        }
        const std::string_view name = value.substr(i + 1, semicolon - i - 1);
        char decoded = 0;
        if (name == "amp")
            decoded = '&';
        else if (name == "lt")
            decoded = '<';
        else if (name == "gt")
            decoded = '>';
        else if (name == "quot")
            decoded = '"';
        else if (name == "apos")
            decoded = '\'';
        else if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [end, error]
                = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // from_chars stops at the first character that is no digit, so the end is checked too:
            // "&#65;" is "A", but "&#65x;" stays as written.
            if (error != std::errc {} || end != digits.data() + digits.size() || digits.empty()) {
                text += '&';
                continue;
            }
            decoded = code <= 255 ? static_cast<char>(code) : '?';
        } else {
            text += '&';
            continue;
        }
        text += decoded;
        // Going on after the semicolon decodes once only: "&amp;lt;" gives "&lt;", not "<".
        i = semicolon;
    }
    return text;
}

struct TTag {
    std::vector<std::pair<std::string, std::string>> attributes; // names in lower case, values decoded
    std::size_t end = 0; // just past ">"
};

// The attributes of a tag from `at` (past its name) to its ">".
std::optional<TTag> ReadAttributes(std::string_view page, std::size_t at, std::string& why)
{
    TTag tag;
    while (true) {
        while (at < page.size() && (IsBlank(page[at]) || page[at] == '/')) ++at;
        if (at >= page.size()) {
            why = "a tag is not closed";
            return std::nullopt;
        }
        if (page[at] == '>') {
            tag.end = at + 1;
            return tag;
        }
        // Each turn moves on: a "=" with no name before it gives an empty name and is stepped over
        // below, so the loop ends on any page.
        const std::size_t nameStart = at;
        while (at < page.size() && !IsBlank(page[at]) && page[at] != '=' && page[at] != '>') ++at;
        std::string name(page.substr(nameStart, at - nameStart));
        for (char& c : name) c = LowerAscii(c);
        while (at < page.size() && IsBlank(page[at])) ++at;
        std::string value;
        if (at < page.size() && page[at] == '=') {
            ++at;
            while (at < page.size() && IsBlank(page[at])) ++at;
            if (at < page.size() && (page[at] == '"' || page[at] == '\'')) {
                const char quote = page[at];
                const std::size_t close = page.find(quote, at + 1);
                if (close == std::string_view::npos) {
                    why = "an attribute's quote is not closed";
                    return std::nullopt;
                }
                value = Decode(page.substr(at + 1, close - at - 1));
                at = close + 1;
            } else {
                // A value without quotes runs to a blank or ">", so a "/" stays in it: in
                // "width=50/>" the value is "50/".
                const std::size_t valueStart = at;
                while (at < page.size() && !IsBlank(page[at]) && page[at] != '>') ++at;
                value = Decode(page.substr(valueStart, at - valueStart));
            }
        }
        if (value.size() > kMaxAttribute) {
            why = "an attribute is too long";
            return std::nullopt;
        }
        tag.attributes.emplace_back(std::move(name), std::move(value));
    }
}

// The first of two attributes with one name wins. The pointer goes into `tag` and lasts only as
// long as it.
const std::string* Attribute(const TTag& tag, std::string_view name)
{
    for (const auto& [key, value] : tag.attributes)
        if (key == name) return &value;
    return nullptr;
}

// Text that is not a whole positive number gives the default TAcxSize, with no percent flag left
// set. "320px" is 320, "150%" is held to 100 percent, and "12.5" and "0" count as no size.
TAcxSize SizeOf(const std::string* text)
{
    TAcxSize size;
    if (text == nullptr) return size;
    std::string_view digits = *text;
    while (!digits.empty() && IsBlank(digits.back())) digits.remove_suffix(1);
    if (!digits.empty() && digits.back() == '%') {
        size.percent = true;
        digits.remove_suffix(1);
    } else if (digits.size() > 2 && SameNoCase(digits.substr(digits.size() - 2), "px")) {
        digits.remove_suffix(2);
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc {} || end != digits.data() + digits.size() || value <= 0) return TAcxSize {};
    size.value = std::min(value, size.percent ? 100 : 16384);
    return size;
}

// The position just past "<" of the next OBJECT tag from `at`, comments passed over; npos when none.
std::size_t NextObject(std::string_view page, std::size_t at)
{
    while (true) {
        at = page.find('<', at);
        if (at == std::string_view::npos) return at;
        ++at;
        if (StartsNoCase(page, at, "!--")) {
            // The search starts after the opening "!--", so those dashes cannot close the comment.
            // One that is never closed hides the rest of the page.
            const std::size_t close = page.find("-->", at + 3);
            if (close == std::string_view::npos) return std::string_view::npos;
            at = close + 3;
            continue;
        }
        if (IsTag(page, at, "object")) return at;
    }
}

// The OBJECT element whose tag name starts at `at`, with its PARAMs; `end` is where the next one may start.
std::optional<TAcxObject> ReadObjectAt(std::string_view page, std::size_t at, std::size_t& end, std::string& why)
{
    auto tag = ReadAttributes(page, at + 6, why);
    if (!tag) return std::nullopt;
    TAcxObject object;
    const std::string* classId = Attribute(*tag, "classid");
    const auto guid = classId != nullptr ? GuidFromText(*classId) : std::nullopt;
    if (!guid) {
        why = "the OBJECT element names no class";
        return std::nullopt;
    }
    object.classId = *guid;
    if (const std::string* codebase = Attribute(*tag, "codebase")) {
        const std::size_t hash = codebase->find('#');
        object.codebase = codebase->substr(0, hash);
        // For "/WEB/LIB.cab-1#version=1,0,0,0" the codebase is "/WEB/LIB.cab-1" and the version
        // "1,0,0,0": 9 steps over "#" and "version=". Any other fragment is dropped and sets no
        // version.
        if (hash != std::string::npos && StartsNoCase(*codebase, hash + 1, "version="))
            object.version = codebase->substr(hash + 9);
    }
    object.width = SizeOf(Attribute(*tag, "width"));
    object.height = SizeOf(Attribute(*tag, "height"));

    at = tag->end;
    // Stands when no end tag is found, so the caller's search stops after this OBJECT.
    end = page.size();
    while (true) {
        at = page.find('<', at);
        if (at == std::string_view::npos) break; // no "</OBJECT>": the page ends the element
        ++at;
        // Comments are passed over here too, so a PARAM or an end tag inside one does not count.
        if (StartsNoCase(page, at, "!--")) {
            const std::size_t close = page.find("-->", at + 3);
            if (close == std::string_view::npos) break;
            at = close + 3;
            continue;
        }
        if (at < page.size() && page[at] == '/' && IsTag(page, at + 1, "object")) {
            end = at;
            break;
        }
        if (IsTag(page, at, "object")) {
            // Steps back onto the "<", so that NextObject finds this tag again: an OBJECT inside
            // another ends the outer one and is read as the next, and the PARAMs after it go to
            // the inner one.
            end = at - 1;
            break;
        }
        if (!IsTag(page, at, "param")) continue;
        auto param = ReadAttributes(page, at + 5, why);
        if (!param) return std::nullopt;
        at = param->end;
        const std::string* name = Attribute(*param, "name");
        // A PARAM without a name is dropped and does not count towards kMaxParams; one without a
        // value is kept with an empty text.
        if (name == nullptr) continue;
        if (object.params.size() == kMaxParams) {
            why = "the OBJECT element has too many parameters";
            return std::nullopt;
        }
        const std::string* value = Attribute(*param, "value");
        object.params.emplace_back(*name, value != nullptr ? *value : std::string {});
    }
    return object;
}

} // namespace

std::optional<TAcxObject> AcxReadObject(std::string_view page, std::string& why)
{
    const std::size_t at = NextObject(page, 0);
    if (at == std::string_view::npos) {
        why = "the page holds no OBJECT element";
        return std::nullopt;
    }
    std::size_t end = 0;
    return ReadObjectAt(page, at, end, why);
}

// One OBJECT that cannot be read refuses the whole page, so the caller never gets part of the
// list.
std::optional<std::vector<TAcxObject>> AcxReadObjects(std::string_view page, std::string& why)
{
    std::vector<TAcxObject> objects;
    std::size_t at = NextObject(page, 0);
    if (at == std::string_view::npos) {
        why = "the page holds no OBJECT element";
        return std::nullopt;
    }
    while (at != std::string_view::npos) {
        if (objects.size() == kMaxObjects) {
            why = "the page holds more than " + std::to_string(kMaxObjects) + " OBJECT elements";
            return std::nullopt;
        }
        std::size_t end = 0;
        auto object = ReadObjectAt(page, at, end, why);
        if (!object) {
            // The first OBJECT's reason goes out without a number; a later one reads like "OBJECT
            // element 2: the OBJECT element names no class".
            if (!objects.empty()) why = "OBJECT element " + std::to_string(objects.size() + 1) + ": " + why;
            return std::nullopt;
        }
        objects.push_back(std::move(*object));
        // `end` lies past the tag just read, so the search moves forward each turn.
        at = NextObject(page, end);
    }
    return objects;
}

// The port is always written, and an IPv6 host gets its brackets back: "::1" and 8080 give
// "[::1]:8080".
std::string TAcxUrl::Server() const
{
    const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return name + ":" + std::to_string(port);
}

std::string TAcxUrl::Text() const { return "http://" + Server() + path; }

std::optional<TAcxUrl> AcxParseUrl(std::string_view text, std::string& why)
{
    if (!StartsNoCase(text, 0, "http://")) {
        why = "only http addresses are opened";
        return std::nullopt;
    }
    text.remove_prefix(7);
    const std::size_t slash = text.find_first_of("/?#");
    std::string_view authority = text.substr(0, slash);
    TAcxUrl url;
    url.path = slash == std::string_view::npos ? "/" : std::string(text.substr(slash));
    // A query may follow the server directly: "?a=1" becomes the path "/?a=1". The fragment is cut
    // after that, so "/p#top" becomes "/p" and a bare "#top" becomes "/".
    if (!url.path.empty() && url.path[0] != '/') url.path = "/" + url.path;
    if (const std::size_t fragment = url.path.find('#'); fragment != std::string::npos) url.path.resize(fragment);
    // Only the part before the path is looked at, so "@" in a path or query is allowed.
    if (authority.find('@') != std::string_view::npos) {
        why = "an address with a user part is not opened";
        return std::nullopt;
    }
    std::string_view portText;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            why = "the server's address is malformed";
            return std::nullopt;
        }
        url.host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                why = "the server's address is malformed";
                return std::nullopt;
            }
            portText = after.substr(1);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        url.host = authority.substr(0, colon);
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    }
    if (url.host.empty() || url.host.size() > 253) {
        why = "the address names no server";
        return std::nullopt;
    }
    for (const char c : url.host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == ':' || c == '_';
        if (!allowed) {
            why = "the server's name holds a character no name has";
            return std::nullopt;
        }
    }
    // An address without a port, or with a bare ":" after the host, keeps the port TAcxUrl starts
    // with.
    if (!portText.empty()) {
        unsigned port = 0;
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // The range is checked while the number is still wide: 65536 cut to 16 bits would be 0.
        if (error != std::errc {} || end != portText.data() + portText.size() || port == 0 || port > 65535) {
            why = "the address's port is not one";
            return std::nullopt;
        }
        url.port = static_cast<std::uint16_t>(port);
    }
    for (const char c : url.path) {
        // Compared unsigned, so bytes above 127 pass. A line break let through would end an HTTP
        // request line early.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            why = "the address's path holds a blank or a control character";
            return std::nullopt;
        }
    }
    return url;
}

std::optional<TAcxUrl> AcxParseStartAddress(std::string_view text, std::string& why)
{
    // 11 is the length of the prefix. What is left must still be a whole http address, so the
    // prefix alone is refused.
    if (StartsNoCase(text, 0, "dorvan-acx:")) text.remove_prefix(11);
    return AcxParseUrl(text, why);
}

std::optional<TAcxUrl> AcxResolveCodebase(const TAcxUrl& page, std::string_view codebase, std::string& why)
{
    if (codebase.empty()) {
        why = "the OBJECT element gives no codebase";
        return std::nullopt;
    }
    if (StartsNoCase(codebase, 0, "http://")) return AcxParseUrl(codebase, why);
    // Two slashes at the start would name another server, and a path relative to the page's folder
    // is refused, not resolved. The first character can be read because an empty codebase has
    // returned above.
    if (codebase.find("://") != std::string_view::npos || codebase[0] != '/' || StartsNoCase(codebase, 0, "//")) {
        why = "the codebase is not an http address of the page's server";
        return std::nullopt;
    }
    // The page's host and port go in front, and AcxParseUrl then checks the path and cuts a
    // fragment as for any other address.
    return AcxParseUrl("http://" + page.Server() + std::string(codebase), why);
}

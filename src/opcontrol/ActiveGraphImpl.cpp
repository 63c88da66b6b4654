/*
 * Turns the text put in HostAdd into a normalised login, host and port, and reads its parts back
 * by splitting at fixed separators. PutHostAdd decodes the Base64 part, takes the session number
 * from it, resolves the host where needed and joins the pieces into hostAddText. GetHostAdd and
 * the Host readers work from that stored text alone, so they give empty strings before the first
 * put. A Language put is just recorded as pending here.
 */
#include "opcontrol/ActiveGraphImpl.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace corvane {

namespace {

// Field n (1-based) of the text split at the separator; empty beyond the last.
std::string_view Field(std::string_view text, int n, char separator)
{
    // Each turn drops one field and its separator. The result is a view into the caller's text,
    // valid as long as that text lives.
    for (int i = 1; i < n; ++i) {
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) return {};
        text.remove_prefix(at + 1);
    }
    return text.substr(0, text.find(separator));
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string Cut(std::string text)
{
    if (text.size() > kPropertyTextMax) text.resize(kPropertyTextMax);
    return text;
}

} // namespace

std::string Base64DecodeS(std::string_view text)
{
    std::string out;
    // A character outside the alphabet counts as zero bits and costs one output byte: "IzQyOg=="
    // gives "#42" from its first group and ":" from the second, where two "=" leave 3 - 2 = 1
    // byte. Short groups can carry the last turn past the limit, hence the final Cut.
    for (std::size_t at = 0; at < text.size() && out.size() < kPropertyTextMax; at += 4) {
        std::uint32_t bits = 0;
        int outside = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int value = at + i < text.size() ? Base64Value(text[at + i]) : -1;
            if (value < 0) ++outside;
            bits = bits << 6 | static_cast<std::uint32_t>(std::max(value, 0));
        }
        for (int i = 0; i < 3 - outside; ++i) out += static_cast<char>(bits >> (16 - 8 * i) & 0xFF);
    }
    return Cut(std::move(out));
}

std::string DottedAddress(std::uint32_t address)
{
    char text[20];
    std::snprintf(
        text, sizeof text, "%u.%u.%u.%u", address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF, address & 0xFF);
    return text;
}

std::optional<std::uint32_t> ParseDottedAddress(std::string_view text)
{
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t end = part < 3 ? text.find('.') : text.size();
        if (end == std::string_view::npos || end == 0 || end > 3) return std::nullopt;
        unsigned value = 0;
        for (std::size_t i = 0; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        }
        if (value > 255) return std::nullopt;
        address = address << 8 | value;
        text.remove_prefix(part < 3 ? end + 1 : end);
    }
    return address;
}

std::uint8_t LanguagePutIndex(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // The literal is split after \xE7 because the "a" that follows would be read as another hex
    // digit of the escape.
    static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 12> kTable { { { "fran\xE7"
                                                                                            "ais",
                                                                                              0 },
        { "0", 0 }, { "francais", 0 }, { "italiano", 3 }, { "3", 3 }, { "deutsch", 2 }, { "2", 2 },
        { "espa\xF1"
          "ol",
            4 },
        { "espanol", 4 }, { "4", 4 }, { "english", 1 }, { "1", 1 } } };
    for (const auto& [name, index] : kTable)
        if (lowered == name) return index;
    return 1;
}

std::optional<std::string> LanguageGetName(int index)
{
    static constexpr std::array<std::string_view, 5> kNames { "fran\xE7"
                                                              "ais",
        "english", "deutsch", "italiano", "espanol" };
    if (index < 0 || index >= static_cast<int>(kNames.size())) return std::nullopt;
    return std::string(kNames[static_cast<std::size_t>(index)]);
}

void TControlState::PutHostAdd(std::string_view text, const THostResolver& resolver)
{
    const std::string old(text.substr(0, kPropertyTextMax));
    hostAddText = old;
    const std::string decoded = Base64DecodeS(old);
    if (!decoded.empty() && decoded[0] == '#') {
        // The "#" just tested guarantees a first field of at least one character, so substr(1)
        // cannot throw. Ten digits at most keep the 64-bit sum from overflowing; a value above
        // INT32_MAX becomes session 0.
        const std::string_view digits = Field(decoded, 1, ':').substr(1, 10);
        std::int64_t number = 0;
        bool isNumber = !digits.empty();
        for (const char c : digits) {
            if (c < '0' || c > '9')
                isNumber = false;
            else
                number = number * 10 + (c - '0');
        }
        sessionNumber = isNumber && number <= INT32_MAX ? static_cast<std::int32_t>(number) : 0;
        if (sessionNumber != 0) {
            char path[24];
            std::snprintf(path, sizeof path, "WSID%010d", sessionNumber);
            sessionPathText = path;
        }
    }
    const std::string_view hostAndPort = Field(old, 2, '@');
    serverHostName = std::string(Field(hostAndPort, 1, ':'));
    // An address is taken as written: only a name goes to the resolver.
    std::optional<std::uint32_t> address = ParseDottedAddress(serverHostName);
    if (!address && !serverHostName.empty() && resolver) address = resolver(serverHostName);
    const std::string credentials = Base64DecodeS(Field(old, 1, '@'));
    if (address)
        hostAddText = Cut(credentials + "@" + DottedAddress(*address) + ":" + std::string(Field(old, 2, ':')));
    else
        hostAddText = Cut(credentials + "@" + std::string(hostAndPort));
}

std::string TControlState::GetHostAdd() const
{
    const std::string password = HostPassword();
    if (password.empty()) return hostAddText;
    // login ":" password "@" server: the password is the text between the first ":" and the next "@".
    const std::size_t from = hostAddText.find(':') + 1;
    return hostAddText.substr(0, from) + "********" + hostAddText.substr(from + password.size());
}

void TControlState::PutLanguage(std::string_view text)
{
    pendingLanguage = LanguagePutIndex(text);
    languageChangePending = true;
}

std::string TControlState::HostLogin() const { return std::string(Field(hostAddText, 1, ':')); }

std::string TControlState::HostPassword() const { return std::string(Field(Field(hostAddText, 2, ':'), 1, '@')); }

std::string TControlState::HostServerAddress() const
{
    const std::string_view address = Field(Field(hostAddText, 2, ':'), 2, '@');
    // Exactly one "|" cuts the address: "a|b" gives "a", while "a|b|c" is returned whole.
    if (std::count(address.begin(), address.end(), '|') == 1) return std::string(address.substr(0, address.find('|')));
    return std::string(address);
}

std::string TControlState::HostPort() const { return std::string(Field(hostAddText, 3, ':')); }

} // namespace corvane

/*
 * Reads connection texts into TSQLConnectionSettings, builds them, and gives the layer its checks
 * of catalog names and its error-text form. ParseSQLConnectionText walks the text pair by pair:
 * KeyForm normalizes the key, kAliases maps it to a TKey, the seen array refuses a repeat, and
 * SetKey checks and stores the value. SQLConnectionText goes the other way through AppendPair,
 * whose quoting mirrors what the parser unquotes, so a change to one side needs the matching
 * change on the other. Nothing is kept between calls.
 */
#include "platform/sql/SqlConnectionText.h"

#include "platform/os/AsciiText.h"

#include <array>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "Initial  Catalog" and "initial catalog" are the same key: lower case, one blank between words.
std::string KeyForm(std::string_view key)
{
    std::string out;
    for (const char c : TrimBlanks(key)) {
        if (IsBlank(c)) {
            if (out.back() != ' ') out += ' ';
        } else {
            out += AsciiLower(c);
        }
    }
    return out;
}

// The values index kKeyNames and the parser's seen array, so they start at 0 and keep the order of
// kKeyNames; a new key also needs kKeyCount raised.
enum class TKey : std::uint8_t {
    Provider,
    Catalog,
    Host,
    User,
    Password,
    Port
};
constexpr std::size_t kKeyCount = 6;
constexpr std::array<std::string_view, kKeyCount> kKeyNames
    = { "Provider", "Initial Catalog", "Data Source", "User ID", "Password", "Port" };

// Several forms may share one TKey, which makes "database" after "initial catalog" a repeated key.
// A form is compared exactly with KeyForm's result, so it must be lower case with single blanks.
struct TKeyAlias {
    std::string_view form;
    TKey key;
};
constexpr TKeyAlias kAliases[] = { { "provider", TKey::Provider }, { "initial catalog", TKey::Catalog },
    { "database", TKey::Catalog }, { "data source", TKey::Host }, { "server", TKey::Host }, { "user id", TKey::User },
    { "uid", TKey::User }, { "password", TKey::Password }, { "pwd", TKey::Password }, { "port", TKey::Port } };

bool IsPort(std::string_view text)
{
    // Five digits at most keep value at 99999 or below, so it cannot overflow before the range
    // check, where "0" and "65536" fail.
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

std::string Ordinal(std::size_t n)
{
    // 11, 12 and 13 take "th" although they end in 1, 2 and 3; 21 gives "21st" and 111 gives
    // "111th".
    const char* suffix = n % 10 == 1 && n % 100 != 11 ? "st"
        : n % 10 == 2 && n % 100 != 12                ? "nd"
        : n % 10 == 3 && n % 100 != 13                ? "rd"
                                                      : "th";
    return std::to_string(n) + suffix;
}

// The port, from its own key or from the data source's "host,port"; given once only.
bool SetPort(std::string_view port, TSQLConnectionSettings& settings, std::string& error)
{
    if (!IsPort(port)) {
        error = "the connection text's port is not a number from 1 to 65535";
        return false;
    }
    // The parser's seen array cannot catch this repeat, since "data source=db1,5433;port=5433"
    // uses two different keys. It is refused even when both numbers agree.
    if (!settings.port.empty()) {
        error = "the connection text gives the port twice";
        return false;
    }
    settings.port = std::string(port);
    return true;
}

bool SetKey(TKey key, std::string value, TSQLConnectionSettings& settings, std::string& error)
{
    switch (key) {
    case TKey::Provider:
        if (value.empty() || AsciiSameText(value, "SQLOLEDB.1") || AsciiSameText(value, "SQLOLEDB")
            || AsciiSameText(value, "SQLite")) {
            settings.backend = TSQLBackend::SQLite;
        } else if (AsciiSameText(value, "PostgreSQL")) {
            settings.backend = TSQLBackend::PostgreSQL;
        } else {
            error = "the connection text names a provider that is not known (SQLOLEDB.1, SQLite or PostgreSQL)";
            return false;
        }
        return true;
    case TKey::Catalog:
        if (!SQLCheckDataBaseName(value, error)) return false;
        settings.catalog = std::move(value);
        return true;
    case TKey::Host: {
        // "host,port" as the program's settings have always written it, or "host:port".
        const std::size_t split = value.find_last_of(",:");
        // Splits only when there is exactly one separator, that is, when the first and the last
        // found are the same. "db1,5433" gives host "db1" and port "5433"; "::1" stays whole as a
        // host; "db1," fails in SetPort on its empty port.
        if (split != std::string::npos && value.find_first_of(",:") == split) {
            if (!SetPort(TrimBlanks(std::string_view(value).substr(split + 1)), settings, error)) return false;
            value = std::string(TrimBlanks(std::string_view(value).substr(0, split)));
        }
        settings.host = std::move(value);
        return true;
    }
    case TKey::User:
        settings.user = std::move(value);
        return true;
    case TKey::Password:
        settings.password = std::move(value);
        return true;
    case TKey::Port:
        return SetPort(value, settings, error);
    }
    return false;
}

// A value needs quotes when, unquoted, it would not read back as itself.
bool NeedsQuotes(std::string_view value)
{
    if (value.empty()) return false;
    // The parser would trim blanks at the ends and take a quote at the front as an opening one. An
    // empty value needs no quotes: "key=;" reads back empty.
    if (IsBlank(value.front()) || IsBlank(value.back()) || value.front() == '\'') return true;
    return value.find_first_of(";\"") != std::string_view::npos;
}

void AppendPair(std::string& out, std::string_view key, std::string_view value)
{
    out += key;
    out += '=';
    if (!NeedsQuotes(value)) {
        out += value;
    } else {
        out += '"';
        for (const char c : value) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += ';';
}

} // namespace

bool ParseSQLConnectionText(std::string_view text, TSQLConnectionSettings& settings, std::string& error)
{
    // Earlier contents go, readOnly included. After a failure settings may still hold the pairs
    // read before the bad one, so they count only when the answer is true. An empty text succeeds
    // with the defaults.
    settings = TSQLConnectionSettings {};
    if (text.size() > kSQLConnectionTextMax) {
        error = "the connection text is longer than " + std::to_string(kSQLConnectionTextMax) + " characters";
        return false;
    }
    std::array<bool, kKeyCount> seen {};
    std::size_t pairs = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (IsBlank(text[pos]) || text[pos] == ';') {
            ++pos;
            continue;
        }
        ++pairs;
        // Stopping at ";" too keeps a setting without "=" from swallowing the next: "port;user
        // id=x" is refused at its 1st setting.
        const std::size_t equals = text.find_first_of("=;", pos);
        if (equals == std::string_view::npos || text[equals] != '=') {
            error = "the connection text's " + Ordinal(pairs) + " setting has no \"=\"";
            return false;
        }
        const std::string key = KeyForm(text.substr(pos, equals - pos));
        pos = equals + 1;
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
        std::string value;
        if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
            const char quote = text[pos++];
            bool closed = false;
            while (pos < text.size()) {
                if (text[pos] == quote) {
                    // Only the quote that opened the value is doubled inside it; the other kind
                    // stands as it is, so 'a"b' reads a"b.
                    if (pos + 1 < text.size() && text[pos + 1] == quote) {
                        value += quote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                value += text[pos++];
            }
            if (!closed) {
                error = "the connection text's " + Ordinal(pairs) + " setting opens a quote that is not closed";
                return false;
            }
            while (pos < text.size() && IsBlank(text[pos])) ++pos;
            if (pos < text.size() && text[pos] != ';') {
                error = "the connection text's " + Ordinal(pairs) + " setting has text after its closing quote";
                return false;
            }
        } else {
            // Without a ";" find gives npos, which min turns into the end of the text. A later "="
            // belongs to the value: "pwd=a=b" gives a=b.
            const std::size_t end = std::min(text.find(';', pos), text.size());
            value = std::string(TrimBlanks(text.substr(pos, end - pos)));
            pos = end;
        }
        for (const char c : value) {
            // The cast keeps bytes from 128 up, negative where char is signed, from counting as
            // below 32. A tab inside a quoted value is refused here.
            if (static_cast<unsigned char>(c) < 32 || c == 127) {
                error = "the connection text's " + Ordinal(pairs) + " setting holds a control character";
                return false;
            }
        }
        const TKeyAlias* alias = nullptr;
        for (const TKeyAlias& candidate : kAliases)
            if (candidate.form == key) alias = &candidate;
        if (alias == nullptr) {
            error = "the connection text's " + Ordinal(pairs) + " setting has a key that is not known";
            return false;
        }
        const auto index = static_cast<std::size_t>(alias->key);
        if (seen[index]) {
            error = "the connection text gives the key " + std::string(kKeyNames[index]) + " twice";
            return false;
        }
        seen[index] = true;
        if (!SetKey(alias->key, std::move(value), settings, error)) return false;
    }
    return true;
}

std::string SQLConnectionText(std::string_view provider, std::string_view password, std::string_view user,
    std::string_view host, std::string_view catalog)
{
    // The provider text goes in unquoted and unchecked, so it must bring its own key and closing
    // ";", or the catalog pair would run into its value.
    std::string text(provider);
    AppendPair(text, "initial catalog", catalog);
    AppendPair(text, "data source", host.empty() ? std::string_view("localhost") : host);
    if (!user.empty()) AppendPair(text, "user id", user);
    if (!password.empty()) AppendPair(text, "password", password);
    return text;
}

bool SQLCheckDataBaseName(std::string_view name, std::string& error)
{
    bool ok = !name.empty() && name.size() <= 63;
    for (const char c : name)
        ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    if (!ok) error = "a database name is 1 to 63 letters, digits or \"_\" (no path, blank or dot)";
    return ok;
}

std::string SQLErrorText(std::string_view message, std::string_view secret)
{
    std::string text(message);
    if (!secret.empty()) {
        // The search resumes behind the three stars just written; otherwise a secret such as "*"
        // would be found in them without end. The cut to 255 comes afterwards, since cutting first
        // could leave the front part of a secret that no longer matches.
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    if (text.size() > 255) text.resize(255);
    for (char& c : text) {
        // CR is itself below 32, so it is tested first: CR LF becomes "|_".
        if (c == '\r')
            c = '|';
        else if (static_cast<unsigned char>(c) < 32)
            c = '_';
    }
    return text;
}

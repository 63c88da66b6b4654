/*
 * Tests the connection-text parser and builder against each other in two passes. The first parses
 * the raw bytes and, where the builder can express the result, rebuilds the text and parses it
 * again. The second cuts the same bytes into a user and a password, builds a text around them and
 * expects both values back.
 */
#include "entries/FuzzSqlConnectionText.h"

#include "platform/os/Check.h"
#include "platform/sql/SqlConnectionText.h"

#include <string>
#include <string_view>

namespace {

bool Same(const TSQLConnectionSettings& a, const TSQLConnectionSettings& b)
{
    return a.backend == b.backend && a.catalog == b.catalog && a.host == b.host && a.port == b.port && a.user == b.user
        && a.password == b.password;
}

bool HoldsControl(std::string_view text)
{
    // The cast matters where char is signed: a byte such as 0xE9 would be negative and count as a
    // control character.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
    return false;
}

std::string_view ProviderOf(TSQLBackend backend)
{
    // Any backend but PostgreSQL gets the default provider, which the last check of the entry
    // expects to read back as SQLite.
    return backend == TSQLBackend::PostgreSQL ? kSQLProviderPostgreSQL : kSQLProviderDefault;
}

} // namespace

void FuzzSqlConnectionText(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    TSQLConnectionSettings settings;
    std::string error;
    if (ParseSQLConnectionText(text, settings, error)) {
        for (const std::string* value :
            { &settings.catalog, &settings.host, &settings.port, &settings.user, &settings.password })
            Check(!HoldsControl(*value), "FuzzSqlConnectionText: a value read holds a control character");
        std::string why;
        Check(settings.catalog.empty() || SQLCheckDataBaseName(settings.catalog, why),
            "FuzzSqlConnectionText: a database name that is not a name was read");
        // SQLConnectionText takes no port, so settings with a port could not come back equal.
        // Settings without a database name are not rebuilt either.
        if (!settings.catalog.empty() && settings.port.empty()) {
            // The host may not be empty in a built text (it becomes the loopback host), nor carry a port form.
            TSQLConnectionSettings again;
            const std::string built = SQLConnectionText(
                ProviderOf(settings.backend), settings.password, settings.user, settings.host, settings.catalog);
            // A host holding a comma or colon could be read back as host and port, and an empty
            // one comes back as another host.
            const bool hostKept = !settings.host.empty() && settings.host.find_first_of(",:") == std::string::npos;
            if (hostKept) {
                Check(ParseSQLConnectionText(built, again, why), "FuzzSqlConnectionText: a built text is refused");
                Check(Same(settings, again), "FuzzSqlConnectionText: a built text reads back otherwise");
            }
        }
    } else {
        Check(!error.empty(), "FuzzSqlConnectionText: a refusal without a message");
    }

    // The bytes as the values a settings page would take: user and password around the middle, without the
    // control characters a page field cannot hold.
    std::string value;
    for (const char c : text)
        if (!HoldsControl(std::string_view(&c, 1))) value += c;
    // With "abcde" the user is "ab" and the password "cde"; a single character leaves the user
    // empty.
    const std::string user = value.substr(0, value.size() / 2);
    const std::string password = value.substr(value.size() / 2);
    const std::string built = SQLConnectionText(kSQLProviderDefault, password, user, "host", "DBVexo");
    TSQLConnectionSettings read;
    std::string why;
    // Length is the only accepted reason for a refusal here.
    Check(ParseSQLConnectionText(built, read, why) || built.size() > kSQLConnectionTextMax,
        "FuzzSqlConnectionText: a text built from any values is refused");
    if (built.size() <= kSQLConnectionTextMax) {
        // A value with blanks at its ends is quoted; an empty one leaves its key out.
        Check(read.user == user && read.password == password, "FuzzSqlConnectionText: a value did not come back");
        // Had part of the user or password been taken for a key of its own, one of these four
        // could differ.
        Check(
            read.backend == TSQLBackend::SQLite && read.catalog == "DBVexo" && read.host == "host" && read.port.empty(),
            "FuzzSqlConnectionText: a value changed another key");
    }
}

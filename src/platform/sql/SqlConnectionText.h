#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The connection text of the data-access layer: "key=value;" pairs in the form the program has always
// written ("Provider=SQLOLEDB.1;initial catalog=DBVexo;data source=localhost;user id=...;password=...;").
//
// Parsing and building live here, together, so that a value can never add a key: the builder quotes a value
// that holds ";", a quote or blanks at its ends ("..." with a doubled " inside), and the parser reads a
// quoted value as one value whatever it holds. The parser refuses what it does not understand (an unknown
// key, a key given twice, a quote left open), and its messages never repeat a value or an unknown key's
// name: a password cut by a stray ";" would otherwise show in an error text.

enum class TSQLBackend : std::uint8_t {
    SQLite, // embedded: the catalog is a file of the data folder; host, user and password are not used
    PostgreSQL, // a server reached through libpq, for client/server sites
};

// What a connection text says. The catalog is a name, never a path (SQLCheckDataBaseName).
struct TSQLConnectionSettings {
    TSQLBackend backend = TSQLBackend::SQLite;
    std::string catalog;
    std::string host;
    std::string port; // decimal, empty for the backend's default
    std::string user;
    std::string password;
    // Not part of the text: set by the command (TSQLCmd::SetReadOnly) for the statements that users write.
    bool readOnly = false;
};

// The provider texts: the one the program has always passed, and ours. "SQLOLEDB.1" (and an empty or
// missing provider) selects the embedded SQLite, the default; "PostgreSQL" selects the server.
inline constexpr std::string_view kSQLProviderDefault = "Provider=SQLOLEDB.1;";
inline constexpr std::string_view kSQLProviderPostgreSQL = "Provider=PostgreSQL;";

// Longest text the parser takes (a connection text is a few settings of at most 63 characters).
inline constexpr std::size_t kSQLConnectionTextMax = 4096;

// Reads a connection text. Keys match without regard to ASCII case and blanks around keys and unquoted values
// do not count: "Provider", "Initial Catalog" (or "Database"), "Data Source" (or "Server"; "host,port" or
// "host:port"), "User ID" (or "UID"), "Password" (or "PWD"), "Port". False with a message (no value in it).
[[nodiscard]] bool ParseSQLConnectionText(std::string_view text, TSQLConnectionSettings& settings, std::string& error);

// Builds the program's connection text: the provider text, then "initial catalog=", "data source=" (the
// loopback host name "localhost" when the host is empty), "user id=" when the user is not empty, "password="
// when the password is not empty, each ending with ";". Values are quoted where they must be.
[[nodiscard]] std::string SQLConnectionText(std::string_view provider, std::string_view password, std::string_view user,
    std::string_view host, std::string_view catalog);

// A catalog name as the layer takes it: 1 to 63 ASCII letters, digits or "_" (no path, no blank, no dot, no
// quote), so that it names a file of the data folder and stands in a statement as it is. False with a message.
[[nodiscard]] bool SQLCheckDataBaseName(std::string_view name, std::string& error);

// The form of every error text of the layer: cut to 255 characters, each CR replaced by "|", then each other
// control character (below 32) by "_"; every appearance of the secret (a password, when not empty) is
// replaced by "***" first.
[[nodiscard]] std::string SQLErrorText(std::string_view message, std::string_view secret = {});

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A settings file in the INI text form: "[Section]" lines open sections, "Key=Value" lines hold
// values; section and key names match without regard to ASCII case, blanks around names and
// values do not count, and the first of two equal sections or keys wins.
//
// Every write goes to the file before it returns (the whole text is written beside the file, synced,
// and then takes its name, and the folder is synced, so a failed write or a power cut leaves the old
// file whole). The file is the owner's only (0600): settings hold passwords and keys. A file changed by someone
// else is read again before the next operation. A line without "=" is a key with an empty value, as
// Windows reads such a line. Lines the class does not understand (comments, blank lines, a bare "=" or
// "=value", a "[" without its "]") are kept as they are and written back unchanged; values of any
// length are kept. A file larger than kMaxFileBytes, or one that exists but cannot be read, is
// never overwritten: reads give the defaults and writes answer false.
//
// Texts are bytes (the system's files are Windows-1252); nothing is converted.
class TIniFile {
public:
    static constexpr std::uint64_t kMaxFileBytes = 16 * 1024 * 1024;

    // Opens the file by name ("\" or "/" between folders); a missing file is not an error: the
    // first write creates it with its folder.
    explicit TIniFile(std::string_view fileName);

    const std::string& FileName() const { return m_fileName; }
    // False while the file exists but could not be read (too large, no permission).
    [[nodiscard]] bool IsReadable();

    // The value of the key, trimmed; defaultValue when the section or the key is missing.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue);
    // Writes the value, creating file, section and key as needed. A value holding line breaks
    // has them turned into blanks (a value can never add lines of its own); a section or key
    // name that cannot stand in the file (empty, or holding "=", "]" or a line break) is refused.
    [[nodiscard]] bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    // The key names of the first section of that name, in file order; empty when it is missing.
    std::vector<std::string> ReadSection(std::string_view section);
    std::vector<std::string> ReadSections();
    [[nodiscard]] bool SectionExists(std::string_view section);
    [[nodiscard]] bool ValueExists(std::string_view section, std::string_view key);
    // Deletes the key (every line of that key in the section); true when the file is as asked
    // afterwards (a missing key is no error).
    [[nodiscard]] bool DeleteKey(std::string_view section, std::string_view key);
    // Deletes every section of that name with all its lines.
    [[nodiscard]] bool EraseSection(std::string_view section);

private:
    struct TFileStamp {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modifiedNs = 0;
        std::uint64_t size = 0;
        [[nodiscard]] bool operator==(const TFileStamp&) const = default;
    };

    // Reads the file again when it changed since it was last read or written.
    void Refresh();
    void Load();
    [[nodiscard]] bool Save();
    static TFileStamp StampOf(const std::string& nativeName);

    // Index of the first header line of the section; nothing when it is missing.
    std::optional<std::size_t> FindSection(std::string_view section) const;
    // One past the last line of the section that starts at header.
    std::size_t SectionEnd(std::size_t header) const;
    std::optional<std::size_t> FindKey(std::size_t header, std::string_view key) const;

    std::string m_fileName;
    std::string m_nativeName;
    std::vector<std::string> m_lines; // without their line ends
    std::string m_lineEnd = "\n";
    bool m_readable = true;
    TFileStamp m_stamp;
};

// How a line of a settings file reads. Exposed for tests.
struct TIniLine {
    enum class TKind : std::uint8_t {
        Other, // blank, comment or not understood: kept as it is
        Section,
        Key,
    };
    TKind kind = TKind::Other;
    std::string_view name; // section or key name, trimmed
    std::string_view value; // key lines only, trimmed
};
TIniLine ParseIniLine(std::string_view line);

/*
 * Keeps a settings file in memory as a list of raw text lines and parses a line again each time
 * its meaning is needed, so text that is not understood survives a rewrite. Public operations
 * first compare the file's stamp with the one last seen and reload on a difference, then look for
 * a section header and for a key below it. Changes edit the line list and then write the whole
 * list back. A failed replacement reloads the list from disk, so memory does not keep a change the
 * file lacks.
 */
#include "platform/ini/IniFile.h"

#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"

#include <sys/stat.h>

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A "]" inside the name would end it early when the header is parsed again, and a line break would
// split the header in two.
bool ValidSectionName(std::string_view name)
{
    name = TrimBlanks(name);
    return !name.empty() && name.find(']') == std::string_view::npos && !HasLineBreak(name);
}

// Refuses names that ParseIniLine would read back differently: "a=b" would come back as key "a",
// and a leading "[", ";" or "#" would turn the line into a header or a comment.
bool ValidKeyName(std::string_view name)
{
    name = TrimBlanks(name);
    return !name.empty() && name.find('=') == std::string_view::npos && !HasLineBreak(name) && name.front() != '['
        && name.front() != ';' && name.front() != '#';
}

} // namespace

// The returned name and value are views into the given line, so they hold only while that text
// lives unchanged.
TIniLine ParseIniLine(std::string_view line)
{
    TIniLine parsed;
    const std::string_view text = TrimBlanks(line);
    if (text.empty() || text.front() == ';' || text.front() == '#') return parsed;
    if (text.front() == '[') {
        // The first "]" closes the name and the rest of the line is ignored: "[ User ] x" gives
        // the section "User".
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return parsed;
        parsed.kind = TIniLine::TKind::Section;
        parsed.name = TrimBlanks(text.substr(1, close - 1));
        return parsed;
    }
    // The first "=" divides the line, so "a = b=c" gives key "a" with value "b=c".
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        // A line without "=" is a key of its own with an empty value, as the Windows settings files
        // read it: a [USER] line holding only a path empties that node.
        parsed.kind = TIniLine::TKind::Key;
        parsed.name = text;
        return parsed;
    }
    const std::string_view key = TrimBlanks(text.substr(0, equals));
    if (key.empty()) return parsed;
    parsed.kind = TIniLine::TKind::Key;
    parsed.name = key;
    parsed.value = TrimBlanks(text.substr(equals + 1));
    return parsed;
}

TIniFile::TIniFile(std::string_view fileName)
    : m_fileName(fileName)
    , m_nativeName(NativePath(fileName))
{
    Load();
}

TIniFile::TFileStamp TIniFile::StampOf(const std::string& nativeName)
{
    // When stat fails the default stamp is returned, so a file that stays missing compares equal
    // and is not loaded again.
    TFileStamp stamp;
    struct stat info { };
    if (::stat(nativeName.c_str(), &info) != 0) return stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    return stamp;
}

void TIniFile::Load()
{
    m_lines.clear();
    m_lineEnd = "\n";
    // Taken before the bytes are read: a change that lands during the read then differs from this
    // stamp and brings a reload at the next Refresh.
    m_stamp = StampOf(m_nativeName);
    m_readable = true;
    // A missing file counts as readable with no lines, which lets the first write create it.
    if (!m_stamp.exists) return;
    std::string bytes;
    if (!OsReadFile(m_nativeName, bytes, kMaxFileBytes)) {
        m_readable = false;
        return;
    }
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            // One such line is enough for Save to end all lines this way.
            m_lineEnd = "\r\n";
        }
        m_lines.push_back(std::move(line));
        // A final line end adds no empty line: "a=1\n" gives one line, and so does "a=1".
        start = last ? bytes.size() : end + 1;
    }
}

void TIniFile::Refresh()
{
    if (!(StampOf(m_nativeName) == m_stamp)) Load();
}

bool TIniFile::Save()
{
    if (!m_readable) return false;
    std::string bytes;
    for (const std::string& line : m_lines) {
        bytes += line;
        bytes += m_lineEnd;
    }
    if (!OsReplaceFile(m_nativeName, bytes.data(), bytes.size(), TFlush::ToDisk, TFileAccess::Private)) {
        Load(); // the file is as it was: forget the change
        return false;
    }
    // Without the new stamp the next Refresh would take this write for someone else's change.
    m_stamp = StampOf(m_nativeName);
    return true;
}

bool TIniFile::IsReadable()
{
    Refresh();
    return m_readable;
}

std::optional<std::size_t> TIniFile::FindSection(std::string_view section) const
{
    section = TrimBlanks(section);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const TIniLine line = ParseIniLine(m_lines[i]);
        if (line.kind == TIniLine::TKind::Section && AsciiSameText(line.name, section)) return i;
    }
    return std::nullopt;
}

// With a header at 0, keys at 1 and 2 and the next header at 3, the result is 3; for the last
// section it is the line count.
std::size_t TIniFile::SectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    while (i < m_lines.size() && ParseIniLine(m_lines[i]).kind != TIniLine::TKind::Section) ++i;
    return i;
}

std::optional<std::size_t> TIniFile::FindKey(std::size_t header, std::string_view key) const
{
    key = TrimBlanks(key);
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const TIniLine line = ParseIniLine(m_lines[i]);
        if (line.kind == TIniLine::TKind::Key && AsciiSameText(line.name, key)) return i;
    }
    return std::nullopt;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue)
{
    Refresh();
    const auto header = FindSection(section);
    if (!header) return std::string(defaultValue);
    const auto at = FindKey(*header, key);
    if (!at) return std::string(defaultValue);
    return std::string(ParseIniLine(m_lines[*at]).value);
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    if (!ValidSectionName(section) || !ValidKeyName(key)) return false;
    Refresh();
    // Must come before any edit: Save would refuse too, but without a reload, leaving the new
    // lines visible to later reads.
    if (!m_readable) return false;
    std::string cleanValue(TrimBlanks(value));
    for (char& c : cleanValue)
        if (c == '\r' || c == '\n') c = ' ';

    const auto header = FindSection(section);
    if (!header) {
        // Sets the new section apart with one blank line, unless the file is empty or already ends
        // in one.
        if (!m_lines.empty() && !TrimBlanks(m_lines.back()).empty()) m_lines.emplace_back();
        m_lines.push_back("[" + std::string(TrimBlanks(section)) + "]");
        m_lines.push_back(std::string(TrimBlanks(key)) + "=" + cleanValue);
        return Save();
    }
    if (const auto at = FindKey(*header, key)) {
        // Keep the key's own spelling; only the value changes.
        const std::string name(ParseIniLine(m_lines[*at]).name);
        // Blanks around the old "=" go: "Key = 1" set to 2 becomes "Key=2".
        m_lines[*at] = name + "=" + cleanValue;
        return Save();
    }
    // A new key goes after the section's last non-blank line.
    std::size_t insertAt = SectionEnd(*header);
    while (insertAt > *header + 1 && TrimBlanks(m_lines[insertAt - 1]).empty()) --insertAt;
    // With a header at 0, a key at 1, a blank at 2 and the next header at 3, the new line goes in
    // at 2, ahead of the blank.
    m_lines.insert(
        m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::string(TrimBlanks(key)) + "=" + cleanValue);
    return Save();
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section)
{
    Refresh();
    std::vector<std::string> keys;
    const auto header = FindSection(section);
    if (!header) return keys;
    const std::size_t end = SectionEnd(*header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        const TIniLine line = ParseIniLine(m_lines[i]);
        if (line.kind != TIniLine::TKind::Key) continue;
        bool seen = false;
        // Names differing only in ASCII case are listed once, in the spelling met first.
        for (const std::string& k : keys) seen = seen || AsciiSameText(k, line.name);
        if (!seen) keys.emplace_back(line.name);
    }
    return keys;
}

std::vector<std::string> TIniFile::ReadSections()
{
    Refresh();
    std::vector<std::string> sections;
    for (const std::string& text : m_lines) {
        const TIniLine line = ParseIniLine(text);
        if (line.kind != TIniLine::TKind::Section) continue;
        bool seen = false;
        for (const std::string& s : sections) seen = seen || AsciiSameText(s, line.name);
        if (!seen) sections.emplace_back(line.name);
    }
    return sections;
}

bool TIniFile::SectionExists(std::string_view section)
{
    Refresh();
    return FindSection(section).has_value();
}

// Looks only in the first section of that name, as ReadString does.
bool TIniFile::ValueExists(std::string_view section, std::string_view key)
{
    Refresh();
    const auto header = FindSection(section);
    return header && FindKey(*header, key).has_value();
}

bool TIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    Refresh();
    // An unreadable file has no lines in memory, so without this test the key would pass for
    // already deleted.
    if (!m_readable) return false;
    const auto header = FindSection(section);
    if (!header) return true;
    bool changed = false;
    // Removed lines lie below the header, so its index stays good throughout the loop.
    while (const auto at = FindKey(*header, key)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*at));
        changed = true;
    }
    return !changed || Save();
}

bool TIniFile::EraseSection(std::string_view section)
{
    Refresh();
    if (!m_readable) return false;
    bool changed = false;
    // Each erase shifts the lines after it, so the search starts over from the top.
    while (const auto header = FindSection(section)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*header),
            m_lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(*header)));
        changed = true;
    }
    // One write covers all removed sections, and nothing is written when none was found.
    return !changed || Save();
}

/*
 * Runs the settings reader over arbitrary text, first line by line in memory and then through a
 * scratch file. The file is written before the first reader opens it; that reader lists what it
 * finds and stores one value, and a second reader must find that value again. The lines before and
 * after the write are then compared, and the file is removed at the end.
 */
#include "entries/FuzzIni.h"

#include "platform/ini/IniFile.h"
#include "platform/os/Check.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kSection = "FuzzEntrySection";
constexpr std::string_view kKey = "FuzzEntryKey";
// Holds spaces, an equals sign and a semicolon, characters an INI reader could cut at, so that
// reading it back proves the whole value survives.
constexpr std::string_view kValue = "value = 1;2";

bool Blank(char c) { return c == ' ' || c == '\t'; }

// A scratch folder of this process, in memory where the machine has one (every write is synced).
const std::filesystem::path& ScratchFolder()
{
    // Built once per process and reused by later inputs; the process number in the name keeps
    // parallel runs from sharing a file.
    static const std::filesystem::path folder = [] {
        std::error_code error;
        const std::filesystem::path base
            = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::filesystem::path path = base / ("dorvan-fuzz-ini-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path, error);
        return path;
    }();
    return folder;
}

void CheckLine(std::string_view line)
{
    const TIniLine parsed = ParseIniLine(line);
    // Tests that a part is a view into the line and not into other memory. An empty part passes
    // wherever it points.
    const auto inside = [&](std::string_view part) {
        return part.empty() || (part.data() >= line.data() && part.data() + part.size() <= line.data() + line.size());
    };
    const auto trimmed
        = [](std::string_view part) { return part.empty() || (!Blank(part.front()) && !Blank(part.back())); };
    Check(inside(parsed.name) && inside(parsed.value), "FuzzIni: a name or value lies outside its line");
    Check(trimmed(parsed.name) && trimmed(parsed.value), "FuzzIni: a name or value is not trimmed");
    if (parsed.kind == TIniLine::TKind::Key)
        Check(!parsed.name.empty() && parsed.name.find('=') == std::string_view::npos,
            "FuzzIni: a key name is empty or holds =");
    if (parsed.kind != TIniLine::TKind::Key) Check(parsed.value.empty(), "FuzzIni: a line that is no key has a value");
}

// Ends lines at LF and drops one CR before it, so "a\r\nb" gives "a" and "b". A final LF adds no
// empty line, which lets a text with and without it compare equal.
std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 would give where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

} // namespace

void FuzzIni(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::vector<std::string> before = Lines(text);
    for (const std::string& line : before) CheckLine(line);

    const std::filesystem::path path = ScratchFolder() / "Fuzz.INI";
    {
        // The inner block closes the stream, and so flushes it, before the reader opens the same
        // path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    TIniFile ini(path.string());
    const std::vector<std::string> sections = ini.ReadSections();
    // Only the first 16 sections are read, to bound the time of one input.
    for (std::size_t s = 0; s < sections.size() && s < 16; ++s) {
        for (const std::string& key : ini.ReadSection(sections[s])) {
            Check(ini.ValueExists(sections[s], key), "FuzzIni: a key the section lists does not exist");
            (void)ini.ReadString(sections[s], key, "");
        }
    }
    Check(ini.WriteString(kSection, kKey, kValue), "FuzzIni: a value could not be written");
    // A fresh object has to take the value from the file, not from anything the writing object may
    // still hold.
    TIniFile again(path.string());
    Check(again.ReadString(kSection, kKey, "") == kValue, "FuzzIni: the value written is not the one read back");
    // Every line that does not concern the section written stays as it was, in its order.
    if (Lower(text).find(Lower(kSection)) == std::string::npos) {
        // Compared only when the section's name occurs nowhere in the input, in any letter case;
        // otherwise the write could rightly change a line that was already there.
        std::string written;
        {
            std::ifstream in(path, std::ios::binary);
            written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::vector<std::string> after = Lines(written);
        std::size_t at = 0;
        // Looks for the old lines as a subsequence of the new ones, so added lines are passed
        // over. Each match is used up: two equal lines before need two after, and a changed order
        // fails.
        for (const std::string& line : before) {
            while (at < after.size() && after[at] != line) ++at;
            Check(at < after.size(), "FuzzIni: a line of the file was lost or changed by a write");
            ++at;
        }
    }
    std::error_code error;
    std::filesystem::remove(path, error);
}

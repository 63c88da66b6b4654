/*
 * Turns a Windows path into a path under one of two roots, in two passes. The first picks the root
 * and splits the text, refusing the whole path at the first bad component, before the disk is
 * looked at. The second walks the accepted components down from the root and takes each one's
 * spelling from the folder reached so far.
 */
#include "platform/os/PathMapper.h"

#include "platform/os/UserFolders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr std::size_t kMaxComponent = 255;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The component as it stands in the folder: the exact name when it exists, else the first entry (in byte order)
// equal to it but for ASCII case, else the name as written.
std::string OnDisk(const std::string& folder, const std::string& name)
{
    const std::string exact = folder + "/" + name;
    struct stat info { };
    if (::lstat(exact.c_str(), &info) == 0) return name;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return name;
    std::string found;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view candidate = entry->d_name;
        // readdir promises no order, so the smallest match is kept: with "QOR" and "Qor" on disk,
        // "qor" gives "QOR" every time.
        if (SameNoCase(candidate, name) && (found.empty() || candidate < found)) found = candidate;
    }
    ::closedir(listing);
    return found.empty() ? name : found;
}

} // namespace

TPathMapper::TPathMapper(std::string dataRoot, std::string configRoot)
    : m_dataRoot(std::move(dataRoot))
    , m_configRoot(std::move(configRoot))
{
    // Map puts a "/" before each component, so trailing ones go; a lone "/" stays, because an
    // empty root means unknown.
    for (std::string* root : { &m_dataRoot, &m_configRoot })
        while (root->size() > 1 && root->back() == '/') root->pop_back();
}

TPathMapper TPathMapper::ForUser() { return TPathMapper(OsUserDataFolder(), OsUserConfigFolder()); }

std::optional<std::string> TPathMapper::Map(std::string_view windowsPath) const
{
    std::string_view rest = windowsPath;
    std::string root = m_configRoot;
    std::vector<std::string> components;
    if (rest.size() >= 2 && rest[1] == ':') {
        const char drive = rest[0];
        if (!((drive >= 'a' && drive <= 'z') || (drive >= 'A' && drive <= 'Z'))) return std::nullopt;
        // "c:x" is relative to the drive's current folder, which has no meaning here.
        if (rest.size() > 2 && !IsSeparator(rest[2])) return std::nullopt;
        root = m_dataRoot;
        // The drive letter gets the same case lookup as the rest: "C:\Qor" lands in an existing
        // "c" when there is no "C".
        components.emplace_back(1, drive);
        rest.remove_prefix(2);
    } else if (!rest.empty() && IsSeparator(rest[0])) {
        return std::nullopt;
    }
    if (root.empty()) return std::nullopt;

    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        const std::string_view component = rest.substr(0, end);
        // The separator goes with its component; "a//b" leaves an empty component between, which
        // is skipped.
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (component.empty() || component == ".") continue;
        // ".." is refused rather than resolved, even in "a\..\b", which would stay inside the
        // root.
        if (component == ".." || component.size() > kMaxComponent) return std::nullopt;
        // Without the cast, bytes from 0x80 up (UTF-8 names) would be negative where char is
        // signed and count as control characters.
        for (const char c : component)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ':') return std::nullopt;
        components.emplace_back(component);
    }

    std::string path = root;
    for (const std::string& component : components) {
        // path must already hold the parents' spelling on disk, or the lookup would search a
        // folder that does not exist.
        const std::string name = OnDisk(path, component);
        path += "/";
        path += name;
    }
    // Without components, as for "" or ".", this is the root itself.
    return path;
}

/*
 * Takes a verified package to a registered control on disk, and keeps the list of servers the user
 * agreed to. The three steps share no state: AcxNeedsDownload decides whether a package is wanted,
 * AcxInstallPackage writes its files and answers the library's path, and AcxRegisterLibrary takes
 * such a path and runs the library's own entry point. The package must be verified before it comes
 * here, as no digest is checked on the way. TAcxKnownServers holds only a path and opens the file
 * again for each question.
 */
#include "acxhost/AcxInstall.h"

#include "platform/ini/IniFile.h"
#include "platform/os/Files.h"

#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kAlwaysDownload = "-1,-1,-1,-1";

// A version as a folder name: "1,0,0,0" is "1.0.0.0"; anything but digits, commas and dots refused.
std::optional<std::string> VersionFolder(std::string_view version)
{
    if (version.empty() || version.size() > 32) return std::nullopt;
    std::string folder;
    for (const char c : version) {
        if (c == ',' || c == '.')
            folder += '.';
        else if (c >= '0' && c <= '9')
            folder += c;
        else
            return std::nullopt;
    }
    return folder;
}

// A server as a settings key: an IPv6 address without its brackets (a key cannot hold "]").
std::string ServerKey(std::string_view server)
{
    std::string key;
    for (const char c : server)
        if (c != '[' && c != ']') key += c;
    return key;
}

// Writes to "<path>.new" and renames it over `path`, so a reader finds the old file or the whole
// new one, and a library already mapped keeps its old contents. A failure on the way removes the
// aside file and leaves `path` as it was.
bool WriteFileAside(const std::string& path, std::string_view bytes, mode_t mode)
{
    const std::string aside = path + ".new";
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // The mode is set again because the umask trims what open was given, and an aside file left
    // from before keeps its old mode. The sync comes before the rename, so the final name is not
    // given to bytes still unwritten.
    const bool ok = written == bytes.size() && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(aside.c_str(), path.c_str()) != 0) {
        ::unlink(aside.c_str());
        return false;
    }
    return true;
}

} // namespace

bool AcxNeedsDownload(const std::optional<TComRegistration>& registered, const TAcxObject& object)
{
    if (object.version == kAlwaysDownload) return true;
    if (!registered) return true;
    return !object.version.empty() && registered->version != object.version;
}

std::optional<std::string> AcxInstallPackage(const TAcxPackage& package, std::string_view dataFolder, std::string& why)
{
    const auto version = VersionFolder(package.version);
    if (!version) {
        why = "the package's version is not one";
        return std::nullopt;
    }
    if (dataFolder.empty()) {
        why = "the user's data folder is not known";
        return std::nullopt;
    }
    const std::string folder = std::string(dataFolder) + "/controls/" + GuidText(package.classId) + "/" + *version;
    if (!OsMakePrivateFolder(std::string(dataFolder)) || !OsMakePrivateFolder(std::string(dataFolder) + "/controls")
        || !OsMakePrivateFolder(std::string(dataFolder) + "/controls/" + GuidText(package.classId))
        || !OsMakePrivateFolder(folder)) {
        why = "the control's folder cannot be made";
        return std::nullopt;
    }
    std::string library;
    for (const TAcxPackageFile& file : package.files) {
        // Library() points into package.files, so comparing addresses picks out that one entry; a
        // second ".so" is written 0600 like the other files.
        const bool isLibrary = &file == package.Library();
        const std::string path = folder + "/" + file.name;
        if (!WriteFileAside(path, file.bytes, isLibrary ? 0700 : 0600)) {
            why = "the control's file " + file.name + " cannot be written";
            return std::nullopt;
        }
        if (isLibrary) library = path;
    }
    return library;
}

bool AcxRegisterLibrary(const std::string& libraryPath, std::string& why)
{
    void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = ::dlerror();
        why = std::string("the control's library cannot be loaded: ") + (error != nullptr ? error : "");
        return false;
    }
    const auto registerServer = reinterpret_cast<TDllRegisterServer>(::dlsym(library, "DllRegisterServer"));
    // The entry is called before dlclose, since its code may be gone afterwards; below, the
    // pointer is only compared with null.
    const TComResult result = registerServer != nullptr ? registerServer() : kComFail;
    ::dlclose(library);
    if (registerServer == nullptr)
        why = "the control's library has no registration entry";
    else if (result < 0)
        why = "the control did not register";
    return registerServer != nullptr && result >= 0;
}

// An empty folder leaves m_file empty: then no server is known and none is remembered.
TAcxKnownServers::TAcxKnownServers(std::string configFolder)
    : m_file(configFolder.empty() ? std::string {} : configFolder + "/servers.ini")
{ }

bool TAcxKnownServers::IsKnown(std::string_view server) const
{
    if (m_file.empty() || server.empty() || OsFileKind(m_file) == TFileKind::Missing) return false;
    TIniFile file(m_file);
    return file.ReadString("Servers", ServerKey(server), "") == "1";
}

bool TAcxKnownServers::Remember(std::string_view server)
{
    if (m_file.empty() || server.empty()) return false;
    const std::string folder = m_file.substr(0, m_file.rfind('/'));
    if (!OsMakePrivateFolder(folder)) return false;
    TIniFile file(m_file);
    return file.WriteString("Servers", ServerKey(server), "1");
}

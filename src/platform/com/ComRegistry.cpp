#include "platform/com/ComRegistry.h"

#include "platform/ini/IniFile.h"
#include "platform/os/Files.h"
#include "platform/os/UserFolders.h"

#include <cstdlib>
#include <dlfcn.h>

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

} // namespace

std::string ComRegistrationFile()
{
    const std::string folder = OsUserConfigFolder();
    return folder.empty() ? std::string {} : folder + "/controls.ini";
}

bool ComRegisterClass(const TComRegistration& registration)
{
    if (HasLineBreak(registration.name) || HasLineBreak(registration.library) || HasLineBreak(registration.version))
        return false;
    if (registration.library.empty() || registration.library.front() != '/') return false;
    const std::string folder = OsUserConfigFolder();
    if (folder.empty() || !OsMakePrivateFolder(folder)) return false;
    TIniFile file(ComRegistrationFile());
    const std::string section = GuidText(registration.classId);
    return file.EraseSection(section) && file.WriteString(section, "Name", registration.name)
        && file.WriteString(section, "TypeLibrary", GuidText(registration.typeLibrary))
        && file.WriteString(section, "Version", registration.version)
        && file.WriteString(section, "Library", registration.library);
}

bool ComUnregisterClass(const TGuid& classId)
{
    const std::string name = ComRegistrationFile();
    if (name.empty()) return false;
    if (OsFileKind(name) == TFileKind::Missing) return true;
    TIniFile file(name);
    return file.EraseSection(GuidText(classId));
}

std::optional<TComRegistration> ComRegisteredClass(const TGuid& classId)
{
    const std::string name = ComRegistrationFile();
    if (name.empty() || OsFileKind(name) == TFileKind::Missing) return std::nullopt;
    TIniFile file(name);
    const std::string section = GuidText(classId);
    TComRegistration registration;
    registration.classId = classId;
    registration.library = file.ReadString(section, "Library", "");
    if (registration.library.empty() || registration.library.front() != '/') return std::nullopt;
    registration.name = file.ReadString(section, "Name", "");
    registration.version = file.ReadString(section, "Version", "");
    registration.typeLibrary = GuidFromText(file.ReadString(section, "TypeLibrary", "")).value_or(TGuid {});
    return registration;
}

std::string ComLibraryPathOf(const void* address)
{
    Dl_info info {};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    if (path.empty() || path.front() != '/') {
        // A program started by a relative name: make it absolute from where it was found.
        char* absolute = ::realpath(path.c_str(), nullptr);
        if (absolute == nullptr) return {};
        path = absolute;
        std::free(absolute);
    }
    return path;
}

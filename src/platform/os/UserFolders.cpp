#include "platform/os/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    const passwd* entry = ::getpwuid(::getuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') return entry->pw_dir;
    return {};
}

// The base directory the variable names, when absolute, else the home's default below it: a relative one would
// depend on the folder the program happens to start in.
std::string BaseFolder(const char* variable, const char* underHome)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return std::string(value) + "/dorvan";
    const std::string home = HomeFolder();
    return home.empty() ? std::string {} : home + "/" + underHome + "/dorvan";
}

} // namespace

std::string OsUserConfigFolder() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }
std::string OsUserDataFolder() { return BaseFolder("XDG_DATA_HOME", ".local/share"); }

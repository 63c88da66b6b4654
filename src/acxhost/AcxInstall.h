#pragma once

#include "acxhost/AcxPackage.h"
#include "acxhost/AcxPage.h"
#include "platform/com/ComRegistry.h"

#include <optional>
#include <string>
#include <string_view>

// What the host does with a page's control before it shows it: whether the package must be fetched, where a
// verified package is installed, the control's registration through its own entry point, and the servers the
// user has agreed to open.

// A page asks for a download when the class is not registered, when the registered version is not the one its
// codebase names, or when it names "-1,-1,-1,-1" (always the server's package).
[[nodiscard]] bool AcxNeedsDownload(const std::optional<TComRegistration>& registered, const TAcxObject& object);

// Writes the package's files into <data folder>/controls/<class>/<version>/ (folders 0700; the library 0700, the
// rest 0600; each file written aside and renamed, so that a library being used is never overwritten in place)
// and answers the library's path; nothing, and why, when a file cannot be written. The package must be one the
// host verified.
[[nodiscard]] std::optional<std::string> AcxInstallPackage(
    const TAcxPackage& package, std::string_view dataFolder, std::string& why);

// Loads the library, asks it to register (DllRegisterServer) and unloads it; false, and why, when it cannot be
// loaded, has no entry point or fails. Only for a library that AcxInstallPackage installed from a verified package.
[[nodiscard]] bool AcxRegisterLibrary(const std::string& libraryPath, std::string& why);

// The servers the user agreed to open controls from ("host:port"), kept in the configuration folder's
// "servers.ini"; the host asks before it opens a server it has not met.
class TAcxKnownServers {
public:
    explicit TAcxKnownServers(std::string configFolder);
    [[nodiscard]] bool IsKnown(std::string_view server) const;
    [[nodiscard]] bool Remember(std::string_view server);

private:
    std::string m_file;
};

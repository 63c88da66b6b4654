#pragma once

#include "platform/com/ComObject.h"

#include <optional>
#include <string>

// Where a user's controls are registered: one settings file in the user's configuration folder (the folder
// 0700, the file 0600), a section a class, named by the class's GUID. The host loads only a library named here,
// and a library writes its own entry when asked to register (DllRegisterServer), never on its own.

struct TComRegistration {
    TGuid classId {};
    std::string name; // the class's name ("Plotwing")
    std::string library; // the shared library's absolute path
    std::string version; // "1,0,0,0", as a page's codebase writes it after "#Version="
    TGuid typeLibrary {};
};

// The registration file in the user's configuration folder (OsUserConfigFolder).
std::string ComRegistrationFile();

// Writes the class's entry (replacing one of the same class); false when the folder or the file cannot be
// written or the entry holds a line break.
[[nodiscard]] bool ComRegisterClass(const TComRegistration& registration);
// Removes the class's entry; true when no entry is left.
[[nodiscard]] bool ComUnregisterClass(const TGuid& classId);
// The class's entry, when one is written with a library path.
std::optional<TComRegistration> ComRegisteredClass(const TGuid& classId);

// The path of the shared library (or program) that holds the address: what a library writes as its own.
std::string ComLibraryPathOf(const void* address);

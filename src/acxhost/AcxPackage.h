#pragma once

#include "kernel/K2Sha256.h"
#include "platform/com/ComObject.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A control package, as the program serves it at a control's codebase (/WEB/LIB.cab-<n>): a tar archive of a
// manifest and the control's library. The manifest is text, a line each:
//
//     CLSID=5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73
//     Name=Plotwing
//     Version=1,0,0,0
//     File=libplotwing.so 3b1f...(the file's SHA-256, 64 hexadecimal digits)
//
// Nothing of a package runs unless the SHA-256 of the whole package is one of a list the host was built with;
// then each file must match its line of the manifest, and only plain names (no folder, no "..") are taken.

// The cap holds the graph control as the sanitizer build makes it (about 67 MB with its windows and engine).
inline constexpr std::size_t kMaxPackageBytes = 128 * 1024 * 1024;

struct TAcxPackageFile {
    std::string name;
    std::string bytes;
};

struct TAcxPackage {
    TGuid classId {};
    std::string name;
    std::string version;
    std::vector<TAcxPackageFile> files; // as the manifest lists them, each checked against its digest
    // The library: the first file whose name ends in ".so".
    const TAcxPackageFile* Library() const;
};

// The package's digest in the host's list (lower-case hexadecimal texts)?
[[nodiscard]] bool AcxPackageIsKnown(std::string_view packageBytes, std::span<const std::string_view> knownDigests);

// Reads a package already known (AcxPackageIsKnown); nothing, and why, when the archive, the manifest or a file's
// digest is not as it must be.
[[nodiscard]] std::optional<TAcxPackage> AcxReadPackage(std::string_view packageBytes, std::string& why);

// The archive writer the build and the tests use: plain files, names up to 99 bytes, a fixed date and owner, so
// that the same files always make the same bytes (and digest).
std::string AcxTarArchive(std::span<const TAcxPackageFile> files);
// The manifest text of a package of these files.
std::string AcxManifestText(
    const TGuid& classId, std::string_view name, std::string_view version, std::span<const TAcxPackageFile> files);
// A whole package of these files: the manifest first, then the files in their order (what the build makes of a
// control's library, byte for byte the same for the same files).
std::string AcxPackageBytes(
    const TGuid& classId, std::string_view name, std::string_view version, std::span<const TAcxPackageFile> files);

/*
 * Reads the bytes as a control package, then rebuilds an archive from the result and reads that
 * too. The second reading must agree with the first on the number of files, the version and the
 * library's bytes.
 */
#include "entries/FuzzAcxPackage.h"

#include "acxhost/AcxPackage.h"
#include "platform/os/Check.h"

#include <string>
#include <string_view>

void FuzzAcxPackage(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string why;
    const auto package = AcxReadPackage(text, why);
    if (!package) {
        Check(!why.empty(), "FuzzAcxPackage: a refused package says no why");
        return;
    }
    // The comparison at the end dereferences Library(), so its presence is established here first.
    Check(!package->version.empty() && package->Library() != nullptr, "FuzzAcxPackage: no version or library");
    for (const TAcxPackageFile& file : package->files)
        Check(file.name.find('/') == std::string::npos && file.name != "..", "FuzzAcxPackage: a name is not plain");
    // The manifest is generated anew from the fields that were read and placed ahead of the
    // package's own files.
    std::vector<TAcxPackageFile> files { { "manifest",
        AcxManifestText(package->classId, package->name, package->version, package->files) } };
    files.insert(files.end(), package->files.begin(), package->files.end());
    const auto again = AcxReadPackage(AcxTarArchive(files), why);
    Check(again.has_value() && again->files.size() == package->files.size() && again->version == package->version
            && again->Library()->bytes == package->Library()->bytes,
        "FuzzAcxPackage: a package written again does not read back the same");
}

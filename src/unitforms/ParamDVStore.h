#pragma once

#include "kernel/K2QK2.h"
#include "tree/Nod.h"
#include "unitforms/ParamDVNames.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Where the structure of a remote unit is kept outside the unit: structure files the operator saves and
// restores (QK2 containers, body kind 1), and the structure cache under ":vexo.DVCache" (one BLOB entry
// "DVC<n>" per unit, a container whose configuration name is the unit's identity). Nothing here owns the
// mirror or the local tree; the containers made are the caller's.

// The container keys, read from the settings file (section MAIN) with the built-in keys as defaults.
std::string StructureFileKey();
std::string StructureCacheKey();

// The software-kind word of a structure file by the remote kind: 2 -> 3, 3 -> 4, 4 -> 5, else 0.
std::uint32_t SoftwareKindOf(std::uint8_t remoteKind);

// A structure container of the key given (encryption mode 1, body kind 1), for units of the remote kind.
std::unique_ptr<TQK2> MakeStructureContainer(std::string_view key, std::uint8_t remoteKind = 0);

// Writes the mirror (persistent nodes) into a structure file, stamped from ":System.Vers". The file keeps
// the unit's passwords and PIN (a restore needs them): the caller says so to the operator before saving.
[[nodiscard]] bool SaveStructureFile(
    TNod& mirror, const TUnitVocabulary& window, std::uint8_t remoteKind, std::string_view fileName);

// What a file given for a restore holds.
enum class TRestoreKind : std::uint8_t {
    Structure, // a structure container: its body goes to ":System.Struc.File"
    Firmware, // an Intel HEX text: to ":System.Struc.Soft"
    Incompatible, // "Fichier Incompatible": nothing is sent
};
struct TRestoreFile {
    TRestoreKind kind = TRestoreKind::Incompatible;
    std::unique_ptr<TQK2> container; // Structure: unpacked, its body plain
    std::unique_ptr<TBuffer> raw; // Firmware: the file's bytes
    std::string description; // Structure: the text of the first question
};
// A structure file unpacks only for units of the kind it was written for (its software-kind word).
TRestoreFile ReadRestoreFile(std::string_view fileName, std::uint8_t remoteKind);
// The description of a structure file, lines separated by carriage returns, ending with the question.
std::string StructureDescription(TQK2& container);
// major * 10000 + minor * 100 + build of a container's stamp.
std::int32_t ContainerVersion(const TQK2& container);

// ---- the structure cache
// The cache folder of the local tree (":vexo.DVCache"), nil when the tree has none.
TNod* CacheFolder(TNod& localRoot);
// Stores the mirror under the unit's identity into the entry named cacheName (a new "DVC<n>" when none),
// without the unit's passwords, system word or PIN; cacheName becomes the identity. False when nothing
// was stored (no identity node, no cache folder).
[[nodiscard]] bool CacheStore(TNod& localRoot, TNod& mirror, const TUnitVocabulary& window, std::string& cacheName);
// The next entry after `after` (the first when nil) that names a unit; nil at the end.
TNod* CacheNext(TNod& localRoot, TNod* after, std::string& name);
// The entry of that unit (ignoring case), nil when none.
TNod* CacheFind(TNod& localRoot, std::string_view name);
// Loads the cached structure of that unit into the mirror (emptied first); false when none was loaded.
[[nodiscard]] bool CacheOpen(TNod& localRoot, std::string_view name, TNodRoot& mirror);

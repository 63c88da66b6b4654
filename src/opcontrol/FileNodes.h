#pragma once

#include "opcontrol/FolderFireWall.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TNodClassRegistry;
class TPathMapper;

// Local file nodes: a folder of the control's data folder shown as a branch of its tree. A `TNodFileFolder`
// mirrors one directory, with a `TNodFileFolder` child for each subdirectory and a `TNodFile` for each file,
// rescanned every 10 seconds of the control's clock. Only the top folder is saved; the rest is rebuilt from
// the disk. The nodes show names, kinds, levels and dates only: a file's bytes never enter the tree.
//
// Paths are the control's Windows texts (the data folder, then each folder's `Libelle`, "\" between them),
// turned into the machine's paths by the path mapper, which refuses whatever would leave its roots (a ".." in
// a `Libelle` read from a tree file, a second drive): such a folder lists nothing.
namespace corvane {

// Where the file nodes find their files: the control's data folder as a Windows path ("C:\Data\") and the
// mapper to this machine's folders. Part of the control-wide state; without a mapper nothing is listed.
struct TFileNodesPlace {
    std::string dataFolder;
    const TPathMapper* mapper = nullptr;
};
TFileNodesPlace& FileNodesPlace();

inline constexpr std::int32_t kFileRescanSeconds = 10;

// File kinds by extension (the last "."-separated field, upper case).
enum class TFileNodeKind : std::uint8_t {
    Any = 1,
    Trace = 2,
    Journal = 3,
    Tree = 4
};
[[nodiscard]] TFileNodeKind FileNodeKindOf(std::string_view name);

class TNodFileFolder : public TNodFolderFireWall {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFileFolder);
    enum TFolderProp : std::int32_t {
        kLibelle = 4
    };

    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override { return m_libelle; }

    // Brings the children in line with the directory.
    void Rescan();
    // Whether a child already stands for the entry; one of the wrong class (a file become a folder or the
    // reverse) is freed and the answer is no.
    [[nodiscard]] bool HasEntry(std::string_view name, bool isDirectory);

    [[nodiscard]] const std::string& Libelle() const { return m_libelle; }
    // The Windows path, ending with "\"; empty before the start or when it would pass 255 characters.
    [[nodiscard]] const std::string& FullPath() const { return m_fullPath; }
    // The machine's folder of FullPath; nothing when the mapper refuses it.
    [[nodiscard]] std::optional<std::string> MachinePath() const;
    [[nodiscard]] std::int32_t ModifiedAt() const { return m_modified; }

private:
    friend class TFileFolderScan;
    std::string m_libelle;
    std::string m_fullPath;
    std::int64_t m_rescanDue = 0;
    std::int32_t m_modified = 0;
};

class TNodFile : public TNodVarBLOB {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFile);
    enum TFileProp : std::int32_t {
        kLibelle = 1
    };

    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override { return m_libelle; }
    // Always an empty BLOB: the file's contents stay on the disk.
    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    // 4 for the control's parameter file "Ondrell_0003.QOD", 1 for any other.
    std::uint8_t ReadLevel() const override;
    std::uint8_t WriteLevel() const override { return ReadLevel(); }

    // Sets the kind from the name and writes the name into the property.
    void SetFileName(std::int32_t id, std::string_view name);
    [[nodiscard]] std::string FullPath() const { return m_folderPath + m_libelle; }
    [[nodiscard]] const std::string& Libelle() const { return m_libelle; }
    [[nodiscard]] TFileNodeKind Kind() const { return m_kind; }
    [[nodiscard]] std::int32_t ModifiedAt() const { return m_modified; }

private:
    friend class TFileFolderScan;
    std::string m_libelle;
    std::string m_folderPath;
    TFileNodeKind m_kind = TFileNodeKind::Any;
    std::int32_t m_modified = 0;
};

void RegisterFileNodeClasses(TNodClassRegistry& registry);

} // namespace corvane

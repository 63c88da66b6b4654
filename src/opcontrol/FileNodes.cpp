/*
 * Mirrors directories of the control's data folder as nodes of its tree. A folder node works out
 * its Windows path when it starts, then rescans on its ticks whenever its timer is done. A rescan
 * lists the directory, frees the children that no longer match and creates and starts nodes for
 * new entries. Each new folder node then ticks and rescans for itself, so the tree fills level by
 * level. All nodes share one place record: its data folder is read when a folder starts, so it
 * must be set by then, while its mapper is read at each path lookup.
 */
#include "opcontrol/FileNodes.h"

#include "kernel/K2QOD.h"
#include "opcontrol/Temps.h"
#include "platform/os/Files.h"
#include "platform/os/PathMapper.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_Property.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace corvane {

namespace {

constexpr std::size_t kPathMax = 255;
// Seconds from 1970-01-01 to 2000-01-01: 10957 days of 86400 seconds.
constexpr std::int64_t kUnixTo2000 = 946684800;

// A disk name can serve as a node name only when cleaning would leave it unchanged; otherwise
// FreeName makes one up.
bool ValidNodeName(std::string_view name)
{
    return !name.empty() && name.size() <= kNodNameMax && NodText::CleanName(name) == name;
}

} // namespace

TFileNodesPlace& FileNodesPlace()
{
    static TFileNodesPlace place;
    return place;
}

// Only the text after the last dot counts, in any case: "a.tra" is a Trace, while "a.qod.bak" and
// a plain "TRA" are Any.
TFileNodeKind FileNodeKindOf(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return TFileNodeKind::Any;
    const std::string extension = NodText::UpperText(name.substr(dot + 1));
    if (extension == "TRA") return TFileNodeKind::Trace;
    if (extension == "QDF") return TFileNodeKind::Journal;
    if (extension == "QOD") return TFileNodeKind::Tree;
    return TFileNodeKind::Any;
}

// The work of one rescan: the directory listed once (names in upper case with their kinds), the children
// checked against that listing and indexed by their `Libelle`, and the next numbers the made-up names "F<n>" and
// "D<n>" try, so that a folder of n entries costs about n steps and a stat for each new entry only.
class TFileFolderScan {
public:
    explicit TFileFolderScan(TNodFileFolder& folder)
        : m_folder(folder)
    { }

    // The order matters. Vanished children are freed before the index is built, so the index holds
    // no pointer to a freed node, and the index must be complete before the entries are looked up
    // in it. Entries without a child are then created one by one.
    void Run()
    {
        struct TEntry {
            std::string name;
            // Names are compared by this key, while the name keeps the spelling of the disk, which
            // the path needs.
            std::string key; // the name in upper case
            bool isDirectory;
        };
        std::vector<TEntry> entries;
        const std::optional<std::string> native = m_folder.MachinePath();
        bool listed = false;
        if (native) {
            std::error_code error;
            std::filesystem::directory_iterator it(*native, error);
            listed = !error;
            for (; listed && it != std::filesystem::directory_iterator(); it.increment(error)) {
                if (error) break;
                std::string name = it->path().filename().string();
                if (name == "." || name == "..") continue;
                // Symbolic links and special files are not shown: a link could lead out of the data folder. The
                // kinds come with the listing: no entry is looked at on its own.
                std::error_code kindError;
                if (it->is_symlink(kindError) || kindError) continue;
                // This test would follow a link to its target, so it has to come after the link
                // test.
                const bool isDirectory = it->is_directory(kindError);
                if (kindError || (!isDirectory && !it->is_regular_file(kindError)) || kindError) continue;
                std::string key = NodText::UpperText(name);
                entries.push_back({ std::move(name), std::move(key), isDirectory });
            }
        }
        if (!listed) {
            // A directory that cannot be listed gets no new child; each existing one is looked for on its own.
            DropUnopenable();
            return;
        }
        std::unordered_map<std::string, bool> onDisk;
        onDisk.reserve(entries.size());
        for (const TEntry& entry : entries) onDisk.emplace(entry.key, entry.isDirectory);
        DropVanished(onDisk);
        IndexChildren();
        for (const TEntry& entry : entries) {
            if (Known(entry.key, entry.isDirectory)) continue;
            // The listing succeeded here, so native holds a path.
            Make(entry.name, entry.key, entry.isDirectory, *native + "/" + entry.name);
        }
    }

private:
    // Frees children whose entry is gone or has changed between file and folder; in the second
    // case Run then makes a node of the right class. Children of other classes are left alone.
    void DropVanished(const std::unordered_map<std::string, bool>& onDisk)
    {
        std::vector<TNod*> gone;
        TNod* child = nullptr;
        while (m_folder.NextChild(child)) {
            const std::string* libelle = nullptr;
            bool isDirectory = false;
            if (auto* file = child->As<TNodFile>()) {
                libelle = &file->Libelle();
            } else if (auto* folder = child->As<TNodFileFolder>()) {
                libelle = &folder->Libelle();
                isDirectory = true;
            } else {
                continue;
            }
            const auto at = onDisk.find(NodText::UpperText(*libelle));
            if (at == onDisk.end() || at->second != isDirectory) gone.push_back(child);
        }
        // Freeing waits until the walk is over, because NextChild uses the current child as its
        // cursor.
        for (TNod* node : gone) m_folder.FreeChild(*node);
    }

    // Without a mapper no path can be found, so all file and folder children are freed. With one,
    // a file must open and a folder must still be a folder to keep its node.
    void DropUnopenable()
    {
        const TFileNodesPlace& place = FileNodesPlace();
        std::vector<TNod*> gone;
        TNod* child = nullptr;
        while (m_folder.NextChild(child)) {
            std::optional<std::string> path;
            if (auto* file = child->As<TNodFile>()) {
                if (place.mapper != nullptr) path = place.mapper->Map(file->FullPath());
                if (!path || !OsCanOpen(*path)) gone.push_back(child);
            } else if (auto* folder = child->As<TNodFileFolder>()) {
                path = folder->MachinePath();
                if (!path || OsFileKind(*path) != TFileKind::Folder) gone.push_back(child);
            }
        }
        for (TNod* node : gone) m_folder.FreeChild(*node);
    }

    void IndexChildren()
    {
        TNod* child = nullptr;
        while (m_folder.NextChild(child)) {
            if (auto* file = child->As<TNodFile>())
                m_files.emplace(NodText::UpperText(file->Libelle()), file);
            else if (auto* folder = child->As<TNodFileFolder>())
                m_folders.emplace(NodText::UpperText(folder->Libelle()), folder);
        }
    }

    // HasEntry through the index.
    bool Known(const std::string& key, bool isDirectory)
    {
        // A child of the wrong class leaves the index together with the tree, so no later lookup
        // can reach the freed node. The answer is then no, and Run creates the replacement.
        if (const auto file = m_files.find(key); file != m_files.end()) {
            if (!isDirectory) return true;
            m_folder.FreeChild(*file->second);
            m_files.erase(file);
            return false;
        }
        if (const auto folder = m_folders.find(key); folder != m_folders.end()) {
            if (isDirectory) return true;
            m_folder.FreeChild(*folder->second);
            m_folders.erase(folder);
            return false;
        }
        return false;
    }

    // Keeps the disk name when it is valid and not taken by a sibling. Otherwise it counts up from
    // next, which the caller keeps for the whole rescan: if "F1" is taken, the first bad file name
    // gets "F2" and the search for the following one starts at 3.
    std::string FreeName(std::string_view name, char prefix, int& next)
    {
        if (ValidNodeName(name) && m_folder.ChildByName(name) == nullptr) return std::string(name);
        std::string made;
        do made = prefix + std::to_string(next++);
        while (m_folder.ChildByName(made) != nullptr);
        return made;
    }

    // Seconds since 2000-01-01 in local time of the entry's last change (the local offset read once a rescan);
    // 0 when it cannot be read.
    std::int32_t ModifiedAt(const std::string& path)
    {
        const std::optional<std::int64_t> unix = OsModificationTime(path);
        if (!unix) return 0;
        if (!m_localOffset) m_localOffset = OsLocalOffsetSeconds(*unix);
        // With a change at 946688400 and a local offset of 3600, the result is 946688400 + 3600 -
        // 946684800 = 7200, two hours into 2000. Times before 2000 become 0, and those past the
        // 32-bit range, reached in 2068, stay at its maximum.
        const std::int64_t local = *unix + *m_localOffset - kUnixTo2000;
        return local < 0 ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(local, INT32_MAX));
    }

    // Creates the node, gives it the disk name and date, and starts it last. The node name may be
    // a made-up one, so the real name has to be in m_libelle before a folder's start builds its
    // path from it.
    void Make(const std::string& name, const std::string& key, bool isDirectory, const std::string& path)
    {
        if (isDirectory) {
            TNod* node = TNod::Create(TNodFileFolder::StaticClass(), FreeName(name, 'D', m_nextFolder), m_folder);
            auto* folder = static_cast<TNodFileFolder*>(node);
            folder->m_libelle = name;
            folder->m_modified = ModifiedAt(path);
            folder->Command(TNodCommand::Start);
            // Indexing the new node lets a later entry that differs only in case, and is of the
            // same kind, count as known.
            m_folders.emplace(key, folder);
        } else {
            TNod* node = TNod::Create(TNodFile::StaticClass(), FreeName(name, 'F', m_nextFile), m_folder);
            auto* file = static_cast<TNodFile*>(node);
            file->SetFileName(TNodFile::kLibelle, name);
            file->m_modified = ModifiedAt(path);
            file->Command(TNodCommand::Start);
            m_files.emplace(key, file);
        }
    }

    TNodFileFolder& m_folder;
    // Both maps are keyed by the upper-case Libelle, not by the node name, and do not own the
    // nodes.
    std::unordered_map<std::string, TNod*> m_files;
    std::unordered_map<std::string, TNod*> m_folders;
    int m_nextFile = 1;
    int m_nextFolder = 1;
    std::optional<std::int64_t> m_localOffset;
};

// ---- TNodFileFolder ----------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFileFolder::kProps[] = {
    NodProp(kLibelle, "Libelle", TNodPropVirtualString::StaticClass, 0xB7).Member<&TNodFileFolder::m_libelle>(),
};
DORVAN_NOD_CLASS_DEF(TNodFileFolder, TNodFolderFireWall, ClassInfoDefault(0, 71))

void TNodFileFolder::StateChanged(TNodCommand kind)
{
    TNodFolderFireWall::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        m_libelle = GetName();
        break;
    case TNodCommand::Start: {
        // The chain runs from this folder up to the outermost one and passes over ancestors of
        // other classes.
        std::vector<const TNodFileFolder*> chain { this };
        for (TNod* up = Parent(); up != nullptr; up = up->Parent())
            if (const auto* folder = up->As<TNodFileFolder>()) chain.push_back(folder);
        // A folder below another file folder is rebuilt from the disk, so it is marked temporary
        // and takes its parent's levels. The top folder keeps its own.
        if (chain.size() > 1) {
            SetTemporary();
            SetLevels(Parent()->ReadLevel(), Parent()->WriteLevel());
        }
        std::string path = FileNodesPlace().dataFolder;
        if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
        // Walked backwards to begin with the outermost folder: the data folder "C:\Data" with
        // "Logs" and then "May" gives "C:\Data\Logs\May\" for the inner one.
        for (auto at = chain.rbegin(); at != chain.rend(); ++at) path += (*at)->m_libelle + '\\';
        // A path cut short would name another folder: a longer one names none.
        m_fullPath = path.size() <= kPathMax ? path : std::string();
        m_rescanDue = 0;
        TickEnable(true);
        break;
    }
    case TNodCommand::Tick:
        if (Temps().TimerSecDone(m_rescanDue)) {
            Rescan();
            // The next due time is set only after the rescan has run.
            m_rescanDue = Temps().TimerSecSet(kFileRescanSeconds);
        }
        break;
    default:
        break;
    }
}

// An empty m_fullPath, from a folder not yet started or a path too long, gives nothing, so a
// rescan cannot list the data folder by mistake.
std::optional<std::string> TNodFileFolder::MachinePath() const
{
    const TFileNodesPlace& place = FileNodesPlace();
    if (place.mapper == nullptr || m_fullPath.empty()) return std::nullopt;
    return place.mapper->Map(m_fullPath);
}

void TNodFileFolder::Rescan() { TFileFolderScan(*this).Run(); }

// Follows the same rule as Known in the scan, but walks the children on each call and so costs a
// step per child. It may free a node, so callers must not hold on to child pointers across it.
bool TNodFileFolder::HasEntry(std::string_view name, bool isDirectory)
{
    const std::string key = NodText::UpperText(name);
    const auto find = [&](const TNodClass& cls) -> TNod* {
        TNod* child = nullptr;
        while (NextChildOfClass(child, cls)) {
            // The class asked for decides the cast, since the walk yields only nodes of that
            // class.
            const std::string& libelle = cls.InheritsFrom(TNodFile::StaticClass())
                ? static_cast<TNodFile*>(child)->Libelle()
                : static_cast<TNodFileFolder*>(child)->Libelle();
            if (NodText::UpperText(libelle) == key) return child;
        }
        return nullptr;
    };
    if (TNod* file = find(TNodFile::StaticClass())) {
        if (!isDirectory) return true;
        FreeChild(*file);
        return false;
    }
    if (TNod* folder = find(TNodFileFolder::StaticClass())) {
        if (isDirectory) return true;
        FreeChild(*folder);
        return false;
    }
    return false;
}

// ---- TNodFile ----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodFile::kProps[] = {
    NodProp(kLibelle, "Libelle", TNodPropVirtualString::StaticClass, 0xB7).Member<&TNodFile::m_libelle>(),
};
DORVAN_NOD_CLASS_DEF(TNodFile, TNodVarBLOB, ClassInfoDefault(8, 72))

void TNodFile::StateChanged(TNodCommand kind)
{
    TNodVarBLOB::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        m_libelle = GetName();
        m_kind = FileNodeKindOf(m_libelle);
    } else if (kind == TNodCommand::Start) {
        SetTemporary();
        const TNod* folder = ParentOfClass(TNodFileFolder::StaticClass());
        // The folder's path is copied once, so the folder must have started before its files do. A
        // file outside any file folder gets an empty path.
        m_folderPath = folder != nullptr ? static_cast<const TNodFileFolder*>(folder)->FullPath() : std::string();
    }
}

// Clears the node's own buffer before handing it out, so the value carries no bytes, and still
// reports success.
bool TNodFile::GetValue(QodValue& value)
{
    if (m_buffer) m_buffer->Clear();
    QodSetBlob(value, m_buffer.get());
    return true;
}

bool TNodFile::SetValue(const QodValue& /*value*/) { return false; }

std::uint8_t TNodFile::ReadLevel() const
{
    // The kind is tested first, so only names ending in ".QOD" are put in upper case and compared.
    return m_kind == TFileNodeKind::Tree && NodText::UpperText(m_libelle) == "ONDRELL_0003.QOD" ? 4 : 1;
}

void TNodFile::SetFileName(std::int32_t id, std::string_view name)
{
    // The kind is derived here because FullPath and ReadLevel work from m_libelle and m_kind
    // separately, and the two must describe the same name.
    m_kind = FileNodeKindOf(name);
    (void)SetPropText(id, name);
}

void RegisterFileNodeClasses(TNodClassRegistry& registry)
{
    registry.Register(TNodFolderFireWall::StaticClass());
    registry.Register(TNodFileFolder::StaticClass());
    registry.Register(TNodFile::StaticClass());
}

} // namespace corvane

#pragma once

// The graph control's preparation tree: the folder "GRPH" of the process node, its graph preparations and
// their elements (traces, thresholds and grids), each a node of the control's own tree with its properties as
// property children. The whole folder is one QOD image, saved to and loaded from the server's file
// "WEB/ActiveX/Param/VexoGraph.QOD" by the synchroniser; this unit makes and reads the image, never sends it.
//
// A trace element also names its local cache file (a trace file in the folder "TRA" of the control's work
// folder, or a local file given as the trace's path) and reaches it only through the path mapper the folder is
// given: a path from the server never names a file outside the user's folders.

#include "graphcontrol/WGrphTraceSyncro.h"
#include "kernel/K2QOD.h"
#include "tree/Nod.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TBuffer;
class TNodClassRegistry;
class TPathMapper;

namespace plotwing {

class TNodPrepaGrph;
class TNodPrepaObj;
class TNodGrphTrace;

// The most elements a preparation holds, of all classes together.
inline constexpr int kPrepaElementMax = 20;
// Initial capacity of the image SaveToQOD makes.
inline constexpr std::size_t kPrepaImageCapacity = 4096;
// The history period a trace without cache starts from when the parameter record gives none (one year).
inline constexpr std::int32_t kDefaultHistoryPeriod = 31'536'000;

// One line of a list the editor shows: its text, its item data and its check mark.
struct TPrepaListLine {
    std::string text;
    std::int32_t data = 0;
    bool checked = false;
};
struct TPrepaList {
    std::vector<TPrepaListLine> lines;
    bool enabled = false;
};

// The folder "GRPH" (ID 2 of the process node). Saves with the plain folder's class code: it is made by its
// parent's code, never by a load. Besides its property it keeps the state of the exchange with the server
// (never saved): the pending save stamp, the load request, the reloaded and loaded-once flags.
class TNodPrepaFolder : public TNodFolder, public TSyncroPrepaFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPrepaFolder);
    static constexpr std::int32_t kPropSyncroDelay = 1;

    // The control's work folder (a Windows path, as the parameter record gives it) and the mapper through
    // which the traces reach their cache files; the mapper is not owned and must outlive the folder.
    void SetCacheContext(std::string_view workFolder, const TPathMapper* mapper);
    const std::string& WorkFolder() const { return m_workFolder; }
    const TPathMapper* Mapper() const { return m_mapper; }
    // The history period of the parameter record, in seconds.
    void SetHistoryPeriod(std::int32_t seconds) { m_historyPeriod = seconds; }
    std::int32_t HistoryPeriod() const { return m_historyPeriod; }

    // The preparations' titles in child order; answers the 0-based place of `current`, or -1.
    int FillTitleList(std::vector<std::string>& list, const TNodPrepaGrph* current) const;
    TNodPrepaGrph* FirstPrepa() const;
    // The first preparation titled so, ASCII case ignored; it walks the preparations up to that one.
    TNodPrepaGrph* FindByTitle(std::string_view title) const;
    TNodPrepaGrph* CreatePrepa(std::string_view title);
    TNodPrepaGrph* DuplicatePrepa(TNodPrepaGrph* source, std::string_view title);
    [[nodiscard]] bool DeletePrepa(TNodPrepaGrph* prep);

    // The folder and its subtree, persistent nodes only, as QOD records (a TQOD); the caller owns the image.
    std::unique_ptr<TBuffer> SaveToQOD() override;
    // Replaces the preparations by those of the image (none: the server holds no file yet, the folder stays
    // empty and the load succeeds). An image that is no sound folder of this control leaves the folder empty
    // and answers false (a first record that names anything but the folder itself included). In every case
    // the load request is cleared and the reloaded flags raised.
    [[nodiscard]] bool LoadFromQOD(const TBuffer* image) override;

    // Save requests: each gets a stamp of its own (never 0, never one given before), so that an upload
    // answered after a newer request leaves the newer one pending.
    void RequestSave();
    std::uint32_t SaveStamp() const { return m_saveStamp; }
    std::uint32_t PendingSaveStamp() override { return m_saveStamp; }
    void SaveDone(std::uint32_t stamp) override;
    void RequestLoad() { m_loadRequested = true; }
    [[nodiscard]] bool LoadRequested() override { return m_loadRequested; }
    [[nodiscard]] bool TakeReloaded();
    [[nodiscard]] bool LoadedOnce() const { return m_loadedOnce; }
    // How many loads ran: a second reader of the reloads (the process node) counts them without taking the
    // editor's flag.
    [[nodiscard]] std::uint64_t LoadCount() const { return m_loadCount; }

private:
    // Frees what a sound folder cannot hold: children of other classes, elements past the twentieth.
    void DropStrangers();

    std::int32_t m_syncroDelay = 60;
    std::uint32_t m_saveStamp = 0;
    std::uint32_t m_lastStamp = 0;
    bool m_loadRequested = false;
    bool m_reloaded = false;
    bool m_loadedOnce = false;
    std::uint64_t m_loadCount = 0;
    std::string m_workFolder;
    const TPathMapper* m_mapper = nullptr;
    std::int32_t m_historyPeriod = kDefaultHistoryPeriod;
};

// One graph preparation (class code 432), children named "Prepa<n>".
class TNodPrepaGrph : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPrepaGrph);
    static constexpr std::int32_t kClassCode = 432;
    static constexpr std::int32_t kPropTitle = 1;
    static constexpr std::int32_t kPropMemo = 2;
    static constexpr std::int32_t kPropBackColor = 3;
    static constexpr std::int32_t kPropBackImg = 4;
    static constexpr std::int32_t kPropHeader = 5;
    static constexpr std::int32_t kPropNavigFlg = 6;
    static constexpr std::int32_t kPropTraceFlg = 7;
    static constexpr std::int32_t kPropTimeScale = 8;
    static constexpr std::int32_t kPropTimeOffset = 9;

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

    std::string Title() { return GetPropText(kPropTitle); }
    TNodGrphTrace* AddTrace(std::string_view title, std::string_view path);
    TNodPrepaObj* AddThreshold(std::string_view title);
    TNodPrepaObj* AddGrid(std::string_view title);
    // The i-th element (1-based) in child order; none outside 1..20 or past the last.
    TNodPrepaObj* ElementAt(int i) const;
    [[nodiscard]] bool DeleteElement(int i);
    int ElementCount() const;
    // One line per element, "<kind word>|<title>", checked when shown; answers `current` (0-based) when that
    // line exists, else -1.
    int FillElementList(TPrepaList& list, int current) const;
    // The eight time scales with their numbers; answers `scale` when in 0..7, else -1.
    static int FillTimeScaleList(TPrepaList& list, int scale);

    [[nodiscard]] bool Redraw() const { return m_redraw; }
    void SetRedraw(bool on) { m_redraw = on; }

private:
    TNodPrepaObj* AddElement(const TNodClass& cls, std::string_view prefix, std::string_view title);
    bool m_redraw = false;
};

// Base of the three element classes; its own Boolean value is the shown flag.
class TNodPrepaObj : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodPrepaObj);
    static constexpr std::int32_t kPropTitle = 1;
    static constexpr std::int32_t kPropColor = 2;
    static constexpr std::int32_t kPropScaleMax = 3;
    static constexpr std::int32_t kPropScaleMin = 4;
    static constexpr std::int32_t kPropWidth = 5;
    static constexpr std::int32_t kPropUnit = 6;
    static constexpr std::int32_t kPropDigit = 7;
    static constexpr std::int32_t kPropDecimal = 8;
    static constexpr std::size_t kKindTextMax = 31;

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;

    // The kind's display word ("?" for the base) and the word with its details, each at most 31 characters.
    virtual std::string GetKindText() const { return "?"; }
    virtual std::string GetDisplayKind() { return GetKindText(); }

    std::string Title() { return GetPropText(kPropTitle); }
    TNodPrepaGrph* Prepa() const;

protected:
    // Whether a change of the element's own property `id` (9 and up) matters to the drawing.
    virtual bool RedrawsOn(std::int32_t /*id*/) const { return false; }

private:
    // Makes the title unique among the preparation's elements of the same class ("Flow", "Flow_1", ...).
    void MakeTitleUnique();

    std::int8_t m_digit = 10;
    std::int8_t m_decimal = 2;
};

// A recorded trace (class code 434), children named "Track<n>".
class TNodGrphTrace : public TNodPrepaObj, public TSyncroTrace {
public:
    DORVAN_NOD_CLASS_PROPS(TNodGrphTrace);
    static constexpr std::int32_t kClassCode = 434;
    static constexpr std::int32_t kPropKind = 9;
    static constexpr std::int32_t kPropPath = 10;
    static constexpr std::int32_t kPropFormat = 11;
    static constexpr std::int32_t kPropMemo = 12;
    static constexpr std::int32_t kPropTimeOffset = 13;
    static constexpr std::int32_t kPropTraceFull = 14;
    static constexpr std::int32_t kPropAutoRange = 15;

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    std::string GetKindText() const override;
    std::string GetDisplayKind() override;

    std::string GetServerPath() override { return GetPropText(kPropPath); }
    std::int32_t GetFormat() override;
    // The four drawing styles with their numbers; answers the place of `kind` (0 for an unknown one).
    static int FillStyleList(TPrepaList& list, int kind);
    // The cache file's name: "RTrace_<path after /vexo/, cleaned>.tra", or the path itself for a trace that
    // is not under "/vexo/".
    std::string GetCacheName();
    // The cache file as the control names it (a Windows path): the work folder's "TRA" folder and the cache
    // name, or the cache name itself when it is a local file.
    std::string GetCachePath();
    // The same through the folder's path mapper: the file on this machine, nothing when the mapper refuses it
    // (a name that climbs out or is absolute) or there is no mapper.
    std::optional<std::string> GetCacheFile();

    // Whether the cache file exists (with at least its header).
    [[nodiscard]] bool CacheExists() override;
    // Applies a HEADER block of the service's answer: a fresh header filled from the block's fields written over
    // the cache file's; the cache dates are read again in every case. The write's result.
    [[nodiscard]] bool ApplyHeader(const TBuffer& block) override;
    // Appends the samples of a DATA block (lines "<YYYYMMDDhhmmss>" TAB value, ending at CR) to the cache file;
    // true when at least one was appended. A line whose date is no date is skipped.
    [[nodiscard]] bool ApplyData(const TBuffer& block) override;
    // Reads the first and last sample dates of the cache file (kernel seconds); false, both 0, when it cannot.
    bool ReadCacheDates();
    // The date the next DATA request starts from: the last sample's, or one history period back.
    std::int32_t GetRequestStart() override;
    std::int32_t FirstDate() const { return m_firstDate; }
    std::int32_t LastDate() const { return m_lastDate; }
    void SetCacheDates(std::int32_t first, std::int32_t last)
    {
        m_firstDate = first;
        m_lastDate = last;
    }

protected:
    bool RedrawsOn(std::int32_t id) const override;

private:
    const TPathMapper* Mapper() const;
    TNodPrepaFolder* Folder() const;

    std::int32_t m_firstDate = 0;
    std::int32_t m_lastDate = 0;
};

// A threshold (class code 435), children named "Threshold<n>": a horizontal line at `Value`.
class TNodGrphSeuil : public TNodPrepaObj {
public:
    DORVAN_NOD_CLASS_PROPS(TNodGrphSeuil);
    static constexpr std::int32_t kClassCode = 435;
    static constexpr std::int32_t kPropValue = 9;
    void StateChanged(TNodCommand kind) override;
    std::string GetKindText() const override;

protected:
    bool RedrawsOn(std::int32_t id) const override { return id == kPropValue; }
};

// A grid (class code 436), children named "Grid<n>": horizontal lines every `Step`.
class TNodGrphGrid : public TNodPrepaObj {
public:
    DORVAN_NOD_CLASS_PROPS(TNodGrphGrid);
    static constexpr std::int32_t kClassCode = 436;
    static constexpr std::int32_t kPropStep = 9;
    void StateChanged(TNodCommand kind) override;
    std::string GetKindText() const override;

protected:
    bool RedrawsOn(std::int32_t id) const override { return id == kPropStep; }
};

// The value of the field "<!" key TAB value ">" of a block (the key cut to 31 characters), cut to `length`;
// false, and the output empty, when the block has no such field.
bool ReadHeaderField(const TBuffer& block, std::string_view key, std::string& output, std::size_t length);

// The cache name of a trace path (see TNodGrphTrace::GetCacheName).
std::string PrepaCacheName(std::string_view path);

// Work the preparations do, counted for the tests that check what a lookup costs (one thread: the process's).
struct TPrepaWorkCounts {
    std::uint64_t titlesCompared = 0; // titles compared by FindByTitle and by the unique-title check
};
TPrepaWorkCounts& PrepaWorkCounts();

// The ID and name of the folder under the control's process node.
inline constexpr std::int32_t kPrepaFolderId = 2;
inline constexpr std::string_view kPrepaFolderName = "GRPH";
// Makes the folder "GRPH" as the process node's property 2 (attribute value 0xB7) when the process node creates
// its properties, and gives it the cache context: the work folder ("<folder>\<site>"), the path mapper (not
// owned) and the history period of the parameter record. None when the kernel refused the child.
TNodPrepaFolder* CreatePrepaFolder(
    TNod& process, std::string_view workFolder, const TPathMapper* mapper, std::int32_t historyPeriod);

// Maps the codes 432, 434, 435 and 436 to the classes above, so that a saved folder reads back into them.
void RegisterPrepaClasses(TNodClassRegistry& registry);

} // namespace plotwing

#pragma once

#include "graphcontrol/WGrphParam.h"
#include "graphcontrol/WGrphTraceSyncro.h"
#include "platform/os/PathMapper.h"
#include "tree/Nod.h"

#include <optional>
#include <string>

// The graph control's process node "vexo" (ID 4 under the root of the control's tree): the folder of the
// synchroniser "TST" and of the preparation folder "GRPH", which reach each other through it. It is not the
// main program's process class of the same name: the control's tree holds only what the control runs.
//
// It is the synchroniser's host: it gives the page's parameters, the folder "GRPH", the connection "HTTP" of
// the network "LAN" of the hardware folder "Net" (each looked up when asked, so that a freed node leaves no
// stale reference) and keeps the last trace list. Until the control's graph window exists, the process node
// does what that window asks of the synchroniser: each time the preparations were (re)loaded, it watches the
// shown traces of the first preparation, the one the graph window shows first.

namespace plotwing {

inline constexpr std::int32_t kProcessId = 4;
inline constexpr std::string_view kProcessName = "vexo";
inline constexpr std::uint8_t kProcessAttrib = 0x87;
inline constexpr std::int32_t kSyncroId = 1;
inline constexpr std::string_view kSyncroName = "TST";
inline constexpr std::uint8_t kProcessChildAttrib = 0xB7;
inline constexpr std::string_view kTraceListFileName = "v@xo-graph_TraceList.txt";

class TTskSyncro;
class TNodPrepaFolder;
class TNodPrepaGrph;

class TNodProcess : public TNodFolder, public TSyncroHost {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TNodProcess", &TNodFolder::StaticClass(), ClassInfoDefault(0, 12),
            &MakeNod<TNodProcess> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }

    std::uint8_t ReadLevel() const override { return 1; }
    std::uint8_t WriteLevel() const override { return 3; }

    // The process node of the tree the node belongs to (the root's child 4 of this class), or none.
    static TNodProcess* Of(const TNod& node);

    // What the main form applied, given before the children are made: the parameter record, the work folder
    // (the control's Windows name and where it is here, none when the mapper refused it) and the path mapper.
    void SetApplied(const GraphParamRecord& record, std::string workFolder, std::optional<std::string> workFolderPath,
        const TPathMapper& paths);
    [[nodiscard]] const GraphParamRecord& Record() const { return m_record; }
    [[nodiscard]] const std::string& WorkFolder() const { return m_workFolder; }
    [[nodiscard]] const std::optional<std::string>& WorkFolderPath() const { return m_workFolderPath; }
    [[nodiscard]] const TPathMapper* Paths() const { return m_paths; }

    // Makes the children the control runs, once the applied values are given and before the tree starts: the
    // synchroniser "TST" (ID 1) and the preparation folder "GRPH" (ID 2), both with attributes 0xB7. The
    // preparation file is asked for at once, and the trace list once.
    void BuildChildren();

    [[nodiscard]] TTskSyncro* Syncro();
    [[nodiscard]] TNodPrepaFolder* PrepaFolder();
    // The TRACE block of the last list answer, as it came; also written to the work folder's trace list file.
    [[nodiscard]] const std::string& TraceList() const { return m_traceList; }
    // How many lists arrived: the trace list window shows a list when this count moves.
    [[nodiscard]] std::uint64_t TraceListCount() const { return m_traceListCount; }
    void RequestTraceList() { m_traceListWanted = true; }

    // For the road tests only: once the preparations were loaded for the first time, an element of this title
    // (a threshold, at most 31 characters) is added to the first preparation and the folder is saved back.
    // Empty: nothing is edited.
    void SetTestEdit(std::string title);
    // Once the graph window exists it chooses what the synchroniser watches; the node then leaves it alone.
    void SetWindowWatches(bool on) { m_windowWatches = on; }

    // ---- TSyncroHost
    TSyncroParams SyncroParams() override;
    TSyncroPrepaFolder* SyncroFolder() override;
    TNodConnexionTCP* SyncroConnexion() override;
    TSyncroTrace* SyncroTraceOf(TNod& node) override;
    [[nodiscard]] bool TraceListWanted() override { return m_traceListWanted; }
    void FillTraceList(const TBuffer& block) override;

    void StateChanged(TNodCommand kind) override;

private:
    void Tick();
    void ShowPrepa(TNodPrepaGrph* prepa);

    GraphParamRecord m_record;
    std::string m_workFolder;
    std::optional<std::string> m_workFolderPath;
    const TPathMapper* m_paths = nullptr; // the main form's, which outlives the tree
    bool m_traceListWanted = false;
    std::string m_traceList;
    std::uint64_t m_traceListCount = 0;
    std::uint64_t m_loadsSeen = 0; // the folder's load count last acted on
    std::string m_testEdit;
    bool m_windowWatches = false;
};

} // namespace plotwing

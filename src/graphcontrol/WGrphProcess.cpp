#include "graphcontrol/WGrphProcess.h"

#include "graphcontrol/WGrphPrepa.h"
#include "ipstack/Net_TCP.h"
#include "kernel/K2ToolStr.h"
#include "platform/os/Files.h"

#include <utility>

namespace plotwing {

namespace {

inline constexpr std::int32_t kHardId = 1;
inline constexpr std::string_view kNetworkName = "LAN";
inline constexpr std::string_view kConnexionName = "HTTP";

} // namespace

TNodProcess* TNodProcess::Of(const TNod& node)
{
    TNodRoot* root = node.Root();
    if (root == nullptr) return nullptr;
    TNod* process = root->ChildByIdOfClass(kProcessId, StaticClass());
    return process != nullptr ? static_cast<TNodProcess*>(process) : nullptr;
}

void TNodProcess::SetApplied(const GraphParamRecord& record, std::string workFolder,
    std::optional<std::string> workFolderPath, const TPathMapper& paths)
{
    m_record = record;
    m_workFolder = std::move(workFolder);
    m_workFolderPath = std::move(workFolderPath);
    m_paths = &paths;
}

void TNodProcess::BuildChildren()
{
    (void)AddPropNamed(kSyncroId, TTskSyncro::StaticClass(), kProcessChildAttrib, kSyncroName);
    TNodPrepaFolder* folder
        = CreatePrepaFolder(*this, m_workFolder, m_paths, static_cast<std::int32_t>(m_record.history));
    // The preparation editor and the graph window want the preparations at once; the trace list window a list.
    if (folder != nullptr) folder->RequestLoad();
    m_traceListWanted = true;
}

TTskSyncro* TNodProcess::Syncro()
{
    TNod* node = ChildByIdOfClass(kSyncroId, TTskSyncro::StaticClass());
    return node != nullptr ? static_cast<TTskSyncro*>(node) : nullptr;
}

TNodPrepaFolder* TNodProcess::PrepaFolder()
{
    TNod* node = ChildByIdOfClass(kPrepaFolderId, TNodPrepaFolder::StaticClass());
    return node != nullptr ? static_cast<TNodPrepaFolder*>(node) : nullptr;
}

void TNodProcess::SetTestEdit(std::string title) { m_testEdit = StrCut(title, TNodPrepaObj::kKindTextMax); }

TSyncroParams TNodProcess::SyncroParams()
{
    TSyncroParams params;
    params.host = m_record.host;
    params.port = m_record.port;
    // A session the page did not give (0, or a negative number) is none: the hand-written log-in then counts.
    params.session = m_record.session > 0 ? static_cast<std::uint32_t>(m_record.session) : 0;
    params.login = m_record.login;
    params.password = m_record.password;
    return params;
}

TSyncroPrepaFolder* TNodProcess::SyncroFolder() { return PrepaFolder(); }

TNodConnexionTCP* TNodProcess::SyncroConnexion()
{
    TNodRoot* root = Root();
    TNod* hard = root != nullptr ? root->ChildById(kHardId) : nullptr;
    TNod* lan = hard != nullptr ? hard->ChildByName(kNetworkName) : nullptr;
    TNod* http = lan != nullptr ? lan->ChildByName(kConnexionName) : nullptr;
    return http != nullptr ? http->As<TNodConnexionTCP>() : nullptr;
}

TSyncroTrace* TNodProcess::SyncroTraceOf(TNod& node) { return dynamic_cast<TSyncroTrace*>(&node); }

void TNodProcess::FillTraceList(const TBuffer& block)
{
    m_traceList = block.ToString();
    m_traceListWanted = false;
    ++m_traceListCount;
    // The trace list file of the work folder keeps the last list, byte for byte (none when the work folder
    // was refused); a file that cannot be written leaves the list in memory only.
    if (m_workFolderPath)
        (void)OsWriteFile(*m_workFolderPath + "/" + std::string(kTraceListFileName), m_traceList.data(),
            m_traceList.size(), TWriteMode::Replace, TMakeFolders::No);
}

void TNodProcess::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Start:
        TickEnable(true);
        break;
    case TNodCommand::Tick:
        Tick();
        break;
    default:
        break;
    }
}

void TNodProcess::Tick()
{
    TNodPrepaFolder* folder = PrepaFolder();
    // The reloaded flag is the preparation editor's: the loads are counted here instead.
    if (folder == nullptr || folder->LoadCount() == m_loadsSeen) return;
    m_loadsSeen = folder->LoadCount();
    TNodPrepaGrph* first = folder->FirstPrepa();
    if (!m_testEdit.empty() && first != nullptr) {
        (void)first->AddThreshold(m_testEdit);
        folder->RequestSave();
        m_testEdit.clear();
    }
    if (!m_windowWatches) ShowPrepa(first);
}

void TNodProcess::ShowPrepa(TNodPrepaGrph* prepa)
{
    TTskSyncro* syncro = Syncro();
    if (syncro == nullptr) return;
    syncro->ClearSlots();
    if (prepa == nullptr) return;
    for (int i = 1; i <= prepa->ElementCount(); ++i) {
        auto* trace = dynamic_cast<TNodGrphTrace*>(prepa->ElementAt(i));
        if (trace != nullptr && trace->GetBool()) syncro->WatchTrace(trace);
    }
}

} // namespace plotwing

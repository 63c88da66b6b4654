#include "graphcontrol/WGrphProcess.h"

#include <utility>

namespace plotwing {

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
    // The synchroniser (ID 1 "TST") and the preparation folder (ID 2 "GRPH") hang here.
}

} // namespace plotwing

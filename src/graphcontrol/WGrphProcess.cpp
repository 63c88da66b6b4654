#include "graphcontrol/WGrphProcess.h"

namespace plotwing {

TNodProcess* TNodProcess::Of(const TNod& node)
{
    TNodRoot* root = node.Root();
    if (root == nullptr) return nullptr;
    TNod* process = root->ChildByIdOfClass(kProcessId, StaticClass());
    return process != nullptr ? static_cast<TNodProcess*>(process) : nullptr;
}

} // namespace plotwing

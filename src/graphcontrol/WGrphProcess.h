#pragma once

#include "graphcontrol/WGrphParam.h"
#include "platform/os/PathMapper.h"
#include "tree/Nod.h"

#include <optional>
#include <string>

// The graph control's process node "vexo" (ID 4 under the root of the control's tree): the folder of the
// synchroniser "TST" and of the preparation folder "GRPH", which reach each other through it. It is not the
// main program's process class of the same name: the control's tree holds only what the control runs.

namespace plotwing {

inline constexpr std::int32_t kProcessId = 4;
inline constexpr std::string_view kProcessName = "vexo";
inline constexpr std::uint8_t kProcessAttrib = 0x87;

class TNodProcess : public TNodFolder {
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

    // Makes the children the control runs (the synchroniser "TST", the preparation folder "GRPH"), once the
    // applied values are given and before the tree starts.
    void BuildChildren();

private:
    GraphParamRecord m_record;
    std::string m_workFolder;
    std::optional<std::string> m_workFolderPath;
    const TPathMapper* m_paths = nullptr; // the main form's, which outlives the tree
};

} // namespace plotwing

#pragma once

#include "graphcontrol/WGrphParam.h"
#include "platform/os/PathMapper.h"
#include "tree/Nod.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The graph control's main form: it keeps the applied page parameters, builds the control's object tree when
// they are applied and runs its scheduler on every tick of the control. It owns the tree (and, as the control
// grows, the windows hung on it); it never reaches the server itself: the nodes of the tree do.
//
// The tree after an apply: the root ":" with the process node 4 "vexo" (WGrphProcess.h), under which the
// synchroniser and the preparation folder hang.

namespace plotwing {

class TNodProcess;

// The steps of the control's forms: 0 build, 1 load and translate, 2 periodic refresh (every tick), 4 stop,
// 5 free.
enum class TFormStep : std::uint8_t {
    Build = 0,
    Load = 1,
    Refresh = 2,
    Flush = 3,
    Stop = 4,
    Free = 5,
};

// "v@xo-graph v0.6.0 04/05/2011 (Beta)": the control's version, shown by its label and its about box.
std::string ControlVersionText();

inline constexpr std::size_t kWorkFolderMax = 127;

class TMainGraphFiche {
public:
    // The control's Windows paths (the page's folder, the work folder) land through this mapper.
    explicit TMainGraphFiche(TPathMapper paths);
    ~TMainGraphFiche();
    TMainGraphFiche(const TMainGraphFiche&) = delete;
    TMainGraphFiche& operator=(const TMainGraphFiche&) = delete;

    void Step(TFormStep step);

    // Frees the tree, keeps the record and the option list, sets the local time from the record's zone and
    // summer flag, makes the work folder, reads GRPH, builds the tree and starts it, then shows the form.
    void Apply(const GraphParamRecord& record, std::string_view acxParams);
    // Frees the tree (and what hangs on it).
    void FreeAll();
    // Asks the next refresh step to free everything and hide the form.
    void RequestClose() { m_closeRequest = true; }

    [[nodiscard]] const GraphParamRecord& Record() const { return m_record; }
    [[nodiscard]] const std::string& AcxParams() const { return m_acxParams; }
    [[nodiscard]] bool EditAllowed() const { return m_editAllowed; }
    // The work folder as the control names it: folder "\" site, at most 127 characters.
    [[nodiscard]] const std::string& WorkFolder() const { return m_workFolder; }
    // Where the work folder is on this machine; none when the mapper refused the page's folder (then the
    // control's file operations find nothing, one by one).
    [[nodiscard]] const std::optional<std::string>& WorkFolderPath() const { return m_workFolderPath; }
    [[nodiscard]] const TPathMapper& Paths() const { return m_paths; }
    [[nodiscard]] TNodRoot* Root() const { return m_root.get(); }
    [[nodiscard]] TNodProcess* Process() const;
    [[nodiscard]] bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    // The caption of the version label: the version text, then " =>" and the host once applied.
    [[nodiscard]] const std::string& VersionCaption() const { return m_versionCaption; }
    [[nodiscard]] bool Built() const { return m_built; }

private:
    TPathMapper m_paths;
    GraphParamRecord m_record;
    std::string m_acxParams;
    bool m_editAllowed = true;
    std::string m_workFolder;
    std::optional<std::string> m_workFolderPath;
    TNodRootOwner m_root;
    bool m_visible = false;
    bool m_closeRequest = false;
    bool m_built = false;
    std::string m_versionCaption;
};

} // namespace plotwing
